/*
 * Cuts a bracketed note, full-width or ASCII, off the end of an industry name: "工业机械 (IME)" gives
 * "工业机械", and "(IME)" alone gives "未分类".
 */
#include "exhibitions/industry_names.h"

#include <QRegularExpression>

#include "core/text.h"

namespace vm {

QString _short_industry(const QString& ind) {
  static const QRegularExpression trailing_note = uregex(QStringLiteral("\\s*[（(].*?[)）]\\s*$"));
  QString s = ind;
  const QRegularExpressionMatch m = trailing_note.match(s);
  if (m.hasMatch()) s.remove(m.capturedStart(), m.capturedLength());
  s = py_strip(s);
  return s.isEmpty() ? QStringLiteral("未分类") : s;
}

}  // namespace vm
