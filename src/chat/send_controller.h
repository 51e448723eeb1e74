#pragma once
// Everything sent from the composer: the routing to its handler, the chat text turn with
// an open customer (message stored, reported quote captured, today's pushed intel marked
// sent, pain point read, bubble and placeholder shown, answer streamed once its message
// list has arrived) and the offline follow-up note.
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>

#include "chat/message_store.h"

namespace vm {

class AnswerStream;
class ChatWindowOps;
class DbCursor;
class PageSink;
class PromptListJobs;
class QuoteCapture;
class SendOps;
struct AnswerState;
struct ChatLiveState;
struct PromptMessages;

// Stores the salesperson's text as a "user" message of the customer and sets its
// last_interaction, in one transaction. None (logged) when nothing was stored; empty
// content stores nothing and counts as stored (a row without an id).
std::optional<StoredMessage> _save_user_message(qint64 cid, const QString& content);

// On the caller's cursor, inside its transaction: the banner's intel item of the customer
// (when not 0) and the links pushed `today` for the working exhibition and industry, not
// yet used, become "sent" (the banner's item with its "sent" feedback row through
// `feedback`), and the next waiting link is promoted. `current_ind` is the working
// industry; the links are found under its intel industry key.
void mark_intel_links_sent(DbCursor& c, qint64 cid, qint64 banner_intel_id, const QString& today,
                           const QString& current_ex, const QString& current_ind,
                           const std::function<void(DbCursor&, qint64, qint64, const QString&)>& feedback);

// Marks today's radar intel of the customer for the working exhibition and industry as
// sent (and the banner's item, with its feedback row), and promotes the next waiting
// link. Rolled back silently on any error.
void mark_intel_sent(qint64 cid, qint64 banner_intel_id, const QString& current_ex, const QString& current_ind);

// The user bubble and the answer placeholder scripts of a chat turn. A stored message
// (an id) gets the row a redraw draws, with its copy, edit and delete buttons.
QString user_bubble_script(const QString& text, const StoredMessage& stored = {});
QString answer_placeholder_script();

class SendController : public QObject {
  Q_OBJECT
 public:
  SendController(ChatLiveState& state, AnswerState& answers, PageSink& page, ChatWindowOps& ops, SendOps& send,
                 AnswerStream& stream, QuoteCapture& quotes, PromptListJobs* prompt_jobs, QStringList& pending_files,
                 QPushButton* btn_send, QObject* parent = nullptr);

  void on_send_clicked();
  void _handle_offline_note(const QString& text);
  void _handle_customer_chat_text(const QString& text);

  // A stop: message lists still being assembled are dropped.
  void cancel_pending_lists();

 Q_SIGNALS:
  // The writer of a chat turn was started (tests).
  void writer_started(qint64 cid, QObject* writer);
  // A line of the customer's was stored into the conversation.
  void customer_message_stored(qint64 cid);

 private:
  void on_messages_ready(quint64 id, const PromptMessages& messages);
  void on_messages_failed(quint64 id, const QString& error);

  ChatLiveState& s_;
  AnswerState& a_;
  PageSink& page_;
  ChatWindowOps& ops_;
  SendOps& send_;
  AnswerStream& stream_;
  QuoteCapture& quotes_;
  QPointer<PromptListJobs> prompt_jobs_;
  QStringList& pending_files_;
  QPointer<QPushButton> btn_send_;
  struct Pending {
    qint64 cid = 0;
    bool use_thinking = false;
  };
  std::map<quint64, Pending> lists_;  // message lists under way, by job id
};

}  // namespace vm
