// Old-customer workbooks read into customer import rows: header rows, sheets, text forms
// of cells, dropped rows, damaged files, and the stored sub-line rule.
#include <gtest/gtest.h>

#include <QFile>

#include "core/text.h"
#include "imports/excel_rows.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::FixtureCell;
using test::FixtureDate;
using test::FixtureFormula;
using test::FixtureSheet;
using test::RawWorkbook;
using test::write_workbook;

// Builds a std::string from the literal first, so the pointer must not be null; row() tests for
// null before calling it.
QString S(const char* s) { return from_utf8(std::string(s)); }

// "field=value" of every field, in the row's order.
QString describe(const ExcelImportRow& row) {
  // Joins in the order of row.fields, so a comparison with this text pins the field order as well
  // as the values. A field that is absent leaves nothing, while one with an empty value leaves
  // "phone=".
  QStringList parts;
  for (const auto& [f, v] : row.fields) parts << f + QLatin1Char('=') + v;
  return parts.join(QLatin1Char(' '));
}

// One string per row lets a single comparison check the number of rows, their order and their
// contents.
QStringList describe(const std::vector<ExcelImportRow>& rows) {
  QStringList out;
  for (const ExcelImportRow& r : rows) out << describe(r);
  return out;
}

// A null pointer gives an empty cell, which is not the same fixture value as "", a text cell of no
// characters.
std::vector<FixtureCell> row(std::initializer_list<const char*> texts) {
  std::vector<FixtureCell> out;
  for (const char* t : texts) out.emplace_back(t ? FixtureCell(S(t)) : FixtureCell());
  return out;
}

class ExcelRows : public test::WorkFolderTest {
 protected:
  QString path(const char* name) { return wf.work() + QLatin1Char('/') + QLatin1String(name); }
};

TEST_F(ExcelRows, TitleRowsAreSkippedAndColumnsMappedByTheHeader) {
  // A title and an empty row push the header down to row 3. Of the four data rows two must go: 某
  // is a company name of one character and "  " is blank once trimmed, whatever contact stands
  // beside them. 乙方, with two characters, is long enough.
  write_workbook(path("a.xlsx"),
                 {{S("老客户"),
                   {row({"2025年老客户名单"}),
                    {},
                    row({"序号", "公司名称", "联系人", "联系电话", "意向等级(ABCD)", "所属产品线", "备注"}),
                    {1.0, S("深圳市某某科技有限公司"), S(" 张三 "), 13800138000.0, S("a"), S("数控机床"), S("老朋友")},
                    {2.0, S("某"), S("李四")},
                    {3.0, S("  "), S("王五")},
                    {4.0, S("乙方"), FixtureCell(), FixtureCell(), FixtureCell(), FixtureCell()}}}});
  // 所属产品线 fills both product_line_hint and product, and the hint comes out ahead of grade, so the
  // result does not simply follow the columns. 序号 and 备注 give no field, the grade keeps its lower
  // case, and the empty cells of the 乙方 row add nothing to it.
  EXPECT_EQ(describe(parse_excel_rows_v2(path("a.xlsx"))),
            QStringList({S("company=深圳市某某科技有限公司 contact=张三 phone=13800138000 product_line_hint=数控机床 "
                           "grade=a product=数控机床"),
                         S("company=乙方")}));
}

TEST_F(ExcelRows, EverySheetByItsOwnHeaderHiddenOnesTooChartsNot) {
  write_workbook(path("b.xlsx"),
                 {{S("一"), {row({"公司名称", "电话"}), row({"甲公司", "13800000001"})}},
                  {S("图"), {}, false, false, true},
                  {S("二"), {row({"联系人", "微信", "客户名称"}), row({"王", "wx1", "乙公司"})}, true},
                  {S("空"), {}},
                  {S("标题"), {row({"只有一个标题"})}}});
  // The second sheet's fields come in its own column order, contact first, which shows that the
  // first sheet's mapping is not carried over. The last sheet's single row is no header, so it is
  // taken as data and its text becomes a company.
  EXPECT_EQ(describe(parse_excel_rows_v2(path("b.xlsx"))),
            QStringList({S("company=甲公司 phone=13800000001"), S("contact=王 wechat=wx1 company=乙公司"),
                         S("company=只有一个标题")}));
}

TEST_F(ExcelRows, WithoutAHeaderEveryRowIsDataByTheFallbackMap) {
  std::vector<std::vector<FixtureCell>> rows(8);
  rows.push_back(row({"公司名称", "联系人"}));  // row 9: too deep for a header
  rows.push_back(row({"丙公司", "机床"}));
  write_workbook(path("c.xlsx"), {{S("S"), rows}});
  // With no header accepted, the first column is the company and the second the product. The row
  // 公司名称 / 联系人 therefore turns into a customer of its own, while the eight empty rows above it
  // give none.
  EXPECT_EQ(describe(parse_excel_rows_v2(path("c.xlsx"))),
            QStringList({S("company=公司名称 product=联系人"), S("company=丙公司 product=机床")}));
}

