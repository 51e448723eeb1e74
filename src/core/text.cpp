#include "core/text.h"

#include <QStringView>

namespace vm {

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
  if (from < 0) from = 0;
  const qsizetype a = unit_index(s, from);
  if (n < 0) return s.mid(a);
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
  if (a == s.size()) return {};
  return s.mid(a, trail_space_start(s) - a);
}

QString py_lstrip(const QString& s) { return s.mid(lead_space_units(s)); }

QString py_rstrip(const QString& s) { return s.left(trail_space_start(s)); }

QRegularExpression uregex(const QString& pattern, QRegularExpression::PatternOptions extra) {
  return QRegularExpression(pattern, QRegularExpression::UseUnicodePropertiesOption | extra);
}

int digit_value(QChar c) { return c.digitValue(); }

}  // namespace vm
