/*
 * Checks XlsxWorkbook and the helpers xlsx_cell_text and xlsx_cell_blank on workbooks made in a
 * work folder, from raw XML, by a writer library, or by swapping members of the zip. A test fills
 * in a workbook, writes it, opens it and streams a sheet through read_rows, whose callback returns
 * true to go on and false to stop. Errors come at two moments: a file that is no workbook throws
 * when it is opened, while a broken sheet or string table throws from read_rows, after the good
 * rows before the break have been handed over.
 */
#include <gtest/gtest.h>

#include "core/text.h"
#include "documents/xlsx_reader.h"
#include "support/document_fixtures.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::FixtureDate;
using vm::test::FixtureFormula;
using vm::test::RawSheet;
using vm::test::RawWorkbook;
using vm::test::WorkFolderTest;

namespace {

QString S(const char* s) { return from_utf8(std::string(s)); }

// A copy of what the callback gets, so that rows can be examined after read_rows has returned.
struct ReadRow {
  // The sheet's own row number, counted from 1; rows the sheet doesn't store leave gaps in the
  // sequence.
  std::int64_t number;
  std::vector<XlsxValue> cells;
  // True when cells beyond the column limit were left out.
  bool cut;
};

// An exception from read_rows passes through and the rows gathered so far are lost with it. Tests
// that count the rows before a break therefore use a callback of their own.
std::vector<ReadRow> read_all(XlsxWorkbook& book, int sheet, int max_columns = 16384) {
  // 16,384 is every column of a sheet; the reader's own default is the caps' limit.
  std::vector<ReadRow> rows;
  book.read_rows(sheet, [&](const XlsxRow& r) {
    rows.push_back({r.number, r.cells, r.cut});
    return true;
  }, max_columns);
  return rows;
}

// An empty cell becomes an empty string, so gaps keep their column in the lists compared.
QStringList texts(const std::vector<XlsxValue>& cells) {
  QStringList out;
  for (const XlsxValue& v : cells) out << xlsx_cell_text(v);
  return out;
}

class XlsxReaderTest : public WorkFolderTest {
 protected:
  QString path(const char* name) const { return wf.work() + QLatin1Char('/') + QLatin1String(name); }
  // A one-sheet workbook written by hand; its first row's values.
  std::vector<XlsxValue> first_row(const RawWorkbook& wb) {
    // Each call overwrites raw.xlsx, so a test can change its workbook and call again; the book of
    // the earlier call is a local and is gone by then.
    wb.write(path("raw.xlsx"));
    XlsxWorkbook book(path("raw.xlsx"));
    const auto rows = read_all(book, 0);
    return rows.empty() ? std::vector<XlsxValue>{} : rows.front().cells;
  }
};

// The order must match the alternatives of XlsxValue, because the test compares these numbers with
// the variant's index(). A type added in the middle there has to be added at the same place here.
enum Kind { NONE, TEXT, BOOL, INT, REAL, DATE, ERROR };

}  // namespace

