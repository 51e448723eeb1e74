#pragma once
// The chat pieces of AI answers that depend on the window's state: the live progress
// skeleton with its thinking timer and status line, the routing of worker progress to
// the customer on screen, the streaming bubble, the confirmation card, the evidence bar,
// the key-signals card and the debug dump. It writes the page through a PageSink and
// keeps the state the window owns in ChatLiveState; the window forwards its methods.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "chat/page_drafts.h"
#include "chat/reply_render.h"
#include "chat/window_page.h"
#include "records/page_draft_store.h"

namespace vm {

class EventWriter;
class PageSink;

// The threads of a worker list that its owner keeps in its own form, read at each use.
using WorkerThreads = std::function<QList<QPointer<QThread>>()>;

// The window's state that these pieces read and write (GUI thread only).
struct ChatLiveState {
  std::map<qint64, StreamRecord> _streaming;       // customer id → answer streaming for it
  std::map<qint64, ConfirmState> _confirm_states;  // customer id → pending company confirmation
  std::map<qint64, QString> _progress_map;         // owner key → latest progress text
  QStringList _pipeline_log;                       // last texts of a card without a customer row
  WorkerThreads pipeline_threads;                  // card-building threads; property "tmp_key"
  WorkerThreads ai_threads;                        // (an empty reader: no threads)
  // Threads the answer controllers start themselves (writers; card runs of a confirmation,
  // a deep dig or a re-search); the window's readers above include them.
  QList<QPointer<QThread>> answer_ai_workers;
  QList<QPointer<QThread>> answer_pipeline_workers;
  std::optional<qint64> current_customer_id;  // the customer on screen; -1 intel mode; none
  // The customer whose conversation the chat page was drawn for; none for any other page.
  // The page's message actions act on this customer, which can differ from the current
  // one after a refresh that leaves the page alone.
  std::optional<qint64> page_customer_id;
  // The intel assistant's conversation the chat page was drawn for: its thread, 0 for a
  // question that has no stored thread; none for any other page. The assistant's answer
  // streams only onto its own conversation's page.
  std::optional<qint64> intel_page_thread;
  bool is_creating_new_customer = false;
  // Practice is on screen (the intel mode's column holds it).
  bool _is_roleplay_mode = false;
  // With no customer open: the page drawn last is the new-card page (its hint, a card
  // being made, a card's question before it is stored). Every whole page written sets it.
  bool new_card_page = false;
  // The drafts of the pages not on screen, by page key (chat/page_drafts.h), and the key
  // of the page whose draft the composer and the attachments hold (none before the first
  // page is drawn). What a job kept for a page away waits in the database
  // (records/page_draft_store.h) until the page takes it.
  QHash<qint64, PageDraft> _drafts;
  std::optional<qint64> draft_page;
  // Per customer: the rows of the answers that could not be stored that his page has drawn
  // while the user stays on it, and those held for his page whose keeping the database
  // refused too.
  std::map<qint64, QStringList> _unsaved_answers;
  std::map<qint64, std::vector<UnsavedAnswer>> _unstored_answers;
};

class ReplyController : public QObject {
  Q_OBJECT
 public:
  using Clock = std::function<double()>;  // wall-clock seconds
  ReplyController(ChatLiveState& state, PageSink& page, QObject* parent = nullptr, Clock clock = {});
  ~ReplyController() override;

  // The stall watchdog's activity mark (the window's `_mark_activity`).
  void set_activity_mark(std::function<void(const QString&)> mark) { mark_activity_ = std::move(mark); }

  // Rows of stored answers and the pieces of a full redraw.
  QString _render_ai_msg(const AiMessage& m) const { return vm::_render_ai_msg(m); }
  QString _render_confirm_card(qint64 cid) const;
  QString _render_evidence_bar(qint64 cid) const;
  QString _streaming_html(qint64 cid) const;

  // The live skeleton.
  void _show_live_skeleton(std::optional<qint64> cid = std::nullopt);
  QString _live_skeleton_html(std::optional<qint64> cid = std::nullopt) const;
  bool _live_running(std::optional<qint64> cid = std::nullopt) const;
  // `ended`: a writer whose answer has just ended, which keeps no skeleton on the page
  // while its thread winds down.
  void _rerender_with_progress(const QObject* ended = nullptr);
  void _fill_live_progress(const QString& msg, bool only_before_think = false);
  void _clear_live_skeleton();
  // A run of `cid` (`ended`, its thread winding down) ended in a failure nothing else will
  // show: `text` stands on that customer's page, and the live skeleton goes unless other
  // work still runs.
  void _show_live_failure(qint64 cid, const QString& text, const QObject* ended = nullptr);
  // What a full redraw found in the body it built.
  void set_skeleton_ready_from_body(const QString& body);

  // Thinking timer and live status line.
  void _start_think_block();
  void _tick_think_elapsed();
  void _stop_think_timer();
  void _set_live_status(const QString& text);
  void _clear_live_status();
  // Set by the answer-stream flush once the thinking of the answer on screen is done.
  void set_think_generating(bool on) { _think_generating = on; }

  // Streaming bubble and the clean-up after an answer is shown.
  void _append_stream_to_dom(qint64 cid, const QString& full_content);
  void _cleanup_chat_after_finish(qint64 cid, std::optional<qint64> msg_id = std::nullopt);
  void _dump_chat_html();

  // Worker progress and conversation events.
  void _on_worker_progress(qint64 cid, const QString& msg);
  bool _progress_belongs_to_view(qint64 cid) const;
  void _ev(qint64 cid, const QString& kind, const QString& payload = {}, qint64 msg_id = 0);
  // Waits until every posted event row is stored (before the database closes), at most
  // `wait_ms` (-1: no bound). False when rows were still waiting at the bound.
  bool wait_for_events(int wait_ms = -1);

  // The key-signals card.
  void _show_early_facts(const QString& search_text);
  void _clear_early_facts();

  // State read by the window and by tests.
  bool live_skeleton_ready() const { return _live_skeleton_ready; }
  const QStringList& live_status_buffer() const { return _live_status_buffer; }
  const QString& live_status_text() const { return _live_status_text; }
  double live_think_start() const { return _live_think_start; }
  bool think_timer_running() const { return _think_timer && _think_timer->isActive(); }

 private:
  bool owner_on_screen(const QVariant& owner) const;
  QThread* first_running_pipeline_worker() const;
  bool any_worker_running(const QObject* except = nullptr) const;

  ChatLiveState& s_;
  PageSink& page_;
  Clock now_;
  std::function<void(const QString&)> mark_activity_;
  std::unique_ptr<EventWriter> events_;

  bool _live_skeleton_ready = false;
  QStringList _live_status_buffer;
  QString _live_status_text;
  double _live_think_start = 0.0;  // 0: no thinking block counting
  bool _think_generating = false;
  QPointer<QTimer> _think_timer;
};

}  // namespace vm
