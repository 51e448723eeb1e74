// The settings window and the restart it ends in.
#include "roster/roster_browser.h"
#include "settings/settings_dialog.h"
#include "window/main_window.h"

namespace vm {

void MainWindow::open_settings() {
  SettingsDialogServices services;
  add_roster_services(services);
  QPointer<MainWindow> self = this;
  services.restart = [self] {
    if (self) self->restart_program();
  };
  SettingsDialog dlg(this, std::move(services));
  dlg.exec();
}

void MainWindow::restart_program() {
  if (restart_) restart_();
}

}  // namespace vm
