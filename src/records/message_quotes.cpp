/*
 * Records which digest entry and event a message left, and undoes them when messages go.
 * note_message_quote creates the table if needed and inserts a tie; the count and the take-back
 * first ask has_ties, so on a file without the table they return 0 and change nothing. Both build
 * their condition from range_sql and range_params, so for the same bounds they cover the same
 * ties. The take-back edits the digest in memory through digest_without_entry and writes it back
 * once.
 */
#include "records/message_quotes.h"

#include <algorithm>

#include "db/db.h"
#include "records/customer_record.h"

namespace vm {

namespace {

const QString SEPARATOR = QStringLiteral("；");

// The range of a deletion: the customer's messages from `from`, up to `upto` when given.
QString range_sql(std::optional<qint64> upto) {
  return upto ? QStringLiteral("customer_id = ? AND msg_id >= ? AND msg_id <= ?")
              : QStringLiteral("customer_id = ? AND msg_id >= ?");
}

// The order follows the placeholders of range_sql; `upto` must be given to both functions or to
// neither.
DbParams range_params(qint64 cid, qint64 from, std::optional<qint64> upto) {
  DbParams p{cid, from};
  if (upto) p << *upto;
  return p;
}

// Whether the file has the table yet: reads never create it.
bool has_ties(DbCursor& cur) {
  cur.execute(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'message_quotes'"));
  return cur.fetchone().has_value();
}

}  // namespace

void ensure_message_quotes(DbCursor& cur) {
  cur.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS message_quotes (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                             "customer_id INTEGER, msg_id INTEGER, entry TEXT, event_id INTEGER DEFAULT 0)"));
  cur.execute(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_message_quotes_msg ON message_quotes(customer_id, msg_id)"));
}

void note_message_quote(DbCursor& cur, qint64 cid, qint64 msg_id, const QString& entry, qint64 event_id) {
  ensure_message_quotes(cur);
  cur.execute(QStringLiteral("INSERT INTO message_quotes (customer_id, msg_id, entry, event_id) VALUES (?, ?, ?, ?)"),
              {cid, msg_id, entry, event_id});
}

int count_message_quotes(DbCursor& cur, qint64 cid, qint64 from, std::optional<qint64> upto) {
  if (!has_ties(cur)) return 0;
  cur.execute(QStringLiteral("SELECT COUNT(*) FROM message_quotes WHERE ") + range_sql(upto), range_params(cid, from, upto));
  const auto row = cur.fetchone();
  return row ? (*row)[0].toInt() : 0;
}

int take_back_message_quotes(DbCursor& cur, qint64 cid, qint64 from, std::optional<qint64> upto) {
  if (!has_ties(cur)) return 0;
  const DbParams params = range_params(cid, from, upto);
  // Newest tie first, because digest_without_entry removes the last occurrence: equal entries
  // leave from the end of the digest inward.
  cur.execute(QStringLiteral("SELECT entry, event_id FROM message_quotes WHERE ") + range_sql(upto) +
                  QStringLiteral(" ORDER BY msg_id DESC, id DESC"),
              params);
  const std::vector<DbRow> ties = cur.fetchall();
  if (ties.empty()) return 0;
  cur.execute(QStringLiteral("SELECT COALESCE(chat_digest, '') FROM customers WHERE id = ?"), {cid});
  const auto row = cur.fetchone();
  const QString before = row ? (*row)[0].toString() : QString();
  QString digest = before;
  for (const DbRow& tie : ties) {
    digest = digest_without_entry(digest, tie[0].toString());
    const qint64 event_id = tie[1].toLongLong();
    // 0 means the tie has no event; the customer id in the condition keeps another customer's
    // event out of reach.
    if (event_id > 0)
      cur.execute(QStringLiteral("DELETE FROM customer_events WHERE id = ? AND customer_id = ?"), {event_id, cid});
  }
  // Skipped when no entry was found whole or the customer's row is gone; the ties are deleted in
  // either case.
  if (row && digest != before) update_customer(cur, cid, {{QStringLiteral("chat_digest"), digest}});
  cur.execute(QStringLiteral("DELETE FROM message_quotes WHERE ") + range_sql(upto), params);
  return int(ties.size());
}

QString digest_without_entry(const QString& digest, const QString& entry) {
  if (entry.isEmpty()) return digest;
  // An entry may hold the separator itself: it is found as text, whole where it starts
  // and ends at the digest's edge or at a separator.
  for (qsizetype at = digest.lastIndexOf(entry); at >= 0; at = at > 0 ? digest.lastIndexOf(entry, at - 1) : -1) {
    const qsizetype end = at + entry.size();
    const bool starts = at == 0 || digest.mid(at - SEPARATOR.size(), SEPARATOR.size()) == SEPARATOR;
    const bool ends = end == digest.size() || digest.mid(end, SEPARATOR.size()) == SEPARATOR;
    // The search goes on further left. It must stop after index 0, because lastIndexOf reads a
    // start of -1 as the end of the text and would begin anew.
    if (!starts || !ends) continue;
    QString out = digest;
    // Entry A in B；A goes with 2 characters from index 1, leaving B; in A；B it goes with 2 from
    // index 0, leaving B; alone it is min(1, 2) = 1 character.
    if (at > 0)
      out.remove(at - SEPARATOR.size(), entry.size() + SEPARATOR.size());  // with the separator before it
    else
      out.remove(0, std::min(digest.size(), end + SEPARATOR.size()));  // with the one after it, if any
    return out;
  }
  return digest;
}

}  // namespace vm
