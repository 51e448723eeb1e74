/*
 * Collects requests to save the settings and writes them later through save_now, which the
 * debounce timer and the single shots of the tab switches both reach. flush() replaces whatever
 * still waits with one immediate save.
 */
#include "customers/config_save_timers.h"

#include "core/settings.h"
#include "core/timings.h"

namespace vm {

ConfigSaveTimers::ConfigSaveTimers(QObject* parent) : QObject(parent) {}

void ConfigSaveTimers::_debounce_save_config() {
  if (!_save_config_timer) {
    _save_config_timer = new QTimer(this);
    _save_config_timer->setSingleShot(true);
    connect(_save_config_timer, &QTimer::timeout, this, &ConfigSaveTimers::save_now);
  }
  if (_save_config_timer->isActive()) _save_config_timer->stop();
  _save_config_timer->start(timings().config_save_debounce);
}

void ConfigSaveTimers::schedule_tab_switch_save() {
  ++tab_saves_pending_;
  QTimer::singleShot(timings().tab_switch_save_delay, this, [this] {
    if (tab_saves_pending_ == 0) return;  // already written at the close
    --tab_saves_pending_;
    save_now();
  });
}

bool ConfigSaveTimers::pending() const {
  return tab_saves_pending_ > 0 || (_save_config_timer && _save_config_timer->isActive());
}

void ConfigSaveTimers::flush() {
  if (!pending()) return;
  if (_save_config_timer) _save_config_timer->stop();
  // A single shot already queued cannot be cancelled from here; when it fires at a count of zero
  // it returns without saving.
  tab_saves_pending_ = 0;
  save_now();
}

void ConfigSaveTimers::save_now() { save_config(CONFIG); }

}  // namespace vm
