/*
 * Reads the organizers' schedule twins into shared immutable maps, matches an industry name to an
 * entry and turns its events into show lists, date maps or one nearest show.
 * nearest_exhibition_for runs the whole path: cached map, matching entry, name and date pairs,
 * pick, then the user's own name for the show. The extracting and sorting functions work on
 * whatever map the caller passes in. Two caches, each with its own mutex, keep the maps and the
 * picks until _reset_schedule_caches empties both.
 */
#include "exhibitions/org_schedules.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "core/config_tables.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/user_shows.h"

namespace vm {
namespace {

// Held for a lookup, an insertion or a clear, not while a file is read and parsed. Two threads may
// therefore load the same file at once; the later insertion simply replaces the earlier one.
std::mutex EXH_EVENTS_CACHE_LOCK;
QHash<QString, ScheduleMap> EXH_EVENTS_CACHE;  // twin path -> industries map

std::mutex NEAREST_EXH_CACHE_LOCK;
// An empty show name is stored as well, so an industry without a coming show is not worked out
// again on the next call.
QHash<QPair<QString, QString>, QString> NEAREST_EXH_CACHE;  // (mode, industry) -> show

QString read_text_file(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(path.toStdString() + ": " + f.errorString().toStdString());
  return QString::fromUtf8(f.readAll());
}

// A failed read, decode or parse leaves as an exception; _load_org_events turns it into an empty
// map, _load_lantour_events_file passes it on.
ojson parse_twin(const QString& path) {
  return ojson::parse(decode_cfg_twin(py_strip(read_text_file(path))).toStdString());
}

// Static, because callers keep a reference or pointer to it after the call returns.
const ojson& empty_object() {
  static const ojson e = ojson::object();
  return e;
}

// The member as an object: missing, null and empty give the empty object; another kind throws.
const ojson& member_object(const ojson& obj, const char* key) {
  // The result refers into `obj` or to the static empty object, so a caller must copy it or keep
  // `obj` alive.
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null() || (it->is_object() && it->empty())) return empty_object();
  if (!it->is_object()) throw std::runtime_error(std::string(key) + " is not an object");
  return *it;
}

const ojson& empty_array() {
  static const ojson e = ojson::array();
  return e;
}

// A missing or null member counts as an empty list, but an entry that is no object or a member
// that is no array throws, so a misshapen schedule is not taken for one without events. The
// reference lives as long as `obj`.
const ojson& member_list(const ojson& obj, const char* key) {
  if (!obj.is_object()) throw std::runtime_error("industry entry is not an object");
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return empty_array();
  if (!it->is_array()) throw std::runtime_error(std::string(key) + " is not a list");
  return *it;
}

bool contains_any(const QString& s, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (s.contains(QString::fromUtf8(w))) return true;
  return false;
}

QString q(const std::string& s) { return from_utf8(s); }

}  // namespace

QString json_text(const ojson& obj, const char* key) {
  if (!obj.is_object()) return {};
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return {};
  return q(it->get<std::string>());
}

ScheduleMap _load_org_events(const QString& mode) {
  const QString path = (mode == QLatin1String("industry") ? LANTOUR_SCHEDULE_PATH : QINGKE_SCHEDULE_PATH) +
                       QStringLiteral(".bin");
  {
    std::lock_guard<std::mutex> g(EXH_EVENTS_CACHE_LOCK);
    auto it = EXH_EVENTS_CACHE.constFind(path);
    if (it != EXH_EVENTS_CACHE.constEnd()) return *it;
  }
  try {
    ScheduleMap result;
    if (!QFileInfo::exists(path)) {
      // A missing file is a normal state: the empty map is cached below like a real one, and a
      // file that appears later is not seen until _reset_schedule_caches.
      result = std::make_shared<const ojson>(ojson::object());
    } else {
      const ojson doc = parse_twin(path);
      if (!doc.is_object()) throw std::runtime_error("schedule document is not an object");
      // member_object refers into `doc`, which ends with this block, so the map must hold a copy.
      result = std::make_shared<const ojson>(member_object(doc, "industries"));
    }
    std::lock_guard<std::mutex> g(EXH_EVENTS_CACHE_LOCK);
    EXH_EVENTS_CACHE.insert(path, result);
    return result;
  } catch (const std::exception& e) {
    // The empty map given after a failure is not cached, so the next call tries the file again.
    log_line(QStringLiteral("[排期读取失败] ") + error_text(e));
    return std::make_shared<const ojson>(ojson::object());
  }
}

