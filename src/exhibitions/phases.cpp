/*
 * Places a show in time from its text in `exhibition_schedules`. The phase is worked out first;
 * the milestones add dates counted back from the start and a lifetime chosen by phase, and
 * exhibition_ttl_days takes its number from that result. The setting is asked again on each call,
 * so a changed schedule takes effect at once. The database reader is optional and merely overrides
 * the counted dates.
 */
#include "exhibitions/phases.h"

#include "core/text.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/exh_dates.h"
#include "exhibitions/exh_tables.h"

namespace vm {
namespace {

// A missing entry and a value that is not text both give "", which leads to the phase "unknown".
QString schedule_text(const QString& ex_name) {
  const ojson all = CONFIG.get("exhibition_schedules");
  if (!all.is_object()) return {};
  auto it = all.find(ex_name.toStdString());
  if (it == all.end() || !it->is_string()) return {};
  return from_utf8(it->get<std::string>());
}

}  // namespace

QPair<QString, int> get_exhibition_phase(const QString& ex_name) {
  const QString text = schedule_text(ex_name);
  if (text.isEmpty()) return {QStringLiteral("unknown"), 0};
  const ExhRange r = _parse_exh_range(text);
  if (!r.has_dates()) return {QStringLiteral("unknown"), 0};
  const QDate today = exh_beijing_today();
  // The first and last day both count as "during". For a show of 10 to 12 May, 7 May gives ("pre",
  // 3), 11 May ("during", -1) and 14 May ("post", -2).
  if (today < r.start) return {QStringLiteral("pre"), int(today.daysTo(r.start))};
  if (today <= r.end) return {QStringLiteral("during"), int(-r.start.daysTo(today))};
  return {QStringLiteral("post"), int(-r.end.daysTo(today))};
}

ojson get_exhibition_milestones(ExhDbReader* conn, const QString& ex_name, std::optional<QDate>) {
  const auto [phase, days] = get_exhibition_phase(ex_name);
  ojson m = {{"recruit_start", ""}, {"early_bird", ""}, {"booth_deadline", ""}, {"visa_deadline", ""},
             {"phase", phase.toStdString()}, {"days_left", days}, {"ttl_days", P3_PHASE_TTL_DAYS(phase)}};
  std::optional<ExhDbReader::Row> row;
  try {
    if (conn) {
      auto rows = conn->query(QStringLiteral("SELECT COALESCE(recruit_start,''), COALESCE(early_bird,''), "
                                             "COALESCE(booth_deadline,''), COALESCE(visa_deadline,'') "
                                             "FROM exhibition_milestones WHERE exhibition_name = ?"),
                              {ex_name});
      if (!rows.empty()) row = rows.front();
    }
  } catch (const std::exception&) {
    // A failed query counts as no row, so the caller still gets the counted dates.
    row.reset();
  }
  const ExhRange r = _parse_exh_range(schedule_text(ex_name));
  // A start on 30 June gives recruiting from 1 April, early bird 1 May, visa 16 May and booth 31
  // May. Without a valid start the four stay blank unless the table fills them.
  if (r.start.isValid()) {
    m["recruit_start"] = iso_date(r.start.addDays(-90)).toStdString();
    m["early_bird"] = iso_date(r.start.addDays(-60)).toStdString();
    m["booth_deadline"] = iso_date(r.start.addDays(-30)).toStdString();
    m["visa_deadline"] = iso_date(r.start.addDays(-45)).toStdString();
  }
  if (row) {
    // The order must match the columns of the SELECT, as values are taken by position. A blank
    // column leaves the counted date in place.
    const char* cols[] = {"recruit_start", "early_bird", "booth_deadline", "visa_deadline"};
    for (size_t i = 0; i < 4 && i < row->size(); ++i) {
      const QString v = py_strip((*row)[i].value_or(QString()));
      if (!v.isEmpty()) m[cols[i]] = v.toStdString();
    }
  }
  return m;
}

int exhibition_ttl_days(ExhDbReader* conn, const QString& ex_name, std::optional<QDate> today) {
  const ojson m = get_exhibition_milestones(conn, ex_name, today);
  auto it = m.find("ttl_days");
  // A lifetime that is missing, zero or not an integer becomes 7 days.
  if (it == m.end() || !it->is_number_integer() || it->get<int>() == 0) return 7;
  return it->get<int>();
}

}  // namespace vm
