/*
 * Judges whether a text is a registered company name and reduces names to short or comparable
 * forms, from suffix tables and fixed word lists, with no changing state between calls.
 * `_sanitize_full_name` lets a text through only when `is_archivable_full_name` accepts it. The
 * dedupe key and the normalized key strip different words, so a value of one must not be compared
 * with a value of the other.
 */
#include "records/company_names.h"

#include "transcript/chat_tables.h"
#include "core/text.h"

#include <exception>

namespace vm {

namespace {

bool has_forbidden_fragment(const QString& s) {
  static const QStringList fragments = {QStringLiteral("\n"), QStringLiteral("："), QStringLiteral(":"),
                                        QStringLiteral("微信"), QStringLiteral("备注"), QStringLiteral("电话")};
  for (const QString& f : fragments)
    if (s.contains(f)) return true;
  return false;
}

// True when the name is made of legal endings alone ("有限公司", "集团有限公司").
bool only_legal_endings(QString s) {
  // Each turn cuts the longest ending that fits. With 有限公司 and 集团 in the table, "集团有限公司" shrinks
  // to "集团", then to nothing, and the answer is true; "甲乙有限公司" stops at "甲乙", where no ending
  // fits, and is false. Each turn cuts at least one character, so the loop ends.
  while (!s.isEmpty()) {
    qsizetype longest = 0;
    for (const QString& e : ARCHIVABLE_SUFFIXES)
      if (s.endsWith(e) && e.size() > longest) longest = e.size();
    if (longest == 0) return false;
    s.chop(longest);
  }
  return true;
}

// Removes every character of the separator set [\s（）()·\-].
QString drop_separators(const QString& s) {
  static const QRegularExpression separators = uregex(QStringLiteral("[") + WS_SET + QStringLiteral("（）()·\\-]"));
  QString out = s;
  out.remove(separators);
  return out;
}

}  // namespace

bool is_archivable_full_name(const QString& name) {
  const QString s = py_strip(name);
  if (cp_len(s) < 4) return false;
  if (has_forbidden_fragment(s)) return false;
  bool ends = false;
  for (const QString& e : ARCHIVABLE_SUFFIXES) ends = ends || s.endsWith(e);
  if (!ends) return false;
  // A registered ending alone is nobody's company name.
  return !only_legal_endings(s);
}

bool is_complete_full_name(const QString& name) {
  const QString s = py_strip(name);
  if (cp_len(s) < 6) return false;
  if (has_forbidden_fragment(s)) return false;
  for (const QString& e : FULLNAME_SUFFIXES)
    if (s.contains(e)) return true;
  return false;
}

QString _sanitize_full_name(const QString& name, const QString& full_name) {
  const QString fn = py_strip(full_name);
  if (fn.isEmpty()) return {};
  if (fn == py_strip(name)) return {};
  return is_archivable_full_name(fn) ? fn : QString();
}

QString _short_company(const QString& full_name_or_company) {
  // Longer endings must stand before the shorter ones they end with: were 有限公司 tried first,
  // "甲乙集团有限公司" would become "甲乙集团" instead of "甲乙".
  static const QStringList endings = {QStringLiteral("股份有限公司"), QStringLiteral("有限责任公司"),
                                      QStringLiteral("集团有限公司"), QStringLiteral("有限公司"),
                                      QStringLiteral("集团"), QStringLiteral("公司")};
  QString s = py_strip(full_name_or_company);
  // The first ending the text ends with decides; a text that is nothing but
  // that ending stays whole.
  for (const QString& e : endings) {
    if (!s.endsWith(e)) continue;
    if (s.size() > e.size()) s.chop(e.size());
    break;
  }
  return cp_left(s, 20);
}

QString company_dedupe_key(const QString& company, const QString& full_name, const QString& phone) {
  static const QStringList trade_words = {QStringLiteral("有限公司"), QStringLiteral("股份有限公司"),
                                          QStringLiteral("有限责任公司"), QStringLiteral("集团"),
                                          QStringLiteral("公司"), QStringLiteral("厂")};
  static const QRegularExpression non_digit = uregex(QStringLiteral("\\D"));
  try {
    // Both characters go wherever they stand, so "广东省东莞市甲乙有限公司" and "广东东莞甲乙有限公司" share one key.
    // The legal ending stays in this key.
    QString fn = drop_separators(full_name);
    fn.remove(QStringLiteral("省"));
    fn.remove(QStringLiteral("市"));
    if (!fn.isEmpty()) return QStringLiteral("fn:") + fn;

    QString co = drop_separators(company);
    for (const QString& w : trade_words) co.remove(w);
    // A company made of trade words alone, such as "集团公司", is empty by now and falls through to
    // the phone. The prefix keeps keys of different kinds from ever being equal.
    if (!co.isEmpty()) return QStringLiteral("co:") + cp_left(co, 20);

    QString digits = phone;
    digits.remove(non_digit);
    // Fewer than 7 digits make no key. Taking the last 11 drops a country code: 13 digits
    // beginning with 86 lose those two.
    if (cp_len(digits) >= 7) return QStringLiteral("ph:") + cp_right(digits, 11);
  } catch (const std::exception&) {
  }
  return {};
}

QString normalize_company_for_key(const QString& company) {
  if (company.isEmpty()) return {};
  QString s = py_strip(company);
  // At most one suffix goes, then at most one city: "东莞市甲乙集团有限公司" loses 有限公司, then 东莞市, and gives
  // "甲乙集团". Unlike `_short_company`, a text that is only a suffix becomes empty, so callers must
  // expect an empty key.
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

}  // namespace vm
