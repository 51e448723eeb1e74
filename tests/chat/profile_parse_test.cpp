// The text steps of the profile intake: the JSON tail, the fields, the stored text.
#include <gtest/gtest.h>

#include "chat/profile_intake.h"
#include "chat_print.h"
#include "core/text.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::LogCapture;
using test::u;

QString field(const ojson& data, const char* key) {
  return data.contains(key) && data[key].is_string() ? from_utf8(data[key].get<std::string>()) : QStringLiteral("<none>");
}

TEST(ProfileParse, FindsTheObjectAndTheStoredText) {
  struct Case {
    const char* report;
    const char* main_product;
    const char* grade;  // "<none>" when the key is missing
    const char* msg_save;
    bool rescued;
  };
  const Case cases[] = {
      {"### 📌 企业底牌\n正文\n```json\n{\"main_product\": \"车床\", \"grade\": \"A\"}\n```\n  ", "车床", "A",
       "### 📌 企业底牌\n正文", false},
      // A valid object with an apostrophe is taken as it stands and keeps its grade.
      {"正文\n{\"main_product\": \"O'Neil车床\", \"grade\": \"B\"}", "O'Neil车床", "B", "正文", false},
      // A raw line break inside a value: the repair makes it a blank.
      {"正文\n{\"main_product\": \"数控\n车床\", \"grade\": \"C\"}", "数控 车床", "C", "正文", false},
      // Single quotes: the repair turns them into JSON.
      {"正文\n```json\n{'main_product': '磨床', 'grade': 'A'}\n```", "磨床", "A", "正文", false},
      // Upper-case JSON is no fence word: the bare object is found, the fence lines stay.
      {"正文\n```JSON\n{\"main_product\": \"钻床\"}\n```", "钻床", "<none>", "正文\n```JSON\n\n```", false},
      // A brace in the body is not the start of the object.
      {"请填写{公司名}后发送。\n{\"main_product\": \"铣床\", \"grade\": \"B\"}", "铣床", "B", "请填写{公司名}后发送。", false},
      // Cut off after a nested object: one brace is added for the parse, none is stored.
      {"正文\n{\"main_product\": \"刨床\", \"extra\": {\"a\": \"b\"}", "刨床", "<none>", "正文", false},
      // A JSON array around the object.
      {"正文\n[{\"main_product\": \"镗床\"}]", "镗床", "<none>", "正文\n[]", false},
      // Broken beyond repair: five keys rescued, no grade.
      {"正文\n{\"main_product\": \"锯床\", \"focus\": \"出海\", grade: A}", "锯床", "<none>", "正文", true},
      // Unbalanced braces only.
      {"正文 } { 还有", "", "<none>", "正文 } { 还有", false},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const ProfileParse p = _profile_parse_answer(u(c.report));
    EXPECT_EQ(field(p.parsed_data, "main_product"), u(c.main_product)) << c.report;
    EXPECT_EQ(field(p.parsed_data, "grade"), u(c.grade)) << c.report;
    EXPECT_EQ(p.msg_save, u(c.msg_save)) << c.report;
    EXPECT_EQ(log.contains(u("[JSON解析失败] ")) && log.contains(u("，已启动正则兜底抢救...")), c.rescued) << c.report;
    if (c.rescued) {
      EXPECT_EQ(field(p.parsed_data, "focus"), u("出海"));
    }
  }
}

TEST(ProfileParse, LabelledLinesWithoutJson) {
  struct Case {
    const char* report;
    const char* main_product, *time_window, *time_logic;
  };
  const Case cases[] = {
      {"产品线：数控机床\n跟进时机: \"下周二\"\n时间推演逻辑：展前三个月", "数控机床", "下周二", "展前三个月"},
      {"主营：钣金加工", "钣金加工", "", ""},
      {"没有标签的报告", "", "", ""},
      // An empty label line has an empty value; the next line is never taken.
      {"跟进时机：\n### 📞 电话实战脚本\n产品线：\r\n主营：钣金加工", "钣金加工", "", ""},
      {"**产品线**：数控机床", "", "", ""},
  };
  for (const Case& c : cases) {
    const ProfileParse p = _profile_parse_answer(u(c.report));
    EXPECT_EQ(field(p.parsed_data, "main_product"), u(c.main_product)) << c.report;
    EXPECT_EQ(field(p.parsed_data, "time_window"), u(c.time_window)) << c.report;
    EXPECT_EQ(field(p.parsed_data, "time_logic"), u(c.time_logic)) << c.report;
    EXPECT_EQ(p.msg_save, py_strip(u(c.report)));
  }
  EXPECT_EQ(_extract_failed_json_field(u("note"), u("{\"note\" : \" 展前 \", \"x\": 1}")), u("展前"));
  EXPECT_EQ(_extract_failed_json_field(u("note"), u("{\"note\": 5}")), QString());
}

class ProfileFieldsTest : public test::WorkFolderTest {};

