/*
 * Reads payload values and stored dates leniently, answering with an empty text or an invalid date
 * instead of an error.
 */
#include "records/records_rules.h"

#include <QRegularExpression>

#include "core/text.h"

namespace vm {

QString payload_text(const ojson& p, const char* key) {
  if (!p.is_object()) return {};
  auto it = p.find(key);
  if (it == p.end() || !json_truthy(*it)) return {};
  return value_text(*it);
}

QDate parse_ymd_date(const QString& text) {
  static const QRegularExpression ymd =
      uregex(QStringLiteral("^(\\d{4})-(1[0-2]|0[1-9]|[1-9])-(3[01]|[12]\\d|0[1-9]|[1-9]| [1-9])\\z"));
  const QRegularExpressionMatch m = ymd.match(text);
  if (!m.hasMatch()) return {};
  // The pattern allows a blank before a one-digit day.
  auto number = [](QStringView digits) { return decimal_number(digits.trimmed()); };
  // QDate refuses days that the pattern lets through: "2023-02-30" matches but gives an invalid
  // date.
  return QDate(number(m.capturedView(1)), number(m.capturedView(2)), number(m.capturedView(3)));
}

}  // namespace vm
