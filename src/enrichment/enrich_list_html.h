#pragma once
// The archive centre's queue as HTML: one link "vm://c/<id>" per customer, grouped by
// status. Every value from the database is escaped. Headless.
#include <QString>
#include <optional>
#include <vector>

#include "enrichment/enrich_queue.h"

namespace vm {

// The first non-empty of name, full name and company, else "客户 <id>".
QString _enrich_display_name(const QString& nm, const QString& fn, const QString& co, qint64 cid);
QString _enrich_row_html(const QString& st, int tries, qint64 cid, const QString& nm, const QString& co,
                         const QString& fn, const QString& gr, const QString& qreason, int qscore);
QString _enrich_footer_html(int total);
QString _enrich_rows_html(const std::vector<EnrichQueueRow>& rows, int total);

// The customer id of a list link: "vm://c/" and the digits of a listed row; none for
// any other link.
std::optional<qint64> enrich_link_customer(const QString& link, const std::vector<EnrichQueueRow>& listed);

}  // namespace vm
