#include "widgets/plain_tooltip.h"

#include <QTextDocument>

namespace vm {

QString plain_tooltip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  QString html = text.toHtmlEscaped();
  html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
  return QStringLiteral("<qt>") + html + QStringLiteral("</qt>");
}

}  // namespace vm
