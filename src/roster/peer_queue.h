#pragma once
// The one serial queue of exhibitor profile lookups: names go in from any thread, one
// worker takes them one at a time, looks each up on the web and rests between lookups.
// The window's close stops it (the lookup in flight is cancelled) and waits for it.
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "ai/ai_http.h"

namespace vm {

class PeerQueue {
 public:
  struct Item {
    QString name, cust_line, cust_sub, cust_main;
  };
  // What the worker does with one name; by default query_exhibitor_profile.
  using Lookup = std::function<void(const Item& item, const CancelToken* cancel)>;

  explicit PeerQueue(Lookup lookup = {});
  ~PeerQueue();  // stops and waits, as stop() with the window's close wait
  PeerQueue(const PeerQueue&) = delete;
  PeerQueue& operator=(const PeerQueue&) = delete;

  // Trimmed, non-empty names, each once per call, queued with the customer texts; starts
  // the worker on first use. Returns how many were queued (0 once stopped).
  int enqueue(const QStringList& names, const QString& cust_line = {}, const QString& cust_sub = {},
              const QString& cust_main = {});
  // Names waiting; the one being looked up is not counted.
  int size() const;
  // No name waiting and none being looked up.
  bool idle() const;
  // Replaces what the worker does with the names it takes from now on.
  void set_lookup(Lookup lookup);
  // No further name is taken, the lookup in flight is cancelled; waits up to `wait` for
  // the worker to end. True when it has ended (or never ran).
  bool stop(std::chrono::milliseconds wait);

 private:
  void start();
  void loop();

  Lookup lookup_;
  mutable std::mutex m_;
  std::condition_variable wake_;
  std::condition_variable ended_;
  std::deque<Item> items_;
  std::once_flag started_;
  std::thread worker_;
  CancelToken cancel_{false};
  bool stopping_ = false;
  bool running_ = false;
  bool in_flight_ = false;
};

// The process's queue (never destroyed: a worker that outlived its wait may still end).
PeerQueue& PEER_QUEUE();

// Any failure is logged as "[同行队列入队失败] " and gives 0.
int peer_enqueue(const QStringList& names, const QString& cust_line = {}, const QString& cust_sub = {},
                 const QString& cust_main = {});
int peer_queue_size();
// The close of the main window: stops the process's queue before the database closes.
bool peer_queue_stop(std::chrono::milliseconds wait);

}  // namespace vm
