#pragma once
// A page's draft, and what a page gets back of what the user sent from it.
//
// Each page has one draft: what was typed there, the pictures attached or given back to it,
// and what a job gave back. The composer and the attachment strip show the draft of the
// page on screen; the drafts of the other pages wait in the window's state (ChatLiveState)
// and, for what the program told the user it kept, in the database with the customer's
// data (records/page_draft_store.h), until their page is shown again.
//
// There is one way back, whichever door a job leaves by (a failure, a stop, a dropped
// card, a question left unanswered, the program's end; the page road or the new-card
// road): the line goes before what the page's draft holds and the pictures join its
// attachments, on screen or kept for the page. The toast says which.
#include <QString>
#include <QStringList>

#include "chat/window_page.h"

class QObject;
class QThreadPool;

namespace vm {

class ChatWindowOps;
struct ChatLiveState;

struct PageDraft {
  QString text;          // what the composer held
  QStringList pictures;  // the attachments, in the order added
  bool empty() const { return text.isEmpty() && pictures.isEmpty(); }
};

enum class GivenBack {
  nothing,     // nothing to give, or a page that keeps nothing (a customer deleted meanwhile)
  on_page,     // into the composer and the attachments on screen
  kept,        // kept for the page, in the database, until it is shown
  not_stored,  // the database refused the keep: held for the page until the program ends
};

// The key of a page's draft: a customer's id; 0 the page without a customer (the welcome
// page and the new-card page, where a send with pictures makes a new card); -1 the intel
// column, practice included.
qint64 draft_key(const WindowPage& page);

// The window has drawn a page: the composer and the strip show its draft. Coming from
// another page, that page's draft is kept with it and this page's own comes in, with what
// was kept for it in the database: the line before the text, the pictures that still
// exist among the attachments. Drawn again, the page keeps what its composer holds; asked
// for `anew` (＋ 新建客户 on the new-card page), what was kept for it comes in too.
void show_page_draft(ChatLiveState& s, ChatWindowOps& ops, bool anew = false);

// Gives back to `from`, the page a job was sent from, what it did not file: to that page's
// draft (or to the draft of `filed_to`, the customer the job filed to since): on screen
// into the composer and the attachments; away (or, once the program is ending, always)
// kept for the page, which for a new card that filed to a customer is his. Of `pictures`
// only those no stored row names come back, once a job of `jobs` has told which (on
// `context`'s thread; the page is asked again then; at the program's end it is told at once).
GivenBack give_back(ChatLiveState& s, ChatWindowOps& ops, const WindowPage& from, const QString& line,
                    const QStringList& pictures, QThreadPool& jobs, QObject* context, qint64 filed_to = 0);
// The same for pictures that no stored row can name yet (a run that still waits, a card
// not filed). `keep`: kept for the page even while it is on screen.
GivenBack give_back_now(ChatLiveState& s, ChatWindowOps& ops, const WindowPage& from, const QString& line,
                        const QStringList& pictures, qint64 filed_to = 0, bool keep = false);

// A job started from the new-card page (or the welcome page) opens customer `cid`: the
// page's draft (what was typed and attached there) becomes his, before what his draft
// held; his page's drawing then finds it in the composer. Nothing while a page of
// somebody else is on screen.
void carry_new_card_text(ChatLiveState& s, ChatWindowOps& ops, qint64 cid);

// Every picture the drafts of pages not on screen hold.
QStringList draft_pictures(const ChatLiveState& s);
// Customers `ids` were deleted: their drafts go with them.
void forget_drafts_of(ChatLiveState& s, const QList<qint64>& ids);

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
// The toast's words for a line kept (`how`: kept, or held without being stored) for the
// page of customer `name`: the line itself, and the pictures when some went with it.
QString kept_line_notice(const QString& name, const QString& line, bool pictures, GivenBack how = GivenBack::kept);
// The head of a failure's text for a short toast: up to its first full stop or colon.
QString failure_gist(const QString& error);

}  // namespace vm
