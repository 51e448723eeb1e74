#include "core/html_escape.h"

namespace vm {

QString escape_plain(const QString& text) {
  if (text.isEmpty()) return QString();
  QString out = text;
  out.replace(QLatin1Char('&'), QLatin1String("&amp;"));
  out.replace(QLatin1Char('<'), QLatin1String("&lt;"));
  out.replace(QLatin1Char('>'), QLatin1String("&gt;"));
  out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  return out;
}

QString escape_attr(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&#x27;"); break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace vm
