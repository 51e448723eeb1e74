#pragma once
// The claim of recent radar intel for a customer a card run has just stored (or appended
// to): the intel of the working exhibition and industry inside the radar's window is
// scored against the customer, and the best items become new pushes, at most as many as
// the customer's situation allows. On the calling thread's pooled connection: the
// candidates are read and scored without the lock, and only the links of the chosen items
// are checked and written under DB_WRITE_LOCK, in one transaction. It scores every
// candidate, so it never runs on the GUI thread (the confirmation path runs it in a
// pooled job).
#include <QString>
#include <vector>

#include "db/db.h"
#include "intel/intel_fit.h"

namespace vm {

// What one claim writes with: the customer, the claim day and the working context.
struct RadarClaimTarget {
  qint64 customer_id = 0;
  QString today_str;  // "yyyy-MM-dd", stored as the pushes' intel_date
  QString current_ex;
  QString current_ind;
};

// Links the best-fitting intel to the customer and returns how many pushes it wrote.
// Customer id 0 returns at once. Never raises: a failure is rolled back and logged.
int claim_existing_radar(qint64 customer_id, const QString& current_ex, const QString& current_ind);

// Inner steps, on the claim's cursor.
// The window's candidates of the working exhibition and industry, of this tenant or none,
// without adverts, press releases and directory entries: id, content, detail_content,
// pub_date, intel_date, signal_type, product_line, downstream, country, action, industry,
// target_exhibition (NULLs but id and content read as "").
std::vector<DbRow> _fetch_candidate_radars(DbCursor& cursor, const QString& current_ex, const QString& current_ind);
// The intel view of a candidate row.
FitIntelView _radar_candidate_view(const DbRow& row);
// How many new pushes the customer's situation allows (3 when it cannot be told).
int _radar_claim_limit(DbCursor& cursor, qint64 customer_id);
// A candidate item with its fit.
struct ScoredCandidate {
  IntelFit fit;
  qint64 intel_id = 0;
};
// The rows that reach P1_FIT_PUSH, scored against the customer, best first (ties in row order).
std::vector<ScoredCandidate> _rank_radar_candidates(const std::vector<DbRow>& rows, const FitCustomerView& cust_view);
// Writes the pushes of the ranked items in their order, skipping items already linked to
// the customer, until `limit` are written; returns how many were.
int _do_claim(DbCursor& cursor, const RadarClaimTarget& target, const std::vector<ScoredCandidate>& ranked,
             int limit, bool start_pending);

}  // namespace vm
