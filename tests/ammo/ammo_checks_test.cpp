// The name and number checks: a proposed show name that reads like one, the guess of a
// show by countries and years, quotes that hold a block's numbers, and numbers a page's
// visible content lacks.
#include <gtest/gtest.h>

#include "ammo/ammo_checks.h"

namespace vm {
namespace {

TEST(AmmoChecks, LooksLikeAnExhibitionName) {
  const std::pair<QString, bool> cases[] = {
      {"", false},
      {"  \u3000 ", false},
      {"沙特展", false},
      {"2025沙特展", true},
      {"中东国际博览会", true},
      {"Saudi Expo", true},
      {"SAUDI EXPO", true},
      {"saudi expo", true},
      {"Riyadh Exhibition", true},
      {"Saudi exhibition", false},
      {"ExPo Riyadh", false},
      {"建材五金", false},
      {QString(41, QChar(0x5C55)), false},
      {QString(40, QChar(0x5C55)), true},
      {"\u3000 越南机展 \t", true},
      {"展🚀🚀🚀", true},  // four characters, however many bytes
      {"展🚀🚀", false},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_looks_like_exhibition_name(in), out) << in.toStdString();
}

TEST(AmmoChecks, GuessesTheOneShowCountriesAndYearsSingleOut) {
  const struct {
    QString text;
    QStringList cands;
    QString expected;
  } cases[] = {
      {"", {"2025沙特展"}, ""},
      {"沙特市场分析", {}, ""},
      {"沙特市场分析", {"", ""}, ""},
      {"东南亚市场", {"2025沙特展"}, ""},
      {"沙特市场分析", {"2025沙特展", "2025越南展"}, "2025沙特展"},
      {"沙特市场分析", {"2024沙特展", "2025沙特展"}, ""},
      {"沙特 2025年数据", {"2024沙特展", "2025沙特展"}, "2025沙特展"},
      {"沙特 2026年数据", {"2024沙特展", "2025沙特展"}, ""},
      {"沙特 2025年数据", {"沙特展"}, ""},
      {"沙特和越南", {"2025越南展", "日本展"}, "2025越南展"},
      {"沙特和越南", {"沙特展", "越南展"}, ""},
      {"编号120256 沙特", {"2025沙特展", "2024沙特展"}, "2025沙特展"},  // a year inside a longer number counts
  };
  for (const auto& c : cases)
    EXPECT_EQ(_guess_exhibition(c.text, c.cands), c.expected) << c.text.toStdString() << " / " << c.cands.join('|').toStdString();
}

TEST(AmmoChecks, AQuoteMustHoldTheDigitsOfEveryNumber) {
  const struct {
    QString content, quote;
    bool covered;
  } cases[] = {
      {"没有数字", "", true},
      {"增长35%", "", true},
      {"只有12台", "无", true},  // two characters make no number
      {"营收1,234万元", "", false},
      {"营收1,234万元", "营收很高", false},
      {"3.5亿", "约3.5亿", true},
      {"1,234", "1234", true},
      {"100台", "2100台", true},
      {"3.5亿", "35家", true},
      {"2023,2024", "2023年和2024年", true},
      {"2023,2024", "2024年、2023年", false},
      {"12 和 34 合计 1234", "12 与 34", true},  // containment may span two numbers
      {"1,200", "1200", true},
      {"25,000家", "没有", false},
      {"5..", "", true},  // its digits are one: no number
      {"１２３台", "123台", false},  // a full-width digit is not its ASCII form
      {"１２３台", "共１２３台", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_quote_covers_numbers(c.content, c.quote), c.covered) << c.content.toStdString() << " / " << c.quote.toStdString();
}

TEST(AmmoChecks, NumbersTheVisiblePageLacks) {
  const struct {
    QString layer, visible;
    QStringList missing;
  } cases[] = {
      {"同比1,234件", "1234件", {}},
      {"2019年 5,000家 1,234 1,234 1234", "", {"5,000", "1,234", "1234"}},
      {"123 1.5% 1999 2024 2,015", "", {}},
      {"2100 2,100", "", {"2100", "2,100"}},
      {"", "1234", {}},
      {"1,234", "1,234,567", {"1,234"}},
      {"１２３４５", "12345", {"１２３４５"}},
  };
  for (const auto& c : cases) EXPECT_EQ(_numbers_missing_from_visible(c.layer, c.visible), c.missing) << c.layer.toStdString();
}

TEST(AmmoChecks, NumberTokens) {
  const std::pair<QString, QStringList> cases[] = {
      {"3.5 0.5 100 7 35", {"3.5", "0.5", "100"}},
      {"1,234.，5", {"1,234."}},
      {"1.2。345", {"1.2", "345"}},
  };
  for (const auto& [in, out] : cases) {
    QStringList found;
    for (auto it = _NUM_TOKEN_RE().globalMatch(in); it.hasNext();) found << it.next().captured(0);
    EXPECT_EQ(found, out) << in.toStdString();
  }
}

}  // namespace
}  // namespace vm
