#pragma once
// Before a new chat text is stored for a customer, drop the lines that the customer's
// ten most recent stored messages or its stored transcripts already hold (compared
// without a leading date and time); short lines always stay.
#include <QString>

namespace vm {

// The lines of `new_chat_text` not yet on record, trimmed, joined by "\n". Reads on the
// thread's pooled connection and leaves the caller's open transaction alone. A database
// failure reaches the caller. Transcript events from id `events_from` on are not counted
// (0: all are): a run that has just stored its own transcript as events still appends it.
QString deduplicate_chat(qint64 customer_id, const QString& new_chat_text, qint64 events_from = 0);

// A line trimmed, its leading "2024-03-09 10:30" removed, trimmed again.
QString _chat_line_clean_form(const QString& line);

}  // namespace vm
