/*
 * Keeps the lookup queue for exhibitor profiles fed up to a daily quota, and words the counts
 * shown for it. What was done today is counted from the profile table, so the quota survives a
 * restart. The top-up reads roster names and the customer's context on one lease, ends the lease,
 * and only then hands the names to the queue. Both entry points turn exceptions into a log line or
 * a display text, so callers need no handler for them.
 */
#include "enrichment/peer_topup.h"

#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "roster/exhibitor_profile.h"
#include "roster/peer_queue.h"

namespace vm {

namespace {

qint64 count_of(PooledConnection& c, const QString& sql, const DbParams& params) {
  const auto row = c.execute(sql, params).fetchone();
  return row ? (*row)[0].toLongLong() : 0;
}

// Texts that begin with `prefix`, as a range an index can serve.
std::pair<QString, QString> prefix_range(const QString& prefix) {
  QString upper = prefix;
  // Raises the last character by one for an exclusive upper bound. "2025-03-09" gives
  // "2025-03-0:", because ':' follows '9', so "2025-03-09 18:30" falls inside the range and
  // "2025-03-10" outside.
  if (!upper.isEmpty()) upper[upper.size() - 1] = QChar(upper.back().unicode() + 1);
  return {prefix, upper};
}

}  // namespace

void _peer_daily_topup(const EnrichClock& clock, std::optional<qint64> current_customer) {
  try {
    // Names still waiting are not yet in today's count, which sees stored profiles only. Adding
    // more while some wait could queue beyond the quota.
    if (peer_queue_size() > 0) return;
    const int quota = enrich_setting_int("auto_peer_daily", 20);
    if (quota <= 0) return;
    const auto [day_from, day_to] = prefix_range(clock.today());
    const QString exhibition = current_show();
    ReadLease lease;
    // There is no exhibition filter here: online profiles updated today for any show use up the
    // same quota. With a quota of 20 and 13 done, at most 7 names are read below.
    const qint64 done = count_of(lease.conn(),
                                 QStringLiteral("SELECT COUNT(*) FROM exhibitor_profile WHERE source = ? "
                                                "AND updated_at >= ? AND updated_at < ?"),
                                 {PROFILE_SOURCE_ONLINE, day_from, day_to});
    const qint64 left = quota - done;
    if (left <= 0) return;
    QStringList names;
    // The left join keeps roster names that have no profile row. COALESCE is needed for them,
    // since NULL NOT LIKE yields NULL and would drop exactly the names to look up.
    for (const auto& r : lease->execute(QStringLiteral("SELECT r.company_name FROM exhibitor_roster r "
                                                       "LEFT JOIN exhibitor_profile p ON p.company_name = r.company_name "
                                                       "WHERE r.exhibition_name = ? "
                                                       "AND COALESCE(p.source,'') NOT LIKE ? LIMIT ?"),
                                        {exhibition, ONLINE_PROFILE_LIKE, left})
                               .fetchall())
      names << r[0].toString();
    QString line, sub, name;
    // An absent customer, id 0 or an id without a row leaves the three context texts empty; the
    // names are queued all the same.
    if (current_customer && *current_customer != 0) {
      const auto row = lease->execute(QStringLiteral("SELECT COALESCE(product_line,''), COALESCE(product_subline,''), "
                                                     "COALESCE(name,'') FROM customers WHERE id = ?"),
                                      {*current_customer})
                            .fetchone();
      if (row) {
        line = (*row)[0].toString();
        sub = (*row)[1].toString();
        name = (*row)[2].toString();
      }
    }
    // Ends the database lease before the queue is called, so no connection is held during that
    // work.
    lease.end();
    if (names.isEmpty()) return;
    const int queued = peer_enqueue(names, line, sub, name);
    log_line(QStringLiteral("[同行档案] 今日已查 ") + QString::number(done) + QStringLiteral(" 家，本次排队 ") +
             QString::number(queued) + QStringLiteral(" 家（每日额度 ") + QString::number(quota) + QStringLiteral("）"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[同行档案自动排队失败] ") + error_text(e));
  }
}

std::pair<QString, QString> _enrich_peer_text() {
  try {
    const QString exhibition = current_show();
    qint64 roster = 0, waiting = 0, profiled = 0;
    ReadLease lease;
    roster = count_of(lease.conn(), QStringLiteral("SELECT COUNT(*) FROM exhibitor_roster WHERE exhibition_name = ?"), {exhibition});
    // Waiting and profiled do not add up to the roster: a name whose main business is filled from
    // a source that is not online counts in both.
    waiting = count_of(lease.conn(),
                       QStringLiteral("SELECT COUNT(*) FROM exhibitor_roster r LEFT JOIN exhibitor_profile p "
                                      "ON p.company_name = r.company_name WHERE r.exhibition_name = ? "
                                      "AND COALESCE(p.source,'') NOT LIKE ?"),
                       {exhibition, ONLINE_PROFILE_LIKE});
    profiled = count_of(lease.conn(),
                        QStringLiteral("SELECT COUNT(*) FROM exhibitor_profile p JOIN exhibitor_roster r "
                                       "ON r.company_name = p.company_name WHERE r.exhibition_name = ? "
                                       "AND COALESCE(p.main_business,'') != ''"),
                        {exhibition});
    lease.end();
    const QString queue = QString::number(peer_queue_size());
    // Without a roster a count of 0 would say nothing, so the value is a dash; the queue length
    // still shows, as it is not tied to this show.
    if (roster <= 0) return {QStringLiteral("—"), QStringLiteral("本展无名单 · 排队 ") + queue + QStringLiteral(" 家")};
    return {QString::number(profiled) + QStringLiteral(" 家"),
            QStringLiteral("本展待查 ") + QString::number(waiting) + QStringLiteral(" 家 · 排队 ") + queue +
                QStringLiteral(" 家")};
  } catch (const std::exception& e) {
    return {QStringLiteral("—"), QStringLiteral("读取失败：") + error_text(e)};
  }
}

}  // namespace vm
