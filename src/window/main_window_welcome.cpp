// The chat area's empty state, forwarded to the welcome controller.
#include <QButtonGroup>

#include "chat/window_page.h"
#include "roleplay/roleplay_controller.h"
#include "welcome/intel_chips.h"
#include "welcome/welcome_controller.h"
#include "window/main_window.h"

namespace vm {

void MainWindow::_build_welcome() {
  // Must run after _build_roleplay, because the practice target's id and name are read from the
  // roleplay object here. The mode callback gives 0 without a button group, while QButtonGroup
  // itself gives -1 when no button is checked.
  welcome = std::make_unique<WelcomeController>(
      WelcomeState{[this] { return left_container->mode_group ? left_container->mode_group->checkedId() : 0; }, state.current_filter_tab,
                   state._is_roleplay_mode, state.current_customer_id, state._logo_b64, state._last_body_html,
                   roleplay->_roleplay_target_cid, roleplay->_roleplay_target_name, [this] { return _schema_ended && _db_readable; },
                   [this] { return page_on_screen(state) == WindowPage::welcome(); }});
  welcome->hooks.write_page = [this](const QString& body) { _show_chat_body(body, false); };
  welcome->hooks.dashboard = hooks.dashboard;
  // Assigned only when the window has one, so an empty hook does not overwrite what the controller
  // already holds.
  if (hooks.build_customer_roleplay_copy) welcome->hooks.build_customer_roleplay_copy = hooks.build_customer_roleplay_copy;
}

void MainWindow::_render_ai_morning_report() { welcome->_render_ai_morning_report(); }
DashboardData MainWindow::_fetch_data() { return welcome->_fetch_data(); }
void MainWindow::_rotate_welcome_chips() { welcome->_rotate_welcome_chips(); }

// A window hook replaces the controller's page entirely. Both paths set new_card_page after the
// page call, and the flag is set even when there is no welcome controller yet.
void MainWindow::_show_new_customer_hint() {
  if (hooks._show_new_customer_hint) {
    hooks._show_new_customer_hint();
    state.new_card_page = true;
    return;
  }
  if (welcome) welcome->_show_new_customer_hint();
  state.new_card_page = true;
}


}  // namespace vm
