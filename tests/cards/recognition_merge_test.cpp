// How the records of one card are merged: slices of a long image, several screenshots,
// and the chat-line dedupe of the slice transcripts.
#include <gtest/gtest.h>

#include "cards/recognition_merge.h"
#include "qstring_print.h"

namespace vm {
namespace {

// Parsing throws on a malformed literal, so a typing slip in a table fails its test instead of
// passing as an empty record.
ojson J(const char* s) { return ojson::parse(s); }
QString S(const char* s) { return QString::fromUtf8(s); }

// Presence is judged by type and value, not by what a text looks like. A blank " " and the text
// "0" are present, while the number 0, false, null and empty texts, lists and maps are not. A list
// or map counts by its size alone, so [0] is present although its one entry is zero.
TEST(RecognitionMerge, PresentValues) {
  const struct {
    const char* value;
    bool present;
  } cases[] = {{"\"x\"", true}, {"\" \"", true}, {"\"0\"", true}, {"1", true},  {"-2", true},   {"0.5", true},
               {"true", true},  {"[0]", true},   {"{\"a\":0}", true},
               {"\"\"", false}, {"0", false},    {"0.0", false},  {"false", false}, {"[]", false}, {"{}", false},
               {"null", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    ojson rec = ojson::object();
    rec["k"] = J(c.value);
    EXPECT_EQ(has_present(rec, "k"), c.present);
  }
  // A missing key and records that are not objects give false instead of throwing. The list and
  // the bare text "k" matter because slice results can hold such entries, as the tables below do.
  EXPECT_FALSE(has_present(J("{}"), "k"));
  EXPECT_FALSE(has_present(J("[1]"), "k"));
  EXPECT_FALSE(has_present(J("\"k\""), "k"));
}

// Each key takes its first present value, in slice order. In the gap case, name is "A" from the
// first slice, company is empty there and so comes from the second, and the second slice's "B" is
// dropped. Presence is the has_present rule: a blank company " " therefore blocks the real name
// after it, and voice_count 0 gives way to 3. Two fields differ: entities are collected from the
// slices without repeats, and chats leave base_info altogether.
TEST(RecognitionMerge, SliceFields) {
  const struct {
    const char* what;
    const char* results;  // a JSON list
    const char* base_info;
    std::vector<const char*> chats;
  } cases[] = {
      {"nothing", "[]", "{}", {}},
      {"only unusable entries", R"([null, {}, [], "x", 3, [{"name":"A"}]])", "{}", {}},
      {"a gap filled by a later slice", R"([{"name":"A","company":""},{"company":"乙公司","name":"B"}])",
       R"({"name":"A","company":"乙公司"})", {}},
      {"the first value stands, whatever its length",
       R"([{"company":"甲"},{"company":"乙乙乙乙乙乙有限公司"}])", R"({"company":"甲"})", {}},
      {"a blank blocks later values", R"([{"company":" "},{"company":"乙"}])", R"({"company":" "})", {}},
      {"zero and false are empty, \"0\" is not",
       R"([{"voice_count":0,"starred":false,"img_count":"0"},{"voice_count":3,"starred":true,"img_count":5}])",
       R"({"img_count":"0","starred":true,"voice_count":3})", {}},
      {"entities joined without repeats or empty entries", R"([{"entities":["A","B"]},{"entities":["B","C","","C",null]}])",
       R"({"entities":["A","B","C"]})", {}},
      {"no entity: no key", R"([{"entities":[]},{"entities":["",null]},{"name":"A"}])", R"({"name":"A"})", {}},
      {"the chats kept apart, an empty one adds nothing",
       R"([{"chat":"【客户】一"},{"chat":""},{"chat":"【销售】二"},{"chat":"【客户】三"}])", "{}",
       {"【客户】一", "【销售】二", "【客户】三"}},
      {"a chat as a list or a map becomes text", R"([{"chat":["【客户】一"]},{"chat":{"a":"【客户】二"}}])", "{}",
       {"?", "?"}},
      {"the first sent reply", R"([{"sent_reply":""},{"sent_reply":"R2"},{"sent_reply":"R3"}])",
       R"({"sent_reply":"R2"})", {}},
      {"other keys dropped", R"([{"error":"ALL_API_FAILED","note":"x","is_long_image":true,"name":"😀\u0007"}])",
       R"({"name":"😀\u0007"})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ojson> results;
    // The parsed list is a temporary that lives only as long as this loop, so its entries are
    // copied into the vector.
    for (const ojson& r : J(c.results)) results.push_back(r);
    // Chats come back as one text per slice, not joined, because _rec_dedup_chat_lines needs to
    // know where a slice ends: a line repeated inside one slice stays, the same line at a seam
    // goes.
    const auto [base_info, chats] = _rec_merge_slice_fields(results);
    EXPECT_EQ(base_info, J(c.base_info));
    // This has to stop the test on a mismatch, since the loop below indexes chats by the expected
    // count and would run past the end of a shorter list.
    ASSERT_EQ(chats.size(), qsizetype(c.chats.size()));
    for (size_t i = 0; i < c.chats.size(); ++i) {
      // "?" stands for some text that is not empty: how a list or map is written out as a chat is
      // left open.
      if (std::string(c.chats[i]) == "?")
        EXPECT_FALSE(chats[qsizetype(i)].isEmpty());
      else
        EXPECT_EQ(chats[qsizetype(i)], S(c.chats[i]));
    }
  }
}

// The output order comes neither from the order inside a record nor from the order of the records:
// brand is read first but ends up third, and company precedes phone although the input has them
// the other way round.
TEST(RecognitionMerge, FieldOrderFollowsTheCardKeys) {
  const auto [base_info, chats] =
      _rec_merge_slice_fields({J(R"({"brand":"b","tags":"t","name":"n"})"), J(R"({"phone":"p","company":"c"})")});
  std::vector<std::string> keys;
  for (auto it = base_info.begin(); it != base_info.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "tags", "brand", "company", "phone"}));
}

// Unlike the slice merge, this one returns a fixed set of keys and takes the last present
// sent_reply, not the first: R1, "", R3 gives R3. The other fields still take the first present
// value, so the number 0 as a name gives way to "B", while a numeric phone stays a number. Entries
// that are not objects are skipped without breaking the chat join.
TEST(RecognitionMerge, SeveralImages) {
  // The full key set with empty texts is the result both for no images at all and for an image
  // that holds only keys outside the set.
  const char* EMPTY = R"({"name":"","company":"","full_name":"","phone":"","chat":"","sent_reply":"","wechat":"","tags":""})";
  const struct {
    const char* what;
    const char* infos;
    const char* merged;
  } cases[] = {
      {"nothing", "[]", EMPTY},
      {"first image wins, chats joined",
       R"([{"name":"A","company":"X","chat":"【客户】一"},{"name":"B","company":"Y","chat":"【客户】二"}])",
       R"({"name":"A","company":"X","full_name":"","phone":"","chat":"【客户】一\n【客户】二","sent_reply":"","wechat":"","tags":""})"},
      {"a later name fills a gap, no leading line break",
       R"([{"name":"","chat":""},{"name":"B","chat":"【客户】二","wechat":"w","tags":"t"}])",
       R"({"name":"B","company":"","full_name":"","phone":"","chat":"【客户】二","sent_reply":"","wechat":"w","tags":"t"})"},
      {"the last sent reply", R"([{"sent_reply":"R1"},{"sent_reply":""},{"sent_reply":"R3"}])",
       R"({"name":"","company":"","full_name":"","phone":"","chat":"","sent_reply":"R3","wechat":"","tags":""})"},
      {"a failed image between two good ones",
       R"([{"chat":"a","phone":"1"},null,"bad",{"chat":"b","phone":"2","full_name":"甲有限公司"}])",
       R"({"name":"","company":"","full_name":"甲有限公司","phone":"1","chat":"a\nb","sent_reply":"","wechat":"","tags":""})"},
      {"other keys not carried", R"([{"brand":"b","entities":["x"],"error":"e","email":"m"}])", EMPTY},
      {"values copied as they stand", R"([{"phone":13800138000,"name":0},{"name":"B"}])",
       R"({"name":"B","company":"","full_name":"","phone":13800138000,"chat":"","sent_reply":"","wechat":"","tags":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ojson> infos;
    for (const ojson& r : J(c.infos)) infos.push_back(r);
    const ojson merged = _rec_merge_multi(infos);
    EXPECT_EQ(merged, J(c.merged));
    EXPECT_EQ(merged.dump(), J(c.merged).dump());  // the key order too
  }
}

// Lines are dropped only where the end of one slice equals the start of the next. With slices
// ending in lines B, C and starting with B, C, D, the second B and C go; a later repeat of an
// older line stays. Stamps are ignored in the comparison, but the first form is the one written
// out. A seam made of a short line such as 好的 alone is kept twice, as it may be a real second
// answer.
TEST(RecognitionMerge, ChatLineDedupe) {
  const struct {
    const char* what;
    std::vector<const char*> chats;
    const char* out;
  } cases[] = {
      {"the overlap of two slices once", {"【客户】你好啊\n【销售】展位还有", "【销售】展位还有\n【客户】多少钱一平"},
       "【客户】你好啊\n【销售】展位还有\n【客户】多少钱一平"},
      {"two stamp forms of one line, the first kept",
       {"2024-03-09 10:30 【客户】下周去看展", "24/3/9 10:30【客户】下周去看展"}, "2024-03-09 10:30 【客户】下周去看展"},
      {"full-width digits and the ideographic space in a stamp",
       {"２０２４-０３-０９　１０:３０　【客户】下周去看展", "【客户】下周去看展"}, "２０２４-０３-０９　１０:３０　【客户】下周去看展"},
      {"repeats inside one slice are real", {"好的好的\n好的好的\n【客户】好\n【客户】好"}, "好的好的\n好的好的\n【客户】好\n【客户】好"},
      {"the customer's second and third 好的, to the contract and the deposit, across slices",
       {"【销售】合同我现在发您\n【客户】好的", "【销售】定金付三成可以吗\n【客户】好的", "【销售】发票开专票\n【客户】好的"},
       "【销售】合同我现在发您\n【客户】好的\n【销售】定金付三成可以吗\n【客户】好的\n【销售】发票开专票\n【客户】好的"},
      {"a seam of several lines once, a later repeat kept",
       {"【客户】你好啊\n【销售】展位还有\n【客户】多少钱一平", "【销售】展位还有\n【客户】多少钱一平\n【销售】光地一千三\n【客户】你好啊"},
       "【客户】你好啊\n【销售】展位还有\n【客户】多少钱一平\n【销售】光地一千三\n【客户】你好啊"},
      {"a seam of short lines alone stays", {"【销售】发您了\n好的", "好的\n【销售】收到请回复"},
       "【销售】发您了\n好的\n好的\n【销售】收到请回复"},
      {"a line repeating an earlier one, not at the seam, stays", {"【客户】价格多少\n【销售】一千三", "【客户】价格多少"},
       "【客户】价格多少\n【销售】一千三\n【客户】价格多少"},
      {"emoji count as one code point", {"😀😀😀😀\n😀😀😀😀"}, "😀😀😀😀\n😀😀😀😀"},
      {"bare stamps and blank lines dropped", {"2024-03-09 10:30\n   \n\n 24/3/9 9:05 ", "\t【客户】在吗\r"}, "【客户】在吗"},
      {"all empty", {"", "  \n ", "\n"}, ""},
      {"no case folding", {"Hello World", "hello world"}, "Hello World\nhello world"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QStringList chats;
    // Slice order matters here, because the overlap is looked for between neighbours.
    for (const char* s : c.chats) chats << S(s);
    EXPECT_EQ(_rec_dedup_chat_lines(chats), S(c.out));
  }
}

}  // namespace
}  // namespace vm
