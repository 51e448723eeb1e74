// Exhibitor lists cut into product buckets and their peer blocks.
#include <gtest/gtest.h>

#include "ammo/product_buckets.h"
#include "core/config_store.h"
#include "exhibitions/dictionaries.h"
#include "support/document_fixtures.h"
#include "support/work_folder.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

// The third field of each row stays empty; bucketing is tested on company and product alone.
std::vector<ExhibitorRow> rows_of(std::initializer_list<std::pair<const char*, const char*>> rows) {
  std::vector<ExhibitorRow> out;
  for (const auto& [company, product] : rows) out.push_back({S(company), S(product), {}});
  return out;
}

// The blocks' contents, one a line.
std::string contents(const BucketBlocks& b) {
  // Joined into one std::string so that a mismatch prints as readable text; lines() builds the
  // expected side in the same way.
  QStringList out;
  for (const PeerBlock& p : b.blocks) out << p.content;
  return out.join('\n').toStdString();
}
std::string lines(const QStringList& l) { return l.join('\n').toStdString(); }

// The dictionaries are global state, so the fixture resets them before setting its own and again
// when the test ends.
class ProductBuckets : public test::WorkFolderTest {
 protected:
  ProductBuckets() {
    _reset_dictionaries();
    // 机床 carries a null and an empty keyword that must be passed over: an empty text is contained
    // in every name and would draw all companies there. 焊接 has no keywords and can be reached by
    // its name only.
    set_INDUSTRY_DICT(ojson::parse(R"({"categories": {
      "激光设备": ["激光", "laser cut"],
      "机床": ["数控", "CNC", null, ""],
      "刀具": ["刀片"],
      "焊接": []
    }})"));
    // 坏条目 is no map, but it does no harm until it is chosen as the current industry.
    set_MATRIX_DICT(ojson::parse(R"({"industries": {
      "五金工具": {"categories": {"手动工具": ["扳手", "钳"], "电动工具": ["电钻"]}},
      "坏条目": "not a map"
    }})"));
  }
  ~ProductBuckets() override { _reset_dictionaries(); }
};

// Keywords of all categories are tried on name and product together before any category name is.
// 焊接刀具 hits no keyword, so the names are tried, and 刀具 wins because it stands before 焊接 in the
// dictionary.
TEST_F(ProductBuckets, BucketOfACompanyTable) {
  struct Case {
    const char* view_mode;  // nullptr: the key is absent
    const char* industry;
    const char* name;
    const char* product;
    const char* bucket;
  } cases[] = {
      {nullptr, "", "机床之家", "激光切割", "激光设备"},       // a keyword beats an earlier name
      {"project", "", "数控激光", "", "激光设备"},            // the first category with a keyword hit
      {"project", "", "大连CNC", "", "机床"},
      {"project", "", "大连cnc", "", "机床"},                 // both sides lower-cased
      {"project", "", "ACME LASER", "CUT TOOLS", "激光设备"},  // a keyword across the join
      {"project", "", "焊接之家", "", "焊接"},                // the name pass, an empty keyword list
      {"project", "", "焊接刀具", "", "刀具"},                // names in dictionary order
      {"project", "", "青岛海达", "贸易", "其他"},
      {"project", "", "", "", "其他"},
      {"project", "", " 　", "\t", "其他"},
      {"industry", "五金工具", "宁波扳手厂", "", "手动工具"},
      {"industry", "五金工具", "电动工具城", "", "电动工具"},
      {"industry", "五金工具", "数控激光", "", "其他"},        // the show dictionary is not used
      {"industry", "没有的行业", "宁波扳手厂", "", "其他"},
      {"custom", "", "大连CNC", "", "机床"},
  };
  for (const Case& c : cases) {
    // The setting outlives a case, so an absent key has to be erased explicitly. The first case
    // then shows that an absent view_mode uses the show dictionary, as project does.
    if (c.view_mode)
      CONFIG.set("view_mode", c.view_mode);
    else
      CONFIG.erase("view_mode");
    CONFIG.set("current_industry", c.industry);
    EXPECT_EQ(bucket_company(S(c.name), S(c.product)), S(c.bucket)) << c.name << " / " << c.product;
  }
  // Null strings are treated like empty ones.
  EXPECT_EQ(bucket_company(QString(), QString()), S("其他"));
}

TEST_F(ProductBuckets, MalformedDictionariesFailTheCall) {
  // A keyword that is a number, keywords that are no list, and categories that are no map. In the
  // first, 数控 would already match 大连数控, yet the 7 after it still has to fail the call, unlike the
  // null in the fixture's dictionary.
  const char* dicts[] = {
      R"({"categories": {"机床": ["数控", 7]}})",
      R"({"categories": {"机床": "数控"}})",
      R"({"categories": ["机床"]})",
  };
  for (const char* d : dicts) {
    set_INDUSTRY_DICT(ojson::parse(d));
    EXPECT_THROW(bucket_company(S("大连数控"), {}), BucketDictError) << d;
    // One bad entry fails the whole build; the companies are not filed under 其他 instead.
    EXPECT_THROW(build_bucket_blocks(rows_of({{"大连数控", ""}})), BucketDictError) << d;
  }
  // The same matrix dictionary serves the other industry tests without trouble; it fails here
  // because the malformed entry is the one selected.
  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_industry", "坏条目");
  EXPECT_THROW(bucket_company(S("宁波扳手厂")), BucketDictError);
  set_MATRIX_DICT(ojson::parse(R"({"industries": ["五金工具"]})"));
  EXPECT_THROW(bucket_company(S("宁波扳手厂")), BucketDictError);
}

