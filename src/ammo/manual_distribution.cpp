/*
 * Pushes one intel item to matching customers of its show, in two phases. The plan reads the item,
 * lists the candidates and picks and scores customers up to the limit before the write lock is
 * taken; the write phase then repeats the checks under the lock, inserts, and fills freed places
 * from candidates the plan never reached. Both phases use the same filter and score functions and
 * the same connection. The write commits as a whole or not at all.
 */
#include "ammo/manual_distribution.h"

#include <QStringList>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/sql_like.h"
#include "db/write_transaction.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/show_entry.h"
#include "intel/intel_records.h"

namespace vm {

namespace {

const QString MANUAL_REASON = QStringLiteral("销售手动分发，指定推给该客户");

// Entries of a free text list, trimmed, empty ones dropped. "、" separates sub-lines only.
QStringList entries(const QString& text, bool dun_separates) {
  static const QRegularExpression subs = uregex(QStringLiteral("[,，、]"));
  static const QRegularExpression lines = uregex(QStringLiteral("[,，]"));
  QStringList out;
  for (const QString& part : text.split(dun_separates ? subs : lines)) {
    const QString e = py_strip(part);
    if (!e.isEmpty()) out << e;
  }
  return out;
}

// Keeps NULL as an empty text for the optional columns of the fit views.
QString text_or_empty(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// Read by position in `_plan_manual_distribute`: a column added or moved here shifts the indexes
// used there.
const char* INTEL_SQL =
    "SELECT content, tags, intel_date, target_exhibition, industry, detail_content, pub_date, signal_type, "
    "product_line, downstream, country, action FROM daily_intel WHERE id = ?";

// The live customers bound to the show; their industry, the last column, decides with
// `IntelIndustryMatch`, as for the day's radar.
const char* CANDIDATES_SQL =
    "SELECT c.id, c.product_line, c.product_subline, c.status, c.target_country, c.focus, c.downstream, c.industry "
    "FROM customers c WHERE c.status NOT IN ('休眠', '已关闭') AND EXISTS ("
    "SELECT 1 FROM customer_exhibitions ce WHERE ce.customer_id = c.id AND ce.exhibition_name LIKE ? ESCAPE '\\')";

// Run once when planning and again under the write lock. It reads the database each time, so its
// answer may change between the two.
bool passes(DbConnection& conn, const ManualPlan& plan, const ManualPlan::Candidate& c) {
  return _match_manual_intel_to_customer(conn, c.id, c.view.product_line, c.view.product_subline, c.view.status,
                                         plan.intel_id, plan.intel_date, plan.target_ex, plan.industry_names,
                                         plan.tags.product_class, plan.tags.sub_word, plan.tags.dimension);
}

IntelFit score(const ManualPlan& plan, const ManualPlan::Candidate& c) {
  return _score_intel_fit(c.view, plan.intel, std::nullopt, plan.ex_country);
}

}  // namespace

// Tests run from cheap to costly: status against dimension in memory, then the customer's quota,
// then the tags, and last whether this customer already has the item. The first refusal ends it.
bool _match_manual_intel_to_customer(DbConnection& conn, qint64 cust_id, const QString& cust_pl,
                                     const QString& cust_sub, const QString& cust_status, qint64 intel_id,
                                     const QVariant& intel_date, const QString& target_ex,
                                     const QStringList& intel_industries, const QString& pl_tag,
                                     const QString& sub_tag, const QString& dim_tag) {
  // Customers in these states get no on-site or booth items, and those in the next list no general
  // market items. Other states are not limited here.
  static const QStringList cold = {QStringLiteral("待破冰"), QStringLiteral("静默中"), QStringLiteral("需激活")};
  static const QStringList hot = {QStringLiteral("跟进中"), QStringLiteral("合作客户")};
  if (cold.contains(cust_status) && (dim_tag == QStringLiteral("现场") || dim_tag == QStringLiteral("展位")))
    return false;
  if (hot.contains(cust_status) && dim_tag == QStringLiteral("市场")) return false;

  // One marker for each name, so rows filed under different names of the same industry count
  // together. The names are bound last, which is why this condition closes the WHERE clause in
  // both queries.
  const QString by_industry = QStringLiteral("industry IN (") +
                              QStringList(intel_industries.size(), QStringLiteral("?")).join(QStringLiteral(", ")) +
                              QLatin1Char(')');
  const auto with_industries = [&](DbParams params) {
    for (const QString& n : intel_industries) params << n;
    return params;
  };
  DbCursor c = conn.cursor();
  c.execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ? AND intel_date = ? "
                           "AND target_exhibition = ? AND ") +
                by_industry,
            with_industries({cust_id, intel_date, target_ex}));
  const auto n = c.fetchone();
  // The quota applies to the item's own date, show and industry, not to the day the push is made.
  if (n && (*n)[0].toLongLong() >= P2_PER_CUSTOMER_DAILY) return false;

