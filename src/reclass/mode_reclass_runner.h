#pragma once
// The window's re-filing jobs, each on a pooled thread of its own, one at a time: the
// preview's analysis, the apply, and the automatic run after a mode change. Results come
// back in the thread of this object; the automatic run's summary goes to the target's
// slot `_on_auto_migrate_done(QVariantMap)` by a queued invocation.
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <chrono>
#include <vector>

#include "reclass/mode_reclass.h"
#include "reclass/mode_reclass_apply.h"

namespace vm {

class ModeReclassRunner : public QObject {
  Q_OBJECT
 public:
  explicit ModeReclassRunner(QObject* parent = nullptr);
  // Stops a write between two customers and waits, bounded by the close's wait.
  ~ModeReclassRunner() override;

  void analyse();
  void apply(const std::vector<ReclassItem>& items, bool make_copy);
  void start_auto(const QString& mode, QObject* target);

  bool busy() const { return running_ > 0; }
  // Asks a running write to stop after the customer under way; waits at most `bound`.
  bool stop_and_wait(std::chrono::milliseconds bound);

 Q_SIGNALS:
  // `error` is the analysis's failure text (a dictionary of the wrong shape).
  void analysis_done(const ReclassAnalysis& analysis, const QString& error);
  void apply_done(const std::vector<ReclassItem>& items, const ReclassApplyOutcome& outcome);

 private:
  template <class Job>
  void run(Job job);
  QThreadPool pool_;
  std::atomic_bool cancel_{false};
  int running_ = 0;
};

}  // namespace vm