TEST_F(ProductBuckets, BlocksAndDirectory) {
  CONFIG.set("view_mode", "project");
  const BucketBlocks b = build_bucket_blocks(rows_of({
      {"青岛海达贸易", ""},      // 其他 appears first
      {"激光一号", ""},
      {"激光二号", ""},
      {"激光三号", ""},
      {" 激光一号 ", ""},        // the same name after trimming
      {"激光四号", ""},
      {"激光五号", ""},
      {"激光六号", ""},
      {"数控一号", "刀片"},      // a keyword of 机床 in the name wins over 刀具's in the product
      {"一号机", "刀片"},
      {"一号机", "激光"},        // the same company in a second bucket
      {"安达", "激光"},          // fewer than 3 characters
      {"🚀🚀", "激光"},          // 2 code points
      {"", "激光"},
      {"刀具城", "刀片"},
  }));
  // Compared as dumped text so that the order of the keys counts: buckets stand in order of first
  // appearance, with 其他 in front. 激光设备 has seven names because the padded 激光一号 is merged and 一号机
  // joins from its second row.
  EXPECT_EQ(b.buckets.dump(),
            ojson::parse(R"({"其他": ["青岛海达贸易"],
                             "激光设备": ["激光一号", "激光二号", "激光三号", "激光四号", "激光五号", "激光六号", "一号机"],
                             "机床": ["数控一号"],
                             "刀具": ["一号机", "刀具城"]})").dump());
  // Blocks follow the dictionary instead, with 其他 last and shown as 未分类. 焊接 has no company and
  // gets no block. Seven names exceed five, so five are listed and 等 follows.
  EXPECT_EQ(contents(b), lines(QStringList({S("激光设备：现场 7 家参展，含 激光一号、激光二号、激光三号、激光四号、激光五号 等"),
                                      S("机床：现场 1 家参展（数控一号）"), S("刀具：现场 2 家参展（一号机、刀具城）"),
                                      S("未分类：现场 1 家参展（青岛海达贸易）")})));
  // Fatal on a mismatch, because the checks below index up to blocks[3].
  ASSERT_EQ(b.blocks.size(), 4u);
  // For 其他 the product line is empty and only bucket_name keeps the name; a real category fills
  // both, as the two checks on 机床 show.
  EXPECT_EQ(b.blocks[3].to_json().dump(),
            ojson::parse(R"({"content": "未分类：现场 1 家参展（青岛海达贸易）", "dimension": "同行",
                             "product_line": "", "bucket_name": "其他", "quote": "", "need_check": false})").dump());
  EXPECT_EQ(b.blocks[1].product_line, S("机床"));
  EXPECT_EQ(b.blocks[1].bucket_name, S("机床"));
}

// Up to five names stand in brackets as the full list; from the sixth on the wording changes to 含
// … 等 and still shows five, while the count gives the true number.
TEST_F(ProductBuckets, FiveNamesInFullSixWithEtc) {
  const BucketBlocks five = build_bucket_blocks(
      rows_of({{"激光甲厂", ""}, {"激光乙厂", ""}, {"激光丙厂", ""}, {"激光丁厂", ""}, {"激光戊厂", ""}}));
  EXPECT_EQ(contents(five), lines(QStringList({S("激光设备：现场 5 家参展（激光甲厂、激光乙厂、激光丙厂、激光丁厂、激光戊厂）")})));
  const BucketBlocks six = build_bucket_blocks(rows_of(
      {{"激光甲厂", ""}, {"激光乙厂", ""}, {"激光丙厂", ""}, {"激光丁厂", ""}, {"激光戊厂", ""}, {"激光己厂", ""}}));
  EXPECT_EQ(contents(six), lines(QStringList({S("激光设备：现场 6 家参展，含 激光甲厂、激光乙厂、激光丙厂、激光丁厂、激光戊厂 等")})));
}

TEST_F(ProductBuckets, NoUsableCompanyGivesNothing) {
  std::vector<ExhibitorRow> rows;
  // Each name is 安 plus a different character: distinct, so no row is lost as a duplicate, but one
  // short of the three characters a company needs. The product 激光 would match otherwise.
  for (int i = 0; i < 25; ++i) rows.push_back({QString(QChar(0x5B89)) + QChar(0x4E00 + i), S("激光"), {}});
  // Makes sure that the empty result below comes from the names and not from a list under the
  // threshold.
  ASSERT_GE(int(rows.size()), BUCKET_THRESHOLD);
  const BucketBlocks b = build_bucket_blocks(rows);
  EXPECT_TRUE(b.blocks.empty());
  // An empty object, not null.
  EXPECT_EQ(b.buckets, ojson::object());
  EXPECT_TRUE(build_bucket_blocks({}).blocks.empty());
}

