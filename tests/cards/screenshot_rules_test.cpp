// The pure steps of screenshot recognition: guards, card echo, merging, prompts, the
// multi-screenshot merge, the task key and append routing.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include "cards/answer_merge.h"
#include "cards/card_echo.h"
#include "cards/card_task.h"
#include "cards/multi_screenshot_merge.h"
#include "cards/screenshot_answer.h"
#include "cards/screenshot_guards.h"
#include "cards/screenshot_prompts.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }
ojson J(const char* s) { return ojson::parse(s); }

// Shows where defaults are placed in a record, which comparing single values would miss.
std::vector<std::string> keys_of(const ojson& o) {
  std::vector<std::string> out;
  for (auto it = o.begin(); it != o.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(ScreenshotGuards, DefaultsAndSanitizing) {
  // One wrong type for each rule: null for name, a number for phone, a string where entities needs
  // a list, and a tag list with a blank and a number in it.
  ojson rec = J(R"({"note":"3.15","name":null,"phone":12,"entities":"甲乙有限公司",
                    "full_name":" 王五 ","tags":["大客户"," ","合作客户",7]})");
  _ocr_fill_defaults(rec);
  // Model keys keep their place; defaults are appended; a number stays a number.
  EXPECT_EQ(keys_of(rec), (std::vector<std::string>{"note", "name", "phone", "entities", "full_name", "tags",
                                                     "company", "sent_reply", "wechat", "brand"}));
  EXPECT_EQ(rec["phone"], 12);
  // A string is not split or wrapped into a list; it is replaced by an empty one.
  EXPECT_EQ(rec["entities"], ojson::array());
  rec["name"] = "王五";
  test::LogCapture log;
  _ocr_sanitize_result(rec);
  EXPECT_EQ(rec["full_name"], "");
  EXPECT_TRUE(log.contains(S("[字段校验] full_name 不是公司名，已清空：'王五'")));
  // The blank tag is dropped, the number becomes text and the rest are joined with 、.
  EXPECT_EQ(rec["tags"], "大客户、合作客户、7");

  ojson list = J(R"({"entities":[" 甲乙有限公司 ","",null,"  ",3],"full_name":"  ","tags":"标签"})");
  _ocr_fill_defaults(list);
  // Entries are trimmed, then empty ones and null are dropped, and 3 becomes "3".
  EXPECT_EQ(list["entities"], J(R"(["甲乙有限公司","3"])"));
  log.clear();
  _ocr_sanitize_result(list);
  EXPECT_EQ(list["full_name"], "");
  EXPECT_EQ(list["tags"], "标签");
  // Clearing a full_name that was just blanks is no correction, so it leaves no log line.
  EXPECT_FALSE(log.contains(S("[字段校验]")));
  EXPECT_FALSE(list.contains("chat"));  // no chat is invented

  // A real company name is kept, without the blanks around it.
  ojson ok = J(R"({"name":"张三","full_name":" 甲乙科技有限公司 "})");
  _ocr_sanitize_result(ok);
  EXPECT_EQ(ok["full_name"], "甲乙科技有限公司");

  // Defaults can be filled into a map alone; an array throws, so callers must be ready for that.
  ojson arr = J("[1,2]");
  EXPECT_THROW(_ocr_fill_defaults(arr), std::exception);
}

TEST(ScreenshotGuards, PersonName) {
  // A name of 2 to 4 Chinese characters that is no stop word stays as it is. Otherwise a name is
  // sought in the remark or description, then in a token followed by another one, and failing that
  // the field is emptied. Without a blank after it, the remark name runs on to four characters, as
  // in 李四甲乙.
  const struct {
    const char* name;
    const char* screen;
    const char* out;
    const char* log;  // empty: no line
  } cases[] = {
      {"张三", "", "张三", ""},
      {"王经理", "", "王经理", ""},  // stop words match whole
      {"经理", "没有备注", "", "[姓名校正] '经理' 不是 2-4 个汉字，已清空（等建档后补）"},
      {"Tony", "备注：3.15 李四 甲乙家具", "李四", "[姓名校正] 'Tony' 不是中文人名，改用备注里的 '李四'"},
      {"欧阳娜娜娜娜", "描述: 李四", "李四", "不是中文人名"},
      {"", "备注：3.15 李四 甲乙家具", "李四", "[姓名校正] '' 不是中文人名，改用备注里的 '李四'"},
      {"", "备注：3.15李四甲乙家具", "李四甲乙", "改用备注里的 '李四甲乙'"},
      {"", "备注 12-1\n王小明", "王小明", "改用备注里的 '王小明'"},
      // A year before the date gives no remark name; the token scan still finds one.
      {"", "备注：2026.3.15 李四\n赵六 甲乙公司", "赵六", "改用备注里的 '赵六'"},
      // A stop word in the first remark is passed over.
      {"", "备注：客户\n描述：周七", "周七", "改用备注里的 '周七'"},
      {"Amy", "孙八：甲乙五金厂", "孙八", "改用备注里的 '孙八'"},
      {"Amy", "甲乙五金厂 孙八", "", "已清空"},  // a name at the end of a line has no next token
      {"", "没有名字", "", ""},
      {" 张三 ", "", " 张三 ", ""},  // a good name is not rewritten
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" / ") + c.screen);
    ojson rec = ojson::object();
    rec["name"] = c.name;
    test::LogCapture log;
    _ocr_guard_person_name(rec, S(c.screen));
    EXPECT_EQ(rec["name"], c.out);
    // An empty log text means there must be no correction line at all, not that any line will do.
    if (*c.log)
      EXPECT_TRUE(log.contains(S(c.log))) << log.lines().join("\n").toStdString();
    else
      EXPECT_FALSE(log.contains(S("[姓名校正]")));
  }
}

