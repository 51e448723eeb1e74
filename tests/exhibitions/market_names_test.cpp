/*
 * Checks the text handling behind market names: cutting a date tail, finding the country a name
 * mentions, fitting countries into a capsule and building the key by which names are compared.
 * Each function is called on plain values, mostly from tables of input and wanted output. The
 * capsule test measures with a real font, so it compares widths with the font's own metrics or
 * with the limits passed in.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QFontMetrics>

#include "exh_fixture.h"
#include "exhibitions/market_names.h"

namespace vm {
namespace {

// A closing bracket group goes when it holds a dotted date or 待公布, and several go one after
// another. Other forms stay: 2026-11-18, a ~ range, 待定. A name is never cut down to nothing, so
// （2025.3.12）（待公布） loses its second group and keeps the first.
TEST(NormalizeMarketName, Tails) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"越南展（2026.11.18-11.20）", "越南展"},
      {"越南展 (2026.11.18-20)", "越南展"},
      {"越南展（待公布）", "越南展"},
      {"越南展（2026-11-18）", "越南展（2026-11-18）"},
      {"越南展（待定）", "越南展（待定）"},
      {"（2025.3.12）", "（2025.3.12）"},
      {"越南展（2026.11.18）（待公布）", "越南展"},
      {"越南展（待公布）（2026.11.18）", "越南展"},
      {"越南展 (2026.5.20)（待公布）（2026.11.18）", "越南展"},
      {"（2025.3.12）（待公布）", "（2025.3.12）"},
      {"  上海展（2025.3.12-14） ", "上海展"},
      {"越南展(2025.11.5)", "越南展"},
      {"越南展（２０２６.１.２）", "越南展"},
      {"越南展（2026.11.18~11.20）", "越南展（2026.11.18~11.20）"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const QString once = normalize_market_name(QString::fromUtf8(c.in));
    EXPECT_EQ(once, QString::fromUtf8(c.out)) << c.in;
    // The lists clean a name at every refill: a cleaned name is the name they hold.
    EXPECT_EQ(normalize_market_name(once), once) << c.in;
  }
}

// The answer is the table's country, not the words found, so 迪拜 gives 阿联酋. Where several entries
// fit, the table decides and not the longest match: 印度尼西亚展 contains 印度 and gets that.
TEST(CountryOfExhibition, TableOrderAndDubai) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"2026迪拜五金展", "阿联酋"}, {"沙特阿拉伯建材展", "沙特"}, {"印度尼西亚展", "印度"},
      {"马来西亚与印尼联展", "印尼"}, {"Vietnam Expo", ""}, {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(country_of_exhibition(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(CountryCapsule, WidthsCollapseAndElide) {
  const QFontMetrics fm(QFont(QStringLiteral("Sans"), 10));
  auto [empty_text, empty_w] = _country_capsule_text({}, fm);
  EXPECT_EQ(empty_text, QStringLiteral("未挂国家"));
  EXPECT_EQ(empty_w, std::max(44, fm.horizontalAdvance(empty_text) + 20));

  // Entries are trimmed and blank ones dropped before counting, so this list holds one country.
  auto [one, one_w] = _country_capsule_text({" 越南 ", ""}, fm);
  EXPECT_EQ(one, QStringLiteral("越南"));
  EXPECT_GE(one_w, 44);

  const QStringList six = {"印尼", "越南", "阿联酋", "沙特", "巴西", "墨西哥"};
  auto [collapsed, cw] = _country_capsule_text(six, fm, 132);
  // The number counts all the countries, the one shown included: six entries give 等6国, not 等5国.
  EXPECT_EQ(collapsed, QStringLiteral("印尼 等6国"));
  EXPECT_LE(cw, 132);

  // One country too wide: elided at once, exactly max_width wide (never below 44).
  auto [elided, ew] = _country_capsule_text({"一个非常非常非常非常非常长的国家名字"}, fm, 80);
  EXPECT_TRUE(elided.endsWith(QChar(0x2026))) << elided.toStdString();
  EXPECT_EQ(ew, 80);
  EXPECT_EQ(_country_capsule_text({"一个非常长的国家名字"}, fm, 30).second, 44);
}

// A bracket group ends at the first closing bracket, so （a（b）c）展 loses （a（b） and then the stray
// bracket, which leaves c展. An unclosed bracket loses only its sign and the text after it stays.
// Full-width letters are dropped, not folded to plain ones.
TEST(NormExName, Keys) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"第12届越南（胡志明）国际工业博览会 2026", "越南国际工业博览会2026"},
      {"Vietnam Expo (HCMC) 2026", "vietnamexpo2026"},
      {"（a（b）c）展", "c展"},
      {"第十二届上海展(未闭合", "上海展未闭合"},
      {"ＡＢＣ展・2026", "展2026"},
      {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(_norm_ex_name(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  EXPECT_EQ(_norm_ex_name(ojson()), QString());
  EXPECT_EQ(_norm_ex_name(ojson(2026)), QStringLiteral("2026"));
}

}  // namespace
}  // namespace vm
