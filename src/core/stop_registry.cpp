/*
 * Ends registered work in two rounds, Work actors first and Last actors after them. Actors sit in
 * a list with its own mutex; stop_all copies them out and calls their functions with that mutex
 * released. The free functions reach the current registry under a second mutex, which is taken
 * before the list's and never after it. registered_job ties a registration to the life of the
 * closure it returns.
 */
#include "core/stop_registry.h"

#include <atomic>
#include <exception>
#include <vector>

#include "core/error_text.h"
#include "core/log.h"

namespace vm {
namespace {

std::mutex g_current_m;
StopRegistry* g_current = nullptr;
// Ids are unique across registries, so a stale id never removes another window's actor.
std::atomic<int> g_next_id{1};

}  // namespace

StopRegistry::~StopRegistry() {
  std::lock_guard<std::mutex> g(g_current_m);
  // Cleared only when it still points here, so a registry made current in the meantime stays so.
  if (g_current == this) g_current = nullptr;
}

int StopRegistry::add(const QString& name, Stop stop, Wait wait, Order order, bool kept) {
  const int id = g_next_id++;
  std::lock_guard<std::mutex> g(list_->m);
  list_->actors.emplace(id, Actor{id, name, std::move(stop), std::move(wait), order, kept});
  return id;
}

int StopRegistry::add_thread(const QString& name, QThread* thread, Stop stop) {
  QPointer<QThread> p(thread);
  const int id = add(name, std::move(stop), [p](QDeadlineTimer deadline) {
    // The QPointer turns null once the thread object is destroyed, which counts as ended.
    if (!p || p->wait(deadline)) return true;
    // Never destroyed while it runs: it outlives its owner instead.
    if (p->parent()) p->setParent(nullptr);
    return false;
  });
  // `destroyed` may come from any thread; `remove` takes the lock.
  std::weak_ptr<List> list = list_;
  QObject::connect(thread, &QObject::destroyed, [list, id] {
    if (auto l = list.lock()) {
      std::lock_guard<std::mutex> g(l->m);
      l->actors.erase(id);
    }
  });
  return id;
}

void StopRegistry::remove(int id) {
  std::lock_guard<std::mutex> g(list_->m);
  list_->actors.erase(id);
}

QStringList StopRegistry::stop_all(QDeadlineTimer deadline) {
  stopping_ = true;
  // Works on copies because an actor may unregister itself while it is being stopped or waited
  // for, which needs the list's mutex. The map is ordered by id, so the copies come in order of
  // registration.
  const auto take = [this](Order order) {
    std::vector<Actor> out;
    std::lock_guard<std::mutex> g(list_->m);
    for (const auto& [id, a] : list_->actors)
      if (a.order == order) out.push_back(a);
    return out;
  };
  QStringList left;
  const auto ask = [](const std::vector<Actor>& actors) {
    for (const Actor& a : actors) {
      try {
        if (a.stop) a.stop();
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[退出] 停止线程失败：") + error_text(e));
      }
    }
  };
  std::vector<int> handled;
  // The deadline is a fixed point in time, so time spent on one actor is gone for the next. A wait
  // that throws counts as not ended, and its actor is reported by name.
  const auto wait = [&left, &handled, deadline](const std::vector<Actor>& actors) {
    for (const Actor& a : actors) {
      bool ended = true;
      try {
        ended = !a.wait || a.wait(deadline);
      } catch (const std::exception& e) {
        ended = false;
        log_line(QStringLiteral("[退出] 停止线程失败：") + error_text(e));
      }
      if (ended) {
        if (!a.kept) handled.push_back(a.id);  // done with
        continue;
      }
      if (!left.contains(a.name)) left << a.name;
      handled.push_back(a.id);
    }
  };
  const std::vector<Actor> work = take(Order::Work);
  ask(work);
  wait(work);
  // Taken only now, so a Last actor registered while the Work round was waiting is included.
  const std::vector<Actor> last = take(Order::Last);
  ask(last);
  wait(last);
  // Handled: a later close does not ask or wait for them again.
  std::lock_guard<std::mutex> g(list_->m);
  for (int id : handled) list_->actors.erase(id);
  return left;
}

StopRegistry* StopRegistry::current() {
  std::lock_guard<std::mutex> g(g_current_m);
  return g_current;
}

void StopRegistry::set_current(StopRegistry* registry) {
  std::lock_guard<std::mutex> g(g_current_m);
  g_current = registry;
}

bool program_ending() {
  std::lock_guard<std::mutex> g(g_current_m);
  return g_current && g_current->stopping();
}

int register_stoppable(const QString& name, StopRegistry::Stop stop, StopRegistry::Wait wait,
                       StopRegistry::Order order) {
  // Held across the add: the registry's destructor takes the same mutex, so the registry cannot go
  // away in between.
  std::lock_guard<std::mutex> g(g_current_m);
  return g_current ? g_current->add(name, std::move(stop), std::move(wait), order) : 0;
}

void unregister_stoppable(int id) {
  // Zero is what register_stoppable returns without a registry; real ids start at 1.
  if (id == 0) return;
  std::lock_guard<std::mutex> g(g_current_m);
  if (g_current) g_current->remove(id);
}

std::function<void()> registered_job(const QString& name, std::function<void()> body, StopRegistry::Stop stop) {
  struct End {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
  };
  // Shared by the job and its wait function, since a copy of the latter in stop_all can outlive
  // the job.
  auto end = std::make_shared<End>();
  auto hold = std::make_shared<StoppableHold>(name, std::move(stop), [end](QDeadlineTimer deadline) {
    std::unique_lock<std::mutex> l(end->m);
    return wait_until_deadline(end->cv, l, deadline, [&end] { return end->done; });
  });
  // std::function needs a copyable closure and StoppableHold only moves, hence the shared pointer.
  // The registration ends when the last copy of the closure is destroyed, whether or not it ran.
  return [end, hold, body = std::move(body)] {
    // Signals from a destructor so that waiters wake even when the body throws.
    struct Done {
      End& e;
      ~Done() {
        {
          std::lock_guard<std::mutex> g(e.m);
          e.done = true;
        }
        e.cv.notify_all();
      }
    } done{*end};
    body();
  };
}

}  // namespace vm
