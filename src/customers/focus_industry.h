#pragma once
// Which focus industry (industry-edition tab) a customer's stored industry belongs to.
// Headless.
#include <QString>
#include <QStringList>

namespace vm {

// The name trimmed, without one trailing bracketed remark, trimmed again.
QString _normalize_industry(const QString& name);
// One of `focus` as written there, or empty text: an exact match, else the first whose
// normalised name equals the normalised `raw`, else the first whose normalised name is
// contained in it or contains it. A `raw` that is only a remark
// matches nothing.
QString _resolve_focus_industry(const QString& raw, const QStringList& focus);

}  // namespace vm
