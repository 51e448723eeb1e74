#pragma once
// Failure messages show texts as text.
#include <QString>
#include <QStringList>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) { *os << "[" << l.join("|").toStdString() << "]"; }

namespace vm::test {
inline QString u(const char* s) { return QString::fromUtf8(s); }
}  // namespace vm::test
