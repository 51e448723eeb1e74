#pragma once
// The main window's side of the daily radar: the start for the working context (at most
// once a day per run key, one start for a burst of context switches, a watchdog), the
// end of a run (the day's marks kept or freed, a toast, a refresh) and the forced
// refresh. GUI thread only; the run itself is the worker's.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

#include "radar/daily_intel_worker.h"

class QPushButton;
class QWidget;

namespace vm {

struct RadarControllerHooks {
  std::function<void(const QString& text)> show_toast;
  // The window's refresh for its current customer.
  std::function<void()> refresh_all_ui;
  // Makes the run's worker (tests: a fake); none: a DailyIntelWorker.
  std::function<DailyIntelWorker*(const RadarRunOptions& options)> make_worker;
  // Told of every started worker, so the window's close can stop and wait for it.
  std::function<void(DailyIntelWorker* worker)> worker_started;
};

class RadarController : public QObject {
  Q_OBJECT

 public:
  RadarController(QWidget* window, QPushButton* radar_button, RadarControllerHooks hooks);
  ~RadarController() override;

  void start_daily_intel(std::optional<QString> force_ex = std::nullopt,
                         std::optional<QString> force_ind = std::nullopt, bool force_run = false,
                         bool all_inds = false);
  void _on_daily_intel_done(bool success);
  void _force_refresh_radar();

  DailyIntelWorker* daily_intel_worker() const { return worker_.data(); }
  bool worker_running() const { return worker_ && worker_->isRunning(); }
  // Whether a forced refresh's clean-up job is still under way.
  bool clearing() const { return clearing_; }

  // The window's marks, kept for the window's life.
  QSet<QString> _radar_checked_today;
  QString _radar_skip_logged_day;

 private:
  struct Request {
    std::optional<QString> force_ex, force_ind;
    bool force_run = false;
    bool all_inds = false;
    QString run_key, today;
  };
  void _do_search(const Request& r);
  void set_busy(bool busy);

  QWidget* window_;
  QPointer<QPushButton> button_;
  RadarControllerHooks hooks_;
  QTimer* _radar_debounce_timer = nullptr;
  QPointer<QTimer> _radar_watchdog;
  QPointer<DailyIntelWorker> worker_;
  std::optional<Request> pending_;
  bool in_step_ = false;  // a deferred step is under way (it may hold a question box open)
  bool clearing_ = false;
};

}  // namespace vm
