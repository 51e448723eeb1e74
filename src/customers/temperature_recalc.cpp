/*
 * Recomputes customers' temperatures and stores those that changed, one run at a time on the
 * global thread pool. A run first computes a list of changes from a read, then writes them in
 * slices after comparing each with what is stored by then. The scheduler starts a request at once
 * when idle and otherwise queues or merges it; the worker's signal comes back through the event
 * loop, where the next job starts and the callbacks run. Requests, stop() and that slot share
 * unlocked members, so they belong on the object's own thread. Between the threads, the stop flag
 * and the mutex-guarded finished flag carry the state.
 */
#include "customers/temperature_recalc.h"

#include <QHash>
#include <QThreadPool>
#include <exception>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "db/write_slices.h"
#include "records/customer_record.h"
#include "records/customer_rules.h"
#include "records/customer_temperature.h"

namespace vm {

namespace {

const QString kFailed = QStringLiteral("[温度自动计算失败] ");

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// The lock flag as an integer: NULL is 0; anything that is no whole number is an error.
qint64 lock_flag(const QVariant& v) {
  if (v.isNull()) return 0;
  if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) return v.toLongLong();
  // A fraction is cut towards zero, so 1.9 counts as 1. Text must be a whole number after
  // trimming: " 1 " passes and "1.0" throws.
  if (v.typeId() == QMetaType::Double) return static_cast<qint64>(v.toDouble());
  bool ok = false;
  const qint64 n = py_strip(v.toString()).toLongLong(&ok);
  if (!ok) throw std::runtime_error("invalid literal for int(): '" + v.toString().toStdString() + "'");
  return n;
}

// Without a flag the run cannot be stopped.
bool stopped(const std::atomic_bool* stop) { return stop && stop->load(); }

// 3 gives "?,?,?". That is 2n - 1 characters, so the reserved 2n suffices.
QString placeholders(qsizetype n) {
  QString s;
  s.reserve(n * 2);
  for (qsizetype i = 0; i < n; ++i) s += i ? QStringLiteral(",?") : QStringLiteral("?");
  return s;
}

}  // namespace

// Reads all it needs first and calculates afterwards. The result holds just the customers whose
// temperature would change, each with the value it was computed against.
std::vector<TemperatureChange> compute_temperature_changes(std::optional<qint64> cid, const QDateTime& now,
                                                           const QString& current_exhibition,
                                                           const std::atomic_bool* stop) {
  std::vector<TemperatureChange> out;
  ReadLease lease;
  struct Row {
    qint64 id;
    QString digest, last_interaction, temperature, status;
    qint64 locked;
  };
  std::vector<Row> rows;
  QHash<qint64, QStringList> coop;
  {
    DbCursor cur = lease.cursor();
    const QString cols = QStringLiteral(
        "SELECT id, chat_digest, last_interaction, temperature, temperature_locked, status FROM customers");
    if (cid)
      cur.execute(cols + QStringLiteral(" WHERE id = ?"), {*cid});
    else
      cur.execute(cols);
    // Status is taken before the lock flag because the struct declares them in that order. One
    // unreadable lock flag throws and ends the whole computation, not just this customer's part.
    for (const DbRow& r : cur.fetchall())
      rows.push_back(Row{r[0].toLongLong(), text_of(r[1]), text_of(r[2]), text_of(r[3]), text_of(r[5]), lock_flag(r[4])});

    const QString ev = QStringLiteral("SELECT customer_id, content FROM customer_events WHERE event_type = '合作达成'");
    if (cid)
      cur.execute(ev + QStringLiteral(" AND customer_id = ?"), {*cid});
    else
      cur.execute(ev);
    const QChar bar(0xFF5C);
    for (const DbRow& r : cur.fetchall()) {
      const QString content = text_of(r[1]);
      // The show is what follows the first full-width bar: "签约｜机床展" gives "机床展". Content without
      // the bar, or with nothing after it, adds no show.
      const qsizetype at = content.indexOf(bar);
      if (at < 0) continue;
      const QString ex = py_strip(content.mid(at + 1));
      if (!ex.isEmpty()) coop[r[0].toLongLong()] << ex;
    }
  }
  // Ends the lease before the calculation, so it is not held while the loop below runs.
  lease.end();

  for (const Row& r : rows) {
    // Gives an empty list rather than the part done so far, so a stopped run has nothing to write.
    if (stopped(stop)) return {};
    // Exactly 1 means locked; other numbers are treated as unlocked, here and in the recheck
    // before writing.
    if (r.locked == 1) continue;
    const QString computed = compute_temperature_auto(r.digest, r.last_interaction, now);
    const QString floor = temperature_floor(r.status, coop.value(r.id), current_exhibition);
    const QString next = apply_temperature_floor(computed, floor);
    // An empty result never replaces a stored temperature, and an equal one is left out, which
    // saves a write.
    if (!next.isEmpty() && next != r.temperature) out.push_back(TemperatureChange{r.id, r.temperature, next});
  }
  return out;
}

