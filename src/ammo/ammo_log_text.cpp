#include "ammo/ammo_log_text.h"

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

}  // namespace vm
