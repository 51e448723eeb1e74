// The re-filing analysis: who lies outside the current mode's taxonomy and what each is
// proposed, over small dictionaries and a database from the real schema run.
#include <cstdint>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "exhibitions/dictionaries.h"
#include "reclass/mode_reclass.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

class ModeReclass : public test::RecordsDbTest {
 protected:
  // The dictionaries outlive a single test, so those set here are reset before the next one runs.
  void TearDown() override {
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
  // Stores the value unchecked, which lets a test put broken JSON in the ledger.
  void fact(qint64 cid, const QString& key, const QString& value) {
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO customer_facts (customer_id, key, value) VALUES (?, ?, ?)"), {cid, key, value});
    c->commit();
  }
  // Flattens an item to id, label, old root and line, new root and line, matched word and verdict,
  // so one string comparison covers them all. Empty fields show as adjacent bars.
  static QString line(const ReclassItem& i) {
    return QString::number(i.id) + "|" + i.label + "|" + i.old_ind + "|" + i.old_pl + "|" + i.new_ind + "|" + i.new_pl +
           "|" + i.word + "|" + (i.ok ? "ok" : "-");
  }
  // Keeps the order of the analysis, so the expected lists also fix the order of the customers.
  QStringList analyse() {
    const ReclassAnalysis a = _analyze_mode_reclass();
    EXPECT_EQ(a.total, int(a.items.size()));
    QStringList out;
    for (const ReclassItem& i : a.items) out << line(i);
    return out;
  }
};

TEST_F(ModeReclass, IndustryModeLedgerFirstThenTheLongestWordWithTheCurrentIndustryOnTies) {
  CONFIG.set("view_mode", " Industry ");
  CONFIG.set("current_industry", "照明");
  // The empty entry must not count as a focus industry: the customer without an industry below is
  // still reported as outside.
  CONFIG.set("focus_industries", ojson::array({"照明", "", "家电"}));
  set_MATRIX_DICT(ojson::parse(R"({"industries": {
      "五金": {"categories": {"灯具配件": ["灯", " 灯罩 ", "x"], "LED": []}},
      "照明": {"categories": {"户外照明": ["路灯", "灯罩"]}},
      "家电": {}}})"));
  const qint64 inside = add_customer({{"name", "甲"}, {"industry", "照明"}});
  // The ledger wins over the word in the note. Its empty root is filled with the current industry,
  // while the line comes from the fact.
  const qint64 ledger = add_customer({{"name", "乙"}, {"industry", "旧行业"}, {"product_line", "旧线"}, {"note", "路灯"}});
  // The trailing space in the industry is enough to put this customer outside. Its unreadable fact
  // is passed over and the words decide: 灯罩 stands under both 五金 and 照明 at equal length, so the
  // current industry 照明 wins.
  const qint64 tie = add_customer({{"company", "丙公司"}, {"industry", "照明 "}, {"note", "专做灯罩"}});
  // A fact without a line is no proposal, so the words decide here too. The category name 户外照明 is
  // itself a term and, with four characters, beats 路灯 with two.
  const qint64 longest = add_customer({{"full_name", "丁有限公司"}, {"product_subline", "户外照明和路灯"}});
  // Its fact belongs to the other mode's key and is not used. With no name or company to show, the
  // label falls back to the id.
  const qint64 nothing = add_customer({{"note", "   "}});
  // The dictionary lists "x" as a word, yet a match on that single letter gives no proposal.
  const qint64 one_char = add_customer({{"name", "x"}, {"industry", "照明X"}});
  const qint64 ascii = add_customer({{"name", "戊"}, {"industry", "照明"}, {"note", "led"}});
  fact(ledger, "mode_class:industry", R"({"ind": "", "pl": "旧照明线"})");
  fact(tie, "mode_class:industry", "不是 JSON");
  fact(longest, "mode_class:industry", R"({"ind": "家电", "pl": ""})");
  fact(nothing, "mode_class:project", R"({"ind": "家电", "pl": "别的模式"})");
  (void)inside;
  (void)ascii;
  EXPECT_EQ(analyse(), (QStringList{
                           QString::number(ledger) + "|乙|旧行业|旧线|照明|旧照明线|台账还原|ok",
                           QString::number(tie) + "|丙公司|照明 ||照明|户外照明|灯罩|ok",
                           QString::number(longest) + "|丁有限公司|||照明|户外照明|户外照明|ok",
                           QString::number(nothing) + "|#" + QString::number(nothing) + "||||||-",
                           QString::number(one_char) + "|x|照明X|||||-",
                       }));
}

