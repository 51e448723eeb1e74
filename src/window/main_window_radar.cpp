// The daily radar's window side, forwarded to the radar controller.
#include "radar/radar_controller.h"
#include "window/main_window.h"

namespace vm {

void MainWindow::_build_radar() {
  RadarControllerHooks h;
  h.show_toast = [this](const QString& text) { show_toast(text); };
  h.refresh_all_ui = [this] { _refresh_all_ui(state.current_customer_id); };
  h.worker_started = [this](DailyIntelWorker* w) { state.daily_intel_worker = WorkerRef::of(w); };
  radar = new RadarController(this, btn_radar_sync, std::move(h));
}

void MainWindow::_on_daily_intel_done(bool success) { radar->_on_daily_intel_done(success); }
void MainWindow::_force_refresh_radar() { radar->_force_refresh_radar(); }

}  // namespace vm
