#pragma once
// Recognising a stored customer from a card: full name, then trade name, then phone;
// and finding a contact person by name and company. Read-only.
//
// The lookup answers from a memo of every customer's dedupe key and phone tail (hashed)
// instead of reading the whole table on each call: one shared base for the process and
// a small overlay per connection. The memo follows the table through
// `customer_key_log`, a small change log that triggers on `customers` fill (created by
// `ensure_customer_key_log`, under the write lock); without that log the lookup reads
// the table as a whole. Every memo hit is checked against the row.
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace vm {

class DbConnection;

struct DedupeHit {
  qint64 id = 0;
  QString reason;  // "全称相同", "字号相同", "手机号相同", or "" for no hit
  bool operator==(const DedupeHit&) const = default;
};

// The card's dedupe key, with a key whose value part is empty ("co:" of a company that
// is only a legal suffix) treated as no key, so such cards never match each other.
QString effective_dedupe_key(const QString& company, const QString& full_name, const QString& phone);

// Every digit of a phone text, in order.
QString phone_digits(const QString& phone);

// The stored customer the card belongs to; (0, "") when none. A phone hit never
// joins two cards that name different companies. With `conn` the lookup
// reads through it (and sees the caller's open transaction); without, through the
// thread's pooled connection, handed back untouched. Never throws.
DedupeHit find_customer_by_dedupe(const QString& company = {}, const QString& full_name = {},
                                  const QString& phone = {}, DbConnection* conn = nullptr);

// Every stored customer the card may belong to, best first: the same key (ascending
// id), then the same phone (ascending id), a phone of another company left out. The
// first is what find_customer_by_dedupe answers. Throws on a database error.
std::vector<DedupeHit> find_customer_candidates(const QString& company, const QString& full_name,
                                                const QString& phone, DbConnection* conn = nullptr);

struct SamePerson {
  qint64 id = 0;
  QString name, company, full_name, product_line;
};
// The stored customer with exactly this contact name, qualified by the company's
// comparison key when one is given (the full name when the company is empty): equal to the
// key of the stored company or full name (the first such row), else held in one of them by
// the only row that holds it. A row whose registered name (its full name, else a company
// that is one) is not the card's is another company's person and never matches. Never
// throws.
std::optional<SamePerson> find_same_person(const QString& name, const QString& company = {},
                                           const QString& full_name = {});

// Creates the change log and its triggers when missing. Call under the write lock.
void ensure_customer_key_log(DbConnection& conn);
// Drops log rows that every memo has long read (keeps the newest `keep`). Under the lock.
void prune_customer_key_log(DbConnection& conn, qint64 keep = 10000);

// Builds or brings up to date the memo the lookups share, through the thread's pooled
// connection when it is outside a transaction; call it before taking the write lock,
// so no writer waits on a build. Never throws.
void prepare_dedupe_memo();

// Test access: forget the shared memo and this thread's overlays.
void _reset_dedupe_memo();

}  // namespace vm
