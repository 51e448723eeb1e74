#include "enrichment/enrich_queue.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "enrichment/enrich_list_html.h"
#include "records/company_names.h"

namespace vm {

namespace {

// Runs `read` on this thread's connection and gives it back whatever happens.
template <class F>
auto with_connection(F&& read) {
  ReadLease lease;
  return read(lease.conn());
}

int count_of(PooledConnection& conn, const QString& sql, const DbParams& params = {}) {
  const auto row = conn.execute(sql, params).fetchone();
  return row ? (*row)[0].toInt() : 0;
}

// The queue rows the archive centre lists (alias q).
const QString kListed = QStringLiteral(
    "((q.status IN ('pending','running','failed') AND q.priority <= 2) "
    "OR (q.status = 'quality' AND substr(COALESCE(q.updated_at,''),1,10) = ?))");

}  // namespace

QDateTime EnrichClock::beijing_now() const { return beijing ? beijing() : get_beijing_time(); }

double EnrichClock::wall_now() const {
  return wall ? wall() : static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString EnrichClock::today() const { return beijing_now().toString(QStringLiteral("yyyy-MM-dd")); }

double enrich_setting_seconds(const char* key, double fallback) {
  const ojson v = CONFIG.get(key);
  if (!json_truthy(v)) return fallback;
  double out = 0;
  if (v.is_boolean()) {
    out = 1;
  } else if (v.is_number()) {
    out = v.get<double>();
  } else if (v.is_string()) {
    bool ok = false;
    out = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
    if (!ok) throw std::runtime_error("could not convert string to float: '" + v.get<std::string>() + "'");
  } else {
    throw std::runtime_error(std::string("not a number: ") + v.dump());
  }
  return out == 0 ? fallback : out;
}

int enrich_setting_int(const char* key, int fallback) {
  const ojson v = CONFIG.get(key);
  if (!json_truthy(v)) return fallback;
  qint64 out = 0;
  if (v.is_boolean()) {
    out = 1;
  } else if (v.is_number_integer()) {
    out = v.get<qint64>();
  } else if (v.is_number()) {
    const double d = v.get<double>();
    if (!std::isfinite(d)) throw std::runtime_error("cannot convert float " + v.dump() + " to integer");
    out = static_cast<qint64>(std::trunc(d));
  } else if (v.is_string()) {
    bool ok = false;
    out = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
    if (!ok) throw std::runtime_error("invalid literal for int() with base 10: '" + v.get<std::string>() + "'");
  } else {
    throw std::runtime_error(std::string("not a whole number: ") + v.dump());
  }
  if (out == 0) return fallback;
  return static_cast<int>(std::clamp<qint64>(out, -1000000, 1000000));
}

int enrich_daily_limit() { return enrich_setting_int("auto_enrich_daily", 10); }

int enrich_quota(const QString& today) {
  try {
    return with_connection([&](PooledConnection& c) {
      return count_of(c, QStringLiteral("SELECT done FROM enrich_daily WHERE day = ?"), {today});
    });
  } catch (const std::exception&) {
    return 0;
  }
}

void enrich_mark(qint64 cid, bool ok, bool quality, const QString& reason, int score, const EnrichClock& clock) {
  try {
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    const QString now = clock.beijing_now().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    if (ok) {
      conn->execute(QStringLiteral("UPDATE enrich_queue SET status = ?, updated_at = ?, quality_reason = ?, "
                                   "quality_score = ?, quality_seen = ? WHERE customer_id = ?"),
                    {quality ? QStringLiteral("quality") : QStringLiteral("done"), now, reason, score,
                     quality ? 0 : 1, cid});
    } else {
      // A row that failed its last allowed run leaves the queue.
      conn->execute(QStringLiteral("UPDATE enrich_queue SET tries = COALESCE(tries,0) + 1, "
                                   "status = CASE WHEN COALESCE(tries,0) + 1 >= ? THEN 'failed' ELSE 'pending' END, "
                                   "updated_at = ? WHERE customer_id = ?"),
                    {ENRICH_MAX_TRIES, now, cid});
    }
    const QString day = clock.today();
    conn->execute(QStringLiteral("INSERT OR IGNORE INTO enrich_daily (day, done, failed) VALUES (?, 0, 0)"), {day});
    conn->execute(QStringLiteral("UPDATE enrich_daily SET done = COALESCE(done,0) + ?, failed = COALESCE(failed,0) + ? "
                                 "WHERE day = ?"),
                  {ok ? 1 : 0, ok ? 0 : 1, day});
    tx.commit();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[自动补全标记失败] ") + error_text(e));
  }
}

bool enrich_mark_seen() {
  try {
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    conn->execute(QStringLiteral("UPDATE enrich_queue SET quality_seen = 1 WHERE status = 'quality'"));
    tx.commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

EnrichPillCounts read_pill_counts(const QString& today) {
  return with_connection([&](PooledConnection& c) {
    EnrichPillCounts n;
    n.pending = count_of(c, QStringLiteral("SELECT COUNT(*) FROM enrich_queue WHERE status = 'pending' AND priority <= 2"));
    n.new_quality = count_of(c, QStringLiteral("SELECT COUNT(*) FROM enrich_queue WHERE status = 'quality' "
                                               "AND COALESCE(quality_seen,0) = 0 "
                                               "AND substr(COALESCE(updated_at,''),1,10) = ?"),
                             {today});
    n.failed = count_of(c, QStringLiteral("SELECT COUNT(*) FROM enrich_queue WHERE status = 'failed'"));
    return n;
  });
}

EnrichPillState enrich_pill_state(bool net_ok, bool paused, bool running, int done, int quota, const EnrichPillCounts& n) {
  const QString of_quota = QStringLiteral("/") + QString::number(quota);
  if (!net_ok) return {QStringLiteral("fail"), QStringLiteral("网络异常")};
  if (paused) return {QStringLiteral("paused"), QStringLiteral("已暂停")};
  if (running)
    return {QStringLiteral("run"), QStringLiteral("正在补全 ") + QString::number(std::min(done + 1, quota)) + of_quota};
  if (n.failed > 0 && n.pending == 0)
    return {QStringLiteral("fail"), QStringLiteral("有 ") + QString::number(n.failed) + QStringLiteral(" 个失败")};
  if (done >= quota) return {QStringLiteral("full"), QStringLiteral("今日已完成 ") + QString::number(done) + of_quota};
  return {QStringLiteral("idle"), QStringLiteral("空闲，待跑 ") + QString::number(n.pending)};
}

QString enrich_badge_text(int n) {
  if (n <= 0) return {};
  return n < 10 ? QString::number(n) : QStringLiteral("9+");
}

EnrichQueueRead enrich_read_queue(const EnrichClock& clock) {
  EnrichQueueRead out;
  out.quota = enrich_daily_limit();
  const QString today = clock.today();
  out.done = enrich_quota(today);
  with_connection([&](PooledConnection& c) {
    auto cur = c.execute(
        QStringLiteral(
            "SELECT q.status, q.priority, q.tries, c.id, COALESCE(c.name,''), COALESCE(c.company,''), "
            "COALESCE(c.full_name,''), COALESCE(c.customer_grade,'B'), COALESCE(q.quality_reason,''), "
            "COALESCE(q.quality_score,0) FROM enrich_queue q JOIN customers c ON c.id = q.customer_id WHERE ") +
            kListed +
            QStringLiteral(" ORDER BY CASE q.status WHEN 'running' THEN 0 WHEN 'quality' THEN 1 WHEN 'pending' THEN 2 "
                           "ELSE 3 END, COALESCE(q.quality_score,0) DESC, q.priority ASC, c.id ASC LIMIT 400"),
        {today});
    for (const auto& r : cur.fetchall()) {
      EnrichQueueRow row;
      row.status = r[0].toString();
      row.priority = r[1].toInt();
      row.tries = r[2].toInt();
      row.cid = r[3].toLongLong();
      row.name = r[4].toString();
      row.company = r[5].toString();
      row.full_name = r[6].toString();
      row.grade = r[7].toString();
      row.quality_reason = r[8].toString();
      row.quality_score = r[9].toInt();
      out.rows.push_back(std::move(row));
    }
    out.total = count_of(c, QStringLiteral("SELECT COUNT(*) FROM enrich_queue q WHERE ") + kListed, {today});
    return 0;
  });
  return out;
}

EnrichCandidates read_enrich_candidates(int limit) {
  return with_connection([&](PooledConnection& c) {
    EnrichCandidates out;
    auto cur = c.execute(QStringLiteral(
                             "SELECT q.customer_id, q.priority, COALESCE(c.status,''), COALESCE(c.temperature,''), "
                             "COALESCE(c.chat_digest,''), COALESCE(c.last_interaction,''), "
                             "COALESCE(NULLIF(c.full_name,''), c.company, '') "
                             "FROM enrich_queue q JOIN customers c ON c.id = q.customer_id "
                             "WHERE q.status = 'pending' AND q.priority <= 2 AND COALESCE(c.status,'') != '合作客户' "
                             "ORDER BY COALESCE(q.tries,0) ASC, q.priority ASC, q.customer_id ASC LIMIT ?"),
                         {limit});
    for (const auto& r : cur.fetchall()) {
      out.rows.push_back({r[0].toLongLong(), r[1].toInt(), r[2].toString(), r[3].toString(), r[4].toString(),
                          r[5].toString()});
      if (!is_archivable_full_name(r[6].toString())) out.without_full_name.insert(r[0].toLongLong());
    }
    out.remaining =
        count_of(c, QStringLiteral("SELECT COUNT(*) FROM enrich_queue WHERE status = 'pending' AND priority <= 2"));
    return out;
  });
}

QString enrich_customer_name(qint64 cid) {
  return with_connection([&](PooledConnection& c) {
    const auto row =
        c.execute(QStringLiteral("SELECT COALESCE(name,''), COALESCE(full_name,''), COALESCE(company,'') "
                                 "FROM customers WHERE id = ?"),
                  {cid})
            .fetchone();
    return _enrich_display_name(row ? (*row)[0].toString() : QString(), row ? (*row)[1].toString() : QString(),
                                row ? (*row)[2].toString() : QString(), cid);
  });
}

}  // namespace vm
