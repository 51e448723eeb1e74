#pragma once
// The main window's side of the daily radar: the start for the working context (at most
// once a day per run key, one start for a burst of context switches, a watchdog), the
// end of a run (the day's marks kept or freed, a toast, a refresh), the forced refresh,
// the radar hub, and the pasted-article route (the AI's cut in a pooled job, the
// preview, the save in a pooled job). GUI thread only; the run itself is the worker's.
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "ai/ai_http.h"
#include "core/config_store.h"
#include "radar/daily_intel_worker.h"

class QPushButton;
class QThreadPool;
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
  // What the hub's paste and sources cards open: the window's article paste dialog and
  // its source hub window.
  std::function<void()> open_manual_intel_dialog;
  std::function<void()> show_recommended_sources;
  // Reloads the current tab of the material window when it has been opened.
  std::function<void()> reload_ammo_tab;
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

  // --- the hub: modal; a card's command runs once the hub has closed
  void _open_radar_hub();

  // --- the pasted-article route
  // Starts the AI's cut of `text` (trimmed, 50 characters or more) in a pooled job and
  // returns; the items come by `manual_parse_ready`, failures as toasts. A call while a
  // parse is marked running is refused, or, past the reset time, replaces it: the old
  // call is cancelled and its late result dropped.
  void _parse_manual_intel(const QString& text);
  // Whether a parse is marked running (any thread).
  bool _is_parsing_manual() const { return parse_running_->load() != 0; }
  // Stores and pushes the ticked items in a pooled job; the outcome comes by
  // `manual_parse_success`.
  void _execute_manual_intel_save(const ojson& selected_items);
  // The window's slots of its two signals.
  void _show_manual_intel_preview(const QString& json_str);
  void _on_manual_parse_done(int match_count);
  // Cancels the parse's AI call and waits for the parse and save jobs at most `wait_ms`;
  // false when one still runs.
  bool shut_down_paste_jobs(int wait_ms);

  double _manual_lock_time = 0;  // wall clock, seconds: when the last parse started

  DailyIntelWorker* daily_intel_worker() const { return worker_.data(); }
  bool worker_running() const { return worker_ && worker_->isRunning(); }

 Q_SIGNALS:
  // Emitted in the GUI thread; the window hands them on as its own signals.
  void manual_parse_ready(const QString& json_str);
  void manual_parse_success(int match_count);

 public:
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
  void toast(const QString& text);
  void on_parse_result(quint64 number, const QString& toast_text, const QString& json);

  QWidget* window_;
  QPointer<QPushButton> button_;
  RadarControllerHooks hooks_;
  QTimer* _radar_debounce_timer = nullptr;
  QPointer<QTimer> _radar_watchdog;
  QPointer<DailyIntelWorker> worker_;
  QString run_key_;  // the run key of the last run started
  std::optional<Request> pending_;
  bool in_step_ = false;  // a deferred step is under way (it may hold a question box open)
  // The number of the parse marked running, 0 for none; shared with the parse jobs, which
  // clear it only while it still holds their own number.
  std::shared_ptr<std::atomic<quint64>> parse_running_ = std::make_shared<std::atomic<quint64>>(0);
  quint64 parse_number_ = 0;  // the last parse started
  std::shared_ptr<CancelToken> parse_cancel_;
  QThreadPool* paste_pool_;
};

}  // namespace vm
