#pragma once
// The welcome dashboard's intel pool: a short list of industry items (peer moves, market
// news) and country items (tenders, compliance) from the last year, without the current
// show's own items. Only reads, on the caller's connection; touches no widget.
#include <QDate>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "db/db.h"
#include "intel/intel_pool.h"

namespace vm {

// The countries whose pool items are shown: the show's own, and every country of the
// organizer's schedule (industry edition) or of the salesperson's markets (the others).
QSet<QString> _intel_pool_countries(const QString& current_ex);

// At most min(3, `limit`) industry rows of `current_industry` (none without one), then
// country rows up to `limit`. `today` defaults to Beijing's date. The pool table is read
// first; when it gives nothing the stored intel itself is read. A failed fallback read
// gives an empty list.
QList<PoolRow> build_intel_pool(DbConnection& conn, const QString& current_ex = QString(),
                                const QString& current_industry = QString(), int limit = 20,
                                const std::optional<QDate>& today = std::nullopt);

}  // namespace vm
