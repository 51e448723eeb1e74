#pragma once
// Readable failures: GoogleTest prints QString as its UTF-8 text.
#include <QString>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
