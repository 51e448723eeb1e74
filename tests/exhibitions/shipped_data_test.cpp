/*
 * Runs the sample configuration tables through the program's own readers and checks both their
 * content and what the classifier, the cluster ids and the schedule syncs make of them. The
 * fixture gives a test its own copy of the tables and fresh dictionaries. From there the tests
 * steer the code through the shared CONFIG: view_mode picks the project or the industry edition,
 * and current_industry picks the industry inside the latter. These keys have to be set before the
 * call that depends on them. A failure can therefore come from an edited table as well as from
 * changed code.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>

#include "exh_fixture.h"
#include "exhibitions/classification.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/exh_tables.h"
#include "exhibitions/schedule_sync.h"

namespace vm {
namespace {

// The sample tables shipped in resources/config, read through the program's readers.
class ShippedData : public test::ExhTest {
 protected:
  // The dictionaries are state shared by the tests, as set_MATRIX_DICT and set_INDUSTRY_DICT below
  // show. They are reset before the copy and again in the destructor, so neither an earlier test's
  // tables nor these reach the next test.
  ShippedData() {
    _reset_dictionaries();
    src = wf.copy_shipped_config();
  }
  ~ShippedData() override { _reset_dictionaries(); }
  QString src;
};

TEST_F(ShippedData, TwinsMatchTheirTables) {
  ASSERT_TRUE(QDir(src).exists()) << src.toStdString();
  int twins = 0;
  // The path is relative, so this walks the config folder under the current directory, at any
  // depth.
  QDirIterator it(QStringLiteral("config"), {QStringLiteral("*.json.bin")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString twin = it.next();
    // Dropping four characters removes ".bin": "config/a.json.bin" becomes "config/a.json".
    const QString plain = twin.chopped(4);
    ASSERT_TRUE(QFile::exists(plain)) << plain.toStdString();
    // The reader gets the plain name, while the expected value is parsed straight from the plain
    // file. If the reader takes its data from the twin, a twin that lags behind its table shows up
    // as a difference.
    EXPECT_EQ(_read_cfg_json(plain), ojson::parse(wf.read(plain).toStdString())) << twin.toStdString();
    ++twins;
  }
  // Without this floor the test would pass on a folder with no twins, because the loop body would
  // not run at all.
  EXPECT_GE(twins, 10);
}

TEST_F(ShippedData, BothEditionsHaveSchedulesAndDictionaries) {
  // A fixed day keeps the "nearest" lookups below independent of the real clock; it lies before
  // the March 2027 batch expected further down.
  set_exh_today(d("2027-01-05"));
  const ScheduleMap lantour = _load_org_events(QStringLiteral("industry"));
  const ScheduleMap qingke = _load_org_events(QStringLiteral("project"));
  ASSERT_FALSE(lantour->empty());
  ASSERT_FALSE(qingke->empty());
  // The chain map's keys are the industry organizer's industry names.
  for (const auto& [industry, scenarios] : LANTOUR_CHAIN_MAP())
    EXPECT_TRUE(lantour->contains(industry.toStdString())) << industry.toStdString();

  EXPECT_FALSE(nearest_exhibition_for(QStringLiteral("工业机械")).isEmpty());
  EXPECT_FALSE(nearest_exhibition_for(QStringLiteral("工业/机床展"), QStringLiteral("project")).isEmpty());
  // Shows of one batch share a cluster across industries.
  CONFIG.set("view_mode", "industry");
  // Both shows have the same dates and country, so the id must come out equal although one sells
  // machinery and the other furniture.
  EXPECT_EQ(radar_cluster_id("2027越南（胡志明）工业机械展"), radar_cluster_id("2027越南（胡志明）软装家具展"));
  // The id is start day, end day and country joined with "|". The city 胡志明 from the show's name is
  // not part of it.
  EXPECT_EQ(radar_cluster_id("2027越南（胡志明）工业机械展"), QStringLiteral("2027-03-10|2027-03-12|越南"));

  const ojson matrix = load_matrix_dict();
  EXPECT_GE(matrix["industries"].size(), 4u);
  EXPECT_FALSE(matrix["exhibition_batches"].empty());
  for (const char* show : {"青机展", "青食展", "居博会", "青车展"})
    EXPECT_FALSE(load_industry_dict(QString::fromUtf8(show))["categories"].empty()) << show;
  EXPECT_FALSE(load_product_families("工业/机床展").empty());
  EXPECT_FALSE(load_industry_shows("工业机械")["target_countries"].empty());
}

// Every industry of the industry edition's dictionary offers show batches, and each of
// their shows is one of that industry's shows in the organizer's schedule.
TEST_F(ShippedData, EveryDictionaryIndustryHasShowBatchesOfItsSchedule) {
  const ojson matrix = load_matrix_dict();
  const ojson schedule = _read_cfg_json(QStringLiteral("config/company_dicts/lantour/lantour.json"));
  // Counts shows per industry over all batches, so two shows of one industry in the same batch
  // count as two.
  QHash<QString, int> entries;
  for (const ojson& batch : matrix["exhibition_batches"]) {
    EXPECT_FALSE(batch.value("batch_name", std::string()).empty());
    for (const ojson& entry : batch["countries"]) {
      const std::string industry = entry.value("industry", std::string());
      const std::string show = entry.value("exhibition_name", std::string());
      EXPECT_FALSE(entry.value("country", std::string()).empty()) << show;
      bool scheduled = false;
      // The defaults turn an industry missing from the schedule into an empty event list. The loop
      // then does nothing, scheduled stays false, and the check below reports the industry and
      // show by name instead of an exception ending the test.
      for (const ojson& ev : schedule["industries"].value(industry, ojson::object()).value("events", ojson::array()))
        scheduled = scheduled || ev.value("name", std::string()) == show;
      EXPECT_TRUE(scheduled) << industry << " / " << show;
      ++entries[QString::fromStdString(industry)];
    }
  }
  // Walks the dictionary's industries rather than the counted ones: an industry without a batch is
  // absent from entries, reads as 0 and fails the minimum of two.
  for (auto it = matrix["industries"].begin(); it != matrix["industries"].end(); ++it)
    EXPECT_GE(entries.value(QString::fromStdString(it.key())), 2) << it.key();
}

// The common trade words of every shipped show land in their category by the
// dictionary alone, and a general word does not take a compound from a later category.
TEST_F(ShippedData, DictionariesFileTheCommonTradeWordsOfEveryShow) {
  const ojson matrix = load_matrix_dict();
  // Several rows differ by one word part on purpose. 注塑件 belongs to 橡塑机械与原料, but 注塑模具 to 模具及配套,
  // although both begin with 注塑. The same 注塑件 lands in 塑料与橡胶机械 under the industry edition, so the
  // expected category depends on the show as well as on the words.
  const struct {
    const char* show;  // a show of the project edition, else an industry of the industry edition
    const char* words;
    const char* category;
  } cases[] = {
      {"青机展", "精密数控机床", "金属切削机床"},
      {"青机展", "注塑件", "橡塑机械与原料"},
      {"青机展", "注塑模具", "模具及配套"},
      {"青机展", "钻头、丝锥", "刀具、磨具与耗材"},
      {"青机展", "断路器", "电气系统与基础设备"},
      {"青食展", "调味品", "食材与调味料"},
      {"青食展", "白酒", "饮品与饮料"},
      {"青食展", "宠物零食", "宠物食品与用品"},
      {"居博会", "衣柜", "家具与软装定制"},
      {"居博会", "热水器", "家用电器与智能系统"},
      {"居博会", "防盗门", "门窗与系统定制"},
      {"青车展", "轮胎", "底盘与传动系统"},
      {"青车展", "汽车零部件", "通用零部件与基础件"},
      {"青车展", "激光雷达", "智能网联与汽车电子"},
      {"工业机械 (IME)", "注塑件", "塑料与橡胶机械"},
      {"工业机械 (IME)", "混凝土泵车", "工程与建筑机械"},
      {"工业机械 (IME)", "空压机", "A3 通用机械及零部件"},
      {"电力新能源 (PNE)", "光伏逆变器", "光伏及光热产品"},
      {"电力新能源 (PNE)", "电动自行车", "新能源整车与特种车"},
      {"软装家具 (FFE)", "灯具", "照明灯饰"},
      {"软装家具 (FFE)", "工艺品", "饰品与软装配套"},
      {"宠物用品 (PTE)", "猫爬架", "宠物日常用品与清洁"},
      {"宠物用品 (PTE)", "宠物罐头", "宠物食品与零食"},
  };
  for (const auto& c : cases) {
    const QString show = QString::fromUtf8(c.show);
    // The dictionary itself decides the edition: "工业机械 (IME)" is a key of its industries, while
    // "青机展" is not and loads a dictionary of its own. The mode and the matching dictionary are set
    // together, since the classifier below gets neither as an argument.
    if (matrix["industries"].contains(c.show)) {
      CONFIG.set("view_mode", "industry");
      CONFIG.set("current_industry", c.show);
      set_MATRIX_DICT(matrix);
    } else {
      CONFIG.set("view_mode", "project");
      set_INDUSTRY_DICT(load_industry_dict(show));
    }
    // Only the words are passed and the other two texts stay empty, so the category can come from
    // nothing but them and the dictionary.
    EXPECT_EQ(strict_classify_by_dict(QString(), QString::fromUtf8(c.words), QString(), true).first,
              QString::fromUtf8(c.category))
        << c.show << " / " << c.words;
  }
}

// Every shipped show has its official name: an unnamed one would be matched by no name,
// and the project edition's shows would be read under another show's trade.
TEST_F(ShippedData, EveryShippedShowHasItsNameAndFilesItsOwnTrade) {
  for (const char* mode : {"project", "industry"}) {
    const ScheduleMap org = _load_org_events(QString::fromLatin1(mode));
    // A node without events contributes no names to check. Names are trimmed first, so one made of
    // blanks counts as missing.
    for (const auto& [industry, node] : org->items())
      for (const ojson& ev : node.value("events", ojson::array()))
        EXPECT_FALSE(QString::fromStdString(ev.value("name", std::string())).trimmed().isEmpty()) << mode << " / " << industry;
  }
  CONFIG.set("view_mode", "project");
  const struct {
    const char* show;
    const char* key;
  } shows[] = {{"上海机床展", "工业/机床展"}, {"青岛机床展", "工业/机床展"}, {"上海食品展", "食品饮料展"},
               {"广州居博会", "家居建材展"}, {"重庆车展", "汽车零部件展"}, {"上海汽配展", "汽车零部件展"}};
  // The second argument is the same machine-tool industry for each show. That 上海食品展 still answers
  // 食品饮料展 shows that the show's own name wins over it.
  for (const auto& s : shows)
    EXPECT_EQ(intel_industry_key(QString::fromUtf8(s.show), QStringLiteral("青机展（工业机床）")), QString::fromUtf8(s.key))
        << s.show;
}

// Both syncs take no arguments and write the same CONFIG keys, so the mode and industry must be in
// place before each call. The exact current_exhibition at the end proves that the industry sync
// replaced the pick left by the project sync.
TEST_F(ShippedData, SyncsFillTheWorkingSet) {
  set_exh_today(d("2027-01-05"));
  CONFIG.set("view_mode", "project");
  sync_schedules_from_qingke();
  EXPECT_GE(CONFIG.get("exhibitions").size(), 3u);
  EXPECT_FALSE(CONFIG.get_string("current_exhibition").isEmpty());
  EXPECT_FALSE(PRODUCT_LINES().isEmpty());

  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_industry", "工业机械 (IME)");
  sync_schedules_from_lantour();
  EXPECT_GE(CONFIG.get("exhibitions").size(), 3u);
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("2027越南（胡志明）工业机械展"));
}

}  // namespace
}  // namespace vm
