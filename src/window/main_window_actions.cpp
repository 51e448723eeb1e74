// The chat page's button actions of the main window, forwarded to their controllers.
#include "chat/todo_click.h"
#include "widgets/msg_box.h"
#include "window/action_wiring.h"
#include "window/answer_wiring.h"
#include "window/main_window.h"
#include "window/window_exit.h"

namespace vm {

void MainWindow::attach_actions() {
  actions = std::make_unique<WindowActions>(*this, state, *answers);
  if (!hooks._on_chat_action)
    hooks._on_chat_action = [this](const QString& name, const QString& payload) { _on_chat_action(name, payload); };
}

void MainWindow::_on_chat_action(const QString& action, const QString& payload) {
  actions->dispatcher._on_chat_action(action, payload);
}
void MainWindow::_action_regenerate(const QString& payload) { actions->dispatcher._action_regenerate(payload); }
void MainWindow::_action_edit_user(const QString& payload) { actions->dispatcher._action_edit_user(payload); }
void MainWindow::_action_delete_user(const QString& payload) { actions->dispatcher._action_delete_user(payload); }
void MainWindow::_action_confirm_pick(const QString& payload) { actions->dispatcher._action_confirm_pick(payload); }
void MainWindow::_action_confirm_manual(const QString& payload) { actions->dispatcher._action_confirm_manual(payload); }
void MainWindow::_action_confirm_skip(const QString& payload) { actions->dispatcher._action_confirm_skip(payload); }

void MainWindow::_regenerate_from(qint64 msg_id) { actions->regen._regenerate_from(msg_id); }
void MainWindow::_start_new_ai_request(qint64 cid, const QString& search_text, const QString& search_source,
                                       bool old_think) {
  actions->regen._start_new_ai_request(cid, search_text, search_source, old_think);
}
void MainWindow::_consume_regen_pending(qint64 customer_id, const QObject* writer) {
  if (actions) actions->regen._consume_regen_pending(customer_id, writer);
}

void MainWindow::_on_edit_user_message(qint64 msg_id) { actions->edit._on_edit_user_message(msg_id); }
void MainWindow::_on_delete_user_message(qint64 msg_id) { actions->del._on_delete_user_message(msg_id); }
QStringList MainWindow::_delete_messages_and_collect_files(qint64 cid, qint64 msg_id) {
  return vm::_delete_messages_and_collect_files(cid, msg_id);
}
void MainWindow::_physical_delete_files(const QStringList& paths) { vm::_physical_delete_files(paths); }

void MainWindow::_action_translate(const QString& payload) { actions->translation._action_translate(payload); }
void MainWindow::_show_translation_result(const QString& target_lang, const QString& translated_text) {
  if (program_ending()) return;  // the window goes; the translation was for it alone
  TranslationResultDialog dlg(target_lang, translated_text, this, [this](const QString& t) { show_toast(t); });
  dlg.exec();
}
void MainWindow::_show_translation_failed(const QString& target_lang, const QString& message) {
  const QString title = QStringLiteral("🌐 母语级翻译 - ") + target_lang;
  if (!log_instead_of_box(title, message)) MsgBox::warning(this, title, message);
}

void MainWindow::_action_view_image(const QString& payload) { actions->images._action_view_image(payload); }
void MainWindow::_action_view_image_index(const QString& payload) {
  actions->images._action_view_image_index(payload);
}
void MainWindow::_handle_todo_click(const QString& payload) {
  vm::_handle_todo_click(payload, answers->ops, actions->ops);
}

}  // namespace vm
