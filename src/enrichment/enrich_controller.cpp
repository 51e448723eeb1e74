/*
 * Runs the background enrichment and keeps its pill and badge up to date. A tick takes a snapshot
 * of what the user and the worker threads are doing, puts it through the gate, chooses a candidate
 * and starts the research through a host callback. When the gate needs the network and the last
 * probe is stale, the tick is split, and its second half runs from the probe's callback. The
 * running flag in the shared answer state keeps a tick from starting a second run.
 */
#include "enrichment/enrich_controller.h"

#include <QApplication>
#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTextEdit>
#include <exception>

#include "chat/answer_stream.h"
#include "chat/reply_controller.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "enrichment/archive_centre.h"
#include "enrichment/enrich_rank.h"
#include "enrichment/peer_topup.h"

namespace vm {

namespace {

// An unset callback means no threads. A QPointer turns null when its thread object is deleted, so
// deleted threads are passed over.
bool any_running(const WorkerThreads& threads) {
  if (!threads) return false;
  for (const QPointer<QThread>& t : threads())
    if (t && t->isRunning()) return true;
  return false;
}

}  // namespace

QString enrich_pill_sheet(const QString& mode) {
  const Theme& t = T();
  // "idle" and "paused" have no branch below, so they share these colours and look the same.
  QString bg = QStringLiteral("transparent"), fg = t["text_gray"], bd = t["border"];
  if (mode == QLatin1String("run")) {
    bg = t["primary_light"];
    fg = t["primary_dark"];
    bd = t["primary"];
  } else if (mode == QLatin1String("fail")) {
    fg = bd = t["danger_border"];
  } else if (mode == QLatin1String("full")) {
    fg = t["text_light"];
  }
  return QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; "
                        "border-radius: 16px; font-size: 14px; padding: 0px; }\n"
                        "QPushButton:hover { background-color: %4; color: %5; }\n"
                        "QToolTip { color:white; background-color:#2D2D2D; border:1px solid #555; padding:4px; }")
      .arg(bg, fg, bd, t["bg_left"], t["primary"]);
}

EnrichController::EnrichController(EnrichHost host, QObject* parent)
    : QObject(parent), host_(std::move(host)), probe_(new NetworkProbe(this)) {}

EnrichController::~EnrichController() = default;

// Read anew on each call. Callbacks the host left unset give 0 or false, and having no focused
// widget counts as not typing, since qobject_cast of null is null.
EnrichGateState EnrichController::gate_state() const {
  EnrichGateState s;
  const AnswerState& a = *host_.answers;
  s.paused = a._enrich_paused;
  s.last_finish_ts = a._enrich_last_finish_ts;
  s.creating_new_customer = host_.live->is_creating_new_customer;
  s.pipeline_busy = any_running(host_.live->pipeline_threads);
  s.ai_busy = any_running(host_.live->ai_threads);
  try {
    s.modal_open = QApplication::activeModalWidget() != nullptr;
  } catch (...) {
  }
  try {
    QWidget* f = QApplication::focusWidget();
    s.typing_focus = qobject_cast<QLineEdit*>(f) || qobject_cast<QTextEdit*>(f) || qobject_cast<QPlainTextEdit*>(f);
  } catch (...) {
  }
  s.last_key_ts = host_.last_key_ts ? host_.last_key_ts() : 0;
  s.practising = host_.practising && host_.practising();
  return s;
}

EnrichVerdict EnrichController::_enrich_can_run() {
  // The network check goes in as a callback, so a probe is made only if the gate gets as far as
  // asking.
  return enrich_can_run(gate_state(), host_.clock, [this] { return _network_ok(); });
}

bool EnrichController::_network_ok(bool force) {
  const double now = host_.clock.wall_now();
  if (force || !probe_->fresh(now)) probe_->probe(now);
  return probe_->net_ok();
}

void EnrichController::_peer_daily_topup() {
  // `vm::` picks the free function; the bare name would find this method, which takes no
  // arguments.
  vm::_peer_daily_topup(host_.clock, host_.live->current_customer_id);
}

