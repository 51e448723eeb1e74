#include <gtest/gtest.h>

#include "core/text.h"

using namespace vm;

TEST(Text, CodePointLengthAndCuts) {
  const QString s = QStringLiteral("a😀中b");  // the emoji is two UTF-16 units
  EXPECT_EQ(s.size(), 5);
  EXPECT_EQ(cp_len(s), 4);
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

TEST(Text, UnicodePatternsMatchFullWidthDigits) {
  static const QRegularExpression digits = uregex(QStringLiteral("^\\d+$"));
  EXPECT_TRUE(digits.match(QStringLiteral("１２３")).hasMatch());
  EXPECT_EQ(digit_value(QChar(0xFF13)), 3);
  EXPECT_EQ(digit_value(QChar('x')), -1);
}
