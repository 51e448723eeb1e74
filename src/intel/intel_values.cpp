/*
 * Reads loosely typed input into a whole number or a calendar date. Both readers return no value
 * when the input does not fit, so a caller can tell a real zero from an unreadable one.
 */
#include "intel/intel_values.h"

#include <QRegularExpression>
#include <cmath>

#include "core/text.h"

namespace vm {

std::optional<qint64> intel_int(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return std::nullopt;
  switch (v.typeId()) {
    case QMetaType::Bool:
      return v.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
      return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double d = v.toDouble();
      // The bound lies below 2^63, about 9.22e18, so the cast cannot overflow. The fraction is cut
      // toward zero: -2.7 gives -2.
      if (!std::isfinite(d) || std::fabs(d) > 9.0e18) return std::nullopt;
      return static_cast<qint64>(std::trunc(d));
    }
    case QMetaType::QString:
    case QMetaType::QByteArray: {
      const QString s = py_strip(v.toString());
      qsizetype i = 0;
      bool negative = false;
      if (i < s.size() && (s[i] == QLatin1Char('+') || s[i] == QLatin1Char('-'))) {
        negative = s[i] == QLatin1Char('-');
        ++i;
      }
      const QList<uint> digits = s.mid(i).toUcs4();  // digits of every script, by code point
      // Eighteen digits stay below 10^18, so the loop cannot overflow; leading zeros count too.
      if (digits.isEmpty() || digits.size() > 18) return std::nullopt;
      qint64 n = 0;
      for (uint c : digits) {
        const int d = digit_value(static_cast<char32_t>(c));
        if (d < 0) return std::nullopt;
        n = n * 10 + d;
      }
      return negative ? -n : n;
    }
    default:
      return std::nullopt;
  }
}

std::optional<QDate> intel_ymd(const QString& text) {
  static const QRegularExpression iso(QStringLiteral("^([0-9]{4})-([0-9]{1,2})-([0-9]{1,2})$"));
  // The cut drops a time of day: "2024-03-05T10:00" reads as 2024-03-05.
  const auto m = iso.match(cp_left(text, 10));
  if (!m.hasMatch()) return std::nullopt;
  const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  // The pattern accepts 2023-02-30; the calendar check refuses it.
  if (!d.isValid()) return std::nullopt;
  return d;
}

}  // namespace vm
