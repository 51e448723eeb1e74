// The name rules of the research agent, the region of the working exhibition, the
// gateway's failure texts, and the dig's site ranks and fixed queries.
#include <gtest/gtest.h>

#include "cards/agent_search.h"
#include "cards/company_name_rules.h"
#include "cards/deep_dig.h"
#include "qstring_print.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

TEST(CompanyNameRules, CoreName) {
  // The eighth row opens with an ideographic space, so trimming has to cover Unicode whitespace
  // and not just ASCII. A name that is nothing but an ending yields an empty core, which callers
  // have to expect.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"深圳市华锐精密科技有限公司", "华锐精密"},   // city and "科技有限公司" both go
      {"华锐精密有限责任公司", "华锐精密"},         // only the ending
      {"深圳华锐精密有限公司", "深圳华锐精密"},     // "深圳" without "市" is no prefix
      {"华锐精密股份有限公司", "华锐精密"},         // all six characters
      {"华锐精密科技股份有限公司", "华锐精密"},
      {"东莞市深圳市华锐集团", "深圳市华锐"},       // at most one prefix
      {"华锐有限公司集团", "华锐有限公司"},         // at most one ending
      {"　 华锐精密 \t", "华锐精密"},
      {"华锐 有限公司", "华锐"},                    // trimmed again
      {"有限公司", ""},
      {"", ""},
      {"😀华锐😀", "😀华锐😀"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_core_name(S(in)), S(out)) << in;
}

// Candidates run from the core name to the nearest legal ending. Punctuation or a space in between
// breaks the match, while full-width brackets, letters and digits do not.
TEST(CompanyNameRules, Candidates) {
  struct Case {
    const char* name;
    QString text;
    QStringList expected;
    // Rows that leave out the fourth value search for this core; only the last two rows supply
    // their own.
    QString core = QString::fromUtf8("华锐精密");
  };
  // Twelve characters is the widest gap allowed between core and ending. The next row appends 寅,
  // making thirteen, and expects no candidate at all.
  const QString twelve = S("甲乙丙丁戊己庚辛壬癸子丑");
  // The row with 华锐.精密 guards the escaping of the core: as a regex wildcard, the dot would also
  // match 华锐X精密有限公司. In the row with repeats, three mentions give two results, in order of first
  // appearance.
  const std::vector<Case> cases = {
      {"twelve_between", S("华锐精密") + twelve + S("有限公司"), {S("华锐精密") + twelve + S("有限公司")}},
      {"thirteen_between", S("华锐精密") + twelve + S("寅有限公司"), {}},
      {"comma_between", S("华锐精密，有限公司"), {}},
      {"space_between", S("华锐精密 有限公司"), {}},
      {"shortest_wins", S("华锐精密有限公司深圳分有限公司"), {S("华锐精密有限公司")}},
      {"joint_stock_first", S("华锐精密股份有限公司"), {S("华锐精密股份有限公司")}},
      {"brackets_letters_digits", S("华锐精密（深圳）AB12有限公司"), {S("华锐精密（深圳）AB12有限公司")}},
      {"city_in_front_not_taken", S("广东省华锐精密机械有限公司"), {S("华锐精密机械有限公司")}},
      {"repeats_once_in_order",
       S("华锐精密乙有限公司；华锐精密甲有限公司；华锐精密乙有限公司"),
       {S("华锐精密乙有限公司"), S("华锐精密甲有限公司")}},
      {"core_taken_literally", S("华锐X精密有限公司 华锐.精密有限公司"), {S("华锐.精密有限公司")}, S("华锐.精密")},
      {"emoji_core", S("😀华锐机械有限公司"), {S("😀华锐机械有限公司")}, S("😀华锐")},
  };
  for (const auto& c : cases) EXPECT_EQ(_confirm_find_cands(c.core, c.text), c.expected) << c.name;
}

