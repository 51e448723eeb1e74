#pragma once
// Reading the loosely typed values that reach the intel rules (ids, day counts, lifetimes).
#include <QDate>
#include <QString>
#include <QVariant>
#include <optional>

namespace vm {

// The integer a value stands for: a number cut towards zero, a text of decimal digits
// (any script, a sign and surrounding blanks allowed); none for anything else.
std::optional<qint64> intel_int(const QVariant& v);
// The date of the first ten characters of `text` read as "%Y-%m-%d" (month and day may
// have one digit); none when they are no date.
std::optional<QDate> intel_ymd(const QString& text);

}  // namespace vm
