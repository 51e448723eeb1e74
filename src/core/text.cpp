/*
 * Bridges QString, which is indexed in UTF-16 units, and rules that count code points. The cutting
 * functions turn code point counts into unit indexes through unit_index, and the strip functions
 * share is_py_space through one scanner for each end. ws_pattern rewrites patterns for uregex so
 * that they follow the same white space, and decimal_number builds on digit_value.
 */
#include "core/text.h"

#include <QStringDecoder>
#include <QStringView>
#include <limits>

namespace vm {

QString from_utf8(const char* data, qsizetype size) {
  // QString::fromUtf8 drops a leading byte-order mark; the decoder keeps it when told.
  if (size >= 3 && data[0] == '\xEF' && data[1] == '\xBB' && data[2] == '\xBF') {
    QStringDecoder keep_mark(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return keep_mark(QByteArrayView(data, size));
  }
  return QString::fromUtf8(data, size);
}

// A surrogate pair counts one and so does a lone surrogate: a letter, an emoji outside the BMP and
// another letter are four units and give 3.
qsizetype cp_len(const QString& s) {
  qsizetype n = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
    ++n;
  }
  return n;
}

namespace {
// UTF-16 index of code point `cp` (clamped to the end).
qsizetype unit_index(const QString& s, qsizetype cp) {
  // In a letter, an emoji pair and another letter, code point 2 lies at unit 3, so a cut never
  // splits a pair.
  qsizetype i = 0;
  while (cp > 0 && i < s.size()) {
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) ++i;
    ++i;
    --cp;
  }
  return i;
}

qsizetype lead_space_units(const QString& s) {
  qsizetype i = 0;
  while (i < s.size()) {
    char32_t c = s.at(i).unicode();
    qsizetype w = 1;
    if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(s.at(i), s.at(i + 1));
      w = 2;
    }
    if (!is_py_space(c)) break;
    i += w;
  }
  return i;
}

qsizetype trail_space_start(const QString& s) {
  qsizetype end = s.size();
  while (end > 0) {
    // Every white space character lies in the BMP.
    if (!is_py_space(s.at(end - 1).unicode()) || s.at(end - 1).isSurrogate()) break;
    --end;
  }
  return end;
}
}  // namespace

QString cp_left(const QString& s, qsizetype n) {
  if (n <= 0) return {};
  return s.left(unit_index(s, n));
}

QString cp_mid(const QString& s, qsizetype from, qsizetype n) {
  // A negative start means the beginning here, not a count from the end as in Python.
  if (from < 0) from = 0;
  const qsizetype a = unit_index(s, from);
  if (n < 0) return s.mid(a);
  // The length is measured on the remainder, so n counts from the start point and is clamped to
  // the end.
  const QString rest = s.mid(a);
  return rest.left(unit_index(rest, n));
}

QString cp_right(const QString& s, qsizetype n) {
  const qsizetype len = cp_len(s);
  if (n >= len) return s;
  if (n <= 0) return {};
  return cp_mid(s, len - n);
}

bool is_py_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
    case 0x1C: case 0x1D: case 0x1E: case 0x1F: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

QString py_strip(const QString& s) {
  const qsizetype a = lead_space_units(s);
  // Text of nothing but white space stops here; the scan from the end would reach 0 and make the
  // length below negative.
  if (a == s.size()) return {};
  return s.mid(a, trail_space_start(s) - a);
}

QString py_lstrip(const QString& s) { return s.mid(lead_space_units(s)); }

QString py_rstrip(const QString& s) { return s.left(trail_space_start(s)); }

QString drop_invisible_controls(const QString& s) {
  auto invisible = [](char16_t c) {
    return (c >= 0x01 && c <= 0x1F && c != u'\t' && c != u'\n' && c != u'\r') || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || (c >= 0x200B && c <= 0x200D) || c == 0x2060 || c == 0xFEFF || c == 0x00AD;
  };
  // Most texts hold none: they are handed back without a copy.
  qsizetype i = 0;
  while (i < s.size() && !invisible(s[i].unicode())) ++i;
  if (i == s.size()) return s;
  QString out = s.left(i);
  for (; i < s.size(); ++i)
    if (!invisible(s[i].unicode())) out += s[i];
  return out;
}

