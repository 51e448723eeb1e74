// Exhibitor lists read into company, product and contact rows.
#include <gtest/gtest.h>

#include "ammo/exhibitor_rows.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::FixtureCell;
using test::FixtureSheet;
using Cell = FixtureCell;

// Checks the reader that turns exhibitor workbooks into rows, using files written into the
// fixture's work folder. Ordinary cases build cells with T and Cell, save them with the workbook
// writer and compare one dumped string. Damaged and very wide sheets are written as raw XML. The
// parser reports trouble through the log and still returns the rows it has, so several tests check
// the returned rows and the captured lines together; the capture has to be opened before the
// parse.
QString S(const char* s) { return QString::fromUtf8(s); }
Cell T(const char* s) { return Cell(S(s)); }

// Joins the fields with a bar and ends each row with a newline, so one string comparison checks
// row count, order and empty fields at once.
std::string dump(const std::vector<ExhibitorRow>& rows) {
  std::string out;
  for (const ExhibitorRow& r : rows) out += (r.company + "|" + r.product + "|" + r.contact + "\n").toStdString();
  return out;
}

class ExhibitorRows : public test::WorkFolderTest {
 protected:
  QString path(const char* name) const { return wf.work() + QLatin1Char('/') + QLatin1String(name); }
};

// Header words are expected to fill a whole cell: 企业 marks a column in one case, while 参展企业 is
// read as data in another. Without a company header, columns A, B and C are taken from the first
// row. A company needs at least two characters, so 安 is dropped and 安达 kept. Numbers lose an empty
// fraction: 1001.0 gives 1001, but 2.5 stays 2.5.
TEST_F(ExhibitorRows, HeadersColumnsAndRowsTable) {
  struct Case {
    const char* name;
    std::vector<FixtureSheet> sheets;
    const char* rows;  // company|product|contact a line
  } cases[] = {
      {"header in the third row",
       {{S("名录"), {{T("2026 展商名录")}, {T("说明"), T("主营")}, {T("公司名称"), T("展品"), T("联系人")},
                     {T("大连机床厂"), T("数控机床"), T("王工")}}}},
       "大连机床厂|数控机床|王工\n"},
      {"header cells trimmed, full-width space too",
       {{S("名录"), {{T("联系人"), T("公司名称 "), T("　展品")}, {T("李四"), T("青岛海达"), T("刀具")}}}},
       "青岛海达|刀具|李四\n"},
      {"no header word: columns A, B and C from the first row",
       {{S("名录"), {{T("参展企业"), T("产品"), T("联系人")}, {T("青岛海达"), T("刀具"), T("李四")}}}},
       "参展企业|产品|联系人\n青岛海达|刀具|李四\n"},
      {"a product header alone is ignored",
       {{S("名录"), {{T("联系人"), T("展品"), T("编号")}, {T("王五"), T("激光"), T("A01")}}}},
       "联系人|展品|编号\n王五|激光|A01\n"},
      {"the contact column found below the header row, that row read as data",
       {{S("名录"), {{T("公司"), T("展品")},
                     {T("甲机床公司"), T("机床"), T("张三")},
                     {T("乙刀具公司"), T("刀具"), T("李四")},
                     {T("丙"), T(""), T("联系人")},
                     {T("丁激光公司"), T("激光"), T("赵六")}}}},
       "甲机床公司|机床|张三\n乙刀具公司|刀具|李四\n丁激光公司|激光|赵六\n"},
      {"short companies, a zero company, a zero header cell",
       {{S("名录"), {{Cell(0.0), T("企业")}, {T(""), T("安")}, {T(""), T("安达")}, {T(""), Cell(0.0)},
                     {T(""), Cell(1001.0)}, {T(""), Cell(2.5)}}}},
       "安达||\n1001||\n2.5||\n"},
      {"a row shorter than the product and contact columns",
       {{S("名录"), {{T("名称"), T("x"), T("主营"), T("姓名")}, {T("海达科技")}, {T("海达科技"), T(""), T("刀具")}}}},
       "海达科技||\n海达科技|刀具|\n"},
      {"two sheets with their own headers, an empty sheet between",
       {{S("一"), {{T("展商"), T("主营")}, {T("甲机床公司"), T("机床")}}},
        {S("空"), {}},
        {S("二"), {{T("负责人"), T("产品"), T("单位名称")}, {T("钱七"), T("轴承"), T("乙轴承厂")}}}},
       "甲机床公司|机床|\n乙轴承厂|轴承|钱七\n"},
      {"the same company twice, booleans, dates and formulas as text",
       {{S("名录"), {{T("客户名称"), T("业务")},
                     {T("海达科技"), Cell(true)},
                     {T("海达科技"), Cell(test::FixtureDate{2024, 5, 1})},
                     {Cell(test::FixtureFormula{"=2000+24", 2024}), Cell(false)}}}},
       "海达科技|True|\n海达科技|2024-05-01|\n2024|False|\n"},
      {"a workbook of empty sheets", {{S("一"), {}}, {S("二"), {}}}, ""},
      {"emoji counted by code point",
       {{S("名录"), {{T("🚀"), T("🚀🚀"), T("x")}, {T("🚀🚀"), T("火箭")}}}},
       "🚀🚀|火箭|\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case overwrites the same list.xlsx, so the workbook must be written before the parse
    // in each pass.
    test::write_workbook(path("list.xlsx"), c.sheets);
    test::LogCapture log;
    EXPECT_EQ(dump(parse_excel_rows(path("list.xlsx"))), c.rows);
    // A failed read also returns rows, possibly none, so the missing crash line is what tells a
    // workbook of empty sheets from one that could not be read.
    EXPECT_EQ(log.count(S("[Excel行解析崩溃]")), 0);
  }
}

TEST_F(ExhibitorRows, UnreadableFilesGiveOneLineAndTheRowsSoFar) {
  wf.write(path("old.xls"), QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(504, '\0'));
  wf.write(path("text.xlsx"), "公司名称\n海达科技\n");
  // A foreign format, plain text under an .xlsx name and an absent file all end the same way: no
  // exception reaches the caller, no rows come back and one line is logged.
  for (const char* name : {"old.xls", "text.xlsx", "missing.xlsx"}) {
    test::LogCapture log;
    EXPECT_TRUE(parse_excel_rows(path(name)).empty()) << name;
    EXPECT_EQ(log.count(S("[Excel行解析崩溃] ")), 1) << name;
  }

  // The second sheet breaks off in its fourth row: the first sheet's rows and the rows of
  // the second read before stay.
  test::RawWorkbook wb;
  // One header row and rows 2 to 8 give seven companies, 展商2号 to 展商8号. They contain the header
  // word 展商 but are still data.
  std::string good = R"(<row r="1"><c r="A1" t="inlineStr"><is><t>展商</t></is></c></row>)";
  for (int r = 2; r <= 8; ++r) {
    good += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) +
            "\" t=\"inlineStr\"><is><t>展商" + std::to_string(r) + "号</t></is></c></row>";
  }
  // Row 9 refers to a shared string by index instead of holding its text inline, and this is where
  // the read of the second sheet is expected to break off.
  const std::string broken = good + R"(<row r="9"><c r="A9" t="s"><v>7</v></c></row>)";
  wb.sheets = {{"一", good, "", false}, {"二", broken, "", false}};
  wb.write(path("broken.xlsx"));
  test::LogCapture log;
  const auto rows = parse_excel_rows(path("broken.xlsx"));
  // Seven rows of the first sheet and seven of the second survive, 7 + 7 = 14, so the last one is
  // 展商8号.
  EXPECT_EQ(rows.size(), 14u);
  EXPECT_EQ(rows.back().company, S("展商8号"));
  EXPECT_EQ(log.count(S("[Excel行解析崩溃] ")), 1);
}

