#pragma once
// How the material tree groups and marks material by exhibition: the industries a
// material covers, the order of an industry's exhibitions (running, upcoming, ended,
// undated), an exhibition's phase and the short date label before its name. Pure
// functions of their arguments; any thread.
#include <QDate>
#include <QSet>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

#include "core/config_store.h"
#include "exhibitions/exh_dates.h"

namespace vm {

using RangeParser = std::function<ExhRange(const QString& schedule)>;

// (group, value): group 0 running (value: start day), 1 upcoming (start day), 2 ended
// (minus the end day), 3 no usable schedule (0). Days are proleptic Gregorian ordinals.
using ExhSortKey = std::pair<int, qint64>;

// The trimmed block industries other than "通用"; with none, `fallback` (untrimmed) unless
// it is empty or "通用". `blocks`: a JSON list of block records (anything else: none).
QSet<QString> _scope_industries(const ojson& blocks, const QString& fallback = {});
// The same for blocks found by id, without copying them out of the library.
QSet<QString> _scope_industries(const std::vector<const ojson*>& blocks, const QString& fallback = {});

// `schedules`: exhibition key -> schedule text (anything but an object: none).
ExhSortKey _sort_key(const QString& ex, const ojson& schedules, const RangeParser& parse_range, const QDate& today);
// "进行中", "未开展", "已结束" or "排期未定", by the same tests as the sort key.
QString _phase(const QString& ex, const ojson& schedules, const RangeParser& parse_range, const QDate& today);

// "11.25-28" for "2026.11.25-11.28", "12.30-1.2" across a month; "" when the text holds
// no dated range.
QString _short_sched(const QString& s);

// Day number of a date: 1 January of year 1 is day 1.
qint64 gregorian_ordinal(const QDate& d);

// Code point order of two texts (QString's own order is that of UTF-16 units).
bool cp_less(const QString& a, const QString& b);

}  // namespace vm
