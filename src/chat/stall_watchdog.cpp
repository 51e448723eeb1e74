/*
 * Turns missing signs of life into console lines, spaced by a repeat time. Callers of
 * _mark_activity stamp the time and stage into StallCheck; the timer's tick reads the running
 * work, hands it to check and logs the line that comes back. Marks and ticks read the same clock,
 * so the idle time is a plain difference.
 */
#include "chat/stall_watchdog.h"

#include <QDateTime>
#include <cmath>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/timings.h"

namespace vm {

namespace {
double secs(ms d) { return static_cast<double>(d.count()) / 1000.0; }
double system_now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
}  // namespace

void StallCheck::mark(double now, const QString& tag) {
  const QString keep = tag.isEmpty() ? (_activity ? _activity->tag : QString()) : tag;
  _activity = Mark{now, keep};
}

std::optional<QString> StallCheck::check(double now, const RunningWork& work) {
  // With no mark yet, or one stamped 0, the idle time comes out as 0.
  const Mark m = _activity ? *_activity : Mark{now, QStringLiteral("启动")};
  const double idle = now - (m.ts == 0.0 ? now : m.ts);
  const bool has_work =
      !work.streaming_ids.empty() || !work.running_workers.isEmpty() || work.general_search_running;
  if (!has_work) {
    // Back to 0, so the next stall is reported without waiting out the repeat time: now minus 0 is
    // the whole time since the epoch.
    _last_stuck_report = 0.0;
    return std::nullopt;
  }
  // Streaming answers bring their own limit, even when other workers run beside them.
  const double limit = secs(work.streaming_ids.empty() ? timings().watchdog_work_limit : timings().watchdog_stream_limit);
  if (idle < limit) return std::nullopt;
  if (now - _last_stuck_report < secs(timings().watchdog_repeat)) return std::nullopt;
  _last_stuck_report = now;
  return stall_line(idle, m.tag, work);
}

QString stall_line(double idle_secs, const QString& stage, const RunningWork& work) {
  QString who;
  if (!work.streaming_ids.empty()) {
    QStringList ids;
    for (qint64 id : work.streaming_ids) ids << QString::number(id);
    who = QStringLiteral("客户 ") + ids.join(QLatin1Char(','));
  } else if (work.general_search_running) {
    who = QStringLiteral("智囊搜索");
  } else {
    who = QStringLiteral("后台任务");
  }
  const QString what = !work.running_workers.isEmpty() ? work.running_workers.join(QStringLiteral("｜"))
                       : !work.streaming_ids.empty()   ? QStringLiteral("流式生成")
                                                       : QStringLiteral("未知线程");
  // The idle time is cut, not rounded: 47.9 shows as 47.
  return QStringLiteral("[卡住?] 已 ") + QString::number(static_cast<qint64>(std::trunc(idle_secs))) +
         QStringLiteral(" 秒没有进展｜阶段=") + (stage.isEmpty() ? QStringLiteral("未知") : stage) +
         QStringLiteral("｜") + who + QStringLiteral("｜运行中=") + what +
         QStringLiteral("｜提示：45/90 秒无动静多为接口超时或断网");
}

StallWatchdog::StallWatchdog(QObject* timer_parent, WorkReader work, Clock clock)
    : QObject(timer_parent), timer_parent_(timer_parent), work_(std::move(work)), now_(std::move(clock)) {
  if (!now_) now_ = system_now;
}

void StallWatchdog::_mark_activity(const QString& tag) {
  // A mark only serves the report, so an error here must not reach the code that is making
  // progress.
  try {
    check_.mark(now_(), tag);
  } catch (...) {
  }
}

void StallWatchdog::_start_watchdog() {
  // The QPointer turns null when the timer's parent deletes it, so this test never reads a
  // dangling pointer.
  if (_watchdog_timer) return;
  try {
    auto* timer = new QTimer(timer_parent_ ? timer_parent_ : this);
    timer->setInterval(static_cast<int>(timings().watchdog_interval.count()));
    connect(timer, &QTimer::timeout, this, &StallWatchdog::_watchdog_tick);
    timer->start();
    _watchdog_timer = timer;
    // The first mark lets idle time count from the start of the watch.
    _mark_activity(QStringLiteral("启动"));
    log_line(QStringLiteral("[卡住检测] 已启动（5 秒巡检，卡住会在黑窗直接报）"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[卡住检测] 启动失败：") + error_text(e));
  }
}

void StallWatchdog::_watchdog_tick() {
  try {
    const RunningWork work = work_ ? work_() : RunningWork{};
    if (const auto line = check_.check(now_(), work)) log_line(*line);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[卡住检测异常] ") + error_text(e));
  }
}

}  // namespace vm