TEST_F(ExcelRows, CellTextForms) {
  const struct {
    XlsxValue value;
    const char* text;
  } cases[] = {
      {XlsxValue(std::int64_t(13800138000)), "13800138000"},
      {XlsxValue(13800138000.0), "13800138000.0"},
      {XlsxValue(1.5), "1.5"},
      {XlsxValue(1e20), "1e+20"},
      {XlsxValue(std::int64_t(0)), "0"},
      {XlsxValue(std::int64_t(-7)), "-7"},
      {XlsxValue(-0.5), "-0.5"},
      {XlsxValue(true), "True"},
      {XlsxValue(QDateTime(QDate(2024, 3, 1), QTime(0, 0))), "2024-03-01 00:00:00"},
      {XlsxValue(QDateTime(QDate(2024, 3, 1), QTime(9, 30, 5))), "2024-03-01 09:30:05"},
      {XlsxValue(QDateTime(QDate(1900, 1, 9), QTime(23, 59, 59))), "1900-01-09 23:59:59"},
      {XlsxValue(QDateTime(QDate(9999, 12, 31), QTime(0, 0))), "9999-12-31 00:00:00"},
      {XlsxValue(S("\u3000 王五\u00a0 ")), "王五"},
      {XlsxValue(S("王 五")), "王 五"},
      {XlsxValue(XlsxErrorValue{QStringLiteral("#DIV/0!")}), "#DIV/0!"},
      {XlsxValue(), ""},
  };
  // The expected forms are those of Python's str(): "True", "1e+20", and a time part even at
  // midnight. The value's type decides the number form, so the integer 13800138000 has no fraction
  // and the double keeps ".0". Trimming also takes the ideographic and no-break spaces at the ends
  // but leaves the space inside 王 五.
  for (const auto& c : cases) EXPECT_EQ(excel_data_cell_text(c.value), S(c.text)) << c.text;
  // Fields beyond the row are absent, an empty cell gives the empty text.
  const ExcelColumnMap map{{QStringLiteral("company"), 0}, {QStringLiteral("phone"), 1}, {QStringLiteral("contact"), 3}};
  // The row has two cells: phone at index 1 lies inside it and is empty, contact at index 3 lies
  // past its end.
  const ExcelImportRow r = _excel_row_to_record({XlsxValue(S("甲方")), XlsxValue()}, map);
  EXPECT_EQ(describe(r), S("company=甲方 phone="));
  EXPECT_FALSE(r.has(QStringLiteral("contact")));
}

TEST_F(ExcelRows, NumbersDatesFormulasAndMergedCellsAsTheFileStoresThem) {
  RawWorkbook wb;
  // A cell's s attribute is an index into this list. C2 has s="1" and so number format 14, a
  // built-in date format, which is why its 45352 is read as 2024-03-01 and not as a number.
  wb.cell_xfs = {0, 14};
  // Cells with t="s" hold an index into this list, so the header cell with value 0 reads 公司名称.
  wb.shared_strings = std::vector<std::string>{"<t>公司名称</t>", "<t>电话</t>", "<t>上次联系</t>", "<t>主营产品</t>"};
  wb.sheets = {{"S",
                R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
                R"(<c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>3</v></c></row>)"
                R"(<row r="2"><c r="A2" t="inlineStr"><is><t>合并公司</t></is></c>)"
                R"(<c r="B2"><v>13800138000.0</v></c><c r="C2" s="1"><v>45352</v></c>)"
                R"(<c r="D2" t="e"><f>1/0</f><v>#DIV/0!</v></c></row>)"
                // The merged range A2:A3 carries its value only in A2.
                R"(<row r="3"><c r="B3" t="str"><f>"+86 138"</f><v>+86 138 0013 8000</v></c></row>)",
                "", false}};
  wb.write(path("d.xlsx"));
  // Formula cells give the result stored in the file, here #DIV/0!; nothing is calculated. The
  // phone keeps ".0" because the file spells it so. Row 3 has a phone but no company of its own,
  // so it is dropped rather than given the merged name.
  EXPECT_EQ(describe(parse_excel_rows_v2(path("d.xlsx"))),
            QStringList({S("company=合并公司 phone=13800138000.0 last_contact=2024-03-01 00:00:00 product=#DIV/0!")}));
}

TEST_F(ExcelRows, LongTextsEmojiAndWideSheetsPass) {
  const QString huge = QString(10000, QChar(u'企'));
  // Only the first and last of the 300 columns get a known header, so the contact is found only if
  // the full width is read.
  std::vector<FixtureCell> header(300, FixtureCell(S("其他")));
  header[0] = S("公司名称");
  header[299] = S("联系人");
  std::vector<FixtureCell> data(300, FixtureCell(S("x")));
  data[0] = huge;
  data[299] = S("小王😀");
  std::vector<FixtureCell> emoji = {S("😀😀"), S("y")};
  write_workbook(path("e.xlsx"), {{S("S"), {header, data, emoji, {S("乙")}}}});
  const auto rows = parse_excel_rows_v2(path("e.xlsx"));
  // Three data rows are written, and 乙 is dropped for its single character.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].value(QStringLiteral("company")), huge);
  EXPECT_EQ(rows[0].value(QStringLiteral("contact")), S("小王😀"));
  EXPECT_EQ(rows[1].value(QStringLiteral("company")), S("😀😀"));  // two characters, four UTF-16 units
}

