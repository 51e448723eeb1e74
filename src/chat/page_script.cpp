/*
 * Builds the literal by writing UTF-16 units straight into a preallocated buffer, with no growth
 * on the way.
 */
#include "chat/page_script.h"

namespace vm {

QString js_string(const QString& text) {
  static constexpr char16_t hex[] = u"0123456789abcdef";
  // Sized for the worst case (every unit escaped), then cut to what was written.
  QString out(text.size() * 6 + 2, Qt::Uninitialized);
  char16_t* w = reinterpret_cast<char16_t*>(out.data());
  *w++ = u'"';
  for (const QChar c : text) {
    // A character beyond 0xFFFF arrives as two surrogate units and becomes two escapes, which JSON
    // joins again.
    const char16_t u = c.unicode();
    const bool plain = u >= 0x20 && u < 0x7F && u != u'"' && u != u'\'' && u != u'\\' && u != u'&' && u != u'<' &&
                       u != u'>';
    if (plain) {
      *w++ = u;
    } else {
      w[0] = u'\\';
      w[1] = u'u';
      // Highest four bits first: 0x00E9 gives the digits 0, 0, e, 9.
      w[2] = hex[(u >> 12) & 0xF];
      w[3] = hex[(u >> 8) & 0xF];
      w[4] = hex[(u >> 4) & 0xF];
      w[5] = hex[u & 0xF];
      w += 6;
    }
  }
  *w++ = u'"';
  out.truncate(static_cast<qsizetype>(w - reinterpret_cast<const char16_t*>(out.constData())));
  return out;
}

}  // namespace vm
