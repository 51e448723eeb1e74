// The situation card, sales material, exhibitors and peers, the country archive, style,
// industry facts, the two lists and the pooled jobs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <gmock/gmock.h>

#include "cards/peer_profiles.h"
#include "cards/prompt_context_fixture.h"
#include "cards/prompt_jobs.h"
#include "cards/report_prompts.h"
#include "core/edition.h"
#include "core/text.h"
#include "exhibitions/dictionaries.h"
#include "qstring_print.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

using Blocks = PromptTest;

TEST_F(Blocks, SituationCardWorkedExample) {
  // The opening day is 20 days after the test's current date of 10 May 2026, which gives the 20
  // days on the card.
  CONFIG.set("exhibition_schedules", ojson{{"青岛机床展", "2026.5.30-6.1"}});
  CONFIG.set("current_exhibition", "青岛机床展");
  // The digest holds three labelled parts separated by "；". Only the objection part, 价格有点高, is
  // taken for the card's last sticking point, and it also leads to the tactic chosen at the end.
  const qint64 cid = customer(S("status, temperature, chat_digest, last_interaction"),
                              {S("跟进中"), S("温"), S("现状：观望；抗拒点：价格有点高；下一步：报价"), S("2026-05-02 15:30")});
  // The blanks around the saying must be gone in the card, which shows it as the last thing sent.
  exec(S("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES ('b', ?, '2026-05-03 10:00', ?)"),
       {cid, S("  展位只剩最后三个，本周内可锁定  ")});
  PromptContext ctx;
  EXPECT_EQ(ctx._build_situation_card(cid),
            S("客户状态：跟进中\n温度：温\n局面：跟进中\n建议动作：接上次话题给新由头，约一个具体时间\n优先弹药维度：同行、政策\n"
              "建议下次联系：3 天内\n紧迫度：距展 20 天（给位置期）\n当前市场：青岛机床展\n上次卡点：价格有点高\n"
              "最近已发：展位只剩最后三个，本周内可锁定\n上次互动：2026-05-02 15:30\n"
              "【本单战术】金球博弈｜理由：客户卡在价格/信任上｜打法要点：给可验证承诺（往届合同、分阶段付款、退款条款），绝不降价"
              "（只能按这一套写，严禁与其它战术混用）"));
  // An unknown customer is an ordinary empty result, so nothing may be logged for it.
  LogCapture log;
  EXPECT_EQ(ctx._build_situation_card(987654), QString());
  EXPECT_TRUE(log.lines().isEmpty());
  // With this status the card is still built, but without a tactic line.
  const qint64 blank = customer(S("status"), {S("合作客户")});
  EXPECT_FALSE(ctx._build_situation_card(blank).contains(S("【本单战术】")));
}

TEST(SituationRules, UrgencyObjectionAndSilence) {
  // There is no fixture here to fix the clock, so the test sets it to noon on 10 May 2026 itself
  // and must undo that at its end, or later tests would inherit the shifted time.
  _set_beijing_time_for_tests(QDateTime(QDate(2026, 5, 10), QTime(12, 0), Qt::UTC));
  // The pairs 7/8, 30/31 and 90/91 sit on both sides of each limit. During the show the day count
  // is ignored, and after it the negative count is printed as a positive one, so -3 reads as 3
  // days.
  const std::vector<std::tuple<QString, int, QString>> urgency = {
      {S("during"), -2, S("展中（现场动作：约展位见/带看）")}, {S("post"), -3, S("展后 3 天（复盘与转介绍期）")},
      {S("unknown"), 0, S("档期未知（按跟进中处理）")},       {S(""), 0, S("档期未知（按跟进中处理）")},
      {S("pre"), 7, S("距展 7 天（逼单期，给位置给截止）")},  {S("pre"), 8, S("距展 8 天（给位置期）")},
      {S("pre"), 30, S("距展 30 天（给位置期）")},             {S("pre"), 31, S("距展 31 天（推方案期）")},
      {S("pre"), 90, S("距展 90 天（推方案期）")},             {S("pre"), 91, S("距展 91 天（养客期，只给情报不谈价）")},
  };
  for (const auto& [phase, days, text] : urgency) EXPECT_EQ(PromptContext::_sit_urgency(phase, days), text) << days;
  EXPECT_EQ(PromptContext::_sit_objection(S("抗拒点：太贵了；需求：展位")), S("太贵了"));
  // The ASCII colon with a blank after it works as well as the full-width one, and the text is cut
  // to 40 characters.
  EXPECT_EQ(PromptContext::_sit_objection(S("抗拒点: ") + QString(50, 'x')), QString(40, 'x'));
  EXPECT_EQ(PromptContext::_sit_objection(S("没有")), QString());
  // A contact dated in the future gives a negative count: 13 May seen from 10 May is -3. A date
  // written with slashes is not understood and gives 0, the same as a contact today.
  EXPECT_EQ(PromptContext::_sit_silent(S("2026-05-13 09:00")), -3);
  EXPECT_EQ(PromptContext::_sit_silent(S("2026/05/02")), 0);
  EXPECT_EQ(PromptContext::_sit_silent(S("2026-05-02")), 8);
  _reset_time_offset();
}

