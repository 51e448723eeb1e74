#include "chat/answer_stream.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QThread>
#include <utility>

#include "ai/ai_worker.h"
#include "chat/page_drafts.h"
#include "chat/page_sink.h"
#include "chat/page_script.h"
#include "chat/reply_controller.h"
#include "chat/report_self_check.h"
#include "chat/customer_page.h"
#include "chat/follow_up_timing.h"
#include "chat/stream_page.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/timings.h"
#include "core/ui_safe.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/current_customer.h"
#include "records/customer_events.h"
#include "records/customer_quality.h"
#include "records/page_draft_store.h"
#include "records/resume_marks.h"

namespace vm {

namespace {

QString secs_text(double secs) {
  return secs == static_cast<double>(static_cast<qint64>(secs)) ? QString::number(static_cast<qint64>(secs))
                                                                  : QString::number(secs);
}

const QString CLEAR_CURSORS = QStringLiteral(
    "document.querySelectorAll('.streaming-cursor').forEach(function(e){e.remove();});");
const QString CLEAR_PLACEHOLDER =
    QStringLiteral("var p=document.getElementById('ai-placeholder');if(p)p.remove();");

// Whether the page on screen is the answer's: its customer's, the intel page for the
// intel mode's answer (-1), the new-card page for an answer of no customer yet (0). Only
// then does it draw there or clear the page's progress, which is otherwise another run's.
bool answer_on_screen(const ChatLiveState& s, qint64 cid) {
  return on_screen(s, WindowPage::of_key(cid));
}

// Whether the answer's stream is drawn on the page on screen: its page, and for the
// assistant's answer its own conversation's page there, not another thread's.
bool stream_on_screen(const ChatLiveState& s, qint64 cid, const StreamRecord& rec) {
  if (!answer_on_screen(s, cid)) return false;
  return cid != INTEL_MODE_CID || (rec.intel_thread && rec.intel_thread == s.intel_page_thread);
}

// On a writer: what it was asked on when it started (see AnswerStoreInput).
const char* const FOLLOWS = "vm_answer_follows";
const char* const FULL_NAME = "vm_answer_full_name";
// On a writer whose answer a deletion took: its end tells nothing.
const char* const DROPPED = "vm_answer_dropped";
// On a writer whose failure the box told.
const char* const TOLD = "vm_answer_failure_told";

}  // namespace

AnswerStream::AnswerStream(ChatLiveState& state, AnswerState& answers, PageSink& page, ReplyController& reply,
                           ChatWindowOps& ops, QObject* parent)
    : QObject(parent), s_(state), a_(answers), page_(page), reply_(reply), ops_(ops) {
  jobs_.setMaxThreadCount(2);
  // A pooled thread keeps its database connection; a new one would derive the key again.
  jobs_.setExpiryTimeout(-1);
}

AnswerStream::~AnswerStream() {
  jobs_.waitForDone();
  // The writers started here are this stream's: each one that has ended goes with it (an
  // ended writer is otherwise deleted only when a later answer completes). One still
  // running, given up on at the close, goes once its run ends.
  for (const QPointer<QThread>& t : std::exchange(s_.answer_ai_workers, {})) {
    if (!t) continue;
    connect(t.data(), &QThread::finished, t.data(), &QObject::deleteLater);
    if (!t->isRunning()) delete t.data();
  }
}

AIWorker* AnswerStream::start_writer(qint64 cid, ojson messages, bool use_thinking, const QString& search_text,
                                     const QString& search_source, const WriterStart& how) {
  auto* worker = new AIWorker(static_cast<int>(cid), std::move(messages), use_thinking, search_text, search_source);
  if (!how.background) s_._streaming[cid].writer = worker;
  if (cid > 0) {
    qint64 follows = how.follows;
    try {
      if (follows <= 0) follows = newest_message_id(cid);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[落库] 读取最新消息失败：") + error_text(e));
    }
    worker->setProperty(FOLLOWS, follows);
    if (!how.full_name.isEmpty()) worker->setProperty(FULL_NAME, how.full_name);
  }
  connect_writer(worker, how.slow_notice);
  s_.answer_ai_workers << QPointer<QThread>(worker);
  if (how.draft_guard) _arm_draft_timeout(cid);
  if (how.before_run) how.before_run(*worker);
  worker->start();
  return worker;
}

void AnswerStream::connect_writer(AIWorker* worker, bool slow_notice) {
  connect(worker, &AIWorker::chunk_received, this, &AnswerStream::_on_chunk_received);
  connect(worker, &AIWorker::finished, this, &AnswerStream::_on_ai_finished);
  connect(worker, &AIWorker::failed, this, &AnswerStream::_on_ai_failed);
  if (slow_notice) connect(worker, &AIWorker::slow_notice, this, &AnswerStream::_on_ai_slow);
}

bool AnswerStream::drop_answer(qint64 cid, qint64 from_msg) {
  const auto it = s_._streaming.find(cid);
  if (it == s_._streaming.end()) return false;
  auto* writer = qobject_cast<AIWorker*>(it->second.writer.data());
  // One asked for after that message answers what stays. A request still being prepared
  // read the messages before the cut.
  if (writer && writer->property(FOLLOWS).toLongLong() < from_msg) return false;
  if (writer) {
    writer->stop();  // its end finds its message gone and stores nothing
    writer->setProperty(DROPPED, true);
  }
  if (own_regen(cid, writer)) a_._regen_pending.reset();  // the answer it would replace goes with the cut
  _cancel_draft_timeout(cid);
  s_._streaming.erase(it);
  s_._progress_map.erase(cid);
  reply_._clear_live_status();
  reply_._clear_live_skeleton();
  reply_._clear_early_facts();
  ops_._refresh_busy_state();
  return true;
}

bool AnswerStream::own_regen(qint64 cid, const QObject* writer) const {
  return a_._regen_pending && a_._regen_pending->cid == cid && a_._regen_pending->writer == writer;
}

bool AnswerStream::owned_by(qint64 cid, const QObject* writer) const {
  const auto it = s_._streaming.find(cid);
  if (it == s_._streaming.end()) return false;
  return writer == nullptr || it->second.writer.data() == writer;
}

bool AnswerStream::let_go(qint64 cid, const QObject* writer) const {
  return cid == INTEL_MODE_CID && writer && !owned_by(cid, writer);
}

// ---- streaming ------------------------------------------------------------------------

void AnswerStream::_on_chunk_received(int cid_in, const QString& chunk_type, const QString& text) {
  const qint64 cid = cid_in;
  ops_._mark_activity(chunk_type == QStringLiteral("content") ? QStringLiteral("流式生成") : QStringLiteral("思考中"));
  QObject* from = sender();
  if (auto* w = qobject_cast<AIWorker*>(from); w && w->stop_requested()) return;
  if (!owned_by(cid, from)) return;
  StreamRecord& rec = s_._streaming[cid];
  if (chunk_type == QStringLiteral("content")) {
    rec.content += text;
    if (!rec.thinking.isEmpty() && !rec.thinking_done) rec.thinking_done = true;
  } else if (chunk_type == QStringLiteral("thinking")) {
    rec.thinking += text;
  }
  const bool had_progress = s_._progress_map.erase(cid) > 0;
  if (!stream_on_screen(s_, cid, rec)) return;
  if (had_progress) page_.run_js(CLEAR_PLACEHOLDER);
  // One write per quiet gap at most: the first piece after a write arms the timer and
  // later pieces leave it running, so a steady stream is still shown every interval.
  QPointer<QTimer>& timer = _flush_timers[cid];
  if (timer && timer->isActive()) return;
  if (!timer) {
    timer = new QTimer(this);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, cid] { _flush_stream(cid); });
  }
  timer->start(timings().stream_flush);
}

