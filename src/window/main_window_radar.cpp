// The daily radar's window side, the radar hub and the pasted-article route, forwarded
// to the radar controller.
#include "ammo/ammo_window.h"
#include "radar/radar_controller.h"
#include "window/main_window.h"

namespace vm {

// Builds the radar controller with callbacks into the window, passes the controller's parse
// signals on through the window's own, and fills the empty radar hooks. The preview and the
// parse-done methods go through hooks, so a handler set earlier replaces the controller there. The
// other methods call the controller directly and, apart from the parsing query, need the builder
// to have run.
void MainWindow::_build_radar() {
  RadarControllerHooks h;
  h.show_toast = [this](const QString& text) { show_toast(text); };
  h.refresh_all_ui = [this] { _refresh_page_on_screen(); };
  h.worker_started = [this](DailyIntelWorker* w) { state.hold_thread(nullptr, WorkerRef::of(w)); };
  h.open_manual_intel_dialog = [this] { _open_manual_intel_dialog(); };
  h.show_recommended_sources = [this] { _show_recommended_sources(); };
  h.reload_ammo_tab = [this] {
    // An empty pointer or a window of another class casts to null, and the reload is skipped.
    if (auto* ammo = qobject_cast<AmmoWindow*>(_ammo_window.data())) ammo->_load_tab_data();
  };
  radar = new RadarController(this, top_bar->btn_radar_sync, std::move(h));
  // The controller's results reach the slots through the window's own signals.
  connect(radar, &RadarController::manual_parse_ready, this, &MainWindow::manual_parse_ready);
  connect(radar, &RadarController::manual_parse_success, this, &MainWindow::manual_parse_success);
  if (!hooks._open_radar_hub) hooks._open_radar_hub = [this] { _open_radar_hub(); };
  // This default calls the controller and not the window's method of the same name, which itself
  // calls the hook and would recurse endlessly.
  if (!hooks._show_manual_intel_preview)
    hooks._show_manual_intel_preview = [this](const QString& json) { radar->_show_manual_intel_preview(json); };
  if (!hooks._on_manual_parse_done) hooks._on_manual_parse_done = [this](int n) { radar->_on_manual_parse_done(n); };
  // The article dialog hands its text to the parse and asks the parse's mark.
  if (!hooks._parse_manual_intel) hooks._parse_manual_intel = [this](const QString& text) { _parse_manual_intel(text); };
  if (!hooks._is_parsing_manual) hooks._is_parsing_manual = [this] { return _is_parsing_manual(); };
}

void MainWindow::_on_daily_intel_done(bool success) { radar->_on_daily_intel_done(success); }
void MainWindow::_force_refresh_radar() { radar->_force_refresh_radar(); }
void MainWindow::_open_radar_hub() { radar->_open_radar_hub(); }
// The direct call matters: the default hook of this name calls this method, so going through the
// hook would loop.
void MainWindow::_parse_manual_intel(const QString& text) { radar->_parse_manual_intel(text); }
// Reads as not parsing until the controller exists.
bool MainWindow::_is_parsing_manual() const { return radar && radar->_is_parsing_manual(); }
void MainWindow::_execute_manual_intel_save(const ojson& selected_items) {
  radar->_execute_manual_intel_save(selected_items);
}

void MainWindow::_show_manual_intel_preview(const QString& json_str) {
  if (hooks._show_manual_intel_preview) hooks._show_manual_intel_preview(json_str);
}

void MainWindow::_on_manual_parse_done(int match_count) {
  if (hooks._on_manual_parse_done) hooks._on_manual_parse_done(match_count);
}

}  // namespace vm
