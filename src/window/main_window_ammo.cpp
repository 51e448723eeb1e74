// The material library window: built on the first open with the main window's
// operations it uses.
#include "ammo/ammo_window.h"
#include "window/main_window.h"

namespace vm {

AmmoWindowOps MainWindow::_ammo_window_ops() {
  AmmoWindowOps ops;
  QPointer<MainWindow> self = this;
  ops.show_toast = [self](const QString& text) {
    if (self) self->show_toast(text);
  };
  ops._refresh_ammo_list = [self](const QString& product_line, std::optional<qint64> cid) {
    if (self) self->_refresh_ammo_list(product_line, cid);
  };
  ops._refresh_next_bar = [self](qint64 cid) {
    if (self) self->_refresh_next_bar(cid);
  };
  ops._refresh_all_ui = [self](std::optional<qint64> cid) {
    if (self) self->_refresh_all_ui(cid);
  };
  ops.current_customer_id = [self]() -> std::optional<qint64> {
    return self ? self->state.current_customer_id : std::nullopt;
  };
  ops._reload_exhibitions = [self](const QString& name) {
    if (self) self->_reload_exhibitions(name);
  };
  ops._logo_file = state._logo_file;
  ops.wait_at_close = [self](QPointer<QThread> thread, std::function<void()> stop) {
    if (self) self->state.ai_workers << WorkerRef{thread, std::move(stop)};
  };
  return ops;
}

void MainWindow::_build_ammo_window() {
  if (!hooks.make_ammo_window)
    hooks.make_ammo_window = [this](MainWindow*) -> QWidget* { return new AmmoWindow(this, _ammo_window_ops()); };
}

}  // namespace vm