void AnswerStream::_flush_stream(qint64 cid) {
  const auto it = s_._streaming.find(cid);
  if (it == s_._streaming.end()) return;
  StreamRecord& rec = it->second;
  if (!stream_on_screen(s_, cid, rec)) return;
  Shown& shown = shown_[cid];
  // What was shown of the customer's earlier answer is no part of this one's bubble.
  if (shown.writer != rec.writer.data()) {
    shown = Shown();
    shown.writer = rec.writer.data();
  }
  if (!rec.thinking.isEmpty() && rec.thinking.size() > shown.thinking) {
    page_.run_js(thinking_tail_script(rec.thinking.mid(shown.thinking)));
    shown.thinking = rec.thinking.size();
  }
  if (rec.thinking_done) {
    reply_.set_think_generating(true);
    page_.run_js(thinking_done_script());
  }
  if (rec.content.isEmpty()) return;
  const qsizetype len = cp_len(rec.content);
  if (len <= rec.rendered_len) return;
  rec.rendered_len = len;
  const QString body = shown.text.update(rec.content);
  const qsizetype keep = common_prefix(shown.body, body, shown.text.unchanged_before());
  if (keep == shown.body.size() && keep == body.size()) return;
  page_.run_js(bubble_update_script(cid, keep, body.mid(keep)));
  shown.body = body;
}

void AnswerStream::on_full_redraw() {
  shown_.clear();
  for (auto& [cid, rec] : s_._streaming) {
    Shown& shown = shown_[cid];
    shown.writer = rec.writer.data();
    shown.thinking = rec.thinking.size();
    rec.rendered_len = 0;
  }
  // The answer in view is written again at once, not only with its next piece.
  if (s_.current_customer_id && s_._streaming.count(*s_.current_customer_id)) _flush_stream(*s_.current_customer_id);
}

// ---- completion -----------------------------------------------------------------------

void AnswerStream::_on_ai_finished(int customer_id, const QString& answer, const QString& reasoning,
                                   const QString& search_text, const QString& search_source, double duration) {
  const qint64 cid = customer_id;
  QObject* writer = sender();
  const auto [ev, src] = _ai_finished_prologue(cid, answer, reasoning, search_text, search_source);
  try {
    _dispatch_ai_finished(cid, answer, reasoning, ev, src, duration, writer);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[致命拦截] _on_ai_finished 内部解析崩溃: ") + error_text(e));
    _finish_ai_finished_ui(cid, writer);
  }
}

