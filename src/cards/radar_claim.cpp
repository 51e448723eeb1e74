/*
 * Gives a customer their first or further radar pushes by scoring recent intel against the
 * customer's record. `claim_existing_radar` fetches the candidate rows, reads the customer, asks
 * for the limit and ranks the rows, all before it takes the write lock. Under the lock it checks
 * that the customer still exists, looks at the queue and lets `_do_claim` write the links. The
 * steps share one cursor, so each result is read out before the next statement runs. A missing
 * customer, no candidates or no row that scores high enough ends the claim with 0 and no lock
 * taken.
 */
#include "cards/radar_claim.h"

#include <algorithm>
#include <limits>

#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/show_entry.h"
#include "intel/intel_records.h"
#include "intel/intel_tags.h"
#include "records/customer_rules.h"

namespace vm {
namespace {

// New pushes by situation key; never more than 3.
int situation_limit(const QString& key) {
  // For example "partner" allows 2 and "dormant" 1; an unknown or empty key falls through to 3.
  if (key == QLatin1String("partner")) return 2;
  if (key == QLatin1String("dormant")) return 1;
  return 3;
}

}  // namespace

std::vector<DbRow> _fetch_candidate_radars(DbCursor& cursor, const QString& current_ex, const QString& current_ind) {
  // Values bind by position, so this order has to follow the placeholders: window start,
  // exhibition, whatever the industry fragment needs, then the tenant id. Moving a condition in
  // the SQL means moving its value here too.
  DbParams params{radar_window_start(), current_ex};
  const QString by_industry = IntelIndustryNames().sql_in(QStringLiteral("industry"), current_ind, params);
  params << current_tenant_id();
  // The COALESCE in the conditions matters as much as in the columns: a NULL signal_type compared
  // with NOT IN gives NULL, and the row would silently drop out of the candidates.
  cursor.execute(
      QStringLiteral("SELECT id, content, COALESCE(detail_content,''), COALESCE(pub_date,''), COALESCE(intel_date,''), "
                     "COALESCE(signal_type,''), COALESCE(product_line,''), COALESCE(downstream,''), "
                     "COALESCE(country,''), COALESCE(action,''), COALESCE(industry,''), "
                     "COALESCE(target_exhibition,'') FROM daily_intel WHERE intel_date >= ? AND "
                     "target_exhibition = ? AND ") +
          by_industry +
          QStringLiteral(" AND (COALESCE(tenant_id,'') = ? OR COALESCE(tenant_id,'') = '') AND "
                         "COALESCE(signal_type,'') NOT IN ('expo_ad','pr','yellow_page')"),
      params);
  return cursor.fetchall();
}

FitIntelView _radar_candidate_view(const DbRow& row) {
  FitIntelView v;
  // The indexes follow the SELECT list of `_fetch_candidate_radars`, so a column added in the
  // middle there shifts them here. Columns 0 (id) and 11 (target_exhibition) are not part of the
  // view; the ranking reads them straight from the row.
  v.content = row[1].toString();
  v.detail_content = row[2].toString();
  v.pub_date = row[3].toString();
  v.intel_date = row[4].toString();
  v.signal_type = row[5].toString();
  v.product_line = row[6].toString();
  v.downstream = row[7].toString();
  v.country = row[8].toString();
  v.action = row[9].toString();
  v.industry = row[10].toString();
  return v;
}

int _radar_claim_limit(DbCursor& cursor, qint64 customer_id) {
  try {
    cursor.execute(QStringLiteral("SELECT COALESCE(status,''), COALESCE(temperature,''), COALESCE(chat_digest,''), "
                                  "COALESCE(last_interaction,'') FROM customers WHERE id = ?"),
                   {customer_id});
    const auto row = cursor.fetchone();
    if (!row) return 3;
    // Whole calendar days since the last interaction; empty or unreadable is 0.
    const qint64 days = _p1_days_between((*row)[3].toString(), exh_beijing_today()).value_or(0);
    // The day count is 64 bits wide, so it is clamped before the cast; an absurd stored date then
    // ends at the int limit instead of wrapping to another sign.
    const int silent_days = static_cast<int>(
        std::clamp<qint64>(days, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    // A digest of nothing but white space counts as no chat.
    const bool has_chat = !py_strip((*row)[2].toString()).isEmpty();
    const QString key = compute_situation((*row)[0].toString(), (*row)[1].toString(), silent_days, has_chat);
    const int limit = situation_limit(key);
    log_line(QStringLiteral("[雷达认领] 局面=") + situation_info(key).name + QStringLiteral("｜本次最多投喂 ") +
             QString::number(limit) + QStringLiteral(" 条"));
    return limit;
  } catch (const std::exception& e) {
    // Caught here and not left to the claim's own handler, so a failed situation lookup costs only
    // the exact limit and the claim goes on with 3.
    log_line(QStringLiteral("[雷达认领-局面判定失败，用默认 3 条] ") + error_text(e));
    return 3;
  }
}

std::vector<ScoredCandidate> _rank_radar_candidates(const std::vector<DbRow>& rows, const FitCustomerView& cust_view) {
  std::vector<ScoredCandidate> kept;
  ShowCountries countries;
  for (const DbRow& row : rows) {
    IntelFit fit = _score_intel_fit(cust_view, _radar_candidate_view(row), std::nullopt, countries.of(row[11].toString()));
    // The threshold is inclusive: a score equal to P1_FIT_PUSH is kept.
    if (fit.score >= P1_FIT_PUSH) kept.push_back({std::move(fit), row[0].toLongLong()});
  }
  // The sort has to be stable to keep row order among ties: scores 80, 90, 80 come out as 90, the
  // first 80, the second 80. Since the limit cuts the list from the front, this order also decides
  // which of two equal items is written.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const ScoredCandidate& a, const ScoredCandidate& b) { return a.fit.score > b.fit.score; });
  return kept;
}

int _do_claim(DbCursor& cursor, const RadarClaimTarget& target, const std::vector<ScoredCandidate>& ranked,
             int limit, bool start_pending) {
  int count = 0;
  for (const ScoredCandidate& k : ranked) {
    // Only written pushes count towards the limit. With limit 2 and ranked items A, B, C, where A
    // is already linked, A is skipped and both B and C are written.
    if (count >= limit) break;
    // Looked up here, inside the caller's transaction, and not during scoring, so a link that
    // another writer added in between is still seen and not doubled.
    cursor.execute(QStringLiteral("SELECT id FROM customer_intel WHERE customer_id = ? AND intel_id = ?"),
                   {target.customer_id, k.intel_id});
    if (cursor.fetchone()) continue;
    _insert_customer_intel(cursor, target.customer_id, k.intel_id, target.today_str, target.current_ex,
                           target.current_ind, k.fit.score, k.fit.reason, k.fit.stage, start_pending);
    log_line(QStringLiteral("[雷达认领] fit=") + QString::number(k.fit.score) + QStringLiteral("｜") + k.fit.reason);
    ++count;
  }
  return count;
}

int claim_existing_radar(qint64 customer_id, const QString& current_ex, const QString& current_ind_in) {
  if (customer_id == 0) return 0;
  // The rows and the links of the working context are filed under its intel industry key.
  const QString current_ind = intel_industry_key(current_ex, current_ind_in);
  // The day is taken once, so the pushes of one claim carry the same date even when it runs past
  // midnight.
  const RadarClaimTarget target{customer_id, exh_beijing_today().toString(QStringLiteral("yyyy-MM-dd")), current_ex,
                                current_ind};
  int count = 0;
  try {
    ReadLease lease;
    const PooledConnectionPtr& conn = lease.connection();
    DbCursor c = conn->cursor();
    // Read and scored before the lock: only the writes of the chosen items wait for it.
    const std::vector<DbRow> rows = _fetch_candidate_radars(c, current_ex, current_ind);
    std::vector<ScoredCandidate> ranked;
    int limit = 0;
    if (!rows.empty()) {
      c.execute(QStringLiteral("SELECT COALESCE(status,''), COALESCE(industry,''), COALESCE(product_line,''), "
                               "COALESCE(product_subline,''), COALESCE(target_country,''), COALESCE(focus,''), "
                               "COALESCE(downstream,'') FROM customers WHERE id = ?"),
                {customer_id});
      if (const auto row = c.fetchone()) {
        FitCustomerView cust;
        cust.status = (*row)[0].toString();
        cust.industry = (*row)[1].toString();
        cust.product_line = (*row)[2].toString();
        cust.product_subline = (*row)[3].toString();
        cust.target_country = (*row)[4].toString();
        cust.focus = (*row)[5].toString();
        cust.downstream = (*row)[6].toString();
        // A blank downstream is derived from the product line, subline and focus for scoring only;
        // nothing is written back to the customer.
        if (cust.downstream.isEmpty()) {
          cust.downstream = _customer_downstream_text(cust.product_line, cust.product_subline, cust.focus);
        }
        limit = _radar_claim_limit(c, customer_id);
        ranked = _rank_radar_candidates(rows, cust);
      }
    }
    if (!ranked.empty()) {
      // An error rolls back while the lock is held: the next writer finds no write pending.
      WriteTransaction tx([&] { return conn; });
      // A customer deleted since it was read claims nothing.
      c.execute(QStringLiteral("SELECT 1 FROM customers WHERE id = ?"), {customer_id});
      if (c.fetchone()) {
        c.execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ? AND "
                                 "status IN ('unread', 'pending')"),
                  {customer_id});
        const auto queued = c.fetchone();
        // One flag for the whole claim, read before the first insert: with two unread or pending
        // pushes the count is 2 and the new ones are written with `start_pending` true, with none
        // it is false. The claim's own inserts do not change it between items.
        const bool start_pending = queued && (*queued)[0].toLongLong() != 0;
        count = _do_claim(c, target, ranked, limit, start_pending);
      }
      tx.commit();
    }
    if (count > 0) {
      log_line(QStringLiteral("[雷达认领] 新客户自动认领 ") + QString::number(count) + QStringLiteral(" 条高适配雷达"));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达认领失败] ") + error_text(e));
    // `count` may already hold the number of inserts when the commit throws. Those rows are rolled
    // back, so the caller must be told 0.
    count = 0;
  }
  return count;
}

}  // namespace vm
