#include "ammo/ammo_dates.h"

#include <QRegularExpression>
#include <optional>

#include "core/text.h"

namespace vm {

namespace {

int num(const QRegularExpressionMatch& m, int group) { return decimal_number(m.capturedView(group)); }

// A date signal stands on its own: no unit after it and no decimal it is the tail of.
// Units count after optional white space ("12.5 %").
bool is_quantity(const QString& text, const QRegularExpressionMatch& m) {
  static const QRegularExpression unit = uregex(QStringLiteral("^\\s*[%％万亿元倍家个㎡]"));
  if (unit.match(QStringView(text).mid(m.capturedEnd(0))).hasMatch()) return true;
  // "3.12.5": the match is the tail of a decimal. A year before the dot ("2026.11.18") is
  // a full date, whose month and day are read as usual.
  static const QRegularExpression tail = uregex(QStringLiteral("(?<!\\d)(\\d+)\\.$"));
  const QRegularExpressionMatch t = tail.match(QStringView(text).left(m.capturedStart(0)));
  if (!t.hasMatch()) return false;
  static const QRegularExpression year = uregex(QStringLiteral("^20\\d{2}$"));
  return !year.match(t.capturedView(1)).hasMatch();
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
  static const QRegularExpression cls = uregex(QStringLiteral("[\\s\\x{3000}\\x{b7}\\x{2022}\\-\\x{2014}_（）()【】\\[\\]、，,。.：:]"));
  QString out = s;
  return out.remove(cls);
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