std::pair<QString, QString> AnswerStream::_ai_finished_prologue(qint64 cid, const QString& answer,
                                                                const QString& reasoning, const QString& search_text,
                                                                const QString& search_source) {
  if (owned_by(cid, sender())) _cancel_draft_timeout(cid);
  const QString ev = py_strip(search_text).isEmpty() ? a_._last_search_evidence : search_text;
  const QString src = py_strip(search_source).isEmpty() ? a_._last_search_source : search_source;
  log_line(QStringLiteral("[落库] 答案长度=") + QString::number(cp_len(answer)) + QStringLiteral(" 思考长度=") +
           QString::number(cp_len(reasoning)) + QStringLiteral(" 证据长度=") + QString::number(cp_len(ev)) +
           QStringLiteral(" 来源=") + (src.isEmpty() ? QStringLiteral("空") : src));
  reply_._ev(cid, QStringLiteral("artifact"),
             QStringLiteral("报告 ") + QString::number(cp_len(answer)) + QStringLiteral(" 字"));
  if (answer_on_screen(s_, cid) && !let_go(cid, sender())) {
    reply_._clear_live_status();
    reply_._clear_early_facts();
  }
  return {ev, src};
}

bool AnswerStream::_ai_finished_acquire_lock(qint64 cid, QObject* writer) {
  if (cid == INTEL_MODE_CID && answer_on_screen(s_, cid) && !let_go(cid, writer)) page_.run_js(CLEAR_PLACEHOLDER);
  // The mark lives on the writer: an answer equal to an earlier one (a regeneration that
  // comes back the same) is a new answer of a new writer.
  static const char* const FINISHED_MARK = "vm_answer_finished";
  if (!writer) return true;
  if (writer->property(FINISHED_MARK).toBool()) {
    log_line(QStringLiteral("[防重入] 拦截到重复的 AI 完成信号，已丢弃"));
    return false;
  }
  writer->setProperty(FINISHED_MARK, true);
  return true;
}

void AnswerStream::_dispatch_ai_finished(qint64 cid, const QString& answer, const QString& reasoning,
                                         const QString& search_text, const QString& search_source, double duration,
                                         QObject* writer) {
  const bool gone = let_go(cid, writer);
  if (!_ai_finished_acquire_lock(cid, writer)) {
    _finish_ai_finished_ui(cid, writer);
    return;
  }
  // A newer answer of this customer is under way: this one is stored, the page is left to it.
  const bool stale = s_._streaming.count(cid) && !owned_by(cid, writer);
  std::optional<StreamRecord> rec;
  if (!stale) {
    if (auto it = s_._streaming.find(cid); it != s_._streaming.end()) {
      rec = it->second;
      s_._streaming.erase(it);
    }
  }
  const bool quick = rec && rec->mode == QStringLiteral("quick");
  if (answer_on_screen(s_, cid) && !gone) page_.run_js(CLEAR_CURSORS);
  if (cid == INTEL_MODE_CID) {
    ops_._handle_ai_finished_for_intel(answer, reasoning, search_text, writer);
    if (gone)
      ops_._refresh_busy_state();
    else
      _finish_ai_finished_ui(cid, writer);
    return;
  }
  AnswerStoreInput in;
  in.customer_id = cid;
  in.now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  in.reasoning = reasoning;
  in.search_text = search_text;
  in.search_source = search_source;
  in.duration = duration;
  in.is_quick_mode = quick;
  in.answer = answer;
  if (quick) in.msg_to_save = _clean_quick_mode_output(answer);
  // The card run's screenshot goes to the customer it built, once.
  if (auto it = a_.draft_bindings.find(cid); it != a_.draft_bindings.end()) in.draft_img_path = it->second.img_path;
  if (writer) {
    in.follows = writer->property(FOLLOWS).toLongLong();
    if (const QVariant name = writer->property(FULL_NAME); name.isValid()) in.full_name = name.toString();
  }
  // The writer is kept here on the GUI thread; the job carries only its number.
  const quint64 job = ++next_store_;
  pending_stores_[job] = PendingStore{QPointer<QObject>(writer), stale};
  jobs_.start([this, in, job]() mutable {
    // The self-check runs here with the store: on a long answer it takes a while. It reads
    // finished answers only: a stopped or broken-off one gets no ending it never had.
    if (!in.is_quick_mode && answer_end(in.answer) == AnswerEnd::Whole) {
      try {
        in.answer = _self_check_report(in.answer);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[自检跳过] ") + error_text(e));
      }
    }
    AnswerStoreResult r;
    try {
      r = store_answer(in);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[致命拦截] _on_ai_finished 内部解析崩溃: ") + error_text(e));
      r.store_error = user_failure_text(e);
    }
    // An answer that could not be stored stays on the page as it came.
    if (!r.store_error.isEmpty() && py_strip(r.msg_to_save).isEmpty()) r.msg_to_save = in.answer;
    // The controller waits for this pool before it goes, so it is still here; a call
    // still queued when it goes is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, cid = in.customer_id, r, job] {
          const auto it = pending_stores_.find(job);
          if (it == pending_stores_.end()) return;
          const PendingStore p = it->second;
          pending_stores_.erase(it);
          _on_store_done(cid, r, p.writer, p.stale);
        },
        Qt::QueuedConnection);
  });
}