TEST(ScreenshotGuards, ChatLinesAndCleaning) {
  // Lines made up of just a clock time, with or without a full date, are removed, as are the two
  // with sample wording. A time inside a sentence stays, and so does 昨天 14:30. The lines kept are
  // trimmed.
  const auto lines = _ocr_chat_lines(ojson(S("14:30\n 2026年3月5日 14:30\n3月5日14:30\n"
                                              "\xEF\xBC\x99:\xEF\xBC\x90\xEF\xBC\x95\n昨天 14:30\n"
                                              "【客户】这是示例\n【客户】某公司报价\r\n  \n【客户】好的 \n"
                                              "【客户】要 14:30 的票")
                                                .toStdString()));
  EXPECT_EQ(lines, (QStringList{S("昨天 14:30"), S("【客户】好的"), S("【客户】要 14:30 的票")}));
  // The chat has to be a string; a list throws. The second stage relies on such a refusal to
  // reject a chat given as a list.
  EXPECT_THROW(_ocr_chat_lines(ojson::array({"a"})), std::exception);

  // Plain speaker names become labels. Friend-request notices go, and a chat left with no line
  // from either speaker, just 【不清】 or 【系统】, becomes empty.
  const struct {
    const char* chat;
    const char* out;
  } cases[] = {
      {"【客户】多少钱\n【销售】1380一平", "【客户】多少钱\n【销售】1380一平"},
      {"客户：多少钱 😀\n我：明天发您", "【客户】多少钱 😀\n【销售】明天发您"},
      {"我通过了你的朋友验证请求\n14:30\n现在可以开始聊天了", ""},
      {"【不清】嗯\n【系统】[图片]", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) {
    ojson rec = ojson::object();
    rec["chat"] = c.chat;
    _ocr_clean_chat(rec);
    EXPECT_EQ(rec["chat"], c.out) << c.chat;
  }
  ojson none = ojson::object();
  // A record without a chat does not gain one.
  EXPECT_FALSE(_ocr_clean_chat(none).contains("chat"));
  ojson number = J(R"({"chat":5})");
  EXPECT_THROW(_ocr_clean_chat(number), std::exception);
}

TEST(CardEcho, CardLikeAndLooksLikeCard) {
  // Name and company do not make a record a card, because a normal chat yields them too. Tags or a
  // phone do, unless they are blank, and the wide space U+3000 counts as blank.
  EXPECT_FALSE(_ocr_card_like(J(R"({"name":"张三","company":"甲乙"})")));
  EXPECT_TRUE(_ocr_card_like(J(R"({"tags":"A"})")));
  EXPECT_FALSE(_ocr_card_like(J(R"({"phone":" \u3000"})")));
  EXPECT_FALSE(_ocr_card_like(ojson()));
  EXPECT_THROW(_ocr_card_like(J("[1]")), std::exception);

  const ojson card = J(R"({"phone":"13800138000"})");
  // A card read as a chat gives few lines, so two spoken ones still look like a card and three do
  // not. Blank lines are not counted, and a system line alone does not qualify.
  const struct {
    const char* chat;
    bool card_like;
  } cases[] = {
      {"【客户】你好\n\n  \n【销售】您好", true},
      {"【客户】你好\n【销售】您好\n【客户】在吗", false},
      {"【系统】下午 3:05", false},
      {"  ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(_chat_looks_like_card(ojson(c.chat), card), c.card_like) << c.chat;
  EXPECT_FALSE(_chat_looks_like_card(ojson("【客户】你好"), J(R"({"name":"张三"})")));
  // The same array made _ocr_card_like throw above; here the failure is caught and the answer is
  // false.
  EXPECT_FALSE(_chat_looks_like_card(ojson("【客户】你好"), J("[1]")));  // a failure answers false
}

TEST(CardEcho, EchoFilter) {
  const ojson card = J(R"({"name":"张三","company":"甲乙五金","phone":"13800138000"})");
  EXPECT_EQ(_ocr_card_field_values(card), (QStringList{S("张三"), S("甲乙五金"), S("13800138000")}));
  // Blanks and hyphens in a number are ignored, so "138 0013-8000" matches the card. Seven digits
  // count as an echo even when they are not the card's number, six do not. Text must equal a field
  // completely: 甲乙五金你好 stays. Lines labelled 【系统】 or 【引用】, or without a label, are not judged.
  const struct {
    const char* line;
    bool echo;
  } lines[] = {
      {"【客户】138 0013-8000", true},   {"【销售】9876543", true},      {"【客户】987654", false},
      {"【客户】+8613800", true},        {"【客户】＋1234567", true},      {"【不清】甲乙五金", true},
      {"【客户】甲乙五金你好", false},   {"【系统】13800138000", false},   {"13800138000", false},
      {"【引用】张三", false},
  };
  const QStringList vals = _ocr_card_field_values(card);
  for (const auto& l : lines) EXPECT_EQ(_ocr_is_card_echo_line(S(l.line), vals), l.echo) << l.line;

  auto [kept, dropped] = _ocr_card_echo_filter(ojson("  【客户】你好 \n\n【客户】13800138000\n无标签行\n【销售】在的"), card);
  // Lines that stay keep their own blanks. The empty line disappears but is not counted as
  // dropped.
  EXPECT_EQ(kept, S("  【客户】你好 \n无标签行\n【销售】在的"));
  EXPECT_EQ(dropped, 1);
  // The system line is no echo by itself, but once both echoes are gone no conversation is left,
  // so it is dropped too and the count is 3.
  std::tie(kept, dropped) = _ocr_card_echo_filter(ojson("【不清】张三\n【系统】13800138000\n\n【客户】甲乙五金"), card);
  EXPECT_EQ(kept, QString());
  EXPECT_EQ(dropped, 3);
  // A card that is no map must not cost any chat: the text comes back whole with nothing dropped.
  std::tie(kept, dropped) = _ocr_card_echo_filter(ojson("【客户】你好"), J("[1]"));
  EXPECT_EQ(kept, S("【客户】你好"));
  EXPECT_EQ(dropped, 0);
}

TEST(AnswerMerge, FieldsAndEntities) {
  // Merging starts from the full set of empty fields, so the key order of the result is settled
  // here and not by the first record.
  ojson merged = J(R"({"name":"","company":"","full_name":"","phone":"","chat":"","sent_reply":"",
                       "wechat":"","tags":"","brand":"","entities":[]})");
  const ojson a = J(R"({"name":"  ","company":"","tags":["A","B"],"chat":"甲","sent_reply":"x",
                        "entities":[" 甲乙有限公司 ",""]})");
  const ojson b = J(R"({"name":"张三","company":"乙公司","tags":"C","entities":"丙有限公司"})");
  const ojson c = J(R"({"company":"丁公司","entities":["甲乙有限公司","戊厂","甲乙 有限公司"]})");
  // The order of the records decides the outcome, since a field that is already filled is not
  // replaced.
  for (const ojson* r : {&a, &b, &c}) {
    _ocr_merge_fields(merged, *r);
    _ocr_merge_entities(merged, *r);
  }
  // Filled means not an empty string, without trimming, so the two blanks from the first record
  // hold the place against 张三.
  EXPECT_EQ(merged["name"], "  ");
  EXPECT_EQ(merged["company"], "乙公司");
  // The list is taken over as it is; joining tags is left to the sanitizing step.
  EXPECT_EQ(merged["tags"], J(R"(["A","B"])"));
  // chat and sent_reply are passed over by this function although the first record has both,
  // because they follow rules of their own.
  EXPECT_EQ(merged["chat"], "");
  EXPECT_EQ(merged["sent_reply"], "");
  // The string is ignored, and names are trimmed and then compared exactly: the second 甲乙有限公司 is a
  // repeat, while the one with a blank inside is a new entry.
  EXPECT_EQ(merged["entities"], J(R"(["甲乙有限公司","戊厂","甲乙 有限公司"])"));
}

TEST(ScreenshotAnswer, LenientFixes) {
  // A comma before a closing bracket is removed together with the blanks after it. The rule works
  // on plain text and does not know about strings, so "x, }" inside a value also becomes "x}".
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {R"({"a":[1,2, ],})", R"({"a":[1,2]})"},
      {"{\"a\":1,\n}", "{\"a\":1}"},
      {R"({"a":"x, }"})", R"({"a":"x}"})"},
      {R"({"a":1})", R"({"a":1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(_lenient_json_fixes(S(c.in)), S(c.out)) << c.in;
  EXPECT_EQ(_lenient_json_fixes(ojson()), QString());
}

