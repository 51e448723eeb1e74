#pragma once
// One stored message of a customer as one row of the chat page: the salesperson's own
// messages as right-hand bubbles with copy, edit and delete buttons, system notes as
// grey notes, everything else as an AI answer. The builders depend only on the message,
// the theme T and the thumbnails they are given.
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace vm {

class MsgHtmlCache;
class ThumbCache;

// A row of `messages` as the chat page reads it; a null text counts as empty.
struct ChatMessage {
  qint64 id = 0;
  QString role;  // "user", "system", anything else is an AI answer
  QString content;
  QString thinking;
  QString search_text;
  QString search_source;
  QString created_at;
  QVariant thinking_time;  // seconds; invalid when absent
};

// The row of a message, from `rows` when it is there unchanged, else drawn and kept.
QString _render_message(const ChatMessage& msg, MsgHtmlCache& rows, ThumbCache& thumbs);
// A system note: "📝 " and the escaped text, no buttons, no time line; the report of a
// posted practice review with its headings.
QString _render_system_msg(const QString& content);
// A file message of an attached document: its header line with the link to the stored
// copy (through the page whitelist) and the document's text as written, escaped.
QString _render_file_msg(qint64 msg_id, const QString& content, const QString& created);
// A user bubble, its copy, edit and delete buttons and its time line.
QString _render_user_msg(qint64 msg_id, const QString& content, const QString& created, ThumbCache& thumbs);

// The rows of a redraw, in order. The thumbnails that the rows not yet cached will ask
// for are made first, side by side on the thread pool; each row is then drawn as
// `_render_message` draws it.
QStringList render_message_rows(const QList<ChatMessage>& messages, MsgHtmlCache& rows, ThumbCache& thumbs);

}  // namespace vm
