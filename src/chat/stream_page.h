#pragma once
// The scripts that show a streaming answer in the chat page piece by piece: the new tail
// of the reasoning, and for the bubble the length of the text the page still shows and
// the new tail, cut and appended on the bubble's one text node. Offsets count UTF-16
// units, as the page's strings do. Pure functions.
#include <QString>

namespace vm {

// What the bubble shows of the answer so far: fenced code and the profile object left
// out, heading and bold marks and backticks removed, list marks as "· ".
QString stream_bubble_text(const QString& content);
// The length of the common beginning of two texts, in UTF-16 units, never splitting a
// surrogate pair.
qsizetype common_prefix(const QString& a, const QString& b);

// Appends `tail` to the reasoning body "live-thinking-body" when the page holds it.
QString thinking_tail_script(const QString& tail);
// Collapses "live-thinking-box" once the answer text has begun.
QString thinking_done_script();
// Keeps the first `keep` units of the bubble's text, appends `tail`; makes the row, the
// bubble and its text node at the end of the container when they are missing.
QString bubble_update_script(qint64 cid, qsizetype keep, const QString& tail);

}  // namespace vm
