/*
 * Connects the chat page's actions to the main window. `WindowActionOps` passes each action on to
 * the window or to the confirm and research controllers in its `answers`, and runs the dialogs
 * that the message handlers ask for. `WindowActions` builds that adapter first, hands it to the
 * dispatcher and the handlers that need it, and at close shuts down the ones with work under way
 * within one shared time limit.
 */
#include "window/action_wiring.h"

#include <QElapsedTimer>
#include <algorithm>

#include "chat/todo_click.h"
#include "widgets/choice_dialog.h"
#include "widgets/edit_message_dialog.h"
#include "widgets/image_preview_dialog.h"
#include "window/answer_wiring.h"
#include "window/composer_wiring.h"
#include "window/left_column.h"
#include "window/main_window.h"

namespace vm {

void WindowActionOps::_on_confirm_choice(qint64 cid, const QString& full_name) {
  // `answers` is used here and in the similar forwards below without a null check, so it must be
  // set before the first action can arrive.
  win_.answers->confirm._on_confirm_choice(cid, full_name);
}
void WindowActionOps::_on_confirm_manual(qint64 cid, const QString& initial) {
  win_.answers->confirm._on_confirm_manual(cid, initial);
}
void WindowActionOps::_start_roleplay_match(const QString& mode) { win_._start_roleplay_match(mode); }
void WindowActionOps::_show_replay_history_dialog() { win_._show_replay_history_dialog(); }
void WindowActionOps::_on_confirm_skip(qint64 cid) { win_.answers->confirm._on_confirm_skip(cid); }
void WindowActionOps::_respecify_customer(qint64 cid) { win_.answers->research._respecify_customer(cid); }
void WindowActionOps::_action_deepdig(const QString& payload) { win_.answers->research._action_deepdig(payload); }
void WindowActionOps::_action_copy(const QString& payload) { win_._action_copy(payload); }
void WindowActionOps::_action_copy_module(const QString& payload) { win_._action_copy_module(payload); }
void WindowActionOps::_action_respecify_name(const QString& payload) {
  win_.answers->research._action_respecify_name(payload);
}

void WindowActionOps::_handle_todo_click(const QString& payload) { win_._handle_todo_click(payload); }
void WindowActionOps::_action_view_image(const QString& payload) { win_._action_view_image(payload); }
void WindowActionOps::_action_view_image_index(const QString& payload) { win_._action_view_image_index(payload); }
void WindowActionOps::_regenerate_from(qint64 msg_id) { win_._regenerate_from(msg_id); }
void WindowActionOps::_action_translate(const QString& payload) { win_._action_translate(payload); }
void WindowActionOps::_on_edit_user_message(qint64 msg_id) { win_._on_edit_user_message(msg_id); }
void WindowActionOps::_on_delete_user_message(qint64 msg_id) { win_._on_delete_user_message(msg_id); }
void WindowActionOps::_handle_ignore_or_pending(const QString& action, const QString& intel_id) {
  win_._handle_ignore_or_pending(action, intel_id);
}
void WindowActionOps::_complete_tactical_intel(qint64 intel_id) { win_._complete_tactical_intel(intel_id); }
void WindowActionOps::_handle_chip_search(const QString& payload) { win_._handle_chip_search(payload); }
void WindowActionOps::_action_save_intel(const QString& payload) { win_._action_save_intel(payload); }
void WindowActionOps::_handle_gen_intel() { win_._handle_gen_intel(); }
void WindowActionOps::_handle_pill_long_image() { win_._handle_pill_long_image(); }
void WindowActionOps::_handle_pill_excel() { win_._handle_pill_excel(); }

std::optional<QString> WindowActionOps::edit_message_text(const QString& initial) {
  EditMessageDialog dlg(initial, &win_, false);
  // A cancel gives nullopt, which stays distinct from an edit accepted with empty text.
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.get_value();
}

std::optional<QString> WindowActionOps::choose_entry(const QString& title, const QString& label,
                                                     const QStringList& options, const QString& current) {
  ChoiceDialog dlg(title, label, options, current, &win_);
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.get_value();
}

void WindowActionOps::preview_image(const QString& path) {
  ImagePreviewDialog dlg(path, &win_);
  // Returns only once the preview is closed. The result is ignored because there is nothing to
  // choose.
  dlg.exec();
}

QString WindowActionOps::current_filter_tab() const { return win_.state.current_filter_tab; }
// Writes the window's state and nothing else; a caller that wants the tree to follow has to
// refresh it.
void WindowActionOps::set_current_filter_tab(const QString& tab) { win_.state.current_filter_tab = tab; }
QTreeWidget* WindowActionOps::customer_tree_widget() const { return win_.left_column().left_panel; }

// Members are built in the order the struct declares them, not in the order of this list, and
// later ones take earlier ones: `dispatcher` needs `ops`, and `edit` needs both `ops` and `regen`.
// Keep that order when adding a member. Destruction runs in reverse, so the handlers go before the
// `ops` they were given. The window's sending part and `answers` must already exist when this
// runs.
WindowActions::WindowActions(MainWindow& win, ChatLiveState& state, WindowAnswers& answers)
    : ops(win),
      dispatcher(ops),
      regen(state, answers.answers, answers.stream, answers.ops, &win),
      edit(state, answers.ops, ops, regen, win.window_sending().quotes),
      del(state, answers.ops, answers.stream),
      images(answers.ops, ops),
      translation(answers.ops, ops, &win, &win) {}

bool WindowActions::shut_down(int wait_ms) {
  QElapsedTimer t;
  t.start();
  // Gives what is left of the one limit, never less than 0. With `wait_ms` 3000 and 1200 ms spent
  // on the first wait, the second gets 1800; once 3100 ms have passed, the next gets 0 instead of
  // -100.
  const auto left = [&] { return static_cast<int>(std::max<qint64>(0, wait_ms - t.elapsed())); };
  const bool jobs = regen.shut_down(left());
  const bool files = del.wait_for_files(left());
  // The earlier results are held in locals and this call stands first in the `&&`, so all three
  // parts are shut down even when one of them reports failure. The result is true only if each one
  // succeeded.
  return translation.shut_down(left()) && jobs && files;
}

}  // namespace vm
