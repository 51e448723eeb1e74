/*
 * Builds a re-entrant lock from a short-lived mutex, m_, and an owner thread id that m_ protects,
 * so the lock itself can be held for long while m_ stays free for waiters and status queries. A
 * contended lock() sleeps on the condition variable in short polls, and after each one measures
 * its wait, logs graded warnings and may dump the holder's stack to the console and a log file.
 * The outermost unlock() clears the owner, wakes the waiters and, for DB_WRITE_LOCK, runs a hook.
 * An empty owner id means free, and each successful lock() needs one unlock() on the same thread.
 */
#include "db/write_lock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

#include "core/error_text.h"
#include "core/log.h"
#include "core/timings.h"
#include "db/wal_checkpointer.h"
#include "platform/app_paths.h"
#include "platform/backtrace.h"

namespace vm {

TimedWriteLock DB_WRITE_LOCK;

struct TimedWriteLock::Holder {
  QString name;
  ThreadRef thread;
  Backtrace stack;  // taken only when a wait grows long
  std::shared_ptr<std::atomic<bool>> alive;
};

namespace {

// Seconds on the steady clock, so a change of the system time cannot distort a wait or a hold.
double now_s() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

QString one_decimal(double v) { return QString::number(v, 'f', 1); }

// Lives as long as its thread: tells a stack capture whether the holder still runs.
struct AliveToken {
  std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
  // Holder records share the flag, so it can still be read after the thread has ended.
  ~AliveToken() { alive->store(false); }
};
thread_local AliveToken t_alive;

bool is_lock_frame(const QString& fn) {
  return fn.startsWith(QLatin1String("vm::TimedWriteLock::")) || fn.startsWith(QLatin1String("vm::WriteGuard::")) ||
         fn.startsWith(QLatin1String("std::lock_guard<vm::TimedWriteLock>")) ||
         fn.startsWith(QLatin1String("std::unique_lock<vm::TimedWriteLock>"));
}

}  // namespace

TimedWriteLock::TimedWriteLock() = default;
TimedWriteLock::TimedWriteLock(const Thresholds& fixed) : fixed_(fixed) {}

TimedWriteLock::Thresholds TimedWriteLock::thresholds() const {
  // Fixed thresholds win outright; otherwise the timings are read again on each call, converted
  // from milliseconds (1500 becomes 1.5).
  if (fixed_) return *fixed_;
  const Timings& t = timings();
  auto s = [](ms d) { return static_cast<double>(d.count()) / 1000.0; };
  Thresholds th;
  th.wait_warn = s(t.db_lock_wait_warn);
  th.hold_warn = s(t.db_lock_hold_warn);
  th.stall_warn = s(t.db_lock_stall_warn);
  th.dead_warn = s(t.db_lock_dead_warn);
  th.dump_warn = s(t.db_lock_dump_warn);
  th.dump_spacing = s(t.db_lock_dump_spacing);
  th.poll = s(t.db_lock_poll);
  return th;
}

// The caller must hold m_, since the owner and the start of the hold are read together. A start of
// 0.0 means no hold and gives 0.0s.
QString TimedWriteLock::who_locked(double now) const {
  const double held = _t_hold != 0.0 ? now - _t_hold : 0.0;
  return QStringLiteral("持有者=") + (_owner.isEmpty() ? QStringLiteral("未知") : _owner) + QStringLiteral("，已持锁 ") +
         one_decimal(held) + QStringLiteral("s");
}

QString TimedWriteLock::_who() const {
  std::lock_guard<std::mutex> g(m_);
  return who_locked(now_s());
}

bool TimedWriteLock::held_by_current_thread() const {
  std::lock_guard<std::mutex> g(m_);
  return owner_id_ == std::this_thread::get_id();
}

int TimedWriteLock::depth() const {
  std::lock_guard<std::mutex> g(m_);
  return _depth;
}

QString TimedWriteLock::owner() const {
  std::lock_guard<std::mutex> g(m_);
  return _owner;
}

void TimedWriteLock::lock() {
  const double t0 = now_s();
  const std::thread::id me = std::this_thread::get_id();
  std::unique_lock<std::mutex> lk(m_);
  // Re-entry raises the depth alone: the hold time keeps running from the outermost lock().
  // Without this branch the thread would wait for itself forever.
  if (owner_id_ == me) {
    ++_depth;
    return;
  }
  // Highest tier threshold already logged in this wait; it keeps a tier from repeating at the next
  // poll.
  double announced = 0.0;
  if (owner_id_ != std::thread::id()) {
    const Thresholds th = thresholds();
    const QString me_name = current_thread_name();
    const auto poll = std::chrono::duration<double>(th.poll);
    // Counted under m_ for has_waiters(), which lets a writer working in slices give way between
    // them.
    ++waiting_;
    while (owner_id_ != std::thread::id()) {
      // Releases m_ while sleeping, so unlock() can get in; the timeout is what lets the wait be
      // measured when nobody notifies.
      cv_.wait_for(lk, poll);
      if (owner_id_ == std::thread::id()) break;
      const double now = now_s();
      const double waited = now - t0;
      // _dump_at belongs to the lock, so all its waiters share the spacing: with the defaults, a
      // dump 3 s into a wait blocks further ones for 60 s, whichever thread is waiting.
      if (waited >= th.dump_warn && (_dump_at == 0.0 || now - _dump_at > th.dump_spacing)) {
        _dump_at = now;
        const double held = _t_hold != 0.0 ? now - _t_hold : 0.0;
        const QString owner = _owner;
        // The holder cannot let go while m_ is held, so its thread still runs for the
        // capture; resolving the stack and writing the log happen outside the lock.
        std::shared_ptr<Holder> holder;
        if (holder_ && holder_->alive && holder_->alive->load()) {
          // The stack goes into a private copy, because the published record is shared and const.
          holder = std::make_shared<Holder>(*holder_);
          holder->stack = capture_thread_backtrace(holder->thread, 24);
        }
        lk.unlock();
        const QString msg = QStringLiteral("[写锁] 等锁 %1s，抓持锁线程栈：\n%2")
                                .arg(one_decimal(waited), _dump_lock_holder(owner, held, holder));
        log_line(msg);
        _append_lock_log(msg);
        lk.lock();
        // The lock may have been released while m_ was dropped for the dump; a tier warning would
        // then name no owner.
        if (owner_id_ == std::thread::id()) break;
      }
      struct Tier {
        double threshold;
        const char* icon;
        const char* tag;
      };
      // The first tier is announced by the acquisition notice once the lock arrives.
      const Tier tiers[] = {{th.stall_warn, "🟠 ", "疑似假死"}, {th.dead_warn, "🔴 ", "已假死"}};
      // With the defaults, a wait reaching 5 s logs the first tier and sets announced to 5; the
      // second follows at 10 s. A wait that jumps straight to 12 s logs both, in order.
      for (const Tier& t : tiers) {
        if (waited >= t.threshold && t.threshold > announced) {
          announced = t.threshold;
          log_line(QStringLiteral("[写锁] ") + QString::fromUtf8(t.icon) + QStringLiteral("等锁 ") + one_decimal(waited) +
                   QStringLiteral("s ") + QString::fromUtf8(t.tag) + QStringLiteral("：") + who_locked(now) +
                   QStringLiteral("（等待线程=") + me_name + QStringLiteral("）"));
        }
      }
    }
    --waiting_;
  }
  const double now = now_s();
  // m_ has been held since the owner was seen empty, so no other thread can claim the lock in
  // between.
  owner_id_ = me;
  _depth = 1;
  _owner = current_thread_name();
  _t_hold = now;
  auto h = std::make_shared<Holder>();
  h->name = _owner;
  h->thread = current_thread_ref();
  h->alive = t_alive.alive;
  holder_ = std::move(h);
  const double waited = now - t0;
  const Thresholds th = thresholds();
  const QString name = _owner;
  lk.unlock();
  // Skipped when a tier was logged, since announced is then at least 5 against a wait_warn of 1 by
  // default.
  if (waited > th.wait_warn && announced < th.wait_warn) {
    log_line(QStringLiteral("[写锁] 等待 ") + one_decimal(waited) + QStringLiteral("s 才拿到（线程=") + name +
             QStringLiteral("）"));
  }
}

bool TimedWriteLock::has_waiters() const {
  std::lock_guard<std::mutex> lk(m_);
  return waiting_ > 0;
}

void TimedWriteLock::unlock() {
  std::unique_lock<std::mutex> lk(m_);
  // Also covers a lock nobody holds, whose empty id never equals a running thread's.
  if (owner_id_ != std::this_thread::get_id()) return;
  _depth = std::max(0, _depth - 1);
  if (_depth > 0) return;
  const double held = now_s() - _t_hold;
  // Measured from the outermost lock(), before the start time is cleared below.
  if (held > thresholds().hold_warn) {
    log_line(QStringLiteral("[写锁] 线程 ") + _owner + QStringLiteral(" 持锁 ") + one_decimal(held) + QStringLiteral("s"));
  }
  _owner.clear();
  _t_hold = 0.0;
  holder_.reset();
  owner_id_ = std::thread::id();
  // m_ is released before the wake-up, so woken waiters need not block on it. All of them wake and
  // whichever gets m_ first takes the lock; there is no queue order.
  lk.unlock();
  cv_.notify_all();
  // Runs after the outermost release, with the lock already free; other instances skip it.
  if (this == &DB_WRITE_LOCK) _after_db_write_lock();
}

QString _dump_lock_holder(const QString& owner_name, double held_seconds,
                          const std::shared_ptr<const TimedWriteLock::Holder>& holder) {
  try {
    // Checked again because m_ was released after the capture, so the thread may have exited
    // meanwhile.
    if (!holder || holder->name != owner_name || !holder->alive || !holder->alive->load()) {
      return QStringLiteral("  （找不到持锁线程：%1，可能已退出）")
          .arg(owner_name.isEmpty() ? QStringLiteral("未知") : owner_name);
    }
    if (holder->stack.empty()) return QStringLiteral("  （拿不到线程 %1 的栈）").arg(owner_name);
    QStringList lines;
    lines << QStringLiteral("  ── 持锁线程 %1（已持锁 %2s）栈顶：").arg(owner_name, one_decimal(held_seconds));
    int shown = 0;
    for (const BacktraceFrame& f : resolve_backtrace(holder->stack)) {
      // Lock frames are dropped just at the top, and do not count towards the eight shown; once
      // another frame is listed, later ones stay.
      if (shown == 0 && is_lock_frame(f.function)) continue;
      lines << QStringLiteral("     %1:%2 in %3").arg(f.file).arg(f.line).arg(f.function);
      if (++shown == 8) break;
    }
    return lines.join(QLatin1Char('\n'));
  } catch (const std::exception& e) {
    return QStringLiteral("  （抓栈失败：%1）").arg(error_text(e));
  }
}

void _append_lock_log(const QString& text) {
  try {
    const QString dir = QStringLiteral("data/debug");
    if (!QDir(dir).exists()) {
      make_private_dirs(QStringLiteral("data"));
      ::mkdir(QFile::encodeName(dir).constData(), 0700);
    }
    const QByteArray entry = (QStringLiteral("[") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                              QStringLiteral("] ") + text + QStringLiteral("\n"))
                                 .toUtf8();
    // O_APPEND puts each write at the file's current end, and 0600 limits a newly created file to
    // its owner.
    const int fd = ::open(QFile::encodeName(dir + QStringLiteral("/write_lock.log")).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    qsizetype done = 0;
    // write() may take part of the entry, so the loop goes on from the bytes done; an error leaves
    // the entry cut short.
    while (done < entry.size()) {
      const ssize_t n = ::write(fd, entry.constData() + done, static_cast<size_t>(entry.size() - done));
      if (n <= 0) break;
      done += n;
    }
    ::close(fd);
  } catch (...) {
  }
}

}  // namespace vm
