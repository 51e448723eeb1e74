/*
 * Escaped text is wrapped in a qt element so that Qt decodes the entities on display.
 */
#include "widgets/plain_tooltip.h"

#include <QTextDocument>

#include "core/html_escape.h"

namespace vm {

QString plain_tooltip(const QString& text) {
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<qt>") + escape_plain(text) + QStringLiteral("</qt>");
}

}  // namespace vm
