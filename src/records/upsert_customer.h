#pragma once
// The single write path of every card-building route: find the stored customer of a
// card (dedupe index, then the dedupe lookup, then the same-contact check), then fill
// the blanks of that customer or create a new one.
#include <QHash>
#include <QString>

#include "core/config_store.h"
#include "records/customer_dedupe.h"

namespace vm {

class DbConnection;
class DbCursor;

// Dedupe key to customer id, owned by an import run and passed with each of its rows.
using DedupeIndex = QHash<QString, qint64>;

struct UpsertResult {
  qint64 id = 0;
  QString action = QStringLiteral("skipped");  // "created", "updated" or "skipped"
  // SQLite's code when the write failed on the file or the disk (is_storage_failure_code),
  // which every later write would meet too; 0 otherwise.
  int storage_failure = 0;
  bool operator==(const UpsertResult&) const = default;
};

// Stores one card. With `conn` the caller owns the transaction: nothing is committed
// and no timeline entry is written, and a failure leaves the caller's transaction as it
// was before the call. Without, it is a write transaction of its own on the thread's
// pooled connection (a part of the thread's open one, if any), and the timeline entry
// follows in another. Takes the (re-entrant) write lock. Never throws: a failure gives
// (0, "skipped") and one log line, and says when the disk or the file failed.
UpsertResult upsert_customer(const ojson& payload, DbConnection* conn = nullptr,
                             const QString& source = QStringLiteral("截图"), DedupeIndex* index = nullptr);

// The stored customer a card of this contact belongs to, by the rule of the write path:
// a customer of the same company counts only when it has the card's contact (the same
// name or phone) whenever the card names one. (0, "") when none. Reads on `conn` (also
// inside its open transaction) and writes nothing. Never throws.
DedupeHit find_card_customer(DbConnection& conn, const QString& name, const QString& company,
                             const QString& full_name, const QString& phone);

// Registers the records' start-up work with the schema run: after it, the change log of
// the dedupe lookup is made when missing and the pending facts are replayed.
void install_records_startup();

// The blank-only write of a matched customer: every column is written only when it is
// NULL or empty (product line also when "未分类"); status and last interaction always.
// Then the show links follow the stored show list. Runs on the caller's cursor.
struct BlankFill {
  QString status, last_interaction;
  QString name, company, full_name, phone, registration, role, product_line, product_subline, note, industry,
      exhibition_ids, customer_grade;
};
void fill_customer_blanks(DbCursor& cursor, qint64 cid, const BlankFill& fill);

}  // namespace vm