void AnswerStream::_on_store_done(qint64 cid, const AnswerStoreResult& r, QPointer<QObject> writer, bool stale) {
  try {
    if (r.new_msg_id) {
      if (auto it = a_.draft_bindings.find(cid); it != a_.draft_bindings.end() && !it->second.img_path.isEmpty())
        it->second.img_path.clear();
    }
    if (r.intake_marked) ops_._refresh_all_ui(cid, false);
    if (!r.renamed_from.isEmpty()) {
      ops_.show_toast(QStringLiteral("公司全称已修改，按原全称「%1」写的报告未写入档案").arg(r.renamed_from));
      // The page shows what is filed: the report streamed onto it goes.
      if (answer_on_screen(s_, cid)) ops_._refresh_all_ui(cid, true);
    }
    // An answer to what the user deleted or renamed leaves the page as the user has it.
    KeepResult held = KeepResult::nothing;
    if (stale || r.dropped) {
      _finalize_drop_finished_workers(writer.data());
      _finalize_enrich_end(cid, r);
      ops_._refresh_busy_state();
    } else {
      held = _finalize_ai_finished_ui(cid, r, writer.data());
    }
    // An answer that did not finish replaces no answer: a regeneration keeps the old one.
    // One whose line the user deleted had nothing left to keep, and ends untold.
    if (r.new_msg_id && r.whole) {
      ops_._consume_regen_pending(cid, writer.data());
    } else if (r.dropped && r.renamed_from.isEmpty()) {
      if (own_regen(cid, writer.data())) a_._regen_pending.reset();
    } else {
      _handle_regen_failed(cid, writer.data());
    }
    if (!r.store_error.isEmpty()) {
      const QString name = held != KeepResult::nothing ? customer_short_name(cid) : QString();
      if (!name.isEmpty())
        ops_.show_toast(QStringLiteral("⚠️ 「") + name + QStringLiteral("」的 AI 回复未能保存（") +
                        store_reason(r.store_error) +
                        (held == KeepResult::stored ? QStringLiteral("），留在他的页面，打开后请先复制")
                                                    : QStringLiteral("），暂留在他的页面（未能存盘，关闭程序后不再保留），"
                                                                     "打开后请先复制")));
      else
        ops_.show_toast(QStringLiteral("⚠️ AI 回复未能保存（") + store_reason(r.store_error) +
                        QStringLiteral("），没有写入客户记录"));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[致命拦截] _on_ai_finished 内部解析崩溃: ") + error_text(e));
  }
  _finish_ai_finished_ui(cid, writer.data());
  Q_EMIT completion_done(cid, r.new_msg_id.value_or(0), r.whole);
}

KeepResult AnswerStream::_finalize_ai_finished_ui(qint64 cid, const AnswerStoreResult& r, QObject* writer) {
  s_._progress_map.erase(cid);
  _finalize_drop_finished_workers(writer);
  const bool on_screen = answer_on_screen(s_, cid);
  bool appended = false;
  if (on_screen) {
    page_.run_js(QStringLiteral("document.querySelectorAll('.progress').forEach(function(e){e.remove();});"));
    appended = r.store_error.isEmpty() ? _finalize_refresh_report_ui(cid, r.new_msg_id, r.report)
                                       : _keep_unsaved_answer(cid, r.msg_to_save, r.store_error);
    _finalize_schedule_time_logic(cid);
  }
  // An answer that could not be stored and is not on the page waits for its customer's
  // page, drawn there marked unsaved the next time it is drawn (at once, by the redraw
  // below, when that page is on screen but was still loading).
  KeepResult held = KeepResult::nothing;
  if (!r.store_error.isEmpty() && !appended && cid > 0 && !py_strip(r.msg_to_save).isEmpty()) {
    // Kept with his data, so a close or a restart before his page is shown keeps it too;
    // a customer deleted meanwhile keeps nothing. Refused that too, it waits for his page
    // while the program runs.
    held = keep_unsaved_answer(cid, r.msg_to_save, r.store_error);
    if (held == KeepResult::failed) s_._unstored_answers[cid].push_back({r.msg_to_save, r.store_error});
    if (on_screen) held = KeepResult::nothing;
  }
  _finalize_enrich_end(cid, r);
  if (on_screen) {
    _finalize_tree_follow(cid);
    _finalize_fallback_and_ammo(cid, appended, r.final_pl);
  }
  ops_._refresh_busy_state();
  return held;
}

void AnswerStream::_finalize_enrich_end(qint64 cid, const AnswerStoreResult& r) {
  // The enrichment's verdict reads the stored answer: one that did not finish, or that
  // could not be stored, is a failed run.
  if (r.whole && r.store_error.isEmpty())
    _finalize_enrich_wrapup(cid, r.new_msg_id);
  else
    end_enrich_run_failed(a_, ops_, cid);
}

void AnswerStream::_finalize_drop_finished_workers(QObject* keep) {
  QList<QPointer<QThread>> kept;
  for (const QPointer<QThread>& w : s_.answer_ai_workers) {
    if (!w) continue;
    if (w->isRunning() || w.data() == keep) {
      kept << w;
    } else {
      w->deleteLater();
    }
  }
  s_.answer_ai_workers = kept;
}

void AnswerStream::_finish_ai_finished_ui(qint64 cid, QObject* writer) {
  if (s_._streaming.count(cid) && !owned_by(cid, writer)) {
    ops_._refresh_busy_state();
    return;  // a newer answer of this customer streams on
  }
  s_._streaming.erase(cid);
  if (answer_on_screen(s_, cid))
    page_.run_js(QStringLiteral("(function(){") + CLEAR_PLACEHOLDER + CLEAR_CURSORS + QStringLiteral("})();"));
  ops_._refresh_busy_state();
}

bool AnswerStream::_finalize_refresh_report_ui(qint64 cid, std::optional<qint64> new_msg_id, bool report) {
  QElapsedTimer t;
  t.start();
  _refresh_profile_only(cid);
  const double t1 = t.nsecsElapsed() / 1e6;
  bool appended = false;
  if (new_msg_id && *new_msg_id != 0) appended = _append_ai_message_dom(cid, *new_msg_id);
  const double t2 = t.nsecsElapsed() / 1e6;
  log_line(QStringLiteral("[性能] 成稿刷新：右档 ") + QString::number(t1, 'f', 0) + QStringLiteral("ms｜注入消息 ") +
           QString::number(t2 - t1, 'f', 0) + QStringLiteral("ms"));
  reply_._ev(cid, QStringLiteral("done"),
             QStringLiteral("成稿完成（追加=") + (appended ? QStringLiteral("是") : QStringLiteral("否")) +
                 QStringLiteral("）"));
  try {
    reply_._cleanup_chat_after_finish(cid, new_msg_id);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[收尾清理失败] ") + error_text(e));
  }
  // A chat reply is no report: the timeline counts reports.
  if (report) {
    try {
      log_customer_event(cid, QStringLiteral("AI建档报告"), QStringLiteral("已生成建档报告"));
    } catch (...) {
    }
  }
  try {
    // The resume mark belongs to the card task that built this customer, once.
    if (auto it = a_.draft_bindings.find(cid); it != a_.draft_bindings.end()) {
      const QString key = it->second.task_key;
      a_.draft_bindings.erase(it);
      build_task_set(key, QStringLiteral("reported"), ojson(cid));
    }
  } catch (...) {
  }
  try {
    ops_._schedule_sync_local_json(cid);
  } catch (...) {
  }
  return appended;
}

bool AnswerStream::_keep_unsaved_answer(qint64 cid, const QString& text, const QString& error) {
  // A whole page on its way drops what a script writes now: the answer is held for the
  // redraw that follows.
  if (page_.page_coming()) return false;
  reply_._stop_think_timer();
  try {
    const QString row = unsaved_answer_row(text, error);
    const QString id = QString::number(cid);
    page_.run_js(QStringLiteral("(function(){var c=document.querySelector('.container');if(!c)return;") +
                 CLEAR_PLACEHOLDER + CLEAR_CURSORS +
                 QStringLiteral("var s=document.getElementById('vm-live-msg');if(s)s.remove();"
                                "var r=document.getElementById(") +
                 js_string(QStringLiteral("streaming-row-") + id) +
                 QStringLiteral(");document.querySelectorAll('[id=\"streaming-bubble-") + id +
                 QStringLiteral("\"]').forEach(function(e){if(!r||!r.contains(e))e.remove();});"
                                "var d=document.createElement('div');d.innerHTML=") +
                 js_string(row) +
                 QStringLiteral(";var n=d.firstElementChild;if(r)r.replaceWith(n);else c.appendChild(n);"
                                "window.scrollTo(0,document.body.scrollHeight);})();"));
    page_.mark_dom_dirty();
    // Drawn again by every drawing of his page while the user stays on it.
    s_._unsaved_answers[cid] << row;
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[未保存回复显示失败] ") + error_text(e));
    return false;
  }
}

bool AnswerStream::_append_ai_message_dom(qint64 cid, qint64 msg_id) {
  // While a whole page is on its way (the redraw after a stop, or a new card's page still
  // waiting for its turn), an append would act on the page that is going away and the
  // page that comes would lack the answer (a waiting one would even be dropped for it):
  // the caller draws the page again from the stored rows instead.
  if (page_.page_coming()) return false;
  try {
    AiMessage m;
    m.msg_id = msg_id;
    {
      auto conn = get_connection();
      auto c = conn->cursor();
      c.execute(QStringLiteral("SELECT content, thinking, search_text, search_source, created_at, thinking_time "
                               "FROM messages WHERE id=?"),
                {msg_id});
      const auto row = c.fetchone();
      c.close();
      conn->close();
      if (!row) return false;
      m.content = (*row)[0].toString();
      m.thinking = (*row)[1].toString();
      m.search_text = (*row)[2].toString();
      m.search_source = (*row)[3].toString();
      m.created = (*row)[4].toString();
      m.thinking_time = (*row)[5];
    }
    const QString html = reply_._render_ai_msg(m);
    if (html.isEmpty()) return false;
    const QString mid = QStringLiteral("msg-") + QString::number(msg_id);
    page_.run_js(
        // The first answer of a customer takes the place of the empty page's note.
        QStringLiteral("(function(){var c=document.querySelector('.container');if(!c)return;"
                       "document.querySelectorAll('.placeholder').forEach(function(e){e.remove();});") +
            CLEAR_PLACEHOLDER +
        QStringLiteral("var mid=") + js_string(mid) +
        QStringLiteral(";if(document.getElementById(mid))document.querySelectorAll('[id=\"'+mid+'\"]')"
                       ".forEach(function(e){e.remove();});var r=document.getElementById(") +
        js_string(QStringLiteral("streaming-row-") + QString::number(cid)) +
        QStringLiteral(");if(r)r.remove();document.querySelectorAll('.progress').forEach(function(e){e.remove();});"
                       "var s=document.getElementById('vm-live-msg');"
                       "document.querySelectorAll('.progress').forEach(function(e){e.remove();});"
                       "var d=document.createElement('div');d.innerHTML=") +
        js_string(html) +
        QStringLiteral(";var n=d.firstElementChild;if(!n)return;if(s)s.replaceWith(n);else c.appendChild(n);"
                       "window.scrollTo(0,document.body.scrollHeight);})();"));
    try {
      page_.mark_dom_dirty();
    } catch (...) {
    }
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[增量渲染失败] ") + error_text(e));
    return false;
  }
}

void AnswerStream::_refresh_profile_only(qint64 cid) {
  std::optional<DbRow> row;
  try {
    ReadLease lease;
    try {
      auto c = lease.cursor();
      c.execute(QStringLiteral("SELECT id, name, company, full_name, product_line, product_subline, status, "
                               "last_interaction, image_path, created_at, phone, role, focus, registration, note, "
                               "temperature, industry, exhibition_ids, customer_grade, time_window, time_logic "
                               "FROM customers WHERE id=?"),
                {cid});
      row = c.fetchone();
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[只刷档案失败] ") + error_text(e));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[只刷档案失败] ") + error_text(e));
  }
  if (!row) return;
  try {
    ops_._update_profile_panel_ui(row->values());
    const QString name = (*row)[1].toString();
    QString second = (*row)[3].toString();
    if (second.isEmpty()) second = (*row)[2].toString();
    ops_.set_top_customer_label(customer_header_text(name, second));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[右档渲染失败] ") + error_text(e));
  }
}

