// The chat area's empty state, forwarded to the welcome controller; role play's and the
// import pills' page actions, forwarded to their hooks.
#include <QButtonGroup>

#include "radar/intel_chips.h"
#include "radar/welcome_controller.h"
#include "window/main_window.h"

namespace vm {

void MainWindow::_build_welcome() {
  welcome = std::make_unique<WelcomeController>(
      WelcomeState{[this] { return mode_group ? mode_group->checkedId() : 0; }, state.current_filter_tab,
                   state._is_roleplay_mode, state.current_customer_id, state._logo_b64, state._roleplay_target_cid,
                   state._roleplay_target_name, [this] { return _schema_ended && _db_readable; }});
  welcome->hooks.write_page = [this](const QString& body) { _show_chat_body(body, false); };
  welcome->hooks.dashboard = hooks.dashboard;
  welcome->hooks.build_customer_roleplay_copy = hooks.build_customer_roleplay_copy;
}

void MainWindow::_render_ai_morning_report() { welcome->_render_ai_morning_report(); }
DashboardData MainWindow::_fetch_data() { return welcome->_fetch_data(); }
void MainWindow::_rotate_welcome_chips() { welcome->_rotate_welcome_chips(); }

QString MainWindow::_build_radar_cards(const QList<DashboardIntel>& intels) {
  QString out;
  for (const DashboardIntel& it : intels) out += radar_intel_card_html(it.content, it.tags, it.source_url);
  return out;
}

void MainWindow::_show_new_customer_hint() {
  if (hooks._show_new_customer_hint) {
    hooks._show_new_customer_hint();
    return;
  }
  if (welcome) welcome->_show_new_customer_hint();
}

void MainWindow::_start_roleplay_match(const QString& mode) {
  if (hooks._start_roleplay_match) hooks._start_roleplay_match(mode);
}
void MainWindow::_show_replay_history_dialog() {
  if (hooks._show_replay_history_dialog) hooks._show_replay_history_dialog();
}
void MainWindow::_handle_pill_long_image() {
  if (hooks._handle_pill_long_image) hooks._handle_pill_long_image();
}
void MainWindow::_handle_pill_excel() {
  if (hooks._handle_pill_excel) hooks._handle_pill_excel();
}

}  // namespace vm
