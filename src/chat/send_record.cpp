/*
 * Books a script sent to a customer. One transaction covers the message, the customer's status,
 * the intel links, the ammo use and the style sample, so they are stored together or not at all.
 * Two flags carry the outcome past it: the usage record and the style consolidation run only after
 * a successful commit, the refresh of the window in either case.
 */
#include "chat/send_record.h"

#include "chat/ammo_usage.h"
#include "chat/answer_ops.h"
#include "chat/send_controller.h"
#include "chat/style_learning.h"
#include "chat/style_store.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_record.h"
#include "records/customer_situation.h"

namespace vm {

namespace {

// Written only for an edited send whose length moved by more than 2 characters.
bool wants_style_sample(const QString& action_type, const QString& original, const QString& final_text) {
  if (action_type != QLatin1String("edited") || original.isEmpty() || final_text == original) return false;
  // With an original of 50 characters, 52 gives no sample while 53 or 47 does; a rewording of
  // equal length gives none.
  const qsizetype lo = cp_len(original), lf = cp_len(final_text);
  return lf > lo + 2 || lf < lo - 2;
}

}  // namespace

void SendRecord::_execute_send_action(qint64 cid, std::optional<qint64> msg_id, const std::optional<QString>& bid,
                                      const QString& final_text, const QString& action_type,
                                      const QString& original_text) {
  if (!cid) return;
  // Read once, so that date and time cannot fall on different sides of midnight.
  const QDateTime beijing = get_beijing_time();
  const QString now = beijing.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  const QString today = beijing.toString(QStringLiteral("yyyy-MM-dd"));
  const QString current_ex = current_show();
  const QString current_ind = current_industry();
  // Both follow-ups act on a stored send only.
  bool trigger_record_usage = false;
  bool need_consolidate = false;

  {
    WriteTransaction tx(WriteTransaction::lock_only);
    try {
      const PooledConnectionPtr& conn = tx.open();
      auto c = conn->cursor();
      c.execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'assistant', ?, ?)"),
                {cid, final_text, now});
      c.execute(QStringLiteral("SELECT status FROM customers WHERE id = ?"), {cid});
      const auto row = c.fetchone();
      // Customers in these states keep them and get just the new `last_interaction` in this step,
      // as does an id without a customer row.
      static const QStringList kept = {QStringLiteral("合作客户"), QStringLiteral("已关闭"), QStringLiteral("休眠")};
      if (row && !kept.contains((*row)[0].toString()))
        c.execute(QStringLiteral("UPDATE customers SET status = '跟进中', last_interaction = ? WHERE id = ?"), {now, cid});
      else
        update_customer(c, cid, {{QStringLiteral("last_interaction"), now}});
      update_customer(c, cid, {{QStringLiteral("ignored_count"), 0}});

      // Uses this cursor, so the links are marked only if the message is stored too.
      mark_intel_links_sent(c, cid, ops_._current_intel_id(cid), today, current_ex, current_ind, record_radar_feedback);

      if (bid)
        c.execute(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES (?, ?, ?, ?)"),
                  {*bid, cid, now, final_text});

      bool consolidate = false;
      if (wants_style_sample(action_type, original_text, final_text)) {
        // The send's own customer: the window may show another one by now.
        const QString situation = situation_for_customer(cid);
        c.execute(QStringLiteral("INSERT INTO style_samples (orig, edit, created_at, situation) VALUES (?, ?, ?, ?)"),
                  {original_text, final_text, now, situation.isEmpty() ? QStringLiteral("all") : situation});
        // Counted after the insert on the same cursor, so this sample is included: with two
        // waiting before, it makes three and asks for consolidation.
        consolidate = _style_pending_count(c) >= 3;
      }
      tx.commit();
      // Set after the commit, so a failed send leaves both flags false. Presence of an id counts
      // here, not its value.
      trigger_record_usage = bid || msg_id;
      need_consolidate = consolidate;
    } catch (const std::exception& e) {
      tx.end();
      log_error_detail(error_text(e));
      log_line(QStringLiteral("[发送话术落库失败] cid=%1: %2").arg(cid).arg(error_text(e)));
    }
  }

  if (trigger_record_usage) usage_._record_ammo_usage(msg_id, final_text, bid, cid);
  if (need_consolidate) learning_._async_consolidate_engine();
  ops_._refresh_all_ui(cid, true);
  ops_._refresh_next_bar(cid);
}

}  // namespace vm