// Wraps the blocks in the nesting the library expects, under one exhibition, by default the one
// the tests select.
ojson library_of(const ojson& blocks, const char* ex = "青岛机床展") {
  return ojson{{"exhibitions", {{ex, {{"blocks", blocks}}}}}};
}

TEST_F(Blocks, AmmoSelectionWorkedExampleAndSlices) {
  CONFIG.set("current_exhibition", "青岛机床展");
  CONFIG.set("current_industry", "机床");
  const qint64 cid = customer(S("status"), {S("待破冰")});
  // A block with a usage row for this customer is not dropped but moved behind the unused ones and
  // tagged.
  exec(S("INSERT INTO ammo_usage (block_id, customer_id) VALUES ('blk-04', ?)"), {cid});
  // Blocks 01 to 05 should survive. Block 06 belongs to another industry, 07 has a dimension that
  // is skipped, 08 is blank after trimming, and 09 is of the 其他 kind and already used, which
  // removes it instead of tagging it.
  const ojson blocks = ojson::parse(R"J({
    "blk-01": {"dimension": "政策", "content": " 补贴 "},
    "blk-02": {"dimension": "买家", "content": "买家名单"},
    "blk-03": {"dimension": "同行", "content": "同行参展", "product_line": "数控"},
    "blk-04": {"dimension": "市场", "content": "市场数据"},
    "blk-05": {"dimension": "其他", "content": "其他事实", "product_line": "刀具"},
    "blk-06": {"dimension": "买家", "content": "别的行业", "industry": "食品"},
    "blk-07": {"dimension": "跳过", "content": "跳过的"},
    "blk-08": {"dimension": "买家", "content": "   "},
    "blk-09": {"dimension": "其他", "content": "用过的其他"}
  })J");
  exec(S("INSERT INTO ammo_usage (block_id, customer_id) VALUES ('blk-09', ?)"), {cid});
  install_ammo_library(std::make_shared<const ojson>(library_of(blocks)));
  PromptContext ctx;
  // The order is by group: general blocks, then those for the customer's product line, then used
  // ones, then the rest. Within the first group 买家 is a preferred dimension, so blk-02 overtakes
  // blk-01.
  EXPECT_EQ(ctx._build_ammo_context(cid, S("数控")),
            S("【可用弹药（当前局面优先维度：买家、同行；请挑 1-3 条最对口的融进话术。带[已用过]标签的，是之前提过的，可用于承接上下文）】\n"
              "[blk-02] 【买家】买家名单\n[blk-01] 【政策】补贴\n[blk-03] 【同行】同行参展\n[blk-04] [已用过] 【市场】市场数据\n"
              "[blk-05] 【其他】其他事实"));
  EXPECT_EQ(ctx._build_ammo_context(cid, QString()).count(S("[blk-03]")), 1);  // no product line: other bucket

  // Slice sizes follow the situation: following 5 + 5 + 3 + 2, dormant 2 + 2 + 3 + 2.
  ojson many = ojson::object();
  // Each of the four groups gets more blocks than its limit allows, so the line count shows the
  // limits and not the supply.
  for (int i = 0; i < 7; ++i) many["c" + std::to_string(i)] = {{"dimension", "买家"}, {"content", "c"}};
  for (int i = 0; i < 7; ++i) many["r" + std::to_string(i)] = {{"dimension", "同行"}, {"content", "r"}, {"product_line", "数控"}};
  for (int i = 0; i < 4; ++i) many["u" + std::to_string(i)] = {{"dimension", "政策"}, {"content", "u"}};
  for (int i = 0; i < 3; ++i) many["o" + std::to_string(i)] = {{"dimension", "其他"}, {"content", "o"}};
  install_ammo_library(std::make_shared<const ojson>(library_of(many)));
  // The heading is followed by one line per block, so the number of line breaks equals the number
  // of blocks: 5 + 5 + 3 + 2 = 15 and 2 + 2 + 3 + 2 = 9.
  for (const auto& [status, lines] : {std::pair{S("跟进中"), 15}, std::pair{S("休眠"), 9}}) {
    const qint64 c2 = customer(S("status, last_interaction"), {status, S("2026-05-09 10:00")});
    for (int i = 0; i < 4; ++i) exec(S("INSERT INTO ammo_usage (block_id, customer_id) VALUES (?, ?)"), {S("u%1").arg(i), c2});
    PromptContext fresh;
    EXPECT_EQ(fresh._build_ammo_context(c2, S("数控")).count('\n'), lines) << status.toStdString();
  }
}

