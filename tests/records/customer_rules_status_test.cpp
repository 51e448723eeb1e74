/*
 * Checks the rules that derive a customer's state and next move from status, chat, silence and
 * show dates, plus the small helpers around them. They are plain functions of their arguments,
 * except for set_customer, which writes the selected id into a window object. Status texts and
 * temperatures are compared by their Chinese labels, with outer spaces ignored. The last tests
 * cover reading an incoming payload and turning JSON values into text.
 */
#include <gtest/gtest.h>

#include "records/current_customer.h"
#include "records/customer_rules.h"

using namespace vm;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// A settled status wins over the numbers: 已关闭 is dormant even with chat. 跟进中 turns from following
// to activate between 14 and 15 silent days. Without chat, 静默中 becomes dormant only when more than
// 60 days have passed and the phase is post; at exactly 60 it is still ice.
TEST(CustomerRulesStatus, ComputeSituation) {
  const struct {
    const char* status;
    int silent;
    bool chat;
    const char* phase;
    const char* out;
  } cases[] = {
      {"  合作客户 ", 0, false, "", "partner"},
      {"休眠", 0, true, "", "dormant"},
      {"已关闭", 100, true, "post", "dormant"},
      {"需激活", 0, false, "", "activate"},
      {"需激活", 99, true, "", "activate"},
      {"跟进中", 14, false, "", "following"},
      {"跟进中", 15, false, "", "activate"},
      {"跟进中", 0, false, "", "following"},
      {"跟进中", -3, false, "", "following"},
      {"待破冰", 30, true, "", "activate"},
      {"待破冰", 3, true, "", "following"},
      {"静默中", 61, false, "post", "dormant"},
      {"静默中", 61, false, "during", "ice"},
      {"静默中", 61, false, "pre", "ice"},
      {"静默中", 60, false, "post", "ice"},
      {"", 0, false, "", "ice"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compute_situation(S(c.status), S("热"), c.silent, c.chat, 5, S(c.phase)), S(c.out)) << c.status << c.silent;
    // Temperature and days to the show never change the result.
    EXPECT_EQ(compute_situation(S(c.status), S(""), c.silent, c.chat, 400, S(c.phase)), S(c.out));
  }
  EXPECT_EQ(compute_situation(), S("ice"));
}

TEST(CustomerRulesStatus, SituationInfo) {
  EXPECT_EQ(situation_info(S("partner")).next_days, 14);
  EXPECT_EQ(situation_info(S("dormant")).dims, QStringList{S("市场")});
  // An unknown or empty key gets the 待破冰 entry, so callers can use the result without checking the
  // key first.
  for (const QString& k : {QString(), S(""), S("xyz")}) {
    EXPECT_EQ(situation_info(k).name, S("待破冰"));
    EXPECT_EQ(situation_info(k).next_days, 3);
  }
  // Stops the test here if the table size changes, before the entry is read by index.
  ASSERT_EQ(SITUATIONS.size(), 5u);
  EXPECT_EQ(SITUATIONS[2].first, S("activate"));
}

// 已关闭, 休眠, 合作客户 and 跟进中 are kept whatever the chat flag says. 需激活, 静默中 and an empty status are
// decided anew: 跟进中 with chat, 待破冰 without.
TEST(CustomerRulesStatus, DecideCustomerStatus) {
  const struct {
    bool chat;
    const char* old;
    const char* out;
  } cases[] = {
      {false, "需激活", "待破冰"}, {true, "需激活", "跟进中"}, {true, "已关闭", "已关闭"},
      {false, " 跟进中 ", "跟进中"}, {false, "", "待破冰"},   {true, " 合作客户", "合作客户"},
      {false, "静默中", "待破冰"}, {true, "", "跟进中"},     {false, "休眠", "休眠"},
  };
  for (const auto& c : cases) EXPECT_EQ(decide_customer_status(c.chat, S(c.old)), S(c.out)) << c.old;
}

// The night greeting wraps around midnight, covering hour 23 as well as 0 to 4, so it cannot be a
// single ascending range.
TEST(CustomerRulesStatus, WelcomeGreetingByHour) {
  const QString night = S("这么晚了，还在忙？");
  EXPECT_EQ(welcome_greeting_for_hour(4), night);
  EXPECT_EQ(welcome_greeting_for_hour(0), night);
  EXPECT_EQ(welcome_greeting_for_hour(5), S("早！今天想跟谁聊聊？"));
  EXPECT_EQ(welcome_greeting_for_hour(10), S("早！今天想跟谁聊聊？"));
  EXPECT_EQ(welcome_greeting_for_hour(11), S("中午好，今天跟几个客户了？"));
  EXPECT_EQ(welcome_greeting_for_hour(14), S("下午好，继续跟进谁？"));
  EXPECT_EQ(welcome_greeting_for_hour(22), S("晚上好，今天聊得怎么样？"));
  EXPECT_EQ(welcome_greeting_for_hour(23), night);
  // No hour can be passed to this form, so the test asks only for some text.
  EXPECT_FALSE(get_welcome_greeting().isEmpty());
}

