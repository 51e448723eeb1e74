#pragma once
// The name of a customer-tree group read back from its header text, as the drop, the
// right-click menu and the group operations use it. Headless.
#include <QString>

namespace vm {

// The unclassified group.
inline const QString UNCLASSIFIED_GROUP = QStringLiteral("未分类");

// A header text "▼  Pumps   (5) 📡 2" gives "Pumps": one leading arrow ("▶  " or, failing
// that, "▼  "), then a trailing radar badge, then one trailing count "(n)" are cut, and
// white space at both ends is trimmed. A name with a count of its own keeps it when the
// header's count follows it.
QString group_name_from_header(const QString& header_text);

}  // namespace vm
