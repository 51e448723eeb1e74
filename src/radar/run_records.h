#pragma once
// What one parse-and-distribute run shares with its item steps: the run tally, the
// dispatch maps, the segment weights, and the push candidate record that the item
// distribution hands to the run's one choice of pushes.
#include <QHash>
#include <QString>
#include <QStringList>

#include "db/db_pool.h"
#include "radar/dispatch_prefetch.h"
#include "radar/intel_blocks.h"

namespace vm {

// New daily_intel rows of the run, by route. A reused row counts in none.
struct RadarRunTally {
  int customer_count = 0;           // customer route, dated, inside the run's customer bucket
  int customer_overflow_count = 0;  // customer route, dated, past the bucket: stored without links
  int unknown_count = 0;            // customer route without a usable date: stored without links
  int industry_count = 0;           // industry pool
  int country_count = 0;            // country pool
  int inserted() const {
    return customer_count + industry_count + country_count + unknown_count + customer_overflow_count;
  }
};

// One customer for one item, in the order the run's steps know the keys.
struct PushCandidate {
  qint64 cust_id = 0;
  qint64 intel_id = 0;
  QString t_str;  // the run's day
  QString ex;
  QString ind;
  int fit = 0;
  QString reason;
  QString stage;
  QString grade = QStringLiteral("B");
  QString dim;
  bool anchor = false;
  QString pl;
  QString sub;
  QString tc;
  QString down;
  QString status;
  QString seg;
  int weight = 0;
  QString cluster_id;
  QString tenant_id;
  QString sales_name;
};

// The state of one run, made fresh when it starts.
struct RadarDistContext {
  PooledConnectionPtr conn;
  QString current_ex;
  QString current_industry;
  // The values the industry's rows are filed under (IntelIndustryNames), with as many
  // marks for a statement's "IN (…)".
  QStringList industry_names;
  QString industry_marks;
  QString _tenant;
  RadarRunTally tally;
  QStringList customer_names;  // the target's live customers, unique, over 3 characters
  DispatchData dispatch;
  QHash<QString, int> dict_weights;  // segment key -> weight bonus
};

}  // namespace vm
