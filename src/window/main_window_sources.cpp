// The intel source hub and the long-article dialog: their openers and the window's
// operations they use.
#include "intel_assistant/intel_hub_dialog.h"
#include "intel_assistant/article_dialog.h"
#include "window/main_window.h"
#include "window/sources_wiring.h"

namespace vm {

// Keeps a reference to the window, so it must not be used after the window is gone. The methods
// below read the window's state and hooks at call time, so hooks set later still take effect.
WindowSourceOps::WindowSourceOps(MainWindow& win) : IntelDialogOps(&win), win_(win) {}
QString WindowSourceOps::_logo_file() const { return win_.state._logo_file; }
QRect WindowSourceOps::frameGeometry() const { return win_.frameGeometry(); }
int WindowSourceOps::width() const { return win_.width(); }
int WindowSourceOps::height() const { return win_.height(); }
void WindowSourceOps::show_toast(const QString& text) { win_.show_toast(text); }
void WindowSourceOps::_run_general_search(const QString& text) { win_._run_general_search(text); }
// An unset hook counts as no parse running.
bool WindowSourceOps::_is_parsing_tungee() const {
  return win_.hooks._is_parsing_tungee && win_.hooks._is_parsing_tungee();
}
// Without a hook the text is dropped silently; _parse_manual_intel behaves the same way.
void WindowSourceOps::_parse_tungee_data(const QString& text) {
  if (win_.hooks._parse_tungee_data) win_.hooks._parse_tungee_data(text);
}
bool WindowSourceOps::_is_parsing_manual() const {
  return win_.hooks._is_parsing_manual && win_.hooks._is_parsing_manual();
}
void WindowSourceOps::_parse_manual_intel(const QString& text) {
  if (win_.hooks._parse_manual_intel) win_.hooks._parse_manual_intel(text);
}

void MainWindow::_build_sources() {
  intel_dialog_ops = new WindowSourceOps(*this);
  // The job watches the object through a QPointer: once it is destroyed, the job answers true at
  // once, as nothing is left to wait for.
  QPointer<IntelDialogOps> ops = intel_dialog_ops;
  state.hold_jobs(QStringLiteral("情报源推荐"), [ops](int ms) { return !ops || ops->shut_down(ms); });
}

// Shows one hub at a time: an open one is raised, otherwise a new one is built.
void MainWindow::_show_recommended_sources() {
  if (!_intel_hub_dlg) {
    auto* hub = new IntelHubDialog(intel_dialog_ops);
    hub->setAttribute(Qt::WA_DeleteOnClose);
    _intel_hub_dlg = hub;
    // The hub deletes itself on close, so the pointer is cleared when it finishes; the next call
    // would otherwise show a dead dialog.
    connect(hub, &QDialog::finished, this, [this] { _intel_hub_dlg = nullptr; });
  }
  _intel_hub_dlg->show();
  _intel_hub_dlg->raise();
  _intel_hub_dlg->activateWindow();
}

// Built on first use and shown again by later calls; unlike for the hub, neither delete-on-close
// nor a finished handler is set here.
void MainWindow::_open_manual_intel_dialog() {
  if (!_manual_intel_dlg) _manual_intel_dlg = new ManualIntelDialog(intel_dialog_ops);
  _manual_intel_dlg->show();
  _manual_intel_dlg->raise();
  _manual_intel_dlg->activateWindow();
}

}  // namespace vm
