/*
 * Reduces the checks to plain text comparisons: one shared pattern finds number tokens, which are
 * stripped to their digits and looked up in the other text. The two number checks rest on that
 * pair of helpers, while the exhibition guess narrows its candidates by country first and then by
 * year. Between calls only compiled patterns and the marker list are kept.
 */
#include "ammo/ammo_checks.h"

#include <QSet>

#include "core/text.h"
#include "exhibitions/exh_tables.h"

namespace vm {

namespace {

QString digits_of(const QString& s) {
  static const QRegularExpression non_digit = uregex(QStringLiteral("[^\\d]"));
  QString out = s;
  return out.remove(non_digit);
}

QStringList tokens(const QString& text) {
  QStringList out;
  for (auto it = _NUM_TOKEN_RE().globalMatch(text); it.hasNext();) out << it.next().captured(0);
  return out;
}

bool is_year(const QString& digits) {
  return cp_len(digits) == 4 && (digits.startsWith(QLatin1String("19")) || digits.startsWith(QLatin1String("20")));
}

}  // namespace

const QRegularExpression& _NUM_TOKEN_RE() {
  static const QRegularExpression re = uregex(QStringLiteral("\\d[\\d,\\.]{2,}"));
  return re;
}

bool _quote_covers_numbers(const QString& content, const QString& quote) {
  QSet<QString> numbers;
  for (const QString& t : tokens(content)) {
    const QString d = digits_of(t);
    // A token can hold fewer digits than characters: "5.." has one digit and is dropped, while
    // "1,200" becomes 1200 and is found in a quote saying 1200㎡.
    if (cp_len(d) >= 2) numbers.insert(d);
  }
  if (numbers.isEmpty()) return true;
  const QString quoted = digits_of(quote);
  if (quoted.isEmpty()) return false;
  for (const QString& d : numbers)
    if (!quoted.contains(d)) return false;
  return true;
}

QStringList _numbers_missing_from_visible(const QString& text_layer, const QString& visible) {
  QSet<QString> seen;
  for (const QString& t : tokens(visible)) seen.insert(digits_of(t));
  QStringList out;
  for (const QString& t : tokens(text_layer)) {
    const QString d = digits_of(t);
    // Digits decide what is missing, so 12,000 is not listed when the page shows 12000; the repeat
    // test compares spellings, so both forms are listed if neither is visible.
    if (cp_len(d) < 4 || seen.contains(d) || out.contains(t) || is_year(d)) continue;
    out << t;
  }
  return out;
}

bool _looks_like_exhibition_name(const QString& s) {
  const QString name = py_strip(s);
  const qsizetype n = cp_len(name);
  if (n < 4 || n > 40) return false;
  static const QStringList markers = {QStringLiteral("展"), QStringLiteral("Expo"), QStringLiteral("EXPO"),
                                      QStringLiteral("expo"), QStringLiteral("博览会"), QStringLiteral("Exhibition")};
  for (const QString& m : markers)
    if (name.contains(m)) return true;
  return false;
}

QString _guess_exhibition(const QString& text, const QStringList& cands) {
  QStringList candidates;
  for (const QString& c : cands)
    if (!c.isEmpty()) candidates << c;
  if (text.isEmpty() || candidates.isEmpty()) return {};
  static const QRegularExpression year_re = uregex(QStringLiteral("(20\\d{2})"));
  QStringList years;
  for (auto it = year_re.globalMatch(text); it.hasNext();) {
    const QString y = it.next().captured(1);
    if (!years.contains(y)) years << y;
  }
  QStringList countries;
  for (const QString& c : _AMMO_COUNTRIES())
    if (text.contains(c)) countries << c;
  if (countries.isEmpty()) return {};
  QStringList country_hits;
  for (const QString& cand : candidates)
    for (const QString& c : countries)
      if (cand.contains(c)) {
        country_hits << cand;
        // One hit per candidate, even when its name holds two of the countries; a second entry
        // would fail the single-hit test at the end.
        break;
      }
  QStringList hits = country_hits;
  if (!years.isEmpty()) {
    // Once the text names a year, a candidate without it is out: of two shows in one country, 2025
    // and 2026, a text naming only 2026 leaves one.
    hits.clear();
    for (const QString& cand : country_hits)
      for (const QString& y : years)
        if (cand.contains(y)) {
          hits << cand;
          break;
        }
  }
  return hits.size() == 1 ? hits.first() : QString();
}

}  // namespace vm