TEST_F(XlsxReaderTest, CellValuesAreTypedFromTheStoredValueOnly) {
  RawWorkbook wb;
  // A cell of type s holds a position in this list, counted from 0. Entry 1 joins its formatted
  // runs into one text and leaves out the phonetic reading in rPh.
  wb.shared_strings = std::vector<std::string>{
      "<t>plain</t>",
      R"(<r><rPr><b/></rPr><t>粗体</t></r><r><t xml:space="preserve"> 正常</t></r><rPh sb="0" eb="1"><t>ふりがな</t></rPh>)",
      R"(<t xml:space="preserve"> </t>)",
      "<t>A&amp;B &lt;1&gt;</t>",
      "<t>\xEF\xBB\xBFmark</t>",  // a leading byte-order mark is text like any other
  };
  // Formulas aren't computed: E1 and R1 give the result stored beside the formula, and O1, which
  // has a formula but no stored value, reads as empty.
  wb.sheets = {{"S", R"(<row r="1">)"
                     R"(<c r="A1" t="s"><v>0</v></c>)"
                     R"(<c r="B1" t="s"><v>1</v></c>)"
                     R"(<c r="C1" t="inlineStr"><is><t>内联</t></is></c>)"
                     R"(<c r="D1" t="inlineStr"><is><r><t>a</t></r><r><t>b</t></r></is></c>)"
                     R"(<c r="E1" t="str"><f>A1&amp;B1</f><v>结果</v></c>)"
                     R"(<c r="F1" t="b"><v>1</v></c>)"
                     R"(<c r="G1" t="b"><v>0</v></c>)"
                     R"(<c r="H1"><v>42</v></c>)"
                     R"(<c r="I1"><v>-5</v></c>)"
                     R"(<c r="J1"><v>1.5</v></c>)"
                     R"(<c r="K1"><v>100.0</v></c>)"
                     R"(<c r="L1"><v>-1E-3</v></c>)"
                     R"(<c r="M1"><v>NaN</v></c>)"
                     R"(<c r="N1" t="e"><v>#DIV/0!</v></c>)"
                     R"(<c r="O1"><f>1/0</f></c>)"
                     R"(<c r="P1" t="s"><v>2</v></c>)"
                     R"(<c r="Q1" t="s"><v>3</v></c>)"
                     R"(<c r="R1" t="n"><f>SUM(H1:I1)</f><v>37</v></c>)"
                     R"(<c r="S1"><v>12345678901234567890</v></c>)"
                     R"(<c r="T1" t="s"><v>4</v></c>)"
                     "</row>", "", false}};
  // One entry for each cell from A1 to T1. The written form decides between INT and REAL: 100.0 is
  // REAL although its text is 100. The 20 digits of S1 exceed the largest 64-bit integer,
  // 9223372036854775807, so it becomes a double and prints as the nearest one, ending in 168. NaN
  // stays text.
  const struct {
    Kind kind;
    const char* text;
  } expected[] = {
      {TEXT, "plain"}, {TEXT, "粗体 正常"}, {TEXT, "内联"}, {TEXT, "ab"}, {TEXT, "结果"},
      {BOOL, "True"}, {BOOL, "False"}, {INT, "42"}, {INT, "-5"}, {REAL, "1.5"}, {REAL, "100"},
      {REAL, "-0.001"}, {TEXT, "NaN"}, {ERROR, "#DIV/0!"}, {NONE, ""}, {TEXT, " "}, {TEXT, "A&B <1>"},
      {INT, "37"}, {REAL, "12345678901234567168"}, {TEXT, "\xEF\xBB\xBFmark"},
  };
  const std::vector<XlsxValue> cells = first_row(wb);
  ASSERT_EQ(cells.size(), std::size(expected));
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(int(cells[i].index()), int(expected[i].kind)) << "column " << i;
    EXPECT_EQ(xlsx_cell_text(cells[i]), S(expected[i].text)) << "column " << i;
  }
}

TEST_F(XlsxReaderTest, DatesFollowTheCellsNumberFormat) {
  RawWorkbook wb;
  // Letters make a date format only outside quotes and brackets: the d in "days" and in [Red] must
  // not turn formats 165 and 166 into dates. The last literal needs the delimiter x because its
  // text holds a closing parenthesis followed by a quote, which would end a plain raw string.
  wb.num_fmts = R"(<numFmt numFmtId="164" formatCode="yyyy&quot;年&quot;m&quot;月&quot;"/>)"
                R"(<numFmt numFmtId="165" formatCode="0.00 &quot;days&quot;"/>)"
                R"(<numFmt numFmtId="166" formatCode="[Red]0.00;[Blue]\-0.00"/>)"
                R"(<numFmt numFmtId="167" formatCode="h:mm"/>)"
                R"x(<numFmt numFmtId="168" formatCode="#,##0_);\(#,##0\)"/>)x";
  //            0  1   2   3    4    5    6    7   8
  wb.cell_xfs = {0, 14, 22, 164, 165, 166, 167, 31, 168};
  // The style is a position in cell_xfs, not a format id: style 3 leads to format 164 and style 7
  // to 31. The fraction is the time of day, so 45292.5 is noon, and 0.75, with no whole day,
  // prints as a time alone. Serials 59 and 61 are neighbouring real days because Excel's 1900
  // system gives 60 to a 29 February that never existed.
  const struct {
    int style;
    const char* v;
    const char* text;
    bool date;
  } cases[] = {
      {1, "45292", "2024-01-01", true},
      {2, "45292.5", "2024-01-01 12:00:00", true},
      {3, "45292", "2024-01-01", true},
      {4, "3", "3", false},
      {5, "2.5", "2.5", false},
      {6, "0.75", "18:00:00", true},
      {7, "45357", "2024-03-06", true},
      {8, "1234", "1234", false},
      {1, "-1", "-1", false},  // before the first day: the number
      {1, "59", "1900-02-28", true},
      {1, "61", "1900-03-01", true},
      {0, "45292", "45292", false},
  };
  // The cells carry no reference, so each takes the next column and cells[i] answers cases[i].
  std::string row = R"(<row r="1">)";
  for (const auto& c : cases) row += R"(<c s=")" + std::to_string(c.style) + R"("><v>)" + c.v + "</v></c>";
  // A cell of type d stores the date as ISO text and needs no style to be read as one. It comes
  // after the table's cells, hence the extra 1 in the size check.
  row += R"(<c t="d"><v>2024-03-05T10:30:00</v></c></row>)";
  wb.sheets = {{"S", row, "", false}};
  const std::vector<XlsxValue> cells = first_row(wb);
  ASSERT_EQ(cells.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(xlsx_cell_text(cells[i]), S(cases[i].text)) << cases[i].v << " style " << cases[i].style;
    EXPECT_EQ(std::holds_alternative<QDateTime>(cells[i]), cases[i].date) << i;
  }
  EXPECT_EQ(xlsx_cell_text(cells.back()), S("2024-03-05 10:30:00"));

  // The 1904 date system counts from its own first day.
  wb.date1904 = true;
  // Serial 0 is a valid day in this system, and style 1 still leads to date format 14.
  wb.sheets = {{"S", R"(<row r="1"><c s="1"><v>0</v></c><c s="1"><v>1</v></c></row>)", "", false}};
  EXPECT_EQ(texts(first_row(wb)), (QStringList{S("1904-01-01"), S("1904-01-02")}));
}

