#pragma once
// The dates a material or a schedule mentions: year-months, month-days and a show's span,
// and the normalised form in which exhibition names and aliases are compared. Pure
// functions of their text, safe from any thread; no input makes one fail.
#include <QDate>
#include <QString>
#include <set>
#include <utility>

#include "core/config_store.h"
#include "exhibitions/exh_dates.h"

namespace vm {

using YearMonth = std::pair<int, int>;  // (year, month 1-12)
using MonthDay = std::pair<int, int>;   // (month 1-12, day 1-31), not checked against the month

// The name without white space and the punctuation names are written with in several ways
// (dots, dashes, brackets, commas, colons); case and everything else stay.
QString _norm(const QString& s);
QString _norm(const ojson& s);

// The (year, month) pairs written in a text: "2026年3月", "2026.3", "2026/3".
std::set<YearMonth> _ym_set(const QString& text);
// The (month, day) pairs written in a text: "11月18日", "11-18", "2026.11.18". A number with
// a unit after it (12.5%, 3.5万, 2.5倍) or the fraction of a longer decimal is no date.
std::set<MonthDay> _md_set(const QString& text);

// The first and last day of a schedule text such as "2026.11.18-11.20" or "2026年11月18日
// 至20日", both invalid when it names no real date. An end without its year or month takes
// them from the date its range starts at; an end before the start gives a one-day span.
ExhRange _sched_range(const QString& schedule);
ExhRange _sched_range(const ojson& schedule);

// Every (year, month) from the start's month to the end's; empty when either is invalid.
std::set<YearMonth> _range_ym(const QDate& st, const QDate& en);
// The (month, day) of each day of the span, at most its first 61 days.
std::set<MonthDay> _range_md(const QDate& st, const QDate& en);

// A JSON value as text: a string itself, null the empty text, anything else its JSON form.
QString ammo_text(const ojson& v);

}  // namespace vm
