/*
 * Turns show date texts into a start and an end, and list texts into distinct names. The start
 * comes from the first full date; without a valid one the show has no date, while an end that is
 * absent or cannot be used leaves a one-day show. The overloads for stored values only make text
 * of the value and pass it on.
 */
#include "exhibitions/exh_dates.h"

#include <QRegularExpression>
#include <QSet>

#include "core/text.h"

namespace vm {
namespace {

QDate make_date(int y, int m, int d) {
  if (y < 1 || m < 1 || d < 1) return {};
  return QDate(y, m, d);  // invalid for 13th months, 30 February and the like
}

}  // namespace

ExhRange _parse_exh_range(const QString& date_str) {
  static const QRegularExpression group_re =
      uregex(QStringLiteral("(\\d{4})[.\\-](\\d{1,2})[.\\-](\\d{1,2})"));
  // The end may leave out its year, or year and month: "2026.11.18-11.20" captures month 11 and
  // day 20, "2026.11.28-3" only day 3. The parts left out are taken from the start.
  static const QRegularExpression range_re =
      uregex(QStringLiteral("(\\d{4})[.\\-](\\d{1,2})[.\\-](\\d{1,2})") + WS +
             QStringLiteral("*[\\-\\x{2013}~\\x{2014}至到]+") + WS +
             QStringLiteral("*(?:(\\d{4})[.\\-])?(?:(\\d{1,2})[.\\-])?(\\d{1,2})"));

  const auto first = group_re.match(date_str);
  if (!first.hasMatch()) return {};
  const QDate start = make_date(decimal_number(first.capturedView(1)), decimal_number(first.capturedView(2)),
                                decimal_number(first.capturedView(3)));
  if (!start.isValid()) return {};

  const auto range = range_re.match(date_str);
  if (!range.hasMatch()) return {start, start};

  const bool own_year = range.hasCaptured(4);
  const bool own_month = range.hasCaptured(5);
  const int end_year = own_year ? decimal_number(range.capturedView(4)) : start.year();
  const int end_month = own_month ? decimal_number(range.capturedView(5)) : start.month();
  const int end_day = decimal_number(range.capturedView(6));
  QDate end = make_date(end_year, end_month, end_day);
  if (!end.isValid()) return {start, start};

  if (end < start && !own_year) {
    // "2026.11.28-3": a day alone that lies before the start day ends in the next month.
    QDate moved;
    // For "2026.11.28-3" the end was first read as 2026-11-03 and becomes 2026-12-03. addMonths
    // shortens the day to fit the next month and carries December into January, so only its year
    // and month are used.
    if (!own_month) {
      const QDate next = start.addMonths(1);
      moved = make_date(next.year(), next.month(), end_day);
    }
    // "2026.12.30-1.2": the range runs over the year end.
    if (!moved.isValid() || moved < start) moved = make_date(end.year() + 1, end.month(), end.day());
    // For "2026.12.30-1.2" the end was first read as 2026-01-02 and is now 2027-01-02.
    if (moved.isValid()) end = moved;
  }
  if (end >= start) return {start, end};
  // Reached when the end wrote its own year and still lies before the start.
  return {start, start};
}

ExhRange _parse_exh_range(const ojson& value) {
  if (!value.is_string()) return {};
  return _parse_exh_range(from_utf8(value.get<std::string>()));
}

QStringList split_exhibition_names(const QString& text) {
  static const QRegularExpression sep_re = uregex(QStringLiteral("[,，;；、|]+"));
  QStringList out;
  QSet<QString> seen;
  for (const QString& piece : text.split(sep_re)) {
    const QString name = py_strip(piece);
    // Repeats are tested after trimming, so "A" and " A" count as one name; the set only answers
    // the test, the list keeps the order.
    if (name.isEmpty() || seen.contains(name)) continue;
    seen.insert(name);
    out << name;
  }
  return out;
}

QStringList split_exhibition_names(const ojson& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return split_exhibition_names(from_utf8(value.get<std::string>()));
  return split_exhibition_names(from_utf8(value.dump()));
}

QString iso_date(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString(); }

}  // namespace vm
