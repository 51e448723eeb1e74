#include "ammo/ammo_log_text.h"

#include <cstring>

namespace vm {

QString py_list_repr(const QStringList& items) {
  QStringList out;
  for (const QString& s : items) {
    const QChar q = s.contains(QLatin1Char('\'')) && !s.contains(QLatin1Char('"')) ? QLatin1Char('"') : QLatin1Char('\'');
    QString e;
    for (const QChar c : s) {
      if (c == QLatin1Char('\\') || c == q) e += QLatin1Char('\\') + QString(c);
      else if (c == QLatin1Char('\n')) e += QStringLiteral("\\n");
      else if (c == QLatin1Char('\r')) e += QStringLiteral("\\r");
      else if (c == QLatin1Char('\t')) e += QStringLiteral("\\t");
      else e += c;
    }
    out << q + e + q;
  }
  return QLatin1Char('[') + out.join(QStringLiteral(", ")) + QLatin1Char(']');
}

namespace {

// The length of the whole character that starts at `p` (at most `left` bytes), 0 when
// none starts there: a stray continuation byte, a cut or overlong sequence, a surrogate or
// a value past U+10FFFF.
int utf8_char_len(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  int len = 0;
  unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (left < std::size_t(len) || p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i < len; ++i)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return len;
}

}  // namespace

QString error_text(const char* what) {
  const auto* p = reinterpret_cast<const unsigned char*>(what);
  const std::size_t n = std::strlen(what);
  QByteArray out;
  out.reserve(qsizetype(n));
  for (std::size_t i = 0; i < n;) {
    const int len = utf8_char_len(p + i, n - i);
    if (len == 0) {
      out += "\\x" + QByteArray::number(p[i], 16).toUpper().rightJustified(2, '0');
      ++i;
      continue;
    }
    out.append(what + i, len);
    i += std::size_t(len);
  }
  return QString::fromUtf8(out);
}

}  // namespace vm