void EnrichController::_enrich_tick() {
  // A pause holds back the roster's web look-ups too.
  try {
    if (!host_.answers->_enrich_paused) _peer_daily_topup();
  } catch (...) {
  }
  // The gate decides on a fresh probe: when it would ask for the network and the last
  // probe is stale, the tick goes on once the pooled probe has answered.
  bool asks_network = false;
  // A dry run: the callback notes that the gate asked and answers no, so nothing is probed here,
  // and the verdict is dropped.
  enrich_can_run(gate_state(), host_.clock, [&asks_network] {
    asks_network = true;
    return false;
  });
  const double now = host_.clock.wall_now();
  if (asks_network && !probe_->fresh(now)) {
    // finish_tick gives the gate a new snapshot, since the user may have begun typing or opened a
    // dialog while the probe ran.
    probe_->probe(now, [this](bool) { finish_tick(); });
    return;
  }
  finish_tick();
}

void EnrichController::finish_tick() {
  AnswerState& a = *host_.answers;
  try {
    const EnrichVerdict verdict = _enrich_can_run();
    if (!verdict.allowed) {
      // Repeated refusals for the same reason are logged once. The stored reason is cleared when
      // the gate opens, so a later refusal is logged again.
      if (verdict.reason != _enrich_last_reason) {
        _enrich_last_reason = verdict.reason;
        log_line(QStringLiteral("[自动补全] 暂不启动：") + verdict.reason);
      }
      Q_EMIT tick_done();
      return;
    }
    _enrich_last_reason.clear();
    // gate_state carries no running flag, so a run under way is caught here.
    if (a._enrich_running) {
      Q_EMIT tick_done();
      return;
    }
    const int quota = enrich_daily_limit();
    const int today = _enrich_quota();
    const EnrichCandidates found = read_enrich_candidates(60);
    // The customer is opened only over the welcome page; on the user's own page the run
    // goes on in the background (its answer streams into its own record) and its toast,
    // shown once the research has started and put up its own, says whose run it is. A
    // customer whose dig would first ask for the full name in a box waits there for the
    // welcome page.
    const bool in_use = host_.page_in_use && host_.page_in_use();
    // A copy, because the filter and the choice below use the rows up, while `found` is still
    // needed for its `remaining`.
    std::vector<EnrichCandidate> rows = found.rows;
    if (in_use)
      std::erase_if(rows, [&](const EnrichCandidate& c) { return found.without_full_name.contains(c.cid); });
    const std::optional<EnrichCandidate> chosen =
        choose_enrich_candidate(std::move(rows), host_.clock.beijing_now().date());
    if (!chosen) {
      _update_enrich_pill();
      Q_EMIT tick_done();
      return;
    }
    const qint64 cid = chosen->cid;
    a._enrich_current_cid = cid;
    // Set before the customer is opened and the dig starts, so code reached from those calls
    // already sees the run.
    a._enrich_running = true;
    const QString counts = QString::number(today) + QStringLiteral("/") + QString::number(quota);
    log_line(QStringLiteral("[自动补全] 开始 id=") + QString::number(cid) + QStringLiteral("｜今日 ") + counts +
             QStringLiteral("｜队列剩余 ") + QString::number(found.remaining));
    // A failing toast is swallowed here; otherwise the outer catch would clear the running flag
    // over a mere message.
    const auto toast = [&](const QString& extra) {
      try {
        host_.ops->show_toast(QStringLiteral("自动补全中：今日 ") + counts + QStringLiteral("，队列剩余 ") +
                              QString::number(found.remaining) + extra);
      } catch (...) {
      }
    };
    if (!in_use) {
      toast({});
      try {
        host_.ops->select_customer_by_id(cid);
      } catch (...) {
      }
    }
    _update_enrich_pill();
    // A research that never starts ends the run at once, so the next tick can go on.
    const bool started = host_.deep_dig && host_.deep_dig(cid);
    if (!started) {
      end_enrich_run_failed(a, *host_.ops, cid);
    } else if (in_use) {
      try {
        toast(QStringLiteral("｜后台深挖「") + enrich_customer_name(cid) + QStringLiteral("」，当前页面不变"));
      } catch (...) {
      }
    }
  } catch (const std::exception& e) {
    // Left set, the flag would make the next ticks return at the running check.
    a._enrich_running = false;
    log_line(QStringLiteral("[自动补全调度失败] ") + error_text(e));
    _update_enrich_pill();
  }
  Q_EMIT tick_done();
}