TEST_F(Blocks, MalformedLibraryEntriesFailTheReportNotTheProcess) {
  CONFIG.set("current_exhibition", "青岛机床展");
  const qint64 cid = customer();
  // The faults sit at three depths: the exhibitions as a list, a block that is a number, and a
  // content that is a number. Each must surface as an exception the caller can catch.
  for (const char* lib : {R"({"exhibitions": []})", R"({"exhibitions": {"青岛机床展": {"blocks": {"b": 3}}}})",
                          R"({"exhibitions": {"青岛机床展": {"blocks": {"b": {"content": 5}}}}})"}) {
    install_ammo_library(std::make_shared<const ojson>(ojson::parse(lib)));
    PromptContext ctx;
    EXPECT_THROW(ctx._build_ai_messages(cid), std::exception) << lib;
  }
  // Only the current exhibition's entry is examined, so a broken entry under another name does no
  // harm.
  install_ammo_library(std::make_shared<const ojson>(ojson::parse(R"({"exhibitions": {"别的展": 1}})")));
  EXPECT_NO_THROW(PromptContext()._build_ai_messages(cid));
}

TEST_F(Blocks, RecentAmmoUsage) {
  CONFIG.set("current_exhibition", "青岛机床展");
  const qint64 cid = customer();
  PromptContext empty;
  EXPECT_EQ(empty._get_recent_ammo_usage(cid), QString());
  install_ammo_library(std::make_shared<const ojson>(library_of(ojson::parse(
      R"J({"a": {"dimension": "买家", "content": " 某买家明年计划扩产 "}, "b": {"dimension": "", "content": "x"},
          "w": {"dimension": "政策", "content": "  "}})J"))));
  // The far-future date would put this row first if rows were ranked by sent_at. Ranking follows
  // insertion instead, so the ten rows added next push it out.
  exec(S("INSERT INTO ammo_usage (block_id, customer_id, sent_at) VALUES ('a', ?, '2099-01-01 00:00')"), {cid});
  // These rows name a block the library does not have. They yield no line but still use up the ten
  // places.
  for (int i = 0; i < 10; ++i) exec(S("INSERT INTO ammo_usage (block_id, customer_id, sent_at) VALUES ('gone', ?, '')"), {cid});
  PromptContext ctx;
  EXPECT_EQ(ctx._get_recent_ammo_usage(cid), QString());  // the older row is past the ten newest
  // The blank content of "w" yields no line. For "b" the empty dimension becomes 其他 and the empty
  // time becomes a dash. The last row inserted comes first in the result.
  exec(S("INSERT INTO ammo_usage (block_id, customer_id, sent_at) VALUES ('w', ?, '')"), {cid});
  exec(S("INSERT INTO ammo_usage (block_id, customer_id, sent_at) VALUES ('b', ?, '')"), {cid});
  exec(S("INSERT INTO ammo_usage (block_id, customer_id, sent_at) VALUES ('a', ?, '2026-03-02 14:30')"), {cid});
  EXPECT_EQ(ctx._get_recent_ammo_usage(cid), S("【本客户最近用过的弹药（客户可能在回应这些，别重复发）】\n"
                                               "· 2026-03-02 14:30 【买家】某买家明年计划扩产\n· — 【其他】x"));
}

TEST(PeerJudgement, WordRules) {
  struct Case {
    // The comparison has a direction: a peer text that contains the customer's line is a true
    // peer, but a line that contains the peer text is only weakly related. Sharing 焊接 is enough
    // for a weak relation, while sharing the single character 床 is not. In the last case the
    // product line misses and the subline 液压 decides.
    QString peer, line, sub, main, expected;
  } cases[] = {
      {S(""), S("机床"), S(""), S(""), S("未知")},           {S(" \u3000"), S("机床"), S(""), S(""), S("未知")},
      {S("数控机床"), S(""), S(""), S(""), S("非同行")},     {S("数控机床"), S("机床"), S(""), S(""), S("真同行")},
      {S("机床"), S("数控机床"), S(""), S(""), S("弱相关")}, {S("激光焊接设备"), S("焊接机器人"), S(""), S(""), S("弱相关")},
      {S("激光切割机床"), S("数控铣床"), S(""), S(""), S("非同行")}, {S("工业设备"), S("工业/设备"), S(""), S(""), S("非同行")},
      {S("泵阀"), S("泵、阀"), S(""), S(""), S("非同行")},   {S("机床"), S("机床；刀具"), S(""), S(""), S("弱相关")},
      {S("液压站"), S("轴承"), S("液压"), S(""), S("真同行")},
  };
  for (const Case& k : cases) EXPECT_EQ(judge_peer_relation(k.peer, k.line, k.sub, k.main), k.expected) << k.peer.toStdString();
}

TEST_F(Blocks, PeerLookupParsesAnswerAndKeepsTheProfileColumns) {
  struct Case {
    std::string answer;
    QString main, relation;
  } cases[] = {
      {"主营=数控机床。", S("数控机床"), S("真同行")}, {"主营：未知。", S(""), S("未知")},
      {"主营=无", S(""), S("未知")},                   {"主营=无锡机床", S("无锡机床"), S("真同行")},
      {"不认识", S(""), S("未知")},                     {"主营=" + std::string(40, 'a'), QString(30, 'a'), S("非同行")},
  };
  // The stored normalised name is deliberately one the code would not compute, so an overwrite
  // would show.
  exec(S("INSERT INTO exhibitor_profile (company_name, norm_name, main_business, scale, past_exhibitions, overseas, "
         "relation, source) VALUES ('甲 公司', 'KEEP', '旧', '大', '往届', '有', '非同行', '联网查询')"));
  for (const Case& k : cases) {
    // Each case needs its own reply because a direct query asks again even though the company
    // already has a row.
    ds.push("/chat/completions", chat_reply(k.answer));
    LogCapture log;
    // The blanks around the name must be trimmed before storing, or the row of 甲 公司 would not be
    // the one updated. The answer 无 means nothing found only when it stands alone: 无锡机床 is kept as
    // a business. Forty letters are cut to 30.
    EXPECT_EQ(query_peer_profile(S(" 甲 公司 "), S("机床")), (PeerProfile{k.main, k.relation})) << k.answer;
    EXPECT_EQ(log.contains(S("[同行档案] 甲 公司 -> ")), !k.main.isEmpty()) << k.answer;
    auto row = conn()->execute(S("SELECT norm_name, main_business, relation, source, scale, past_exhibitions, overseas "
                                 "FROM exhibitor_profile WHERE company_name = '甲 公司'"))
                   .fetchone();
    ASSERT_TRUE(row);
    QStringList got;
    for (const QVariant& v : row->values()) got << v.toString();
    // Main business, relation and source are replaced, even when the new main business is empty;
    // the other columns keep their values.
    EXPECT_EQ(got, (QStringList{S("KEEP"), k.main, k.relation, S("模型查询"), S("大"), S("往届"), S("有")})) << k.answer;
  }
  // Without a queued reply nothing is learned, yet a row is still written, with the inner blank
  // removed from the normalised name.
  EXPECT_EQ(query_peer_profile(S("乙 科技")), (PeerProfile{S(""), S("未知")}));
  EXPECT_EQ(value(S("SELECT norm_name FROM exhibitor_profile WHERE company_name = '乙 科技'")).toString(), S("乙科技"));
  // The count is taken first to prove that a blank name returns before any request goes out.
  const int before = ds.count("/chat/completions");
  EXPECT_EQ(query_peer_profile(S("  ")), (PeerProfile{S(""), S("未知")}));
  EXPECT_EQ(ds.count("/chat/completions"), before);
}

TEST(CompanyNames, Normalisation) {
  // Bracketed parts go, even when a half-width bracket is closed by a full-width one, as do blanks
  // and company-form endings, and letters become upper case. The last name has nothing left, so
  // callers must cope with an empty result.
  const std::vector<std::pair<QString, QString>> cases = {
      {S("甲乙机床（苏州）有限公司"), S("甲乙机床")}, {S("甲乙机床股份有限公司"), S("甲乙机床")},
      {S("丙丁重工集团有限公司"), S("丙丁重工")},     {S(" abc 精密(深圳） "), S("ABC精密")},
      {S("（筹）公司"), S("")},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(PromptContext::_norm_company(in), out) << in.toStdString();
}

// Shared setup for the roster tests: one customer with a line and a subline, and helpers that fill
// the roster and ask for the insight text. Whatever carries over between two calls does so through
// the database, since each call builds its own context.
class Exhibitors : public PromptTest {
 protected:
  void SetUp() override {
    PromptTest::SetUp();
    CONFIG.set("current_exhibition", "青岛机床展");
    // Both values matter to the peer verdicts below: one peer matches through 数控机床 and another
    // only through 五轴.
    cid = customer(S("product_line, product_subline, name"), {S("数控机床"), S("五轴"), S("王")});
  }
  void roster(const QStringList& names, const QString& ex = S("青岛机床展")) {
    for (const QString& n : names)
      exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?, ?)"), {n, ex});
  }
  QString insight(const QString& full_name, const QString& company = {}) {
    PromptContext ctx;
    auto c = conn();
    DbCursor cur = c->cursor();
    // The tested method takes the short company name before the customer id and the full name
    // last, the reverse of this helper's order.
    return ctx._get_exhibitor_insight(cur, company, cid, full_name);
  }
  qint64 cid = 0;
};

TEST_F(Exhibitors, ARosterCustomerSendsNoRequest) {
  roster({S("甲乙机床有限公司"), S("别家")});
  // Both spellings normalise to 甲乙机床, so the customer is found on the roster and no peer lookup is
  // needed.
  EXPECT_TRUE(insight(S("甲乙机床（苏州）有限公司")).startsWith(S("【🏷️ 展商情报】")));
  EXPECT_EQ(insight(S("甲乙")), QString());  // fewer than four characters: no match, no peer
  EXPECT_EQ(ds.count("/chat/completions"), 2);  // the two lookups of the miss above
  roster({S("丙丁重工集团")});
  const int before = ds.count("/chat/completions");
  EXPECT_TRUE(insight(S("丙丁重工集团有限公司")).startsWith(S("【🏷️ 展商情报】")));
  EXPECT_EQ(ds.count("/chat/completions"), before);
  EXPECT_EQ(insight(QString(), QString()), QString());
  // The name normalises to empty text, which must not be allowed to match roster entries.
  EXPECT_EQ(insight(S("（筹）公司")), QString());
}

TEST_F(Exhibitors, AtMostThreeLookupsAndStoredProfilesReused) {
  roster({S("A厂"), S("B厂"), S("C厂"), S("D厂"), S("E厂")});
  // This reply serves whenever no queued one is left, so the first report learns nothing about the
  // companies it asks for.
  ds.set_default("/chat/completions", chat_reply("主营=未知"));
  EXPECT_EQ(insight(S("客户公司")), QString());
  EXPECT_EQ(ds.count("/chat/completions"), 3);
  // Unsuccessful lookups are stored too, but with an empty main business, which marks them as
  // still to be asked.
  EXPECT_EQ(value(S("SELECT COUNT(*) FROM exhibitor_profile WHERE source = '模型查询'")).toInt(), 3);

  // The first lookups found nothing, so the next report asks again; found ones are reused.
  ds.push("/chat/completions", chat_reply("主营=数控机床"));
  // The three replies go to A厂, B厂 and C厂 in roster order. 五轴加工中心 matches the customer's subline,
  // whereas 注塑机 matches neither line, so only the first two are named in the text.
  ds.push("/chat/completions", chat_reply("主营=五轴加工中心"));
  ds.push("/chat/completions", chat_reply("主营=注塑机"));
  const QString text = insight(S("客户公司"));
  EXPECT_EQ(ds.count("/chat/completions"), 6);
  EXPECT_TRUE(text.contains(S("同品类同行【A厂、B厂】已在本场确认拿位")));
  EXPECT_TRUE(text.contains(S("只能按“同品类同行”来说，**绝不准**说成“你的死对头”")));
  // The relation stored with a profile is judged for one customer only. The text must stay the
  // same because the verdict is worked out afresh from the stored main business.
  exec(S("UPDATE exhibitor_profile SET relation = '非同行' WHERE company_name = 'A厂'"));  // another customer's verdict
  EXPECT_EQ(insight(S("客户公司")), text);
  EXPECT_EQ(ds.count("/chat/completions"), 8);  // C厂 was stored with a main business; D厂 and E厂 are asked
}

TEST_F(Exhibitors, ARosterReadThatFailsIsLogged) {
  // Removing the table makes the query itself fail; the report must go on without this section
  // instead of throwing.
  exec(S("DROP TABLE exhibitor_roster"));
  LogCapture log;
  EXPECT_EQ(insight(S("客户公司")), QString());
  EXPECT_TRUE(log.contains(S("[展商杠杆查询失败] ")));
}

class Countries : public PromptTest {
 protected:
  // An item needs two rows: the text, kind, country and date in one table, and the last sighting
  // and tenant in the other, linked by the id of the first insert. An empty tenant makes the item
  // visible to everyone.
  void item(const QString& country, const QString& kind, const QString& date, const QString& seen,
            const QString& tenant = {}, const QString& text = S("招标")) {
    const qint64 id = exec(S("INSERT INTO daily_intel (content, intel_kind, country, intel_date) VALUES (?,?,?,?)"),
                           {text, kind, country, date});
    exec(S("INSERT INTO intel_pool (intel_id, last_seen, tenant_id) VALUES (?,?,?)"), {id, seen, tenant});
  }
  QString block(qint64 cid) {
    PromptContext ctx;
    auto c = conn();
    DbCursor cur = c->cursor();
    return ctx._build_country_archive_context(cur, cid);
  }
};

TEST_F(Countries, ArchiveOfTheTargetCountries) {
  const QString head = S("\n【国家市场档案（政策/合规/招标，写话术可引用；不是客户自己的动作）】\n");
  // The field holds separators only, so no country remains and not even the heading is written.
  EXPECT_EQ(block(customer(S("target_country"), {S("、 ,")})), QString());
  EXPECT_EQ(block(987654), QString());
  // Exactly 365 days old and therefore still inside the limit. Its 200 characters are cut to 120.
  item(S("德国"), S("tender"), S("2025-05-10"), S("2026-05-01"), {}, QString(200, 'x'));
  item(S("法国"), S("compliance"), S("2025-05-09"), S("2026-05-09"));  // 366 days ago
  // This kind is not one the archive shows, and the next item belongs to another tenant. Both were
  // seen more recently than the accepted items, so they would come first if let through.
  item(S("波兰"), S("market"), S("2026-05-01"), S("2026-05-09"));
  item(S("波兰"), S("compliance"), S("2026-05-01"), S("2026-05-08"), current_tenant_id() + S("x"));
  item(S("波兰"), S("compliance"), S("2026-05-01"), S("2026-05-07"), current_tenant_id(), S("波兰合规"));
  const qint64 cid = customer(S("target_country"), {S("德国、法国 / 波兰")});
  // The order follows the last sighting, newest first, not the order of the customer's countries:
  // 波兰 of 7 May stands before 德国 of 1 May.
  EXPECT_EQ(block(cid), head + S("· 波兰｜compliance：波兰合规\n· 德国｜tender：") + QString(120, 'x') + S("\n"));
}

TEST_F(Countries, ALongFreeTextStillFindsTheNewestItems) {
  QStringList countries;
  for (int i = 0; i < 1500; ++i) countries << S("国%1").arg(i);
  for (int i = 0; i < 1500; ++i) countries << S("国%1").arg(i);  // repeated, order kept
  // All four items share the same item date, so only the last sighting can rank them. They are
  // spread over the long list, and one that relied on list position would start with 国3. The limit
  // of three cuts off 国7, the oldest.
  item(S("国3"), S("tender"), S("2026-05-01"), S("2026-05-02"), {}, S("旧"));
  item(S("国1400"), S("tender"), S("2026-05-01"), S("2026-05-09"), {}, S("新"));
  item(S("国950"), S("tender"), S("2026-05-01"), S("2026-05-05"), {}, S("中"));
  item(S("国7"), S("tender"), S("2026-05-01"), S("2026-05-01"), {}, S("最旧"));
  const qint64 cid = customer(S("target_country"), {countries.join(S("，"))});
  EXPECT_EQ(block(cid), S("\n【国家市场档案（政策/合规/招标，写话术可引用；不是客户自己的动作）】\n· 国1400｜tender：新\n"
                          "· 国950｜tender：中\n· 国3｜tender：旧\n"));
}

TEST_F(Blocks, StylePrefixBySituation) {
  const QString defaults = PromptContext::_assemble_style({});
  EXPECT_TRUE(defaults.startsWith(S("【🎭 你的专属沟通风格底色（出厂默认销冠风格）】\n1. 极度反感客服腔")));
  EXPECT_TRUE(defaults.endsWith(S("\n\n")));
  EXPECT_EQ(PromptContext()._get_style_prefix(), defaults);
  // This status puts the customer in the "activate" situation, which selects the rules below.
  const qint64 cid = customer(S("status, last_interaction"), {S("需激活"), S("2026-05-09 10:00")});
  auto rule = [&](const QString& text, const QVariant& dim, const QVariant& situation, int count) {
    exec(S("INSERT INTO style_preferences (rule, dimension, is_active, situation, source_count) VALUES (?,?,1,?,?)"),
         {text, dim, situation, count});
  };
  rule(S("激活规则"), S("表达"), S("activate"), 1);
  rule(S("通用规则"), S("避坑"), S("all"), 5);
  // A rule without a situation applies everywhere, and without a dimension it is listed under the
  // tactical intent.
  rule(S("空情境"), QVariant(), QVariant(), 9);
  // Has the highest count of all, which must not help a rule written for another situation.
  rule(S("休眠规则"), S("专业"), S("dormant"), 50);
  exec(S("INSERT INTO style_preferences (rule, is_active) VALUES ('停用', 0)"));
  PromptContext ctx({}, cid);
  const auto rules = ctx._fetch_style_rules();
  QStringList texts;
  for (const auto& r : rules) texts << r.first;
  // A rule for the exact situation comes first despite its count of 1; the general ones follow by
  // count, 9 before 5.
  EXPECT_EQ(texts, (QStringList{S("激活规则"), S("空情境"), S("通用规则")}));
  EXPECT_EQ(ctx._get_style_prefix(),
            S("【🎭 你的专属沟通风格底色（系统已成功克隆该销冠的战术）】\n🎯【战术意图（必须作为话术的骨架）】：\n  - 空情境\n"
              "🗣️【表达习惯（必须用这个语气和句式说话）】：\n  - 激活规则\n🚫【避坑红线（绝对禁区，碰了直接判定失败）】：\n  - 通用规则\n"
              "\n（注意：以上是你的底层战甲。请结合当前的【客户状态】和【业务情报】灵活发挥，切勿生搬硬套，但绝不能违背红线！）\n\n"));
  // The switch is read on each call, so the same context falls back to the default text although
  // its rules are still stored.
  CONFIG.set("style_learning_enabled", false);
  EXPECT_EQ(ctx._get_style_prefix(), defaults);
}

TEST_F(Blocks, IndustryFactsAndOverseasGateKeepTheFileOrder) {
  // Each list is longer than what may be shown. Of the aliases the blank one is skipped and six of
  // the remaining seven appear; five of the six segments and three of the four certificates
  // appear. The names z, y, x and the countries are out of alphabetical order so that any sorting
  // would show.
  wf.write(S("config/industry_exhibitions.json"), R"J({"industries": {"工业机械": {
      "aliases": ["机械", " ", "机床", "a", "b", "c", "d", "e"],
      "segments": {"数控机床": {"tier": "A"}, "刀具": {}, "z": null, "y": {"tier": " "}, "x": {}, "w": {}},
      "types": {"制造商": 1, "经销商": 2},
      "target_countries": ["乙国", "甲国"],
      "country_certs": {"乙国": ["认证一", "认证二", "认证三", "认证四"], "甲国": []},
      "gaps_we_can_fill": {"物流": "主办方代订", "展位": 3},
      "overseas_gates": ["需当地代理"]}, "坏库": {"segments": ["a"], "country_certs": ["a"]}}})J");
  PromptContext ctx;
  CONFIG.set("current_industry", "工业机械");
  EXPECT_EQ(ctx._get_industry_facts_context(), QString());  // project edition
  // The mode is accepted with blanks around it and in any letter case.
  CONFIG.set("view_mode", "  INDUSTRY ");
  CONFIG.set("current_exhibition", "东盟品牌联展");
  EXPECT_EQ(ctx._get_industry_facts_context(),
            S("【本单所属展会与赛道（事实，用于定主攻点；不是战术）】\n行业子展：工业机械\n别名/检索用词：机械、机床、a、b、c、d\n"
              "本展展品范围（行业库口径）：数控机床（A级）、刀具、z、y、x\n本展客群类型：制造商、经销商\n"
              "本展是品牌联展，同馆还有其它行业子展；只有上面这条赛道的展品与买家算你的——别馆的品类、别省组团文件里的品类，"
              "一律不准当成全展事实写进主攻点或话术。\n\n"));
  EXPECT_EQ(ctx._get_overseas_gate_context(),
            S("【🚢 出海口径（只读行业库，用于第 5 块合规预警与缺口话术；不得编造）】\n目标国：乙国、甲国\n"
              "目的国认证：乙国：认证一、认证二、认证三；甲国：\n我们能补的缺口：物流=主办方代订；展位=3\n闸门（命中即别硬跟）：需当地代理\n\n"));
  // This entry has lists where mappings are expected. Each block must catch that by itself, log it
  // under its own label and return empty text.
  CONFIG.set("current_industry", "坏库");
  LogCapture log;
  EXPECT_EQ(ctx._get_industry_facts_context(), QString());
  EXPECT_EQ(ctx._get_overseas_gate_context(), QString());
  EXPECT_TRUE(log.contains(S("[行业赛道事实注入失败] ")));
  EXPECT_TRUE(log.contains(S("[出海口径注入失败] ")));
}

