#include "radar/radar_run_guard.h"

#include <exception>
#include <stdexcept>

#include "core/text.h"
#include "db/write_lock.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"

namespace vm {

namespace {

QString text_of(const ojson& v) {
  if (v.is_string()) return from_utf8(v.get<std::string>());
  if (v.is_null()) return {};
  return from_utf8(v.dump());
}

// "(cluster or name) and industry" of the context's rows of one day.
const QString kContextWhere = QStringLiteral(
    "intel_date = ? AND (COALESCE(cluster_id, '') = ? OR target_exhibition = ?) AND industry = ?");

}  // namespace

QString radar_run_key(const QString& today, const QString& tenant, const QString& ex, const QString& ind) {
  return QStringLiteral("%1|%2|%3|%4").arg(today, tenant, radar_cluster_id(ex), ind);
}

ojson RadarRanToday::to_json() const {
  ojson list = ojson::array();
  for (const QString& k : keys) list.push_back(to_utf8(k));
  return ojson{{"date", to_utf8(date)}, {"keys", list}};
}

RadarRanToday _read_radar_ran_today(const ojson& stored, const QString& today) {
  RadarRanToday out{today, {}};
  if (!stored.is_object()) return out;
  const auto d = stored.find("date");
  if (d == stored.end() || text_of(*d) != today) return out;
  const auto k = stored.find("keys");
  if (k == stored.end() || !k->is_array()) return out;
  for (const ojson& v : *k) {
    const QString key = text_of(v);
    if (!out.keys.contains(key)) out.keys << key;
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
  return out;
}

int _count_context_intel_today(DbConnection& conn, const QString& today, const QString& ex, const QString& ind) {
  try {
    DbCursor cur = conn.execute(QStringLiteral("SELECT COUNT(*) FROM daily_intel WHERE ") + kContextWhere,
                                {today, radar_cluster_id(ex), ex, intel_industry_key(ex, ind)});
    const auto row = cur.fetchone();
    return row ? int((*row)[0].toLongLong()) : 0;
  } catch (const std::exception&) {
    return -1;
  }
}

int _count_today_intel(DbConnection& conn, const QString& today, const QString& ex, const QString& ind) {
  try {
    DbCursor cur = conn.execute(
        QStringLiteral("SELECT COUNT(*) FROM daily_intel WHERE intel_date = ? AND target_exhibition = ? AND industry = ?"),
        {today, ex, intel_industry_key(ex, ind)});
    const auto row = cur.fetchone();
    return row ? int((*row)[0].toLongLong()) : 0;
  } catch (const std::exception&) {
    return 0;
  }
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

int _clear_forced_context(DbConnection& conn, const QString& today, const QString& ex, const QString& ind) {
  const DbParams params{today, radar_cluster_id(ex), ex, intel_industry_key(ex, ind)};
  WriteGuard guard;
  try {
    int n = conn.execute(QStringLiteral("DELETE FROM customer_intel WHERE ") + kContextWhere +
                             QStringLiteral(" AND COALESCE(intel_id, 0) NOT IN (SELECT id FROM daily_intel WHERE "
                                            "COALESCE(is_starred, 0) != 0)"),
                         params)
                .rowcount();
    n += conn.execute(QStringLiteral("DELETE FROM daily_intel WHERE ") + kContextWhere +
                          QStringLiteral(" AND COALESCE(is_starred, 0) = 0"),
                      params)
             .rowcount();
    conn.commit();
    return n;
  } catch (...) {
    try {
      conn.rollback();
    } catch (...) {
    }
    throw;
  }
}

}  // namespace vm
