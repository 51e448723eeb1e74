#pragma once
// The deferred settings saves of the working context: the debounced save (one timer,
// restarted by every request) and the save after each industry tab switch. A save still
// pending when the window closes runs at the close. GUI thread.
#include <QObject>
#include <QPointer>
#include <QTimer>

namespace vm {

class ConfigSaveTimers : public QObject {
  Q_OBJECT
 public:
  explicit ConfigSaveTimers(QObject* parent = nullptr);

  // One save of the whole settings, `config_save_debounce` after the last request.
  void _debounce_save_config();
  // Its own save, `tab_switch_save_delay` after this switch.
  void schedule_tab_switch_save();
  // Whether a save waits.
  bool pending() const;
  // At close: a waiting save runs now, once; the timers are stopped.
  void flush();

 private:
  void save_now();

  QPointer<QTimer> _save_config_timer;
  int tab_saves_pending_ = 0;
};

}  // namespace vm
