#pragma once
// Pushing one intel item by hand to the fitting customers of its show and industry: the
// rule that decides for one customer, and the run that writes at most 30 pushes in one
// transaction. Headless; the run belongs on a worker thread.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>
#include <utility>
#include <vector>

#include "db/db.h"
#include "intel/intel_fit.h"
#include "intel/intel_tags.h"

namespace vm {

// Whether the item goes to the customer: the status against the dimension, the limit of
// pushes of one date, show and industry, the product tags against the customer's lines,
// and no earlier push of the same item in the same industry. The industry is taken by
// every name in `intel_industries` (IntelIndustryNames::of the item's; never empty).
// Reads through `conn`, so the caller's uncommitted pushes count; read errors reach the
// caller.
bool _match_manual_intel_to_customer(DbConnection& conn, qint64 cust_id, const QString& cust_pl,
                                     const QString& cust_sub, const QString& cust_status, qint64 intel_id,
                                     const QVariant& intel_date, const QString& target_ex,
                                     const QStringList& intel_industries, const QString& pl_tag,
                                     const QString& sub_tag, const QString& dim_tag);

// One run, worked out before the write lock: the item after the defaults, every candidate
// in the order the database gave them, and the first ones the rule passed (at most 30)
// with their scores; `next` is the first candidate not yet tested.
struct ManualPlan {
  qint64 intel_id = 0;
  QVariant intel_date;  // as stored
  QString target_ex;
  QString industry;
  QStringList industry_names;  // the names its pushes are filed under
  IntelTags tags;
  FitIntelView intel;
  QString ex_country;
  struct Candidate {
    qint64 id = 0;
    FitCustomerView view;
  };
  std::vector<Candidate> candidates;
  std::vector<std::pair<std::size_t, IntelFit>> chosen;
  std::size_t next = 0;
};

// Reads the item and its candidates and tests them; none when the item does not exist.
std::optional<ManualPlan> _plan_manual_distribute(DbConnection& conn, qint64 intel_id);
// With DB_WRITE_LOCK held by the caller: tests the chosen candidates again, and further
// ones while fewer than 30 passed, and inserts their pushes without committing. The
// number of pushes written; -1 when the item has gone meanwhile (nothing written).
int _write_manual_distribute(DbConnection& conn, const ManualPlan& plan);

struct ManualDistribution {
  bool found = false;   // the item existed
  bool failed = false;  // rolled back: nothing of this run remains
  int match_count = 0;  // pushes committed
};

// The whole run of item `intel_id` on the calling thread's connection: the plan without
// the lock, the writes and one commit under it. Never throws: a failure is rolled back,
// logged and reported as `failed`.
ManualDistribution _do_manual_distribute(qint64 intel_id);

}  // namespace vm
