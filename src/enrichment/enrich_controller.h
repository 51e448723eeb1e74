#pragma once
// The background profile enrichment in the main window: the tick that researches one
// queued customer at a time while the user is away from the keyboard, the "🤖" pill of
// the top bar with its badge and breathing, and the archive centre it opens. GUI thread.
#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QString>
#include <functional>
#include <optional>

#include "chat/answer_ops.h"
#include "enrichment/enrich_gate.h"
#include "enrichment/enrich_queue.h"

class QLabel;
class QPushButton;
class QWidget;
class QEvent;

namespace vm {

struct ChatLiveState;

// The pill's colours in one of its modes ("idle", "run", "paused", "fail", "full"; any
// other is "idle") in the current theme.
QString enrich_pill_sheet(const QString& mode);

// What the enrichment uses of the window.
struct EnrichHost {
  AnswerState* answers = nullptr;  // the run's state, shared with the answer stream
  ChatLiveState* live = nullptr;   // the worker lists, the card being built, the customer on screen
  ChatWindowOps* ops = nullptr;    // toasts and opening a customer
  QPushButton* pill = nullptr;
  QLabel* badge = nullptr;
  QWidget* window = nullptr;  // the archive centre's parent
  // Starts the deep research of a customer; false when nothing was started.
  std::function<bool(qint64 cid)> deep_dig;
  // The wall-clock time of the last key press anywhere (0: none yet).
  std::function<double()> last_key_ts;
  // Whether practice mode is on (its page fills the chat area).
  std::function<bool()> practising;
  // Whether the user has a page of their own on screen (a customer's, another tab than
  // the welcome page) or text in a composer: the run then leaves the window as it is.
  std::function<bool()> page_in_use;
  EnrichClock clock;
};

class EnrichController : public QObject {
  Q_OBJECT
 public:
  explicit EnrichController(EnrichHost host, QObject* parent = nullptr);
  ~EnrichController() override;

  // The tick of the window's enrichment timer.
  void _enrich_tick();
  EnrichVerdict _enrich_can_run();
  // The cached probe; a stale or forced one starts a probe whose result comes later.
  bool _network_ok(bool force = false);
  bool _in_enrich_window() const { return in_enrich_window(host_.clock.beijing_now()); }
  void _peer_daily_topup();
  int _enrich_quota() const { return enrich_quota(host_.clock.today()); }
  void _enrich_mark(qint64 cid, bool ok = true, bool quality = false, const QString& reason = {}, int score = 0);
  void _enrich_mark_seen();

  // The pill.
  void _update_enrich_pill();
  void _set_enrich_pill_style(const QString& mode = QStringLiteral("idle"));
  void _start_enrich_breath();
  void _stop_enrich_breath();
  QPropertyAnimation* breath() const { return _enrich_breath_anim.data(); }

  // The archive centre, modal; returns when it closes.
  void _open_enrich_queue();

  NetworkProbe* probe() const { return probe_; }
  const EnrichHost& host() const { return host_; }
  void set_clock(EnrichClock clock) { host_.clock = std::move(clock); }
  QString last_reason() const { return _enrich_last_reason; }

 Q_SIGNALS:
  // A tick has ended (after a probe, when it needed one).
  void tick_done();

 private:
  void finish_tick();
  EnrichGateState gate_state() const;

  EnrichHost host_;
  NetworkProbe* probe_ = nullptr;
  QString _enrich_last_reason;
  QPointer<QPropertyAnimation> _enrich_breath_anim;
};

}  // namespace vm
