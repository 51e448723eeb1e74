/*
 * Loads the current industry's shows from an organizer's schedule file and copies them, with dates
 * and facts, into the shared CONFIG, along one path for each of the two editions. A sync returns
 * at once unless its view mode is active; otherwise it reads the document, matches the industry
 * key, extracts the events and hands them to its apply function. The apply functions set the lists
 * first, then merge custom shows and renames, and only then choose the current show and save,
 * because that choice reads the merged lists. An exception ends the sync with a log line.
 */
#include "exhibitions/schedule_sync.h"

#include <QFileInfo>
#include <algorithm>
#include <stdexcept>

#include "core/app_env.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/exh_dates.h"
#include "exhibitions/markets.h"
#include "exhibitions/org_schedules.h"

namespace vm {
namespace {

// The working folder's schedule (the monthly check keeps it current) when there is one,
// else the shipped one.
QString schedule_source_path(const QString& relative) {
  // Either file of the pair is enough. The path is relative, so it is looked up from the process's
  // current directory.
  if (QFileInfo::exists(relative) || QFileInfo::exists(relative + QStringLiteral(".bin"))) return relative;
  return get_resource_path(relative);
}

ojson to_json(const QStringList& l) {
  ojson a = ojson::array();
  for (const QString& s : l) a.push_back(s.toStdString());
  return a;
}

QStringList texts_of(const ojson& v) {
  QStringList out;
  if (!v.is_array()) return out;
  for (const ojson& x : v)
    if (x.is_string()) out << from_utf8(x.get<std::string>());
  return out;
}

// A map that is no object, a missing key and a value that is no string all give an empty text. A
// caller that must tell a missing key apart has to ask the map itself.
QString text_at(const ojson& map, const QString& key) {
  if (!map.is_object()) return {};
  auto it = map.find(key.toStdString());
  if (it == map.end() || !it->is_string()) return {};
  return from_utf8(it->get<std::string>());
}

// The result is an object even when nothing is known, so the stored facts have an entry for each
// organizer show.
ojson facts_of(const ojson& meta, const QString& name) {
  if (meta.is_object()) {
    auto it = meta.find(name.toStdString());
    if (it != meta.end() && it->is_object()) return *it;
  }
  return ojson::object();
}

// Returns a reference into `doc` or to a static empty object, so `doc` must outlive the result.
// Missing or null industries mean no shows, while a wrong type throws and is logged by the sync
// before any list is replaced.
const ojson& industries_of(const ojson& doc) {
  static const ojson empty = ojson::object();
  if (!doc.is_object()) throw std::runtime_error("schedule document is not an object");
  auto it = doc.find("industries");
  if (it == doc.end() || it->is_null()) return empty;
  if (!it->is_object()) throw std::runtime_error("industries is not an object");
  return *it;
}

QString err(const std::exception& e) { return error_text(e); }

}  // namespace

// --- project edition

int qingke_sort_weight(const QString& name) {
  // The lower weight comes first and the first test wins, so a name with both 上海 and 越南 weighs 0.
  if (name.contains(QStringLiteral("上海")) || name.contains(QStringLiteral("印尼"))) return 0;
  if (name.contains(QStringLiteral("越南"))) return 1;
  return 2;
}

// Besides returning the events, this replaces the global industry dictionary and product lines for
// the chosen key, even when the schedule has no entry for that key. Without a key both globals
// stay as they were.
QingkeEvents _extract_qingke_events(const std::optional<QString>& matched_key, const ojson& industries) {
  QingkeEvents out;
  std::optional<QString> key = matched_key;
  // When no key was matched, the first industry whose key contains 机床 stands in for it. If there
  // is none, the result is empty.
  if (!key && industries.is_object()) {
    for (auto it = industries.begin(); it != industries.end(); ++it) {
      if (from_utf8(it.key()).contains(QStringLiteral("机床"))) {
        key = from_utf8(it.key());
        break;
      }
    }
  }
  if (!key) return out;
  ojson dict = load_industry_dict(*key);
  // The product lines are the category keys, and they must be collected before the dictionary is
  // moved into the global.
  QStringList lines;
  if (auto c = dict.find("categories"); c != dict.end() && c->is_object())
    for (auto it = c->begin(); it != c->end(); ++it) lines << from_utf8(it.key());
  set_INDUSTRY_DICT(std::move(dict));
  set_PRODUCT_LINES(lines);

  auto entry_it = industries.find(key->toStdString());
  // A missing or null entry or event list simply means no shows; one of the wrong type throws and
  // ends the sync.
  if (entry_it == industries.end() || entry_it->is_null()) return out;
  const ojson& entry = *entry_it;
  if (!entry.is_object()) throw std::runtime_error("industry entry is not an object");
  const QString brand = json_text(entry, "brand");
  auto events = entry.find("events");
  if (events == entry.end() || events->is_null()) return out;
  if (!events->is_array()) throw std::runtime_error("events is not a list");
  for (const ojson& ev : *events) {
    if (!ev.is_object()) throw std::runtime_error("schedule event is not an object");
    const QString city = json_text(ev, "city");
    const QString date = json_text(ev, "date");
    QString name = json_text(ev, "name");
    if (date.isEmpty()) continue;
    if (name.contains(QStringLiteral("国际工业")) || name.contains(QStringLiteral("品牌联展")) ||
        name.contains(QStringLiteral("工业周")) || name.contains(QStringLiteral("工业联展")))
      continue;
    if (city.isEmpty() && name.isEmpty()) continue;
    if (name.isEmpty()) {
      // A nameless event is dropped when its brand contains 居博 and its edition is 上一届, unless the
      // brand also contains 青机, 青食 or 青车. Other nameless events get a name from brand and city.
      if (!brand.contains(QStringLiteral("青机")) && !brand.contains(QStringLiteral("青食")) &&
          !brand.contains(QStringLiteral("青车")) && brand.contains(QStringLiteral("居博")) &&
          json_text(ev, "edition") == QStringLiteral("上一届"))
        continue;
      name = qingke_brand_show_name(brand, city);
    }
    const std::string k = name.toStdString();
    out.schedules[k] = date.toStdString();
    const ExhRange r = _parse_exh_range(date);
    ojson concurrent = ojson::array();
    if (auto c = ev.find("concurrent"); c != ev.end() && c->is_array())
      for (const ojson& x : *c) concurrent.push_back(x);
    out.meta[k] = ojson{{"city", city.toStdString()}, {"venue", json_text(ev, "venue").toStdString()},
                        {"concurrent", concurrent}, {"start", iso_date(r.start).toStdString()},
                        {"end", iso_date(r.end).toStdString()}};
    out.names << name;
  }
  return out;
}

void _apply_qingke_schedules(const QStringList& final_exhibitions, const ojson& final_schedules, const ojson& meta) {
  QList<QPair<QString, QString>> pairs;
  for (const QString& n : final_exhibitions) pairs.append({n, text_at(final_schedules, n)});
  // The sort must be stable so that shows of equal weight keep their order: 广州, 越南, 上海, 印尼 becomes
  // 上海, 印尼, 越南, 广州.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return qingke_sort_weight(a.first) < qingke_sort_weight(b.first); });

  QStringList names;
  ojson schedules = ojson::object();
  ojson facts = ojson::object();
  for (const auto& p : pairs) {
    names << p.first;
    schedules[p.first.toStdString()] = p.second.toStdString();
  }
  for (const QString& n : names) facts[n.toStdString()] = facts_of(meta, n);
  CONFIG.set("exhibitions", to_json(names));
  CONFIG.set("exhibition_schedules", schedules);
  CONFIG.set("exhibition_meta", facts);
  _merge_custom_exhibitions();
  _apply_exhibition_renames();

  ojson pending = ojson::array();
  // Read back after the merge and the renames, so the pending names are those the lists now use. A
  // value that is no string is tested by its JSON text.
  const ojson merged = CONFIG.get("exhibition_schedules");
  if (merged.is_object()) {
    for (auto it = merged.begin(); it != merged.end(); ++it) {
      const QString d = it->is_string() ? from_utf8(it->get<std::string>()) : from_utf8(it->dump());
      if (d.contains(QStringLiteral("待定")) || d.contains(QStringLiteral("待公布"))) pending.push_back(it.key());
    }
  }
  CONFIG.set("exhibition_pending", pending);

  const QString today = iso_date(exh_beijing_today());
  // Compares the start date, not the end: a show that starts today counts as upcoming, one that
  // started yesterday and is still running does not.
  auto is_future = [&today](const QString& date) {
    const ExhRange r = _parse_exh_range(date);
    return r.start.isValid() && iso_date(r.start) >= today;
  };
  // The show worked on is one the selector lists (the user's markets, else the shows), so
  // the title, the selector and every writer name the same show. The focus is the first
  // upcoming show by market weight among those, under the name the lists give it.
  const QStringList listed = texts_of(CONFIG.get("exhibitions"));
  const QStringList offered = get_my_markets();
  // `pairs` still holds the organizer's names while the selector may show renamed ones. The
  // organizer's own name is tried first, then its renamed forms; an empty result means the
  // selector doesn't offer the show.
  const auto offered_name = [&offered](const QString& organizer_name) {
    for (const QString& n : QStringList{organizer_name} + renamed_exhibitions(organizer_name))
      if (offered.contains(n)) return n;
    return QString();
  };
  QString candidate;
  // An upcoming show that isn't offered leaves the candidate empty, so the search goes on to the
  // next one.
  for (const auto& p : pairs) {
    if (is_future(p.second)) candidate = offered_name(p.first);
    if (!candidate.isEmpty()) break;
  }
  // Runs only when no upcoming show is offered, and takes the first offered show by weight
  // whatever its date.
  for (qsizetype i = 0; candidate.isEmpty() && i < pairs.size(); ++i) candidate = offered_name(pairs[i].first);
  const std::optional<QString> cur = stored_current_show();
  // None of the organizer's shows is offered: the current show when offered, else the
  // selector's first.
  if (candidate.isEmpty() && !offered.isEmpty()) candidate = cur && offered.contains(*cur) ? *cur : offered.first();

  // A stored show that is both listed and offered is kept, even when the candidate differs.
  // Otherwise the candidate takes over, and it is empty when the selector offers nothing.
  if (!cur || (*cur != candidate && (!listed.contains(*cur) || !offered.contains(*cur)))) {
    set_current_show(candidate);
    log_line(QStringLiteral("[排期:项目] 🎯 自动聚焦重点市场：") + candidate);
  }
  save_config(CONFIG);
  log_line(QStringLiteral("[排期:项目] 成功载入 ") + QString::number(listed.size()) +
           QStringLiteral(" 个有效展会（上海/越南已置顶）！"));
}

void sync_schedules_from_qingke() {
  if (view_mode() != QLatin1String("project")) return;
  const QString path = schedule_source_path(QINGKE_SCHEDULE_PATH);
  const QString twin = path + QStringLiteral(".bin");
  if (!QFileInfo::exists(path) && !QFileInfo::exists(twin)) return;
  try {
    const ojson doc = _load_lantour_events_file(path, twin);
    const ojson& industries = industries_of(doc);
    const QString current = current_industry(DEFAULT_INDUSTRY);
    const auto matched = _match_qingke_industry_key(current, industries);
    const QingkeEvents ev = _extract_qingke_events(matched, industries);
    QStringList distinct;
    ojson dates = ojson::object();
    for (const QString& n : ev.names) {
      // A repeated name keeps its first place but has the date of its last event: A (March), B, A
      // (May) gives A (May), B.
      if (distinct.contains(n)) continue;
      distinct << n;
      const QString d = text_at(ev.schedules, n);
      // A name without a date entry becomes 待定, which the apply step then lists as pending.
      dates[n.toStdString()] = ev.schedules.contains(n.toStdString()) ? d.toStdString() : std::string("待定");
    }
    _apply_qingke_schedules(distinct, dates, ev.meta);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[排期同步失败] ") + err(e));
  }
}

// --- industry edition

void _apply_lantour_schedules(const QStringList& exhibitions, const ojson& schedules,
                              const std::optional<QString>& matched_key, const QDate& now, const ojson& meta) {
  // Data left by another mode is cleared before the new lists go in, the current show included, so
  // that mode's choice isn't carried over.
  if (CONFIG.get_string("config_mode_source") != QLatin1String("industry")) {
    CONFIG.set("exhibitions", ojson::array());
    CONFIG.set("exhibition_schedules", ojson::object());
    CONFIG.set("exhibition_meta", ojson::object());
    set_current_show({});
  }
  ojson dates = ojson::object();
  ojson facts = ojson::object();
  for (const QString& n : exhibitions) {
    const std::string k = n.toStdString();
    auto d = schedules.is_object() ? schedules.find(k) : schedules.end();
    // A show without a date gets an empty text here, not the 待定 of the project edition, so each
    // organizer show still has a key.
    dates[k] = (schedules.is_object() && d != schedules.end()) ? *d : ojson("");
    facts[k] = facts_of(meta, n);
  }
  CONFIG.set("exhibitions", to_json(exhibitions));
  CONFIG.set("exhibition_schedules", dates);
  CONFIG.set("exhibition_meta", facts);
  _merge_custom_exhibitions();
  _apply_exhibition_renames();

  const QStringList listed = texts_of(CONFIG.get("exhibitions"));
  const QString focus = listed.isEmpty() ? QString() : listed.first();
  const QString old = current_show();
  // The date comes from the schedules passed in, not from the merged CONFIG, so a custom show that
  // the organizer doesn't have is not judged as ended by its own stored date.
  const ExhRange r = _parse_exh_range(text_at(schedules, old));
  // The last day still belongs to the show: one that ends on 4 March is kept on 4 March and counts
  // as ended on 5 March.
  const bool ended = !old.isEmpty() && r.has_dates() && r.end < now;
  // A current show that is still listed and hasn't ended stays, even when another show now comes
  // first. An empty list gives an empty focus.
  if (!listed.contains(old) || ended) {
    set_current_show(focus);
    QString line = QStringLiteral("[排期:行业] 🎯 自动聚焦当前行业最紧迫项目：") + focus;
    if (ended) line += QStringLiteral("（原「") + old + QStringLiteral("」已结束）");
    log_line(line);
  }
  save_config(CONFIG);
  log_line(QStringLiteral("[排期:行业] 成功载入 ") + QString::number(listed.size()) + QStringLiteral(" 个有效展会（当前行业：") +
           (matched_key ? *matched_key : QStringLiteral("默认兜底")) + QStringLiteral("）！"));
}

void sync_schedules_from_lantour() {
  if (view_mode() != QLatin1String("industry")) return;
  const QString path = schedule_source_path(LANTOUR_SCHEDULE_PATH);
  const QString twin = path + QStringLiteral(".bin");
  if (!QFileInfo::exists(path) && !QFileInfo::exists(twin)) return;
  try {
    const ojson doc = _load_lantour_events_file(path, twin);
    const ojson& industries = industries_of(doc);
    const QString current = current_industry();
    const auto matched = _match_lantour_industry_key(current, industries);
    LantourEvents ev = _extract_lantour_events(matched, industries);
    const QDate now = exh_local_today();
    // Must come before the apply step, which takes the first listed show as its focus. Both get
    // the same `now`, so the order and the ended test agree on the day.
    _sort_lantour_exhibitions(ev.exhibitions, ev.schedules, now);
    _apply_lantour_schedules(ev.exhibitions, ev.schedules, matched, now, ev.meta);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[排期同步失败] ") + err(e));
  }
}

}  // namespace vm
