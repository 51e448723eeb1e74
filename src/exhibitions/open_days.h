#pragma once
// Two rules of the radar's policy: how many days before a show's start the radar begins
// to scan it, and whether a text shows a trace of a country. Pure; any thread.
#include <QString>

namespace vm {

// 90 for a show at home (its name names no foreign country), 120 for a show abroad in a
// heavy-goods industry, 60 for any other show abroad.
int _radar_open_days(const QString& industry, const QString& ex_name);

// Whether `text` names the country, one of its other names or cities, or holds a
// going-abroad word. Plain, case-sensitive substring tests; an empty text has no trace.
bool _radar_has_local_trace(const QString& text, const QString& country);

}  // namespace vm
