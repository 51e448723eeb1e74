#include "ammo/ammo_dates.h"

#include <QRegularExpression>
#include <optional>
#include <string>
#include <utility>

#include "core/text.h"

namespace vm {

namespace {

int num(const QRegularExpressionMatch& m, int group) { return decimal_number(m.capturedView(group)); }

// The code point that ends just before `end` (a surrogate pair read whole), and where it
// starts; none at the start of the text.
std::optional<std::pair<char32_t, qsizetype>> code_point_before(const QString& s, qsizetype end) {
  if (end <= 0) return std::nullopt;
  const QChar low = s.at(end - 1);
  if (low.isLowSurrogate() && end >= 2 && s.at(end - 2).isHighSurrogate())
    return std::make_pair(char32_t(QChar::surrogateToUcs4(s.at(end - 2), low)), end - 2);
  return std::make_pair(char32_t(low.unicode()), end - 1);
}

// A date signal stands on its own: no unit after it and no decimal it is the tail of.
// Units count after optional white space ("12.5 %"). Scanned by hand: this runs for every
// short number of a material.
bool is_quantity(const QString& text, const QRegularExpressionMatch& m) {
  static const QString units = QStringLiteral("%％万亿元倍家个㎡");
  qsizetype i = m.capturedEnd(0);
  while (i < text.size() && is_py_space(text.at(i).unicode()) && !text.at(i).isSurrogate()) ++i;
  if (i < text.size() && units.contains(text.at(i))) return true;
  // "3.12.5": the match is the tail of a decimal. A year before the dot ("2026.11.18") is
  // a full date, whose month and day are read as usual.
  const qsizetype start = m.capturedStart(0);
  if (start == 0 || text.at(start - 1) != QLatin1Char('.')) return false;
  std::u32string digits;  // the digits before the dot, last first
  qsizetype at = start - 1;
  while (const auto cp = code_point_before(text, at)) {
    if (!QChar::isDigit(cp->first)) break;
    digits.push_back(cp->first);
    at = cp->second;
  }
  if (digits.empty()) return false;
  const bool year = digits.size() == 4 && digits[3] == U'2' && digits[2] == U'0';
  return !year;
}

std::optional<QDate> real_date(int y, int m, int d) {
  const QDate date(y, m, d);
  if (y < 0 || m < 1 || d < 1 || !date.isValid()) return std::nullopt;
  return date;
}

}  // namespace

QString ammo_text(const ojson& v) {
  if (v.is_string()) return from_utf8(v.get_ref<const std::string&>());
  if (v.is_null()) return {};
  return from_utf8(v.dump(-1, ' ', false, ojson::error_handler_t::replace));
}

QString _norm(const QString& s) {
  // White space, and the punctuation names are written with in several ways. Every one of
  // them lies in the BMP, so no half of a surrogate pair is taken for one.
  QString out(s.size(), Qt::Uninitialized);
  QChar* to = out.data();
  for (const QChar c : s) {
    switch (c.unicode()) {
      case 0x3000: case 0x00b7: case 0x2022: case u'-': case 0x2014: case u'_': case 0xff08: case 0xff09: case u'(':
      case u')': case 0x3010: case 0x3011: case u'[': case u']': case 0x3001: case 0xff0c: case u',': case 0x3002:
      case u'.': case 0xff1a: case u':':
        continue;
      default:
        if (!c.isSurrogate() && is_py_space(c.unicode())) continue;
        *to++ = c;
    }
  }
  out.truncate(to - out.constData());
  return out;
}

QString _norm(const ojson& s) { return _norm(ammo_text(s)); }

std::set<YearMonth> _ym_set(const QString& text) {
  static const QRegularExpression re = uregex(QStringLiteral("(20\\d{2})\\s*[年\\.\\-/）\\)]\\s*(\\d{1,2})"));
  std::set<YearMonth> out;
  for (auto it = re.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    const int y = num(m, 1), mo = num(m, 2);
    if (y >= 0 && mo >= 1 && mo <= 12) out.insert({y, mo});
  }
  return out;
}

std::set<MonthDay> _md_set(const QString& text) {
  static const QRegularExpression written = uregex(QStringLiteral("(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]"));
  static const QRegularExpression numeric = uregex(QStringLiteral("(?<!\\d)(\\d{1,2})[\\.\\-/](\\d{1,2})(?!\\d)"));
  std::set<MonthDay> out;
  auto keep = [&out](int mo, int d) {
    if (mo >= 1 && mo <= 12 && d >= 1 && d <= 31) out.insert({mo, d});
  };
  for (auto it = written.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    keep(num(m, 1), num(m, 2));
  }
  for (auto it = numeric.globalMatch(text); it.hasNext();) {
    const auto m = it.next();
    if (!is_quantity(text, m)) keep(num(m, 1), num(m, 2));
  }
  return out;
}

ExhRange _sched_range(const QString& schedule) {
  static const QRegularExpression start_re = uregex(QStringLiteral("(20\\d{2})[\\.\\-年](\\d{1,2})[\\.\\-月](\\d{1,2})"));
  // A range starting at a full date; its end may repeat the year and the month, written
  // the way the start is, and may close with 日 or 号.
  static const QRegularExpression range_re = uregex(QStringLiteral(
      "(20\\d{2})[\\.\\-年](\\d{1,2})[\\.\\-月](\\d{1,2})[日号]?\\s*[-–~—至到]+\\s*"
      "(?:(20\\d{2})[\\.\\-年])?(?:(\\d{1,2})[\\.\\-月])?(\\d{1,2})"));
  const QRegularExpressionMatch s = start_re.match(schedule);
  if (!s.hasMatch()) return {};
  const auto start = real_date(num(s, 1), num(s, 2), num(s, 3));
  if (!start) return {};
  QDate end = *start;
  const QRegularExpressionMatch r = range_re.match(schedule);
  if (r.hasMatch()) {
    const int y = r.capturedLength(4) ? num(r, 4) : num(r, 1);
    const int mo = r.capturedLength(5) ? num(r, 5) : num(r, 2);
    const auto e = real_date(y, mo, num(r, 6));
    if (e && *e >= *start) end = *e;
  }
  return {*start, end};
}

ExhRange _sched_range(const ojson& schedule) { return _sched_range(ammo_text(schedule)); }

std::set<YearMonth> _range_ym(const QDate& st, const QDate& en) {
  std::set<YearMonth> out;
  if (!st.isValid() || !en.isValid()) return out;
  int y = st.year(), m = st.month();
  while (y < en.year() || (y == en.year() && m <= en.month())) {
    out.insert({y, m});
    if (++m > 12) {
      m = 1;
      ++y;
    }
  }
  return out;
}

std::set<MonthDay> _range_md(const QDate& st, const QDate& en) {
  std::set<MonthDay> out;
  if (!st.isValid() || !en.isValid()) return out;
  for (QDate d = st; d <= en && st.daysTo(d) <= 60; d = d.addDays(1)) out.insert({d.month(), d.day()});
  return out;
}

}  // namespace vm
