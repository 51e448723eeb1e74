#pragma once
// The welcome dashboard's radar to-do list: which customers to contact today with radar
// intel, best first. Open links of the radar window become one to-do per customer; the
// freshest pool items add a few pool opportunities for customers without one. Both only
// read, on the caller's connection, and touch no widget, so a worker can run them.
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include "db/db.h"
#include "radar/dispatch_prefetch.h"

namespace vm {

// One customer to contact. A customer-level to-do sums up the customer's open links; a
// pool opportunity offers one pool item (its id in `intel_id`, 0 for a customer-level one).
struct RadarTodo {
  qint64 customer_id = 0;
  QString name;
  QString company;
  QString status;
  QString grade = QStringLiteral("B");
  QString last_interaction;
  int fit = 0;        // highest fit of the open links, or the pool item's fit
  int intel_cnt = 0;  // open links; 1 for a pool opportunity
  QString reason;     // the highest-fit link's reason, or "池机会｜" and the rule reason
  QString intel_date;
  QString content;
  QString stage;  // "ice", "following", "activate", "partner" or "dormant"
  int silent_days = 0;
  qint64 intel_id = 0;
  QString seg;     // segment key, "" when none
  int weight = 0;  // the salesperson's bonus for `seg`
  bool operator==(const RadarTodo&) const = default;
};

// Up to `limit` pool opportunities, ranked: for every live customer of the tenant not in
// `taken_ids`, the best-fitting of the 12 most recently seen pool items (fit at least
// P1_FIT_PUSH). Never raises: a failure logs its line and gives no opportunity.
QList<RadarTodo> _pool_opportunity_todos(DbConnection& conn, const QString& current_ex,
                                         const QString& current_industry, const QSet<qint64>& taken_ids,
                                         const QHash<QString, int>& weights,
                                         const QHash<qint64, LastMessage>& silent, int limit = 3);

// The to-dos of the radar's visible window for the show (none: every show) and intel
// industry key (none: every industry), with up to 3 pool opportunities merged in,
// ranked and cut to `limit`. Never raises.
QList<RadarTodo> build_radar_todo_top50(DbConnection& conn, const QString& current_ex = QString(),
                                        const QString& current_industry = QString(), int limit = 50);

}  // namespace vm