TEST_F(XlsxReaderTest, WorkbookFromLibxlsxwriter) {
  using Cell = vm::test::FixtureCell;
  // The flags after a sheet's rows are hidden, active and chart, in that order. The formula
  // carries 200 as its stored result, which is what the reader must return.
  vm::test::write_workbook(path("book.xlsx"), {
      {S("报价"), {{Cell(S("型号")), Cell(S("价格")), Cell(S("日期"))},
                   {Cell(S("A1")), Cell(100.0), Cell(FixtureDate{2024, 5, 6})},
                   {Cell(true), Cell(FixtureFormula{"=B2*2", 200}), Cell(FixtureDate{2024, 5, 6, 9, 30, 0, "yyyy-mm-dd hh:mm"})}}},
      {S("隐藏"), {{Cell(S("x"))}}, true},
      {S("图表"), {}, false, false, true},
      {S("名单"), {{Cell(), Cell(S("右"))}}, false, true},
  });
  XlsxWorkbook book(path("book.xlsx"));
  ASSERT_EQ(book.sheets().size(), 3u);  // the chart sheet is left out
  EXPECT_EQ(book.sheets()[0].title, S("报价"));
  EXPECT_EQ(book.sheets()[1].title, S("隐藏"));
  EXPECT_TRUE(book.sheets()[1].hidden);
  EXPECT_EQ(book.sheets()[2].title, S("名单"));
  EXPECT_FALSE(book.sheets()[2].hidden);
  // The index counts in sheets(), not among the workbook's tabs: this sheet is the fourth tab but
  // has index 2, because the chart sheet before it was dropped. The same index goes to read_rows
  // below.
  EXPECT_EQ(book.active_sheet(), 2);
  const auto rows = read_all(book, 0);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(texts(rows[0].cells), (QStringList{S("型号"), S("价格"), S("日期")}));
  EXPECT_EQ(texts(rows[1].cells), (QStringList{S("A1"), S("100"), S("2024-05-06")}));
  EXPECT_EQ(texts(rows[2].cells), (QStringList{S("True"), S("200"), S("2024-05-06 09:30:00")}));
  EXPECT_EQ(texts(read_all(book, 2)[0].cells), (QStringList{QString(), S("右")}));
}

