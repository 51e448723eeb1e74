/*
 * Gives a show an id by which equal events can be grouped, and finds the one show a text refers to
 * by its date and country. Outside project mode the id is built from dates and country, so
 * differently named shows with the same dates in the same country share it. The dates come from an
 * index built once per loaded schedule, then from the configured schedules. The text matcher uses
 * the configured schedules only and answers only when a single candidate fits.
 */
#include "exhibitions/cluster_id.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <mutex>
#include <stdexcept>

#include "core/config_store.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/exh_dates.h"
#include "exhibitions/exh_tables.h"
#include "exhibitions/market_names.h"
#include "exhibitions/org_schedules.h"

namespace vm {
namespace {

// The dates of every show name of one schedule, as the walk in schedule order finds them:
// per industry the first entry of a name decides; the first usable dates win.
struct DateIndex {
  // The cache is keyed by this map's address. Holding the map keeps that address from being reused
  // for another schedule while the entry exists.
  ScheduleMap source;          // kept alive with its index
  QHash<QString, ExhRange> dated;
  QSet<QString> poisoned;      // the name's deciding entry has a date that is not text
  // Names dated before the malformed spot stay usable; only a lookup that does not find its name
  // among them has to fail.
  bool broken = false;         // a malformed node or entry ends the walk
};
using DateIndexPtr = std::shared_ptr<const DateIndex>;

QString text_of(const ojson& v) {
  if (v.is_string()) return from_utf8(v.get<std::string>());
  if (v.is_null()) return {};
  return from_utf8(v.dump());
}

// Walks industries and events in schedule order and stops at the first node of a wrong kind. Null
// nodes and null events count as absent, not as malformed.
DateIndexPtr build_index(const ScheduleMap& sched) {
  auto idx = std::make_shared<DateIndex>();
  idx->source = sched;
  const ojson& inds = *sched;
  if (!inds.is_object()) {
    idx->broken = !inds.is_null();
    return idx;
  }
  for (auto node = inds.begin(); node != inds.end() && !idx->broken; ++node) {
    if (node->is_null()) continue;
    if (!node->is_object()) { idx->broken = true; break; }
    auto events = node->find("events");
    if (events == node->end() || events->is_null()) continue;
    if (!events->is_array()) { idx->broken = true; break; }
    QSet<QString> seen_here;
    for (const ojson& e : *events) {
      if (e.is_null()) continue;
      if (!e.is_object()) { idx->broken = true; break; }
      auto n = e.find("name");
      const QString name = py_strip(n == e.end() ? QString() : text_of(*n));
      // An event without a name is no show any name could mean: it dates nothing.
      if (name.isEmpty() || seen_here.contains(name)) continue;
      // Marked as seen before its date is examined: an entry without a date still blocks later
      // entries of that name in this industry, while the next industry may supply the date.
      seen_here.insert(name);
      if (idx->dated.contains(name) || idx->poisoned.contains(name)) continue;
      auto d = e.find("date");
      if (d != e.end() && !d->is_null() && !d->is_string()) {
        idx->poisoned.insert(name);
        continue;
      }
      const ExhRange r = d == e.end() ? ExhRange{} : _parse_exh_range(*d);
      if (r.has_dates()) idx->dated.insert(name, r);
    }
  }
  return idx;
}

// Returns the kept index for the same map object, or builds one outside the lock. Two threads may
// both build; the results are equal, so it does not matter which is stored.
DateIndexPtr index_of(const ScheduleMap& sched) {
  // A schedule that failed to read comes back as a new empty map on every call: its
  // index costs nothing to build and is not kept, or the cache would grow per call.
  if (sched->empty()) return build_index(sched);
  static std::mutex lock;
  static QHash<const void*, DateIndexPtr> cache;
  {
    std::lock_guard<std::mutex> g(lock);
    auto it = cache.constFind(sched.get());
    if (it != cache.constEnd() && (*it)->source == sched) return *it;
  }
  DateIndexPtr idx = build_index(sched);
  std::lock_guard<std::mutex> g(lock);
  cache.insert(sched.get(), idx);
  return idx;
}

struct MalformedSchedule : std::runtime_error {
  MalformedSchedule() : std::runtime_error("malformed schedule") {}
};

// An empty mode means the saved setting; trimming and lower case let "Project " count as
// "project".
QString mode_key(const QString& mode) {
  const QString m = mode.isEmpty() ? view_mode_setting({}) : mode;
  return py_strip(m).toLower();
}

// Throws on digits that give no number, so that the matcher's loop skips just that match.
int num(QStringView digits) {
  const int n = decimal_number(digits);
  if (n < 0) throw std::runtime_error("not a number");
  return n;
}

using IntPair = QPair<int, int>;

}  // namespace

// Gives "start|end|country" when dates are known and "ex|name|country" otherwise or in project
// mode. An exception gives "ex|name|" with the name as passed in, untrimmed and without a country.
// The texts go into one arg call, so a "%2" inside a name is not taken for a placeholder.
QString radar_cluster_id(const QString& ex_name, const QString& mode) {
  try {
    const QString m = mode_key(mode);
    const QString name = py_strip(ex_name);
    const QString country = country_of_exhibition(name);
    if (m == QLatin1String("project")) return QStringLiteral("ex|%1|%2").arg(name, country);

    ExhRange found;
    bool done = false;
    // The industry schedule comes first; the project one is asked only when the first neither
    // dates the name nor is malformed for it.
    for (const char* sched_mode : {"industry", "project"}) {
      const DateIndexPtr idx = index_of(_load_org_events(QString::fromLatin1(sched_mode)));
      auto it = idx->dated.constFind(name);
      if (it != idx->dated.constEnd()) {
        found = *it;
        done = true;
        break;
      }
      if (idx->poisoned.contains(name) || idx->broken) throw MalformedSchedule();
    }
    if (!done) {
      const ojson all = CONFIG.get("exhibition_schedules");
      if (!all.is_null() && !all.is_object()) throw std::runtime_error("exhibition_schedules is not a map");
      if (all.is_object()) {
        auto v = all.find(name.toStdString());
        const QString text = v == all.end() ? QString() : text_of(*v);
        if (!text.isEmpty()) found = _parse_exh_range(text);
      }
    }
    if (found.has_dates())
      return QStringLiteral("%1|%2|%3").arg(iso_date(found.start), iso_date(found.end), country);
    return QStringLiteral("ex|%1|%2").arg(name, country);
  } catch (const std::exception&) {
    return QStringLiteral("ex|%1|").arg(ex_name);
  }
}

// Collects year-months and month-days from the text and compares them with each candidate's
// schedule. The text must also name a country that appears in the candidate's name. No match and
// more than one match both give an empty result.
QString _match_show_by_ym(const QString& text_in, const QStringList& cands) {
  static const QRegularExpression ym_re = uregex(QStringLiteral("(20\\d{2})") + WS + QStringLiteral("*[年.\\-/）)]") +
                                                 WS + QStringLiteral("*(\\d{1,2})") + WS + QStringLiteral("*月?"));
  static const QRegularExpression md_cn_re = uregex(QStringLiteral("(\\d{1,2})") + WS + QStringLiteral("*月") + WS +
                                                    QStringLiteral("*(\\d{1,2})") + WS + QStringLiteral("*[日号]"));
  static const QRegularExpression year_re = uregex(QStringLiteral("(20\\d{2})"));
  static const QRegularExpression md_re = uregex(QStringLiteral("(?<!\\d)(\\d{1,2})[.\\-/](\\d{1,2})(?!\\d)"));
  static const QRegularExpression sched_ym_re = uregex(QStringLiteral("(20\\d{2})[.\\-/年](\\d{1,2})"));

  const QString text = cp_left(text_in, 800);
  if (text.isEmpty() || cands.isEmpty()) return {};

  QSet<IntPair> yms, mds;
  // Catches per match, so one unreadable number does not lose the other dates in the text.
  auto each = [](const QRegularExpression& re, const QString& s, auto&& fn) {
    for (auto it = re.globalMatch(s); it.hasNext();) {
      const auto mt = it.next();
      try {
        fn(mt);
      } catch (const std::exception&) {
      }
    }
  };
  each(ym_re, text, [&](const QRegularExpressionMatch& mt) {
    const int y = num(mt.capturedView(1)), mo = num(mt.capturedView(2));
    if (mo >= 1 && mo <= 12) yms.insert({y, mo});
  });
  QList<int> years;
  // Must run before the next pass, which joins each month found with every year in the text: "2025
  // ... 3月5日" gives (2025, 3) as well as (3, 5).
  each(year_re, text, [&](const QRegularExpressionMatch& mt) {
    const int y = num(mt.capturedView(1));
    if (!years.contains(y)) years << y;
  });
  each(md_cn_re, text, [&](const QRegularExpressionMatch& mt) {
    const int mo = num(mt.capturedView(1)), d = num(mt.capturedView(2));
    if (mo < 1 || mo > 12 || d < 1 || d > 31) return;
    mds.insert({mo, d});
    for (int y : years) yms.insert({y, mo});
  });
  // The pattern refuses digits on either side, so "2025.3.5" gives (3, 5) and nothing from "25.3".
  each(md_re, text, [&](const QRegularExpressionMatch& mt) {
    const int mo = num(mt.capturedView(1)), d = num(mt.capturedView(2));
    if (mo >= 1 && mo <= 12 && d >= 1 && d <= 31) mds.insert({mo, d});
  });
  if (yms.isEmpty() && mds.isEmpty()) return {};

  QStringList countries;
  for (const QString& c : _AMMO_COUNTRIES())
    if (text.contains(c)) countries << c;
  if (countries.isEmpty()) return {};

  const ojson all = CONFIG.get("exhibition_schedules");
  QStringList hits;
  for (const QString& cand : cands) {
    bool has_country = false;
    for (const QString& c : countries) has_country = has_country || cand.contains(c);
    if (!has_country) continue;
    QString sched;
    if (all.is_object()) {
      auto v = all.find(cand.toStdString());
      if (v != all.end()) sched = text_of(*v);
    } else if (json_truthy(all)) {
      throw std::runtime_error("exhibition_schedules is not a map");
    }
    QSet<IntPair> c_md, c_ym;
    each(md_re, sched, [&](const QRegularExpressionMatch& mt) { c_md.insert({num(mt.capturedView(1)), num(mt.capturedView(2))}); });
    each(sched_ym_re, sched, [&](const QRegularExpressionMatch& mt) { c_ym.insert({num(mt.capturedView(1)), num(mt.capturedView(2))}); });
    if (c_md.isEmpty() && c_ym.isEmpty()) continue;
    // When both sides know a year and month, these must agree, so last year's edition is not
    // matched by its day alone.
    if (!yms.isEmpty() && !c_ym.isEmpty() && !yms.intersects(c_ym)) continue;
    bool hit;
    // Month and day decide when both sides have them; otherwise a shared year and month is
    // required. A text with (2025, 3) and (3, 5) fits "2025.03.05-2025.03.08" but not
    // "2025.03.12-2025.03.15".
    if (!mds.isEmpty() && !c_md.isEmpty()) hit = mds.intersects(c_md);
    else hit = !yms.isEmpty() && !c_ym.isEmpty() && yms.intersects(c_ym);
    if (hit) hits << cand;
  }
  // Two fitting shows are ambiguous and give nothing; a candidate listed twice counts as two.
  return hits.size() == 1 ? hits.first() : QString();
}

}  // namespace vm
