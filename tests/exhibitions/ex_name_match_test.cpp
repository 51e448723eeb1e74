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

}  // namespace
}  // namespace vm
