#pragma once
// Card-building tasks sent from the composer, run one at a time in send order, each in a
// PipelineWorker thread of its own whose signals reach the window's slots. The queue
// moves on only when a run's thread has ended, whatever its outcome. A run stopped by
// the user ends like any other, and the next task starts then.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>

#include "chat/answer_ops.h"

namespace vm {

class AppendReport;
class HandoffController;
class PipelineSlots;
class PipelineWorker;
class ReplyController;
class WorkerQuestions;
struct ChatLiveState;

// One queued card-building request, as the send made it.
struct PipelineTask {
  QStringList pending_snapshot;
  QString text;
  std::optional<qint64> current_customer_id;  // none: build a new card
  bool use_search = false;
  QString name_hint;
  QString company_hint;
  QString full_name_hint;
  QString current_ex;
  QString current_ind;
  std::optional<bool> is_long_image_mode;  // new cards only
  std::optional<QString> task_key;         // new cards only: the material's resume key
};

class PipelineQueue : public QObject {
  Q_OBJECT
 public:
  // The receivers of a run's signals.
  struct Receivers {
    ReplyController& reply;
    PipelineSlots& results;
    WorkerQuestions& questions;
    AppendReport& append;
    HandoffController& handoff;
  };
  // Makes the (not yet started) worker of a task; tests give fakes.
  using WorkerFactory = std::function<PipelineWorker*(const PipelineTask&)>;

  PipelineQueue(ChatLiveState& state, AnswerState& answers, Receivers receivers, ChatWindowOps& ops,
                QObject* parent = nullptr);
  ~PipelineQueue() override;

  void set_worker_factory(WorkerFactory make) { make_ = std::move(make); }

  // Waiting tasks, oldest first, and whether a run started here is still going.
  std::deque<PipelineTask> pipeline_queue;
  bool is_pipeline_running = false;

  // Starts the head task when no run is going.
  void _process_next_pipeline_task();
  // The end of a run (its thread has ended): frees the queue and starts the next task.
  void pipeline_task_end(QObject* finished_worker);

  // At close: the waiting tasks give back what they were sent with to their pages; stop
  // the runs, wait for them at most `wait_ms`; true when all have ended. A run still going
  // then is left alive and goes once its thread ends.
  bool shut_down(int wait_ms);

 public Q_SLOTS:
  void _on_pipeline_task_end();

 Q_SIGNALS:
  // A run was started for a task (tests and the window's bookkeeping).
  void run_started(QObject* worker);

 private:
  PipelineWorker* make_worker(const PipelineTask& task);
  void wire(PipelineWorker* w);
  qint64 progress_key();
  void start_failed(PipelineWorker* w, const PipelineTask& task, const QString& error);
  void release(PipelineWorker* w);

  ChatLiveState& s_;
  AnswerState& a_;
  Receivers r_;
  ChatWindowOps& ops_;
  WorkerFactory make_;
  qint64 last_key_ = -1;  // the temporary keys count down from -2 (-1 is the intel mode)
  QList<QPointer<PipelineWorker>> runs_;  // started here and not yet deleted
  bool closing_ = false;
};

}  // namespace vm