TEST_F(ExcelRows, AHundredThousandRowsAreAllRead) {
  std::vector<std::vector<FixtureCell>> rows = {row({"公司名称", "联系人", "电话"})};
  // A double holds whole numbers exactly up to 2^53, so none of these phone numbers is rounded.
  for (int i = 0; i < 100000; ++i)
    rows.push_back({QStringLiteral("公司%1").arg(i), QStringLiteral("人%1").arg(i), double(13800000000LL + i)});
  write_workbook(path("big.xlsx"), {{S("S"), rows}});
  const auto out = parse_excel_rows_v2(path("big.xlsx"));
  ASSERT_EQ(out.size(), 100000u);
  EXPECT_EQ(describe(out.back()), S("company=公司99999 contact=人99999 phone=13800099999"));
}

TEST_F(ExcelRows, AFileThatCannotBeOpenedIsToldApartFromAnEmptyOne) {
  test::LogCapture log;
  QFile legacy(path("old.xls"));
  ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
  // An xlsx file is a ZIP archive; these bytes are not one, so opening fails before there is a
  // sheet to read.
  legacy.write(QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(512, '\0'));
  legacy.close();
  // The failure comes back in the result and as exactly one log line, not as an exception to the
  // caller.
  const ExcelParseResult bad = parse_excel_workbook(path("old.xls"));
  EXPECT_FALSE(bad.opened);
  EXPECT_FALSE(bad.error.isEmpty());
  EXPECT_TRUE(bad.rows.empty());
  EXPECT_EQ(log.count(QStringLiteral("[Excel行解析崩溃] ")), 1);

  write_workbook(path("empty.xlsx"), {{S("S"), {}}});
  const ExcelParseResult empty = parse_excel_workbook(path("empty.xlsx"));
  // Both this file and the damaged one give no rows, so a caller has to look at opened and error
  // to tell them apart.
  EXPECT_TRUE(empty.opened);
  EXPECT_TRUE(empty.error.isEmpty());
  EXPECT_TRUE(empty.rows.empty());

  // A broken second sheet keeps the first sheet's rows.
  RawWorkbook wb;
  wb.shared_strings = std::vector<std::string>{"<t>公司名称</t>", "<t>电话</t>", "<t>甲公司</t>"};
  // The second sheet's XML ends inside its first row, which is never closed.
  wb.sheets = {{"一", R"(<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>)"
                      R"(<row r="2"><c r="A2" t="s"><v>2</v></c></row>)", "", false},
               {"二", R"(<row r="1"><c r="A1"><v>1</v></c>)", "", false}};
  wb.write(path("half.xlsx"));
  const ExcelParseResult half = parse_excel_workbook(path("half.xlsx"));
  // The third outcome: opened is true and error is set as well, so an error does not mean that
  // rows is empty. The place in unread_from tells the user where reading stopped.
  EXPECT_TRUE(half.opened);
  EXPECT_FALSE(half.error.isEmpty());
  EXPECT_EQ(describe(half.rows), QStringList({S("company=甲公司")}));
  EXPECT_EQ(half.count, 1);
  EXPECT_EQ(excel_place_text(half.unread_from), S("工作表“二”第 1 行"));
}

TEST(ExcelSubline, SubCategoryElseOwnWordingOfAKnownLine) {
  const QString essay = QString(2000, QChar(u'车'));
  // Each emoji takes two UTF-16 units, so 150 of them are 300 units, and the limit of 100
  // characters falls at unit 200.
  const QString emoji = QString::fromUtf8("😀").repeated(150);
  const struct {
    QString line, sub, product, expected;
  } cases[] = {
      {S("机床"), S("数控机床"), S("车床"), S("数控机床")},
      {S("未分类"), S(""), S("车床"), S("")},
      {S(" "), S(""), S("车床"), S("")},
      {S("机床"), S(""), essay, essay.left(100)},
      {S("机床"), S("  "), S(" 车床 "), S("车床")},
      {S("机床"), emoji, S(""), emoji.left(200)},  // 100 characters, not 100 UTF-16 units
  };
  // A sub-category that is not blank wins. Otherwise the trimmed product is used, but only under a
  // real line: a blank one or 未分类 gives the empty text. Both sources are cut to 100 characters.
  for (const auto& c : cases) EXPECT_EQ(_excel_pick_subline(c.line, c.sub, c.product), c.expected) << c.line.toStdString();
}

}  // namespace
}  // namespace vm
