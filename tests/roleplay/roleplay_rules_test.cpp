// The practice match's pure rules: speaker choice, pain classes, card hits and cues, the
// real-customer copy, the random opponent, the line tests of a turn, the persona's fixed
// pieces and the turn's prompts.
#include <gtest/gtest.h>

#include "roleplay/roleplay_persona.h"
#include "roleplay/roleplay_prompts.h"
#include "roleplay/roleplay_rules.h"

namespace vm {
namespace {

// Pins the exact strings and values that the practice match's pure functions return, often with
// one input on each side of a limit, such as 15 and 16 days or 24 and 25 characters. Functions
// that choose among several outcomes run through a table of cases, whose failure message prints
// the input. The prompt tests build a message list and read it back through the two helpers here,
// which rely on the system message standing at index 0 and the user message at index 1. Each test
// builds its own input, so their order does not matter.
QString user_text(const ojson& msgs) { return QString::fromStdString(msgs.at(1).at("content").get<std::string>()); }
// at() throws on a missing message or key, so a list of the wrong shape fails the test instead of
// reading as empty text.
QString system_text(const ojson& msgs) { return QString::fromStdString(msgs.at(0).at("content").get<std::string>()); }

TEST(RoleplayRules, SpeakerChoice) {
  struct Case {
    const char* text;
    const char* current;
    const char* lead;
    // With a text that touches nobody's topic, 1 still leaves the turn with 技术, while 2 hands it
    // back to the lead 老板. An empty text follows the same limit.
    int away;
    const char* want;
  } cases[] = {
      {"这个认证你们有吗", "老板", "老板", 0, "技术"},
      {"给您报价", "老板", "老板", 0, "采购"},          // the single character 价
      {"认证和价格都好说", "技术", "老板", 0, "采购"},  // the technical row is the current one
      {"认证和价格都好说", "老板", "老板", 0, "技术"},  // the technical row comes first
      {"好的", "技术", "老板", 1, "技术"},
      {"好的", "技术", "老板", 2, "老板"},
      {"好的", "老板", "老板", 5, "老板"},
      {"", "采购", "老板", 2, "老板"},
      {"", "采购", "老板", 1, "采购"},
      {"材质检测", "技术", "技术", 3, "技术"},          // own words keep the turn
  };
  for (const Case& c : cases)
    EXPECT_EQ(pick_roleplay_speaker(QString::fromUtf8(c.text), QString::fromUtf8(c.current), QString::fromUtf8(c.lead), c.away),
              QString::fromUtf8(c.want))
        << c.text << " / " << c.current << " / " << c.away;
}

TEST(RoleplayRules, PainClassesAndCards) {
  // Two rows fit two classes: 报价太专业 speaks of price and expertise, 太贵而且不信 of price and trust.
  // Price wins both times. The English sentence matches no class and gives an empty string.
  const std::pair<const char*, const char*> pains[] = {
      {"", ""},
      {"【专业度考验】", "【专业度考验】"},
      {"报价太专业", "【价格/预算】"},
      {"太贵而且不信", "【价格/预算】"},
      {"he thinks it is too expensive", ""},
      {"客户在犹豫", "【拖延/犹豫】"},
  };
  for (const auto& [raw, want] : pains) EXPECT_EQ(parse_roleplay_pain(QString::fromUtf8(raw)), QString::fromUtf8(want)) << raw;
  EXPECT_EQ(rp_pain_blade(QStringLiteral("【价格/预算】")), QStringLiteral("ROI算账底牌"));
  EXPECT_EQ(rp_pain_blade(QString()), QStringLiteral("专属底牌"));

  EXPECT_EQ(roleplay_tactic_hit(QStringLiteral("专业实证底牌"), QStringLiteral("【信任/效果】")), true);
  EXPECT_EQ(roleplay_tactic_hit(QStringLiteral("ROI算账底牌"), QStringLiteral("【拖延/犹豫】")), false);
  EXPECT_EQ(roleplay_tactic_hit(QStringLiteral("稀缺性逼单"), QStringLiteral("【价格/预算】")), false);
  // The result has three values: nullopt means that no verdict is possible, because the card is
  // the general one or no pain is known. That must stay distinct from false, a card that misses.
  EXPECT_EQ(roleplay_tactic_hit(QStringLiteral("专属底牌"), QStringLiteral("【价格/预算】")), std::nullopt);
  EXPECT_EQ(roleplay_tactic_hit(QStringLiteral("ROI算账底牌"), QString()), std::nullopt);
  EXPECT_EQ(roleplay_tactic_hit(QStringLiteral(" ROI算账底牌 "), QStringLiteral("【价格/预算】")), true);

  // Without a verdict there is no hint. The two cards below do get a verdict, one hit and one
  // miss, so their optionals hold a text to dereference.
  EXPECT_EQ(roleplay_tactic_hint(QStringLiteral("专属底牌"), QStringLiteral("【价格/预算】")), std::nullopt);
  const QString hit = *roleplay_tactic_hint(QStringLiteral("ROI算账底牌"), QStringLiteral("【价格/预算】"));
  // The brackets are doubled because the sentence puts 【】 round a pain label that already carries
  // its own.
  EXPECT_TRUE(hit.startsWith(QStringLiteral("（系统暗号：销售甩出了底牌【ROI算账底牌】，正面命中你此刻最在意的【【价格/预算】】。")));
  EXPECT_EQ(hit.count(QStringLiteral("【价格/预算】")), 1);
  const QString miss = *roleplay_tactic_hint(QStringLiteral("稀缺性逼单"), QStringLiteral("【价格/预算】"));
  // A miss names the pain a second time, inside the customer's quoted retort.
  EXPECT_EQ(miss.count(QStringLiteral("【价格/预算】")), 2);
  EXPECT_TRUE(miss.contains(QStringLiteral("「我问的是【价格/预算】，你给我这些有什么用？」")));
}

TEST(RoleplayRules, RealCustomerCopy) {
  // A blank name counts as no name and becomes 该客户, and null JSON reads like a record without
  // fields, so each text falls back to its fixed wording.
  RoleplayCopy empty = build_customer_roleplay_copy(QStringLiteral("  "), ojson());
  EXPECT_EQ(empty, (RoleplayCopy{QStringLiteral("已根据【该客户】的底牌生成靶场"), QStringLiteral("模拟【该客户】的防备"),
                                 QStringLiteral("模拟【该客户】的质疑"), QStringLiteral("模拟【该客户】的砍价"),
                                 QStringLiteral("真实客户底牌")}));
  // 24 characters is the longest time_logic shown whole; one more, as set further down, is cut
  // back to 24 with … added.
  const QString t24 = QString(24, QChar(0x4E00));
  // Values are trimmed, so " B " shows as B, and a customer_type of blanks counts as missing: the
  // tag is then the gap alone, without a slash.
  ojson d = {{"time_logic", t24.toStdString()}, {"customer_grade", " B "}, {"product_line", " 机床 "},
             {"customer_type", "  "}, {"overseas_gaps", "缺东南亚渠道"}};
  RoleplayCopy c = build_customer_roleplay_copy(QStringLiteral("王总"), d);
  EXPECT_EQ(c.title, QStringLiteral("已根据【王总】的底牌生成靶场（B 级）"));
  EXPECT_EQ(c.c1_sub, t24);
  EXPECT_EQ(c.c2_sub, QStringLiteral("机床 的门槛"));
  EXPECT_EQ(c.tag, QStringLiteral("缺东南亚渠道"));
  d["time_logic"] = (t24 + QStringLiteral("二")).toStdString();
  d["customer_type"] = "展商";
  c = build_customer_roleplay_copy(QStringLiteral("王总"), d);
  EXPECT_EQ(c.c1_sub, t24 + QStringLiteral("…"));
  EXPECT_EQ(c.tag, QStringLiteral("展商 / 缺东南亚渠道"));
  // With neither type nor gap the tag falls back to the product line, and a null grade leaves the
  // title without its bracket.
  c = build_customer_roleplay_copy(QStringLiteral("王总"), ojson{{"product_line", "机床"}, {"customer_grade", nullptr}});
  EXPECT_EQ(c.tag, QStringLiteral("机床"));
  EXPECT_EQ(c.title, QStringLiteral("已根据【王总】的底牌生成靶场"));
}

TEST(RoleplayRules, RandomOpponent) {
  EXPECT_EQ(pick_random_role_desc(QStringLiteral("机械"), ojson::object()), QStringLiteral("某机械行业老板"));
  EXPECT_EQ(pick_random_role_desc(QString(), ojson{{"a", ojson::array()}, {"b", "x"}}), QStringLiteral("某行业老板"));
  // Only one product can be drawn, since the other list is empty, so the random choice has a
  // single outcome to compare with.
  EXPECT_EQ(pick_random_role_desc(QStringLiteral("机械"), ojson{{"a", ojson::array()}, {"b", {"五轴机床"}}}),
            QStringLiteral("某工厂老板（主营：五轴机床）"));
  EXPECT_EQ(pick_random_role_desc(QStringLiteral("机械"), ojson("not a dictionary")), QStringLiteral("某机械行业老板"));
}

TEST(RoleplayRules, LineTestsOfATurn) {
  // The request must be the whole line: 换一个吧 is ordinary talk. Both colon widths work, an empty
  // product still rerolls, and a:b keeps only what follows the second colon.
  const std::pair<const char*, RerollAsk> asks[] = {
      {"换一个", {true, {}}},
      {"换客户", {true, {}}},
      {"换一个吧", {false, {}}},
      {"主营：五轴机床", {true, QStringLiteral("五轴机床")}},
      {"主营: 冷链 ", {true, QStringLiteral("冷链")}},
      {"主营：", {true, {}}},
      {"主营：a:b", {true, QStringLiteral("b")}},
  };
  for (const auto& [line, want] : asks) {
    const RerollAsk got = roleplay_reroll_ask(QString::fromUtf8(line));
    EXPECT_EQ(got.reroll, want.reroll) << line;
    EXPECT_EQ(got.main_product, want.main_product) << line;
  }

  // One repeated character carries no keyword, so length alone decides: 15 stays on the default
  // route, 16 leaves it. 关税怎么算 qualifies with five characters through its wording.
  const QString fifteen(15, QChar(0x597D)), sixteen(16, QChar(0x597D));
  struct R {
    QString text;
    bool think, search;
    // An empty {} is the default route, expected even for a long text when both switches are off.
    TurnRoute want;
  } routes[] = {
      {fifteen, true, true, {}},
      {sixteen, true, true, {QStringLiteral("deep"), true}},
      {QStringLiteral("关税怎么算"), true, true, {QStringLiteral("deep"), true}},
      {sixteen, false, true, {QStringLiteral("simple"), true}},
      {sixteen, true, false, {QStringLiteral("deep"), false}},
      {sixteen + QStringLiteral("关税"), false, false, {}},
  };
  for (const R& r : routes) EXPECT_EQ(roleplay_turn_route(r.text, r.think, r.search), r.want) << r.text.toStdString();

  EXPECT_TRUE(roleplay_needs_judge(QStringLiteral("在吗")));
  EXPECT_FALSE(roleplay_needs_judge(QString(12, QChar(0x597D))));
  // Plain text is judged from 13 characters on, yet 在吗 above is judged with two, so wording counts
  // as well as length.
  EXPECT_TRUE(roleplay_needs_judge(QString(13, QChar(0x597D))));

  EXPECT_EQ(roleplay_coach_text(QStringLiteral("[裁判：没对准痛点 | 分:35]")), QStringLiteral("没对准痛点"));
  // The label, brackets and score are stripped in full-width form too, including the digit ７.
  EXPECT_EQ(roleplay_coach_text(QStringLiteral("[裁判复盘：太客套｜分：７]")), QStringLiteral("太客套"));
  EXPECT_EQ(roleplay_coach_text(QString()), QString());
  EXPECT_TRUE(roleplay_breaks_off(QStringLiteral("别再发了，互删吧。")));
  EXPECT_TRUE(roleplay_breaks_off(QStringLiteral("再这样我就拉黑了")));
  EXPECT_FALSE(roleplay_breaks_off(QStringLiteral("再说吧")));
}

TEST(RoleplayPersona, TimeStateByPhase) {
  const QString show = QStringLiteral("越南机床展");
  EXPECT_EQ(roleplay_time_state(show, "pre", 15), QStringLiteral("现在距离【越南机床展】开展只剩 15 天了，你极其焦躁，极其缺乏耐心！"));
  EXPECT_EQ(roleplay_time_state(show, "pre", 16), QStringLiteral("现在距离【越南机床展】开展还有 16 天，你正在权衡各家方案，比较挑剔。"));
  EXPECT_TRUE(roleplay_time_state(show, "pre", 60).contains(QStringLiteral("】开展还有 60 天")));
  EXPECT_EQ(roleplay_time_state(show, "pre", 61), QStringLiteral("展会还早，你目前不着急，态度慵懒。"));
  // An unknown phase gets the relaxed line although 0 days would otherwise be the most urgent
  // count.
  EXPECT_EQ(roleplay_time_state(show, "unknown", 0), QStringLiteral("展会还早，你目前不着急，态度慵懒。"));
  // A show that runs or has ended is no show "still early".
  for (const char* phase : {"during", "post"}) {
    const QString line = roleplay_time_state(show, phase, phase[0] == 'd' ? 0 : -3);
    EXPECT_TRUE(line.contains(show)) << phase;
    EXPECT_FALSE(line.contains(QStringLiteral("展会还早"))) << phase;
  }
  EXPECT_FALSE(roleplay_rules_block(true).contains(QStringLiteral("2. 严禁凭空捏造")));
  EXPECT_TRUE(roleplay_rules_block(false).contains(QStringLiteral("2. 严禁凭空捏造")));
  // An unknown persona key falls back to the price persona.
  EXPECT_EQ(roleplay_persona_rule("other"), roleplay_persona_rule("price"));
  EXPECT_TRUE(roleplay_persona_rule("cold").startsWith(QStringLiteral("\n【人设死律】：你是一个极度高冷")));
}

TEST(RoleplayPrompts, CustomerInterjectionAndCoach) {
  std::vector<RpLine> lines;
  for (int i = 0; i < 25; ++i) lines.push_back({QStringLiteral("销售"), QString::number(i)});
  const QString record = rp_meeting_record(lines);
  EXPECT_TRUE(record.startsWith(QStringLiteral("销售：5\n")));
  EXPECT_TRUE(record.endsWith(QStringLiteral("销售：24")));
  EXPECT_EQ(record.count(QLatin1Char('\n')), 19);

  CustomerPromptInput in;
  in.sys_base = QStringLiteral("你是某人。");
  in.speaker = QStringLiteral("采购");
  in.cast_on = {QStringLiteral("老板"), QStringLiteral("采购")};
  in.switched = true;
  in.record = QStringLiteral("销售：报价多少");
  ojson m = rp_customer_messages(in);
  EXPECT_TRUE(user_text(m).startsWith(QStringLiteral(
      "（刚刚换人：上一位是别人，现在换你【采购】接。你只针对销售最后这句话回应，不要评价前面谁说了什么。）\n【会议记录】")));
  EXPECT_TRUE(system_text(m).contains(QStringLiteral("在场人员=老板、采购，这一句由【采购】接。\n你关心的：交期、账期、名额；你的说话方式：算账、压价。")));
  // Without search results the section's heading is left out as well.
  EXPECT_FALSE(system_text(m).contains(QStringLiteral("真实行业情报")));
  EXPECT_TRUE(system_text(m).startsWith(QStringLiteral("你是某人。\n\n\n\n【客户动态博弈")));
  in.switched = false;
  in.search_context = QStringLiteral("\n【真实网搜情报】：越南关税下调\n");
  // The cue closes the user message, after the record, while the search results go into the system
  // message.
  in.tactic_cue = RP_FALLBACK_HINT;
  m = rp_customer_messages(in);
  EXPECT_TRUE(user_text(m).startsWith(QStringLiteral("【会议记录】")));
  EXPECT_TRUE(user_text(m).endsWith(QStringLiteral("\n") + RP_FALLBACK_HINT));
  EXPECT_TRUE(system_text(m).contains(QStringLiteral("【你可以用来刁难销售的真实行业情报】：\n\n【真实网搜情报】：越南关税下调")));

  const ojson inter = rp_interjection_messages(QString(), QStringLiteral("技术"), QStringLiteral("老板"), QString(80, QChar('x')),
                                               QStringLiteral("老板：x"));
  // The 80 characters are cut to 60; the closing 」 right after them shows that no ellipsis is
  // added.
  EXPECT_TRUE(system_text(inter).contains(QStringLiteral("别人刚才说的是：「") + QString(60, QChar('x')) + QStringLiteral("」")));
  EXPECT_TRUE(system_text(inter).contains(QStringLiteral("（参数、认证、工艺）")));
  EXPECT_EQ(user_text(inter), QStringLiteral("【会议记录】（背景）\n老板：x\n\n现在你插一句。"));
  EXPECT_EQ(user_text(rp_judge_messages(QStringLiteral("在吗"), QStringLiteral("？"))), QStringLiteral("【销售原话】在吗\n【客户回应】？"));
}

}  // namespace
}  // namespace vm