TEST(ScreenshotPrompts, QuotedPartsAndTranscripts) {
  // The recognition tests find fields and transcribe requests by the openings of these two
  // prompts, so changing either wording affects their markers as well.
  EXPECT_TRUE(ocr_fields_prompt().startsWith(S("你是微信截图信息提取专家，只做“照抄”，不做推断、不做补全。\n"
                                               "请分析截图（可能是聊天记录，也可能是微信名片/资料卡）。\n"
                                               "必须严格遵守以下死律：")));
  for (const char* part : {"没有真实对话时，chat 必须是空字符串。", "【客户】你们展位多少钱？",
                           "角色标错比漏识别更严重，整份报告会被判无效。", "【企业微信资料页死律】",
                           "聊天方向不确定，需人工确认"})
    EXPECT_TRUE(ocr_fields_prompt().contains(S(part))) << part;
  EXPECT_TRUE(ocr_transcribe_prompt().startsWith(
      S("这是微信聊天截图（非首片，没有顶部资料卡）。只做一件事：把图里的对话按从上到下逐行转写。")));
  EXPECT_TRUE(ocr_transcribe_prompt().endsWith(S("输出示例（就长这样，别的不许加）：\n【客户】你们展位多少钱？\n"
                                                  "【销售】光地1380一平\n【系统】9月22日 下午2:11\n【客户】再考虑一下")));
  for (bool fresh : {true, false}) {
    const QString p = _ocr_second_stage_prompt(QString(), fresh);
    EXPECT_TRUE(p.startsWith(S("你是一个顶级的商业情报助手。")));
    // The prompt ends with this heading so that the screen text can simply follow it, as the last
    // check in the loop shows.
    EXPECT_TRUE(p.endsWith(S("\n\n【OCR提取的文字如下】\n")));
    // Just the variant that is not fresh asks for the last sentence the sales side sent.
    EXPECT_EQ(p.contains(S("提取【销售】发出的最后一句原话，如果没有发过言则留空。")), !fresh);
    EXPECT_TRUE(p.contains(S(fresh ? "请提取客户信息用 JSON 格式返回：" : "请提取客户信息，用 JSON 格式返回：")));
    EXPECT_TRUE(_ocr_second_stage_prompt(S("原文"), fresh).endsWith(S("【OCR提取的文字如下】\n原文")));
  }

  test::LogCapture log;
  // Headings and lines holding a lone brace are no conversation, so nothing is left and the log
  // reports 0 lines.
  EXPECT_EQ(_ocr_transcribe_text(S("# 标题\n{\n  \n}\n")), J(R"({"chat":""})"));
  EXPECT_TRUE(log.contains(S("[转写] 纯文本模式：0 行")));
  EXPECT_EQ(_ocr_transcribe_text(S(" 【客户】你好 \r\n\n【销售】在")), J(R"({"chat":"【客户】你好\n【销售】在"})"));
}

