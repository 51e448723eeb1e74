#pragma once
// The radar's cluster id of a show (shows held on the same days in the same country share
// one) and the attribution of sales material to a show by country and dates.
#include <QString>
#include <QStringList>

namespace vm {

// "ex|<name>|<country>" in the project edition or without usable dates,
// "<start>|<end>|<country>" otherwise; "ex|<name as passed>|" when the data is malformed.
// `mode` empty: the `view_mode` setting.
QString radar_cluster_id(const QString& ex_name, const QString& mode = QString());
// The one candidate whose schedule fits the country and dates written at the top of the
// material text; "" when none or several fit. Throws std::runtime_error when
// `exhibition_schedules` holds something other than a map.
QString _match_show_by_ym(const QString& text, const QStringList& cands);

}  // namespace vm
