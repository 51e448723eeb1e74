/*
 * Checks how customer profile details are drawn from structured fields and from free text.
 * profile_extras turns a JSON object into readable notes and key-value facts, the infer and
 * extract functions search text for set patterns, and the answer parsers pick role and
 * registration address out of a written reply. _fill_profile_fields_from_answer joins the parsers
 * to the database: it runs on the caller's cursor, writes only missing fields and leaves the
 * commit to the caller.
 */
#include <gtest/gtest.h>

#include "records/profile_answer.h"
#include "records/profile_infer.h"
#include "db/db_test_fixture.h"
#include "support/log_capture.h"


using namespace vm;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// Anything but a filled object is treated as no data, not as an error.
TEST(CustomerRulesProfile, ExtrasOfOddArguments) {
  for (const ojson& v : {ojson(), ojson::array({1}), ojson("text"), ojson::object()}) {
    const auto [notes, facts] = profile_extras(v);
    EXPECT_TRUE(notes.isEmpty());
    EXPECT_TRUE(facts.empty());
  }
}

// Notes and facts are filled separately: group_name gives only a note, is_group only a fact. Zero,
// 无, blank and null count as absent. Flags are matched exactly, so JSON true sets starred but the
// text TRUE does not, nor does a list holding "1". The four message counts share one msg_stats
// fact that names just the nonzero ones.
TEST(CustomerRulesProfile, ExtrasFieldReadings) {
  using F = std::vector<Fact>;
  const struct {
    const char* json;
    QStringList notes;
    F facts;
  } cases[] = {
      {R"({"moments_count": "0"})", {}, {}},
      {R"({"moments_count": "无"})", {}, {}},
      {R"({"moments_count": "12"})", {S("朋友圈：12 条")}, {{S("moments_count"), S("12")}}},
      {R"({"moments_count": 12})", {S("朋友圈：12 条")}, {{S("moments_count"), S("12")}}},
      {R"({"region": ["广东", " 深圳 ", ""]})", {S("地区：广东、深圳")}, {{S("region"), S("广东、深圳")}}},
      {R"({"region": "   "})", {}, {}},
      {R"({"group_name": "外贸群"})", {S("群聊：外贸群")}, {}},
      {R"({"is_group": "群聊"})", {}, {{S("is_group"), S("1")}}},
      {R"({"starred": "置顶"})", {S("星标客户")}, {{S("starred"), S("1")}}},
      {R"({"starred": true})", {S("星标客户")}, {{S("starred"), S("1")}}},
      {R"({"starred": "TRUE"})", {}, {}},
      {R"({"starred": "否"})", {}, {}},
      {R"({"starred": false})", {}, {}},
      {R"({"starred": ["1"]})", {}, {}},
      {R"({"msg_cust_count": 5, "msg_sales_count": "0", "voice_count": 2, "img_count": ""})", {},
       {{S("msg_stats"), S("客户条数5｜语音条数2")}}},
      {R"({"msg_cust_count": "0", "msg_sales_count": 0, "voice_count": "", "img_count": null})", {}, {}},
      {R"({"first_msg_at": "", "last_msg_at": "昨天 10:20"})", {}, {{S("last_msg_at"), S("昨天 10:20")}}},
  };
  for (const auto& c : cases) {
    const auto [notes, facts] = profile_extras(ojson::parse(c.json));
    EXPECT_EQ(notes, c.notes) << c.json;
    EXPECT_EQ(facts, c.facts) << c.json;
  }

  ojson media = ojson::object();
  media["media_names"] = ojson::array();
  // Sixty names of five characters with 59 separators make 359 characters, well over the 200 at
  // which the fact is cut.
  for (int i = 0; i < 60; ++i) media["media_names"].push_back("视频文件名");
  const auto [n, f] = profile_extras(media);
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].second.size(), 200);
  EXPECT_TRUE(f[0].second.startsWith(S("视频文件名、视频文件名")));
}

// The fields are given in the reverse of the expected order, which proves that the order comes
// from the function and not from the payload. Fifteen fields give eleven facts, because four
// counts merge into msg_stats and group_name has no fact.
TEST(CustomerRulesProfile, ExtrasOrderWithEveryField) {
  const ojson full = ojson::parse(R"({
    "last_msg_at": "L", "first_msg_at": "F", "img_count": 1, "voice_count": 1, "msg_sales_count": 1,
    "msg_cust_count": 1, "media_names": "m", "starred": "1", "is_group": "1", "group_name": "g",
    "moments_count": 3, "signature": "s", "first_contact": "fc", "source_channel": "sc", "region": "r"})");
  const auto [notes, facts] = profile_extras(full);
  EXPECT_EQ(notes, (QStringList{S("地区：r"), S("来源：sc"), S("首次接触：fc"), S("签名：s"), S("朋友圈：3 条"),
                                S("群聊：g"), S("星标客户")}));
  QStringList keys;
  for (const auto& fact : facts) keys.append(fact.first);
  EXPECT_EQ(keys, (QStringList{S("region"), S("source_channel"), S("first_contact"), S("signature"),
                               S("moments_count"), S("is_group"), S("starred"), S("media_names"), S("msg_stats"),
                               S("first_msg_at"), S("last_msg_at")}));
}

