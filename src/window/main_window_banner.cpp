// The follow-up banner above the chat, forwarded to the banner and its write action.
#include <QPushButton>

#include "core/config_store.h"
#include "core/edition.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/working_context.h"
#include "exhibitions/ex_index.h"
#include "banner/next_bar.h"
#include "window/answer_wiring.h"
#include "window/banner_wiring.h"
#include "window/composer_wiring.h"
#include "window/main_window.h"

namespace vm {

// Connects the follow-up banner to the window in two stages: _build_next_bar creates the bar and
// gives it its way back into the window, and _build_banner later adds the write action and the
// redraws that follow the chat. Calls then go to the bar for drawing and marking intel, or to the
// banner's writer for the go button and its search results. Most forwards use these objects
// unchecked, so the matching stage must have run first.
QFrame* MainWindow::_build_next_bar() {
  next_bar = new NextBar(state._current_intel_id);
  // Both members hold the same object: next_bar reaches the bar's own methods, _next_bar serves
  // where a frame is enough, as for the industry tabs.
  _next_bar = next_bar;
  NextBarHooks& h = next_bar->hooks;
  // Read at each call, so the bar sees the customer open now and not the one at build time.
  h.current_customer = [this] { return state.current_customer_id; };
  h._refresh_all_ui = [this](qint64 cid) { _refresh_all_ui(cid); };
  h.select_customer_by_id = [this](qint64 cid) { select_customer_by_id(cid); };
  h.show_toast = [this](const QString& text) { show_toast(text); };
  return _next_bar;
}

// After the answers and the prompt jobs exist.
void MainWindow::_build_banner() {
  banner = std::make_unique<WindowBanner>(*this);
  connect(next_bar->btn_next_go, &QPushButton::clicked, this, [this] {
    // Qt does not support exceptions that leave a slot, so a failed write ends here as a log line.
    try {
      _on_next_go();
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[主界面] 写话术失败：") + error_text(e));
    }
  });
  if (!profile_panel->hooks._on_next_go) profile_panel->hooks._on_next_go = [this] { _on_next_go(); };
  // The banner follows the conversation on screen: the customer's stored line and the end
  // of each answer draw it again, as a full redraw of the chat would.
  const auto follow = [this](qint64 cid) {
    // An answer can end for a customer who is no longer shown: if 7's answer ends while 9 is open,
    // 9's banner is left alone. With no customer open the comparison is false too.
    if (state.current_customer_id == cid) _refresh_next_bar(cid);
  };
  connect(&sending->send, &SendController::customer_message_stored, this, follow);
  connect(&answers->stream, &AnswerStream::completion_done, this, [follow](qint64 cid) { follow(cid); });
}

void MainWindow::_refresh_next_bar(qint64 cid) {
  // A set hook replaces the bar's own redraw, also for the redraws that follow the chat.
  if (hooks._refresh_next_bar) return hooks._refresh_next_bar(cid);
  next_bar->_refresh_next_bar(cid);
}

// Gives 0 while there is no bar, so it can be asked during the build.
qint64 MainWindow::_banner_intel_for(qint64 cid) const { return next_bar ? next_bar->intel_on_screen_for(cid) : 0; }

void MainWindow::_render_intel_banner(const BannerIntel& intel_row) {
  // With no customer open the bar is given id 0.
  next_bar->_render_intel_banner(intel_row, state.current_customer_id.value_or(0));
}
void MainWindow::_render_silent_banner(qint64 cid, DbCursor& c, const BannerCustomer& customer,
                                       const AmmoLibrary& library) {
  next_bar->_render_silent_banner(cid, c, customer, library);
}
std::optional<BannerIntel> MainWindow::_best_pool_intel_for_customer(DbCursor& c, qint64 cid) {
  // Show, industry, tenant and time are read at the call, so the choice follows the present
  // context; the muted entries and the score hook are the bar's.
  return vm::_best_pool_intel_for_customer(
      c, cid, next_bar->_pool_muted,
      {current_show(), intel_industry_key(), current_tenant_id(),
       next_bar->hooks.pool_score},
      get_beijing_time());
}
void MainWindow::_mute_pool_intel_if_needed(const QVariant& intel_id) { next_bar->_mute_pool_intel_if_needed(intel_id); }
void MainWindow::_on_intel_read_click() { next_bar->_on_intel_read_click(); }
void MainWindow::_on_ignore_intel_click() { next_bar->_on_ignore_intel_click(); }
void MainWindow::_on_complete_intel_click() { next_bar->_on_complete_intel_click(); }
void MainWindow::_complete_tactical_intel(qint64 intel_id) { next_bar->_complete_tactical_intel(intel_id); }
void MainWindow::_handle_ignore_or_pending(const QString& action, const QString& intel_id) {
  next_bar->_handle_ignore_or_pending(action, intel_id);
}
void MainWindow::_on_next_go() { banner->writer._on_next_go(); }
void MainWindow::_on_next_search_done(int cid, const QString& search_text, const QString& source) {
  banner->writer._on_next_search_done(cid, search_text, source);
}
void MainWindow::_on_next_search_fail(int cid, const QString& err) { banner->writer._on_next_search_fail(cid, err); }

}  // namespace vm
