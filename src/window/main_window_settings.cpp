// The settings window and the restart it ends in.
#include "db/db_pool.h"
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
  if (!restart_) return;
  RestartSteps steps;
  steps.flush_snapshots = hooks._flush_local_json;
  steps.stop_workers = [this] {
    stop_and_wait_for_threads();
    return !threads_left_running();
  };
  steps.close_database = [] { _db_pool_close_all(); };
  restart_(std::move(steps));
}

}  // namespace vm