// Types are tried in a fixed order of priority, so an agent who also owns a factory is 代理商
// although the factory is named first, and 总代理 is recognized before the plain 代理 inside it.
TEST(CustomerRulesProfile, CustomerTypeAndBoothNeed) {
  const struct {
    const char* text;
    const char* out;
  } types[] = {
      {"我们是工厂，也做区域代理", "代理商"}, {"总代理", "经销商"}, {"代理进口设备", "代理商"},
      {"纯贸易", "贸易商"}, {"自有品牌", "制造商"}, {"我们卖得很好", ""}, {"", ""},
  };
  for (const auto& c : types) EXPECT_EQ(infer_customer_type(S(c.text)), S(c.out)) << c.text;

  // Sizes are rewritten to one unit before repeats are merged, so 36㎡ and 36平米 both read 36平. At
  // most three sizes and two halls are kept, in text order, and a hall letter must be a capital.
  const struct {
    const char* text;
    const char* out;
  } booths[] = {
      {"想要36㎡，最好2号馆", "36平｜2号馆"},
      {"2 号馆", "2号馆"},
      {"E7馆", "E7馆"},
      {"e7馆", ""},
      {"36平，还是36平", "36平"},
      {"9平、18平方、36平米、54㎡", "9平、18平、36平"},
      {"1200平", "1200平"},
      {"1000平的光地", "1000平"},
      {"３６平", "３６平"},
      {"54平 W1号馆 W2号馆 W3号馆", "54平｜W1号馆、W2号馆"},
      {"", ""},
  };
  for (const auto& c : booths) EXPECT_EQ(infer_booth_need(S(c.text)), S(c.out)) << c.text;
}

// The amount must follow 预算 closely: with a longer phrase between them nothing is returned. The 预算
// pattern is tried before the upper limit, so 预算不超过10万 gives 10万, while 不超过10万 alone gives ≤10万.
TEST(CustomerRulesProfile, BudgetCountriesAndGaps) {
  const struct {
    const char* text;
    const char* out;
  } budgets[] = {
      {"预算5-8万", "5-8万"},        {"预算大概5万左右", "5万"},   {"预算 5.5 万元", "5.5万"},
      {"预算800元", "800元"},         {"不超过10万", "≤10万"},      {"预算不超过10万", "10万"},
      {"预算5到8万", ""},             {"预算方面我们今年大概有5万", ""}, {"", ""},
  };
  for (const auto& c : budgets) EXPECT_EQ(infer_budget(S(c.text)), S(c.out)) << c.text;

  // Countries come out in a fixed order, not in that of the text, and at most six of them. Long
  // forms are mapped to short ones, and 印度尼西亚 must not also count as 印度.
  const struct {
    const char* text;
    const char* out;
  } countries[] = {
      {"主攻印度尼西亚和越南", "越南、印尼"},
      {"阿拉伯联合酋长国", "阿联酋"},
      {"沙特阿拉伯", "沙特"},
      {"印度和印尼", "印尼、印度"},
      {"美国日本德国泰国越南巴西墨西哥", "越南、墨西哥、巴西、日本、美国、德国"},
      {"", ""},
  };
  for (const auto& c : countries) EXPECT_EQ(extract_target_countries(S(c.text)), S(c.out)) << c.text;

  // Gaps have a fixed order as well: 物流能力 precedes 海外仓 although the text names them the other way
  // round.
  const struct {
    const char* text;
    const char* out;
  } gaps[] = {
      {"没有外贸团队，缺欧盟认证", "外贸团队、目的国认证"},
      {"已有海关备案", "海关备案"},
      {"缺少海外渠道和物流", "海外渠道"},
      {"没有海外仓，清关能力弱", "物流能力、海外仓"},
      {"", ""},
  };
  for (const auto& c : gaps) EXPECT_EQ(extract_overseas_gaps(S(c.text)), S(c.out)) << c.text;
}

