/*
 * Checks the text helpers: cutting by code point, trimming, dropping invisible characters, regular
 * expressions, digits and UTF-8. Most tests are tables of inputs with the expected result. The
 * trim set behind is_py_space ties several of them together, because the strip functions and the
 * \s and \S of a pattern built by uregex have to agree on it. The last test carries the UTF-8 rule
 * through CONFIG.
 */
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "core/text.h"

using namespace vm;

TEST(Text, CodePointLengthAndCuts) {
  const QString s = QStringLiteral("a😀中b");  // the emoji is two UTF-16 units
  EXPECT_EQ(s.size(), 5);
  EXPECT_EQ(cp_len(s), 4);
  // Two code points are three UTF-16 units here; a cut after two units would split the emoji.
  // Counts past the end give the whole string.
  EXPECT_EQ(cp_left(s, 2), QStringLiteral("a😀"));
  EXPECT_EQ(cp_left(s, 0), QString());
  EXPECT_EQ(cp_left(s, 99), s);
  EXPECT_EQ(cp_mid(s, 1, 2), QStringLiteral("😀中"));
  EXPECT_EQ(cp_mid(s, 2), QStringLiteral("中b"));
  EXPECT_EQ(cp_right(s, 3), QStringLiteral("😀中b"));
  EXPECT_EQ(cp_right(s, 0), QString());
}

