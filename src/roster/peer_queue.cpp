/*
 * Feeds company names through a mutex-guarded deque to one worker thread, which the first enqueue
 * starts. enqueue() appends and wakes, while loop() pops a name, runs the lookup with the mutex
 * released and then pauses. stop() sets stopping_ and cancel_ for good, so a stopped queue takes
 * no more names. The peer_ functions at the end work on one process-wide instance.
 */
#include "roster/peer_queue.h"

#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "roster/exhibitor_profile.h"

namespace vm {

PeerQueue::PeerQueue(Lookup lookup) : lookup_(std::move(lookup)) {
  if (!lookup_) lookup_ = [](const Item& item, const CancelToken* cancel) { query_exhibitor_profile(item.name, cancel); };
}

PeerQueue::~PeerQueue() {
  stop(timings().window_close_wait);
  if (worker_.joinable()) worker_.detach();
}

int PeerQueue::enqueue(const QStringList& names, const QString& cust_line, const QString& cust_sub,
                       const QString& cust_main) {
  QStringList taken;
  for (const QString& n : names) {
    const QString name = py_strip(n);
    // Trimmed before the comparison: " A ", "A" and "" give the single name A. Names still waiting
    // from earlier calls are not compared.
    if (!name.isEmpty() && !taken.contains(name)) taken << name;
  }
  {
    std::lock_guard<std::mutex> g(m_);
    if (stopping_) return 0;
    for (const QString& name : taken) items_.push_back({name, cust_line, cust_sub, cust_main});
  }
  wake_.notify_one();
  // Outside the block above, since start() locks m_ itself.
  start();
  return int(taken.size());
}

bool PeerQueue::idle() const {
  std::lock_guard<std::mutex> g(m_);
  return items_.empty() && !in_flight_;
}

void PeerQueue::set_lookup(Lookup lookup) {
  std::lock_guard<std::mutex> g(m_);
  lookup_ = std::move(lookup);
}

int PeerQueue::size() const {
  std::lock_guard<std::mutex> g(m_);
  return int(items_.size());
}

void PeerQueue::start() {
  std::call_once(started_, [this] {
    std::lock_guard<std::mutex> g(m_);
    if (stopping_) return;
    running_ = true;
    worker_ = std::thread([this] { loop(); });
  });
}

void PeerQueue::loop() {
  std::unique_lock<std::mutex> lock(m_);
  while (!stopping_) {
    wake_.wait(lock, [this] { return stopping_ || !items_.empty(); });
    if (stopping_) break;
    const Item item = std::move(items_.front());
    items_.pop_front();
    // Copied under the lock, so set_lookup() can replace lookup_ while this call runs unlocked.
    const Lookup lookup = lookup_;
    in_flight_ = true;
    lock.unlock();
    try {
      if (lookup) lookup(item, &cancel_);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[同行队列异常] ") + error_text(e));
    }
    lock.lock();
    in_flight_ = false;
    // The predicate looks at stopping_ alone: a new name's notify does not cut the pause short, a
    // stop does.
    wake_.wait_for(lock, timings().peer_queue_pause, [this] { return stopping_; });
  }
  running_ = false;
  ended_.notify_all();
}

bool PeerQueue::stop(std::chrono::milliseconds wait) {
  bool ended;
  {
    std::unique_lock<std::mutex> lock(m_);
    stopping_ = true;
    cancel_ = true;
    wake_.notify_all();
    ended = ended_.wait_for(lock, wait, [this] { return !running_; });
  }
  // Joined only once loop() has reported its end; a join after a timed-out wait would block until
  // the lookup returns.
  if (ended && worker_.joinable()) worker_.join();
  return ended;
}

PeerQueue& PEER_QUEUE() {
  static PeerQueue* queue = new PeerQueue();
  return *queue;
}

int peer_enqueue(const QStringList& names, const QString& cust_line, const QString& cust_sub, const QString& cust_main) {
  try {
    return PEER_QUEUE().enqueue(names, cust_line, cust_sub, cust_main);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[同行队列入队失败] ") + error_text(e));
  }
  return 0;
}

int peer_queue_size() { return PEER_QUEUE().size(); }

bool peer_queue_stop(std::chrono::milliseconds wait) { return PEER_QUEUE().stop(wait); }

}  // namespace vm