void AnswerStream::_finalize_enrich_wrapup(qint64 cid, std::optional<qint64> new_msg_id) {
  if (!a_._enrich_running || a_._enrich_current_cid != cid) return;
  try {
    a_._enrich_running = false;
    a_._enrich_consec_fail = 0;
    a_._enrich_last_finish_ts = QDateTime::currentMSecsSinceEpoch() / 1000.0;
    const auto [evidence, answer] = _finalize_enrich_evidence(new_msg_id);
    const CustomerQualityResult verdict = evaluate_customer_quality(evidence, answer);
    const QString highlight = verdict.quality ? verdict.reason : QString();
    ops_._enrich_mark(cid, true, verdict.quality, verdict.reason, verdict.score);
    const ojson raw = CONFIG.get("auto_enrich_daily");
    qint64 limit = 0;
    if (raw.is_number()) {
      limit = static_cast<qint64>(raw.get<double>());
    } else if (raw.is_string() && !raw.get<std::string>().empty()) {
      bool ok = false;
      limit = QString::fromStdString(raw.get<std::string>()).trimmed().toLongLong(&ok);
      if (!ok) throw std::invalid_argument("invalid literal for int() with base 10: '" + raw.get<std::string>() + "'");
    }
    if (limit == 0) limit = 10;
    const int today = ops_._enrich_quota();
    const int pending = _finalize_enrich_pending();
    if (!highlight.isEmpty()) {
      ops_.show_toast(QStringLiteral("🉑 优质客户 ") + QString::number(verdict.score) + QStringLiteral(" 分：") + highlight);
      log_line(QStringLiteral("[自动补全] 优质 id=") + QString::number(cid) + QStringLiteral("｜") +
               QString::number(verdict.score) + QStringLiteral(" 分｜") + highlight);
    } else {
      ops_.show_toast(QStringLiteral("自动补全完成：今日 ") + QString::number(today) + QLatin1Char('/') +
                      QString::number(limit) + QStringLiteral("，队列剩余 ") + QString::number(pending));
      log_line(QStringLiteral("[自动补全] 完成 id=") + QString::number(cid) + QStringLiteral("｜今日 ") +
               QString::number(today) + QLatin1Char('/') + QString::number(limit) + QStringLiteral("｜剩余 ") +
               QString::number(pending));
    }
    ops_._update_enrich_pill();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[自动补全收尾失败] ") + error_text(e));
  }
}

