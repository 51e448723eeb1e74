#pragma once
// The organizers' schedule files (config/company_dicts/<code>/<code>.json and their
// ".bin" twins), the show lists drawn from them and the nearest show of an industry.
//
// Schedule maps are immutable snapshots shared by every thread; readers never change them.
#include <QDate>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "core/config_store.h"
#include "exhibitions/exh_dates.h"

namespace vm {

using ScheduleMap = std::shared_ptr<const ojson>;  // industry name -> {brand, events, ...}

inline const QString QINGKE_SCHEDULE_PATH = QStringLiteral("config/company_dicts/qingke/qingke.json");
inline const QString LANTOUR_SCHEDULE_PATH = QStringLiteral("config/company_dicts/lantour/lantour.json");

// The industries map of one edition's twin ("industry": the lantour file, anything else:
// the qingke file), read once per run. Never throws; an empty map when unreadable.
ScheduleMap _load_org_events(const QString& mode = QStringLiteral("industry"));
// The whole schedule document: the twin when it exists, else the plain file. Throws.
ojson _load_lantour_events_file(const QString& path, const QString& bin_path);

// Text of a member of a JSON object: missing, null and non-text give "".
QString json_text(const ojson& obj, const char* key);

// --- project edition (qingke)
// The first key matching by substring either way or by a shared token 家/食/车/机床.
std::optional<QString> _match_qingke_industry_key(const QString& current_ind, const ojson& industries);
// The show name of an event without a name of its own, from its chain brand and city.
QString qingke_brand_show_name(const QString& brand, const QString& city);
using ShowPair = QPair<QString, QString>;  // show name, date text
// (show name, date text) of the matched industry's events, joint events left out.
QList<ShowPair> _nearest_qingke_pairs(const QString& industry_name, const ojson& inds);

// --- industry edition (lantour)
bool _lantour_token_hit(const QString& current_ind, const QString& k);
std::optional<QString> _match_lantour_industry_key(const QString& current_ind, const ojson& industries);
struct LantourEvents {
  QStringList exhibitions;  // in event order
  ojson schedules = ojson::object();  // name -> date text
  ojson meta = ojson::object();       // name -> {city, venue, concurrent, start, end}
};
LantourEvents _extract_lantour_events(const std::optional<QString>& matched_key, const ojson& industries);
LantourEvents _pending_lantour_events(const ojson& ind_info);
struct LantourSortKey {
  int group = 2;
  qint64 days = 0;
  auto operator<=>(const LantourSortKey&) const = default;
};
LantourSortKey _lantour_sort_key(const QString& ex_name, const ojson& schedules, const QDate& now);
// Sorts in place (stable) and returns the same list.
QStringList& _sort_lantour_exhibitions(QStringList& exhibitions, const ojson& schedules, const QDate& now);

// --- nearest show of an industry (cached per mode and industry for the run), under the
// name the user has for it (a renamed show under its new name)
QString nearest_exhibition_for(const QString& industry_name, const QString& mode = QStringLiteral("industry"));
QList<ShowPair> _nearest_industry_pairs(const QString& industry_name, const ojson& inds);
QString _nearest_pick(const QList<ShowPair>& pairs, const QDate& today);

// Forgets the schedule and nearest-show caches: for tests, and for the window after the
// monthly check rewrote a schedule file.
void _reset_schedule_caches();

}  // namespace vm
