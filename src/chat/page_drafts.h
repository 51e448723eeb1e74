#pragma once
// What a page gets back of what the user sent from it. There is one way back, whichever
// door a job leaves by (a failure, a stop, a dropped card, a question left unanswered;
// the page road or the new-card road): while the page is on screen the line goes before
// what its composer holds and the pictures join its attachments; while it is away both
// are kept for it with the customer's data (records/page_draft_store.h) and come back
// the same way when it is shown. The toast says which.
#include <QString>
#include <QStringList>

#include "chat/window_page.h"

class QObject;
class QThreadPool;

namespace vm {

class ChatWindowOps;
struct ChatLiveState;

enum class GivenBack {
  nothing,  // nothing to give, or a page that keeps nothing (a customer deleted meanwhile)
  on_page,  // into the composer and the attachments on screen
  kept,     // kept for the page until it is shown
};

// `line` before `typed` (once: a composer that holds it already keeps what it holds).
QString line_before(const QString& line, const QString& typed);

// Gives back to `from`, the page a job was sent from, what it did not file: on that page
// (or on the page of `filed_to`, the customer the job filed to since) into the composer
// and the attachments; away, kept for the page, which for a new card that filed to a
// customer is his. Of `pictures` only those no stored row names come back, once a job of
// `jobs` has told which (on `context`'s thread; the page is asked again then).
GivenBack give_back(ChatLiveState& s, ChatWindowOps& ops, const WindowPage& from, const QString& line,
                    const QStringList& pictures, QThreadPool& jobs, QObject* context, qint64 filed_to = 0);
// The same for pictures that no stored row can name yet (a run that still waits).
GivenBack give_back_now(ChatLiveState& s, ChatWindowOps& ops, const WindowPage& from, const QString& line,
                        const QStringList& pictures, qint64 filed_to = 0);

// The page of customer `cid` (or the new-card page, key 0) is being drawn: what was kept
// for it comes back, the line before the text `typed` there; returns the composer's text.
// The pictures that still exist join the attachments (`attach`).
QString take_kept_for_page(qint64 key, const QString& typed, QStringList& attach);

// A job started from the new-card page (or the welcome page) opens customer `cid`: what the
// user has typed there goes with the page onto his (his draft, which his page's drawing
// puts in the composer; the attachments stay as they are). Nothing while a page of
// somebody else is on screen.
void carry_new_card_text(ChatLiveState& s, const ChatWindowOps& ops, qint64 cid);

// The unsaved answers of customer `cid` for a drawing of his page: those kept for it, and
// those it drew already while the user has stayed on it (rows, in order).
QString unsaved_answers_for_page(ChatLiveState& s, qint64 cid);
// An answer's row that could not be stored, marked unsaved.
QString unsaved_answer_row(const QString& text, const QString& error);
QString store_reason(const QString& error);

// How a toast names customer `cid`: his name, else his company; empty when he cannot be
// read (deleted meanwhile).
QString customer_short_name(qint64 cid);
// The toast's name of the page a give-back was kept for.
QString kept_page_name(const WindowPage& from, qint64 filed_to = 0);
// The toast's words for a line kept for the page of customer `name`: the line itself,
// and the pictures when some were kept with it.
QString kept_line_notice(const QString& name, const QString& line, bool pictures);
// The head of a failure's text for a short toast: up to its first full stop or colon.
QString failure_gist(const QString& error);

}  // namespace vm
