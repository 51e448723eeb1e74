#pragma once
// Whether the background enrichment may start a run now, with the first reason against
// it; the allowed hours; and the reachability probe of the first AI vendor, run in a
// pooled job with its result kept for a minute. Headless.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <vector>

#include "enrichment/enrich_queue.h"

namespace vm {

// What the gate reads of the window, taken on the GUI thread just before it asks.
struct EnrichGateState {
  bool paused = false;
  bool creating_new_customer = false;
  bool pipeline_busy = false;  // a card, search or dig worker is running
  bool ai_busy = false;        // an answer writer is running
  bool modal_open = false;
  bool practising = false;     // practice mode is on
  bool typing_focus = false;   // the focus is in a line, text or plain-text edit
  double last_key_ts = 0;      // 0: no key pressed yet
  double last_finish_ts = 0;   // 0: no run finished yet
};

struct EnrichVerdict {
  bool allowed = false;
  QString reason;  // empty exactly when allowed
  bool operator==(const EnrichVerdict&) const = default;
};

// The checks in their order. `network_ok` is asked only once the first three pass.
EnrichVerdict enrich_can_run(const EnrichGateState& s, const EnrichClock& clock,
                             const std::function<bool()>& network_ok);

// Saturday and Sunday all day; other days 12:00-13:29 and 18:30-23:59.
bool in_enrich_window(const QDateTime& beijing);

// The host and port probed: the host of `deepseek_api_base`, on 443 unless it names a port.
std::pair<QString, int> enrich_probe_target();

// The cached probe. GUI thread; the lookup and the connect run in a pooled job, which
// registers with the window's registry of stoppable work: the close stops it (its lookup
// and connect end within a few tens of milliseconds) and waits for it within its bound.
class NetworkProbe : public QObject {
  Q_OBJECT
 public:
  explicit NetworkProbe(QObject* parent = nullptr);
  // Waits for nothing: a probe still under way is stopped and keeps its pool until it
  // ends, or until the process does; it no longer reports to this object.
  ~NetworkProbe() override;

  // The last result (true until the first probe) and when that probe began (0: never).
  bool net_ok() const { return net_ok_; }
  double checked_ts() const { return checked_ts_; }
  // Whether a probe begun at `checked_ts` is still good at `now`.
  bool fresh(double now) const { return checked_ts_ != 0 && now - checked_ts_ < 60 && now >= checked_ts_; }
  // Starts a probe begun at `now` (one at a time); `done` runs on this object's thread
  // with the result once it has been stored.
  void probe(double now, std::function<void(bool ok)> done = {});
  bool in_flight() const { return in_flight_; }
  bool wait(int ms) { return pool_->waitForDone(ms); }

 private:
  struct Shared;  // what a pooled probe reaches of this object
  std::shared_ptr<Shared> shared_;
  QThreadPool* pool_;
  bool net_ok_ = true;
  double checked_ts_ = 0;
  bool in_flight_ = false;
  std::vector<std::function<void(bool)>> waiting_;
};

}  // namespace vm
