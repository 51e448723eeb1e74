#pragma once
// The road from a finished card or research run to its AI report: the run logged, its
// worker and the page released, the full name announced, the empty-search guard, the
// route read from the sending worker, the report request built by a pooled job and the
// writer started with its streaming record, placeholder and no-text guard.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <set>

#include "chat/answer_ops.h"
#include "chat/page_drafts.h"
#include "core/config_store.h"

namespace vm {

class AnswerStream;
class PageSink;
class PipelineWorker;
class ReplyController;
struct ChatLiveState;

// The mark on a research worker whose report answers a card's upload message (its id).
inline constexpr char UPLOAD_MSG_ID[] = "upload_msg_id";

// Where a run came from, read from the worker's routing marks.
struct PipelineRoute {
  bool is_tungee = false;
  bool is_screenshot = false;
  QString _explicit_mode;
  bool _is_deep_dig = false;
  QString prompt_mode() const;
};
PipelineRoute route_of(const QObject* sender);

// What a run's report answers: the upload the run stored (0: the customer's newest message
// when the writer starts) and the 公司全称 it was researched for (empty: not bound to one).
struct ReportBasis {
  qint64 follows = 0;
  QString full_name;
};

class HandoffController : public QObject {
  Q_OBJECT
 public:
  HandoffController(ChatLiveState& state, AnswerState& answers, PageSink& page, ReplyController& reply,
                    AnswerStream& stream, ChatWindowOps& ops, QObject* parent = nullptr);
  ~HandoffController() override;

  // The slot of every card and research worker's `finished_all`.
  void _on_pipeline_done(qint64 customer_id, const QString& search_text, const QString& search_source,
                         const QString& full_name);
  // The same, with the route given (the slot reads it from the sender).
  void hand_off(qint64 customer_id, const QString& search_text, const QString& search_source,
                const QString& full_name, const PipelineRoute& route, QObject* sender);

  void _pipeline_log_and_cache(qint64 customer_id, const QString& search_text, const QString& search_source,
                               const QString& full_name);
  void _pipeline_cleanup(qint64 customer_id, QObject* sender);
  void _pipeline_announce(qint64 customer_id, const QString& search_source, const QString& full_name);
  std::pair<QString, bool> _pipeline_guard_empty_search(qint64 customer_id, const QString& search_text,
                                                        const QObject* sender = nullptr);
  void _pipeline_start_ai_worker(qint64 customer_id, const ojson& ai_messages, bool use_thinking,
                                 const QString& search_text, const QString& search_source,
                                 const ReportBasis& basis = {});
  void _pipeline_insert_placeholder_bubble();

  // The slot of every card and research worker's `failed`.
  void _on_pipeline_failed(qint64 cid, const QString& error_msg);
  void pipeline_failed(qint64 cid, const QString& error_msg, QObject* sender, double now);
  // A card run that filed what it read has ended: the copies of its pictures that no
  // stored row names (those it could not read) go; a card's picture bound for its report
  // stays.
  void discard_left_out_images(const PipelineWorker& run);
  // At close: no new writer starts; waits for the preparation jobs at most `wait_ms`.
  bool shut_down(int wait_ms);

 Q_SIGNALS:
  // A writer was started for the customer (tests and the window's bookkeeping).
  void writer_started(qint64 customer_id, QObject* writer);

 private:
  // The new card's own run failed while its card is being made: its draft ends; what the
  // run stored stays, and what it still holds goes back to the new-card page, or to the
  // page of the customer it filed to (`filed_to`).
  GivenBack _restore_draft_on_failure(const PipelineWorker& run, qint64 filed_to);
  // The toast of a failed run whose line waits for the page of `name` (`how`: stored or not).
  void _show_kept_message(qint64 cid, const QString& error_msg, const QString& name, const PipelineWorker& run,
                          GivenBack how);
  // Hands those of `paths` that no stored row names to the window's discard, once a
  // pooled job has checked them.
  void discard_unstored(const QStringList& paths);
  void _show_error_message(qint64 cid, const QString& error_msg, QObject* sender, double now);
  void _on_request_ready(qint64 cid, quint64 job, const ojson& list, const QString& error, bool use_thinking,
                         const QString& evidence, const QString& source, const ReportBasis& basis);

  ChatLiveState& s_;
  AnswerState& a_;
  PageSink& page_;
  ReplyController& reply_;
  AnswerStream& stream_;
  ChatWindowOps& ops_;
  QThreadPool jobs_;
  quint64 next_job_ = 0;
  std::set<qint64> card_reports_;  // customers whose card report is being written
};

}  // namespace vm
