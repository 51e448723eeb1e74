#pragma once
// What a customer's page gives back when the user opens it again: a line a job gave back
// while the page was away goes into his draft (the composer's unsent text), the pictures
// it did not file among his attachments, and the toast says where they went.
#include <QString>
#include <QStringList>

namespace vm {

struct ChatLiveState;

// Puts `line` into the draft of customer `cid` (above 0), before what the user had left
// typed there, once; `pictures` wait for his page's attachments. False for no customer
// or nothing to keep.
bool keep_in_draft(ChatLiveState& s, qint64 cid, const QString& line, const QStringList& pictures = {});
// Takes the pictures that wait for customer `cid`'s attachments (none a second time).
QStringList take_draft_pictures(ChatLiveState& s, qint64 cid);
// Every picture that waits in a draft (the upload clean-up keeps them).
QStringList draft_pictures(const ChatLiveState& s);

// How a toast names customer `cid`: his name, else his company; empty when he cannot be
// read (deleted meanwhile).
QString customer_short_name(qint64 cid);
// The toast's words for a line kept for the page of customer `name`: the line itself,
// and the pictures when some were kept with it.
QString kept_line_notice(const QString& name, const QString& line, bool pictures);
// The head of a failure's text for a short toast: up to its first full stop or colon.
QString failure_gist(const QString& error);

}  // namespace vm
