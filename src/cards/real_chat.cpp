/*
 * Learns two things from recognised screenshots: how the salesperson rewrites a suggested reply,
 * and whether a real conversation took place. The first reads the last assistant message under a
 * short read lease, then stores the pair in its own write transaction per record, so one failed
 * store does not stop the next. The second only inspects text.
 */
#include "cards/real_chat.h"

#include <QStringList>
#include <cstdlib>
#include <stdexcept>

#include "cards/chat_append.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_situation.h"
#include "transcript/chat_clean.h"

namespace vm {

namespace {

QString record_field(const ojson& rec, const char* key) {
  // Neither function below catches this, so a record that is no object ends their loop and reaches
  // the caller. A missing key is merely empty text.
  if (!rec.is_object()) throw std::invalid_argument("recognised record is not an object");
  auto it = rec.find(key);
  return it == rec.end() ? QString() : safe_text(*it);
}

}  // namespace

void _extract_style_samples(qint64 customer_id, const Recognized& recognized) {
  for (const auto& [path, rec] : recognized) {
    const QString reply = py_strip(record_field(rec, "sent_reply"));
    if (reply.isEmpty()) continue;
    // The inner block gives the read lease back before the situation lookup and the write
    // transaction start.
    std::optional<QString> stored;
    {
      ReadLease lease;
      DbCursor cur = lease.cursor();
      cur.execute(QStringLiteral("SELECT content FROM messages WHERE customer_id = ? AND role = 'assistant' "
                                 "ORDER BY id DESC LIMIT 1"),
                  {customer_id});
      if (auto row = cur.fetchone()) stored = (*row)[0].toString();
    }
    if (!stored) continue;
    // Only lengths are compared, not wording: against a stored text of 120, a reply of 169 differs
    // by 49 and is kept, one of 170 differs by 50 and is skipped. An identical reply shows no edit
    // to learn from.
    if (reply == *stored || std::abs(cp_len(reply) - cp_len(*stored)) >= 50) continue;
    QString situation = QStringLiteral("all");
    // The situation is optional: when the lookup throws or returns nothing, the sample is filed
    // under "all".
    try {
      const QString s = situation_for_customer(customer_id);
      if (!s.isEmpty()) situation = s;
    } catch (...) {
    }
    WriteTransaction tx(WriteTransaction::lock_only);
    try {
      const PooledConnectionPtr& conn = tx.open();
      DbCursor cur = conn->cursor();
      cur.execute(QStringLiteral("INSERT INTO style_samples (orig, edit, created_at, situation) VALUES (?, ?, ?, ?)"),
                  {*stored, reply, archive_stamp(), situation});
      // Committed before the count, which only feeds the log line.
      tx.commit();
      cur.execute(QStringLiteral("SELECT COUNT(*) FROM style_samples"));
      const auto row = cur.fetchone();
      log_line(QStringLiteral("[截图驯化] 提取到销售原话样本，当前池子数量：%1").arg(row ? (*row)[0].toLongLong() : 0));
    } catch (const std::exception& e) {
      tx.end();
      log_line(QStringLiteral("[截图驯化保存失败] ") + error_text(e));
    }
  }
}

bool _is_valid_real_chat(const Recognized& recognized) {
  static const QStringList customer_marks = {QStringLiteral("【客户】"), QStringLiteral("客户："),
                                             QStringLiteral("客户:"), QStringLiteral("对方："),
                                             QStringLiteral("对方:")};
  static const QStringList sales_marks = {QStringLiteral("【销售】"), QStringLiteral("销售："),
                                          QStringLiteral("销售:"), QStringLiteral("我："), QStringLiteral("我:")};
  auto any_of = [](const QString& text, const QStringList& marks) {
    for (const QString& m : marks)
      if (text.contains(m)) return true;
    return false;
  };
  for (const auto& [path, rec] : recognized) {
    const QString text = record_field(rec, "chat");
    if (cp_len(text) <= 10) continue;
    // Both sides must appear in the same record; a customer mark in one screenshot and a sales
    // mark in another do not add up. A greeting phrase rules out only its own record, and a later
    // one can still qualify.
    if (any_of(text, customer_marks) && any_of(text, sales_marks) &&
        !text.contains(QStringLiteral("我通过了你的朋友验证请求")) && !text.contains(QStringLiteral("以上是打招呼")))
      return true;
  }
  return false;
}

}  // namespace vm