TEST_F(ProfileFieldsTest, JsonFirstThenLabelledLines) {
  struct Case {
    ojson json;
    const char* report;
    ProfileFields want;  // grade not compared
  };
  const QString f24 = QString(24, QChar(u'甲'));
  const Case cases[] = {
      {{{"focus", to_utf8(f24)}, {"note", "展前"}, {"main_product", "车床"}}, "", {u("车床"), f24, u("展前"), {}, {}, {}}},
      {{{"focus", to_utf8(f24 + u("乙"))}}, "破冰钩子\n\n**这一行比二十个字还要长很多很多很多很多**\n", {{}, u("这一行比二十个字还要长很多很多很多很多"), {}, {}, {}, {}}},
      {{{"focus", "客户近期静默"}}, "", {}},
      // The line below 破冰钩子 keeps placeholder words; a blank line there gives nothing.
      {ojson::object(), "🎯 破冰钩子\n待破冰的一句话\n", {{}, u("待破冰的一句话"), {}, {}, {}, {}}},
      {ojson::object(), "破冰钩子\n   \n展会轨迹：\n", {}},
      // A heading below the title is no value.
      {ojson::object(), "破冰钩子：\n\n### 📱 微信推送文案\n王总好\n展会轨迹\n## 下一节\n", {}},
      {ojson::object(), "展会轨迹\n2024年参展青岛机床展\n", {{}, {}, u("2024年参展青岛机床展"), {}, {}, {}}},
      // Timing: quotes removed, line breaks made blanks, bold markers dropped from the text.
      {{{"time_window", "立即'跟进'"}, {"time_logic", "展前\n三个月"}}, "", {{}, {}, {}, u("立即跟进"), u("展前 三个月"), {}}},
      {ojson::object(), "跟进时机：**未来3个月**\n时间推演：展前备货\n", {{}, {}, {}, u("未来3个月"), u("展前备货"), {}}},
      {ojson::object(), "跟进时机：\n### 📞 电话实战脚本\n", {}},
      // Product line: bold label, a note in brackets, the colon right after the label.
      {ojson::object(), "**产品线**：数控机床（含配件）\n", {u("数控机床"), {}, {}, {}, {}, {}}},
      {ojson::object(), "主营产品：数控机床\n", {}},
      {ojson::object(), "主营：数控机床\n", {u("数控机床"), {}, {}, {}, {}, {}}},
      {ojson::object(), "产品线：\n### 📌 企业底牌\n", {}},
      // Values that are no text: zero and false give nothing, true its JSON text.
      {{{"main_product", {"车床", "磨床"}}, {"focus", 0}, {"note", false}}, "", {u("[\"车床\",\"磨床\"]"), {}, {}, {}, {}, {}}},
      {{{"focus", true}, {"time_window", false}}, "", {{}, u("true"), {}, {}, {}, {}}},
  };
  for (const Case& c : cases) {
    const ProfileFields f = _profile_extract_fields(c.json, u(c.report));
    EXPECT_EQ(f.product_line, c.want.product_line) << c.report;
    EXPECT_EQ(f.focus, c.want.focus) << c.report;
    EXPECT_EQ(f.note, c.want.note) << c.report;
    EXPECT_EQ(f.time_window, c.want.time_window) << c.report;
    EXPECT_EQ(f.time_logic, c.want.time_logic) << c.report;
  }
  const QString long_line = QString(90, QChar(u'甲'));
  EXPECT_EQ(_profile_extract_fields(ojson::object(), u("产品线：") + long_line).product_line, QString(80, QChar(u'甲')));
}

TEST_F(ProfileFieldsTest, GradeSuggestionIsLogged) {
  struct Case {
    const char* grade;
    const char* logged;
  };
  const Case cases[] = {{"b", "）AI建议=B"}, {" A ", "）AI建议=A"}, {"A+", "）AI建议=无"}};
  for (const Case& c : cases) {
    LogCapture log;
    const ProfileFields f = _profile_extract_fields({{"grade", c.grade}}, u("短"));
    ASSERT_EQ(log.lines().size(), 1);
    EXPECT_TRUE(log.lines()[0].startsWith(u("[等级判定] "))) << c.grade;
    EXPECT_TRUE(log.lines()[0].endsWith(u(c.logged))) << log.lines()[0].toStdString();
    EXPECT_TRUE(f.grade == u("A") || f.grade == u("B") || f.grade == u("C"));
  }
}

TEST(ProfileStoredText, PersonaTipAndMarkdown) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case tips[] = {
      {"（老舵手提醒：先别报价）", "先别报价"},
      {"**（老舵手提醒： 先别报价 ）**", "先别报价"},
      {"<strong>(老舵手提醒:先别报价)</strong>尾", "先别报价尾"},
      {"（老舵手提醒：先别（报价）后面）", "先别（报价后面）"},
      {"（老舵手提醒：没有结尾", "（老舵手提醒：没有结尾"},
      {"（老舵手提醒：第一行\n第二行）", "第一行\n第二行"},
  };
  for (const Case& c : tips) EXPECT_EQ(_apply_helm_tip(u(c.in)), u(c.out)) << c.in;
  const Case md[] = {
      {"### 企业底牌\n正文", "<br><b>企业底牌</b><br>正文"},
      {"正文\n### 末尾标题", "正文\n### 末尾标题"},
      {"#### 四个\n", "<br><b># 四个</b><br>"},
      {"**决策人画像**\n王总", "<br><b>决策人画像</b><br>王总"},
      {"  **产品线**：车床\n", "<br><b>产品线</b><br>：车床\n"},
      {"中间**加粗**文字", "中间<b>加粗</b>文字"},
      {"单个**星号", "单个星号"},
      {"甲**\n乙**丙", "甲<b>\n乙</b>丙"},
  };
  for (const Case& c : md) EXPECT_EQ(_profile_clean_markdown(u(c.in)), u(c.out)) << c.in;
}

}  // namespace
}  // namespace vm
