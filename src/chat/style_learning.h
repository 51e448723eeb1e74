#pragma once
// Style rules learned from edited scripts: one run takes the oldest waiting samples,
// shows them with the rules in force and the rejected ones to the model, and stores at
// most two new rules as pending (or marks the batch as showing no common pattern).
// A run touches no widget; it reads without the write lock, asks the model outside it
// and holds DB_WRITE_LOCK only for its one write.
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <mutex>
#include <vector>

#include "ai/ai_http.h"
#include "chat/style_store.h"

namespace vm {

// The batch's situation: the one all its samples share, else "all" (empty counts "all").
QString style_batch_situation(const std::vector<StyleSample>& batch);
// The learning prompt of one batch: rules in force, rejected rules, the samples cut to
// 80 characters of each text.
QString build_style_learning_prompt(const std::vector<StyleSample>& batch, const QStringList& known_rules,
                                    const QStringList& rejected_rules);
// One learning run on the calling thread; `cancel` ends its model call early (the batch
// then stays waiting). Lets no error escape.
void _do_consolidate(const CancelToken* cancel = nullptr);

// Runs learning as pooled jobs, one at a time: a start asked for while a run is under
// way runs once after it (several such starts make one run).
class StyleLearning {
 public:
  StyleLearning();
  ~StyleLearning();  // cancels and waits
  StyleLearning(const StyleLearning&) = delete;
  StyleLearning& operator=(const StyleLearning&) = delete;

  // Returns at once.
  void _async_consolidate_engine();
  // Cancels a model call under way and waits at most `wait_ms`; true when nothing runs.
  bool shut_down(int wait_ms);
  // Tests: waits for the runs asked for so far.
  bool wait_for_done(int wait_ms) { return jobs_.waitForDone(wait_ms); }

 private:
  void run_until_idle();

  QThreadPool jobs_;
  CancelToken cancel_{false};
  std::mutex m_;
  bool running_ = false;
  bool again_ = false;
};

}  // namespace vm