void EnrichController::_enrich_mark(qint64 cid, bool ok, bool quality, const QString& reason, int score) {
  enrich_mark(cid, ok, quality, reason, score, host_.clock);
}

void EnrichController::_enrich_mark_seen() {
  if (enrich_mark_seen() && host_.badge) host_.badge->hide();
}

void EnrichController::_update_enrich_pill() {
  if (!host_.pill) return;
  try {
    const int quota = enrich_daily_limit();
    const int done = _enrich_quota();
    const EnrichPillCounts n = read_pill_counts(host_.clock.today());
    const AnswerState& a = *host_.answers;
    // Uses the last probe's answer without making a new probe. Flags and counts are read afresh,
    // so callers can refresh the pill without passing any state.
    const EnrichPillState st = enrich_pill_state(probe_->net_ok(), a._enrich_paused, a._enrich_running, done, quota, n);
    _set_enrich_pill_style(st.mode);
    if (host_.badge) {
      const QString badge = enrich_badge_text(n.new_quality);
      host_.badge->setText(badge);
      host_.badge->setVisible(!badge.isEmpty());
    }
    host_.pill->setToolTip(QStringLiteral("档案中心 · ") + st.text);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[胶囊刷新失败] ") + error_text(e));
  }
}

void EnrichController::_set_enrich_pill_style(const QString& mode) {
  if (!host_.pill) return;
  static const QStringList modes = {QStringLiteral("idle"), QStringLiteral("run"), QStringLiteral("paused"),
                                    QStringLiteral("fail"), QStringLiteral("full")};
  // An unknown mode falls back to idle, which also stops the breathing.
  const QString m = modes.contains(mode) ? mode : QStringLiteral("idle");
  host_.pill->setStyleSheet(enrich_pill_sheet(m));
  host_.pill->setProperty("enrich_mode", m);
  if (m == QLatin1String("run")) _start_enrich_breath();
  else _stop_enrich_breath();
}

void EnrichController::_start_enrich_breath() {
  // The pill is restyled on each refresh, so an animation already there is kept; a new one would
  // jump back to full opacity.
  if (_enrich_breath_anim || !host_.pill) return;
  try {
    auto* effect = new QGraphicsOpacityEffect(host_.pill);
    effect->setOpacity(1.0);
    host_.pill->setGraphicsEffect(effect);
    auto* anim = new QPropertyAnimation(effect, "opacity", host_.pill);
    anim->setDuration(1100);
    anim->setStartValue(1.0);
    // Opacity falls from 1.0 to 0.25 at 550 ms and is back at 1.0 at 1100 ms, repeating until
    // stopped.
    anim->setKeyValueAt(0.5, 0.25);
    anim->setEndValue(1.0);
    anim->setLoopCount(-1);
    anim->setEasingCurve(QEasingCurve::InOutSine);
    anim->start();
    _enrich_breath_anim = anim;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[呼吸动画启动失败] ") + error_text(e));
  }
}

void EnrichController::_stop_enrich_breath() {
  if (QPropertyAnimation* anim = _enrich_breath_anim.data()) {
    // The animation goes before the effect it writes to. It is a child of the pill, so once the
    // pill is deleted the pointer is null and this step is skipped.
    anim->stop();
    delete anim;
  }
  _enrich_breath_anim = nullptr;
  // The removed effect is deleted by the button.
  if (host_.pill && host_.pill->graphicsEffect()) host_.pill->setGraphicsEffect(nullptr);
}

void EnrichController::_open_enrich_queue() {
  try {
    _enrich_mark_seen();
    const int quota = enrich_daily_limit();
    // exec() runs its own event loop, so ticks can still arrive while the dialog is open;
    // gate_state then reports a modal window.
    ArchiveCentre dlg(*this, quota, host_.window);
    dlg.exec();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[队列弹窗失败] ") + error_text(e));
  }
}

}  // namespace vm
