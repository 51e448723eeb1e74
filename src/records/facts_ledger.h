#pragma once
// The facts ledger (`customer_facts`): small sourced statements about a customer, each
// with owner, source and confidence, written once each. A fact whose write fails waits
// in data/facts_pending.jsonl until a later drain writes it. Facts owned by "sales" are
// audit material only and are never copied into a customer's profile fields.
#include <QString>
#include <QStringList>
#include <map>
#include <vector>

#include "core/config_store.h"

namespace vm {

// Confidence ranks: high 3, mid 2, low 1.
extern const std::map<QString, int> _FACT_CONF_RANK;
inline constexpr int _PENDING_FACTS_MAX = 5000;

// The pending file beside the database.
QString _pending_facts_path();

// Writes one fact (key trimmed and lower-cased, value trimmed and cut to 200
// characters, owner and confidence checked). `customer_id` is a number or a text that
// reads as one. True when the fact is in the ledger afterwards (also when it already
// was). A failed write is queued in the pending file (unless it comes from there). A
// customer that no longer exists (deleted while its report was coming) gets no fact:
// false, logged, and nothing queued.
// Commits the thread's pooled connection: callers commit their own work first.
bool record_fact(const ojson& customer_id, const QString& key, const QString& value,
                 const QString& owner = QStringLiteral("customer"), const QString& source = {},
                 const QString& confidence = QStringLiteral("mid"), bool _from_queue = false);

// Appends one pending fact (members customer_id, key, value, owner, source,
// confidence) keeping at most the newest 5000 lines. False when it cannot be written.
bool _queue_pending_fact(const ojson& rec);

// Replays the pending file; returns the number of facts written back. A line of a
// customer that no longer exists leaves the file unreplayed. At most one drain runs at a
// time; a second call returns 0 at once. Never throws.
int drain_pending_facts();

struct FactRow {
  QString key, value, owner, source, confidence;
  bool operator==(const FactRow&) const = default;
};
// The customer's facts (optionally of one key and owner), highest confidence first.
std::vector<FactRow> get_facts(const ojson& customer_id, const QString& key = {}, const QString& owner = {});

// The customer's distinct products (key "product", owner "customer"), best first, at
// most max(1, limit) of them; a limit of 0 counts as 2.
QStringList customer_products(const ojson& customer_id, int limit = 2);

// Records the products of a finished report's 产品线 line (at most 8). Returns how many
// the ledger accepted.
int record_report_facts(const ojson& customer_id, const QString& answer);

}  // namespace vm
