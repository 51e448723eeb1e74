#pragma once
// Small rules on show names shared by the radar, the intel pool and the windows.
#include <QFontMetrics>
#include <QPair>
#include <QString>
#include <QStringList>

#include "core/config_store.h"

namespace vm {

// A market name without its trailing date note: 越南展（2026.11.18-11.20） gives 越南展.
QString normalize_market_name(const QString& name);
// The country of a show from the country words of its name (迪拜 gives 阿联酋), or "".
QString country_of_exhibition(const QString& ex_name);
// Text and width of the profile panel's country capsule.
QPair<QString, int> _country_capsule_text(const QStringList& countries, const QFontMetrics& fm, int max_width = 132);
// A show name reduced to a comparison key: no edition ordinal, no brackets, only ASCII
// digits, lower-case ASCII letters and CJK ideographs.
QString _norm_ex_name(const QString& name);
// Any value: what counts as empty (no value, "", 0, false, an empty list) gives "",
// another value's text form is normalised.
QString _norm_ex_name(const ojson& name);

}  // namespace vm
