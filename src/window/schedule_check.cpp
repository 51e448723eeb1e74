/*
 * Runs the schedule check on a worker thread and handles its result on the controller's thread. A
 * start passes the month and key tests, records the worker for the window and connects its result
 * to the slot, which closes the month and, if dates changed, syncs and refreshes.
 */
#include "window/schedule_check.h"

#include "core/clock.h"
#include "core/config_store.h"
#include "core/edition.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/org_schedules.h"
#include "exhibitions/schedule_check_worker.h"
#include "exhibitions/schedule_sync.h"
#include "window/window_state.h"

namespace vm {

ScheduleCheckController::ScheduleCheckController(WorkerRef& worker_ref, QObject* parent)
    : QObject(parent), worker_ref_(worker_ref) {}

QString ScheduleCheckController::month_key() { return get_beijing_time().toString(QStringLiteral("yyyy-MM")); }

void ScheduleCheckController::_check_monthly_schedule() {
  const QString organizer = host_company();
  if (month_key() == CONFIG.get_string("last_schedule_check_month")) return;
  // Without the key no search can look: the month stays open for a start that can.
  if (py_strip(CONFIG.get_string("deepseek_api_key")).isEmpty()) return;
  auto* worker = new ScheduleCheckWorker(organizer);
  worker->setObjectName(QStringLiteral("ScheduleCheckWorker"));
  // The worker deletes itself when its thread ends, so the stop callback holds a guarded pointer
  // and does nothing after that.
  QPointer<ScheduleCheckWorker> guard(worker);
  worker_ref_ = WorkerRef{QPointer<QThread>(worker), [guard] {
                            if (guard) guard->request_stop();
                          }};
  // The worker has two signals called finished: this one carries the result, while QThread's own,
  // connected next, frees the object once the thread has ended.
  connect(worker, qOverload<bool, const QString&>(&ScheduleCheckWorker::finished), this,
          &ScheduleCheckController::_on_silent_schedule_update);
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
}

void ScheduleCheckController::_on_silent_schedule_update(bool has_update, const QString& msg) {
  // Returns before the month is saved, so the next start checks again.
  if (msg == QLatin1String("NETWORK_ERROR")) {
    log_line(QStringLiteral("[排期巡检] 网络异常，本月巡检未完成，下次启动将继续重试。"));
    return;
  }
  // Saved before has_update is looked at, so a check that finds nothing new also closes the month.
  CONFIG.set("last_schedule_check_month", to_utf8(month_key()));
  save_config(CONFIG);
  if (!has_update) return;
  log_line(QStringLiteral("====== [后台静默巡检] ======\n") + msg + QStringLiteral("\n======================="));
  // The files changed on disk: the next reads must not come from the caches of this run.
  _reset_schedule_caches();
  if (view_mode_setting({}) == QLatin1String("project")) {
    sync_schedules_from_qingke();
  } else {
    sync_schedules_from_lantour();
  }
  // The selector is refilled before the window refresh, so the refresh works with the new list.
  if (hooks._reload_exhibitions) hooks._reload_exhibitions();
  if (hooks._refresh_all_ui) hooks._refresh_all_ui();
}

}  // namespace vm