  bool is_match = false;
  // "通用" fits everyone. Otherwise a sub-word, when present, decides alone and the product class is
  // not consulted.
  if (pl_tag == QStringLiteral("通用")) {
    is_match = true;
  } else if (!sub_tag.isEmpty()) {
    // Compares whole entries: "灯具、开关" matches "开关", while "开关面板" does not.
    is_match = !cust_sub.isEmpty() && entries(cust_sub, true).contains(sub_tag);
  } else {
    // Here "、" does not separate, so a product line "灯具、开关" matches just a tag spelled exactly so.
    is_match = !cust_pl.isEmpty() && entries(cust_pl, false).contains(pl_tag);
  }
  if (!is_match) return false;

  c.execute(QStringLiteral("SELECT 1 FROM customer_intel WHERE customer_id = ? AND intel_id = ? AND ") + by_industry +
                QStringLiteral(" LIMIT 1"),
            with_industries({cust_id, intel_id}));
  // An item already filed for this customer under one of the names is not pushed again.
  return !c.fetchone().has_value();
}

std::optional<ManualPlan> _plan_manual_distribute(DbConnection& conn, qint64 intel_id) {
  DbCursor c = conn.cursor();
  c.execute(QString::fromUtf8(INTEL_SQL), {intel_id});
  const auto row = c.fetchone();
  if (!row) return std::nullopt;
  const DbRow& r = *row;
  ManualPlan plan;
  plan.intel_id = intel_id;
  // Kept as the stored value and not as text, so the quota query compares it in its original type.
  plan.intel_date = r[2];
  plan.target_ex = r[3].toString();
  plan.industry = r[4].toString();
  // An item without show or industry takes the working ones. This must precede the lookups below,
  // which all build on the two fields.
  if (plan.target_ex.isEmpty()) plan.target_ex = current_show(DEFAULT_SHOW);
  if (plan.industry.isEmpty()) plan.industry = current_industry(DEFAULT_INDUSTRY);
  plan.industry_names = IntelIndustryNames().of(plan.industry);
  plan.tags = parse_intel_tags(r[1].toString());
  plan.intel = FitIntelView{r[0].toString(),        text_or_empty(r[5]),  text_or_empty(r[6]), r[2].toString(),
                            text_or_empty(r[7]),    text_or_empty(r[8]),  text_or_empty(r[9]), text_or_empty(r[10]),
                            text_or_empty(r[11]),   plan.industry};
  plan.ex_country = country_of_show(plan.target_ex);

  // `like_contains` goes with the query's ESCAPE clause. The EXISTS test yields a customer once,
  // even with several bindings that match.
  c.execute(QString::fromUtf8(CANDIDATES_SQL), {like_contains(plan.target_ex)});
  IntelIndustryMatch industry(plan.target_ex, plan.industry);
  for (const DbRow& cr : c.fetchall()) {
    if (!industry.accepts(cr[7].toString())) continue;
    ManualPlan::Candidate cand;
    cand.id = cr[0].toLongLong();
    // The view carries the item's industry, not the customer's own spelling, which `accepts` has
    // just matched.
    cand.view = FitCustomerView{cr[3].toString(), plan.industry,       cr[1].toString(),    cr[2].toString(),
                                text_or_empty(cr[4]), text_or_empty(cr[5]), text_or_empty(cr[6])};
    plan.candidates.push_back(std::move(cand));
  }
  // `next` ends at the first candidate not yet examined. If the limit were 2 and candidate 1
  // failed, 0 and 2 would be chosen and `next` would be 3.
  for (; plan.next < plan.candidates.size() && plan.chosen.size() < std::size_t(P2_MAX_CUSTOMERS_PER_INTEL);
       ++plan.next) {
    const ManualPlan::Candidate& cand = plan.candidates[plan.next];
    if (passes(conn, plan, cand)) plan.chosen.emplace_back(plan.next, score(plan, cand));
  }
  return plan;
}