int write_temperature_changes(const std::vector<TemperatureChange>& changes, const std::atomic_bool* stop,
                              const WriteSlices& slices) {
  int count = 0;
  write_in_slices(
      changes.size(),
      [&changes, &count](DbCursor& cur, size_t from, size_t to) {
        DbParams ids;
        ids.reserve(static_cast<qsizetype>(to - from));
        // The slice is half open, from `from` up to but not including `to`, so neighbouring slices
        // share no customer.
        for (size_t i = from; i < to; ++i) ids << changes[i].id;
        // Written since the computation (a hand edit, a report): such a customer is left alone.
        QHash<qint64, std::pair<QString, qint64>> now_stored;
        cur.execute(QStringLiteral("SELECT id, temperature, temperature_locked FROM customers WHERE id IN (") +
                        placeholders(ids.size()) + QLatin1Char(')'),
                    ids);
        for (const DbRow& r : cur.fetchall()) now_stored.insert(r[0].toLongLong(), {text_of(r[1]), lock_flag(r[2])});
        int written = 0;
        for (size_t i = from; i < to; ++i) {
          const TemperatureChange& c = changes[i];
          const auto it = now_stored.constFind(c.id);
          // Skips a customer that has vanished, was locked, or no longer holds the value the
          // change was computed from. If "冰" was read and another value is stored by now, the
          // newer one stays.
          if (it == now_stored.cend() || it->first != c.stored || it->second == 1) continue;
          update_customer(cur, c.id, {{QStringLiteral("temperature"), c.next}});
          ++written;
        }
        // Added after the slice's loop, so a slice that throws midway adds nothing to the count.
        count += written;
      },
      slices, stop);
  return count;
}

int recalc_temperatures_run(std::optional<qint64> cid, const std::atomic_bool* stop) {
  // An id of 0 means the same as none: all customers.
  if (cid && *cid == 0) cid.reset();
  try {
    // Taken once, so all customers of a run are judged against the same moment.
    const QDateTime now = get_beijing_time();
    const QString current_exhibition = py_strip(current_show());
    const std::vector<TemperatureChange> changes = compute_temperature_changes(cid, now, current_exhibition, stop);
    // Catches a stop that arrives after the computation's last check, before anything is written.
    if (stopped(stop)) return 0;
    const int count = write_temperature_changes(changes, stop);
    if (count > 0) log_line(QStringLiteral("[温度自动] 已自动更新 ") + QString::number(count) + QStringLiteral(" 个客户温度"));
    return count;
  } catch (const std::exception& e) {
    log_line(kFailed + error_text(e));
  } catch (...) {
    log_line(kFailed + QStringLiteral("unknown error"));
  }
  return 0;
}

// ---------------------------------------------------------------- the scheduler

TemperatureRecalc::TemperatureRecalc(QObject* parent, Runner runner) : QObject(parent), runner_(std::move(runner)) {
  // The signal is emitted on a worker thread. The queued connection moves the slot to this
  // object's thread, which is what lets it use the members without a lock.
  connect(this, &TemperatureRecalc::recalc_done, this, &TemperatureRecalc::_on_recalc_done, Qt::QueuedConnection);
}

