/*
 * Copies text once, prefixing LIKE's special characters with a backslash.
 */
#include "db/sql_like.h"

namespace vm {

QString like_escape(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar ch : text) {
    // Were backslash itself left alone, \% would become \\%, whose % is live.
    if (ch == u'\\' || ch == u'%' || ch == u'_') out += u'\\';
    out += ch;
  }
  return out;
}

}  // namespace vm