TEST_F(ModeReclass, WithoutFocusTheFirstTwoIndustriesAreInside) {
  CONFIG.set("view_mode", "industry");
  set_MATRIX_DICT(ojson::parse(R"({"industries": {"A": {"categories": {"a1": []}}, "B": {}, "C": {}}})"));
  add_customer({{"name", "甲"}, {"industry", "A"}});
  add_customer({{"name", "乙"}, {"industry", "B"}});
  // C is third in the dictionary and so outside, while A and B are inside. The note's "A1" matches
  // the term a1 regardless of case.
  const qint64 c = add_customer({{"name", "丙"}, {"industry", "C"}, {"note", "做A1产品"}});
  EXPECT_EQ(analyse(), QStringList{QString::number(c) + "|丙|C||A|a1|a1|ok"});
}

TEST_F(ModeReclass, ProjectModeFoldsProductLinesOneWayAndTakesMoreThanAThousandNames) {
  CONFIG.set("view_mode", "project");
  CONFIG.set("current_industry", "");
  // The current industry is empty, so the proposals take their root from this focus list.
  CONFIG.set("focus_industries", ojson::array({"机床"}));
  ojson categories = ojson::object();
  // The customer under 类目1199, the last of these names, must count as inside, so the list of names
  // may not be cut short however long it grows.
  for (int i = 0; i < 1200; ++i) categories["类目" + std::to_string(i)] = ojson::array();
  categories["ＣＮＣ机床"] = ojson::array({"数控", "车"});
  categories["激光设备"] = ojson::array({"激光切割机"});
  set_INDUSTRY_DICT(ojson{{"categories", categories}});
  // The custom line is compared without its outer spaces, so 我的线 is inside. The blank entry must
  // not take in the customer who has no line.
  CONFIG.set("project_custom_product_lines", ojson::array({"  我的线 ", ""}));
  add_customer({{"name", "甲"}, {"product_line", "ｃｎｃ机床"}});  // full-width letters in another case: inside
  add_customer({{"name", "乙"}, {"product_line", "我的线"}});
  add_customer({{"name", "丙"}, {"product_line", "类目1199"}});
  // Both 数控 and 激光切割机 occur in the note, and the longer word decides the line.
  const qint64 d = add_customer({{"name", "丁"}, {"product_line", "旧线"}, {"note", "数控车床，激光切割机"}});
  const qint64 e = add_customer({{"name", "戊"}});
  EXPECT_EQ(analyse(), (QStringList{QString::number(d) + "|丁||旧线|机床|激光设备|激光切割机|ok",
                                    QString::number(e) + "|戊||||||-"}));
}

TEST_F(ModeReclass, NothingToAnalyse) {
  CONFIG.set("view_mode", "industry");
  // With no industries at all the result is empty, and the customer is not offered as unfiled.
  set_MATRIX_DICT(ojson::object());
  add_customer({{"name", "甲"}});
  EXPECT_TRUE(analyse().isEmpty());
  CONFIG.set("view_mode", "custom_x");
  // A view mode that is neither of the two known ones reads the project dictionary, here with no
  // categories.
  set_INDUSTRY_DICT(ojson{{"categories", ojson::object()}});
  EXPECT_TRUE(analyse().isEmpty());
  set_INDUSTRY_DICT(ojson::parse(R"({"categories": {"a": []}})"));
  CONFIG.set("current_industry", "");
  EXPECT_TRUE(analyse().isEmpty());  // no target industry
}

// The words are laid down beside the read of the customers: the reason of a bad shape
// still reaches the caller whole, and wins over a read that failed meanwhile.
TEST_F(ModeReclass, AWrongDictionaryShapeReachesTheCaller) {
  CONFIG.set("current_industry", "机床");
  struct Case {
    const char* mode;
    const char* matrix;
    const char* dict;
    const char* reason;
  };
  // The rows put the wrong shape at each level: the word list, the categories and the industries.
  // The other mode's dictionary is a plain empty object, so the reason has to come from the one
  // the mode reads.
  const std::vector<Case> cases = {
      {"industry", R"({"industries": {"A": {"categories": {"a1": "不是列表"}}}})", "{}", "词典词表不是列表"},
      {"industry", R"({"industries": {"A": {"categories": ["a1"]}}})", "{}", "词典分类不是对象"},
      {"industry", R"({"industries": ["A"]})", "{}", "行业词典不是对象"},
      {"project", "{}", R"({"categories": {"a1": 3}})", "词典词表不是列表"},
      {"project", "{}", R"({"categories": ["a1"]})", "词典分类不是对象"},
  };
  // The readable round comes first because the dropped table is not restored. In the second round
  // the read fails as well, and the same reason must still be thrown, without a log line about the
  // read.
  for (const bool readable : {true, false}) {
    if (!readable) {
      conn()->execute(QStringLiteral("DROP TABLE customers"));
      conn()->commit();
    }
    for (const Case& c : cases) {
      CONFIG.set("view_mode", c.mode);
      set_MATRIX_DICT(ojson::parse(c.matrix));
      set_INDUSTRY_DICT(ojson::parse(c.dict));
      test::LogCapture log;
      try {
        (void)_analyze_mode_reclass();
        ADD_FAILURE() << c.reason;
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), c.reason);
      }
      EXPECT_FALSE(log.contains("[重分类分析失败] ")) << c.reason;
    }
  }
}

