#pragma once
// The short display form of an industry name, for labels and toasts.
#include <QString>

namespace vm {

// The name without one trailing bracketed note, trimmed; "未分类" when nothing is left.
QString _short_industry(const QString& ind);

}  // namespace vm
