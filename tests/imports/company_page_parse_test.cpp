// A pasted company page read by one AI question: the prompt, the call, the repair of the
// answer into a record and the rules that settle the mobile number.
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "core/text.h"
#include "imports/company_page_parse.h"
#include "support/log_capture.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// Without the environment variable, the root is two levels above this source file's folder. A file
// that cannot be opened records a failure and yields an empty string, so the caller still runs on.
QString golden_prompt() {
  QString root = qEnvironmentVariable("VM_SOURCE_DIR");
  if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../..");
  QFile f(root + S("/tests/imports/data/tungee_prompt.txt"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
  return QString::fromUtf8(f.readAll());
}

TEST(TungeePrompt, IsTheInstructionTextFollowedByTheFirst15000Characters) {
  // This relies on the file ending exactly in those four letters; a final newline would leave a
  // "P" in the expected head.
  const QString head = golden_prompt().chopped(4);  // without the "PAGE" placeholder
  // An emoji takes two UTF-16 units, so a cut at 15,000 units would keep only 7,500 of them. The
  // inputs run one or two characters over the limit to show where the cut falls.
  struct Case {
    QString page;
    QString sent;
  } cases[] = {
      {S("青岛某某机械有限公司 法定代表人 张三"), S("青岛某某机械有限公司 法定代表人 张三")},
      // Characters, not UTF-16 units: 15,000 emoji stay 15,000 emoji.
      {QString(15001, QLatin1Char('a')), QString(15000, QLatin1Char('a'))},
      {S("😀").repeated(15002), S("😀").repeated(15000)},
      {QString(), QString()},
  };
  for (const Case& c : cases) {
    const QString p = tungee_prompt(c.page);
    EXPECT_EQ(p, head + c.sent) << cp_len(c.page);
  }
  const ojson m = tungee_messages(S("问"));
  EXPECT_EQ(m, ojson::parse(R"([{"role":"user","content":"问"}])"));
}

TEST(TungeePrompt, CallIsShortCheapAndCancellable) {
  CancelToken token{false};
  const DsCallOptions o = tungee_call_options(&token);
  EXPECT_EQ(o.max_tokens, std::optional<int>(600));
  EXPECT_DOUBLE_EQ(o.temperature, 0.1);
  EXPECT_DOUBLE_EQ(o.timeout, 30);
  EXPECT_EQ(o.task_tier, S("simple"));
  // The options carry the token's address, not a copy, so the token must live as long as the call
  // that uses them.
  EXPECT_EQ(o.cancel, &token);
  // Comparing with a default-constructed object, not with literals, states that these three are
  // left alone and stays right if the defaults change.
  const DsCallOptions defaults;
  EXPECT_EQ(o.max_retries, defaults.max_retries);
  EXPECT_EQ(o.use_thinking, defaults.use_thinking);
  EXPECT_EQ(o.return_reasoning, defaults.return_reasoning);
}

TEST(TungeeAnswer, IsRepairedIntoARecord) {
  // The repair goes only as far as an answer needs. Fences, surrounding talk and a trailing comma
  // still lead to a normal parse. Two objects in a row are not one JSON text, so the fields are
  // picked out one by one and both objects contribute. In the unescaped-quote row a picked value
  // ends at the next quote, which leaves 五轴 of 五轴"加工"中心.
  struct Case {
    const char* name;
    std::string answer;
    std::map<std::string, std::string> expect;  // keys that must hold these values
    bool fallback;                              // the field-by-field extraction ran
  } cases[] = {
      {"clean", R"({"full_name":"青岛海达机床有限公司","legal_person":"张三","phone":"13812345678"})",
       {{"full_name", "青岛海达机床有限公司"}, {"legal_person", "张三"}, {"phone", "13812345678"}}, false},
      {"fenced with talk around", "好的，结果如下：\n```json\n{\"full_name\": \"甲有限公司\"}\n```\n希望有帮助",
       {{"full_name", "甲有限公司"}}, false},
      {"bare fence", "```\n{\"full_name\": \"乙有限公司\"}\n```", {{"full_name", "乙有限公司"}}, false},
      {"trailing comma", "{\"full_name\": \"丙有限公司\", \"address\": \"青岛\",\n }",
       {{"full_name", "丙有限公司"}, {"address", "青岛"}}, false},
      {"unescaped quote",
       R"({"full_name": "丁有限公司", "main_product": "五轴"加工"中心", "industry": " 通用设备制造业 "})",
       {{"full_name", "丁有限公司"}, {"main_product", "五轴"}, {"industry", "通用设备制造业"}, {"brands", ""},
        {"key_person", ""}}, true},
      {"two objects", R"({"full_name": "戊有限公司"} {"legal_person": "李四"})",
       {{"full_name", "戊有限公司"}, {"legal_person", "李四"}, {"phone", ""}}, true},
      {"gateway failure text", "【AI服务繁忙】主备线路均超时，请稍后重试。",
       {{"full_name", ""}, {"legal_person", ""}, {"business_type", ""}, {"phone", ""}}, true},
      {"object inside an array", R"([{"full_name": "己有限公司"}])", {{"full_name", "己有限公司"}}, false},
      {"values that are not text", R"({"full_name": null, "phone": 13912345678, "main_product": ["阀门", "泵"], "x": true})",
       {{"full_name", ""}, {"phone", "13912345678"}, {"main_product", R"(["阀门","泵"])"}, {"x", "true"}}, false},
      {"emoji and a 300-character name", "{\"full_name\": \"😀" + std::string(300, 'A') + "有限公司\"}",
       {{"full_name", "😀" + std::string(300, 'A') + "有限公司"}}, false},
  };
  for (const Case& c : cases) {
    // A new capture for each case, so that a message logged by an earlier answer cannot satisfy
    // the check.
    test::LogCapture log;
    // The page holds no number, so a phone in the record can only come from the answer.
    const auto rec = tungee_record_from_answer(QString::fromStdString(c.answer), S("没有号码的页面"));
    ASSERT_TRUE(rec) << c.name;
    for (const auto& [k, v] : c.expect)
      EXPECT_EQ(rec->value(QString::fromStdString(k)).toString().toStdString(), v) << c.name << " " << k;
    // Compared with the flag in both directions: the message must also be absent when the normal
    // parse was enough.
    EXPECT_EQ(log.contains(S("[探迹解析] JSON 彻底崩溃，启动正则强行提取...")), c.fallback) << c.name;
    if (c.fallback) {
      // The fallback fills all nine known keys, with empty text for what it did not find. A parsed
      // answer instead keeps the model's own keys, as "x" above shows.
      EXPECT_EQ(rec->size(), 9) << c.name;
      for (const QString& k : tungee_field_keys()) EXPECT_TRUE(rec->contains(k)) << c.name << " " << k.toStdString();
    }
  }
}

// Each answer is valid JSON, so the field-by-field fallback is no help, and the mobile number on
// the page does not rescue it either: no record comes back. An array that holds an object is
// different and is unwrapped, as in the table above.
TEST(TungeeAnswer, JsonThatIsNoObjectHandsNothingOn) {
  for (const char* answer : {"[1, 2]", "42", "\"全称\"", "null"}) {
    test::LogCapture log;
    EXPECT_FALSE(tungee_record_from_answer(S(answer), S("13812345678"))) << answer;
    EXPECT_TRUE(log.contains(S("[探迹数据解析失败] "))) << answer;
    // The raw answer has to be in the log, since the caller gets nothing else to tell what the
    // model said.
    EXPECT_TRUE(log.contains(S(" -> ") + S(answer))) << answer;
  }
}

TEST(TungeeAnswer, BrokenJsonKeyValueIsFoundByPattern) {
  // Blanks around the colon are accepted, the value is trimmed, and the broken text after it does
  // not matter.
  EXPECT_EQ(_extract_bad_json(S("phone"), S(R"({"phone" :  " 138 ", "x)")), S("138"));
  // Only quoted values are found, so a bare 138 gives an empty string just like a missing key.
  EXPECT_EQ(_extract_bad_json(S("phone"), S(R"({"phone": 138})")), QString());
  EXPECT_EQ(_extract_bad_json(S("address"), S(R"({"full_name": "a"})")), QString());
}

TEST(TungeePhone, ModelPhoneIsKeptOnlyWhenItIsOneMobileNumber) {
  // Hyphens and blanks are removed first, and the rest must then be exactly one mobile number. A
  // +86 prefix is not stripped, two numbers are not split, and 12812345678 fails although it has
  // eleven digits.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"13812345678", "13812345678"}, {"138-1234-5678", "13812345678"}, {"138 1234 5678", "13812345678"},
      {"+86 13812345678", ""},        {"0532-88886666", ""},            {"13812345678,13987654321", ""},
      {"12812345678", ""},            {"1381234567", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tungee_model_phone(S(c.in)), S(c.out)) << c.in;
}

TEST(TungeePhone, PageRules) {
  // The rows fix an order of preference: a number near the legal person's name, then one near the
  // key person's, then one after a HOT or 推荐 mark, then the first on the page. Near means at most
  // 20 characters; the row with 21 characters and a blank in between falls through to HOT. Where a
  // name stands between two numbers, the later one is expected. The 18-digit code contains
  // 13702001380 with digits on both sides and yields nothing, while zeros ahead of 13800000011 do
  // not rule it out.
  struct Case {
    const char* name;
    const char* page;
    const char* legal;
    const char* key;
    const char* phone;
  } cases[] = {
      {"legal person's number beats an earlier HOT one", "HOT 13900000001 0 法定代表人 张三 电话：13800000002",
       "张三", "", "13800000002"},
      {"number before the name", "联系人 13800000003 张三 经理", "张三", "", "13800000003"},
      {"key person when the legal person has none", "李四：13800000004，另 HOT 13900000031", "张三", "李四", "13800000004"},
      {"name farther than 20 characters does not count", "张三一二三四五六七八九十一二三四五六七八九十一 13800000005 HOT 13900000030",
       "张三", "", "13900000030"},
      {"a number just before the name counts too", "HOT 13900000032 张三", "张三", "", "13900000032"},
      {"HOT mark", "13700000001 前面 HOT：13700000006", "", "", "13700000006"},
      {"推荐 mark", "13700000001 推荐号码 13700000007", "", "", "13700000007"},
      {"lower-case hot is no mark", "13700000001 hot 13700000008", "", "", "13700000001"},
      {"first number otherwise", "电话 13600000009 或 13600000010", "", "", "13600000009"},
      {"inside an 18-digit run", "统一社会信用代码 913702001380000000", "", "", ""},
      {"inside a 13-digit run", "账号 0013800000011", "", "", "13800000011"},
      {"no mobile number", "座机 0532-88886666", "张三", "", ""},
      {"one-character name is no candidate", "王 13500000012 HOT 13500000013", "王", "", "13500000013"},
      // Names are matched as written: brackets and quantifiers are no pattern.
      {"name with brackets", "HOT 13400000001 0 张三(北京) 13400000014", "张三(北京)", "", "13400000014"},
      {"name that would be an invalid pattern", "HOT 13400000001 0 (a+ 13400000015", "(a+", "", "13400000015"},
      {"name of nested quantifiers", "HOT 13400000001 0 (a+)+$ 13400000016", "(a+)+$", "", "13400000016"},
      {"emoji in the name", "HOT 13400000001 0 😀张 13400000017", "😀张", "", "13400000017"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tungee_page_phone(S(c.page), S(c.legal), S(c.key)), S(c.phone)) << c.name;
}

TEST(TungeePhone, PageIsSearchedWhenTheModelPhoneIsNoMobileNumber) {
  const QString page = S("法定代表人：张三 13800000020 HOT 13900000021");
  // The landline is rejected as a model phone, so the page is searched with the name from the same
  // answer: the number after 张三 wins over the one marked HOT.
  const auto rec = tungee_record_from_answer(S(R"({"legal_person":"张三","phone":"0532-88886666"})"), page);
  ASSERT_TRUE(rec);
  // 1 << 20 is 1,048,576 characters. The name does not occur and there is no mark, so the search
  // has to cross the whole text to reach the first number.
  EXPECT_EQ(rec->value(S("phone")).toString(), S("13800000020"));
  // 1 MB of text and a page of blanks end like any other page.
  EXPECT_EQ(tungee_page_phone(QString(1 << 20, QLatin1Char('x')) + S(" 13800000022"), S("张三"), {}), S("13800000022"));
  EXPECT_EQ(tungee_page_phone(QString(5000, QLatin1Char(' ')), S("张三"), S("李四")), QString());
}

}  // namespace
}  // namespace vm