TEST_F(XlsxReaderTest, ActiveTabAndFirstSheet) {
  // The active tab may be a hidden sheet, as in the second case. A chart sheet, or a tab number
  // beyond the last sheet such as 9, falls back to index 0 and not to the nearest sheet.
  const struct {
    int active_tab;
    bool second_is_chart;
    int expected;
  } cases[] = {
      {0, false, 0}, {2, false, 2}, {1, true, 0} /* a chart sheet: the first */, {9, false, 0},
  };
  for (const auto& c : cases) {
    RawWorkbook wb;
    wb.active_tab = c.active_tab;
    wb.sheets = {{"一", "", "", false}, {"二", "", "", c.second_is_chart}, {"三", "", "veryHidden", false}};
    wb.write(path("tabs.xlsx"));
    XlsxWorkbook book(path("tabs.xlsx"));
    EXPECT_EQ(book.active_sheet(), c.expected) << c.active_tab;
    // The state veryHidden counts as hidden, too.
    EXPECT_TRUE(book.sheets().back().hidden);
  }
}

TEST_F(XlsxReaderTest, CellsArePlacedByTheirReferences) {
  RawWorkbook wb;
  // A row without a number follows the one before it, so the second is row 3. A cell without a
  // reference takes the column after its neighbour: 4 and 5 go to A and B, 6 names E, and 7 lands
  // in F. A row without cells is still reported. XFD1048576 is the last cell a sheet can have.
  wb.sheets = {{"S",
                R"(<row r="2"><c r="A2"><v>1</v></c><c r="C2"><v>3</v></c></row>)"
                R"(<row><c><v>4</v></c><c><v>5</v></c><c r="E3"><v>6</v></c><c><v>7</v></c></row>)"
                R"(<row r="9" spans="1:3"/>)"
                R"(<row r="1048576"><c r="B1048576"><v>8</v></c><c r="XFD1048576"><v>9</v></c></row>)",
                "", false}};
  wb.write(path("refs.xlsx"));
  XlsxWorkbook book(path("refs.xlsx"));
  const auto rows = read_all(book, 0);
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].number, 2);
  EXPECT_EQ(texts(rows[0].cells), (QStringList{S("1"), QString(), S("3")}));
  EXPECT_EQ(rows[1].number, 3);
  EXPECT_EQ(texts(rows[1].cells), (QStringList{S("4"), S("5"), QString(), QString(), S("6"), S("7")}));
  EXPECT_EQ(rows[2].number, 9);
  EXPECT_TRUE(rows[2].cells.empty());
  EXPECT_EQ(rows[3].number, 1048576);
  // The row is filled with empty cells up to its last one; column XFD is number 16,384.
  ASSERT_EQ(rows[3].cells.size(), 16384u);
  EXPECT_EQ(xlsx_cell_text(rows[3].cells.back()), S("9"));
  EXPECT_FALSE(rows[3].cut);
  // Under the default column limit the far cell is left out and the row says so.
  std::vector<ReadRow> limited;
  // push_back returns nothing, so the comma operator supplies the true that keeps the reading
  // going.
  book.read_rows(0, [&](const XlsxRow& r) { return limited.push_back({r.number, r.cells, r.cut}), true; });
  // The list ends at the last cell kept, here B, and isn't padded to the limit.
  EXPECT_EQ(texts(limited[3].cells), (QStringList{QString(), S("8")}));
  EXPECT_TRUE(limited[3].cut);
  EXPECT_FALSE(limited[0].cut);
}