TEST(ScreenshotPrompts, ContentList) {
  test::WorkFolder wf;
  // The length is given explicitly: 8 bytes of PNG signature and 4 of "rest" make 12.
  const QByteArray png("\x89PNG\r\n\x1a\nrest", 12);
  wf.write("a.png", png);
  // The last mode is misspelt on purpose: anything but the exact word "transcribe" gets the fields
  // prompt.
  for (const char* mode : {"fields", "transcribe", "transcrib"}) {
    const ojson list = _ocr_build_content_list("a.png", mode);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"type", "text"}));
    EXPECT_EQ(list[0]["text"], (std::string(mode) == "transcribe" ? ocr_transcribe_prompt() : ocr_fields_prompt()).toStdString());
    EXPECT_EQ(list[1], (ojson{{"type", "image_url"},
                              {"image_url", {{"url", "data:image/jpeg;base64," + png.toBase64().toStdString()}}}}));
  }
  EXPECT_THROW(_ocr_build_content_list("missing.png", "fields"), std::exception);
}

TEST(ScreenshotPrompts, PickVisionModel) {
  // Blanks around the name are removed, and an empty name gives the default. Names starting with
  // lower-case "deepseek-" turn into deepseek-flash, except deepseek-v4-pro. Case matters, so
  // DeepSeek-VL is passed through like a name from another vendor.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"GLM-4V-Flash", "GLM-4V-Flash"}, {"  deepseek-vl  ", "deepseek-flash"}, {"deepseek-v4-pro", "deepseek-v4-pro"},
      {"deepseek-flash", "deepseek-flash"}, {"deepseek-vision-exp", "deepseek-flash"}, {"deepseek-x", "deepseek-flash"},
      {"DeepSeek-VL", "DeepSeek-VL"}, {"gpt-4o", "gpt-4o"}, {"", "deepseek-flash"}, {" \t", "deepseek-flash"},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_vision_model(S(c.in)), S(c.out)) << c.in;
  EXPECT_EQ(pick_vision_model(), S("deepseek-flash"));
}

