// The close's one stop: what the window's controllers run in the background is registered
// with the window's registry of stoppable work, next to the threads and pool jobs that
// register themselves; the close asks all of it to stop, then waits once.
#include <QDeadlineTimer>
#include <QGuiApplication>

#include "ammo/ammo_startup_load.h"
#include "cards/prompt_jobs.h"
#include "core/log.h"
#include "customers/config_save_timers.h"
#include "core/timings.h"
#include "customers/customer_tree_controller.h"
#include "customers/exhibition_selector.h"
#include "customers/temperature_recalc.h"
#include "customers/tree_actions.h"
#include "deletion/customer_deleter.h"
#include "imports/excel_import_controller.h"
#include "reclass/mode_reclass_runner.h"
#include "roster/peer_queue.h"
#include "snapshots/snapshot_sync.h"
#include "radar/radar_controller.h"
#include "welcome/welcome_controller.h"
#include "window/action_wiring.h"
#include "window/answer_wiring.h"
#include "window/attachment_wiring.h"
#include "window/composer_wiring.h"
#include "window/intel_wiring.h"
#include "window/main_window.h"
#include "window/send_action_wiring.h"
#include "window/send_wiring.h"

namespace vm {
namespace {

int left_ms(QDeadlineTimer deadline) { return static_cast<int>(std::max<qint64>(0, deadline.remainingTime())); }
std::chrono::milliseconds left(QDeadlineTimer deadline) { return std::chrono::milliseconds(left_ms(deadline)); }

const QString DB_SETUP = QStringLiteral("DbSetupThread");

}  // namespace

void MainWindow::_register_close_work() {
  // Registered once and kept: each close asks them again.
  struct Kept {
    StopRegistry& reg;
    int add(const QString& name, StopRegistry::Stop stop, StopRegistry::Wait wait,
            StopRegistry::Order order = StopRegistry::Order::Work) {
      return reg.add(name, std::move(stop), std::move(wait), order, true);
    }
  } reg{state.stoppable};
  // Work whose stop is a cancel followed by a bounded wait: asked with no wait first.
  const auto jobs = [&reg](const QString& name, std::function<bool(int)> shut_down) {
    reg.add(
        name, [shut_down] { shut_down(0); },
        [shut_down](QDeadlineTimer d) { return shut_down(left_ms(d)); });
  };
  // Work that only ends by itself: waited for.
  const auto waited = [&reg](const QString& name, std::function<bool(QDeadlineTimer)> wait) {
    reg.add(name, nullptr, std::move(wait));
  };
  // The card runs of the composer.
  jobs(QStringLiteral("PipelineWorker"), [this](int ms) { return !send_tasks || send_tasks->shut_down(ms); });
  // Prompt jobs end their lookups and summary calls before the next request.
  reg.add(
      QStringLiteral("PromptListJobs"),
      [this] {
        stop_prompt_jobs();
        if (prompt_jobs_) prompt_jobs_->cancel_all();
      },
      [](QDeadlineTimer d) { return PromptListJobs::shut_down(left_ms(d)); });
  reg.add(
      QStringLiteral("ScheduleCheck"),
      [this] {
        if (state._check_worker.thread && state._check_worker.stop) state._check_worker.stop();
      },
      [this](QDeadlineTimer d) {
        QThread* t = state._check_worker.thread.data();
        if (!t || t->wait(d)) return true;
        if (t->parent()) t->setParent(nullptr);  // never destroyed while it runs
        return false;
      });
  reg.add(
      QStringLiteral("TemperatureRecalc"),
      [this] {
        if (temperature_recalc) temperature_recalc->stop();
      },
      [this](QDeadlineTimer d) {
        if (!temperature_recalc || temperature_recalc->wait(left(d))) return true;
        // Never destroyed while its run goes on: it goes once the run has ended.
        temperature_recalc->setParent(nullptr);
        connect(temperature_recalc.data(), &TemperatureRecalc::recalc_done, temperature_recalc.data(),
                &QObject::deleteLater);
        return false;
      });
  waited(QStringLiteral("AmmoStartupLoad"), [this](QDeadlineTimer d) {
    if (!ammo_load_ || ammo_load_->wait(left_ms(d))) return true;
    ammo_load_->setParent(nullptr);  // its job still reports to it
    return false;
  });
  // The background writer of conversation events.
  waited(QStringLiteral("EventWriter"), [this](QDeadlineTimer d) { return !reply_ || reply_->wait_for_events(left_ms(d)); });
  // The exhibitor profile queue: its lookup in flight is cancelled, no further name taken.
  jobs(QStringLiteral("PeerQueue"), [](int ms) { return peer_queue_stop(std::chrono::milliseconds(ms)); });
  // A re-filing stops after the customer under way; the customers before it stay written.
  jobs(QStringLiteral("ModeReclass"),
       [this](int ms) { return !reclass || reclass->stop_and_wait(std::chrono::milliseconds(ms)); });
  // The backup stops between its steps (today's good snapshot stays); the schema run is
  // never cut off.
  reg.add(
      DB_SETUP,
      [this] {
        if (db_thread_ && db_thread_->isRunning() && stop_backup_) stop_backup_();
      },
      [this](QDeadlineTimer d) {
        if (!db_thread_ || db_thread_->wait(d)) return true;
        db_thread_->setParent(nullptr);
        connect(db_thread_, &QThread::finished, db_thread_, &QObject::deleteLater);
        return false;
      });
  // Reads and writes of the customer list and its removals.
  waited(QStringLiteral("CustomerTree"), [this](QDeadlineTimer d) { return !customer_tree || customer_tree->wait_for_jobs(left(d)); });
  waited(QStringLiteral("TreeActions"), [this](QDeadlineTimer d) { return !tree_actions || tree_actions->wait_for_jobs(left(d)); });
  // A show rename stops after its slice; the next start finishes it from its record.
  reg.add(
      QStringLiteral("ExhibitionSelector"),
      [this] {
        if (exhibition_selector) exhibition_selector->stop();
      },
      [this](QDeadlineTimer d) { return !exhibition_selector || exhibition_selector->wait_for_jobs(left(d)); });
  waited(QStringLiteral("CustomerDeleter"), [this](QDeadlineTimer d) { return !deleter || deleter->wait_for_jobs(left(d)); });
  waited(QStringLiteral("MorningReport"), [this](QDeadlineTimer d) { return !welcome || welcome->wait_for_jobs(left(d)); });
  // The quote checks, piece clean-ups and image saves of the composer; the translations;
  // the answers; the learning run, whose model call is cancelled (its write is short).
  jobs(QStringLiteral("WindowSending"), [this](int ms) { return !sending || sending->shut_down(ms); });
  jobs(QStringLiteral("WindowActions"), [this](int ms) { return !actions || actions->shut_down(ms); });
  jobs(QStringLiteral("WindowAnswers"), [this](int ms) { return !answers || answers->shut_down(ms); });
  jobs(QStringLiteral("AttachmentUpload"), [this](int ms) { return !attachments || attachments->upload.shut_down(ms); });
  jobs(QStringLiteral("StyleLearning"), [this](int ms) { return !send_actions || send_actions->shut_down(ms); });
  jobs(QStringLiteral("IntelMaterialSave"), [this](int ms) { return !intel || intel->mode.shut_down(ms); });
  jobs(QStringLiteral("ExcelImport"),
       [this](int ms) { return !excel_import || excel_import->stop_and_wait(std::chrono::milliseconds(ms)); });
  // The pasted-article parse (its AI call cancelled) and save.
  jobs(QStringLiteral("ManualIntel"), [this](int ms) { return !radar || radar->shut_down_paste_jobs(ms); });
  // The queued snapshot files are written last, after every change the others made.
  reg.add(
      QStringLiteral("SnapshotWriter"), nullptr,
      [this](QDeadlineTimer d) { return !snapshots || snapshots->shut_down(left(d)); }, StopRegistry::Order::Last);
  // The close ends every event loop once what it let through is delivered, as the
  // program's other ways to end do. Qt's own quit after the last window gives way to any
  // window shown before it comes, such as the box of a result that the close's wait let
  // through, which would then hold the program; this one is a call, which ends that box's
  // loop too.
  connect(qGuiApp, &QGuiApplication::lastWindowClosed, this, [] {
    if (program_ending()) QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
  });
}

void MainWindow::stop_and_wait_for_threads() {
  config_saves->flush();
  // A new card left waiting for its answer keeps what it was sent with for the next start.
  if (answers) answers->confirm.keep_unanswered_cards();
  if (reply_) reply_->_stop_think_timer();
  // Nothing is cut off: a thread killed inside the write lock or a transaction would
  // leave the lock held or the file half-written.
  if (_close_deadline.isForever()) _close_deadline = QDeadlineTimer(timings().window_close_wait);
  const QStringList left_now = state.stoppable.stop_all(_close_deadline);
  for (const QString& name : left_now) {
    if (_left_running.contains(name)) continue;
    _left_running << name;
    log_line(name == DB_SETUP ? QStringLiteral("[退出] 数据库后台初始化仍在进行，未等待其结束。")
                              : QStringLiteral("[退出] 线程未在时限内结束，保持数据库打开：") + name);
  }
  state.ai_workers.clear();
  state.pipeline_workers.clear();
  state._check_worker = {};
}

}  // namespace vm
