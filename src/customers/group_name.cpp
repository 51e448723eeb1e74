/*
 * Recovers a customer-tree group's bare name from its header text by peeling off the decorations
 * the display added around it.
 */
#include "customers/group_name.h"

#include <QRegularExpression>

#include "core/text.h"

namespace vm {

QString group_name_from_header(const QString& header_text) {
  static const QString kClosed = QStringLiteral("▶  ");
  static const QString kOpen = QStringLiteral("▼  ");
  static const QRegularExpression kBadge = uregex(QStringLiteral(" 📡 \\d+\\s*$"));
  static const QRegularExpression kCount = uregex(QStringLiteral("\\s*\\(\\d+\\)\\s*$"));
  QString name = header_text;
  if (name.startsWith(kClosed))
    name.remove(0, kClosed.size());
  else if (name.startsWith(kOpen))
    name.remove(0, kOpen.size());
  name.remove(kBadge);
  // This pattern is anchored at the end, so it matches only once the badge behind the count is
  // gone.
  name.remove(kCount);
  return py_strip(name);
}

}  // namespace vm
