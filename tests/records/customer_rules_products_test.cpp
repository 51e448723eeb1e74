/*
 * Checks how a free-text product list is reduced to a few short names. merge_product_items splits
 * the text, drops services and processes, cleans the items and, given a family table, replaces
 * them by family names found through keywords. The table can be built in code or read from JSON,
 * and the last test runs the shipped configuration through the same path.
 */
#include <gtest/gtest.h>

#include "records/product_families.h"

#include <QFile>
#include <QFileInfo>

using namespace vm;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// Model codes and short bracketed notes are removed. A note of 17 characters goes with its
// brackets, while one of 24 stays and loses only its 3000W. Of a company ending just 公司 goes, so
// 有限 and 集团 remain. An item that was only a code becomes empty.
TEST(CustomerRulesProducts, CleanItem) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"KX-200工业机器人（六轴）", "工业机器人"},
      {"数控机床销售代理", "数控机床"},
      {"包装机械有限公司", "包装机械有限"},
      {"注塑机产品系列", "注塑机"},
      {"华东区分公司", "华东区"},
      {"机床工厂", "机床"},
      {"机器人集团公司", "机器人集团"},
      {"激光切割机(含3000W光纤激光器及配套冷水机)", "激光切割机"},
      {"激光切割机（含3000W光纤激光器及配套冷水机和除尘设备一套）", "激光切割机（含光纤激光器及配套冷水机和除尘设备一套）"},
      {"ABC-123", ""},
      {"不锈钢管材加工厂", "不锈钢管材加工"},
      {"精细化工厂", "精细化工"},
      {"  - 伺服电机 / ", "伺服电机"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(_clean_product_item(S(c.in)), S(c.out)) << c.in;
}

// The empty keyword in the first family must be skipped: it is contained in any text, and 车床 would
// otherwise match 机器人.
TEST(CustomerRulesProducts, MatchFamily) {
  const FamilyTable table = {{S("机器人"), {S(""), S("机器人")}}, {S("焊接机器人"), {S("焊接机器人")}}, {S("空"), {}}};
  EXPECT_EQ(_match_family(S("焊接机器人"), table), S("机器人"));  // the first family in table order
  EXPECT_EQ(_match_family(S("车床"), table), S(""));
  EXPECT_EQ(_match_family(S("机器人"), {}), S(""));
}

TEST(CustomerRulesProducts, MergeItems) {
  const FamilyTable table = {{S("机器人"), {S("机器人")}}, {S("机床"), {S("车床"), S("加工中心"), S("铣床")}}};
  const QString mixed = S("KX-200工业机器人、六轴机器人、焊接、数控车床(进口)、加工中心；立式加工中心、机床销售");
  // Families are ranked by hits, not by position: 数控车床, 加工中心 and 立式加工中心 give 机床 three, which puts
  // it ahead of 机器人 with two, although robots come first in both the text and the table.
  EXPECT_EQ(merge_product_items(mixed, 5, table), (QStringList{S("机床"), S("机器人")}));
  EXPECT_EQ(merge_product_items(mixed),
            (QStringList{S("工业机器人"), S("六轴机器人"), S("数控车床"), S("加工中心"), S("立式加工中心")}));

  const QString twice = S("激光切割机、折弯机、激光切割机、折弯机");
  // Without a table the items keep the order of their first appearance, and repeats are merged.
  EXPECT_EQ(merge_product_items(twice), (QStringList{S("激光切割机"), S("折弯机")}));
  EXPECT_EQ(merge_product_items(twice, 1), QStringList{S("激光切割机")});
  // A limit of 0 gives the same five items as the default, while a negative limit is raised to
  // one.
  EXPECT_EQ(merge_product_items(mixed, 0).size(), 5);
  EXPECT_EQ(merge_product_items(mixed, -3).size(), 1);

  // Whole items are rejected for being a service, so 机床销售公司 yields nothing rather than 机床, and 焊接
  // alone is a process while 焊接机器人 is a product. Names of one character or of thirteen are dropped
  // too.
  const struct {
    const char* text;
    QStringList out;
  } cases[] = {
      {"设备维修、安装调试、上门服务、机床上下料、焊接机器人/码垛机器人", {S("焊接机器人"), S("码垛机器人")}},
      {"汽车零部件加工、模具制造、冲压件", {S("汽车零部件"), S("模具"), S("冲压件")}},
      {"机床销售公司", {}},
      {"、，,；;\n/", {}},
      {"", {}},
      {"甲、一二三四五六七八九十一二三", {}},
      {"焊接、焊接机器人", {S("焊接机器人")}},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_product_items(S(c.text)), c.out) << c.text;

  // A family name longer than 12 characters never appears.
  const FamilyTable long_name = {{S("一二三四五六七八九十一二三"), {S("机")}}};
  EXPECT_EQ(merge_product_items(S("折弯机"), 5, long_name), QStringList());
}

// Table rows keep the order of the JSON members, which matters because the first matching family
// wins. A null member becomes a family without keywords and so matches nothing.
TEST(CustomerRulesProducts, FamilyTablesFromJson) {
  const ojson families = ojson::parse(R"({"机器人": ["机器人", "机械臂"], "空": [], "无表": null})");
  const FamilyTable t = family_table_from_json(families);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], (std::pair<QString, QStringList>{S("机器人"), {S("机器人"), S("机械臂")}}));
  EXPECT_TRUE(t[1].second.isEmpty() && t[2].second.isEmpty());
  EXPECT_TRUE(family_table_from_json(ojson()).empty());
  EXPECT_EQ(merge_product_items(S("六轴机械臂、焊接机器人"), 5, families), QStringList{S("机器人")});
  // A keyword that is not a text: the whole merge gives nothing.
  EXPECT_THROW(family_table_from_json(ojson::parse(R"({"x": [1]})")), std::invalid_argument);
  // Here the exception does not reach the caller: even the valid keyword 臂, which fits the text,
  // yields no result.
  EXPECT_EQ(merge_product_items(S("六轴机械臂"), 5, ojson::parse(R"({"x": ["臂", 1]})")), QStringList());
}

TEST(CustomerRulesProducts, ShippedFamilyFile) {
  // Without the variable the root is found from this source file's own path, two directories up.
  QString root = qEnvironmentVariable("VM_SOURCE_DIR");
  if (root.isEmpty()) root = QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + S("/../..");
  QFile f(root + S("/resources/config/product_families.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const ojson shipped = ojson::parse(f.readAll().toStdString());
  ASSERT_TRUE(shipped["industries"].is_object());
  // An industry holds its families under "families", or as its own list-valued members.
  const auto families_of = [](const ojson& node) {
    if (node.contains("families") && node["families"].is_object()) return node["families"];
    ojson out = ojson::object();
    for (auto it = node.begin(); it != node.end(); ++it)
      if (it->is_array()) out[it.key()] = it.value();
    return out;
  };
  // Walks the file's own list, so a newly added industry is covered too. A keyword that is not
  // text would throw here.
  for (auto it = shipped["industries"].begin(); it != shipped["industries"].end(); ++it)
    EXPECT_FALSE(family_table_from_json(families_of(it.value())).empty()) << it.key();
  const ojson automation = families_of(shipped["industries"]["工业自动化"]);
  // Depends on the shipped families of 工业自动化, so editing them can change this expectation.
  EXPECT_EQ(merge_product_items(S("六轴机器人、数控车床、立式加工中心、光纤激光切割机"), 2, automation),
            (QStringList{S("机床"), S("机器人")}));
}
