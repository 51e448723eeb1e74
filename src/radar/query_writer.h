#pragma once
// The AI-written core of a radar task's query list: ten short queries from the simple
// tier, cleaned line by line, past years moved to the run's year and the spare queries
// at the end overwritten from the product quota. Fewer than eight usable lines, or any
// failure, give the mode's ten fixed queries instead.
#include <QString>
#include <QStringList>

#include "radar/radar_context.h"

namespace vm {

// The government sites of the policy queries (settings with these defaults).
inline const QString RADAR_GOV_SITE_CN = QStringLiteral("www.gov.cn");
inline const QString RADAR_GOV_SITE_ID = QStringLiteral("indonesia.go.id");

// At most ten queries for `mode_name` ("degraded", "industry" or "project").
QStringList _generate_queries_via_ai(RadarRunContext& ctx, const RadarQueryCall& call, const QString& mode_name,
                                     const QString& extra_rule = QString());

// The pieces, in the order the generator uses them.
// One answer line without its list mark, colons, site-filter spacing and punctuation.
QString _clean_q(const QString& line);
// Every year of 2000-2099 standing alone that lies before `year` becomes `year`.
QString _fix_year(const QString& query, int year);
// Overwrites the last queries (never the first eight) with the quota's other lines.
void _radar_quota_top_up(QStringList& final_queries, const RadarQueryCall& call);

}  // namespace vm
