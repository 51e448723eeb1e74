// Chat text with odd characters: separators U+001C..U+001F count as white space,
// U+180E does not, a leading byte-order mark is content, and the junk-line test
// lower-cases without folding case.
#include <gtest/gtest.h>

#include <functional>

#include "transcript/chat_clean.h"
#include "transcript/chat_normalize.h"
#include "transcript/chat_sides.h"

using namespace vm;

TEST(ChatOddCharacters, WhiteSpaceMarksAndCase) {
  using Rule = std::function<QString(const QString&)>;
  const Rule normalize = [](const QString& s) { return normalize_chat_roles(s); };
  const Rule clean = [](const QString& s) { return clean_chat_history(s); };
  const Rule quote = [](const QString& s) { return extract_reported_customer_quote(s); };
  const Rule safe = [](const QString& s) { return safe_text(s); };
  struct Case {
    const char* rule_name;
    const Rule& rule;
    QString in, out;
  };
  const Case cases[] = {
      // U+001F is white space: a fold marker, a speaker label, a reported quote.
      {"normalize", normalize, QStringLiteral("展开\u001f3"), QString()},
      {"normalize", normalize, QStringLiteral("客户\u001f：好"), QStringLiteral("【客户】好")},
      {"normalize", normalize, QStringLiteral("【\u001f客户\u001f】好的"), QStringLiteral("【客户】好的")},
      {"normalize", normalize, QStringLiteral("11月24日\u001f15:05\n好的"), QStringLiteral("【不清】好的")},
      {"quote", quote, QStringLiteral("王总\u001f说：明天签约"), QStringLiteral("明天签约")},
      {"clean", clean, QStringLiteral("3月5日\u001c10:30\n留下"), QStringLiteral("留下")},
      // U+180E is no white space: the label is three characters long and reads as a sender.
      {"normalize", normalize, QStringLiteral("客户\u180e：好"), QStringLiteral("【引用】好")},
      {"normalize", normalize, QStringLiteral("展开\u180e3"), QStringLiteral("【不清】展开\u180e3")},
      {"clean", clean, QStringLiteral("3月5日\u180e10:30"), QStringLiteral("3月5日\u180e10:30")},
      // A leading U+FEFF is no white space and stays.
      {"safe_text", safe, QStringLiteral("\uFEFF你好"), QStringLiteral("\uFEFF你好")},
      {"safe_text", safe, QStringLiteral(" \uFEFF你好 "), QStringLiteral("\uFEFF你好")},
      // Lower-cased, not case-folded: the long s is no s, the capitals are.
      {"clean", clean, QStringLiteral("I've accepted your friend requeſt"),
       QStringLiteral("I've accepted your friend requeſt")},
      {"clean", clean, QStringLiteral("PLACEHOLDER 文本\n留下"), QStringLiteral("留下")},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.rule(c.in), c.out) << c.rule_name << ": " << c.in.toStdString();
}

TEST(ChatOddCharacters, Utf8TextKeepsItsLeadingMark) {
  EXPECT_EQ(safe_text("\xEF\xBB\xBF你好"), QStringLiteral("\uFEFF你好"));
  EXPECT_EQ(safe_text(ojson("\xEF\xBB\xBF你好")), QStringLiteral("\uFEFF你好"));
}
