// Exhibition-name matching: the normaliser, the character sets, the place words and the
// 0-100 name score with its place exclusion.
#include <gtest/gtest.h>

#include "exhibitions/ex_name_match.h"
#include "exhibitions/exh_fixture.h"

namespace vm {
namespace {

TEST(ExNameMatch, NormalisesEditionsBracketsAndForeignCharacters) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"第十二届中国国际机床展览会（CIMT）", "中国国际机床展览会"},
      {"2026 Vietnam Expo (HCMC)", "2026vietnamexpo"},
      {"A（B（C）D）E", "ade"},
      {"第２届机床展", "第届机床展"},  // a full-width digit makes no edition marker
      {"第〇届机床展", "第届机床展"},
      {"第一百届机床展", "机床展"},
      {"第12届（上海）机床展", "机床展"},
      {"【上海】机床展 2026", "上海机床展2026"},
      {"机床展（未闭合", "机床展未闭合"},
      {"（第三届）机床展", "机床展"},  // the marker goes first, then the empty brackets
      {"[Expo] 2026", "expo2026"},
      {"越南😀机床展", "越南机床展"},
      {"", ""},
      {"   ", ""},
      {"\u3000\t", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(_norm_ex_name(in), want) << in.toStdString();
}

TEST(ExNameMatch, JsonValuesThatCountAsEmptyNormaliseToNothing) {
  const std::vector<std::pair<ojson, QString>> cases = {
      {ojson(), ""},          {ojson(0), ""},           {ojson(0.0), ""},
      {ojson(false), ""},     {ojson(""), ""},          {ojson::array(), ""},
      {ojson::object(), ""},  {ojson(2026), "2026"},    {ojson("第3届 Expo"), "expo"},
      {ojson(true), "true"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(_norm_ex_name(in), want) << in.dump();
}


TEST(ExNameMatch, PlaceWordsFollowTableOrder) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"越南国际机床展", "越南"},   {"阿联酋迪拜五金展", "阿联酋"}, {"迪拜阿联酋五金展", "阿联酋"},
      {"迪拜五金展", "迪拜"},       {"vietnammachineexpo", ""},      {"上海越南机床展", "越南"},
      {"", ""},                     {"济南机床展", "济南"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(_ex_place_of(in), want) << in.toStdString();
  EXPECT_TRUE(_ex_grams(QString()).empty());
  EXPECT_EQ(_ex_grams(QStringLiteral("机床机")).chars, (std::vector<char32_t>{U'床', U'机'}));
}

TEST(ExNameMatch, ScoresWithPlaceExclusionBothWays) {
  struct Case {
    QString a, b;
    int score;
  };
  const std::vector<Case> cases = {
      {"上海机床展", "越南国际机床展", 0},   // places differ, though the overlap alone is 60
      {"阿联酋迪拜五金展", "迪拜五金展", 0},  // 阿联酋 against 迪拜
      {"机床展", "上海机床展", 100},          // one place only, and a substring
      {"上海国际机床展", "上海机床展", 100},  // every character of the smaller set shared
      {"2025机床展", "2026机床展", 83},
      {"机床展", "机械展", 66},
      {"机床展", "", 0},
      {"", "", 0},
      {"食品展", "机床", 0},
      {"上海食品展", "上海机床展", 60},
  };
  for (const auto& c : cases) {
    const QString na = _norm_ex_name(c.a), nb = _norm_ex_name(c.b);
    const ExGrams ga = _ex_grams(na), gb = _ex_grams(nb);
    EXPECT_EQ(_ex_name_score_pre(na, ga, nb, gb), c.score) << c.a.toStdString() << " / " << c.b.toStdString();
    EXPECT_EQ(_ex_name_score_pre(nb, gb, na, ga), c.score) << c.b.toStdString() << " / " << c.a.toStdString();
  }
}

}  // namespace
}  // namespace vm