TEST_F(XlsxReaderTest, BrokenSheetsThrowAfterTheRowsBeforeThem) {
  // In each case the first row is good and the second is broken, so a count of 1 shows both that
  // the good row was delivered and that nothing followed the break. Strings set to nullopt leave
  // the workbook without a string table, which matters only once a cell of type s asks for it.
  const struct {
    const char* name;
    std::optional<std::vector<std::string>> strings;
    std::string rows;
  } cases[] = {
      {"index past the table", std::vector<std::string>{"<t>a</t>"},
       R"(<row r="1"><c t="s"><v>0</v></c></row><row r="2"><c t="s"><v>1</v></c></row>)"},
      {"no sharedStrings.xml", std::nullopt, R"(<row r="1"><c><v>1</v></c></row><row r="2"><c t="s"><v>0</v></c></row>)"},
      {"reference past XFD", std::nullopt, R"(<row r="1"><c><v>1</v></c></row><row r="2"><c r="XFE2"><v>1</v></c></row>)"},
      {"bad reference", std::nullopt, R"(<row r="1"><c><v>1</v></c></row><row r="2"><c r="2A"><v>1</v></c></row>)"},
      {"row past the last", std::nullopt, R"(<row r="1"><c><v>1</v></c></row><row r="1048577"><c><v>1</v></c></row>)"},
      {"unclosed cell", std::nullopt, R"(<row r="1"><c><v>1</v></c></row><row r="2"><c><v>1</v></row>)"},
  };
  // A sheet part that breaks off after its first row.
  RawWorkbook cut;
  cut.sheets = {{"S", "", "", false}};
  // A member in extra under the sheet's own part name takes the place of the one built from
  // sheets, so a test can supply XML that isn't closed.
  cut.extra = {{"xl/worksheets/sheet1.xml",
                R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
                R"(<row r="1"><c><v>1</v></c></row><row r="2"><c><v>)"}};
  cut.write(path("cut.xlsx"));
  {
    XlsxWorkbook book(path("cut.xlsx"));
    int seen = 0;
    EXPECT_THROW(book.read_rows(0, [&](const XlsxRow&) { return ++seen, true; }), DocumentError);
    EXPECT_EQ(seen, 1);
  }
  for (const auto& c : cases) {
    RawWorkbook wb;
    wb.shared_strings = c.strings;
    wb.sheets = {{"S", c.rows, "", false}};
    wb.write(path("broken.xlsx"));
    // Opening stays outside EXPECT_THROW: these faults must not show before the rows are read.
    XlsxWorkbook book(path("broken.xlsx"));
    int seen = 0;
    EXPECT_THROW(book.read_rows(0, [&](const XlsxRow&) { return ++seen, true; }), DocumentError) << c.name;
    EXPECT_EQ(seen, 1) << c.name;
  }
}

TEST_F(XlsxReaderTest, XmlRulesDeepNestingAndEntities) {
  // Nesting past the limit makes a broken sheet; under it the sheet reads.
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += "<x>";
      close += "</x>";
    }
    // The deep part sits in an extension of a cell without a value, so the reader has to get
    // through it although it adds nothing to the row.
    return R"(<row r="1"><c t="inlineStr"><is><t>ok</t></is></c></row><row r="2"><c><extLst>)" + open + close +
           "</extLst></c></row>";
  };
  // The elements around the nest, from worksheet down to extLst, add five levels, which makes
  // about 245 and 305 in all; the limit has to lie between them.
  for (const auto& [levels, ok] : {std::pair{240, true}, std::pair{300, false}}) {
    RawWorkbook wb;
    wb.sheets = {{"S", nested(levels), "", false}};
    wb.write(path("deep.xlsx"));
    XlsxWorkbook book(path("deep.xlsx"));
    if (ok) {
      EXPECT_EQ(read_all(book, 0).size(), 2u);
    } else {
      EXPECT_THROW(read_all(book, 0), DocumentError);
    }
  }
  // An entity of the file's own is never expanded.
  RawWorkbook wb;
  // The part in extra replaces this row. Its cell refers to f, which in turn refers to e, so the
  // text would appear only if entities were expanded through both steps.
  wb.sheets = {{"S", R"(<row r="1"><c t="inlineStr"><is><t>&e;</t></is></c></row>)", "", false}};
  wb.extra = {{"xl/worksheets/sheet1.xml",
               R"(<?xml version="1.0"?><!DOCTYPE worksheet [<!ENTITY e "EXPANDED"><!ENTITY f "&e;&e;&e;">]>)"
               R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
               R"(<row r="1"><c t="inlineStr"><is><t>&f;</t></is></c></row></sheetData></worksheet>)"}};
  const std::vector<XlsxValue> cells = first_row(wb);
  // The cell is still delivered: the declaration doesn't make the sheet fail. The check below
  // fixes only what its text must not contain.
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_FALSE(xlsx_cell_text(cells[0]).contains(S("EXPANDED")));
}

TEST_F(XlsxReaderTest, FilesThatAreNoWorkbook) {
  RawWorkbook missing_sheet;
  missing_sheet.sheets = {{"S", "", "", false}};
  auto members = missing_sheet.members();
  // The workbook still lists the sheet whose part is removed here, so it opens, and the loss shows
  // only when the rows are read.
  std::erase_if(members, [](const auto& m) { return m.first == "xl/worksheets/sheet1.xml"; });
  vm::test::write_zip(path("nosheet.xlsx"), members);
  {
    XlsxWorkbook book(path("nosheet.xlsx"));
    EXPECT_THROW(read_all(book, 0), DocumentError);
  }
  vm::test::write_zip(path("other.zip"), {{"readme.txt", "hi"}});
  vm::test::write_docx(path("doc.docx"), vm::test::docx_paragraph({S("正文")}));
  RawWorkbook zero;
  zero.sheets = {{"S", "", "", false}};
  zero.extra = {{"xl/workbook.xml", ""}};
  zero.write(path("zero.xlsx"));
  // None of these may open: a zip of something else, a Word document, which is a zip package as
  // well, and a workbook whose main part has no bytes.
  for (const char* name : {"other.zip", "doc.docx", "zero.xlsx"}) {
    EXPECT_THROW(XlsxWorkbook book(path(name)), DocumentError) << name;
  }
}

