/*
 * Picks the emoji through a chain of extension tests in which the first match returns and the
 * paperclip catches the rest.
 */
#include "widgets/file_icon.h"

namespace vm {

QString file_icon(const QString& filename) {
  const QString lower = filename.toLower();
  const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
  // ".pdf" counts as a pdf, while "notes." and "notes" both give an empty extension.
  const QString ext = dot < 0 ? QString() : lower.mid(dot + 1);
  if (ext == QLatin1String("pdf")) return QStringLiteral("\U0001F4D5");
  if (ext == QLatin1String("doc") || ext == QLatin1String("docx")) return QStringLiteral("\U0001F4D8");
  if (ext == QLatin1String("xls") || ext == QLatin1String("xlsx")) return QStringLiteral("\U0001F4D7");
  if (ext == QLatin1String("txt")) return QStringLiteral("\U0001F4C4");
  if (ext == QLatin1String("png") || ext == QLatin1String("jpg") || ext == QLatin1String("jpeg") ||
      ext == QLatin1String("bmp"))
    return QStringLiteral("\U0001F5BC");
  return QStringLiteral("\U0001F4CE");
}

}  // namespace vm
