#pragma once
// The window's side of the monthly schedule check: it starts the background check once a
// month (Beijing time) when the first vendor's key is set, and takes its one outcome:
// the month is closed by any outcome but "NETWORK_ERROR", and changed dates bring a fresh
// schedule sync, the selector refill and the window refresh. GUI thread.
#include <QObject>
#include <QString>
#include <functional>

namespace vm {

class ScheduleCheckWorker;
struct WorkerRef;

struct ScheduleCheckHooks {
  std::function<void()> _reload_exhibitions;
  // The window's refresh for its current customer.
  std::function<void()> _refresh_all_ui;
};

class ScheduleCheckController : public QObject {
  Q_OBJECT
 public:
  // `worker_ref` is the window's record of the running check, which its close stops and waits for.
  ScheduleCheckController(WorkerRef& worker_ref, QObject* parent = nullptr);

  ScheduleCheckHooks hooks;

  // Starts the check unless this month's is done or no key of the first vendor is set.
  void _check_monthly_schedule();
  // The month key of now: "%Y-%m" of Beijing time.
  static QString month_key();

 public Q_SLOTS:
  void _on_silent_schedule_update(bool has_update, const QString& msg);

 private:
  WorkerRef& worker_ref_;
};

}  // namespace vm
