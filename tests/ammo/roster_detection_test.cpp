// Telling company lists (rosters, protection tables, brand short names) from material.
#include <gtest/gtest.h>

#include <deque>

#include "ammo/roster_detection.h"
#include "support/document_fixtures.h"
#include "support/work_folder.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }
XlsxValue T(const char* s) { return XlsxValue(S(s)); }
// Kept apart from doubles on purpose: the integer 2024 reads as "2024", the double as "2024.0".
XlsxValue I(std::int64_t n) { return XlsxValue(n); }
const XlsxValue N;  // null

// A table of one column of texts.
RosterTable column(std::initializer_list<const char*> values) {
  RosterTable t;
  for (const char* v : values) t.push_back({T(v)});
  return t;
}

// A header row 序号, 公司名称, 联系人, 销售 and ten rows of full names.
RosterTable protection_table() {
  // The company column has ten full names under a header that is none, so its share is 10 / 11 =
  // 0.91, not 1.0.
  RosterTable t = {{T("序号"), T("公司名称"), T("联系人"), T("销售")}};
  const char* names[] = {"青岛海达贸易有限公司", "山东鲁信实业集团", "潍坊第三纺织厂", "烟台海通物流有限公司",
                         "济南泉城食品有限公司", "淄博华光陶瓷集团", "临沂宏达五金厂", "日照港务服务有限公司",
                         "威海蓝海渔业有限公司", "东营胜利石油服务集团"};
  const char* sellers[] = {"张伟", "李娜", "王芳"};
  for (int i = 0; i < 10; ++i) t.push_back({I(i + 1), T(names[i]), T("刘经理"), T(sellers[i % 3])});
  return t;
}

// `full` full names among `n` values of column 0.
RosterTable names_among(int full, int n) {
  // The names differ by their index; 备注 fills the other rows and is no full company name, so the
  // share is full / n.
  RosterTable t;
  for (int i = 0; i < n; ++i) t.push_back({XlsxValue(i < full ? QStringLiteral("青岛第%1贸易有限公司").arg(i) : QStringLiteral("备注"))});
  return t;
}