// 永康电钻厂 is the first row, yet 手动工具 leads because the matrix lists it before 电动工具. 老虎钳之家 gets there
// through the one-character keyword 钳.
TEST_F(ProductBuckets, IndustryEditionWritesTheMatrixCategoriesInTheirOrder) {
  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_industry", "五金工具");
  const BucketBlocks b =
      build_bucket_blocks(rows_of({{"永康电钻厂", ""}, {"宁波扳手厂", ""}, {"青岛海达贸易", ""}, {"老虎钳之家", ""}}));
  EXPECT_EQ(contents(b), lines(QStringList({S("手动工具：现场 2 家参展（宁波扳手厂、老虎钳之家）"),
                                      S("电动工具：现场 1 家参展（永康电钻厂）"), S("未分类：现场 1 家参展（青岛海达贸易）")})));
}

// Rules that gave wrong results as first written: a bucket listed twice among the product
// lines gave two identical blocks, and a category without a name filed its companies
// under a bucket whose block has no label.
TEST_F(ProductBuckets, EachBucketOnceAndNamelessCategoriesFileUnderOther) {
  // The same three companies go through every case. Where a category has an empty or blank name,
  // 杂项贸易行 still hits its keyword but lands in 其他, making two companies there with 青岛海达贸易.
  struct Case {
    const char* name;
    const char* dict;
    QStringList product_lines;  // the show dictionary read last, when the one in force is empty
    QStringList blocks;
  } cases[] = {
      {"a category named 其他", R"({"categories": {"机床": ["数控"], "其他": ["杂项"]}})", {},
       {S("机床：现场 1 家参展（大连数控厂）"), S("未分类：现场 2 家参展（杂项贸易行、青岛海达贸易）")}},
      {"其他 among the product lines", R"({"categories": {}})", {S("其他"), S("机床"), S("其他")},
       {S("未分类：现场 3 家参展（大连数控厂、杂项贸易行、青岛海达贸易）")}},
      {"a category without a name", R"({"categories": {"": ["杂项"], "机床": ["数控"]}})", {},
       {S("机床：现场 1 家参展（大连数控厂）"), S("未分类：现场 2 家参展（杂项贸易行、青岛海达贸易）")}},
      {"a category with a blank name", R"({"categories": {" ": ["杂项"], "机床": ["数控"]}})", {},
       {S("机床：现场 1 家参展（大连数控厂）"), S("未分类：现场 2 家参展（杂项贸易行、青岛海达贸易）")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set in each case, also to an empty list, so that the lines of the second case do not reach
    // the later ones.
    set_PRODUCT_LINES(c.product_lines);
    set_INDUSTRY_DICT(ojson::parse(c.dict));
    const BucketBlocks b = build_bucket_blocks(rows_of({{"大连数控厂", ""}, {"杂项贸易行", ""}, {"青岛海达贸易", ""}}));
    EXPECT_EQ(contents(b), lines(c.blocks));
    // The directory must be free of nameless buckets too, not only the blocks.
    EXPECT_FALSE(b.buckets.contains(""));
    EXPECT_FALSE(b.buckets.contains(" "));
  }
}

TEST_F(ProductBuckets, FromTheWorkbookToTheBlocks) {
  using Cell = test::FixtureCell;
  std::vector<std::vector<Cell>> rows = {{Cell(S("展商名称")), Cell(S("展品范围")), Cell(S("联系人"))}};
  for (int i = 0; i < 12; ++i) rows.push_back({Cell(QStringLiteral("华东激光%1号").arg(i)), Cell(S("光纤激光器")), Cell(S("王"))});
  // 东北重工 matches nothing by itself; these rows reach 机床 only if the product column is read. The
  // empty contact cell must not cost the row.
  for (int i = 0; i < 8; ++i) rows.push_back({Cell(QStringLiteral("东北重工%1号").arg(i)), Cell(S("数控车床")), Cell()});
  test::write_workbook(wf.work() + "/list.xlsx", {{S("名录"), rows}});
  const auto list = parse_excel_rows(wf.work() + "/list.xlsx");
  // 12 + 8 = 20 rows meet the threshold exactly, which also shows that the header row is not
  // counted as a company.
  ASSERT_EQ(int(list.size()), BUCKET_THRESHOLD);
  EXPECT_EQ(contents(build_bucket_blocks(list)),
            lines({S("激光设备：现场 12 家参展，含 华东激光0号、华东激光1号、华东激光2号、华东激光3号、华东激光4号 等"),
                         S("机床：现场 8 家参展，含 东北重工0号、东北重工1号、东北重工2号、东北重工3号、东北重工4号 等")}));
}

}  // namespace
}  // namespace vm