// Blank means more than empty: 0, 0.0 and false count as blank, while a single space and an error
// value don't. Code that must keep zeros can't use xlsx_cell_blank to find missing values.
TEST(XlsxCellText, BlankValuesAndNumberForms) {
  EXPECT_TRUE(xlsx_cell_blank(XlsxValue()));
  EXPECT_TRUE(xlsx_cell_blank(XlsxValue(QString())));
  EXPECT_TRUE(xlsx_cell_blank(XlsxValue(std::int64_t(0))));
  EXPECT_TRUE(xlsx_cell_blank(XlsxValue(0.0)));
  EXPECT_TRUE(xlsx_cell_blank(XlsxValue(false)));
  EXPECT_FALSE(xlsx_cell_blank(XlsxValue(QStringLiteral(" "))));
  EXPECT_FALSE(xlsx_cell_blank(XlsxValue(XlsxErrorValue{QStringLiteral("#N/A")})));
  EXPECT_EQ(xlsx_cell_text(XlsxValue(0.1)), QStringLiteral("0.1"));
  // Numbers are written out without an exponent, however small or large: 1e-7 takes seven decimals
  // and 2.5e15 sixteen digits.
  EXPECT_EQ(xlsx_cell_text(XlsxValue(1e-7)), QStringLiteral("0.0000001"));
  EXPECT_EQ(xlsx_cell_text(XlsxValue(2.5e15)), QStringLiteral("2500000000000000"));
  EXPECT_EQ(xlsx_cell_text(XlsxValue(std::int64_t(-12))), QStringLiteral("-12"));
}

TEST_F(XlsxReaderTest, ReadsTheSheetAndItsStringsOnlyAsFarAsTheCallerNeeds) {
  // Each workbook's sheet or string table runs on into 10 GiB of blanks: read whole it
  // crosses a cap, but a caller that stops at the first row never inflates that far.
  constexpr std::int64_t GIB = std::int64_t(1) << 30;
  const std::string ns = R"( xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main")";
  RawWorkbook wb;
  wb.shared_strings = std::vector<std::string>{"<t>甲</t>", "<t>乙</t>"};
  wb.sheets = {{"S", R"(<row r="1"><c t="s"><v>0</v></c></row><row r="2"><c t="s"><v>1</v></c></row>)", "", false}};
  // The prefix is the real XML at the start of the long member, and blanks follow it. In the
  // strings case it holds string 0 only, so row 1 reads at once, while row 2 asks for string 1 and
  // drives the reader into the blanks.
  const struct {
    const char* name;
    std::string member;
    std::string prefix;
  } cases[] = {
      {"sheet", "xl/worksheets/sheet1.xml",
       "<worksheet" + ns + R"(><sheetData><row r="1"><c t="s"><v>0</v></c></row>)"},
      {"strings", "xl/sharedStrings.xml", "<sst" + ns + "><si><t>甲</t></si>"},
  };
  for (const auto& c : cases) {
    auto members = wb.members();
    // The ordinary member has to go first, or the archive would hold two entries of the same name.
    std::erase_if(members, [&](const auto& m) { return m.first == c.member; });
    vm::test::write_deflate_bomb(path("long.xlsx"), c.member, 10 * GIB, members, ' ', c.prefix);
    XlsxWorkbook book(path("long.xlsx"));
    QString first;
    book.read_rows(0, [&](const XlsxRow& r) {
      first = r.cells.empty() ? QString() : xlsx_cell_text(r.cells[0]);
      // Stopping here ends the read without an error, although the XML read so far was never
      // closed.
      return false;
    });
    EXPECT_EQ(first, S("甲")) << c.name;
    // Read on, the rest is refused at its cap, after the rows before it.
    int seen = 0;
    // The second call on the same book starts again at row 1. It must end in DocumentCapError, the
    // type that tells a file over a limit from a broken one.
    EXPECT_THROW(book.read_rows(0, [&](const XlsxRow&) { return ++seen, true; }), DocumentCapError) << c.name;
    EXPECT_EQ(seen, 1) << c.name;
  }
}

