#pragma once
// What a salesperson's line left in its customer's record when a statement of the
// customer was taken from it: the entry appended to the chat digest and its 「客户表态」
// timeline event, tied to the line's message id. Deleting the line takes back what came
// of it alone: one occurrence of its entry (an identical entry of another line stays)
// and its own event. Every call works on the caller's cursor, inside its write
// transaction, and throws what a statement throws.
#include <QString>
#include <optional>

namespace vm {

class DbCursor;

// Creates the table of ties when the file has none yet (the first tie does; the reads and
// the take-back find none without it).
void ensure_message_quotes(DbCursor& cur);

// Ties to message `msg_id` of `cid` the digest entry it left and its event (0: none).
void note_message_quote(DbCursor& cur, qint64 cid, qint64 msg_id, const QString& entry, qint64 event_id);

// How many statements the messages of `cid` with ids from `from` (up to `upto` when
// given) left in the record.
int count_message_quotes(DbCursor& cur, qint64 cid, qint64 from, std::optional<qint64> upto = std::nullopt);

// Takes back what those messages left: for each tie, the newest whole occurrence of its
// entry in the digest and its event; the ties go too. Returns how many ties went.
int take_back_message_quotes(DbCursor& cur, qint64 cid, qint64 from, std::optional<qint64> upto = std::nullopt);

// The digest without the newest occurrence of `entry` that stands whole between the
// digest's "；" separators, with one separator beside it; unchanged when none does (an
// entry the digest's cut has reached).
QString digest_without_entry(const QString& digest, const QString& entry);

}  // namespace vm
