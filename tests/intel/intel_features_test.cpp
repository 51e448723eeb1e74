/*
 * Tests the word tables behind the news rules and the functions that read features from free text:
 * country, region, company name, action, downstream buckets, product families and demand
 * scenarios. The table test fixes sizes and cross-references between tables, since a key
 * misspelled in one of them would simply not match. The other tests run fixed sentences, where an
 * empty string, an empty set or the action 其他 means nothing was found.
 */
#include <gtest/gtest.h>

#include "intel/intel_features.h"
#include "intel/intel_tables.h"

namespace vm::test {
namespace {

QSet<QString> set_of(std::initializer_list<const char*> words) {
  QSet<QString> s;
  for (const char* w : words) s.insert(QString::fromUtf8(w));
  return s;
}

TEST(IntelTables, ShapesTheRulesRelyOn) {
  EXPECT_EQ(_P1_COUNTRY_ALIASES().size(), 79);
  EXPECT_EQ(_P1_COUNTRY_SET().size(), 63);
  EXPECT_FALSE(_P1_COUNTRY_SET().contains(QStringLiteral("中国")));
  // 印度尼西亚 contains 印度, so it must be tried first for such a text to give 印尼.
  EXPECT_EQ(_P1_COUNTRY_ALIASES().front().key, QStringLiteral("印度尼西亚"));
  EXPECT_EQ(_P1_DOMESTIC_WORDS().size(), 55);
  qsizetype bucket_words = 0, family_words = 0;
  QSet<QString> seen;
  for (const auto& r : _P1_DOWNSTREAM_BUCKETS()) {
    bucket_words += r.words.size();
    // The bucket's words are added only after all of them are checked, so this finds words shared
    // between buckets.
    for (const auto& w : r.words) EXPECT_FALSE(seen.contains(w)) << w.toStdString();
    for (const auto& w : r.words) seen.insert(w);
  }
  for (const auto& r : _P1_PRODUCT_FAMILIES()) family_words += r.words.size();
  EXPECT_EQ(bucket_words, 145);
  EXPECT_EQ(family_words, 91);
  // ASSERT, as the loop below indexes both tables with the same i.
  ASSERT_EQ(_P1_PRODUCT_DOWNSTREAM().size(), _P1_PRODUCT_FAMILIES().size());
  for (qsizetype i = 0; i < _P1_PRODUCT_DOWNSTREAM().size(); ++i) {
    EXPECT_EQ(_P1_PRODUCT_DOWNSTREAM()[i].key, _P1_PRODUCT_FAMILIES()[i].key);
    for (const auto& b : _P1_PRODUCT_DOWNSTREAM()[i].words) {
      EXPECT_TRUE(std::any_of(_P1_DOWNSTREAM_BUCKETS().begin(), _P1_DOWNSTREAM_BUCKETS().end(),
                              [&b](const WordRow& r) { return r.key == b; }))
          << b.toStdString();
    }
  }
  for (const auto& r : _P1_REGIONS()) {
    for (const auto& c : r.words) EXPECT_TRUE(_P1_COUNTRY_SET().contains(c)) << c.toStdString();
  }
}

// A foreign country wins over a domestic place, so 深圳企业赴越南建厂 gives 越南. 东南亚市场 must not be read as
// the 南亚 it contains, and 欧洲和中东 gives 中东 although 欧洲 stands first. A postponement outranks the
// plan it concerns: 项目暂缓，原计划扩产 is 暂缓.
TEST(IntelFeatures, CountryRegionEntityAndAction) {
  const struct {
    const char* text;
    const char* country;
    const char* region;
    const char* entity;
    const char* action;
  } cases[] = {
      {"", "", "", "", "其他"},
      {"印度尼西亚新工厂投产", "印尼", "", "", "投产"},
      {"印度和越南", "印度", "", "", "其他"},
      {"在越南，与印尼", "越南", "", "", "其他"},
      {"雅加达", "印尼", "", "", "其他"},
      {"深圳工厂扩产", "中国", "", "", "扩产"},
      {"深圳企业赴越南建厂", "越南", "", "", "建厂"},
      {"东南亚市场", "", "东南亚", "", "其他"},
      {"南亚市场", "", "南亚", "", "其他"},
      {"欧洲和中东", "", "中东", "", "其他"},
      {"东盟", "", "东南亚", "", "其他"},
      {"据深圳某某机械有限公司介绍", "中国", "", "深圳某某机械有限公司", "其他"},
      {"公告拟由某某集团收购", "", "", "某某集团", "融资"},
      {"由公告某某集团", "", "", "公告某某集团", "其他"},
      {"项目暂缓，原计划扩产", "", "", "", "暂缓"},
      {"取消订单", "", "", "", "暂缓"},
      {"参展后获得订单", "", "", "", "参展"},
      {"订单增长，计划参展", "", "", "", "采购"},
      {"计划扩产并新建厂房", "", "", "", "扩产"},
      {"ipo 募集", "", "", "", "其他"},
  };
  for (const auto& k : cases) {
    const QString t = QString::fromUtf8(k.text);
    EXPECT_EQ(_p1_country_of_text(t), QString::fromUtf8(k.country)) << k.text;
    EXPECT_EQ(_p1_region_of_text(t), QString::fromUtf8(k.region)) << k.text;
    EXPECT_EQ(_p1_extract_entity(t), QString::fromUtf8(k.entity)) << k.text;
    EXPECT_EQ(_p1_extract_action(t), QString::fromUtf8(k.action)) << k.text;
  }
  EXPECT_EQ(_p1_region_of_country(QStringLiteral("印尼")), QStringLiteral("东南亚"));
  for (const char* none : {"土耳其", "迪拜", "中国", ""}) EXPECT_EQ(_p1_region_of_country(QString::fromUtf8(none)), QString());
  QString long_name;
  // All characters are alike, so the expected value pins how many are kept, not which end is cut.
  for (int i = 0; i < 30; ++i) long_name += QStringLiteral("甲");
  // The name part holds at most 24 characters before the suffix.
  EXPECT_EQ(_p1_extract_entity(long_name + QStringLiteral("有限公司")), long_name.left(24) + QStringLiteral("有限公司"));
}

TEST(IntelFeatures, BucketsFamiliesAndDemands) {
  EXPECT_EQ(_p1_buckets(QStringLiteral("新能源车电池托盘")), set_of({"汽车零部件", "新能源", "物流仓储"}));
  // Latin words match by case: pcb finds nothing and PCB finds 3C电子.
  EXPECT_EQ(_p1_buckets(QStringLiteral("pcb")), QSet<QString>());
  EXPECT_EQ(_p1_buckets(QStringLiteral("PCB")), set_of({"3C电子"}));
  EXPECT_EQ(_p1_families(QStringLiteral("激光焊接机")), set_of({"激光", "焊接"}));
  EXPECT_EQ(_p1_families(QString()), QSet<QString>());
  EXPECT_EQ(_p1_demands_of(QStringLiteral("工程机械在扩，新能源也在涨")),
            (QStringList{QStringLiteral("工程机械"), QStringLiteral("新能源")}));
  // Scenarios come back in the order the text names them, as the swapped sentence shows.
  EXPECT_EQ(_p1_demands_of(QStringLiteral("新能源与工程机械")),
            (QStringList{QStringLiteral("新能源"), QStringLiteral("工程机械")}));
  EXPECT_EQ(_p1_demands_of(QString()), QStringList());
  // Sorted by code point, which puts the digit 3 before the Chinese characters.
  EXPECT_EQ(join_sorted_keys(set_of({"模具", "3C电子", "机器人"})), QStringLiteral("3C电子、机器人、模具"));
}

TEST(IntelFeatures, HugeTextWithEmojiAndControlsIsReadWithoutTrouble) {
  QString t;
  // Each round adds six UTF-16 units, two of them for the emoji, so 60,000 units of noise precede
  // the sentence, and none of it may end up in the entity.
  for (int i = 0; i < 10000; ++i) t += QStringLiteral("😀\x01\u200b\r\n");
  t += QStringLiteral("越南某某有限公司扩产");
  EXPECT_EQ(_p1_country_of_text(t), QStringLiteral("越南"));
  EXPECT_EQ(_p1_extract_entity(t), QStringLiteral("越南某某有限公司"));
  EXPECT_EQ(_p1_extract_action(t), QStringLiteral("扩产"));
}

}  // namespace
}  // namespace vm::test