// Must run inside a write transaction that the caller commits. Returns the number of customers
// served, or -1 when the item was deleted after planning; nothing has been written then.
int _write_manual_distribute(DbConnection& conn, const ManualPlan& plan) {
  DbCursor c = conn.cursor();
  c.execute(QStringLiteral("SELECT 1 FROM daily_intel WHERE id = ?"), {plan.intel_id});
  if (!c.fetchone()) return -1;
  int count = 0;
  const auto push = [&](const ManualPlan::Candidate& cand, const IntelFit& fit) {
    // A customer deleted since the plan was read gets nothing.
    c.execute(QStringLiteral("SELECT 1 FROM customers WHERE id = ?"), {cand.id});
    if (!c.fetchone()) return;
    // Asked before the insert, so the new row does not count itself. "pending" rows count as
    // unread too.
    c.execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ? AND status IN ('unread', 'pending')"),
              {cand.id});
    const auto unread = c.fetchone();
    const bool has_unread = unread && (*unread)[0].toLongLong() > 0;
    // Filed under the industry's first name: the focus name of an item an earlier build
    // filed under the dictionary key.
    _insert_customer_intel(c, cand.id, plan.intel_id, plan.intel_date.toString(), plan.target_ex,
                           plan.industry_names.value(0, plan.industry), fit.score,
                           fit.reason.isEmpty() ? MANUAL_REASON : fit.reason, fit.stage, has_unread);
    ++count;
  };
  // Another writer may have pushed to a chosen customer since the plan was made.
  for (const auto& [idx, fit] : plan.chosen) {
    // Uses the score from the plan; only the filter is repeated.
    if (count >= P2_MAX_CUSTOMERS_PER_INTEL) break;
    if (passes(conn, plan, plan.candidates[idx])) push(plan.candidates[idx], fit);
  }
  // Starts behind every candidate the plan examined, so nobody is served twice. If two chosen
  // customers drop out, up to two later ones take their places, scored here because the plan did
  // not reach them.
  for (std::size_t i = plan.next; i < plan.candidates.size() && count < P2_MAX_CUSTOMERS_PER_INTEL; ++i) {
    if (passes(conn, plan, plan.candidates[i])) push(plan.candidates[i], score(plan, plan.candidates[i]));
  }
  return count;
}

ManualDistribution _do_manual_distribute(qint64 intel_id) {
  ManualDistribution out;
  // Shared by both handlers. `found` is left alone, so a failure after planning still tells that
  // the item existed.
  const auto fail = [&](const std::exception& e) {
    log_line(QStringLiteral("[手动分发雷达写库失败] ") + error_text(e));
    out.failed = true;
    out.match_count = 0;
  };
  try {
    ReadLease lease;
    const PooledConnectionPtr& conn = lease.connection();
    std::optional<ManualPlan> plan = _plan_manual_distribute(conn->raw(), intel_id);
    if (plan) {
      out.found = true;
      // Opened after the plan is complete, which keeps the slower reading and scoring outside the
      // lock. It works on the lease's own connection, so the lease has to outlive it.
      WriteTransaction tx([&] { return conn; });
      try {
        const int written = _write_manual_distribute(conn->raw(), *plan);
        if (written < 0) {
          // Leaves without a commit, which loses nothing because no row was inserted.
          out.found = false;
        } else {
          tx.commit();
          // Set after the commit, so a commit that throws never reports customers as served.
          out.match_count = written;
        }
      } catch (const std::exception& e) {
        tx.end();  // rolled back and the lock released before the failure is told
        fail(e);
      }
    }
  } catch (const std::exception& e) {
    // Catches what fails outside the inner block: getting the connection, planning, or opening the
    // transaction.
    fail(e);
  }
  return out;
}

}  // namespace vm
