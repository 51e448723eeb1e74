#pragma once
// Text helpers with the semantics the rules are written in: lengths and cuts
// count code points, the trim set is Python's white space, patterns match Unicode.
#include <QRegularExpression>
#include <QString>
#include <string>

namespace vm {

// UTF-8 at library edges (SQLite, curl, JSON).
inline std::string to_utf8(const QString& s) { return s.toStdString(); }
inline QString from_utf8(const std::string& s) { return QString::fromStdString(s); }

// Length in code points (an emoji counts one).
qsizetype cp_len(const QString& s);
// The first n code points (Python s[:n]).
QString cp_left(const QString& s, qsizetype n);
// n code points from code point `from`; n < 0 means to the end (Python s[from:from+n]).
QString cp_mid(const QString& s, qsizetype from, qsizetype n = -1);
// The last n code points (Python s[-n:]).
QString cp_right(const QString& s, qsizetype n);

// White space as Python's str.isspace() sees it, U+001C..U+001F included.
bool is_py_space(char32_t c);
// Python's str.strip() / lstrip() / rstrip() without arguments.
QString py_strip(const QString& s);
QString py_lstrip(const QString& s);
QString py_rstrip(const QString& s);

// A pattern with Unicode classes (\d, \w, \s match full-width forms too).
QRegularExpression uregex(const QString& pattern,
                          QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption);

// The value of a decimal digit in any script (full-width ３ is 3), else -1.
int digit_value(QChar c);

}  // namespace vm