std::pair<QString, QString> AnswerStream::_finalize_enrich_evidence(std::optional<qint64> new_msg_id) {
  if (!new_msg_id || *new_msg_id == 0) return {};
  try {
    std::optional<DbRow> row;
    {
      ReadLease lease;
      auto c = lease.cursor();
      c.execute(QStringLiteral("SELECT search_text, content FROM messages WHERE id=?"), {*new_msg_id});
      row = c.fetchone();
    }
    if (row) return {(*row)[0].toString(), (*row)[1].toString()};
  } catch (...) {
  }
  return {};
}

int AnswerStream::_finalize_enrich_pending() {
  try {
    ReadLease lease;
    int n = 0;
    auto c = lease.cursor();
    c.execute(QStringLiteral("SELECT COUNT(*) FROM enrich_queue WHERE status='pending'"));
    if (auto row = c.fetchone()) n = (*row)[0].toInt();
    return n;
  } catch (...) {
    return 0;
  }
}

void AnswerStream::_finalize_schedule_time_logic(qint64 cid) {
  try {
    QTimer::singleShot(timings().follow_up_delay, this, [this, cid] { _finalize_deferred_time_logic(cid); });
  } catch (...) {
    _finalize_deferred_time_logic(cid);
  }
}

void AnswerStream::_finalize_deferred_time_logic(qint64 cid) {
  try {
    ops_._recalc_temperatures(cid);
  } catch (...) {
  }
  // The write takes the lock: a pooled job; the profile follows when it reports.
  jobs_.start([this, cid] {
    try {
      _finalize_write_time_logic(cid);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[时机推演联动失败] ") + error_text(e));
    }
    QMetaObject::invokeMethod(
        this,
        [this, cid] {
          try {
            if (answer_on_screen(s_, cid)) _refresh_profile_only(cid);
          } catch (...) {
          }
          Q_EMIT time_logic_done(cid);
        },
        Qt::QueuedConnection);
  });
}

