#include "radar/radar_run_guard.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include "core/text.h"
#include "customers/exhibition_rename.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "radar/radar_skip_rules.h"
#include "radar/run_days.h"

namespace vm {

namespace {

QString text_of(const ojson& v) {
  if (v.is_string()) return from_utf8(v.get<std::string>());
  if (v.is_null()) return {};
  return from_utf8(v.dump());
}

// "(cluster or name of any of `shows`) and industry" of the context's rows of one day; its
// values go to `params`. The industry is taken by every name its rows are filed under.
QString context_where(const IntelIndustryNames& names, const QString& today, const QStringList& shows, const QString& ind,
                      DbParams& params) {
  params << today;
  QStringList show;
  for (const QString& ex : shows) {
    params << radar_cluster_id(ex) << ex;
    show << QStringLiteral("COALESCE(cluster_id, '') = ? OR target_exhibition = ?");
  }
  return QStringLiteral("intel_date = ? AND (") + show.join(QStringLiteral(" OR ")) + QStringLiteral(") AND ") +
         names.sql_in(QStringLiteral("industry"), ind, params);
}

// The rows a forced refresh keeps: the user's stars, the pasted articles' items, and the
// items a customer's push of was read, ignored or done: what the user did with a push is
// the user's own, as a star is, and a new search does not bring that item back unread.
const QString kKeptRows = QStringLiteral("COALESCE(is_starred, 0) != 0 OR NOT (") +
                          QString::fromLatin1(RADAR_MADE_ROW_SQL) +
                          QStringLiteral(") OR id IN (SELECT intel_id FROM customer_intel WHERE "
                                         "COALESCE(status, 'unread') NOT IN ('unread', 'pending'))");

ojson targets_json(const RadarTargets& targets) {
  ojson list = ojson::array();
  for (const auto& [ex, ind] : targets) list.push_back(ojson::array({to_utf8(ex), to_utf8(ind)}));
  return list;
}

// A stored target list; what is not a list of two texts reads as none.
std::optional<RadarTargets> targets_of(const ojson& v) {
  if (!v.is_array()) return std::nullopt;
  RadarTargets out;
  for (const ojson& t : v) {
    if (!t.is_array() || t.size() != 2 || !t[0].is_string() || !t[1].is_string()) return std::nullopt;
    out.append({from_utf8(t[0].get<std::string>()), from_utf8(t[1].get<std::string>())});
  }
  return out;
}

}  // namespace

QString radar_run_key(const QString& today, const QString& tenant, const QString& ex, const QString& ind) {
  return QStringLiteral("%1|%2|%3|%4").arg(today, tenant, radar_cluster_id(ex), ind);
}

ojson RadarRanToday::to_json() const {
  ojson list = ojson::array();
  ojson runs = ojson::object();
  for (const QString& k : keys) {
    list.push_back(to_utf8(k));
    if (const auto t = targets.constFind(k); t != targets.constEnd()) runs[to_utf8(k)] = targets_json(*t);
  }
  ojson out{{"date", to_utf8(date)}, {"keys", list}};
  if (!runs.empty()) out["targets"] = runs;
  return out;
}

RadarRanToday _read_radar_ran_today(const ojson& stored, const QString& today) {
  RadarRanToday out{today, {}, {}};
  if (!stored.is_object()) return out;
  const auto d = stored.find("date");
  if (d == stored.end() || text_of(*d) != today) return out;
  const auto k = stored.find("keys");
  if (k == stored.end() || !k->is_array()) return out;
  for (const ojson& v : *k) {
    const QString key = text_of(v);
    if (!out.keys.contains(key)) out.keys << key;
  }
  const auto t = stored.find("targets");
  if (t == stored.end() || !t->is_object()) return out;
  for (auto it = t->begin(); it != t->end(); ++it) {
    const QString key = from_utf8(it.key());
    if (!out.keys.contains(key)) continue;
    if (const auto list = targets_of(it.value())) out.targets.insert(key, *list);
  }
  return out;
}

std::optional<ojson> _release_today_keys(const ojson& stored, const QString& today) {
  if (!stored.is_object()) return std::nullopt;
  const auto k = stored.find("keys");
  if (k == stored.end() || !k->is_array()) return std::nullopt;
  ojson kept = ojson::array();
  bool dropped = false;
  for (const ojson& v : *k) {
    if (text_of(v).startsWith(today)) {
      dropped = true;
    } else {
      kept.push_back(v);
    }
  }
  if (!dropped) return std::nullopt;
  ojson out = stored;
  out["keys"] = kept;
  // The targets of a released key go with it.
  if (const auto t = out.find("targets"); t != out.end() && t->is_object()) {
    for (auto it = t->begin(); it != t->end();) {
      if (from_utf8(it.key()).startsWith(today)) {
        it = t->erase(it);
      } else {
        ++it;
      }
    }
  }
  return out;
}

RadarTargets _context_radar_targets(const QString& ex, const QString& ind) {
  return {{ex, intel_industry_key(ex, ind)}};
}

int _count_radar_intel_today(DbConnection& conn, const QString& today, const RadarTargets& targets) {
  if (targets.isEmpty()) return 0;
  try {
    QStringList any;
    DbParams params{today};
    const IntelIndustryNames names;
    for (const auto& [ex, ind] : targets) {
      params << radar_cluster_id(ex) << ex;
      any << QStringLiteral("((COALESCE(cluster_id, '') = ? OR target_exhibition = ?) AND ") +
                 names.sql_in(QStringLiteral("industry"), ind, params) + u')';
    }
    DbCursor cur = conn.execute(QStringLiteral("SELECT COUNT(*) FROM daily_intel WHERE intel_date = ? AND ") +
                                    QString::fromLatin1(RADAR_MADE_ROW_SQL) + QStringLiteral(" AND (") +
                                    any.join(QStringLiteral(" OR ")) + u')',
                                params);
    const auto row = cur.fetchone();
    return row ? int((*row)[0].toLongLong()) : 0;
  } catch (const std::exception&) {
    return -1;
  }
}

bool _radar_targets_ran_today(DbConnection& conn, const QString& today, const RadarTargets& targets) {
  return std::any_of(targets.begin(), targets.end(),
                     [&](const auto& t) { return _radar_ran_today(conn, today, t.first, t.second); });
}

std::optional<int> _count_temp_market_start(ojson& temp_markets, const QString& market, const QString& today) {
  if (market.isEmpty() || !temp_markets.is_object()) return std::nullopt;
  const std::string key = to_utf8(market);
  const auto it = temp_markets.find(key);
  if (it == temp_markets.end()) return std::nullopt;
  ojson rec = it->is_null() ? ojson::object() : *it;
  if (!rec.is_object()) throw std::runtime_error("temp market record is not an object");
  int count = 0;
  if (const auto c = rec.find("count"); c != rec.end() && !c->is_null()) {
    if (c->is_number_integer()) {
      count = c->get<int>();
    } else if (c->is_number()) {
      count = int(c->get<double>());
    } else if (c->is_string()) {
      bool ok = false;
      count = py_strip(from_utf8(c->get<std::string>())).toInt(&ok);
      if (!ok) throw std::runtime_error("temp market count is not a number");
    } else {
      throw std::runtime_error("temp market count is not a number");
    }
  }
  ++count;
  rec["count"] = count;
  rec["last_run"] = to_utf8(today);
  temp_markets[key] = rec;
  return count;
}

int _clear_forced_context(DbConnection& conn, const QString& today, const QString& ex, const QString& ind_key) {
  // The day's rows of the context by either name of its industry: the refresh replaces
  // what the windows show of it, rows an earlier build filed under the other name too. The
  // show's names are read in the write: while its rename is written, part of its rows
  // carry the new name.
  WriteTransaction tx(held_connection(conn));
  DbCursor cur = conn.cursor();
  DbParams params;
  const QString where = context_where(IntelIndustryNames(), today, filed_names_of_show(cur, ex), ind_key, params);
  int n = conn.execute(QStringLiteral("DELETE FROM customer_intel WHERE ") + where +
                           QStringLiteral(" AND COALESCE(intel_id, 0) NOT IN (SELECT id FROM daily_intel WHERE ") +
                           kKeptRows + u')',
                       params)
              .rowcount();
  n += conn.execute(QStringLiteral("DELETE FROM daily_intel WHERE ") + where + QStringLiteral(" AND NOT (") +
                        kKeptRows + u')',
                    params)
           .rowcount();
  tx.commit();
  return n;
}

}  // namespace vm
