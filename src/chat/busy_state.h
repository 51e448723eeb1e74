#pragma once
// The one busy rule of the window (send button and stop button follow every streaming
// answer and every card-building or search worker) and the stop handler, which asks all
// running work to stop, forgets the streaming and progress state and, once each stopped
// card run has ended, cleans up the images of an interrupted new card that no stored row
// names and gives back its line unless the run stored it (the run may have stored its
// card just before the stop), and the slices cut from that run's images.
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QThread>
#include <QThreadPool>
#include <functional>
#include <memory>

namespace vm {

class ChatWindowOps;
class PageSink;
class SendOps;
class StallWatchdog;
struct AnswerState;
struct ChatLiveState;

// The window's lists of the work it started, as the rule and the stop see them.
struct WorkLists {
  std::function<QList<QPointer<QThread>>()> pipeline;  // card-building and search workers
  std::function<void(const QList<QPointer<QThread>>& alive)> keep_pipeline;  // prunes the lists to these
  std::function<QList<QPointer<QThread>>()> ai;  // answer writers
  std::function<void(QThread*)> stop;            // asks one worker to stop; empty: stop_worker
  // The images a card run works on; empty: a PipelineWorker's pending images.
  std::function<QStringList(QThread*)> images_of;
  // Whether a run builds the new card (the draft's own run); empty: a PipelineWorker sent
  // without a customer's page.
  std::function<bool(QThread*)> builds_new_card;
};

// Asks a worker of a known kind to stop (its own `stop`), any other thread to end.
void stop_worker(QThread* worker);

// Deletes the temporary pieces cut from these images ("<base>_slice_*" and
// "<base>_grid_*" beside each image), only inside the uploads folder. The count deleted.
int remove_image_pieces(const QStringList& images);

class BusyStop : public QObject {
  Q_OBJECT
 public:
  BusyStop(ChatLiveState& state, AnswerState& answers, PageSink& page, ChatWindowOps& ops, SendOps& send,
           StallWatchdog& watchdog, QPushButton* btn_send, QPushButton* btn_stop, WorkLists lists,
           QObject* parent = nullptr);
  ~BusyStop() override;

  void _refresh_busy_state();

  // At close: waits for the image and piece clean-ups, at most `wait_ms`.
  bool shut_down(int wait_ms);

 public Q_SLOTS:
  void on_stop_clicked();

 Q_SIGNALS:
  // The stop has run; `stopped_any` when at least one worker was told to stop.
  void stopped(bool stopped_any);
  // The pieces of one stopped card run were deleted (tests).
  void pieces_cleaned(int count);

 private:
  void clean_after_end(QThread* worker, const QStringList& images);
  bool builds_new_card(QThread* worker) const;
  // What the new card's stopped run still holds once it has ended, filled in at that end:
  // its line (empty when it stored it; the draft's line for a run of another kind) and
  // the customer it filed to (0: none).
  struct LeftBy {
    QString line;
    qint64 filed_to = 0;
  };
  std::shared_ptr<LeftBy> line_left_by(const QList<QPointer<QThread>>& runs);
  // Calls `then` once every one of `runs` has ended.
  void after_end(const QList<QPointer<QThread>>& runs, std::function<void()> then);

  ChatLiveState& s_;
  AnswerState& a_;
  PageSink& page_;
  ChatWindowOps& ops_;
  SendOps& send_;
  StallWatchdog& watchdog_;
  QPointer<QPushButton> btn_send_;
  QPointer<QPushButton> btn_stop_;
  WorkLists lists_;
  QThreadPool jobs_;
};

}  // namespace vm
