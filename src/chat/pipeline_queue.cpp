/*
 * Runs queued card-building tasks one at a time, each on a worker thread. Starting a task pops it,
 * builds and wires a worker and starts it; the thread's finished signal then clears the running
 * flag, hands the worker over for deletion and starts the next task. A worker that fails to start
 * sends no such signal, so that path cleans up and moves the queue on by itself. Workers started
 * here stay listed until they can be deleted, and once closing has begun no further task starts.
 */
#include "chat/pipeline_queue.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <stdexcept>

#include "cards/pipeline_worker.h"
#include "chat/append_report.h"
#include "chat/handoff_controller.h"
#include "chat/page_drafts.h"
#include "chat/pipeline_slots.h"
#include "chat/reply_controller.h"
#include "chat/worker_questions.h"
#include "core/error_text.h"
#include "core/log.h"

namespace vm {

namespace {

double now_seconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

}  // namespace

PipelineQueue::PipelineQueue(ChatLiveState& state, AnswerState& answers, Receivers receivers, ChatWindowOps& ops,
                             QObject* parent)
    : QObject(parent), s_(state), a_(answers), r_(receivers), ops_(ops) {}

PipelineQueue::~PipelineQueue() {
  closing_ = true;
  for (const QPointer<PipelineWorker>& w : std::as_const(runs_)) {
    if (!w) continue;
    // Cuts the connections to this queue first, so a finished signal still to come cannot call
    // into a destroyed object.
    w->disconnect(this);
    if (w->isFinished() || !w->isRunning()) {
      delete w.data();
      continue;
    }
    // Never cut off and never waited for here: it goes once its thread has ended.
    w->stop();
    // The worker is its own receiver here, so this connection outlives the queue; a QThread must
    // not be deleted while it runs.
    connect(w.data(), &QThread::finished, w.data(), &QObject::deleteLater);
  }
}

PipelineWorker* PipelineQueue::make_worker(const PipelineTask& t) {
  if (make_) return make_(t);
  return new PipelineWorker(t.pending_snapshot, t.text, t.current_customer_id, t.use_search, t.name_hint,
                            t.company_hint, t.full_name_hint, t.current_ex, t.current_ind, false);
}

// An open customer's id is the key itself. Otherwise the counter is lowered before use: the first
// key is -2, the next -3, so a temporary key never equals a customer id.
qint64 PipelineQueue::progress_key() {
  if (s_.current_customer_id && *s_.current_customer_id > 0) return *s_.current_customer_id;
  return --last_key_;
}

// Must run before the worker starts, or early signals would be lost. Signals emitted on the
// worker's thread are queued to the receivers' thread, so the slots may touch the window.
void PipelineQueue::wire(PipelineWorker* w) {
  connect(w, &PipelineWorker::progress, &r_.reply, &ReplyController::_on_worker_progress);
  connect(w, &PipelineWorker::customer_created, &r_.results, &PipelineSlots::_on_customer_created);
  connect(w, &PipelineWorker::product_line_updated, &r_.results, &PipelineSlots::_on_product_line_updated);
  connect(w, &PipelineWorker::full_name_found, &r_.results, &PipelineSlots::_on_full_name_found);
  connect(w, &PipelineWorker::confirm_needed, &r_.questions, &WorkerQuestions::_on_confirm_needed);
  connect(w, &PipelineWorker::need_full_name, &r_.questions, &WorkerQuestions::_on_need_full_name);
  connect(w, &PipelineWorker::company_conflict, &r_.questions, &WorkerQuestions::_on_company_conflict);
  connect(w, &PipelineWorker::finished_all, &r_.handoff, &HandoffController::_on_pipeline_done);
  connect(w, &PipelineWorker::append_ready, &r_.append, &AppendReport::_on_append_ready);
  connect(w, &PipelineWorker::failed, &r_.handoff, &HandoffController::_on_pipeline_failed);
  connect(w, &PipelineWorker::jump_to_customer, &r_.results, &PipelineSlots::_on_jump_to_customer);
  connect(w, &PipelineWorker::industry_conflict, &r_.questions, &WorkerQuestions::_on_industry_conflict);
  // Caught here because an exception must not leave a slot and pass through Qt's event loop.
  connect(w, &PipelineWorker::notice, this, [this](qint64, const QString& text) {
    try {
      ops_.show_toast(text);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[建档提示失败] ") + error_text(e));
    }
  });
  // A run that filed what it read says so before it ends.
  const auto filed = [w] { w->setProperty("filed", true); };
  // Both handlers run on the queue's thread and are posted before the thread's finished signal, so
  // the mark is already set when pipeline_task_end reads it.
  connect(w, &PipelineWorker::finished_all, this, filed);
  connect(w, &PipelineWorker::append_ready, this, filed);
  connect(w, &QThread::finished, this, &PipelineQueue::_on_pipeline_task_end);
}

void PipelineQueue::_process_next_pipeline_task() {
  if (is_pipeline_running || closing_) return;
  if (pipeline_queue.empty()) return;
  // Set before any other work, so a nested call made while this start is under way returns at
  // once.
  is_pipeline_running = true;
  PipelineTask task = pipeline_queue.front();
  // Popped before the worker exists: a task that fails to start is gone from the queue and cannot
  // be tried again endlessly.
  pipeline_queue.pop_front();
  task.use_search = true;  // every queued run searches
  a_._is_long_image_mode = false;
  s_._pipeline_log.clear();
  PipelineWorker* w = nullptr;
  try {
    w = make_worker(task);
    if (!w) throw std::runtime_error("未能创建建档线程");
    const qint64 key = progress_key();
    s_._progress_map[key] =
        task.pending_snapshot.isEmpty() ? QStringLiteral("正在处理...") : QStringLiteral("正在识别截图...");
    wire(w);
    s_.answer_pipeline_workers << QPointer<QThread>(w);
    runs_ << QPointer<PipelineWorker>(w);
    // Kept on the worker so that its progress line can be found again, to move it to the new
    // customer or to erase it after a failed start.
    w->setProperty("tmp_key", key);
    try {
      w->task_key = task.task_key.value_or(QString());
    } catch (...) {
    }
    r_.reply._rerender_with_progress();
    ops_._refresh_busy_state();
    r_.reply._show_live_skeleton(key);
    w->start();
    // A thread that could not be created raises no exception in start(), so it is turned into one
    // here. The isFinished test lets a run pass that has already ended.
    if (!w->isRunning() && !w->isFinished()) throw std::runtime_error("建档线程未能启动");
    Q_EMIT run_started(w);
  } catch (const std::exception& e) {
    start_failed(w, task, error_text(e));
  }
}

// Takes a null worker too, when the factory threw or gave none. The failure handler gets the
// worker while it still exists; after that it leaves both lists and is deleted.
void PipelineQueue::start_failed(PipelineWorker* w, const PipelineTask& task, const QString& error) {
  log_line(QStringLiteral("[建档队列] 任务启动失败：") + error);
  // No end signal will come for this task: the failure path ends it and frees the queue.
  try {
    if (w) {
      const QVariant key = w->property("tmp_key");
      if (key.isValid()) s_._progress_map.erase(key.toLongLong());
    }
    r_.handoff.pipeline_failed(task.current_customer_id.value_or(0), QStringLiteral("建档任务启动失败：") + error, w,
                               now_seconds());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[建档队列] 失败处理出错：") + error_text(e));
  }
  if (w) {
    s_.answer_pipeline_workers.removeAll(QPointer<QThread>(w));
    runs_.removeAll(QPointer<PipelineWorker>(w));
    delete w;  // never started
  }
  is_pipeline_running = false;
  ops_._refresh_busy_state();
  // Calls back into the starter. Each round has removed one task, so even when every start fails
  // the recursion ends with the queue empty.
  if (!pipeline_queue.empty()) _process_next_pipeline_task();
}

// sender() is valid only inside a slot called by a signal, so it is read here and passed on as a
// plain argument.
void PipelineQueue::_on_pipeline_task_end() { pipeline_task_end(sender()); }

void PipelineQueue::pipeline_task_end(QObject* finished_worker) {
  is_pipeline_running = false;
  QList<QPointer<QThread>> kept;
  // Drops deleted entries, ended threads and the worker now ending, which may still report itself
  // as running at this moment.
  for (const QPointer<QThread>& w : s_.answer_pipeline_workers)
    if (w && w.data() != finished_worker && w->isRunning()) kept << w;
  s_.answer_pipeline_workers = kept;
  ops_._refresh_busy_state();
  auto* run = qobject_cast<PipelineWorker*>(finished_worker);
  // It keeps no copy of a picture it left out (one it could not read).
  if (run && run->property("filed").toBool()) r_.handoff.discard_left_out_images(*run);
  release(run);
  if (!pipeline_queue.empty()) _process_next_pipeline_task();
}

void PipelineQueue::release(PipelineWorker* w) {
  // Makes a repeated call harmless: a worker already released, or a null pointer from a late
  // timer, is no longer in the list.
  if (!w || !runs_.contains(QPointer<PipelineWorker>(w))) return;
  // The end signal comes just before the thread is marked ended: delete only then, and
  // once the run's stopped early research has ended its last request on its own thread.
  if (!w->isFinished() || w->research_running()) {
    // Tries again after 1 ms while the thread is not marked ended, and every 20 ms while only its
    // research is going. With the queue as context, the timer's call is dropped if the queue is
    // destroyed.
    QTimer::singleShot(w->isFinished() ? 20 : 1, this, [this, p = QPointer<PipelineWorker>(w)] { release(p.data()); });
    return;
  }
  runs_.removeAll(QPointer<PipelineWorker>(w));
  w->deleteLater();
}

bool PipelineQueue::shut_down(int wait_ms) {
  // Set first, so a run that ends during the close cannot start a waiting task.
  closing_ = true;
  // The tasks still waiting never start: what they were sent with goes back to their pages.
  while (!pipeline_queue.empty()) {
    const PipelineTask t = pipeline_queue.front();
    pipeline_queue.pop_front();
    const qint64 cid = t.current_customer_id.value_or(0);
    const WindowPage page = cid > 0 ? WindowPage::of_customer(cid) : WindowPage::new_card();
    give_back_now(s_, ops_, page, t.text, t.pending_snapshot);
    log_line(QStringLiteral("[建档队列] 未开始的任务已交还页面：截图 %1 张").arg(t.pending_snapshot.size()));
  }
  // One deadline for all the waits together: with 3000 ms, a first run that takes 2000 leaves 1000
  // for its research and the other runs.
  const QDeadlineTimer deadline(wait_ms);
  // All runs are told to stop before the first wait, so they wind down side by side.
  for (const QPointer<PipelineWorker>& w : std::as_const(runs_))
    if (w) w->stop();
  bool all = true;
  for (const QPointer<PipelineWorker>& w : std::as_const(runs_)) {
    if (!w) continue;
    if (!w->wait(deadline) ||
        !w->wait_for_research(std::chrono::milliseconds(std::max<qint64>(0, deadline.remainingTime()))))
      all = false;
  }
  return all;
}

}  // namespace vm
