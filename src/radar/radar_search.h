#pragma once
// The one paid web search of a radar task, and the older extraction prompt that cuts a
// search answer without intel blocks into blocks. Headless; the worker's thread.
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/config_store.h"
#include "intel/radar_plan.h"
#include "radar/radar_context.h"

namespace vm {

// The search instruction for one target: language and site routing, the lane plan, the
// years the run may accept (from `today`), the reference queries and the block format.
QString _radar_search_prompt(const QString& current_ex, const QString& current_industry, const QString& lang_line,
                             const QList<SearchLane>& plan, const QStringList& queries, const QDate& today);
// The language line of the prompt, ending in a line break.
QString _radar_lang_line(const QString& country, const QString& hint, const QStringList& sites);

// The model's answer unchanged when it holds "摘要", else "". Never throws from the
// request itself; an empty plan is built from the exhibition and industry.
QString _fetch_radar_search_text(RadarRunContext& ctx, const QStringList& queries, QString current_ex = QString(),
                                 QString current_industry = QString(), QList<SearchLane> search_plan = {});

// The fallback extraction prompt over a search answer. `cats`: product line -> words.
QString _build_radar_prompt(const RadarRunContext& ctx, const QString& current_ex, const QString& current_industry,
                            const ojson& cats, const QString& search_text, const QString& region_str);

}  // namespace vm
