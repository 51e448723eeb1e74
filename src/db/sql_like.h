#pragma once
// User text inside a LIKE pattern: its wildcards and the escape character are escaped,
// for a statement that says ESCAPE '\'.
#include <QString>

namespace vm {

QString like_escape(const QString& text);
// "%" + the escaped text + "%": every value that contains `text`.
inline QString like_contains(const QString& text) { return QLatin1Char('%') + like_escape(text) + QLatin1Char('%'); }

}  // namespace vm
