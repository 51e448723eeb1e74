#pragma once
// The window's side of every AI writer: pieces buffered and shown in the chat page, the
// finished answer taken once, made ready, stored by a pooled job and shown in place, and
// failed answers and answers without text in time ended. Each streaming record names its
// writer: a late or repeated signal of an older writer never ends a newer answer.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QTimer>
#include <functional>
#include <map>
#include <optional>

#include "chat/answer_ops.h"
#include "records/page_draft_store.h"
#include "chat/answer_store.h"
#include "chat/stream_page.h"
#include "core/config_store.h"

namespace vm {

class AIWorker;
class PageSink;
class ReplyController;
struct ChatLiveState;

// What the starter of a writer chooses beyond the writer itself (a report asks for both
// watches; a chat turn, a regeneration or a one-line answer for neither).
struct WriterStart {
  bool slow_notice = false;  // its slow-answer notice reaches the user
  bool draft_guard = false;  // the no-text guard watches its answer
  // It takes no streaming record (the assistant's answer to a question asked before the
  // latest): nothing of it is drawn and the window is not busy with it.
  bool background = false;
  // The starter's own connections and records, made after this controller's and before
  // the writer runs: its slots of the writer's signals run after the stream's own.
  std::function<void(AIWorker&)> before_run;
  // What a run's report answers, when its starter knows: the message it follows (0: the
  // customer's newest when the writer starts) and the 公司全称 it was researched for, which
  // must still be the customer's when it is stored (empty: not bound to one).
  qint64 follows = 0;
  QString full_name;
};

// Ends the automatic enrichment run of `cid` as failed (its research or report failed,
// or it never started): the failed try is marked, two failures in a row pause the
// enrichment, and the pill is refreshed. Any other customer leaves the run alone.
void end_enrich_run_failed(AnswerState& a, ChatWindowOps& ops, qint64 cid);

class AnswerStream : public QObject {
  Q_OBJECT
 public:
  AnswerStream(ChatLiveState& state, AnswerState& answers, PageSink& page, ReplyController& reply,
               ChatWindowOps& ops, QObject* parent = nullptr);
  ~AnswerStream() override;

  // Starts the writer of `cid`'s answer: it becomes the writer of the customer's
  // streaming record (which the starter has made), its signals reach this controller, it
  // joins the window's writers (pruned once it has ended, stopped and waited for at the
  // close), and it runs.
  AIWorker* start_writer(qint64 cid, ojson messages, bool use_thinking, const QString& search_text,
                         const QString& search_source, const WriterStart& how = {});
  // Connects the signals of a writer to this controller: its text, its end and its
  // failure, and its slow-answer notice unless `slow_notice` is false (a chat turn, a
  // regeneration).
  void connect_writer(AIWorker* worker, bool slow_notice = true);

  // The user deletes the customer's messages from `from_msg` on: its answer asked for
  // after them, or still being prepared, ends, and nothing of it is stored or told (a
  // regeneration's record goes with it). False when no such answer runs.
  bool drop_answer(qint64 cid, qint64 from_msg);

  // ---- streaming ----
  void _on_chunk_received(int cid, const QString& chunk_type, const QString& text);
  void _flush_stream(qint64 cid);
  // The page was drawn in full: what it shows of each stream's thinking is what the
  // redraw drew, and the answer in view is written whole into it.
  void on_full_redraw();

  // ---- completion ----
  void _on_ai_finished(int customer_id, const QString& answer, const QString& reasoning, const QString& search_text,
                       const QString& search_source, double duration = 0.0);

  // ---- failure ----
  void _on_ai_failed(int customer_id, const QString& error_msg);
  // A failure without a sending writer (the guard, a failed preparation): it ends the
  // customer's current answer.
  void fail_current(qint64 customer_id, const QString& error_msg);
  // Clears a regeneration's record when its own writer failed (`writer`; none: a start
  // that failed before its writer existed).
  void _handle_regen_failed(qint64 customer_id, const QObject* writer = nullptr);
  // Whether the failure of `writer` was told here (its box).
  static bool failure_told(const QObject* writer);
  void _on_ai_slow(int cid, const QString& msg);

