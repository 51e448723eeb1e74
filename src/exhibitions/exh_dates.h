#pragma once
// Show date texts ("2026.11.18-11.20", "待定") and lists of show names.
// Pure functions: safe from any thread.
#include <QDate>
#include <QString>
#include <QStringList>

#include "core/config_store.h"

namespace vm {

// A show's dates: both valid, or both invalid (the show has no date yet).
struct ExhRange {
  QDate start;
  QDate end;
  bool has_dates() const { return start.isValid() && end.isValid(); }
  bool operator==(const ExhRange&) const = default;
};

// The start and end of a show date text; no date for "待定", "待公布", "" and any text
// without a year.month.day group.
ExhRange _parse_exh_range(const QString& date_str);
// The same for a settings or schedule value: text is parsed, anything else has no date.
ExhRange _parse_exh_range(const ojson& value);

// The names of a list text ("A，B、A | C;;" gives A, B, C): cut at runs of , ， ; ； 、 |,
// trimmed, empty pieces and repeats dropped, order of first appearance kept.
QStringList split_exhibition_names(const QString& text);
// The same for any value: null gives an empty list, a non-text value its JSON text.
QStringList split_exhibition_names(const ojson& value);

// ISO calendar text of a date ("2026-11-18"), "" for an invalid one.
QString iso_date(const QDate& d);

}  // namespace vm