TEST(RosterDetection, CellTexts) {
  const std::pair<XlsxValue, const char*> cases[] = {
      {N, ""},
      {T("  青岛 海达\u3000"), "青岛 海达"},
      {T("\u00a0Sales\u00a0"), "Sales"},
      {I(2024), "2024"},
      {I(-7), "-7"},
      {XlsxValue(2024.0), "2024.0"},
      {XlsxValue(0.1), "0.1"},
      {XlsxValue(-0.0), "-0.0"},
      {XlsxValue(1e16), "1e+16"},
      {XlsxValue(1.5e-5), "1.5e-05"},
      {XlsxValue(123456789012.5), "123456789012.5"},
      {XlsxValue(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC)), "2024-05-01 00:00:00"},
      {XlsxValue(QDateTime(QDate(2024, 5, 1), QTime(9, 30, 5), Qt::UTC)), "2024-05-01 09:30:05"},
      {XlsxValue(true), "True"},
      {XlsxValue(false), "False"},
      {XlsxValue(XlsxErrorValue{S("#N/A")}), "#N/A"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(_roster_cell_text(value), S(text)) << text;
}

TEST(RosterDetection, VerdictTable) {
  RosterTable titled = protection_table();
  // The header moves to the second row, and 销售 is no longer found there, so owner_col is -1 and
  // the kind becomes 展商名单. rows grows to 12, but the share stays 10 / 11 because the title row has
  // no cell in column 1.
  titled.insert(titled.begin(), {T("2025年展商名单")});

  // Six rows, but only two have cells, which is below the minimum of three.
  RosterTable two_with_blanks = {{}, {T("青岛海达贸易有限公司")}, {}, {}, {T("烟台海通物流有限公司")}, {}};
  // Rows of null cells do count as rows, so this table passes the row check and fails later for
  // want of a company column.
  RosterTable three_nulls = {{N, N}, {N}, {N, N, N}};

  // Column 1 has a year in three of four cells, as a number or with 年 after it. Column 2 holds
  // near misses: 2040, a month, and the double whose text is "2024.0". The verdict must name
  // column 1.
  RosterTable years = {{T("公司名称"), T("届数"), T("不是届数")},
                       {T("青岛海达贸易有限公司"), I(2023), I(2040)},
                       {T("烟台海通物流有限公司"), T("2024年"), T("2024-05")},
                       {T("济南泉城食品有限公司"), T("2025 年"), XlsxValue(2024.0)}};

  // The header 品牌 itself passes as a short name: 9 rows with a share of 1.0. That is also why a
  // header and four brands are enough while four brands alone are not.
  RosterTable brands = column({"品牌", "华为", "大疆", "格力", "美的", "海尔", "比亚迪", "小米", "联想"});
  // Two headers name a salesperson, in columns 2 and 5, and the one further right is taken. The
  // null columns between them check that positions are not closed up.
  RosterTable owners = {{T("公司"), N, T("跟进人"), N, N, T("负责人")}};
  for (const char* n : {"青岛海达贸易有限公司", "烟台海通物流有限公司", "济南泉城食品有限公司"})
    owners.push_back({T(n), N, T("张伟"), N, N, T("李娜")});
  // The owner column is told by its header, not by its values: column 2 holds a region and is
  // still chosen.
  RosterTable sales_words = {{T("公司"), T("销售额"), T("Sales Region")}};
  for (const char* n : {"青岛海达贸易有限公司", "烟台海通物流有限公司", "济南泉城食品有限公司"})
    sales_words.push_back({T(n), I(100), T("华北")});

  // The company names contain product words themselves, so column 0 is both company_col and
  // cat_col.
  RosterTable tools = column({"大连机床集团有限公司", "武汉激光科技有限公司", "株洲钻石刀具股份有限公司"});
  // Two ways to choose between company columns. With 12 names in each the left one stays. In the
  // other table column 0 has 10 names in 10 filled cells and column 1 has 12 in 20; the higher
  // count wins although its share is only 0.6.
  RosterTable twelve_each, wide_vs_full;
  for (int i = 0; i < 12; ++i) {
    const XlsxValue name(QStringLiteral("青岛第%1贸易有限公司").arg(i));
    twelve_each.push_back({name, name});
  }
  for (int i = 0; i < 20; ++i) {
    wide_vs_full.push_back({i < 10 ? XlsxValue(QStringLiteral("烟台第%1物流有限公司").arg(i)) : N,
                            XlsxValue(i < 12 ? QStringLiteral("青岛第%1贸易有限公司").arg(i) : QStringLiteral("备注"))});
  }
  // Both tables hold the same years twice. 15 / 22 is 0.6818, above its rounded 0.68, and the
  // right column wins; 2 / 3 is 0.6667, below its rounded 0.67, and the left one stays. That is
  // the outcome of comparing an exact share with a rounded best, so a change of the rounding or
  // the comparison shows here.
  RosterTable year_ties, year_thirds;
  for (int i = 0; i < 22; ++i) {
    const XlsxValue y = i < 15 ? I(2020 + i % 5) : T("未定");
    year_ties.push_back({T("青岛海达贸易有限公司"), y, y});
  }
  for (const char* y : {"2024", "2025", "待定"}) year_thirds.push_back({T("青岛海达贸易有限公司"), T(y), T(y)});

  RosterTable two_char;  // 25 two-character companies: a column of short names
  for (int i = 0; i < 25; ++i) two_char.push_back({XlsxValue(QString(QChar(0x5B89)) + QChar(0x4E00 + i))});
  // One hundred names against a limit of 80: the verdict reports 80 rows. With a limit of 2 the
  // same table has too few rows.
  RosterTable long_rows;
  for (int i = 0; i < 100; ++i) long_rows.push_back({XlsxValue(QStringLiteral("青岛第%1贸易有限公司").arg(i))});

  // A deque, because appending leaves earlier elements where they are; the cases hold pointers to
  // them, which a growing vector would invalidate.
  std::deque<RosterTable> kept;
  auto keep = [&](RosterTable t) { return &kept.emplace_back(std::move(t)); };
  struct Case {
    const char* name;
    // A pointer, so that the absence of a table can be a case of its own.
    const RosterTable* table;
    int max_scan;
    const char* verdict;
  } cases[] = {
      {"null", nullptr, 80, R"({"is_roster":false,"reason":"行数太少"})"},
      {"empty", keep({}), 80, R"({"is_roster":false,"reason":"行数太少"})"},
      {"two rows with cells", &two_with_blanks, 80, R"({"is_roster":false,"reason":"行数太少"})"},
      {"rows of nulls", &three_nulls, 80, R"({"is_roster":false,"reason":"没有一列像公司全称"})"},
      {"protection table", keep(protection_table()), 80,
       R"({"is_roster":true,"kind":"保护/参展商表","company_col":1,"company_ratio":0.91,"year_col":-1,"owner_col":3,"cat_col":-1,"rows":11,"reason":"命中公司全称列"})"},
      {"a title row above the header", &titled, 80,
       R"({"is_roster":true,"kind":"展商名单","company_col":1,"company_ratio":0.91,"year_col":-1,"owner_col":-1,"cat_col":-1,"rows":12,"reason":"命中公司全称列"})"},
      {"two full names under a header", keep(column({"公司名称", "青岛海达贸易有限公司", "烟台海通物流有限公司"})), 80,
       R"({"is_roster":false,"reason":"没有一列像公司全称"})"},
      {"year column", &years, 80,
       R"({"is_roster":true,"kind":"保护/参展商表","company_col":0,"company_ratio":0.75,"year_col":1,"owner_col":-1,"cat_col":-1,"rows":4,"reason":"命中公司全称列"})"},
      {"华为公司 is no full name", keep(column({"华为公司", "华为公司", "华为公司"})), 80,
       R"({"is_roster":false,"reason":"没有一列像公司全称"})"},
      {"沈阳第一机床厂 is one", keep(column({"沈阳第一机床厂", "沈阳第一机床厂", "沈阳第一机床厂"})), 80,
       R"({"is_roster":true,"kind":"展商名单","company_col":0,"company_ratio":1.0,"year_col":-1,"owner_col":-1,"cat_col":0,"rows":3,"reason":"命中公司全称列"})"},
      {"brand short names", &brands, 80,
       R"({"is_roster":true,"kind":"疑似名单（品牌简称，需人工确认）","company_col":0,"company_ratio":1.0,"year_col":-1,"owner_col":-1,"cat_col":-1,"rows":9,"short_names":true,"reason":"只找到品牌简称列"})"},
      {"a header and four brands", keep(column({"品牌", "华为", "大疆", "格力", "美的"})), 80,
       R"({"is_roster":true,"kind":"疑似名单（品牌简称，需人工确认）","company_col":0,"company_ratio":1.0,"year_col":-1,"owner_col":-1,"cat_col":-1,"rows":5,"short_names":true,"reason":"只找到品牌简称列"})"},
      {"four brands alone", keep(column({"华为", "大疆", "格力", "美的"})), 80,
       R"({"is_roster":false,"reason":"没有一列像公司全称"})"},
      {"the rightmost salesperson header", &owners, 80,
       R"({"is_roster":true,"kind":"保护/参展商表","company_col":0,"company_ratio":0.75,"year_col":-1,"owner_col":5,"cat_col":-1,"rows":4,"reason":"命中公司全称列"})"},
      {"销售额 and Sales Region match", &sales_words, 80,
       R"({"is_roster":true,"kind":"保护/参展商表","company_col":0,"company_ratio":0.75,"year_col":-1,"owner_col":2,"cat_col":-1,"rows":4,"reason":"命中公司全称列"})"},
      {"one column for company and category", &tools, 80,
       R"({"is_roster":true,"kind":"展商名单","company_col":0,"company_ratio":1.0,"year_col":-1,"owner_col":-1,"cat_col":0,"rows":3,"reason":"命中公司全称列"})"},
      {"equal counts: the left column", &twelve_each, 80,
       R"({"is_roster":true,"kind":"展商名单","company_col":0,"company_ratio":1.0,"year_col":-1,"owner_col":-1,"cat_col":-1,"rows":12,"reason":"命中公司全称列"})"},
      {"more names beat a higher share", &wide_vs_full, 80,
       R"({"is_roster":true,"kind":"展商名单","company_col":1,"company_ratio":0.6,"year_col":-1,"owner_col":-1,"cat_col":-1,"rows":20,"reason":"命中公司全称列"})"},
      {"15 of 22 twice: the right one", &year_ties, 80,
       R"({"is_roster":true,"kind":"保护/参展商表","company_col":0,"company_ratio":1.0,"year_col":2,"owner_col":-1,"cat_col":-1,"rows":22,"reason":"命中公司全称列"})"},
      {"2 of 3 twice: the left one", &year_thirds, 80,
       R"({"is_roster":true,"kind":"保护/参展商表","company_col":0,"company_ratio":1.0,"year_col":1,"owner_col":-1,"cat_col":-1,"rows":3,"reason":"命中公司全称列"})"},
      {"25 two-character companies", &two_char, 80,
       R"({"is_roster":true,"kind":"疑似名单（品牌简称，需人工确认）","company_col":0,"company_ratio":1.0,"year_col":-1,"owner_col":-1,"cat_col":-1,"rows":25,"short_names":true,"reason":"只找到品牌简称列"})"},
      {"the scan limit", &long_rows, 80,
       R"({"is_roster":true,"kind":"展商名单","company_col":0,"company_ratio":1.0,"year_col":-1,"owner_col":-1,"cat_col":-1,"rows":80,"reason":"命中公司全称列"})"},
      {"a scan limit of two", &long_rows, 2, R"({"is_roster":false,"reason":"行数太少"})"},
  };
  for (const Case& c : cases) {
    // Parsing and dumping the expected text removes differences of spacing, so the whole verdict
    // is compared, keys included: short_names appears only with brand lists, and a refusal has
    // just is_roster and reason.
    EXPECT_EQ(detect_roster_table(c.table, c.max_scan).to_json().dump(), ojson::parse(c.verdict).dump()) << c.name;
  }
}

TEST(RosterDetection, ShortNameTests) {
  // Six that pass beside one rejection each.
  const char* rejected[] = {"ABB", "FANUC", "大连机床", "13800138000", "2024.05.01", "2024年", "报价单.PDF",
                            "产品图片", "青", "中华人民共和国青岛市崂山区海尔工业园区"};
  for (const char* r : rejected) {
    // 北方重型数控机床 passes while 大连机床 is rejected below, so the word 机床 alone does not rule a name out.
    RosterTable t = column({"北方重型数控机床", "华为", "格力", "美的", "海尔", "联想"});
    // If the rejected text passed, the count would be 10 and the share 1.0 instead of 6 and 0.6.
    for (int i = 0; i < 4; ++i) t.push_back({T(r)});  // 6 of 10: still a short-name column
    const auto prepared = _roster_prepare(&t, 80);
    const RosterShortNames s = _roster_scan_short(*prepared.columns);
    EXPECT_EQ(s.column, 0) << r;
    EXPECT_EQ(s.count, 6) << r;
    EXPECT_DOUBLE_EQ(s.ratio, 0.6) << r;
  }
}

TEST(RosterDetection, RatiosRoundHalfEven) {
  // 7/8 and 5/8 are exact in binary and lie on the half: 0.875 goes up to 0.88 and 0.625 down to
  // 0.62, each to the even digit. 23/40 gives 0.57 because the double nearest 0.575 lies slightly
  // below it.
  const std::pair<int, int> shares[] = {{7, 8}, {5, 8}, {10, 11}, {23, 40}, {3, 6}, {4, 6}, {2, 3}};
  const double expected[] = {0.88, 0.62, 0.91, 0.57, 0.5, 0.67, 0};
  for (std::size_t i = 0; i < std::size(shares); ++i) {
    const auto [full, n] = shares[i];
    const RosterTable t = names_among(full, n);
    const RosterVerdict v = detect_roster_table(t);
    // Two full names are too few whatever their share, so the last pair has no ratio to compare;
    // its 0 is a filler.
    if (full < 3) {
      EXPECT_FALSE(v.is_roster);
      continue;
    }
    EXPECT_TRUE(v.is_roster) << full << "/" << n;
    // An exact comparison: the ratio has to be the very double that the two-decimal literal stands
    // for.
    EXPECT_EQ(v.company_ratio, expected[i]) << full << "/" << n;
  }
}

TEST(RosterDetection, WideLongAndOddCellsAreAnswered) {
  RosterTable t;
  // A cell of 100,000 characters, which must neither pass for a company nor stop the scan.
  const QString huge(100000, QChar(0x6D77));
  for (int r = 0; r < 6; ++r) {
    RosterRow row(1000, N);
    row[0] = XlsxValue(huge);
    // Three characters outside the basic plane, each stored as two QChars.
    row[1] = T("😀😀😀");
    // The only full names stand in the last of 1000 columns, so the search may not stop at a fixed
    // width.
    row[999] = XlsxValue(QStringLiteral("青岛第%1贸易有限公司").arg(r));
    t.push_back(std::move(row));
  }
  const RosterVerdict v = detect_roster_table(t);
  EXPECT_TRUE(v.is_roster);
  EXPECT_EQ(v.company_col, 999);
  EXPECT_EQ(v.rows, 6);
}

class RosterFile : public test::WorkFolderTest {
 protected:
  QString path(const char* name) const { return wf.work() + QLatin1Char('/') + QLatin1String(name); }
};

TEST_F(RosterFile, WorkbooksTable) {
  using Cell = test::FixtureCell;
  // No sheet is marked active unless a case asks for it.
  auto sheet = [](const char* name, std::vector<std::vector<Cell>> rows, bool active = false) {
    return test::FixtureSheet{S(name), std::move(rows), false, active};
  };
  std::vector<std::vector<Cell>> exhibitors = {{Cell(S("展商名称")), Cell(S("展位号"))}};
  // The years are written as doubles and must still be recognised after the trip through the
  // workbook: the case expects year_col 1.
  std::vector<std::vector<Cell>> protection = {{Cell(S("企业")), Cell(S("届数")), Cell(S("业务员"))}};
  // Buyers with full company names are reported as 展商名单 too; the header 采购商 does not change the
  // kind.
  std::vector<std::vector<Cell>> buyers = {{Cell(S("采购商")), Cell(S("国家")), Cell(S("采购意向"))}};
  // Sizes and prices without any company: the table that must not be taken for a list.
  std::vector<std::vector<Cell>> prices = {{Cell(S("展位类型")), Cell(S("面积")), Cell(S("价格（元）"))}};
  std::vector<std::vector<Cell>> brands = {{Cell(S("品牌"))}};
  std::vector<std::vector<Cell>> late;  // the names start below row 80
  for (int i = 0; i < 30; ++i) {
    const QString name = QStringLiteral("青岛第%1机械制造有限公司").arg(i);
    exhibitors.push_back({Cell(name), Cell(QStringLiteral("A%1").arg(i))});
    protection.push_back({Cell(name), Cell(double(2023 + i % 3)), Cell(i % 2 ? S("张伟") : S("李娜"))});
    buyers.push_back({Cell(QStringLiteral("越南第%1进出口有限公司").arg(i)), Cell(S("越南")), Cell(S("数控机床"))});
    prices.push_back({Cell(S("标准展位（3m×3m）")), Cell(double(9 + i)), Cell(double(12800 + i * 100))});
  }
  for (const char* b : {"华为", "大疆", "格力", "美的", "海尔", "比亚迪"}) brands.push_back({Cell(S(b))});
  // These 80 rows use up the whole scan, so the hundred names added after them are not seen and
  // the sheet is no roster.
  for (int i = 0; i < 80; ++i) late.push_back({Cell(double(i)), Cell(S("note"))});
  for (int i = 0; i < 100; ++i) late.push_back({Cell(QStringLiteral("青岛第%1机械制造有限公司").arg(i))});

  // In the case with two sheets the exhibitors come first but the prices are active, and the
  // answer is no roster: neither the first sheet nor a search through all of them decides.
  struct Case {
    const char* name;
    std::vector<test::FixtureSheet> sheets;
    const char* kind;  // nullptr: no roster
    int year_col;
  } cases[] = {
      {"exhibitor roster", {sheet("名单", exhibitors)}, "展商名单", -1},
      {"protection table", {sheet("保护", protection)}, "保护/参展商表", 1},
      {"brand short names", {sheet("品牌", brands)}, "疑似名单（品牌简称，需人工确认）", -1},
      {"buyer list", {sheet("买家", buyers)}, "展商名单", -1},
      {"price table", {sheet("价格", prices)}, nullptr, -1},
      {"only the active sheet", {sheet("名单", exhibitors), sheet("价格", prices, true)}, nullptr, -1},
      {"the names below row 80", {sheet("说明", late)}, nullptr, -1},
      {"empty sheets", {sheet("一", {}), sheet("二", {})}, nullptr, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_workbook(path("book.xlsx"), c.sheets);
    const RosterVerdict v = detect_roster_file(path("book.xlsx"));
    EXPECT_EQ(v.is_roster, c.kind != nullptr) << v.reason.toStdString();
    // A refusal carries its explanation in reason, so kind is compared for rosters only.
    if (c.kind) {
      EXPECT_EQ(v.kind, S(c.kind));
    }
    // Checked for refusals as well, where it has to be -1.
    EXPECT_EQ(v.year_col, c.year_col);
    EXPECT_LE(v.rows, 80);
  }
}

TEST_F(RosterFile, UnreadableFilesAreAnsweredNotThrown) {
  // Plain text under a workbook's name: the extension alone must not make it readable.
  wf.write(path("text.xlsx"), "公司名称\n青岛海达贸易有限公司\n");
  // Eight leading bytes and 504 zeros, a file of 512 bytes with no workbook content behind its
  // start.
  wf.write(path("old.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
  test::RawWorkbook broken;
  // A cell of type s holds an index into the shared strings; this one asks for number 9, and the
  // test supplies no strings.
  broken.sheets = {{"坏", R"(<row r="1"><c r="A1" t="s"><v>9</v></c></row>)", "", false}};
  broken.write(path("broken.xlsx"));
  // The last name is not written by the test, so a file that does not exist is answered in the
  // same way.
  for (const char* name : {"text.xlsx", "old.xls", "broken.xlsx", "missing.xlsx"}) {
    const RosterVerdict v = detect_roster_file(path(name));
    EXPECT_FALSE(v.is_roster) << name;
    EXPECT_TRUE(v.reason.startsWith(S("读取失败 "))) << name << ": " << v.reason.toStdString();
    // The prefix with its blank is 5 characters long, so some detail has to follow it.
    EXPECT_GT(v.reason.size(), 5) << name;
    // Only is_roster and reason are written; no column fields appear for a file that could not be
    // read.
    EXPECT_EQ(v.to_json().size(), 2u);
  }
}

}  // namespace
}  // namespace vm