// The floor is 热 if the current show is in the customer's list, compared after trimming. It is 温
// for a partner or for someone with other shows only. Blank list entries do not count as shows,
// and an empty result means no floor.
TEST(CustomerRulesStatus, TemperatureFloor) {
  EXPECT_EQ(temperature_floor(S("跟进中"), {S("A展"), S(" B展 ")}, S("B展")), S("热"));
  EXPECT_EQ(temperature_floor(S("待破冰"), {S("A展")}, S("B展")), S("温"));
  EXPECT_EQ(temperature_floor(S("合作客户"), {S("A展")}, S("")), S("温"));
  EXPECT_EQ(temperature_floor(S("跟进中"), {S(""), S("  ")}, S("B展")), S(""));
  EXPECT_EQ(temperature_floor(S(" 合作客户 "), {}, S("B展")), S("温"));
  EXPECT_EQ(temperature_floor(S("跟进中")), S(""));
}

// The order is 凉, 温, 热, 熟. An unknown floor such as 烫 is ignored, and 暖 as the current value is
// kept even under a floor of 热. With both empty the result is 冰, so it is never blank.
TEST(CustomerRulesStatus, ApplyTemperatureFloorOnlyRaises) {
  const struct {
    const char* cur;
    const char* floor;
    const char* out;
  } cases[] = {
      {"凉", "温", "温"}, {"热", "温", "热"}, {"熟", "热", "熟"}, {"", "温", "温"},
      {"", "", "冰"},     {"温", "", "温"}, {" 暖 ", "热", "暖"}, {"凉", "烫", "凉"},
      {" 凉 ", "", "凉"},
  };
  for (const auto& c : cases) EXPECT_EQ(apply_temperature_floor(S(c.cur), S(c.floor)), S(c.out)) << c.cur << c.floor;
}

TEST(CustomerRulesStatus, CooperationAndGrade) {
  // Cooperation lifts anything below 热, here including 暖, but must not pull 熟 down.
  for (const char* t : {"冰", "凉", "温", "", "暖"}) EXPECT_EQ(auto_temperature_on_cooperation(S(t)), S("热")) << t;
  EXPECT_EQ(auto_temperature_on_cooperation(S("热")), S("热"));
  EXPECT_EQ(auto_temperature_on_cooperation(S("熟")), S("熟"));

  // Only the first letter after trimming counts, in either case, so A+ is 1 and b级 is 2. Anything
  // else, an empty grade included, gets the lowest priority, 3.
  const struct {
    const char* grade;
    int prio;
  } grades[] = {{"A", 1}, {"a", 1}, {" B ", 2}, {"A+", 1}, {"b级", 2}, {"C", 3}, {"D", 3}, {"", 3}};
  for (const auto& g : grades) EXPECT_EQ(grade_to_priority(S(g.grade)), g.prio) << g.grade;
  EXPECT_EQ(grade_to_priority(QString()), 3);
}

// The rules are tried in order, and the first hit decides. 价格高，再考虑 holds both a price and a delay
// objection and gives gold, so price comes before delay. 不需要 with 20 days left gives chicken, so
// the date comes before the wait-and-see objection. The date counts from 30 days downwards but not
// at 0 or below, when the show has begun or passed.
TEST(CustomerRulesStatus, GameTactic) {
  const QString pig_wait = S("客户还没动，等他先动成本最高");
  const struct {
    const char* status;
    const char* objection;
    std::optional<int> days;
    bool chat;
    const char* key;
    const char* reason;
  } cases[] = {
      {"合作客户", "太贵了", std::nullopt, true, "none", "已合作，按续约/转介绍走"},
      {"跟进中", "价格高，再考虑", std::nullopt, true, "gold", "客户卡在价格/信任上"},
      {"跟进中", "我再考虑下", 10, true, "chicken", "客户在拖延，谁先让步谁吃亏"},
      {"跟进中", "", 30, true, "chicken", "距展只剩 30 天，进入位置争夺"},
      {"跟进中", "", 31, true, "smartpig", "常规推进期，用参照物推动"},
      {"跟进中", "", 0, true, "smartpig", "常规推进期，用参照物推动"},
      {"跟进中", "", -5, true, "smartpig", "常规推进期，用参照物推动"},
      {"跟进中", "不需要", 20, true, "chicken", "距展只剩 20 天，进入位置争夺"},
      {"跟进中", "不需要", std::nullopt, true, "smartpig", "客户在观望，等别人先动"},
      {"静默中", "", std::nullopt, true, "smartpig", "客户还没动，等他先动成本最高"},
      {"跟进中", "", std::nullopt, false, "smartpig", "客户还没动，等他先动成本最高"},
      {"跟进中", "   ", std::nullopt, true, "smartpig", "常规推进期，用参照物推动"},
  };
  for (const auto& c : cases) {
    const GameTactic t = decide_game_tactic(S(c.status), S("冰"), S(c.objection), c.days, c.chat);
    EXPECT_EQ(t.key, S(c.key)) << c.status << c.objection;
    EXPECT_EQ(t.reason, S(c.reason)) << c.status << c.objection;
    // The temperature is accepted but must not affect the tactic.
    EXPECT_EQ(decide_game_tactic(S(c.status), S("熟"), S(c.objection), c.days, c.chat), t);
  }
  const GameTactic gold = decide_game_tactic(S(""), S(""), S("预算不够"));
  EXPECT_EQ(gold.label, S("金球博弈"));
  EXPECT_EQ(gold.points, S("给可验证承诺（往届合同、分阶段付款、退款条款），绝不降价"));
}

