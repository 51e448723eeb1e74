/*
 * Runs one company research on a detached thread and lets other threads watch, await or stop it.
 * The thread and its owner share a State: `mutex` guards the flags, the result and the agent,
 * `progress_mutex` the sink. A run publishes its agent, searches without a lock, stores the
 * result, then sets `done` and wakes the waiters.
 */
#include "cards/research_prefetch.h"

#include <thread>

#include "cards/agent_search.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/stop_registry.h"
#include "core/text.h"

namespace vm {

struct ResearchPrefetch::State {
  mutable std::mutex mutex;
  mutable std::condition_variable cv;
  bool started = false;
  bool done = false;
  bool stopped = false;
  std::optional<PrefetchResult> result;
  std::shared_ptr<AgentSearch> agent;
  // The sink is called under its own lock, so `stop` returns only once no call is in
  // flight; re-entrant, so a sink may itself stop the research.
  std::recursive_mutex progress_mutex;
  Progress progress;

  void report(const QString& msg) {
    std::lock_guard<std::recursive_mutex> g(progress_mutex);
    if (progress) progress(msg);
  }
  // The first lock is released before the second is taken. A sink that calls stop holds
  // `progress_mutex` already and then asks for `mutex`, so nesting them the other way round could
  // deadlock.
  void stop() {
    {
      std::lock_guard<std::mutex> g(mutex);
      stopped = true;
      if (agent) agent->stop();
    }
    std::lock_guard<std::recursive_mutex> g(progress_mutex);
    progress = nullptr;
  }
};

ResearchPrefetch::ResearchPrefetch() : state_(std::make_shared<State>()) {}

bool ResearchPrefetch::start(const QString& name, const QString& company_hint, const QString& name_hint,
                             Progress progress) {
  {
    std::lock_guard<std::mutex> g(state_->mutex);
    // Check and set happen under one lock, so of two simultaneous calls only one starts a thread.
    // After an early stop `started` stays false, and wait_for returns true at once.
    if (state_->started || state_->stopped) return false;
    state_->started = true;
  }
  {
    std::lock_guard<std::recursive_mutex> g(state_->progress_mutex);
    state_->progress = std::move(progress);
  }
  std::shared_ptr<State> st = state_;
  // Only searches and reads the settings, nothing is written; the close stops it and
  // waits for it with the rest.
  std::weak_ptr<State> weak_st = st;
  // The hold moves into the thread's closure, and its callbacks keep only weak pointers, so they
  // do not prolong the State's life. If the State is gone, there is nothing left to wait for.
  StoppableHold hold(
      QStringLiteral("ResearchPrefetch"),
      [weak_st] {
        if (auto s = weak_st.lock()) s->stop();
      },
      [weak_st](QDeadlineTimer deadline) {
        auto s = weak_st.lock();
        if (!s) return true;
        std::unique_lock<std::mutex> lock(s->mutex);
        return wait_until_deadline(s->cv, lock, deadline, [&s] { return s->done; });
      });
  std::thread([st, name, company_hint, name_hint, hold = std::move(hold)] {
    try {
      AgentSearchOptions opts;
      opts.name_hint = name_hint;
      opts.full_name_hint = name;
      // The State owns the agent, so a strong pointer in the agent's callback could close a ring
      // of owners.
      std::weak_ptr<State> weak = st;
      opts.progress_callback = [weak](const QString& msg) {
        if (auto s = weak.lock()) s->report(msg);
      };
      auto agent = std::make_shared<AgentSearch>(company_hint.isEmpty() ? name : company_hint, opts);
      agent->full_name = name;
      {
        std::lock_guard<std::mutex> g(st->mutex);
        st->agent = agent;
        // Closes the gap before the agent was published: a stop that came earlier found no agent
        // and only set `stopped`, a later one reaches the agent itself.
        if (st->stopped) agent->stop();
      }
      const auto [text, source] = agent->search_details();
      {
        std::lock_guard<std::mutex> g(st->mutex);
        st->result = PrefetchResult{text, source, name, agent->research_failed()};
      }
      log_line(QStringLiteral("[并行预取] 完成，证据长度=%1").arg(cp_len(text)));
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[并行预取失败] ") + error_text(e));
    }
    {
      // Also runs after a caught exception, so waiters are released then too; `done` without a
      // result means that the research threw.
      std::lock_guard<std::mutex> g(st->mutex);
      st->done = true;
      st->agent.reset();
    }
    st->cv.notify_all();
  }).detach();
  return true;
}

bool ResearchPrefetch::started() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->started;
}

bool ResearchPrefetch::running() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->started && !state_->done;
}

bool ResearchPrefetch::wait_for(std::chrono::milliseconds limit) const {
  std::unique_lock<std::mutex> lock(state_->mutex);
  return state_->cv.wait_for(lock, limit, [this] { return !state_->started || state_->done; });
}

std::optional<PrefetchResult> ResearchPrefetch::result() const {
  std::lock_guard<std::mutex> g(state_->mutex);
  return state_->result;
}

void ResearchPrefetch::stop() { state_->stop(); }

}  // namespace vm