TEST_F(ModeReclass, AnUnreadableTableGivesNothingAndIsLogged) {
  CONFIG.set("view_mode", "industry");
  set_MATRIX_DICT(ojson::parse(R"({"industries": {"A": {}}})"));
  // Both reads fail, and neither failure may hide the other: each leaves its own log line, and the
  // caller gets an empty result instead of an exception.
  conn()->execute(QStringLiteral("DROP TABLE customer_facts"));
  conn()->execute(QStringLiteral("DROP TABLE customers"));
  conn()->commit();
  test::LogCapture log;
  EXPECT_TRUE(analyse().isEmpty());
  EXPECT_TRUE(log.contains("[模式迁移] 读取台账失败 "));
  EXPECT_TRUE(log.contains("[重分类分析失败] "));
}

TEST(ReclassMatcherTest, OnePassFindsTheLongestThenTheCurrentThenTheEarliest) {
  // best returns a position in this list, or -1. The term is the lower-case form that is searched
  // for, and the last field keeps the word as written. The empty term at the end must never match.
  const std::vector<ReclassTerm> index = {
      {"灯", "A", "a", "灯"}, {"路灯", "B", "b", "路灯"}, {"led路灯", "A", "c", "LED路灯"},
      {"路灯", "C", "d", "路灯"}, {"she", "A", "e", "she"}, {"he", "A", "f", "he"}, {"", "A", "g", ""}};
  const ReclassMatcher by_c(index, "C");
  // "路灯" fits positions 0, 1 and 3: the two longer ones tie and 3 belongs to the current industry
  // C. "ushers" holds both she and he, and the longer wins. In "le没d路灯" the broken led leaves 路灯,
  // so the answer is 3 and not 2.
  const std::vector<std::pair<QString, int>> cases = {
      {"没有", -1}, {"一盏灯", 0}, {"路灯", 3}, {"新款led路灯", 2}, {"ushers", 4}, {"the", 5}, {"", -1},
      {"路没灯", 0}, {"sh没e", -1}, {"le没d路灯", 3}, {"没he没", 5}};  // a unit of no term breaks a match
  for (const auto& [text, want] : cases) EXPECT_EQ(by_c.best(text), want) << text.toStdString();
  EXPECT_EQ(ReclassMatcher(index, "X").best("路灯"), 1);  // no current industry: the earlier
}

// A large dictionary of overlapping words against a plain scan of every term: the
// failure links must find a term that starts inside an unfinished longer one.
TEST(ReclassMatcherTest, AgreesWithAPlainScanOverThousandsOfOverlappingTerms) {
  const QString syllables = QStringLiteral("光电灯照明户外景观智能控制驱动");
  std::vector<ReclassTerm> index;
  for (int k = 0; k < 3000; ++k) {
    QString w;
    // The digits of x in base 15, the number of syllables, pick the characters, so words run from
    // two to five of them and often overlap. For k = 0, x is 13, which gives 驱 and then 光, and the
    // next line adds "0".
    for (int i = 0, x = k * 7919 + 13; i < 2 + k % 4; ++i, x /= int(syllables.size())) w += syllables[x % syllables.size()];
    if (k % 5 == 0) w += QString::number(k % 7);
    index.push_back({w, k % 3 ? QStringLiteral("A") : QStringLiteral("B"), QString(), w});
  }
  // The reference answer: a longer term replaces the best, an equally long one does so only when
  // it brings B in place of another industry. Otherwise the earliest stays.
  const auto plain = [&](const QString& text) {
    int best = -1;
    for (int i = 0; i < int(index.size()); ++i) {
      if (!text.contains(index[i].term)) continue;
      if (best < 0 || index[i].term.size() > index[best].term.size() ||
          (index[i].term.size() == index[best].term.size() && index[i].industry == "B" && index[best].industry != "B"))
        best = i;
    }
    return best;
  };
  const ReclassMatcher matcher(index, "B");
  for (int t = 0; t < 300; ++t) {
    QString text;
    // Unsigned arithmetic wraps by definition, so each t yields the same text on every run and a
    // failure can be repeated.
    std::uint32_t x = std::uint32_t(t) * 104729u + 7u;
    // Texts have 3 to 11 characters. The digits mixed in run from 0 to 6, the same range as the
    // suffixes of the terms, so terms ending in a digit can be hit too.
    for (int i = 0; i < 3 + t % 9; ++i, x = x * 31u + 17u)
      text += (x >> 3) % 6 == 0 ? QChar(u'0' + (x >> 5) % 7) : syllables[((x >> 4) & 0x7fff) % syllables.size()];
    EXPECT_EQ(matcher.best(text), plain(text)) << text.toStdString();
  }
}

}  // namespace
}  // namespace vm
