#pragma once
// The intel pool: the items that concern no single customer, with the industry and
// country lists drawn from it under a fixed quota.
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>
#include <optional>

#include "db/db.h"

namespace vm {

// One row of a pool list.
struct PoolRow {
  QString intel_date;
  QString content;
  QString source_url;
  QString tags;
  QString intel_kind;
  QString route;  // display route: "industry" or "country"
  bool operator==(const PoolRow&) const = default;
};

// One candidate of the quota split.
struct PoolCandidate {
  QString intel_date;
  QString content;
  QString source_url;
  QString tags;
  QString intel_kind;
  QString route;  // not used by the split
  QString industry;
  QString country;
};

// Pools an item, or moves an existing entry's last_seen and last_exhibition. Works in
// the caller's transaction; never raises. `tenant` none or empty: the current tenant.
void _pool_upsert_intel(DbCursor& cursor, const QVariant& intel_id, const QString& route, const QString& industry,
                        const QString& country, const QString& kind, const QString& today_str,
                        const QString& ex_name, const std::optional<QString>& tenant = std::nullopt);
// The pool lists of the last year, without the current campaign's own items. Errors
// reach the caller.
QList<PoolRow> _pool_rows_from_intel_pool(DbConnection& conn, const QString& current_ex,
                                          const QString& current_industry, const QVariant& limit, const QDate& today,
                                          const QSet<QString>& countries);
// "country" for tender and compliance, "industry" for peer_layout and market, else "".
QString _pool_display_route(const QString& kind);
// At most 3 industry rows (of the current industry), the rest of `limit` country rows
// (of the countries in scope), live and without repeats; industry rows first.
QList<PoolRow> _split_pool_quota(const QList<PoolCandidate>& rows, const QString& current_industry,
                                 const QSet<QString>& countries, const QVariant& limit, const QDate& today);

}  // namespace vm
