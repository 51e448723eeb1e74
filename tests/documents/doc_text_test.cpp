/*
 * Runs the Word and Excel readers on documents written into a work folder and checks both the text
 * they return and the lines they log. A file that cannot be read comes back as a fixed prefix plus
 * a message, and the log repeats that message. A damaged sheet costs only the rest of that sheet
 * and puts a note before the text, while a character, row or column cap keeps what was read up to
 * it. Cases sit in tables run by loops, and the case name is printed when a check fails.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/text.h"
#include "documents/doc_text.h"
#include "documents/docx_reader.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::docx_paragraph;
using vm::test::FixtureFormula;
using vm::test::LogCapture;
using vm::test::RawWorkbook;
using vm::test::WorkFolderTest;

namespace {

// The literals hold Chinese text as UTF-8, which a Latin-1 conversion would garble.
QString S(const char* s) { return QString::fromUtf8(s); }
// The tests cut this prefix off by its length to get the message, so it must match the reader's
// text to the last character.
const QString WORD_FAILED = S("【Word解析失败】文件可能已损坏或加密：");
const QString EXCEL_FAILED = S("【Excel解析失败】文件可能已损坏或加密：");

class DocTextTest : public WorkFolderTest {
 protected:
  QString path(const char* name) const { return wf.work() + QLatin1Char('/') + QLatin1String(name); }
  // Reads the body's paragraphs one by one, blank ones included, which parse_docx would drop. Each
  // call overwrites p.docx, and the callback returns true every time so that reading goes on to
  // the end.
  QStringList paragraphs(const std::string& body) {
    vm::test::write_docx(path("p.docx"), body);
    QStringList out;
    read_docx_paragraphs(path("p.docx"), [&](const QString& p) {
      out << p;
      return true;
    });
    return out;
  }
};

// Gives one numeric cell per row holding the row's number, so 3 rows read as 1, 2 and 3. The cells
// carry no position of their own; their column follows from their order in the row.
std::string lines_of_rows(int rows) {
  std::string out;
  for (int r = 1; r <= rows; ++r) {
    out += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r) + "</v></c></row>";
  }
  return out;
}

}  // namespace

// Text counts when its run sits in the paragraph directly or inside links, insertions and smart
// tags, even nested ones. Deleted text and field instructions are left out, but a field's shown
// result stays. Tables, content controls and text boxes give neither paragraphs of their own nor
// text to the paragraph around them, so the last of those bodies yields only its own 正文.
TEST_F(DocTextTest, DocxParagraphTextOfRunsAndTheirWrappers) {
  const struct {
    const char* name;
    std::string body;
    // One entry per paragraph, so an empty string stands for an empty paragraph.
    QStringList expected;
  } cases[] = {
      {"runs", R"(<w:p><w:r><w:t>甲</w:t></w:r><w:r><w:t xml:space="preserve"> 乙 </w:t></w:r></w:p>)", {S("甲 乙 ")}},
      {"wrappers",
       R"(<w:p><w:hyperlink><w:r><w:t>链</w:t></w:r></w:hyperlink><w:ins><w:r><w:t>增</w:t></w:r></w:ins>)"
       R"(<w:smartTag><w:hyperlink><w:r><w:t>标</w:t></w:r></w:hyperlink></w:smartTag>)"
       R"(<w:del><w:r><w:delText>删</w:delText></w:r></w:del></w:p>)",
       {S("链增标")}},
      {"fields", R"(<w:p><w:r><w:fldChar/></w:r><w:r><w:instrText> PAGE </w:instrText></w:r><w:r><w:t>3</w:t></w:r></w:p>)", {S("3")}},
      {"tab and breaks", R"(<w:p><w:r><w:t>a</w:t><w:tab/><w:t>b</w:t><w:br/><w:t>c</w:t><w:cr/><w:t>d</w:t></w:r></w:p>)",
       {S("a\tb\nc\nd")}},
      {"blank ones stay", "<w:p/><w:p><w:r><w:t xml:space=\"preserve\">  </w:t></w:r></w:p>", {QString(), S("  ")}},
      {"no tables, blocks or text boxes",
       R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)"
       R"(<w:sdt><w:sdtContent><w:p><w:r><w:t>控件</w:t></w:r></w:p></w:sdtContent></w:sdt>)"
       R"(<w:p><w:r><w:drawing><wp:inline><w:txbxContent><w:p><w:r><w:t>框</w:t></w:r></w:p></w:txbxContent></wp:inline></w:drawing><w:t>正文</w:t></w:r></w:p>)",
       {S("正文")}},
      {"escapes", R"(<w:p><w:r><w:t>A&amp;B &#x4E2D;</w:t></w:r></w:p>)", {S("A&B 中")}},
  };
  // EXPECT rather than ASSERT lets the remaining cases run after one fails.
  for (const auto& c : cases) EXPECT_EQ(paragraphs(c.body), c.expected) << c.name;
}

// Paragraphs of nothing but white space are dropped, the full-width space included, and the others
// are joined by single line feeds with their own spaces kept. The title case thus gives two lines
// although the body has three paragraphs.
TEST_F(DocTextTest, ParseDocxKeepsNonBlankParagraphsUntrimmed) {
  LogCapture log;
  const struct {
    const char* name;
    std::string body;
    const char* expected;
  } cases[] = {
      {"title, blank, body", docx_paragraph({S("标题")}) + "<w:p/>" + docx_paragraph({S("  正文 ")}), "标题\n  正文 "},
      {"table only", R"(<w:tbl><w:tr><w:tc><w:p><w:r><w:t>表</w:t></w:r></w:p></w:tc></w:tr></w:tbl>)", ""},
      {"white space only", docx_paragraph({S(" \t　")}) + docx_paragraph({S("x")}), "x"},
      {"empty body", "", ""},
  };
  for (const auto& c : cases) {
    vm::test::write_docx(path("d.docx"), c.body);
    EXPECT_EQ(parse_docx(path("d.docx")), S(c.expected)) << c.name;
  }
  // The capture spans all cases: a document without any text is an empty result, not a failure,
  // and logs nothing.
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(DocTextTest, ParseDocxFailuresGiveTheFailureText) {
  wf.write(path("text.docx"), "plain text, no archive");
  wf.write(path("empty.docx"), QByteArray());
  // A name ending in a slash is a folder entry in a zip, so the document part itself counts as
  // missing.
  vm::test::write_zip(path("folder.docx"), {{"word/document.xml/", ""}});
  vm::test::write_zip(path("zero.docx"), {{"word/document.xml", ""}});
  vm::test::write_zip(path("cut.docx"), {{"word/document.xml", "<w:document><w:body><w:p>"}});
  // 10 shifted by 30 bits is 10 GiB of unpacked data; the cast comes first because that does not
  // fit in 32 bits. The reader must give up on the ratio between packed and unpacked size.
  vm::test::write_deflate_bomb(path("bomb.docx"), "word/document.xml", std::int64_t(10) << 30);
  // Builds one readable paragraph followed by a run holding the given number of nested elements.
  // 240 levels and the few elements around them stay within the limit of 256, while 300 go past
  // it.
  auto nested = [](int levels) {
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += "<w:x>";
      close += "</w:x>";
    }
    return docx_paragraph({S("正文")}) + "<w:p><w:r>" + open + close + "</w:r></w:p>";
  };
  vm::test::write_docx(path("deep.docx"), nested(300));
  vm::test::write_docx(path("shallow.docx"), nested(240));
  // The deep run holds no text, so its paragraph is blank and only the first one comes back.
  EXPECT_EQ(parse_docx(path("shallow.docx")), S("正文"));
  const struct {
    const char* name;
    const char* reason;  // part of the message
  } cases[] = {
      {"text.docx", ""}, {"empty.docx", ""}, {"folder.docx", "缺少 word/document.xml"},
      {"zero.docx", "没有内容"}, {"cut.docx", "不是有效的 XML"}, {"bomb.docx", "100 倍上限"},
      {"deep.docx", "嵌套超过 256 层"}, {"missing.docx", ""},
  };
  for (const auto& c : cases) {
    // A capture per case keeps the lines of one file out of the next check.
    LogCapture log;
    const QString text = parse_docx(path(c.name));
    // The message is cut off behind the prefix, so without the prefix the checks below would mean
    // nothing.
    ASSERT_TRUE(text.startsWith(WORD_FAILED)) << c.name << ": " << text.toStdString();
    const QString message = text.mid(WORD_FAILED.size());
    EXPECT_FALSE(message.isEmpty()) << c.name;
    EXPECT_TRUE(message.contains(S(c.reason))) << c.name << ": " << message.toStdString();
    // Exactly one line is logged, and it carries the same message the caller gets.
    EXPECT_EQ(log.lines(), QStringList{S("[Word解析崩溃] ") + message}) << c.name;
  }
}

TEST_F(DocTextTest, ParseDocxStopsAtTheCharacterCap) {
  vm::test::write_docx(path("long.docx"), docx_paragraph({S("一二三四")}) + docx_paragraph({S("😀五六七八")}) +
                                              docx_paragraph({S("never")}));
  DocumentCaps caps;
  caps.text_max_chars = 7;  // "一二三四", the line feed, two more code points
  LogCapture log;
  const QString text = parse_docx(path("long.docx"), caps);
  EXPECT_EQ(text, S("一二三四\n😀五"));
  // The cap counts code points, not the UTF-16 units of a QString: the emoji takes two units, so
  // size() is 8 here while the count is 7.
  EXPECT_EQ(cp_len(text), 7);
  EXPECT_EQ(log.lines(), QStringList{S("[Word解析截断] 文字超过 7 字上限，后面的内容未读")});
}

TEST_F(DocTextTest, ParseExcelSheetsAndRows) {
  using Cell = vm::test::FixtureCell;
  // A sheet without rows still gives its title line, and a whole number is written without
  // decimals.
  vm::test::write_workbook(path("book.xlsx"), {
      {S("报价"), {{Cell(S("型号")), Cell(S("价格"))}, {Cell(S("A1")), Cell(100.0)}}},
      {S("名单"), {}},
  });
  EXPECT_EQ(parse_excel(path("book.xlsx")), S("【工作表：报价】\n型号 | 价格\nA1 | 100\n【工作表：名单】"));

  // The row of three empty cells disappears, but a row with a single space stays, as does one
  // holding only 0. Empty cells keep their place between the separators: A, nothing, C becomes "A
  // |  | C". A formula shows its stored result.
  vm::test::write_workbook(path("rows.xlsx"), {
      {S("S"), {{Cell(S("A")), Cell(), Cell(S("C"))},
                {Cell(), Cell(), Cell()},
                {Cell(0.0)},
                {Cell(), Cell(S(" "))},
                {Cell(false), Cell(FixtureFormula{"=1+1", 2})},
                {Cell(-3.25), Cell(std::nan(""))}}},  // libxlsxwriter stores NaN as the text NAN
  });
  EXPECT_EQ(parse_excel(path("rows.xlsx")).toStdString(), "【工作表：S】\nA |  | C\n0\n |  \nFalse | 2\n-3.25 | NAN");

  // A formula whose result the file does not store counts as an empty cell.
  RawWorkbook wb;
  // B1 stores a formula but no value, and the gap it leaves keeps 3 in the third column.
  wb.sheets = {{"F", R"(<row r="1"><c r="A1"><v>1</v></c><c r="B1"><f>A1*2</f></c><c r="C1"><v>3</v></c></row>)", "", false}};
  wb.write(path("formula.xlsx"));
  EXPECT_EQ(parse_excel(path("formula.xlsx")), S("【工作表：F】\n1 |  | 3"));
}

// Rows read before the damage stay, the rest of that sheet is lost and the next sheets are still
// read. In the first workbook 乙 keeps row 1, loses rows 2 and 3, and 丙 follows whole.
TEST_F(DocTextTest, ParseExcelFailingSheetCostsTheRestOfThatSheetAndSaysTheFileIsDamaged) {
  RawWorkbook wb;
  // The table holds a single string, number 0, so the cell in 乙 that asks for number 7 has nothing
  // to point to.
  wb.shared_strings = std::vector<std::string>{"<t>一</t>"};
  wb.sheets = {{"甲", R"(<row r="1"><c t="s"><v>0</v></c></row>)", "", false},
               {"乙", R"(<row r="1"><c><v>1</v></c></row><row r="2"><c t="s"><v>7</v></c></row><row r="3"><c><v>3</v></c></row>)", "", false},
               {"丙", R"(<row r="1"><c><v>9</v></c></row>)", "", false}};
  wb.write(path("strings.xlsx"));
  // A sheet whose part is missing.
  auto members = wb.members();
  // The workbook still lists 乙 as its second sheet, so its title line appears and the damage is
  // reported from row 1.
  std::erase_if(members, [](const auto& m) { return m.first == "xl/worksheets/sheet2.xml"; });
  vm::test::write_zip(path("gap.xlsx"), members);
  // A cell past the sheet's last row.
  RawWorkbook far;
  // A sheet ends at row 1048576, so this position is one row too far. Row 1 before it is kept.
  far.sheets = {{"表", R"(<row r="1"><c><v>1</v></c></row><row r="2"><c r="A1048577"><v>2</v></c></row>)", "", false}};
  far.write(path("far.xlsx"));
  // A sheet whose packed data was damaged at its first byte.
  RawWorkbook flipped;
  // All 30 rows are lost, as the damage sits before the first of them.
  flipped.sheets = {{"表", lines_of_rows(30), "", false}};
  flipped.write(path("flipped.xlsx"));
  vm::test::set_zip_member_byte(path("flipped.xlsx"), "xl/worksheets/sheet1.xml", 0, char(0xFF));
  const struct {
    const char* name;
    const char* damage;  // the note's start
    const char* text;    // what was read, after the note
  } cases[] = {
      {"strings.xlsx", "工作表“乙”第 2 行起读不出：共享字符串编号 7", "【工作表：甲】\n一\n【工作表：乙】\n1\n【工作表：丙】\n9"},
      {"gap.xlsx", "工作表“乙”第 1 行起读不出：", "【工作表：甲】\n一\n【工作表：乙】\n【工作表：丙】\n9"},
      {"far.xlsx", "工作表“表”第 2 行起读不出：单元格位置无效：A1048577", "【工作表：表】\n1"},
      {"flipped.xlsx", "工作表“表”第 1 行起读不出：", "【工作表：表】"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const QStringList lines = parse_excel(path(c.name)).split(QLatin1Char('\n'));
    // The first line is the note and the rest is the text, so both must be there before they are
    // compared.
    ASSERT_GE(lines.size(), 2) << c.name;
    // Only the start is compared, as the end of some notes is left open by the table.
    EXPECT_TRUE(lines[0].startsWith(DOCUMENT_DAMAGED + S(c.damage))) << c.name << ": " << lines[0].toStdString();
    EXPECT_EQ(lines.mid(1).join(QLatin1Char('\n')), S(c.text)) << c.name;
    // Each workbook has one failing sheet, hence one line.
    ASSERT_EQ(log.lines().size(), 1) << c.name;
    EXPECT_TRUE(log.lines()[0].startsWith(S("[Excel单表解析失败] 跳过该表: "))) << log.lines()[0].toStdString();
  }
}

// These files fail as a whole: the result is the failure text alone, with nothing of the sheets
// that could have been read.
TEST_F(DocTextTest, ParseExcelFailuresGiveTheFailureText) {
  wf.write(path("legacy.xls"), QByteArray::fromHex("d0cf11e0a1b11ae1") + QByteArray(1024, '\0'));
  wf.write(path("text.xlsx"), "型号,价格\nA1,100\n");
  wf.write(path("empty.xlsx"), QByteArray());
  RawWorkbook whole;
  whole.sheets = {{"S", lines_of_rows(50), "", false}};
  whole.write(path("whole.xlsx"));
  const QByteArray bytes = wf.read(path("whole.xlsx"));
  // A zip keeps its directory at the end, so half a file has none and no sheet can be found.
  wf.write(path("cut.xlsx"), bytes.left(bytes.size() / 2));
  // A bomb in the second sheet stops the whole workbook, not only its sheet.
  RawWorkbook two;
  two.sheets = {{"一", lines_of_rows(2), "", false}, {"二", "", "", false}};
  auto others = two.members();
  // The ordinary second sheet is taken out so that the oversized one can take its name in the
  // archive.
  std::erase_if(others, [](const auto& m) { return m.first == "xl/worksheets/sheet2.xml"; });
  vm::test::write_deflate_bomb(path("bomb.xlsx"), "xl/worksheets/sheet2.xml", std::int64_t(10) << 30, others, ' ',
                               "<worksheet><sheetData>");
  RawWorkbook no_strings;  // a shared string without its table fails the sheet only
  no_strings.sheets = {{"S", R"(<row r="1"><c t="s"><v>0</v></c></row>)", "", false}};
  no_strings.write(path("nostrings.xlsx"));
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"legacy.xls", ".xls"}, {"text.xlsx", "zip"}, {"empty.xlsx", ""}, {"cut.xlsx", "zip"}, {"bomb.xlsx", "100 倍上限"}, {"missing.xlsx", ""},
  };
  for (const auto& c : cases) {
    LogCapture log;
    const QString text = parse_excel(path(c.name));
    ASSERT_TRUE(text.startsWith(EXCEL_FAILED)) << c.name << ": " << text.toStdString();
    const QString message = text.mid(EXCEL_FAILED.size());
    EXPECT_FALSE(message.isEmpty()) << c.name;
    EXPECT_TRUE(message.contains(S(c.reason))) << c.name << ": " << message.toStdString();
    // The one line is that of the whole file, so the oversized second sheet is not also logged as
    // a failing sheet.
    EXPECT_EQ(log.lines(), QStringList{S("[Excel整体解析崩溃] ") + message}) << c.name;
  }
  LogCapture log;
  // This file gets the damage note instead of the failure prefix, because its archive and sheet
  // list can be read.
  EXPECT_TRUE(parse_excel(path("nostrings.xlsx")).startsWith(DOCUMENT_DAMAGED + S("工作表“S”第 1 行起读不出：")));
  EXPECT_EQ(log.count(S("[Excel单表解析失败] 跳过该表: ")), 1);
}

TEST_F(DocTextTest, ParseExcelCapsKeepWhatWasRead) {
  RawWorkbook wb;
  // Both sheets have three plain rows, and only the second has a fourth, three cells wide, for the
  // column cap to cut.
  wb.sheets = {{"一", lines_of_rows(3), "", false},
               {"二", lines_of_rows(3) + R"(<row r="4"><c r="A4"><v>1</v></c><c r="B4"><v>2</v></c><c r="C4"><v>3</v></c></row>)", "", false}};
  wb.write(path("caps.xlsx"));
  DocumentCaps rows;
  // Rows are counted across sheets and title lines do not count: three rows from the first sheet
  // and one from the second make 4.
  rows.excel_max_rows = 4;
  DocumentCaps columns;
  // Only the wide row is affected; it keeps 1 and 2, and the rows around it stay as they are.
  columns.excel_max_columns = 2;
  DocumentCaps chars;
  // Title lines and line feeds count here: the first title takes 7 characters, its line feed makes
  // 8, three rows with theirs make 14, and the opening bracket of the second title is the 15th.
  chars.text_max_chars = 15;
  DocumentCaps all = rows;  // several caps met: still one line, of the first
  all.excel_max_columns = 2;
  const struct {
    const char* name;
    DocumentCaps caps;
    const char* text;
    const char* log;
  } cases[] = {
      {"rows", rows, "【工作表：一】\n1\n2\n3\n【工作表：二】\n1", "[Excel解析截断] 超过 4 行上限，后面的行未读"},
      {"columns", columns, "【工作表：一】\n1\n2\n3\n【工作表：二】\n1\n2\n3\n1 | 2", "[Excel解析截断] 有行超过 2 列上限，多出的列未读"},
      {"chars", chars, "【工作表：一】\n1\n2\n3\n【", "[Excel解析截断] 文字超过 15 字上限，后面的内容未读"},
      {"all", all, "【工作表：一】\n1\n2\n3\n【工作表：二】\n1", "[Excel解析截断] 超过 4 行上限，后面的行未读"},
  };
  for (const auto& c : cases) {
    LogCapture log;
    EXPECT_EQ(parse_excel(path("caps.xlsx"), c.caps).toStdString(), c.text) << c.name;
    // However many rows or characters a cap leaves out, it is logged once.
    EXPECT_EQ(log.lines(), QStringList{S(c.log)}) << c.name;
  }
}