// Titles are found as substrings, so 董事长 also yields 董事 and 总经理 also yields 经理. At most three are
// returned, which is why the first row lacks 经理. A labelled role of 待确认 is passed over, and the
// rest of the answer is searched.
TEST(CustomerRulesProfile, RoleFromAnswer) {
  const struct {
    const char* answer;
    const char* out;
  } cases[] = {
      {"决策角色：董事长兼总经理", "董事长、总经理、董事"},
      {"职务: 采购经理", "经理、采购经理"},
      {"对方是老板，手下有工程师", "老板、工程师"},
      {"决策角色：待确认\n对接人为总监", "总监"},
      {"没有提到任何人", ""},
      {"法定代表人：张三\n决策角色：总经理", "法定代表人、总经理、经理"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(_extract_role_from_answer(S(c.answer)), S(c.out)) << c.answer;
}

// The address ends before a bracketed source note, loses its bold marks and is cut to 60
// characters. A value such as 未提及 lets the search go on to the next address heading, but a value
// that holds only a source note ends it with an empty result. The line after an empty heading is
// taken only if it is not a heading itself.
TEST(CustomerRulesProfile, RegistrationFromAnswer) {
  const QString eighty = QString(80, QChar(0x7532));
  const struct {
    QString answer, out;
  } cases[] = {
      {S("**注册地址**：浙江省杭州市（来源：企业公示）"), S("浙江省杭州市")},
      {S("注册地址：未提及\n其他\n注册地：江苏省苏州市"), S("江苏省苏州市")},
      {S("注册地址：（来源：网页）\n注册地：江苏省苏州市"), S("")},
      {S("注册地址：") + eighty, QString(60, QChar(0x7532))},
      {S("**注册地址**：**广东省深圳市**"), S("广东省深圳市")},
      // An empty heading does not take the next line with it.
      {S("**注册地址**：\n**注册地**：重庆市渝北区"), S("重庆市渝北区")},
      {S("**注册地址**：  \n注册地**：重庆市渝北区"), S("")},
      // A value on the line after its heading is the heading's value.
      {S("注册地址：\n  广东省东莞市长安镇振安中路（来源：官网）"), S("广东省东莞市长安镇振安中路")},
      {S("**注册地址**：\n**经营信息**\n注册地：江苏省苏州市"), S("江苏省苏州市")},
      {S("注册地址：\n法定代表人：张三"), S("")},
      {S("注册地址：\n## 经营范围"), S("")},
      {S("注册地址：-\n注册地：—"), S("")},
      {S(""), S("")},
  };
  for (const auto& c : cases) EXPECT_EQ(_extract_registration_from_answer(c.answer), c.out) << c.answer.toStdString();
}

namespace {

// Gives each test a small customers table with just the columns that the fill function works on.
// If that function starts to use another column, add it here, or the database error will show up
// only as a log line and unfilled fields.
class CustomerRulesFill : public test::DbTest {
 protected:
  void SetUp() override {
    conn = open_file(QStringLiteral("data/fill.db"), false);
    conn->execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, role TEXT, registration TEXT)"));
    conn->commit();
  }
  // Commits at once, so that a transaction found open later can only come from the function under
  // test.
  void add(qint64 id, const QVariant& name, const QVariant& role, const QVariant& registration) {
    conn->execute(QStringLiteral("INSERT INTO customers (id, name, role, registration) VALUES (?, ?, ?, ?)"),
                  {id, name, role, registration});
    conn->commit();
  }
  // The row must exist, because the result of fetchone() is used without a check.
  QVariantList row(qint64 id) {
    DbCursor c = conn->execute(QStringLiteral("SELECT role, registration FROM customers WHERE id=?"), {id});
    return c.fetchone()->values();
  }
  std::shared_ptr<DbConnection> conn;
};

}  // namespace

TEST_F(CustomerRulesFill, FillsOnlyWhatIsMissing) {
  const QString answer = S("决策角色：总经理\n注册地址：浙江省杭州市");
  add(1, S("张三"), S("张三"), QVariant());        // a role that repeats the name counts as empty
  add(2, S("张三"), S("总经理"), S("上海市"));      // both stored: never touched
  add(3, QVariant(), QVariant(), QVariant());
  DbCursor c = conn->cursor();
  _fill_profile_fields_from_answer(c, 1, answer);
  _fill_profile_fields_from_answer(c, 2, S("决策角色：董事长\n注册地址：江苏省"));
  // Nothing usable in the answer must leave the stored NULLs as they are, not turn them into empty
  // strings.
  _fill_profile_fields_from_answer(c, 3, S("没有可用信息"));
  EXPECT_TRUE(conn->in_transaction());  // the caller commits
  conn->commit();
  // The role reads 总经理、经理 because the parser reports the title contained in the longer one too.
  EXPECT_EQ(row(1), (QVariantList{S("总经理、经理"), S("浙江省杭州市")}));
  EXPECT_EQ(row(2), (QVariantList{S("总经理"), S("上海市")}));
  EXPECT_TRUE(row(3).at(0).isNull() && row(3).at(1).isNull());
}

// The two failures differ: an unknown id is passed over in silence, while a database error is
// caught and logged as a single line. Neither throws, so the caller's own work goes on.
TEST_F(CustomerRulesFill, MissingRowAndDatabaseErrors) {
  test::LogCapture log;
  DbCursor c = conn->cursor();
  _fill_profile_fields_from_answer(c, 99, S("决策角色：总经理"));
  EXPECT_TRUE(log.lines().isEmpty());
  // Dropping the table makes the function's own statement fail.
  conn->execute(QStringLiteral("DROP TABLE customers"));
  conn->commit();
  _fill_profile_fields_from_answer(c, 1, S("决策角色：总经理"));
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines().front().startsWith(S("[档案字段填充失败] "))) << log.lines().front().toStdString();
}
