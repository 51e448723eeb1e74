#include "chat/message_delete.h"

#include "chat/answer_ops.h"
#include "chat/answer_stream.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/upload_files.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/message_quotes.h"
#include "records/upload_uses.h"

namespace vm {

QStringList attachment_paths(const QString& content) {
  QStringList out = image_marker_paths(content);
  if (content.contains(QStringLiteral("<a href="))) out << file_link_paths(content);
  return out;
}

LaterMessages later_messages(qint64 cid, qint64 msg_id) {
  LaterMessages out;
  out.upto = msg_id;
  ReadLease lease;
  auto c = lease.cursor();
  c.execute(QStringLiteral("SELECT MAX(id), COUNT(*), SUM(CASE WHEN role = 'assistant' AND thinking_time IS NOT NULL "
                           "THEN 0 ELSE 1 END) FROM messages WHERE customer_id = ? AND id > ?"),
            {cid, msg_id});
  if (const auto row = c.fetchone(); row && !(*row)[0].isNull()) {
    out.upto = (*row)[0].toLongLong();
    out.below = (*row)[1].toInt();
    out.not_answers = (*row)[2].toInt();
  }
  out.quotes = count_message_quotes(c, cid, msg_id, out.upto);
  return out;
}

QStringList _delete_messages_and_collect_files(qint64 cid, qint64 msg_id, std::optional<qint64> upto,
                                               int* taken_back) {
  QStringList paths;
  int taken = 0;
  try {
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    auto c = conn->cursor();
    c.execute(QStringLiteral("SELECT customer_id FROM messages WHERE id = ?"), {msg_id});
    const auto chosen = c.fetchone();
    if (chosen && (*chosen)[0].toLongLong() == cid) {
      if (upto) {
        // The program's answers stored right below what the question counted came while
        // it was up: they answer what goes, and go with it.
        c.execute(QStringLiteral("SELECT id, role = 'assistant' AND thinking_time IS NOT NULL FROM messages "
                                 "WHERE customer_id = ? AND id > ? ORDER BY id"),
                  {cid, *upto});
        for (const DbRow& row : c.fetchall()) {
          if (!row[1].toBool()) break;
          upto = row[0].toLongLong();
        }
      }
      const QString set = upto ? QStringLiteral("customer_id = ? AND id >= ? AND id <= ?")
                               : QStringLiteral("customer_id = ? AND id >= ?");
      DbParams params{cid, msg_id};
      if (upto) params << *upto;
      c.execute(QStringLiteral("SELECT content FROM messages WHERE ") + set, params);
      for (const DbRow& row : c.fetchall()) {
        const QString content = row[0].isNull() ? QString() : row[0].toString();
        if (!content.isEmpty()) paths << attachment_paths(content);
      }
      c.execute(QStringLiteral("DELETE FROM messages WHERE ") + set, params);
      // What the lines said of the customer goes with them; a check still running for
      // one of them finds its line gone and stores nothing.
      taken = take_back_message_quotes(c, cid, msg_id, upto);
    }
    tx.commit();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[删除消息落库失败] ") + error_text(e));
    return {};
  }
  if (taken_back) *taken_back = taken;
  if (taken > 0)
    log_line(QStringLiteral("[删除消息] 已撤回 ") + QString::number(taken) + QStringLiteral(" 条由其记下的客户原话"));
  return paths;
}

void redraw_after_taken_back(ChatWindowOps& ops, qint64 cid, int taken) {
  if (taken <= 0) return;
  ops._recalc_temperatures(cid);
  ops._schedule_sync_local_json(cid);
}

void _physical_delete_files(const QStringList& paths) {
  if (paths.isEmpty()) return;
  try {
    const UploadRemoval removed = remove_unused_uploads(paths);
    for (const QString& path : removed.failed)
      log_line(QStringLiteral("[清理单条消息图片失败] ") + path + QStringLiteral(": 文件无法删除"));
    if (removed.files > 0)
      log_line(QStringLiteral("[物理清理] 随消息删除了 ") + QString::number(removed.files) +
               QStringLiteral(" 张本地截图。"));
  } catch (const std::exception& e) {
    // Without the names still in use nothing goes: a file left is the smaller harm.
    log_line(QStringLiteral("[清理单条消息图片失败] ") + error_text(e));
  }
}

// Nothing calls it: the regeneration deletes its old answer itself.
void _delete_single_message(qint64 msg_id) {
  try {
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    conn->cursor().execute(QStringLiteral("DELETE FROM messages WHERE id = ?"), {msg_id});
    tx.commit();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[重新生成删除旧消息失败] ") + error_text(e));
  }
}

MessageDelete::MessageDelete(ChatLiveState& state, ChatWindowOps& ops, AnswerStream& stream)
    : s_(state), ops_(ops), stream_(stream) {
  files_.setMaxThreadCount(1);
}

MessageDelete::~MessageDelete() { files_.waitForDone(); }

bool MessageDelete::wait_for_files(int wait_ms) { return files_.waitForDone(wait_ms); }

void MessageDelete::_on_delete_user_message(qint64 msg_id) {
  // The customer is the page's, fixed now: the question's event loop may open another one.
  if (!s_.page_customer_id) return;
  const qint64 cid = *s_.page_customer_id;
  // The question names what goes: when more than the AI's answers would, it says how
  // many; and only what it counted goes.
  const LaterMessages later = later_messages(cid, msg_id);
  const QString asked = later.not_answers == 0
                            ? QStringLiteral("确定删除这条消息及其下方的 AI 回复吗？")
                            : QStringLiteral("确定删除这条消息及其下方的 %1 条消息吗？\n其中 %2 条不是 AI 回复"
                                             "（截图、聊天记录、已发送的话术等），也会一起删除。")
                                  .arg(later.below)
                                  .arg(later.not_answers);
  const QString quotes = later.quotes == 0 ? QString()
                                           : QStringLiteral("\n从中记下的 %1 条客户原话（档案摘要和时间线里的「客户表态」）"
                                                            "也会一起删除。")
                                                 .arg(later.quotes);
  if (!ops_.question(QStringLiteral("确认删除"), asked + quotes + QStringLiteral("\n（包含相关的图片附件也会被彻底清除）")))
    return;
  // The customer's answer being written for what goes ends with it, nothing of it kept.
  stream_.drop_answer(cid, msg_id);
  // What goes is read again under the write lock: what landed while the box was up (the
  // line's answer, its statement from the quote check) goes with what the box named.
  int taken_back = 0;
  const QStringList paths = _delete_messages_and_collect_files(cid, msg_id, later.upto, &taken_back);
  // The page no longer shows them once their rows are gone.
  if (!paths.isEmpty())
    files_.start([paths] {
      _physical_delete_files(paths);
      _db_pool_close_thread();  // a pool thread keeps no connection between jobs
    });
  redraw_after_taken_back(ops_, cid, taken_back);
  ops_.select_customer_by_id(cid);
}

}  // namespace vm