// The shipped library writes the customer types and the gaps as lists: their items are the texts.
TEST_F(Blocks, TheShippedLibraryReachesBothBlocks) {
  _reset_dictionaries();  // the library is kept once read
  wf.copy_shipped_config();
  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_industry", "工业机械");
  PromptContext ctx;
  LogCapture log;
  EXPECT_THAT(ctx._get_industry_facts_context().toStdString(),
              testing::HasSubstr(S("本展客群类型：整机制造商、核心零部件厂、出口贸易商\n").toStdString()));
  EXPECT_THAT(ctx._get_overseas_gate_context().toStdString(),
              testing::HasSubstr(S("我们能补的缺口：海外当地买家对接会；展前买家邀约；展后线索回访\n").toStdString()));
  EXPECT_FALSE(log.contains(S("not a mapping")));
  // Drops the shipped library again, so that a later test reads its own file and not this cached
  // one.
  _reset_dictionaries();
}

class Lists : public PromptTest {};

TEST_F(Lists, ShortListShape) {
  const qint64 cid = customer(S("name, company, full_name, product_line, status, customer_grade"),
                              {S("王"), S(""), S("甲乙有限公司"), S("机床"), S("跟进中"), S("A")});
  message(cid, S("user"), S("你好"));
  PromptContext ctx;
  const ojson quick = ctx._build_ai_messages(cid, S("背景"), S("screenshot"), S("quick"));
  // The short list has one shape: neither the prompt mode nor the choice between "quick" and
  // "chat" changes it.
  EXPECT_EQ(quick, ctx._build_ai_messages(cid, S("背景"), S("default"), S("chat")));
  ASSERT_EQ(quick.size(), 3u);
  EXPECT_TRUE(content(quick[0]).contains(S("【当前展会阶段】：常规跟进期（距开展还有 0 天）")));
  EXPECT_TRUE(content(quick[0]).endsWith(NO_META_RULE));
  // The short company name is empty, so the full name takes its place.
  EXPECT_EQ(content(quick[1]), S("【客户信息】姓名：王，公司：甲乙有限公司，主营：机床，等级：A，状态：跟进中。\n【可用背景情报】\n背景\n"));
  EXPECT_EQ(content(quick[2]), S("你好"));
  // An unknown customer still gets both fixed entries, the second with empty text, and no
  // conversation.
  const ojson none = ctx._build_ai_messages(987654, QString(), S("default"), S("chat"));
  ASSERT_EQ(none.size(), 2u);
  EXPECT_EQ(content(none[1]), QString());
}

