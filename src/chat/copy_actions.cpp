/*
 * Resolves the message id in a button's payload to a stored text, reduces that text and puts it on
 * the clipboard. The customer selected at the moment of the click decides which table is read. A
 * full copy of a customer's message then asks what was sent and passes the answer to the send
 * record; a module copy ends with a notice.
 */
#include "chat/copy_actions.h"

#include <QClipboard>
#include <QGuiApplication>
#include <optional>

#include "chat/answer_ops.h"
#include "chat/copy_text.h"
#include "chat/reply_controller.h"
#include "chat/send_record.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/current_customer.h"
#include "widgets/send_confirm_dialog.h"

namespace vm {

namespace {

// A whole decimal integer with an optional sign and blanks around; none otherwise.
std::optional<qint64> read_id(const QString& text) {
  bool ok = false;
  const qint64 id = py_strip(text).toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

struct Copied {
  qint64 cid = 0;
  QString content;
};

// The message of the id: an intel-assistant answer in intel mode (customer -1), else a
// customer's message. None when there is no such row.
std::optional<Copied> read_message(qint64 id, bool intel_mode) {
  // The lease ends with this function, so no connection is held while the send dialog is open.
  ReadLease lease;
  std::optional<Copied> out;
  auto c = lease.cursor();
  // Both queries give the same two columns. The constant -1 takes the customer's place, and
  // _action_copy compares it with INTEL_MODE_CID to leave out the send question.
  c.execute(intel_mode ? QStringLiteral("SELECT -1, content FROM ai_messages WHERE id = ?")
                       : QStringLiteral("SELECT customer_id, content FROM messages WHERE id = ?"),
            {id});
  if (const auto row = c.fetchone()) out = Copied{(*row)[0].toLongLong(), (*row)[1].toString()};
  return out;
}

void set_clipboard(const QString& text) {
  if (QClipboard* cb = QGuiApplication::clipboard()) cb->setText(text);
}

}  // namespace

void CopyActions::_action_copy(const QString& payload) {
  if (_is_copying) return;
  _is_copying = true;
  // Clears the flag on every way out, exceptions included. The dialog runs its own event loop, so
  // another click can arrive while it is open; the flag turns that click away.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{_is_copying};

  const auto msg_id = read_id(payload);
  if (!msg_id) return;
  const auto msg = read_message(*msg_id, s_.current_customer_id == INTEL_MODE_CID);
  if (!msg) return;
  const QString text = clean_script_for_clipboard(msg->content);
  set_clipboard(text);
  if (msg->cid == INTEL_MODE_CID) {
    ops_.show_toast(QStringLiteral("✅ 已复制纯净文本到剪贴板"));
    return;
  }
  SendConfirmDialog dlg(parent_, text);
  // The clipboard is already filled, so cancelling only means that no send is recorded.
  if (dlg.exec() != QDialog::Accepted) return;
  if (dlg.choice == QLatin1String("sent"))
    send_._execute_send_action(msg->cid, *msg_id, std::nullopt, text, QStringLiteral("sent"), text);
  else if (dlg.choice == QLatin1String("edited"))
    send_._execute_send_action(msg->cid, *msg_id, std::nullopt, dlg.edited_text, QStringLiteral("edited"), text);
}

void CopyActions::_action_copy_module(const QString& payload) {
  // "42~wechat" gives message 42 and the kind "wechat"; a payload without a tilde is ignored.
  const qsizetype tilde = payload.indexOf(QLatin1Char('~'));
  if (tilde < 0) return;
  const auto msg_id = read_id(payload.left(tilde));
  if (!msg_id) return;
  const QString kind = payload.mid(tilde + 1);
  try {
    const auto msg = read_message(*msg_id, s_.current_customer_id == INTEL_MODE_CID);
    if (!msg) return;
    const QString text = module_text_for_copy(msg->content, kind);
    if (text.isEmpty()) {
      ops_.show_toast(QStringLiteral("⚠️ 没有提取到内容，可点消息底部“复制”"));
      return;
    }
    set_clipboard(text);
    ops_.show_toast(QStringLiteral("✅ 已复制到剪贴板"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[按模块复制失败] ") + error_text(e));
  }
}

}  // namespace vm
