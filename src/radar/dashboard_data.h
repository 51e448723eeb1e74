#pragma once
// What the morning report shows for the working context: the radar's to-do customers,
// else the long-silent customers of the current exhibition, the radar intel of the
// visible window topped up from the intel pool, and the radar's weekly figures. Only
// reads, on the calling thread's pooled connection; headless.
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// The customer id of a placeholder lead card: no customer has it, so a click on the card
// only asks the salesperson to create the customer.
inline constexpr qint64 PLACEHOLDER_LEAD_CID = 0;

// One customer of the dashboard. `content` is the radar text of a to-do entry or a
// placeholder lead; none for a silent customer.
struct DashboardRow {
  qint64 customer_id = 0;
  QString name;
  QString company;
  QString status;
  QString grade;
  QString last_interaction;
  std::optional<QString> content;
  bool operator==(const DashboardRow&) const = default;
};

// One radar intel item of the window, or one pool item (its first four fields).
struct DashboardIntel {
  QString intel_date;
  QString content;
  QString source_url;
  QString tags;
  bool operator==(const DashboardIntel&) const = default;
};

// The radar's readers the dashboard asks; unset, the radar's own: the to-do list, the
// intel pool and the weekly figures.
struct DashboardSources {
  std::function<QList<DashboardRow>(DbConnection& conn, const QString& current_ex, const QString& industry,
                                    int limit)>
      todo;
  std::function<QList<DashboardIntel>(DbConnection& conn, const QString& current_ex, const QString& industry,
                                      int limit)>
      pool;
  std::function<ojson(DbConnection& conn)> weekly;
};

struct DashboardData {
  QList<DashboardRow> radar_rows;
  QList<DashboardRow> silent_rows;
  QList<DashboardIntel> all_intels;
  ojson radar_dashboard = ojson::object();  // empty when the weekly figures failed
};

// The dashboard of the working context (settings `current_exhibition`, `current_industry`).
// A failure of the connection, the context or the silent-customer or intel query reaches
// the caller; the pool top-up and the weekly figures never fail it.
DashboardData _fetch_data(const DashboardSources& sources = {});

// The radar's to-do list and intel pool as dashboard rows.
QList<DashboardRow> radar_todo_rows(DbConnection& conn, const QString& current_ex, const QString& industry, int limit);
QList<DashboardIntel> pool_items(DbConnection& conn, const QString& current_ex, const QString& industry, int limit);

// The first 24 characters of an item's content: a pool item with the same start as an
// item already listed is left out.
QString _dashboard_fingerprint(const QString& content);

}  // namespace vm
