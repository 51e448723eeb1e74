#pragma once
// Text helpers with the semantics the rules are written in: lengths and cuts
// count code points, the trim set is Python's white space, patterns match Unicode.
#include <QRegularExpression>
#include <QString>
#include <string>

namespace vm {

// UTF-8 at library edges (SQLite, curl, JSON). Every code point survives the
// trip, a leading U+FEFF included: only readers of files that may open with a
// byte-order mark drop it, and they do so themselves.
inline std::string to_utf8(const QString& s) { return s.toStdString(); }
QString from_utf8(const char* data, qsizetype size);
inline QString from_utf8(const std::string& s) { return from_utf8(s.data(), qsizetype(s.size())); }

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

// The text without the characters that show nothing yet make two texts differ: the
// control characters U+0001..U+001F other than tab, line feed and carriage return, the
// bidirectional embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069), the
// zero-width space, non-joiner and joiner (U+200B..U+200D), the word joiner (U+2060),
// the byte-order mark (U+FEFF) and the soft hyphen (U+00AD).
QString drop_invisible_controls(const QString& s);

// White space in patterns is the trim set above, which the engine's \s is not
// (it holds U+180E and lacks U+001C..U+001F): write WS and NOT_WS where a rule
// says \s and \S, and WS_SET inside a longer class ("[:" + WS_SET + "]").
inline const QString WS_SET = QStringLiteral(
    "\\t-\\r\\x{1c}-\\x{20}\\x{85}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}\\x{202f}\\x{205f}\\x{3000}");
inline const QString WS = QLatin1Char('[') + WS_SET + QLatin1Char(']');
inline const QString NOT_WS = QStringLiteral("[^") + WS_SET + QLatin1Char(']');
// The pattern with every \s and \S, also inside a class, written as WS and NOT_WS.
// uregex applies it, so a pattern built with uregex may write \s for white space.
QString ws_pattern(const QString& pattern);

// A pattern with Unicode classes (\d and \w match full-width forms too), whose \s and \S
// are the trim set and its complement (see ws_pattern).
QRegularExpression uregex(const QString& pattern,
                          QRegularExpression::PatternOptions extra = QRegularExpression::NoPatternOption);

// The value of a decimal digit of any script (full-width ３ is 3, 𝟐 is 2), else -1.
// Digits outside the BMP are two UTF-16 units: read text by code point.
int digit_value(char32_t c);
// The number written with decimal digits of any script, -1 for an empty text,
// a character that is no digit, or a number past the range of int.
int decimal_number(QStringView digits);

}  // namespace vm
