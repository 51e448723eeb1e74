// Practice mode, forwarded to its controller.
#include <QButtonGroup>
#include <QPushButton>

#include "chat/chat_document.h"
#include "chat/chat_view.h"
#include "chat/window_page.h"
#include "roleplay/roleplay_controller.h"
#include "window/main_window.h"
#include "window/top_bar.h"

namespace vm {

// Builds the practice controller from the centre and left widgets and the shared mode flag, then
// gives it callbacks into the window. It reads centre and left_container at once, so both must
// exist before this runs, and the forwarders further down that call roleplay directly need it to
// have run first.
void MainWindow::_build_roleplay() {
  roleplay = new RoleplayController({centre->chat_area, centre->input_area, centre->btn_send, centre->btn_think, centre->btn_search, centre->btn_roleplay,
                                     centre->btn_roleplay_tactic, left_container->btn_mode_intel},
                                    state._is_roleplay_mode, this);
  RoleplayHooks& h = roleplay->hooks;
  h._on_mode_changed = [this](int id) { _on_mode_changed(id); };
  h._show_welcome = [this] { _show_welcome(); };
  // The panels only have toggles, so each is tested first: an untested toggle would open a side
  // panel the user had already closed. show_panels mirrors this with the opposite test.
  h.hide_panels = [this] {
    if (state.left_visible) toggle_left_panel();
    if (top_bar) top_bar->hide();
    if (state.right_visible) toggle_right_panel();
  };
  h.show_panels = [this] {
    if (!state.left_visible) toggle_left_panel();
    if (top_bar) top_bar->show();
  };
  h.set_ghost_style = [](QPushButton* b, bool active) { _set_ghost_btn_style(b, active); };
  h.show_toast = [this](const QString& text) { show_toast(text); };
  h.current_customer = [this] { return state.current_customer_id; };
  h.page_on_screen = [this] { return vm::page_on_screen(state); };
  // The page's customer id is cleared before the body is written, so the practice page is not
  // taken for the page of the customer shown before it.
  h.show_page = [this](const QString& body) {
    state.page_customer_id.reset();
    centre->chat_area->set_html(build_chat_html(body));
  };
  h.window = this;
  // The three window hooks are filled only while empty, so a handler installed before this call
  // stays in place.
  if (!hooks._on_roleplay_tactic_clicked) hooks._on_roleplay_tactic_clicked = [this] { roleplay->_on_roleplay_tactic_clicked(); };
  if (!hooks._toggle_roleplay_mode) hooks._toggle_roleplay_mode = [this] { roleplay->_toggle_roleplay_mode(); };
  if (!hooks._start_customer_roleplay)
    hooks._start_customer_roleplay = [this](qint64 cid) { roleplay->_start_customer_roleplay(cid); };
  // The job keeps the controller pointer itself, not the window. The controller must therefore
  // live as long as state can still call this entry; ms is handed on as the time limit, and the
  // result of shut_down goes back to the caller.
  RoleplayController* c = roleplay;
  state.hold_jobs(QStringLiteral("RolePlay"), [c](int ms) { return c->shut_down(ms); });
}

// Goes through the hook, not straight to the controller, so a replaced handler is honoured; with
// an empty hook the call does nothing.
void MainWindow::_start_customer_roleplay(qint64 cid) {
  if (hooks._start_customer_roleplay) hooks._start_customer_roleplay(cid);
}
void MainWindow::_start_roleplay_match(const QString& mode) { roleplay->_start_roleplay_match(mode); }
void MainWindow::_reroll_roleplay_target(const QString& explicit_line) { roleplay->_reroll_roleplay_target(explicit_line); }
void MainWindow::_generate_roleplay_opening(const QString& mode) { roleplay->_generate_roleplay_opening(mode); }
void MainWindow::_handle_roleplay_chat(const QString& text, bool is_tactic, const QString& tactic_name) {
  roleplay->_handle_roleplay_chat(text, is_tactic, tactic_name);
}
void MainWindow::_refresh_roleplay_ui() { roleplay->_refresh_roleplay_ui(); }
void MainWindow::_generate_final_replay(qint64 session_id, bool notify_ui) {
  roleplay->_generate_final_replay(session_id, notify_ui);
}
void MainWindow::_update_roleplay_opening_ui(const QString& res) { roleplay->_update_roleplay_opening_ui(res); }
void MainWindow::_update_roleplay_chat_ui(const QString& ai_text, const QString& judge_text, const QString& tag) {
  roleplay->_update_roleplay_chat_ui(ai_text, judge_text, tag);
}

// Like _start_customer_roleplay, this honours a replaced hook and does nothing when it is empty.
void MainWindow::_on_roleplay_tactic_clicked() {
  if (hooks._on_roleplay_tactic_clicked) hooks._on_roleplay_tactic_clicked();
}
void MainWindow::_show_replay_history_dialog() { roleplay->_show_replay_history_dialog(); }
void MainWindow::_on_replay_double_clicked(QListWidgetItem* item) { roleplay->_on_replay_double_clicked(item); }
void MainWindow::_show_replay_context_menu(const QPoint& pos, QListWidget* list_widget) {
  roleplay->_show_replay_context_menu(pos, list_widget);
}
void MainWindow::_show_replay_detail(qint64 r_id) { roleplay->_show_replay_detail(r_id); }
void MainWindow::_activate_roleplay_tactic(const QString& tactic_name) { roleplay->_activate_roleplay_tactic(tactic_name); }
void MainWindow::_on_replay_ready(int session_id) { roleplay->_on_replay_ready(session_id); }

}  // namespace vm
