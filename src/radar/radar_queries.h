#pragma once
// The ordered web-search queries of one radar task: the mode (a degraded industry scan,
// an overseas or industry-edition scan, or a domestic exhibition-phase scan), the AI's
// queries in that mode, the competitor queries after them and up to two queries aimed at
// the target country's news sites in front. Headless; runs on the radar worker's thread.
#include <QString>
#include <QStringList>

#include "radar/radar_context.h"

namespace vm {

// `current_year` is accepted and not used: every year comes from the run's date.
QStringList _build_radar_queries(RadarRunContext& ctx, const QString& current_ex, const QString& current_industry,
                                 const QString& sub_query_str, int days_left, const QString& phase,
                                 const QString& current_year, const QString& region_str,
                                 const QStringList& comp_queries, bool is_degraded = false,
                                 const QString& product_mix = QString(), const ProductQuota& product_quota = {});

// The inner operations of one call, on its working values.
// The site-targeted queries (one per site, the first two) in front of `qs`, cut to 12.
QStringList _with_lang_sites(const RadarQueryCall& call, const QStringList& qs);
// The industry rule sentence of the prompt.
QString _get_industry_graph(const RadarQueryCall& call);
// The working values of a call, before the mode is chosen (logs the site line).
RadarQueryCall _radar_query_call(const RadarRunContext& ctx, const QString& current_ex,
                                 const QString& current_industry, const QString& sub_query_str,
                                 const QString& region_str, const QString& product_mix,
                                 const ProductQuota& product_quota);

}  // namespace vm