TemperatureRecalc::~TemperatureRecalc() {
  // Raising the flag first lets a runner that checks it end early; the wait below has no time
  // limit.
  stop();
  // The worker emits on this object: it must have returned before the object goes.
  for (const auto& r : threads_) {
    std::unique_lock<std::mutex> lk(r->m);
    r->cv.wait(lk, [&] { return r->finished; });
  }
}

void TemperatureRecalc::request(std::optional<qint64> cid, Done done) {
  if (cid && *cid == 0) cid.reset();
  // A request made during a run is queued rather than joined to it, since that run may already
  // have read its data.
  if (!running_) {
    Job job{cid, {}};
    if (done) job.done.push_back(std::move(done));
    start(std::move(job));
    return;
  }
  // An all-customer run that waits covers every customer, whoever asks.
  for (Job& w : waiting_) {
    // With customer 7 waiting, another request for 7 joins that job, while one for 8 gets its own.
    if (!w.cid || w.cid == cid) {
      if (done) w.done.push_back(std::move(done));
      return;
    }
  }
  Job job{cid, {}};
  // A request for all customers replaces the single ones that wait. Their callbacks move over in
  // order, ahead of its own, so none is lost.
  if (!cid) {
    for (Job& w : waiting_)
      for (Done& d : w.done) job.done.push_back(std::move(d));
    waiting_.clear();
  }
  if (done) job.done.push_back(std::move(done));
  waiting_.push_back(std::move(job));
}

void TemperatureRecalc::start(Job job) {
  // Ended runs are dropped here, so the list does not grow with each run. The flag is read under
  // the mutex because the worker sets it.
  std::erase_if(threads_, [](const std::shared_ptr<Running>& r) {
    std::lock_guard<std::mutex> lk(r->m);
    return r->finished;
  });
  auto run = std::make_shared<Running>();
  running_ = run;
  threads_.push_back(run);
  running_done_ = std::move(job.done);
  const std::optional<qint64> cid = job.cid;
  Runner runner = runner_;
  // The worker holds its own share of the run and its own copy of the runner, so the stop flag,
  // mutex and condition stay alive until it returns.
  QThreadPool::globalInstance()->start([this, run, cid, runner] {
    int changed = 0;
    try {
      changed = runner(cid, &run->stop);
    } catch (...) {
      // A runner that throws counts as no changes; the signal still goes out, so the queue moves
      // on.
      changed = 0;
    }
    _db_pool_close_thread();
    // Must come before `finished` is set: the destructor waits for that flag, so the object still
    // exists while the signal is emitted.
    Q_EMIT recalc_done(changed);
    {
      std::lock_guard<std::mutex> lk(run->m);
      run->finished = true;
    }
    run->cv.notify_all();
  });
}

void TemperatureRecalc::_on_recalc_done(int changed) {
  running_.reset();
  // Moved into a local first, because start() below overwrites running_done_ with the callbacks of
  // the next job.
  std::vector<Done> done = std::move(running_done_);
  running_done_.clear();
  if (!waiting_.empty()) {
    Job next = std::move(waiting_.front());
    waiting_.pop_front();
    // Starts before the callbacks run, so a callback that makes a request finds a run in progress
    // and is queued behind it.
    start(std::move(next));
  }
  for (Done& d : done)
    if (d) d(changed);
}

void TemperatureRecalc::stop() {
  // Callbacks waiting here and those of the current run are dropped without being called.
  waiting_.clear();
  running_done_.clear();
  // The run stays the running one until it has ended: a later request waits for it.
  if (running_) running_->stop = true;
}

bool TemperatureRecalc::wait(std::chrono::milliseconds bound) {
  // One deadline for all runs together: with a bound of 5 s, a first run that takes 3 s leaves 2 s
  // for the rest. True means the workers are done; the queued slot may still be due, so callbacks
  // can come later.
  const auto until = std::chrono::steady_clock::now() + bound;
  for (const auto& r : threads_) {
    std::unique_lock<std::mutex> lk(r->m);
    if (!r->cv.wait_until(lk, until, [&] { return r->finished; })) return false;
  }
  return true;
}

}  // namespace vm