TEST_F(XlsxReaderTest, ABrokenStringTableKeepsTheStringsBeforeItsBreak) {
  RawWorkbook wb;
  wb.shared_strings = std::vector<std::string>{"<t>a</t>", "<t>b</t>", "<t>c"};
  // Row 1 asks for string 1 before row 2 asks for string 0, so strings passed on the way must be
  // kept. Row 3 needs the unclosed third string and throws; row 4 is never delivered, although its
  // own string is intact.
  wb.sheets = {{"S",
                R"(<row r="1"><c t="s"><v>1</v></c></row><row r="2"><c t="s"><v>0</v></c></row>)"
                R"(<row r="3"><c t="s"><v>2</v></c></row><row r="4"><c t="s"><v>0</v></c></row>)",
                "", false}};
  wb.write(path("strings.xlsx"));
  XlsxWorkbook book(path("strings.xlsx"));
  QStringList seen;
  EXPECT_THROW(book.read_rows(0, [&](const XlsxRow& r) { return seen << xlsx_cell_text(r.cells.at(0)), true; }),
               DocumentError);
  EXPECT_EQ(seen, QStringList({S("b"), S("a")}));
  // The same break fails the same cell again; the strings before it still read.
  seen.clear();
  EXPECT_THROW(book.read_rows(0, [&](const XlsxRow& r) { return seen << xlsx_cell_text(r.cells.at(0)), true; }),
               DocumentError);
  EXPECT_EQ(seen, QStringList({S("b"), S("a")}));
}

TEST_F(XlsxReaderTest, RowsReadTheSameWhetherOurParserOrPugixmlReadsThem) {
  // A comment is left to pugixml: the same rows and strings with one read both ways.
  const std::string rows =
      R"(<row r="1" spans="1:4"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c>)"
      R"(<c r="C1" t="inlineStr"><is><t xml:space="preserve"> AT&amp;T &#x4E2D;&#25991; </t></is></c>)"
      R"(<c r="D1" s="1"><v>45000.5</v></c></row>)"
      R"(<row r=" 3"><c r="A3" t="b"><v>1</v></c><c t="e"><v>#N/A</v></c><c r="D3" t='str'><v>a&lt;b</v></c></row>)"
      R"(<row><c r="B4"><v>-12</v></c><c><f>A1</f></c><c r="D4" s="0x1"><v>45000</v></c></row>)";
  // The first string tests an entity, the second the joining of runs, with the phonetic text x
  // left out.
  const std::vector<std::string> strings = {"<t>甲&amp;乙</t>", R"(<r><t>富</t></r><r><rPr><b/></rPr><t>文本</t></r><rPh><t>x</t></rPh>)"};
  // Puts the given comment into the first shared string and ahead of the first row, so one call
  // sends both parts down the same way. An empty comment leaves the XML as it is.
  auto read = [&](const char* comment) {
    RawWorkbook wb;
    wb.cell_xfs = {0, 14};
    std::vector<std::string> s = strings;
    s[0] += comment;
    wb.shared_strings = s;
    wb.sheets = {{"S", std::string(comment) + rows, "", false}};
    wb.write(path("both.xlsx"));
    XlsxWorkbook book(path("both.xlsx"));
    QStringList out;
    for (const ReadRow& r : read_all(book, 0)) out << QString::number(r.number) + S(":") + texts(r.cells).join(S("|"));
    return out;
  };
  const QStringList own = read("");
  // Compared with fixed text first, so that two readers wrong in the same way can't pass. The row
  // number " 3" is read despite its space, and the unnumbered row after it becomes 4. The style
  // 0x1 is read as 1, which makes 45000 a date. Row 3 has an empty C because D3 names its column,
  // and C4 is empty because its formula has no stored result.
  EXPECT_EQ(own, (QStringList{S("1:甲&乙|富文本| AT&T 中文 |2023-03-15 12:00:00"), S("3:True|#N/A||a<b"),
                              S("4:|-12||2023-03-15")}));
  EXPECT_EQ(read("<!-- left to pugixml -->"), own);
}