TEST(Text, StripRemovesPythonWhiteSpace) {
  struct Case { QString in, both, left, right; };
  const QString fs = QString(QChar(0x1C));
  // U+001C and the ideographic space U+3000 are trimmed, the zero-width space U+200B is not. A
  // string of nothing but white space becomes empty from either side.
  const Case cases[] = {
      {QStringLiteral("  a b  "), QStringLiteral("a b"), QStringLiteral("a b  "), QStringLiteral("  a b")},
      {fs + QStringLiteral("x") + fs, QStringLiteral("x"), QStringLiteral("x") + fs, fs + QStringLiteral("x")},
      {QStringLiteral("\u3000全角\u3000"), QStringLiteral("全角"), QStringLiteral("全角\u3000"), QStringLiteral("\u3000全角")},
      {QStringLiteral(" \t\n"), QString(), QString(), QString()},
      {QStringLiteral("\u200bz"), QStringLiteral("\u200bz"), QStringLiteral("\u200bz"), QStringLiteral("\u200bz")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(py_strip(c.in), c.both) << c.in.toStdString();
    EXPECT_EQ(py_lstrip(c.in), c.left) << c.in.toStdString();
    EXPECT_EQ(py_rstrip(c.in), c.right) << c.in.toStdString();
  }
}

TEST(Text, InvisibleControlsAreDroppedAndNothingElse) {
  // Builds the strings from numbers, so that characters nobody can see stay readable in the
  // source.
  auto chars = [](std::initializer_list<char16_t> cs) {
    QString s;
    for (char16_t c : cs) s += QChar(c);
    return s;
  };
  const QString gone = chars({0x01, 0x07, 0x0B, 0x0C, 0x1B, 0x1F, 0x202A, 0x202C, 0x202E, 0x2066, 0x2069, 0x200B,
                              0x200C, 0x200D, 0x2060, 0xFEFF, 0x00AD});
  // Mostly the direct neighbours of the dropped ranges, which catches a bound that is off by one:
  // U+2065 and U+206A stay while U+2066 and U+2069 go. Tab, line feed and carriage return stay,
  // though other control characters go.
  const QString kept = chars({0x09, 0x0A, 0x0D, 0x20, 0x200A, 0x200E, 0x200F, 0x2029, 0x202F, 0x2061, 0x2065, 0x206A,
                              0x3000, 0x00AC, 0x00AE, 0xFEFE, 0xFF00});
  EXPECT_EQ(drop_invisible_controls(QStringLiteral("甲") + gone + QStringLiteral("乙")), QStringLiteral("甲乙"));
  EXPECT_EQ(drop_invisible_controls(kept), kept);
  EXPECT_EQ(drop_invisible_controls(QStringLiteral("a😀b")), QStringLiteral("a😀b"));
}

TEST(Text, UnicodePatternsMatchFullWidthDigits) {
  // By default \d takes ASCII digits only, so this passes just when uregex turns on the Unicode
  // classes.
  static const QRegularExpression digits = uregex(QStringLiteral("^\\d+$"));
  EXPECT_TRUE(digits.match(QStringLiteral("１２３")).hasMatch());
  EXPECT_EQ(digit_value(U'\uFF13'), 3);
  EXPECT_EQ(digit_value(U'x'), -1);
}

TEST(Text, WhiteSpaceClassesAreTheTrimSet) {
  static const QRegularExpression ws = uregex(QRegularExpression::anchoredPattern(WS));
  static const QRegularExpression not_ws = uregex(QRegularExpression::anchoredPattern(NOT_WS));
  // WS_SET is the inside of a character class and needs brackets around it, whereas WS and NOT_WS
  // are patterns in themselves. The x shows that the set can be mixed with other items.
  static const QRegularExpression in_class = uregex(QRegularExpression::anchoredPattern(
      QStringLiteral("[x") + WS_SET + QStringLiteral("]")));
  // Every code point of the BMP but the surrogates, and one beyond it.
  for (char32_t c = 0; c <= 0x10000; ++c) {
    // A lone surrogate is no character, and a Unicode pattern cannot match a string made of one.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const QString one = QStringView(QChar::fromUcs4(c)).toString();
    const bool space = is_py_space(c);
    // Stops at the first mismatch; otherwise one wrong rule could print tens of thousands of
    // failures.
    ASSERT_EQ(ws.match(one).hasMatch(), space) << std::hex << unsigned(c);
    ASSERT_EQ(not_ws.match(one).hasMatch(), !space) << std::hex << unsigned(c);
    ASSERT_EQ(in_class.match(one).hasMatch(), space || c == U'x') << std::hex << unsigned(c);
  }
  // The loop compares the patterns with is_py_space and would miss an error they share, so two
  // border cases are fixed by value.
  EXPECT_TRUE(is_py_space(0x1F));
  EXPECT_FALSE(is_py_space(0x180E));
}

// Patterns written with \s and \S mean the trim set wherever they stand.
TEST(Text, PatternWhiteSpaceIsTheTrimSetInEveryPosition) {
  struct Case {
    const char16_t* pattern;
    const char16_t* text;
    bool matches;
  };
  const Case cases[] = {
      {u"a\\sb", u"a\u001fb", true},         // U+001F is white space
      {u"a\\sb", u"a\u180eb", false},        // U+180E is not
      {u"a\\Sb", u"a\u180eb", true},
      {u"a\\Sb", u"a\u001cb", false},
      {u"[\\s\\d]+", u"\u001d3\u3000", true},  // inside a class
      {u"[^\\s：]+", u"\u001e", false},
      {u"[^\\s：]+", u"\u180e", true},
      {u"[^\\S\\n]", u" ", true},               // white space but a line feed
      {u"[^\\S\\n]", u"\n", false},
      {u"[^\\S\\n]", u"x", false},
      {u"[^\\S]", u"\u001f", true},
      {u"[\\S\\n]", u"\n", true},                // a line feed or anything not white space
      {u"[\\S\\n]", u"x", true},
      {u"[\\S\\n]", u" ", false},
      {u"[]\\s]", u"]", true},                   // a bracket first in a class is an item
      {u"[[:alpha:]\\s]", u"\u001f", true},
      {u"\\\\s", u"\\s", true},                  // an escaped backslash stays one
      {u"\\Q\\s\\E", u"\\s", true},              // a quoted run stays literal
      {u"^\\s*$", u"\u001c\u2028", true},
  };
  for (const Case& c : cases) {
    const QString pattern = QString::fromUtf16(c.pattern);
    // Anchored, so a case matches only if the pattern takes the whole text: [\s\d]+ must take the
    // control character, the 3 and the wide space.
    const QRegularExpression re = uregex(QRegularExpression::anchoredPattern(pattern));
    // An invalid expression matches nothing, so without this check the cases that expect false
    // would pass for the wrong reason. The message shows the pattern after the rewriting.
    ASSERT_TRUE(re.isValid()) << pattern.toStdString() << " -> " << ws_pattern(pattern).toStdString();
    EXPECT_EQ(re.match(QString::fromUtf16(c.text)).hasMatch(), c.matches) << pattern.toStdString();
  }
}

TEST(Text, DecimalNumbersOfEveryScript) {
  struct Case { QString digits; int value; };
  // The value is built digit by digit whatever the script: an ASCII 1 and a bold 1 give 1 * 10 + 1
  // = 11. Empty text, a character that is no digit and a number above 2147483647 give -1, so a
  // caller has one value to test for.
  const Case cases[] = {
      {QStringLiteral("2026"), 2026},
      {QStringLiteral("２０２６"), 2026},                      // full-width
      {QStringLiteral("\U0001D7D0\U0001D7CE\U0001D7D0\U0001D7D4"), 2026},  // mathematical bold, outside the BMP
      {QStringLiteral("١١"), 11},                              // Arabic-Indic
      {QStringLiteral("1\U0001D7CF"), 11},                     // mixed scripts
      {QStringLiteral("07"), 7},
      {QString(), -1},
      {QStringLiteral("1a"), -1},
      {QStringLiteral("²"), -1},                               // a superscript is no decimal digit
      {QStringLiteral("99999999999"), -1},                     // past the range of int
  };
  for (const Case& c : cases) EXPECT_EQ(decimal_number(c.digits), c.value) << c.digits.toStdString();
}

TEST(Text, Utf8KeepsEveryCodePoint) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case { std::string utf8; QString text; };
  const Case cases[] = {
      {bom + "你好", QStringLiteral("\uFEFF你好")},
      {bom + bom + "x", QStringLiteral("\uFEFF\uFEFFx")},
      {bom, QStringLiteral("\uFEFF")},
      {"a" + bom, QStringLiteral("a\uFEFF")},
      {"😀", QStringLiteral("😀")},
      {"", QString()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(from_utf8(c.utf8), c.text) << c.utf8;
    EXPECT_EQ(to_utf8(c.text), c.utf8);
  }
}

TEST(Text, SettingsTextsKeepALeadingMark) {
  // The mark stands inside the string value, not at the start of the JSON text, so the parser
  // leaves it in place.
  const ojson parsed = ojson::parse("{\"host_company_name\": \"\xEF\xBB\xBF青科\"}");
  CONFIG.set("host_company_name", parsed.at("host_company_name"));
  EXPECT_EQ(CONFIG.get_string("host_company_name"), QStringLiteral("\uFEFF青科"));
  // CONFIG is shared with the other tests of the process, so the key is taken out again.
  CONFIG.erase("host_company_name");
}