TEST(CustomerRulesStatus, CurrentCustomerId) {
  // Any type with a current_customer_id member will do, so no real window is needed.
  struct Win {
    CustomerId current_customer_id;
  } win;
  EXPECT_FALSE(has_customer(win));
  set_customer(win, QVariant(5));
  EXPECT_EQ(win.current_customer_id, CustomerId(5));
  EXPECT_TRUE(has_customer(win));
  for (const QVariant& v : {QVariant(0), QVariant(-7), QVariant(), QVariant(QStringLiteral("12")), QVariant(3.0),
                            QVariant(true)}) {
    // Selecting 5 first proves that a bad value clears the selection instead of leaving the old
    // one. Text, floating point and bool are refused even where they could be converted to a
    // number.
    set_customer(win, QVariant(5));
    set_customer(win, v);
    EXPECT_EQ(win.current_customer_id, NO_CUSTOMER) << v.typeName();
    EXPECT_FALSE(has_customer(win));
  }
  // This negative id is stored, unlike -7, yet it is no customer. Code must therefore ask
  // has_customer() rather than compare with NO_CUSTOMER.
  set_customer(win, QVariant(qint64(-1)));
  EXPECT_EQ(win.current_customer_id, CustomerId(INTEL_MODE_CID));
  EXPECT_FALSE(has_customer(win));
  set_customer(win, QVariant(qulonglong(9)));
  EXPECT_TRUE(has_customer(win));
}

// A null payload is read as an empty object, but an array is a caller's error and throws. A phone
// given as a number becomes text, and a chat of spaces only does not count as chat.
TEST(CustomerRulesStatus, UpsertPayload) {
  ParsedPayload none = _upsert_parse_payload(ojson());
  EXPECT_TRUE(none.p.is_object() && none.p.empty());
  EXPECT_TRUE(none.name.isEmpty() && none.company.isEmpty() && none.full_name.isEmpty() && none.phone.isEmpty());
  EXPECT_FALSE(none.has_chat);

  ojson payload = ojson::parse(R"({"name": "  张三 ", "phone": 13800138000, "chat": "  ", "tags": ["a"]})");
  ParsedPayload p = _upsert_parse_payload(payload);
  EXPECT_EQ(p.name, S("张三"));
  EXPECT_EQ(p.phone, S("13800138000"));
  EXPECT_FALSE(p.has_chat);
  // The parsed object is a copy, so later edits to it must not show in the caller's payload.
  p.p["name"] = "李四";
  EXPECT_EQ(payload["name"], "  张三 ");  // the caller's payload is untouched

  EXPECT_TRUE(_upsert_parse_payload(ojson::parse(R"({"chat": "【客户】你好"})")).has_chat);
  // The flag is enough without any chat text.
  EXPECT_TRUE(_upsert_parse_payload(ojson::parse(R"({"has_chat": true})")).has_chat);
  EXPECT_THROW(_upsert_parse_payload(ojson::array({1, 2})), std::invalid_argument);
}

// 无 is noise only as the whole value, or else the city 无锡 would be lost. Phrases such as 暂无 and 待查
// make a value noise even inside a longer text.
TEST(CustomerRulesStatus, NoiseValues) {
  const struct {
    const char* v;
    bool noise;
  } cases[] = {
      {"", true},         {"   ", true},          {" - ", true},         {"—", true},  {"无", true},
      {"无锡", false},    {"无数据", true},       {"待定", true},        {"该信息暂无公开", true},
      {"地址未知，待查", true}, {"甲乙科技有限公司", false}, {"未知", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_noise_value(S(c.v)), c.noise) << c.v;
  EXPECT_TRUE(is_noise_value(QString()));
}

// Booleans are written with a capital letter, and a floating-point number keeps its fraction, so a
// phone stored as 13800138000.0 does not read the same as the integer.
TEST(CustomerRulesStatus, TextFormOfValues) {
  const struct {
    const char* json;
    const char* text;
  } cases[] = {
      {"null", ""}, {"\"x\"", "x"}, {"12", "12"}, {"-3", "-3"}, {"true", "True"}, {"false", "False"},
      {"0.1", "0.1"}, {"1.5", "1.5"}, {"13800138000.0", "13800138000.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(value_text(ojson::parse(c.json)), S(c.text)) << c.json;
}