QString ws_pattern(const QString& pattern) {
  // Ignoring case finds \S as well. An escaped backslash followed by the letter s also passes this
  // test, but the loop leaves it unchanged.
  if (!pattern.contains(QLatin1String("\\s"), Qt::CaseInsensitive)) return pattern;
  QString out;
  out.reserve(pattern.size() + 64);
  const qsizetype n = pattern.size();
  qsizetype i = 0;
  while (i < n) {
    const QChar c = pattern[i];
    // Escapes are consumed as pairs, so the second backslash of an escaped one cannot start a new
    // escape.
    if (c == u'\\' && i + 1 < n) {
      const QChar e = pattern[i + 1];
      if (e == u's') out += WS;
      else if (e == u'S') out += NOT_WS;
      else if (e == u'Q') {  // a quoted run is copied up to its \E
        const qsizetype end = pattern.indexOf(QLatin1String("\\E"), i + 2);
        // A quoted run without \E reaches to the end of the pattern.
        const qsizetype stop = end < 0 ? n : end + 2;
        out += pattern.mid(i, stop - i);
        i = stop;
        continue;
      } else out += pattern.mid(i, 2);
      i += 2;
      continue;
    }
    if (c != u'[') {
      out += c;
      ++i;
      continue;
    }
    // A character class: its items, with \s as the trim set and \S noted.
    qsizetype j = i + 1;
    const bool negated = j < n && pattern[j] == u'^';
    if (negated) ++j;
    QString items;
    bool has_not_ws = false;
    bool first = true;
    // A closing bracket right after the opening one, or after its ^, is an ordinary item and does
    // not end the class.
    while (j < n && (first || pattern[j] != u']')) {
      first = false;
      if (pattern[j] == u'\\' && j + 1 < n) {
        const QChar e = pattern[j + 1];
        if (e == u's') items += WS_SET;
        else if (e == u'S') has_not_ws = true;
        else items += pattern.mid(j, 2);
        j += 2;
      } else if (pattern[j] == u'[' && j + 1 < n && pattern[j + 1] == u':') {
        // A named class such as [:alpha:] is copied whole, since its own bracket would otherwise
        // end the outer class. Without a ":]" only the "[" is taken.
        const qsizetype end = pattern.indexOf(QLatin1String(":]"), j + 2);
        const qsizetype stop = end < 0 ? j + 1 : end + 2;
        items += pattern.mid(j, stop - j);
        j = stop;
      } else {
        items += pattern[j];
        ++j;
      }
    }
    if (j >= n) {  // no closing bracket: leave the rest for the engine to refuse
      out += pattern.mid(i);
      break;
    }
    i = j + 1;
    if (!has_not_ws) {
      // Without \S the class keeps its shape: [\s,] becomes the trim set and a comma in one pair
      // of brackets.
      out += (negated ? QStringLiteral("[^") : QStringLiteral("[")) + items + u']';
    } else if (negated) {  // white space that is none of the other items
      // [^\S\n] becomes a lookahead that refuses a line feed, followed by WS, both testing the
      // same character. [^\S] alone is plain WS.
      out += items.isEmpty() ? WS : QStringLiteral("(?:(?![") + items + QStringLiteral("])") + WS + u')';
    } else {  // any other item, or anything that is no white space
      // NOT_WS is itself a negated class and cannot be an item of another, so [\S\n] becomes an
      // alternation. The group makes a quantifier after the class apply to both branches.
      out += items.isEmpty() ? NOT_WS : QStringLiteral("(?:[") + items + QStringLiteral("]|") + NOT_WS + u')';
    }
  }
  return out;
}

QRegularExpression uregex(const QString& pattern, QRegularExpression::PatternOptions extra) {
  return QRegularExpression(ws_pattern(pattern), QRegularExpression::UseUnicodePropertiesOption | extra);
}

int digit_value(char32_t c) {
  // Qt gives superscripts and circled digits a value too; only decimal digits count.
  return QChar::category(c) == QChar::Number_DecimalDigit ? QChar::digitValue(c) : -1;
}

int decimal_number(QStringView digits) {
  if (digits.isEmpty()) return -1;
  long long n = 0;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    char32_t c = digits.at(i).unicode();
    if (digits.at(i).isHighSurrogate() && i + 1 < digits.size() && digits.at(i + 1).isLowSurrogate()) {
      c = QChar::surrogateToUcs4(digits.at(i), digits.at(i + 1));
      ++i;
    }
    const int v = digit_value(c);
    if (v < 0) return -1;
    n = n * 10 + v;
    // Checked after each digit, so n never exceeds ten times the int range and cannot overflow
    // however long the text is. 2147483647 is returned, 2147483648 gives -1, and leading zeros do
    // no harm.
    if (n > std::numeric_limits<int>::max()) return -1;
  }
  return int(n);
}

}  // namespace vm