// Paths are numbered from 1 by position, so the paths in a result show which records were merged
// away. Each text may be any JSON, null and arrays included.
Recognized rec_list(std::initializer_list<const char*> results) {
  Recognized out;
  int i = 0;
  for (const char* r : results) out.emplace_back(QStringLiteral("/img/%1.png").arg(++i), J(r));
  return out;
}

TEST(MultiScreenshotMerge, IdentityAndJoining) {
  // Records are compared with the first one, not with each other. In the chain case the second
  // matches by name and fills the first's company; the third then matches because 东莞市甲乙五金有限公司
  // without its city and legal ending is 甲乙五金. Taken in another order, it would find no company to
  // match.
  const struct {
    const char* what;
    Recognized in;
    // The first record keeps its own values and takes just what it lacks: phone stays 1, wechat is
    // added, and chats are trimmed and joined.
    std::vector<std::string> merged_paths;  // empty: unchanged
    const char* merged;                     // the merged first record
  } cases[] = {
      {"different contacts", rec_list({R"({"name":"张三","chat":"a"})", R"({"name":"李四","chat":"b"})"}), {}, ""},
      {"second of three",
       rec_list({R"({"name":"张三","phone":"1","chat":"【客户】一"})", R"({"name":" 张三 ","phone":"2","wechat":"w","chat":"【客户】二"})",
                 R"({"name":"李四"})"}),
       {"/img/1.png", "/img/3.png"},
       R"({"name":"张三","phone":"1","chat":"【客户】一\n【客户】二","wechat":"w","is_multi_image":true})"},
      {"later ones name each other only",
       rec_list({R"({"name":"张三"})", R"({"name":"李四","company":"乙"})", R"({"company":"乙"})"}), {}, ""},
      {"chain through a filled company",
       rec_list({R"({"name":"张三","company":"","chat":""})", R"({"name":"张三","company":"东莞市甲乙五金有限公司"})",
                 R"({"company":"甲乙五金","chat":"  【客户】三  ","is_long_image":true})"}),
       {"/img/1.png"},
       R"({"name":"张三","company":"东莞市甲乙五金有限公司","chat":"【客户】三","is_long_image":true,"is_multi_image":true})"},
      {"share class and suffix",
       rec_list({R"({"full_name":"甲乙股份有限公司"})", R"({"full_name":"甲乙有限公司","phone":"9"})"}),
       {"/img/1.png"},
       R"({"full_name":"甲乙股份有限公司","phone":"9","chat":"","is_multi_image":true})"},
      // Nothing but a legal ending names no company: such keys are empty and never match.
      {"empty keys", rec_list({R"({"company":"集团"})", R"({"company":"有限公司"})"}), {}, ""},
      {"equal bare suffixes", rec_list({R"({"company":"集团"})", R"({"company":"集团"})"}), {"/img/1.png"},
       R"({"company":"集团","chat":"","is_multi_image":true})"},
      {"names are never keyed", rec_list({R"({"name":"深圳市张三"})", R"({"name":"张三"})"}), {}, ""},
      {"a non-map passes", rec_list({R"({"name":"张三"})", "null", R"({"name":"张三"})"}), {"/img/1.png", "/img/2.png"},
       R"({"name":"张三","chat":"","is_multi_image":true})"},
      {"first is no map", rec_list({"[]", R"({"name":"张三"})"}), {}, ""},
      {"one pair", rec_list({R"({"name":"张三"})"}), {}, ""},
      {"empty", {}, {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::LogCapture log;
    const Recognized out = merge_multi_screenshots(c.in);
    // When nothing matches, the list must come back exactly as it went in, without the multi-image
    // mark and without a log line.
    if (c.merged_paths.empty()) {
      EXPECT_EQ(out, c.in);
      EXPECT_FALSE(log.contains(S("[多图合并]")));
      continue;
    }
    std::vector<std::string> paths;
    for (const auto& p : out) paths.push_back(p.first.toStdString());
    EXPECT_EQ(paths, c.merged_paths);
    EXPECT_EQ(out.front().second, J(c.merged));
    EXPECT_TRUE(log.contains(S("已合并为一条建档记录")));
  }
  const Recognized three = rec_list({R"({"name":"张三"})", R"({"name":"张三"})", R"({"name":"张三"})"});
  test::LogCapture log;
  merge_multi_screenshots(three);
  EXPECT_TRUE(log.contains(S("[多图合并] 3 张截图识别为同一客户，已合并为一条建档记录")));
  EXPECT_FALSE(three.front().second.contains("is_multi_image"));  // the input is never changed
}

TEST(CardTask, TaskKey) {
  test::WorkFolder wf;
  wf.write("a.png", "AAA");
  wf.write("b.png", "BBB");
  wf.write("copy/z.png", "AAA");
  const QString ab = build_task_key({"a.png", "b.png"}, S(" 你好\u3000"));
  EXPECT_EQ(ab.size(), 40);
  // Image order, an empty path and blanks around the text, the wide one included, do not change
  // the key.
  EXPECT_EQ(ab, build_task_key({"b.png", "a.png", ""}, S("你好")));
  // The same picture listed twice does count, so the key is built from a list and not from a set.
  EXPECT_NE(ab, build_task_key({"a.png", "b.png", "a.png"}, S("你好")));
  // Name and folder are irrelevant as long as the file can be read; the key comes from its
  // content.
  EXPECT_EQ(build_task_key({"a.png"}), build_task_key({"copy/z.png"}));
  EXPECT_EQ(build_task_key({}), QString::fromLatin1(QCryptographicHash::hash({}, QCryptographicHash::Sha1).toHex()));
  // Without the file, the name after the last separator stands in for the content.
  const QString with_file = build_task_key({"copy/z.png"});
  QFile::remove("copy/z.png");
  EXPECT_NE(build_task_key({"copy/z.png"}), with_file);
  // Both slash and backslash separate folders, so the two paths stand for the same "z.png".
  EXPECT_EQ(build_task_key({"copy/z.png"}), build_task_key({"C:\\x\\z.png"}));
  EXPECT_EQ(build_task_key({"copy/z.png"}),
            QString::fromLatin1(QCryptographicHash::hash("z.png", QCryptographicHash::Sha1).toHex()));
  EXPECT_EQ(build_task_key({"copy"}), build_task_key({"gone/copy"}));  // a folder is unreadable
  // Code-point order: U+1F600 sorts after U+FF5E, unlike UTF-16 units.
  wf.write(S("\uFF5E.png"), "1");
  wf.write(S("\U0001F600.png"), "2");
  // The expected key is the SHA-1 of the raw digests of both contents, in sorted order: "1" first,
  // then "2". Sorting by UTF-16 units would reverse them, since U+1F600 starts with the unit D83D,
  // which is below FF5E.
  QCryptographicHash h(QCryptographicHash::Sha1);
  h.addData(QCryptographicHash::hash("1", QCryptographicHash::Sha1));
  h.addData(QCryptographicHash::hash("2", QCryptographicHash::Sha1));
  EXPECT_EQ(build_task_key({S("\U0001F600.png"), S("\uFF5E.png")}), QString::fromLatin1(h.result().toHex()));
}

TEST(CardTask, AppendRouting) {
  const Recognized plain = rec_list({R"({"name":"张三"})", "null"});
  const Recognized with_long = rec_list({R"({"name":"张三"})", R"({"is_long_image":true})"});
  // Several rows meet more than one reason for refusal, which fixes the order of the checks. With
  // no customer, 无客户 wins over the long image and the fresh record; 无图 and 本轮已追加过 likewise come
  // before the reasons that would also apply.
  const struct {
    long long cid;
    const Recognized* rec;
    long long append_cid;
    bool created;
    bool decision;
    const char* reason;
  } cases[] = {
      {7, &plain, 0, false, true, "老客传图"},      {0, &with_long, 3, true, false, "无客户"},
      {7, nullptr, 3, true, false, "无图"},         {7, &with_long, 3, false, false, "本轮已追加过"},
      {7, &with_long, 0, false, false, "长图走建档"}, {7, &plain, 0, true, false, "本轮刚建档"},
  };
  // Stands in for a null rec, because the function takes a list and not a pointer.
  const Recognized none;
  for (const auto& c : cases) {
    const auto [decision, reason] = should_route_to_append(c.cid, c.rec ? *c.rec : none, c.append_cid, c.created);
    EXPECT_EQ(decision, c.decision) << c.reason;
    EXPECT_EQ(reason, S(c.reason));
  }
  // Left out, the last two arguments mean nothing was appended or created in this round.
  EXPECT_EQ(should_route_to_append(7, plain), std::make_pair(true, S("老客传图")));
}

}  // namespace
}  // namespace vm
