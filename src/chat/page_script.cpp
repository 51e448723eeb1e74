#include "chat/page_script.h"

namespace vm {

QString js_string(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    const bool plain = u >= 0x20 && u < 0x7F && u != u'"' && u != u'\'' && u != u'\\' && u != u'&' && u != u'<' &&
                       u != u'>';
    if (plain) {
      out += c;
    } else {
      out += QStringLiteral("\\u%1").arg(static_cast<unsigned>(u), 4, 16, QLatin1Char('0'));
    }
  }
  out += QLatin1Char('"');
  return out;
}

}  // namespace vm
