#include "core/html_escape.h"

namespace vm {

QString escape_html_no_br(const QString& text) {
  QString out;
  out.reserve(text.size() + text.size() / 8);
  for (const QChar c : text) {
    switch (c.unicode()) {
      case u'&': out += QLatin1String("&amp;"); break;
      case u'<': out += QLatin1String("&lt;"); break;
      case u'>': out += QLatin1String("&gt;"); break;
      default: out += c;
    }
  }
  return out;
}

QString escape_plain(const QString& text) {
  QString out = escape_html_no_br(text);
  out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return out;
}

QString escape_attr(const QString& text) {
  QString out = escape_html_no_br(text);
  out.replace(QLatin1Char('"'), QLatin1String("&quot;"));
  out.replace(QLatin1Char('\''), QLatin1String("&#39;"));
  return out;
}

}  // namespace vm
