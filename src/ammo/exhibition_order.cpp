/*
 * Turns an exhibition's schedule text into a sort key, a phase label and a short date label, and
 * collects the industries named in a material's blocks. Key and label both look the text up by
 * exhibition, hand it to the caller's parser and take their group from one shared test, so they
 * agree for the same day. Nothing is kept between calls but constant tables and a compiled
 * pattern.
 */
#include "ammo/exhibition_order.h"

#include "ammo/ammo_dates.h"
#include "core/text.h"

namespace vm {

namespace {

const QString GENERAL = QStringLiteral("通用");

// A missing key, a value that is not a string and schedules that are not an object all give an
// empty text, which the callers still pass to the parser.
QString schedule_of(const QString& ex, const ojson& schedules) {
  if (!schedules.is_object()) return {};
  const auto it = schedules.find(to_utf8(ex));
  if (it == schedules.end() || !it->is_string()) return {};
  return from_utf8(it->get_ref<const std::string&>());
}

// 0..3 as the sort key's group.
int phase_group(const ExhRange& r, const QDate& today) {
  // Both end days count as running. A past start without a valid end passes none of the tests and
  // lands in group 3, as does a lone end that is today or later.
  if (r.start.isValid() && r.end.isValid() && r.start <= today && today <= r.end) return 0;
  if (r.start.isValid() && r.start > today) return 1;
  if (r.end.isValid() && r.end < today) return 2;
  return 3;
}

}  // namespace

qint64 gregorian_ordinal(const QDate& d) { return d.toJulianDay() - 1721425; }

bool cp_less(const QString& a, const QString& b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    char16_t x = a[i].unicode();
    char16_t y = b[i].unicode();
    if (x == y) continue;
    // Surrogates (astral code points) sort after every BMP unit in code point order.
    if (x >= 0xD800 && y >= 0xD800) {
      // Moves E000-FFFF down to D800-F7FF and surrogates up to F800-FFFF. U+FF01 becomes 0xF701
      // and the lead surrogate 0xD83D becomes 0xF83D, so the astral character sorts later.
      x = char16_t(x >= 0xE000 ? x - 0x800 : x + 0x2000);
      y = char16_t(y >= 0xE000 ? y - 0x800 : y + 0x2000);
    }
    return x < y;
  }
  // With a common prefix the shorter text comes first; equal texts give false, as a sort
  // comparator must.
  return a.size() < b.size();
}

namespace {

template <typename Blocks, typename Block>
QSet<QString> scope_industries(const Blocks& blocks, Block&& block, const QString& fallback) {
  QSet<QString> out;
  const std::string* last = nullptr;  // a material's blocks mostly name one industry: read once
  for (const auto& each : blocks) {
    const ojson& b = block(each);
    if (!b.is_object()) continue;
    const auto it = b.find("industry");
    if (it == b.end()) continue;
    if (it->is_string()) {
      const std::string& raw = it->get_ref<const std::string&>();
      // Skips just a repeat of the string read last; other duplicates are dropped by the set.
      // `last` points into the JSON, so the blocks must stay unchanged during the loop.
      if (last && *last == raw) continue;
      last = &raw;
    }
    const QString ind = py_strip(ammo_text(*it));
    if (!ind.isEmpty() && ind != GENERAL) out.insert(ind);
  }
  if (out.isEmpty() && !fallback.isEmpty() && fallback != GENERAL) out.insert(fallback);
  return out;
}

}  // namespace

QSet<QString> _scope_industries(const ojson& blocks, const QString& fallback) {
  // Static, so that the conditional below can yield a reference to either array without copying
  // the blocks.
  static const ojson none = ojson::array();
  return scope_industries(blocks.is_array() ? blocks : none, [](const ojson& b) -> const ojson& { return b; }, fallback);
}

QSet<QString> _scope_industries(const std::vector<const ojson*>& blocks, const QString& fallback) {
  return scope_industries(blocks, [](const ojson* b) -> const ojson& { return *b; }, fallback);
}

ExhSortKey _sort_key(const QString& ex, const ojson& schedules, const RangeParser& parse_range, const QDate& today) {
  const ExhRange r = parse_range(schedule_of(ex, schedules));
  switch (phase_group(r, today)) {
    case 0: return {0, gregorian_ordinal(r.start)};
    case 1: return {1, gregorian_ordinal(r.start)};
    // Negated so that the latest end sorts first: ends on days 100 and 90 give -100 and -90.
    case 2: return {2, -gregorian_ordinal(r.end)};
    default: return {3, 0};
  }
}

QString _phase(const QString& ex, const ojson& schedules, const RangeParser& parse_range, const QDate& today) {
  static const QString LABELS[] = {QStringLiteral("进行中"), QStringLiteral("未开展"), QStringLiteral("已结束"),
                                   QStringLiteral("排期未定")};
  return LABELS[phase_group(parse_range(schedule_of(ex, schedules)), today)];
}

QString _short_sched(const QString& s) {
  if (s.isEmpty()) return {};
  static const QRegularExpression PAT = uregex(QStringLiteral(
      "(20\\d{2})[.\\-年](\\d{1,2})[.\\-月](\\d{1,2})\\s*[-–~—至到]+\\s*(?:(20\\d{2})[.\\-])?(?:(\\d{1,2})[.\\-])?(\\d{1,2})"));
  const QRegularExpressionMatch m = PAT.match(s);
  if (!m.hasMatch()) return {};
  const int m1 = decimal_number(m.capturedView(2));
  const int d1 = decimal_number(m.capturedView(3));
  // Without an end month, as in "25-28", the start month is taken. An end year in group 4 is
  // matched so the rest lines up, but is not shown.
  const int m2 = m.hasCaptured(5) ? decimal_number(m.capturedView(5)) : m1;
  const int d2 = decimal_number(m.capturedView(6));
  if (m2 == m1) return QStringLiteral("%1.%2-%3").arg(m1).arg(d1).arg(d2);
  return QStringLiteral("%1.%2-%3.%4").arg(m1).arg(d1).arg(m2).arg(d2);
}

}  // namespace vm