  // ---- no-text guard ----
  // Seconds default to the program's timings (150).
  void _arm_draft_timeout(qint64 cid, std::optional<double> secs = std::nullopt);
  void _cancel_draft_timeout(qint64 customer_id);
  bool draft_timeout_armed(qint64 cid) const;

  // At close: stop every writer, wait for them and the store jobs, at most `wait_ms`.
  bool shut_down(int wait_ms);

 Q_SIGNALS:
  // The follow-up timing of the customer has been worked out (tests).
  void time_logic_done(qint64 customer_id);
  // The completion chain of this answer has ended (stored and shown, or given up);
  // `whole` is false for an answer that was stopped or broke off.
  void completion_done(qint64 customer_id, qint64 new_msg_id, bool whole);

 private:
  struct Shown {
    const QObject* writer = nullptr;  // the answer it is of: another one starts from nothing
    qsizetype thinking = 0;  // UTF-16 units of the reasoning sent to the page
    QString body;            // the bubble text the page shows
    StreamBubbleText text;   // the bubble text of the answer so far
  };
  bool owned_by(qint64 cid, const QObject* writer) const;
  // A writer of the assistant's whose answer is no longer the one under way (a new
  // conversation, a stop or a newer question let go of it): its end is the assistant's
  // alone, and leaves the page and the answer under way as they are.
  bool let_go(qint64 cid, const QObject* writer) const;
  // Whether the regeneration's record of `cid` is that of `writer`'s answer.
  bool own_regen(qint64 cid, const QObject* writer) const;
  void end_failure(qint64 cid, const QString& error_msg, QObject* writer);
  std::pair<QString, QString> _ai_finished_prologue(qint64 cid, const QString& answer, const QString& reasoning,
                                                    const QString& search_text, const QString& search_source);
  // False for a second completion of the same writer (each writer completes once).
  bool _ai_finished_acquire_lock(qint64 cid, QObject* writer);
  void _dispatch_ai_finished(qint64 cid, const QString& answer, const QString& reasoning, const QString& search_text,
                             const QString& search_source, double duration, QObject* writer);
  void _on_store_done(qint64 cid, const AnswerStoreResult& r, QPointer<QObject> writer, bool stale);
  // How an answer that could not be stored was kept for its customer's page, which is
  // away: stored with his data, held for this session only, or not at all (nothing).
  KeepResult _finalize_ai_finished_ui(qint64 cid, const AnswerStoreResult& r, QObject* writer);
  // The automatic enrichment's end for this answer: its wrap-up, or its failure.
  void _finalize_enrich_end(qint64 cid, const AnswerStoreResult& r);
  void _finalize_drop_finished_workers(QObject* keep);
  void _finish_ai_finished_ui(qint64 cid, QObject* writer);
  bool _finalize_refresh_report_ui(qint64 cid, std::optional<qint64> new_msg_id, bool report = false);
  bool _append_ai_message_dom(qint64 cid, qint64 msg_id);
  // The answer of `cid` on the page in place of its stream, marked as not saved (`error`
  // says why); false when the page could not keep it.
  bool _keep_unsaved_answer(qint64 cid, const QString& text, const QString& error);

 public:
  // The closing steps of an answer, in the window's names.
  void _finalize_enrich_wrapup(qint64 cid, std::optional<qint64> new_msg_id);
  std::pair<QString, QString> _finalize_enrich_evidence(std::optional<qint64> new_msg_id);
  int _finalize_enrich_pending();
  void _finalize_schedule_time_logic(qint64 cid);
  void _finalize_deferred_time_logic(qint64 cid);
  void _finalize_tree_follow(qint64 cid);
  void _finalize_fallback_and_ammo(qint64 cid, bool appended, const QVariant& final_pl);

  void _refresh_profile_only(qint64 cid);

 private:
  ChatLiveState& s_;
  AnswerState& a_;
  PageSink& page_;
  ReplyController& reply_;
  ChatWindowOps& ops_;
  std::map<qint64, QPointer<QTimer>> _flush_timers;
  std::map<qint64, QPointer<QTimer>> _draft_timeouts;
  std::map<qint64, Shown> shown_;
  struct PendingStore {
    QPointer<QObject> writer;
    bool stale = false;
  };
  std::map<quint64, PendingStore> pending_stores_;  // store jobs under way
  quint64 next_store_ = 0;
  QThreadPool jobs_;
};

}  // namespace vm
