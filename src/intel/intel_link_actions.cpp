/*
 * Carries out what a salesperson does with an intel link: mark it read, ignore it, complete it or
 * set it pending. The actions run their statements through one transaction helper, so the status
 * change, the feedback, the customer's counter and the promotion of the next link are committed
 * together. Callers pass in the working context, which decides where the next link is sought.
 * Database errors are logged rather than thrown by these writes.
 */
#include "intel/intel_link_actions.h"

#include <exception>
#include <functional>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "intel/intel_records.h"
#include "intel/radar_feedback.h"
#include "records/customer_record.h"

namespace vm {

namespace {

QString err(const std::exception& e) { return error_text(e); }

std::optional<QString> industry_of(const IntelWorkingContext& ctx) { return ctx.industry; }

}  // namespace

// Opening the transaction happens inside the try, so a failure there is also logged and returned
// as false. If the body throws, commit is skipped and the transaction is ended before the log line
// is written. Callers that need the outcome must look at the result.
bool write_once(const QString& tag, const std::function<void(DbCursor&)>& body) {
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    DbCursor c = tx.open()->cursor();
    body(c);
    tx.commit();
    return true;
  } catch (const std::exception& e) {
    tx.end();
    log_line(tag + err(e));
    return false;
  }
}

// Reads the show once and uses that value for both fields, so exhibition and industry cannot come
// from two different shows.
IntelWorkingContext intel_working_context() {
  const QString ex = current_show();
  return {ex, intel_industry_key(ex, current_industry())};
}

QString ignore_streak_toast(qint64 count) {
  return QStringLiteral("⚠️ 该客户情报已被连续略过 ") + QString::number(count) +
         QStringLiteral(" 次，同行早就拿着这套话术去签单了，建议立刻跟进！");
}

// A customer without a row counts as 0.
qint64 read_ignored_count(qint64 cid) {
  ReadLease lease;
  const auto row = lease->execute(QStringLiteral("SELECT ignored_count FROM customers WHERE id = ?"), {cid}).fetchone();
  return row ? (*row)[0].toLongLong() : 0;
}

// The condition on 'unread' makes a repeated call harmless: the second update touches no row, so
// no further link is promoted.
bool mark_banner_intel_read(qint64 cid, qint64 intel_id, const IntelWorkingContext& ctx) {
  bool changed = false;
  write_once(QStringLiteral("[标记已读失败] "), [&](DbCursor& c) {
    c.execute(QStringLiteral("UPDATE customer_intel SET status = 'read' WHERE customer_id = ? AND intel_id = ? "
                             "AND status = 'unread'"),
              {cid, intel_id});
    // Must be read before the promotion, which runs its own statements on the same cursor.
    changed = c.rowcount() > 0;
    if (changed) _promote_next_pending_intel(c, cid, ctx.exhibition, industry_of(ctx));
  });
  return changed;
}

// new_count is stored as given, not added to the old value, so the caller works out the new streak
// beforehand.
void ignore_banner_intel(qint64 cid, qint64 intel_id, qint64 new_count, const IntelWorkingContext& ctx) {
  write_once(QStringLiteral("[标记忽略失败] "), [&](DbCursor& c) {
    c.execute(QStringLiteral("UPDATE customer_intel SET status = 'ignored' WHERE customer_id = ? AND intel_id = ? "
                             "AND status IN ('unread', 'read')"),
              {cid, intel_id});
    record_radar_feedback(c, cid, intel_id, QStringLiteral("ignored"));
    // Follows the status update in the same transaction, so the promotion already sees this link
    // as ignored.
    _promote_next_pending_intel(c, cid, ctx.exhibition, industry_of(ctx));
    update_customer(c, cid, {{QStringLiteral("ignored_count"), new_count}});
  });
}

// Unlike ignoring, completing a link leaves ignored_count untouched.
void complete_intel_link(qint64 cid, qint64 intel_id, const IntelWorkingContext& ctx) {
  write_once(QStringLiteral("[标记已完成失败] "), [&](DbCursor& c) {
    c.execute(QStringLiteral("UPDATE customer_intel SET status = 'sent' WHERE customer_id = ? AND intel_id = ? "
                             "AND status IN ('unread', 'read')"),
              {cid, intel_id});
    record_radar_feedback(c, cid, intel_id, QStringLiteral("done"));
    if (_promote_next_pending_intel(c, cid, ctx.exhibition, industry_of(ctx)))
      log_line(QStringLiteral("[雷达补位] 客户 ") + QString::number(cid) + QStringLiteral(" 已完成一条，自动补位下一条！"));
  });
}

// Picks the link in three steps: the given id, else the current one, else, when that gives 0, the
// newest unread link of the context. If none is found, the target stays 0 and no link changes, but
// the counter is still written.
qint64 ignore_or_pend_intel(qint64 cid, bool ignore, std::optional<qint64> intel_id, qint64 current_intel_id,
                            qint64 new_count, const IntelWorkingContext& ctx) {
  qint64 target = 0;
  const QString status = ignore ? QStringLiteral("ignored") : QStringLiteral("pending");
  const bool ok = write_once(QStringLiteral("[标记失败] "), [&](DbCursor& c) {
    target = intel_id ? *intel_id : current_intel_id;
    if (target == 0) {
      // The newest shown link of the working context, by the item it links.
      DbParams params{cid, radar_window_start(), radar_cluster_id(ctx.exhibition), ctx.exhibition};
      // The four values already in params belong to the question marks ahead of the industry
      // clause, so that clause has to stay behind them in the SQL.
      const QString by_industry = IntelIndustryNames().sql_in(QStringLiteral("industry"), ctx.industry, params);
      c.execute(QStringLiteral("SELECT intel_id FROM customer_intel WHERE customer_id = ? AND intel_date >= ? AND "
                               "(COALESCE(cluster_id,'') = ? OR target_exhibition = ?) AND ") +
                    by_industry + QStringLiteral(" AND status = 'unread' ORDER BY intel_date DESC, id DESC LIMIT 1"),
                params);
      if (const auto row = c.fetchone()) target = (*row)[0].toLongLong();
    }
    if (target != 0) {
      c.execute(QStringLiteral("UPDATE customer_intel SET status = ? WHERE customer_id = ? AND intel_id = ?"),
                {status, cid, target});
      if (ignore) record_radar_feedback(c, cid, target, QStringLiteral("ignored"));
    }
    update_customer(c, cid, {{QStringLiteral("ignored_count"), new_count}});
    // Setting a link to pending promotes nothing; the next link moves up only after an ignore.
    if (ignore) _promote_next_pending_intel(c, cid, ctx.exhibition, industry_of(ctx));
  });
  // The query may have set target before a later statement failed; since nothing was committed
  // then, 0 is returned instead.
  return ok ? target : 0;
}

}  // namespace vm
