#include "customers/focus_industry.h"

#include <QRegularExpression>

#include "core/text.h"

namespace vm {

QString _normalize_industry(const QString& name) {
  static const QRegularExpression remark =
      uregex(QStringLiteral("[\\s\\x{3000}]*[（(][^（()）]*[)）]\\s*$"));
  QString s = py_strip(name);
  const QRegularExpressionMatch m = remark.match(s);
  if (m.hasMatch()) s.remove(m.capturedStart(), m.capturedLength());
  return py_strip(s);
}

QString _resolve_focus_industry(const QString& raw, const QStringList& focus) {
  if (py_strip(raw).isEmpty() || focus.isEmpty()) return {};
  // An industry that is nothing but a remark belongs to no tab (it would otherwise be
  // "contained" in every name).
  const QString n = _normalize_industry(raw);
  if (n.isEmpty()) return {};
  if (focus.contains(raw)) return raw;
  for (const QString& f : focus) {
    const QString fn = _normalize_industry(f);
    if (!fn.isEmpty() && fn == n) return f;
  }
  for (const QString& f : focus) {
    const QString fn = _normalize_industry(f);
    if (!fn.isEmpty() && (n.contains(fn) || fn.contains(n))) return f;
  }
  return {};
}

}  // namespace vm
