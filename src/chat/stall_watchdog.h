#pragma once
// The stall watchdog: every few seconds it looks at the work the window has running and,
// when nothing has shown a sign of life for too long, prints one console line saying how
// long, at which stage, for whom and in which worker. It only reports.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>
#include <vector>

namespace vm {

// What the check sees of the running work.
struct RunningWork {
  std::vector<qint64> streaming_ids;  // keys of the answers streaming, in their order
  QStringList running_workers;        // class names of the worker threads running
  bool general_search_running = false;
};

// The headless rule. `now` and the marks are seconds since the epoch.
class StallCheck {
 public:
  struct Mark {
    double ts = 0.0;
    QString tag;
  };
  // An empty tag keeps the tag of the previous mark.
  void mark(double now, const QString& tag = {});
  // The report line when one is due at `now`, else none.
  std::optional<QString> check(double now, const RunningWork& work);

  const std::optional<Mark>& activity() const { return _activity; }
  double last_stuck_report() const { return _last_stuck_report; }

 private:
  std::optional<Mark> _activity;
  double _last_stuck_report = 0.0;
};

// "[卡住?] 已 …" for an idle time, stage and running work.
QString stall_line(double idle_secs, const QString& stage, const RunningWork& work);

// The window's watchdog: marks from the progress and chunk slots, a timer started once.
class StallWatchdog : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<double()>;
  using WorkReader = std::function<RunningWork()>;
  // `timer_parent` owns the timer (the window); `clock` defaults to the system clock.
  StallWatchdog(QObject* timer_parent, WorkReader work, Clock clock = {});

  void _mark_activity(const QString& tag = {});
  void _start_watchdog();
  bool started() const { return _watchdog_timer != nullptr; }
  const StallCheck& state() const { return check_; }

 public Q_SLOTS:
  void _watchdog_tick();

 private:
  QObject* timer_parent_;
  WorkReader work_;
  Clock now_;
  StallCheck check_;
  QPointer<QTimer> _watchdog_timer;
};

}  // namespace vm