TEST_F(ExhibitorRows, RowCapKeepsTheRowsReadAndSaysSoOnce) {
  std::vector<std::vector<Cell>> one, two;
  one.push_back({T("公司")});
  for (int i = 0; i < 30; ++i) one.push_back({Cell(QStringLiteral("第一表公司%1").arg(i))});
  // The second sheet has no header, so its first row already counts as a company.
  for (int i = 0; i < 30; ++i) two.push_back({Cell(QStringLiteral("第二表公司%1").arg(i))});
  test::write_workbook(path("long.xlsx"), {{S("一"), one}, {S("二"), two}});
  test::LogCapture log;
  // The cap counts sheet rows across the whole workbook, header included. The first sheet uses 1 +
  // 30 = 31 of the 45, which leaves 14 for the second: numbers 0 to 13.
  const auto rows = parse_excel_rows(path("long.xlsx"), DocumentCaps{}, 45);
  ASSERT_EQ(rows.size(), 44u);  // 30 of the first sheet after its header, 14 of the second
  EXPECT_EQ(rows.back().company, S("第二表公司13"));
  EXPECT_EQ(log.count(S("[Excel行解析截断] 超过 45 行上限")), 1);
  EXPECT_EQ(log.count(S("[Excel行解析崩溃]")), 0);
}

TEST_F(ExhibitorRows, WideRowsAndLongCellsStayWithinTheCaps) {
  // 1,000 columns with the company header far right, and a cell of 100,000 characters.
  std::string head = "<row r=\"1\">", data = "<row r=\"2\">";
  const std::string big(100000, 'x');
  for (int c = 0; c < 1000; ++c) {
    std::string ref;
    // Turns a column number into letters, lowest letter first, with no zero digit, hence the n -
    // 1. Column 26 gives Z and 27 gives AA; for 1000 the steps yield L, L, A, inserted at the
    // front as ALL.
    for (int n = c + 1; n > 0; n = (n - 1) / 26) ref.insert(ref.begin(), char('A' + (n - 1) % 26));
    head += "<c r=\"" + ref + "1\" t=\"inlineStr\"><is><t>" + (c == 999 ? "公司" : "列") + "</t></is></c>";
    data += "<c r=\"" + ref + "2\" t=\"inlineStr\"><is><t>" + (c == 999 ? big : "y") + "</t></is></c>";
  }
  test::RawWorkbook wb;
  wb.sheets = {{"宽", head + "</row>" + data + "</row>", "", false}};
  wb.write(path("wide.xlsx"));
  auto rows = parse_excel_rows(path("wide.xlsx"));
  ASSERT_EQ(rows.size(), 1u);
  // The full length shows both that column 1000 was reached and that the long cell was not cut.
  EXPECT_EQ(rows[0].company.size(), 100000);

  // Past the reader's column cap the header is not seen: columns A, B and C are read.
  DocumentCaps caps;
  // With ten columns read, 公司 in column 1000 is out of reach, so the reader falls back to column
  // A.
  caps.excel_max_columns = 10;
  rows = parse_excel_rows(path("wide.xlsx"), caps);
  ASSERT_EQ(rows.size(), 0u);  // "列" and "y" are too short
}

}  // namespace
}  // namespace vm
