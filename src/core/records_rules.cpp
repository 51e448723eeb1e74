/*
 * Reads payload values and dates and reduces company names to a comparison key; an absent value or
 * an unreadable date gives an empty or invalid result, not an error.
 */
#include "core/records_rules.h"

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
  // The day may also be a space and one digit, as in "2024-03- 5". "2024-02-31" matches too; QDate
  // then makes it invalid.
  static const QRegularExpression ymd =
      uregex(QStringLiteral("^(\\d{4})-(1[0-2]|0[1-9]|[1-9])-(3[01]|[12]\\d|0[1-9]|[1-9]| [1-9])\\z"));
  const QRegularExpressionMatch m = ymd.match(text);
  if (!m.hasMatch()) return {};
  auto number = [](const QString& digits) {
    int n = 0;
    for (QChar ch : digits)
      if (digit_value(ch) >= 0) n = n * 10 + digit_value(ch);
    return n;
  };
  return QDate(number(m.captured(1)), number(m.captured(2)), number(m.captured(3)));
}

namespace records_rules {

QString normalize_company_for_key(const QString& company) {
  if (company.isEmpty()) return {};
  QString s = py_strip(company);
  // Longest first, and one at most: "深圳市甲乙股份有限公司" becomes "深圳市甲乙", then "甲乙" below. With "有限公司"
  // tried first, "股份" would stay in the key.
  for (const char16_t* suf : {u"股份有限公司", u"有限责任公司", u"有限公司", u"集团"}) {
    const QString w = QString::fromUtf16(suf);
    if (s.endsWith(w)) {
      s.chop(w.size());
      break;
    }
  }
  for (const char16_t* pre : {u"东莞市", u"深圳市", u"广州市", u"佛山市", u"中山市", u"珠海市", u"惠州市",
                              u"上海市", u"北京市", u"杭州市", u"苏州市", u"南京市", u"天津市", u"重庆市"}) {
    const QString w = QString::fromUtf16(pre);
    if (s.startsWith(w)) {
      s.remove(0, w.size());
      break;
    }
  }
  return py_strip(s);
}

}  // namespace records_rules
}  // namespace vm
