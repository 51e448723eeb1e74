#pragma once
// The web-backed profile of one exhibitor: one search, one short extraction by the model,
// four cleaned fields stored in exhibitor_profile. Blocking; never on the GUI thread.
#include <QString>
#include <optional>

#include "ai/ai_http.h"

namespace vm {

inline const QString PROFILE_SOURCE_ONLINE = QStringLiteral("联网查询");
inline const QString PROFILE_SOURCE_ONLINE_EMPTY = QStringLiteral("联网查询（无结果）");

// Whether a profile's source says a web lookup was made (found or not): the one rule the
// batch query, the daily top-up and the roster browser share.
bool has_online_profile(const QString& source);
// The same rule for SQL: `COALESCE(p.source,'') NOT LIKE ?` with this value.
inline const QString ONLINE_PROFILE_LIKE = QStringLiteral("联网查询%");

// A company name's key: upper case, every white space removed.
QString roster_norm_name(const QString& name);

struct ExhibitorProfile {
  QString main_business;     // up to five products joined by "、"
  QString scale;             // staff or output, never a founding date
  QString past_exhibitions;  // other organisers' shows
  QString overseas;          // export markets
  bool operator==(const ExhibitorProfile&) const = default;
};

// Searches, extracts, cleans and stores the profile, and returns it. None for a blank
// name, a search that found nothing (stored with all fields empty as "联网查询（无结果）"),
// a search or gateway failure or a cancel (nothing stored: the row keeps its fields and
// the company stays due), or any error. Never throws.
std::optional<ExhibitorProfile> query_exhibitor_profile(const QString& company_name,
                                                        const CancelToken* cancel = nullptr);

// Inserts or updates the company's row (its relation and key kept), stamped with
// Beijing time. A failure is logged, never thrown.
void _save_exhibitor_profile(const QString& name, const ExhibitorProfile& data, const QString& source = {});

}  // namespace vm