ojson _load_lantour_events_file(const QString& path, const QString& bin_path) {
  // An existing twin decides alone: when it cannot be read or parsed the error goes to the caller,
  // and the plain file is not tried.
  if (QFileInfo::exists(bin_path)) return parse_twin(bin_path);
  return ojson::parse(read_text_file(path).toStdString());
}

// --- project edition

std::optional<QString> _match_qingke_industry_key(const QString& current_ind, const ojson& industries) {
  static const QStringList tokens = {"家", "食", "车", "机床"};
  if (!industries.is_object()) return std::nullopt;
  // Both tests run on one key before the next is looked at, so an earlier key sharing a token is
  // returned ahead of a later key matching by substring. For example, 车用品 and the key 汽车 do not
  // contain each other, but 车 is in both, so 汽车 is returned.
  for (auto it = industries.begin(); it != industries.end(); ++it) {
    const QString k = q(it.key());
    if (k.contains(current_ind) || current_ind.contains(k)) return k;
    for (const QString& t : tokens)
      if (current_ind.contains(t) && k.contains(t)) return k;
  }
  return std::nullopt;
}

QString qingke_brand_show_name(const QString& brand, const QString& city) {
  // The first mark found in the brand decides: 青食 with the city 成都 gives 成都食品展. A brand with none
  // of the marks keeps its own name, followed by the city and 站.
  if (brand.contains(QStringLiteral("青机"))) return city + QStringLiteral("机床展");
  if (brand.contains(QStringLiteral("青食"))) return city + QStringLiteral("食品展");
  if (brand.contains(QStringLiteral("青车"))) return city + QStringLiteral("车展");
  if (brand.contains(QStringLiteral("居博"))) return city + QStringLiteral("居博会");
  return brand + QStringLiteral(" ") + city + QStringLiteral("站");
}

QList<ShowPair> _nearest_qingke_pairs(const QString& industry_name, const ojson& inds) {
  QList<ShowPair> pairs;
  const ojson* entry = nullptr;
  if (auto key = _match_qingke_industry_key(industry_name, inds)) {
    auto it = inds.find(key->toStdString());
    // A matched key whose value is null or an empty object counts as no match, which lets the
    // fallback below run.
    if (it != inds.end() && !it->is_null() && !(it->is_object() && it->empty())) entry = &*it;
  }
  // An industry without a usable entry borrows the first one whose key contains 机床.
  if (!entry && inds.is_object()) {
    for (auto it = inds.begin(); it != inds.end(); ++it) {
      if (q(it.key()).contains(QStringLiteral("机床"))) {
        entry = &*it;
        break;
      }
    }
  }
  if (!entry || entry->is_null()) return pairs;
  const QString brand = json_text(*entry, "brand");
  for (const ojson& ev : member_list(*entry, "events")) {
    if (!ev.is_object()) throw std::runtime_error("schedule event is not an object");
    const QString city = json_text(ev, "city");
    const QString date = json_text(ev, "date");
    const QString name = json_text(ev, "name");
    if (date.isEmpty()) continue;
    // Joint events are recognized by these words in the event's own name; an event without a name
    // passes this test.
    if (contains_any(name, {"国际工业", "品牌联展", "工业周", "工业联展"})) continue;
    // An unnamed event gets its name from brand and city, so with the city missing too there is
    // nothing to tell the stop by.
    if (city.isEmpty() && name.isEmpty()) continue;
    pairs.append({name.isEmpty() ? qingke_brand_show_name(brand, city) : name, date});
  }
  return pairs;
}

// --- industry edition

bool _lantour_token_hit(const QString& current_ind, const QString& k) {
  // The same word must be in both names: 工业设备 and 工业品 hit through 工业, while 家居 against 软装 does
  // not, though both words are listed.
  for (const char* w : {"工业", "家居", "软装"}) {
    const QString word = QString::fromUtf8(w);
    if (current_ind.contains(word) && k.contains(word)) return true;
  }
  return false;
}

