#include "chat/message_edit.h"

#include "chat/action_ops.h"
#include "chat/answer_ops.h"
#include "chat/answer_regen.h"
#include "chat/message_delete.h"
#include "chat/quote_capture.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/message_quotes.h"

namespace vm {

void store_message_edit(qint64 cid, qint64 msg_id, const QString& new_content, std::optional<qint64> upto,
                        int* taken_back) {
  WriteTransaction tx;
  const PooledConnectionPtr& conn = tx.connection();
  auto c = conn->cursor();
  c.execute(QStringLiteral("UPDATE messages SET content = ? WHERE id = ? AND customer_id = ?"),
            {new_content, msg_id, cid});
  if (upto)
    c.execute(QStringLiteral("DELETE FROM messages WHERE customer_id = ? AND id > ? AND id <= ?"), {cid, msg_id, *upto});
  else
    c.execute(QStringLiteral("DELETE FROM messages WHERE customer_id = ? AND id > ?"), {cid, msg_id});
  // The old text is gone as the removed lines are: what they said of the customer goes
  // too, and a check still running for one of them finds its text gone and stores nothing.
  const int taken = take_back_message_quotes(c, cid, msg_id, upto);
  tx.commit();
  if (taken_back) *taken_back = taken;
  if (taken > 0)
    log_line(QStringLiteral("[编辑消息] 已撤回 ") + QString::number(taken) + QStringLiteral(" 条由原内容记下的客户原话"));
}

void MessageEdit::_on_edit_user_message(qint64 msg_id) {
  // The customer is the page's, fixed now: the dialog's event loop may open another one.
  if (!s_.page_customer_id) return;
  const qint64 cid = *s_.page_customer_id;
  if (s_._streaming.count(cid)) {
    ops_.show_toast(QStringLiteral("⏳ 正在生成中，请稍候..."));
    return;
  }
  QString old_content;
  {
    ReadLease lease;
    std::optional<DbRow> row;
    {
      auto c = lease.cursor();
      c.execute(QStringLiteral("SELECT customer_id, content FROM messages WHERE id = ? AND role = 'user'"), {msg_id});
      row = c.fetchone();
    }
    lease.end();
    // Another customer's message is none of this page's.
    if (!row || (*row)[0].isNull() || (*row)[0].toLongLong() != cid) return;
    old_content = (*row)[1].isNull() ? QString() : (*row)[1].toString();
  }
  const std::optional<QString> edited = act_.edit_message_text(old_content);
  if (!edited) return;
  const QString new_content = *edited;
  if (new_content.isEmpty() || new_content == old_content) return;
  // An answer of the customer may have started while the dialog was up.
  const auto answer_running = [this, cid] {
    if (!s_._streaming.count(cid)) return false;
    ops_.show_toast(QStringLiteral("⏳ 正在生成中，请稍候..."));
    return true;
  };
  if (answer_running()) return;
  // The dialog names only the AI's answers below: when more would go, the edit asks
  // first, with how many; and only what it counted goes.
  const LaterMessages later = later_messages(cid, msg_id);
  if (later.not_answers > 0) {
    // It names the customer's words that go with the old text and those lines, as the
    // deletion's box does.
    const QString quotes = later.quotes == 0 ? QString()
                                             : QStringLiteral("\n这条消息原来的内容和下方消息中记下的 %1 条客户原话"
                                                              "（档案摘要和时间线里的「客户表态」）也会一起删除。")
                                                   .arg(later.quotes);
    const QString asked = QStringLiteral("修改后会删除这条消息下方的 %1 条消息并重新生成回复。\n其中 %2 条不是 AI 回复"
                                         "（截图、聊天记录、已发送的话术等），也会一起删除。")
                              .arg(later.below)
                              .arg(later.not_answers) +
                          quotes + QStringLiteral("\n确定修改吗？");
    if (!ops_.question(QStringLiteral("确认修改"), asked) || answer_running()) return;
  }
  int taken_back = 0;
  try {
    store_message_edit(cid, msg_id, new_content, later.upto, &taken_back);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[编辑消息落库失败] ") + error_text(e));
    ops_.warning(QStringLiteral("操作失败"), QStringLiteral("修改消息失败，请检查数据库状态或稍后重试。"));
    return;
  }
  redraw_after_taken_back(ops_, cid, taken_back);
  // The new text is the line now: what it says of the customer is taken as at a send, and
  // tied to the line.
  try {
    quotes_.capture(cid, new_content, msg_id);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户表态记录失败] ") + error_text(e));
  }
  regen_._start_new_ai_request(cid);
}

}  // namespace vm