// The expected scores add up from two parts: 3 when the contact stands near the candidate, on
// either side, and 1 when something is left between core and ending. So 机械 with 张三 nearby gives 3
// + 1 = 4, a bare 有限公司 gives 3, and 股份有限公司 leaves nothing over, hence 0 without a contact.
TEST(CompanyNameRules, AnchorScore) {
  const QString core = S("华锐精密");
  const QString pad(150, QLatin1Char('x'));
  // 260 characters lie outside the window of 200, while the 150 of pad lie inside it.
  const QString far(260, QLatin1Char('x'));
  QString emoji;
  // Each emoji takes two QChars, so the string is built by appending, not with the fill
  // constructor. Its 150 emoji are 300 QChars long, and a distance measured in QString units would
  // wrongly exceed 200.
  for (int i = 0; i < 150; ++i) emoji += QString::fromUtf8("😀");
  struct Case {
    const char* name;
    QString cand, text, contact;
    int score;
  };
  const std::vector<Case> cases = {
      {"name_before_and_rest", S("华锐精密机械有限公司"), S("张三") + pad + S("华锐精密机械有限公司"), S("张三"), 4},
      {"bare_legal_ending", S("华锐精密有限公司"), S("张三") + pad + S("华锐精密有限公司"), S("张三"), 3},
      {"name_too_far", S("华锐精密机械有限公司"), S("张三") + far + S("华锐精密机械有限公司"), S("张三"), 1},
      {"name_after", S("华锐精密机械有限公司"), S("华锐精密机械有限公司") + pad + S("张三"), S("张三"), 4},
      {"empty_contact", S("华锐精密机械有限公司"), S("华锐精密机械有限公司"), QString(), 1},
      {"candidate_absent", S("华锐精密机械有限公司"), S("张三"), S("张三"), 0},
      {"joint_stock_rest_empty", S("华锐精密股份有限公司"), S("华锐精密股份有限公司"), QString(), 0},
      // The window counts code points: 150 emoji before the name still lie within 200.
      {"emoji_count_once", S("华锐精密机械有限公司"),
       S("张三") + emoji + S("华锐精密机械有限公司"), S("张三"), 4},
  };
  for (const auto& c : cases) EXPECT_EQ(_confirm_anchor_score(c.cand, core, c.text, c.contact), c.score) << c.name;
}

TEST(CompanyNameRules, Region) {
  const std::vector<std::pair<const char*, const char*>> regions = {
      {"越南国际机床展", "越南"},     {"第十届深圳上海联展", "深圳"},  // first in the name, not in the table
      {"国际五金展", "全国"},         {"", "全国"},
      {"墨西哥 Expo", "墨西哥"},
  };
  for (const auto& [in, out] : regions) EXPECT_EQ(research_region(S(in)), S(out)) << in;
}

TEST(DeepDigSites, RankAndRegistry) {
  const QStringList& normal = priority_domains("project");
  const QStringList& abroad = priority_domains("industry");
  // A host found in neither list ranks at the list's size, so these sizes return below as the
  // ranks 8 and 6. Adding or removing a domain shifts those expectations too.
  EXPECT_EQ(normal.size(), 8);
  EXPECT_EQ(abroad.size(), 6);
  struct Case {
    const char* url;
    int rank_normal, rank_abroad;
    bool registry;
  };
  const std::vector<Case> cases = {
      {"https://www.qcc.com/firm/1.html", 0, 2, true},
      {"https://m.tianyancha.com/company/9", 1, 3, true},
      {"https://www.gsxt.gov.cn/x", 3, 0, true},       // a host with two entries ranks by the earlier
      {"https://www.ccgp.gov.cn/cggg/1.htm", 5, 0, false},
      {"https://www.zhipin.com/job/1", 6, 6, false},
      {"https://news.example.cn/a", 8, 4, false},
      {"https://factory.example.vn/", 8, 6, false},
      {"https:///no-host", 8, 6, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(domain_rank(S(c.url), normal), c.rank_normal) << c.url;
    EXPECT_EQ(domain_rank(S(c.url), abroad), c.rank_abroad) << c.url;
    EXPECT_EQ(is_registry_url(S(c.url)), c.registry) << c.url;
  }
}

TEST(DeepDigSites, FixedQueries) {
  const QString n = S("华锐精密机械有限公司");
  const QString q = "\"" + n + "\"";
  // With both flags off there are seven queries: five on the quoted company name, then two on the
  // exhibition. The year appears in only one of them, and the region 上海 in none.
  EXPECT_EQ(dig_fixed_queries(n, false, false, S("上海"), S("机床展"), 2031),
            (QStringList{q + S(" 注册资本 法定代表人 成立"), q + S(" 扩产 OR 投资 OR 拿地 OR 二期"),
                         q + S(" 招标 OR 中标 OR 采购"), q + S(" 参展 OR 展位 OR 展会"), q + S(" 招聘"),
                         S("机床展 2031 展期 分馆 展位图"), S("机床展 买家 邀约 采购团 海外买家")}));
  // The second flag adds one query at the end, the only one here that carries the region.
  const QStringList abroad = dig_fixed_queries(n, false, true, S("越南"), S("越南机床展"), 2031);
  EXPECT_EQ(abroad.size(), 8);
  EXPECT_EQ(abroad.last(), q + S(" (factory OR investment OR distributor OR 越南)"));
  // When the first flag is set it outweighs the second: the registration, exhibition and region
  // queries all drop out, and a news query closes the list of five.
  EXPECT_EQ(dig_fixed_queries(n, true, true, S("越南"), S("越南机床展"), 2031),
            (QStringList{q + S(" 扩产 OR 投资 OR 拿地 OR 二期"), q + S(" 招标 OR 中标 OR 采购"),
                         q + S(" 参展 OR 展位 OR 展会"), q + S(" 招聘"), q + S(" 新闻 OR 动态 OR 最新 OR 发布")}));
}

}  // namespace
}  // namespace vm
