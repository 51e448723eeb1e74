#include "exhibitions/exh_dates.h"

#include <QRegularExpression>
#include <QSet>

#include "core/text.h"

namespace vm {
namespace {

// The number written with decimal digits of any script; -1 when a character is no digit.
int number_of(QStringView digits) {
  int n = 0;
  for (QChar c : digits) {
    const int v = c.digitValue();
    if (v < 0) return -1;
    n = n * 10 + v;
  }
  return n;
}

QDate make_date(int y, int m, int d) {
  if (y < 1 || m < 1 || d < 1) return {};
  return QDate(y, m, d);  // invalid for 13th months, 30 February and the like
}

}  // namespace

ExhRange _parse_exh_range(const QString& date_str) {
  static const QRegularExpression group_re =
      uregex(QStringLiteral("(\\d{4})[.\\-](\\d{1,2})[.\\-](\\d{1,2})"));
  static const QRegularExpression range_re = uregex(QStringLiteral(
      "(\\d{4})[.\\-](\\d{1,2})[.\\-](\\d{1,2})\\s*[\\-\\x{2013}~\\x{2014}至到]+\\s*"
      "(?:(\\d{4})[.\\-])?(?:(\\d{1,2})[.\\-])?(\\d{1,2})"));

  const auto first = group_re.match(date_str);
  if (!first.hasMatch()) return {};
  const QDate start = make_date(number_of(first.capturedView(1)), number_of(first.capturedView(2)),
                                number_of(first.capturedView(3)));
  if (!start.isValid()) return {};

  const auto range = range_re.match(date_str);
  if (!range.hasMatch()) return {start, start};

  const bool own_year = range.hasCaptured(4);
  const bool own_month = range.hasCaptured(5);
  const int end_year = own_year ? number_of(range.capturedView(4)) : start.year();
  const int end_month = own_month ? number_of(range.capturedView(5)) : start.month();
  const int end_day = number_of(range.capturedView(6));
  QDate end = make_date(end_year, end_month, end_day);
  if (!end.isValid()) return {start, start};

  if (end < start && !own_year) {
    // "2026.11.28-3": a day alone that lies before the start day ends in the next month.
    QDate moved;
    if (!own_month) {
      const QDate next = start.addMonths(1);
      moved = make_date(next.year(), next.month(), end_day);
    }
    // "2026.12.30-1.2": the range runs over the year end.
    if (!moved.isValid() || moved < start) moved = make_date(end.year() + 1, end.month(), end.day());
    if (moved.isValid()) end = moved;
  }
  if (end >= start) return {start, end};
  return {start, start};
}

ExhRange _parse_exh_range(const ojson& value) {
  if (!value.is_string()) return {};
  return _parse_exh_range(QString::fromStdString(value.get<std::string>()));
}

QStringList split_exhibition_names(const QString& text) {
  static const QRegularExpression sep_re = uregex(QStringLiteral("[,，;；、|]+"));
  QStringList out;
  QSet<QString> seen;
  for (const QString& piece : text.split(sep_re)) {
    const QString name = py_strip(piece);
    if (name.isEmpty() || seen.contains(name)) continue;
    seen.insert(name);
    out << name;
  }
  return out;
}

QStringList split_exhibition_names(const ojson& value) {
  if (value.is_null()) return {};
  if (value.is_string()) return split_exhibition_names(QString::fromStdString(value.get<std::string>()));
  return split_exhibition_names(QString::fromStdString(value.dump()));
}

QString iso_date(const QDate& d) { return d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd")) : QString(); }

}  // namespace vm