void AnswerStream::_finalize_tree_follow(qint64 cid) {
  try {
    QString after;
    {
      ReadLease lease;
      auto c = lease.cursor();
      c.execute(QStringLiteral("SELECT product_line FROM customers WHERE id=?"), {cid});
      if (auto row = c.fetchone()) after = py_strip((*row)[0].toString());
    }
    std::optional<QString> in_tree;
    if (const auto groups = ops_._tree_groups_cache()) {
      for (const auto& [group, ids] : *groups) {
        if (ids.contains(cid)) {
          in_tree = group;
          break;
        }
      }
    }
    if (!after.isEmpty() && in_tree && *in_tree != after) {
      ops_._refresh_tree_by_mode();
      log_line(QStringLiteral("[左树] 分组变化 ") + (in_tree->isEmpty() ? QStringLiteral("空") : *in_tree) +
               QStringLiteral(" -> ") + after + QStringLiteral("，已自动刷新"));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[左树刷新判断失败] ") + error_text(e));
  }
}

void AnswerStream::_finalize_fallback_and_ammo(qint64 cid, bool appended, const QVariant& final_pl) {
  if (!appended) ops_.select_customer_by_id(cid);
  const QString pl = final_pl.isNull() ? QString() : final_pl.toString();
  if (!pl.isEmpty()) ops_._refresh_ammo_list(pl, cid);
}

// ---- failure --------------------------------------------------------------------------

void AnswerStream::_on_ai_failed(int customer_id, const QString& error_msg) {
  QObject* from = sender();
  const bool dropped = from && from->property(DROPPED).toBool();
  if (dropped || (from && s_._streaming.count(customer_id) && !owned_by(customer_id, from)) ||
      let_go(customer_id, from)) {
    // A writer whose answer a deletion took, an older writer of this customer, or one the
    // assistant let go of (which tells its own): its failure tells nothing here and must
    // not end the newer answer.
    log_line(QStringLiteral("[AI生成失败] cid=") + QString::number(customer_id) + QStringLiteral(" 错误信息: ") +
             error_msg);
    if (dropped) end_enrich_run_failed(a_, ops_, customer_id);
    _finalize_drop_finished_workers(from);
    ops_._refresh_busy_state();
    return;
  }
  end_failure(customer_id, error_msg, from);
}

void AnswerStream::fail_current(qint64 customer_id, const QString& error_msg) {
  end_failure(customer_id, error_msg, nullptr);
}

void end_enrich_run_failed(AnswerState& a, ChatWindowOps& ops, qint64 cid) {
  try {
    // Only the enrichment run's own customer ends the run.
    if (!a._enrich_running || a._enrich_current_cid != cid) return;
    a._enrich_running = false;
    ops._enrich_mark(cid, false);
    log_line(QStringLiteral("[自动补全] 失败 id=") + QString::number(cid) + QStringLiteral("，已重新排队"));
    a._enrich_consec_fail += 1;
    if (a._enrich_consec_fail >= 2) {
      a._enrich_paused = true;
      log_line(QStringLiteral("[自动补全] 连续失败 ") + QString::number(a._enrich_consec_fail) +
               QStringLiteral(" 次，已自动暂停"));
      try {
        ops.show_toast(QStringLiteral("自动补全连续失败，已自动暂停，请检查网络或 API 配置"));
      } catch (...) {
      }
    }
    ops._update_enrich_pill();
  } catch (...) {
  }
}

void AnswerStream::end_failure(qint64 cid, const QString& error_msg, QObject* writer) {
  try {
    if (auto it = _draft_timeouts.find(cid); it != _draft_timeouts.end()) {
      if (it->second) it->second->stop();
      _draft_timeouts.erase(it);
    }
  } catch (...) {
  }
  const bool on_screen = answer_on_screen(s_, cid);
  if (on_screen) {
    reply_._clear_live_status();
    reply_._clear_live_skeleton();
    // Its card of key signals says the report is on its way.
    reply_._clear_early_facts();
  }
  _handle_regen_failed(cid, writer);
  end_enrich_run_failed(a_, ops_, cid);
  // The answer has ended before its box is shown: nothing waits for it while the box is up.
  s_._streaming.erase(cid);
  if (on_screen)
    page_.run_js(QStringLiteral("(function(){") + CLEAR_PLACEHOLDER + CLEAR_CURSORS +
                 QStringLiteral("var r=document.getElementById(") +
                 js_string(QStringLiteral("streaming-row-") + QString::number(cid)) +
                 QStringLiteral(");if(r)r.remove();})();"));
  try {
    if (cid == -1) a_._general_search_running = false;
    for (auto it = s_._progress_map.begin(); it != s_._progress_map.end();)
      it = (it->first == cid || it->first < 0) ? s_._progress_map.erase(it) : std::next(it);
    _finalize_drop_finished_workers(writer);
    if (answer_on_screen(s_, cid)) {
      // A whole page on its way was drawn before the failure, perhaps with the card run
      // still in progress: the clean-up above reached only the page it replaces.
      if (page_.page_coming())
        ops_._render_customer_chat_area(cid, stored_product_line(cid));
      else
        reply_._rerender_with_progress(writer);
    }
    log_line(QStringLiteral("[AI生成失败] cid=") + QString::number(cid) + QStringLiteral(" 错误信息: ") + error_msg);
    if (answer_on_screen(s_, cid) && !error_msg.contains(QStringLiteral("已停止"))) {
      if (writer) writer->setProperty(TOLD, true);
      if (error_msg == KEY_REFUSED_401)  // the key's fault, not the network's or the balance's
        ops_.warning(QStringLiteral("API Key 无效"), QStringLiteral("AI 生成失败：") + error_msg);
      else
        ops_.warning(QStringLiteral("网络或接口异常"),
                     QStringLiteral("AI 生成失败，请检查网络或 API 余额。\n错误详情：") + error_msg);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[致命拦截] _on_ai_failed 内部报错: ") + error_text(e));
  }
  ops_._refresh_busy_state();
}

bool AnswerStream::failure_told(const QObject* writer) { return writer && writer->property(TOLD).toBool(); }

void AnswerStream::_handle_regen_failed(qint64 customer_id, const QObject* writer) {
  if (!own_regen(customer_id, writer)) return;  // none, or another answer of the customer
  a_._regen_pending.reset();
  try {
    ops_.show_toast(QStringLiteral("重新生成失败，已保留原内容"));
  } catch (...) {
  }
}

void AnswerStream::_on_ai_slow(int cid, const QString& msg) {
  try {
    log_line(QStringLiteral("[出稿提示] cid=") + QString::number(cid) + QLatin1Char(' ') + msg);
    if (answer_on_screen(s_, cid)) ops_.show_toast(msg);
  } catch (...) {
  }
}

// ---- no-text guard --------------------------------------------------------------------

void AnswerStream::_arm_draft_timeout(qint64 cid, std::optional<double> secs_in) {
  try {
    const double secs = secs_in.value_or(timings().draft_text_guard.count() / 1000.0);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    if (auto it = _draft_timeouts.find(cid); it != _draft_timeouts.end() && it->second) {
      it->second->stop();
      it->second->deleteLater();
    }
    _draft_timeouts[cid] = timer;
    connect(timer, &QTimer::timeout, this, ui_safe([this, cid, secs] {
              try {
                const auto it = s_._streaming.find(cid);
                if (it == s_._streaming.end() || !it->second.content.isEmpty()) return;
                log_line(QStringLiteral("[出稿兜底] cid=") + QString::number(cid) + QLatin1Char(' ') + secs_text(secs) +
                         QStringLiteral(" 秒无任何正文 → 判失败并撤销骨架"));
                // A request still being prepared is cancelled by dropping its record.
                for (const QPointer<QThread>& t : QList<QPointer<QThread>>(s_.answer_ai_workers)) {
                  auto* w = qobject_cast<AIWorker*>(t.data());
                  if (w && w->customer_id == cid && w->isRunning()) {
                    try {
                      w->stop();
                    } catch (...) {
                    }
                  }
                }
                fail_current(cid, QStringLiteral("出稿超时：模型 ") + secs_text(secs) +
                                      QStringLiteral(" 秒没有返回任何内容，请点「重新生成」重试"));
              } catch (const std::exception& e) {
                log_line(QStringLiteral("[出稿兜底异常] ") + error_text(e));
              }
            }, QStringLiteral("_check")));
    timer->start(static_cast<int>(secs * 1000));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[出稿兜底启动失败] ") + error_text(e));
  }
}

void AnswerStream::_cancel_draft_timeout(qint64 customer_id) {
  try {
    auto it = _draft_timeouts.find(customer_id);
    if (it == _draft_timeouts.end()) return;
    if (it->second) {
      it->second->stop();
      it->second->deleteLater();
    }
    _draft_timeouts.erase(it);
  } catch (...) {
  }
}

bool AnswerStream::draft_timeout_armed(qint64 cid) const {
  const auto it = _draft_timeouts.find(cid);
  return it != _draft_timeouts.end() && it->second && it->second->isActive();
}

bool AnswerStream::shut_down(int wait_ms) {
  QElapsedTimer t;
  t.start();
  for (const QPointer<QThread>& th : s_.answer_ai_workers)
    if (auto* w = qobject_cast<AIWorker*>(th.data())) w->stop();
  bool all = true;
  for (const QPointer<QThread>& th : s_.answer_ai_workers)
    if (th && !th->wait(QDeadlineTimer(std::max<qint64>(0, wait_ms - t.elapsed())))) all = false;
  return jobs_.waitForDone(static_cast<int>(std::max<qint64>(0, wait_ms - t.elapsed()))) && all;
}

}  // namespace vm