std::optional<QString> _match_lantour_industry_key(const QString& current_ind, const ojson& industries) {
  if (!industries.is_object()) return std::nullopt;
  // Key order decides here too: substring and token tests are both applied to a key before moving
  // on.
  for (auto it = industries.begin(); it != industries.end(); ++it) {
    const QString k = q(it.key());
    if (k.contains(current_ind) || current_ind.contains(k)) return k;
    if (_lantour_token_hit(current_ind, k)) return k;
  }
  return std::nullopt;
}

LantourEvents _pending_lantour_events(const ojson& ind_info) {
  LantourEvents out;
  for (const ojson& ev : member_list(ind_info, "events")) {
    if (!ev.is_object()) throw std::runtime_error("schedule event is not an object");
    const QString name = json_text(ev, "name");
    if (name.isEmpty()) continue;
    // The raw date value is kept, even an empty or null one; 待定 is filled in just where the member
    // is missing.
    auto d = ev.find("date");
    out.exhibitions << name;
    out.schedules[name.toStdString()] = d == ev.end() ? ojson("待定") : *d;
  }
  // With no named event at all, one placeholder show stands in, so the list is not empty.
  if (out.exhibitions.isEmpty()) {
    out.exhibitions = QStringList{QStringLiteral("展会待定")};
    out.schedules = ojson::object();
    out.schedules["展会待定"] = "待定";
  }
  return out;
}

LantourEvents _extract_lantour_events(const std::optional<QString>& matched_key, const ojson& industries) {
  LantourEvents out;
  const ojson* entry = &empty_object();
  if (matched_key && !matched_key->isEmpty() && industries.is_object()) {
    auto it = industries.find(matched_key->toStdString());
    if (it != industries.end() && !it->is_null()) entry = &*it;
  }
  for (const ojson& ev : member_list(*entry, "events")) {
    if (!ev.is_object()) throw std::runtime_error("schedule event is not an object");
    auto d = ev.find("date");
    // json_text would turn a date of another kind into "" and the show would drop out unnoticed,
    // so that case throws. Missing and null are let through as "no date yet".
    if (d != ev.end() && !d->is_null() && !d->is_string()) throw std::runtime_error("schedule date is not text");
    const QString date = json_text(ev, "date");
    const QString name = json_text(ev, "name");
    if (date.isEmpty() || date.contains(QStringLiteral("待定")) || name.isEmpty()) continue;
    const std::string key = name.toStdString();
    // When a name occurs twice, the list holds it twice while the maps keep the values of the
    // later event.
    out.schedules[key] = date.toStdString();
    out.exhibitions << name;
    const ExhRange r = _parse_exh_range(date);
    out.meta[key] = ojson{{"city", ""}, {"venue", ""}, {"concurrent", ojson::array()},
                          {"start", iso_date(r.start).toStdString()}, {"end", iso_date(r.end).toStdString()}};
  }
  // One event with a settled date is enough to leave the undated ones out; the pending list
  // replaces the result only when no settled event was found.
  if (out.exhibitions.isEmpty()) {
    LantourEvents pending = _pending_lantour_events(*entry);
    pending.meta = ojson::object();
    return pending;
  }
  return out;
}

// Lower keys sort first: group 0 is running or coming, by days to the start; group 1 is past, the
// most recently ended first; group 2 has no readable date. With `now` at 10 May, a show of 8 to 12
// May gets {0, -2}, one starting on 15 May {0, 5}, and one that ended on 1 May {1, 9}.
LantourSortKey _lantour_sort_key(const QString& ex_name, const ojson& schedules, const QDate& now) {
  QString text;
  if (schedules.is_object()) {
    auto it = schedules.find(ex_name.toStdString());
    if (it != schedules.end() && it->is_string()) text = q(it->get<std::string>());
  }
  const ExhRange r = _parse_exh_range(text);
  if (!r.start.isValid()) return {2, 0};
  if (r.end.isValid() && r.end >= now) return {0, now.daysTo(r.start)};
  return {1, (r.end.isValid() ? r.end : r.start).daysTo(now)};
}

