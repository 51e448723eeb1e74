#pragma once
// The window's deletions of customers: one pooled job each, the GUI thread holds no lock;
// the window hears of the end by `deletion_done` in its own thread.
#include <QList>
#include <QObject>
#include <QThreadPool>
#include <chrono>

namespace vm {

class CustomerDeleter : public QObject {
  Q_OBJECT
 public:
  explicit CustomerDeleter(QObject* parent = nullptr);
  // Waits for a job still running, bounded by the close's wait.
  ~CustomerDeleter() override;

  // Deletes the customers (ids normalised already) in the background.
  void start(const QList<qint64>& ids, bool bulk);
  bool busy() const { return running_ > 0; }
  // In the background, once at start: the uploads a deletion that was cut short left.
  void remove_leftovers();
  // Waits, at most `bound`, for every job; true when none is left.
  bool wait_for_jobs(std::chrono::milliseconds bound);

 Q_SIGNALS:
  // A deletion has ended: the ids asked for, the number of customers it deleted (one
  // already gone when it ran is not counted) and, when some stay, what to tell the user
  // ("" when every customer went).
  void deletion_done(const QList<qint64>& ids, int deleted, bool bulk, const QString& failure);

 private:
  QThreadPool pool_;
  int running_ = 0;
};

}  // namespace vm
