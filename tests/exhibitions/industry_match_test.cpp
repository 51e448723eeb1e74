// Which focus industry a customer's stored industry files it under: its name, else the
// dictionary key the name truly matches, each value under one focus industry at most.
#include <gtest/gtest.h>

#include "exhibitions/industry_match.h"

namespace vm {
namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

TEST(FocusIndustryMatchTest, ANameOrItsKeyFilesUnderOneFocusIndustry) {
  const ojson dict = ojson::parse(R"J({"电力新能源 (PNE)": {}, "工业机械 (IME)": {}, "ABC": {}})J");
  // 建材家装 meets only the key that cleans to nothing; 工业制造 shares a keyword with 工业机械 (IME).
  const FocusIndustryMatch m({Q("工业机械"), Q("建材家装"), Q("工业制造"), Q("工业机械")}, dict);
  struct Case {
    const char* stored;
    int focus;  // -1: no root
  } cases[] = {
      {"工业机械", 0},         {"工业机械 (IME)", 0},  // the first focus industry that matches the key
      {"建材家装", 1},         {"电力新能源 (PNE)", -1},  // a key no focus industry matches
      {"工业制造", 2},         {"ABC", -1},             // a key that cleans to nothing matches no name
      {"工业机械 (ime)", -1},  {"", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(m.focus_of(Q(c.stored)), c.focus) << c.stored;
  EXPECT_EQ(m.stored_as(Q("工业机械")), (QStringList{Q("工业机械"), Q("工业机械 (IME)")}));
  EXPECT_EQ(m.stored_as(Q("工业制造")), QStringList{Q("工业制造")});
  EXPECT_EQ(m.stored_as(Q("别的")), QStringList{Q("别的")});

  // A focus industry written as a key itself keeps its customers.
  const FocusIndustryMatch keyed({Q("工业机械"), Q("工业机械 (IME)")}, dict);
  EXPECT_EQ(keyed.focus_of(Q("工业机械 (IME)")), 1);
  EXPECT_EQ(keyed.stored_as(Q("工业机械")), QStringList{Q("工业机械")});

  // The first key a name only falls back to is not its own.
  const FocusIndustryMatch fallback({Q("建材家装")}, ojson::parse(R"J({"电力新能源 (PNE)": {}})J"));
  EXPECT_EQ(fallback.focus_of(Q("电力新能源 (PNE)")), -1);
}

// Two values name one industry when they file under one focus industry; a new write stores
// the focus name; the dictionary entry that serves a value is its own or the one it truly
// matches, never the first key a match only falls back to.
TEST(FocusIndustryMatchTest, SameIndustryWrittenNameAndDictionaryEntry) {
  const ojson dict = ojson::parse(R"J({"电力新能源 (PNE)": {"n": 1}, "工业机械 (IME)": {"n": 2}})J");
  const FocusIndustryMatch m({Q("工业机械"), Q("家电3C")}, dict);
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"工业机械", "工业机械 (IME)", true}, {"工业机械 (IME)", "工业机械", true}, {"家电3C", "家电3C", true},
      {"工业机械", "家电3C", false},        {"电力新能源 (PNE)", "电力新能源", false},  // no focus industry
      {"工业机械 (IME)", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(m.same(Q(c.a), Q(c.b)), c.same) << c.a << " / " << c.b;
  const QStringList both{Q("工业机械"), Q("工业机械 (IME)")};
  EXPECT_EQ(m.same_as(Q("工业机械 (IME)")), both);
  EXPECT_EQ(m.same_as(Q("工业机械")), both);
  EXPECT_EQ(m.same_as(Q("电力新能源 (PNE)")), QStringList{Q("电力新能源 (PNE)")});
  EXPECT_EQ(m.focus_name(Q("工业机械 (IME)")), Q("工业机械"));
  EXPECT_EQ(m.focus_name(Q("电力新能源 (PNE)")), Q("电力新能源 (PNE)"));

  struct Entry {
    const char* industry;
    const char* key;  // "": none
  } entries[] = {
      {"工业机械", "工业机械 (IME)"}, {"工业机械 (IME)", "工业机械 (IME)"}, {"电力新能源", "电力新能源 (PNE)"},
      {"宠物用品", ""},  // the fallback to the first key is no entry
      {"", ""},
  };
  for (const Entry& e : entries) {
    const std::optional<QString> key = matrix_entry_key(Q(e.industry), dict);
    EXPECT_EQ(key.value_or(QString()), Q(e.key)) << e.industry;
    const ojson* entry = matrix_entry(Q(e.industry), dict);
    EXPECT_EQ(entry ? entry->dump() : std::string(), *e.key ? dict.at(e.key).dump() : std::string()) << e.industry;
  }
  EXPECT_FALSE(matrix_entry_key(Q("工业机械"), ojson()));
}

}  // namespace
}  // namespace vm
