/*
 * Checks how the records read from screenshots become the fields of a customer card. The small
 * rules for names and companies are tried alone on tables of inputs, then
 * `_extract_and_clean_fields` runs whole on records built by `rec`. Its result is either a card or
 * nothing, with the reason written to an optional string. The tests share no state, so their order
 * does not matter.
 */
#include <gtest/gtest.h>

#include "cards/card_fields.h"
#include "qstring_print.h"

namespace vm {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// Every key except `description` is set even when empty, so a record with a missing description
// differs from one with an empty company.
ojson rec(const char* name, const char* company = "", const char* full = "", const char* chat = "",
          const char* description = "") {
  ojson r = ojson::object();
  r["name"] = name;
  r["company"] = company;
  r["full_name"] = full;
  r["chat"] = chat;
  if (*description) r["description"] = description;
  return r;
}

TEST(CardFields, NameRulesOneByOne) {
  struct Case {
    const char* step;
    const char* in;
    const char* out;
  };
  // A lone 总 survives `purify` while a lone 经理 leaves nothing. `prefix` drops a date only at the
  // front. `format` cuts a Chinese name to four characters and a Latin one to two words.
  const Case cases[] = {
      {"purify", "张总经理", "张"},      {"purify", "王总监", "王"},     {"purify", "陈总工", "陈总"},
      {"purify", "总", "总"},            {"purify", "经理", ""},          {"purify", "2024-03-05 李四", "李四"},
      {"prefix", "12.25 王先生", "王先生"}, {"prefix", "王先生 12.25", "王先生 12.25"},
      {"format", "欧阳娜娜娜", "欧阳娜娜"}, {"format", "Tom Li", "Tom Li"}, {"format", "A B C", "A B"},
      {"format", "张三 Tom", "张三"},     {"format", "Tom 张三", "Tom 张三"}, {"format", "\u3000 \t", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    const QString in = U(c.in);
    QString got;
    // A step matching none of these three names leaves `got` empty, so a new step needs its own
    // line here.
    if (QLatin1String(c.step) == QLatin1String("purify")) got = _purify_name(in);
    if (QLatin1String(c.step) == QLatin1String("prefix")) got = _clean_basic_prefix(in, {}).first;
    if (QLatin1String(c.step) == QLatin1String("format")) got = _format_final_name(in);
    EXPECT_EQ(got, U(c.out));
  }
}

TEST(CardFields, FullNameFromDescriptionAndCompanyRemoval) {
  const std::pair<const char*, const char*> desc[] = {
      {"我们是深圳市某某科技有限公司的客户", "我们是深圳市某某科技有限公司"},
      {"联系 ABC Trading Co., Ltd. 采购", "ABC Trading Co., Ltd"},
      {"abc trading ltd", "abc trading ltd"},
      {"Grand Princess Hotel", "Grand Princ"},
      {"某有限公司", ""},
      {"某某有限公司和某某二有限公司", "某某有限公司和某某二有限公司"},
  };
  for (const auto& [in, out] : desc) EXPECT_EQ(_extract_full_name_regex(U(in)), U(out)) << in;
  // The run before the legal ending is capped at twenty characters: of 25 the first five are
  // dropped, and the ending is kept.
  const QString long_run = QString(25, QChar(0x4e00)) + U("有限公司");
  EXPECT_EQ(_extract_full_name_regex(long_run), QString(20, QChar(0x4e00)) + U("有限公司"));

  EXPECT_EQ(_remove_company_from_name(U("某某科技 张三"), U("某某科技"), {}), U("张三"));
  EXPECT_EQ(_remove_company_from_name(U("某某张三"), {}, U("某某有限公司")), U("张三"));
  // A one-character company is not cut out, or 张三 would shrink to 张.
  EXPECT_EQ(_remove_company_from_name(U("张三"), U("三"), {}), U("张三"));
  // Seven characters are too long for a name, and the result is empty rather than shortened.
  EXPECT_EQ(_remove_company_from_name(U("张三丰哥哥弟弟"), {}, {}), QString());
}

TEST(CardFields, MergeAndFailures) {
  // The name is missing in a.png and comes from b.png, the first company wins over B, and the two
  // chats are joined by a blank line.
  const Recognized merged = {{U("a.png"), rec("", "A公司", "某某有限责任公司", "【客户】c1")},
                             {U("b.png"), rec("王五", "B", "某某科技有限公司")},
                             {U("c.png"), rec("", "", "", "【客户】c3")}};
  const auto f = _extract_and_clean_fields(merged);
  ASSERT_TRUE(f);
  EXPECT_EQ(*f, (CardFields{U("a.png"), U("王五"), U("A公司"), U("某某科技有限公司"), {}, U("【客户】c1\n\n【客户】c3")}));

  EXPECT_EQ(_extract_and_clean_fields({{U("a.png"), rec("王总某某集团", "", "某某集团")}})->name, U("王总"));
  EXPECT_EQ(_extract_and_clean_fields({{U("a.png"), rec("", "", "深圳某某店")}})->full_name, U("深圳某某店"));
  EXPECT_EQ(_extract_and_clean_fields({{U("a.png"), rec("张三", "", "某某合作社")}})->full_name, QString());

  struct Bad {
    Recognized in;
    const char* failure;
  };
  // An empty list has its own message. A bare title, pure whitespace and a null record all end in
  // the other one.
  const Bad bad[] = {
      {{}, "新建客户需要先粘贴一张截图。"},
      {{{U("a.png"), rec("经理")}}, "无法识别出有效客户信息。"},
      {{{U("a.png"), rec("\n\t ")}}, "无法识别出有效客户信息。"},
      {{{U("a.png"), ojson()}}, "无法识别出有效客户信息。"},
  };
  for (const Bad& b : bad) {
    QString failure;
    EXPECT_FALSE(_extract_and_clean_fields(b.in, &failure));
    EXPECT_EQ(failure, U(b.failure));
  }
  // Odd values: numbers, lists, emoji, control characters and a huge name give a card or a
  // failure, never a crash.
  ojson odd = ojson::object();
  odd["name"] = 42;
  odd["company"] = ojson::array({"甲", "乙"});
  odd["full_name"] = std::string(100000, 'x');
  EXPECT_TRUE(_extract_and_clean_fields({{U("a.png"), odd}}));
  EXPECT_EQ(_extract_and_clean_fields({{U("a.png"), rec("😀\x01张三", "甲乙有限公司")}})->company, U("甲乙有限公司"));
  // A null record merely counts as unreadable, but a record of another JSON type is a caller's
  // error and throws.
  EXPECT_THROW(_extract_and_clean_fields({{U("a.png"), ojson("not a record")}}), std::invalid_argument);
}

}  // namespace
}  // namespace vm
