#pragma once
// The two schedule syncs: copy the edition's organizer schedule for the current industry
// into `exhibitions`, `exhibition_schedules`, `exhibition_meta` (and in the project
// edition `exhibition_pending`), put the custom shows back, refocus and save once.
// Run on the GUI thread.
#include <QDate>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config_store.h"

namespace vm {

// --- project edition (青柯)
void sync_schedules_from_qingke();
struct QingkeEvents {
  QStringList names;                  // event order, repeats included
  ojson schedules = ojson::object();  // name -> date text (the last event wins)
  ojson meta = ojson::object();       // name -> {city, venue, concurrent, start, end}
};
QingkeEvents _extract_qingke_events(const std::optional<QString>& matched_key, const ojson& industries);
void _apply_qingke_schedules(const QStringList& final_exhibitions, const ojson& final_schedules,
                             const ojson& meta = ojson());
int qingke_sort_weight(const QString& name);

// --- industry edition (岚途)
void sync_schedules_from_lantour();
void _apply_lantour_schedules(const QStringList& exhibitions, const ojson& schedules,
                              const std::optional<QString>& matched_key, const QDate& now,
                              const ojson& meta = ojson());

}  // namespace vm