QStringList& _sort_lantour_exhibitions(QStringList& exhibitions, const ojson& schedules, const QDate& now) {
  QList<QPair<LantourSortKey, QString>> keyed;
  keyed.reserve(exhibitions.size());
  // Each key is computed once up front, since it costs a lookup and a date parse that would
  // otherwise be repeated in the comparisons.
  for (const QString& n : exhibitions) keyed.append({_lantour_sort_key(n, schedules, now), n});
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (qsizetype i = 0; i < keyed.size(); ++i) exhibitions[i] = keyed[i].second;
  return exhibitions;
}

// --- nearest show

QList<ShowPair> _nearest_industry_pairs(const QString& industry_name, const ojson& inds) {
  QList<ShowPair> pairs;
  // An empty name is a substring of every key and would match the first one, so it is turned away
  // here.
  if (industry_name.isEmpty() || !inds.is_object()) return pairs;
  for (auto it = inds.begin(); it != inds.end(); ++it) {
    const QString k = q(it.key());
    if (!(k.contains(industry_name) || industry_name.contains(k))) continue;
    const ojson& entry = *it;
    // The first matching key ends the search even when its entry is empty; later keys that would
    // match are not asked.
    if (entry.is_null() || (entry.is_object() && entry.empty())) return pairs;
    for (const ojson& ev : member_list(entry, "events")) {
      if (!ev.is_object()) throw std::runtime_error("schedule event is not an object");
      pairs.append({json_text(ev, "name"), json_text(ev, "date")});
    }
    return pairs;
  }
  return pairs;
}

QString _nearest_pick(const QList<ShowPair>& pairs, const QDate& today) {
  QString best;
  qint64 best_dist = 0;
  bool have = false;
  for (const ShowPair& p : pairs) {
    if (p.first.isEmpty()) continue;
    const ExhRange r = _parse_exh_range(p.second);
    if (!r.start.isValid()) continue;
    if (r.end.isValid() && r.end < today) continue;
    // Negative for a running show, so it beats a coming one: on 10 May, a show of 8 to 12 May has
    // -2 and wins over one starting on 12 May with 2. On equal distances the earlier pair stays.
    const qint64 dist = today.daysTo(r.start);
    if (!have || dist < best_dist) {
      best = p.first;
      best_dist = dist;
      have = true;
    }
  }
  return best;
}

QString nearest_exhibition_for(const QString& industry_name, const QString& mode) {
  const QPair<QString, QString> key{mode, industry_name};
  // The organizer's name is cached; the user's name for that show is asked each time, as
  // a rename may have given it another since.
  const auto as_the_user_has_it = [](const QString& name) {
    return name.isEmpty() ? name : show_named(name, ShowNameMatch::Clean).value_or(name);
  };
  {
    std::lock_guard<std::mutex> g(NEAREST_EXH_CACHE_LOCK);
    auto it = NEAREST_EXH_CACHE.constFind(key);
    // The name lookup runs with the lock held, and std::mutex cannot be taken twice by one thread:
    // show_named must not lead back into this function or _reset_schedule_caches.
    if (it != NEAREST_EXH_CACHE.constEnd()) return as_the_user_has_it(*it);
  }
  // Holding the shared pointer keeps the map alive while the pairs are drawn, even if another
  // thread clears the cache meanwhile.
  const ScheduleMap inds = _load_org_events(mode);
  // A misshapen entry throws here, before anything is cached, and the exception reaches the
  // caller.
  const QList<ShowPair> pairs = mode == QLatin1String("project") ? _nearest_qingke_pairs(industry_name, *inds)
                                                                 : _nearest_industry_pairs(industry_name, *inds);
  const QString answer = _nearest_pick(pairs, exh_local_today());
  {
    std::lock_guard<std::mutex> g(NEAREST_EXH_CACHE_LOCK);
    NEAREST_EXH_CACHE.insert(key, answer);
  }
  return as_the_user_has_it(answer);
}

// Both caches must go together: the picks were drawn from the maps, so clearing the maps alone
// would leave old picks in use. Maps already handed out stay valid for their holders.
void _reset_schedule_caches() {
  {
    std::lock_guard<std::mutex> g(EXH_EVENTS_CACHE_LOCK);
    EXH_EVENTS_CACHE.clear();
  }
  std::lock_guard<std::mutex> g(NEAREST_EXH_CACHE_LOCK);
  NEAREST_EXH_CACHE.clear();
}

}  // namespace vm