TEST_F(Lists, ReportListShapeByCaller) {
  // The show is open on the test's current date: 8 May is day 1, so 10 May is day 3. Cases that
  // clear the current exhibition have no schedule and report 0 days before opening.
  CONFIG.set("exhibition_schedules", ojson{{"青岛机床展", "2026.5.8-5.12"}});
  struct Case {
    QString prompt_mode, ex, mode;
    bool with_row;
    QString format_head, phase_tail;
    std::size_t size;
  } cases[] = {
      {S("default"), S("青岛机床展"), S("report"), true, S("【格式硬性死律】"), S("展中第 3 天"), 4},
      {S(""), S(""), S(""), true, S("【格式硬性死律】"), S("展前，距开幕 0 天"), 4},
      {S("Screenshot"), S(""), S("report"), true, S("【格式】严格按"), S("展前，距开幕 0 天"), 4},
      {S("TUNGEE"), S(""), S("regen"), false, S("【格式】严格按"), S("展前，距开幕 0 天"), 2},
  };
  for (const Case& k : cases) {
    CONFIG.set("current_exhibition", k.ex.toStdString());
    const qint64 cid = k.with_row ? customer(S("name, role"), {S("王"), S("")}) : 987654;
    if (k.with_row) message(cid, S("user"), S("在吗"));
    PromptContext ctx(S("窗口默认提示"));
    const ojson list = ctx._build_ai_messages(cid, QString(), k.prompt_mode, k.mode);
    ASSERT_EQ(list.size(), k.size) << k.prompt_mode.toStdString();
    const QString facts = content(list[1]);
    EXPECT_TRUE(facts.contains(S("【当前日期】2026年05月10日\n【客户职务】未确认\n【排期事实】当前展会：")));
    EXPECT_TRUE(facts.contains(S("｜阶段：") + k.phase_tail + S("\n"))) << facts.toStdString();
    EXPECT_TRUE(facts.contains(S("【风格】下方是你的专属表达风格（P3）")));
    EXPECT_TRUE(facts.contains(k.format_head));
    if (k.with_row) {
      EXPECT_TRUE(content(list[2]).startsWith(S("【当前客户档案】\n姓名：王\n公司简称：—\n公司全称：（未查到）")));
      EXPECT_TRUE(content(list[2]).contains(S("\n状态：待破冰\n")));
      // No background text was passed in, so the file must carry the warning that no company facts
      // were obtained.
      EXPECT_TRUE(content(list[2]).contains(S("【⚠️ 核心警告：本次联网未获取到任何真实工商底牌！】")));
      EXPECT_EQ(content(list[3]), S("在吗"));
    }
  }
  // With no window prompt given to the context, the built-in one is used. An id that is not a
  // number is treated like an unknown customer.
  EXPECT_EQ(content(PromptContext()._build_ai_messages(987654)[0]), S("你是我的资深销售助理。只给判断和话术，不给选项。"));
  EXPECT_EQ(PromptContext()._build_ai_messages(S("abc")).size(), 2u);
}

