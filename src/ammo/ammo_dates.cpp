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
// short number of a material. `start` and `end` bound the date signal.
bool is_quantity(const QString& text, qsizetype start, qsizetype end) {
  static const QString units = QStringLiteral("%％万亿元倍家个㎡");
  qsizetype i = end;
  while (i < text.size() && is_py_space(text.at(i).unicode()) && !text.at(i).isSurrogate()) ++i;
  if (i < text.size() && units.contains(text.at(i))) return true;
  // "3.12.5": the match is the tail of a decimal. A year before the dot ("2026.11.18") is
  // a full date, whose month and day are read as usual.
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

// The code point at `i` and the index after it.
std::pair<char32_t, qsizetype> code_point_at(const QString& s, qsizetype i) {
  const QChar c = s.at(i);
  if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
    return {char32_t(QChar::surrogateToUcs4(c, s.at(i + 1))), i + 2};
  return {char32_t(c.unicode()), i + 1};
}

bool digit_at(const QString& s, qsizetype i) { return i < s.size() && QChar::isDigit(code_point_at(s, i).first); }

// The run of at most `most` digits from `i`; its end (== i: none).
qsizetype digits_from(const QString& s, qsizetype i, int most) {
  for (int n = 0; n < most && digit_at(s, i); ++n) i = code_point_at(s, i).second;
  return i;
}

qsizetype spaces_from(const QString& s, qsizetype i) {
  while (i < s.size() && !s.at(i).isSurrogate() && is_py_space(s.at(i).unicode())) ++i;
  return i;
}

// Where the run of digits that ends at `end` starts, and how many digits it has.
std::pair<qsizetype, int> digits_before(const QString& s, qsizetype end) {
  int n = 0;
  while (const auto cp = code_point_before(s, end)) {
    if (!QChar::isDigit(cp->first)) break;
    end = cp->second;
    ++n;
  }
  return {end, n};
}

int number(const QString& s, qsizetype from, qsizetype to) { return decimal_number(QStringView(s).mid(from, to - from)); }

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

// The date signals are read by hand, finding what "(20\d{2})\s*[年.-/）)]\s*(\d{1,2})",
// "(\d{1,2})\s*月\s*(\d{1,2})\s*[日号]" and "(?<!\d)(\d{1,2})[.-/](\d{1,2})(?!\d)" with
// Unicode digits would find, left to right without overlaps: the head of every material
// is read this way against each show list.
std::set<YearMonth> _ym_set(const QString& text) {
  static const QString seps = QStringLiteral("年.-/）)");
  std::set<YearMonth> out;
  for (qsizetype i = 0; i + 1 < text.size();) {
    if (text.at(i) != QLatin1Char('2') || text.at(i + 1) != QLatin1Char('0')) {
      ++i;
      continue;
    }
    qsizetype year_end = i + 2;
    int n = 0;
    for (; n < 2 && digit_at(text, year_end); ++n) year_end = code_point_at(text, year_end).second;
    qsizetype at = spaces_from(text, year_end);
    if (n < 2 || at >= text.size() || !seps.contains(text.at(at))) {
      ++i;
      continue;
    }
    at = spaces_from(text, at + 1);
    const qsizetype month_end = digits_from(text, at, 2);
    if (month_end == at) {
      ++i;
      continue;
    }
    const int y = number(text, i, year_end), mo = number(text, at, month_end);
    if (y >= 0 && mo >= 1 && mo <= 12) out.insert({y, mo});
    i = month_end;
  }
  return out;
}

std::set<MonthDay> _md_set(const QString& text) {
  std::set<MonthDay> out;
  auto keep = [&out](int mo, int d) {
    if (mo >= 1 && mo <= 12 && d >= 1 && d <= 31) out.insert({mo, d});
  };
  // "11月18日": the month is the last one or two digits before 月 (blanks between).
  qsizetype done = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text.at(i) != QChar(0x6708)) continue;  // 月
    qsizetype before = i;
    while (before > done && !text.at(before - 1).isSurrogate() && is_py_space(text.at(before - 1).unicode())) --before;
    const int run = digits_before(text, before).second;
    if (run == 0) continue;
    // The month digits: the last two of the run (or its one), not before the last match.
    qsizetype m_start = before;
    for (int n = 0; n < std::min(run, 2); ++n) m_start = code_point_before(text, m_start)->second;
    if (m_start < done) {
      m_start = done;
      if (!digit_at(text, m_start) || m_start >= before) continue;
    }
    const qsizetype d_start = spaces_from(text, i + 1);
    const qsizetype d_end = digits_from(text, d_start, 2);
    if (d_end == d_start) continue;
    const qsizetype close = spaces_from(text, d_end);
    if (close >= text.size() || (text.at(close) != QChar(0x65E5) && text.at(close) != QChar(0x53F7))) continue;  // 日 号
    keep(number(text, m_start, before), number(text, d_start, d_end));
    done = close + 1;
    i = close;
  }
  // "11-18", "11.18", "11/18": one or two digits on each side, no digit beyond.
  done = 0;
  for (qsizetype i = 1; i + 1 < text.size(); ++i) {
    const QChar c = text.at(i);
    if (c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('/')) continue;
    const auto [m_start, m_run] = digits_before(text, i);
    if (m_run < 1 || m_run > 2 || m_start < done) continue;
    const qsizetype d_end = digits_from(text, i + 1, 3);
    int d_run = 0;
    for (qsizetype j = i + 1; j < d_end; j = code_point_at(text, j).second) ++d_run;
    if (d_run < 1 || d_run > 2) continue;
    if (!is_quantity(text, m_start, d_end)) keep(number(text, m_start, i), number(text, i + 1, d_end));
    done = d_end;
    i = d_end - 1;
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
