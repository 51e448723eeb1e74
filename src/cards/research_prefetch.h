#pragma once
// The early research of a card run: when the first screenshot already shows a complete
// registered name, its deep research starts in a thread of its own right after
// recognition, so the search stage may find its evidence ready.
//
// Everything the thread touches is this object, shared with the thread: the result (one
// whole triple behind a mutex), the agent (so `stop` reaches it) and the progress sink
// (dropped by `stop`, so nothing is reported for a run that has ended). The owner stops it
// when its run ends and waits for it, with a bound, before it goes away.
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vm {

class AgentSearch;

struct PrefetchResult {
  QString text;
  QString source;
  QString full_name;    // the name researched
  bool failed = false;  // the research failed (its texts are empty)
  bool operator==(const PrefetchResult&) const = default;
};

class ResearchPrefetch {
 public:
  using Progress = std::function<void(const QString&)>;

  ResearchPrefetch();

  // Starts the research of `name` at most once; the agent gets `company_hint` (the name
  // when empty) and `name_hint`. False when one was started before or it is stopped.
  bool start(const QString& name, const QString& company_hint, const QString& name_hint, Progress progress);

  bool started() const;
  bool running() const;
  // Waits for the end of the research, at most `limit`; true when it has ended (or never began).
  bool wait_for(std::chrono::milliseconds limit) const;
  std::optional<PrefetchResult> result() const;

  // Stops the agent and drops the progress sink. From any thread, any time.
  void stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace vm