// Runs the event loop until `done` holds (bounded so a broken job fails the test instead of hanging it).
template <class F>
bool wait_until(F done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asks once more after the loop, so a result that arrives with the last events still counts. The
  // condition may run many times and must have no side effects.
  return done();
}

TEST_F(Lists, JobsDeliverByQueuedSignal) {
  const qint64 cid = customer();
  PromptListJobs jobs;
  // The receivers only record what arrives, together with the job id, so that each result can be
  // matched to the request that started it.
  std::vector<std::pair<quint64, std::size_t>> ready;
  std::vector<std::pair<quint64, QString>> failed;
  QObject::connect(&jobs, &PromptListJobs::messages_ready,
                   [&](quint64 id, const PromptMessages& m) { ready.emplace_back(id, m.list.size()); });
  QObject::connect(&jobs, &PromptListJobs::messages_failed,
                   [&](quint64 id, const QString& e) { failed.emplace_back(id, e); });
  PromptRequest req;
  req.customer_id = cid;
  const quint64 id = jobs.start(req);
  ASSERT_TRUE(wait_until([&] { return !ready.empty(); }));
  // The customer has no messages, so the list is system prompt, facts and customer file.
  EXPECT_EQ(ready[0], (std::pair<quint64, std::size_t>(id, 3u)));

  // This library makes building the list throw; the error must come back as a failure signal with
  // a text, under the id of that job.
  install_ammo_library(std::make_shared<const ojson>(ojson::parse(R"({"exhibitions": []})")));
  const quint64 bad = jobs.start(req);
  ASSERT_TRUE(wait_until([&] { return !failed.empty(); }));
  EXPECT_EQ(failed[0].first, bad);
  EXPECT_FALSE(failed[0].second.isEmpty());

  // A cancelled list is not delivered; a receiver that goes away gets nothing and nothing breaks.
  const quint64 dropped = jobs.start(req);
  jobs.cancel(dropped);
  auto* gone = new PromptListJobs;
  gone->start(req);
  // The receiver goes away without waiting for its job, whose result then has nowhere to go.
  delete gone;
  EXPECT_TRUE(PromptListJobs::shut_down(60000));
  // Lets signals still in the queue arrive before counting; without this step an unwanted delivery
  // could go unnoticed.
  QCoreApplication::processEvents();
  EXPECT_EQ(failed.size(), 1u);
  EXPECT_EQ(ready.size(), 1u);
}

}  // namespace
}  // namespace vm::test
