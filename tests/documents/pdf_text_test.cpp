/*
 * Runs parse_pdf on PDF files made in a work folder, and the three page helpers on plain strings.
 * A file test writes its PDF, starts a LogCapture, parses, and compares both the returned text and
 * the log. Failures come back as text, not as exceptions: the string begins with PDF_FAILED when
 * no page could be read, or with DOCUMENT_DAMAGED when some could. The Chinese wording matched
 * here is therefore part of what callers receive, and changing it breaks these tests.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include "core/text.h"
#include "documents/doc_text.h"
#include "documents/pdf_text.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::LogCapture;
using vm::test::WorkFolderTest;

namespace {

QString S(const char* s) { return QString::fromUtf8(s); }
// Heads the returned text when the whole document fails; the reason follows it, and the log line
// carries the same reason.
const QString PDF_FAILED = S("【PDF解析失败】文件可能已损坏或加密：");

class PdfTextTest : public WorkFolderTest {
 protected:
  // The name goes through QLatin1String, so it must be ASCII: the bytes of a UTF-8 name would each
  // become a character of their own.
  QString path(const char* name) const { return wf.work() + QLatin1Char('/') + QLatin1String(name); }
};

}  // namespace

TEST_F(PdfTextTest, PagesWithTextJoinedByOneLineFeed) {
  vm::test::write_pdf(path("three.pdf"), {S("价格表 Alpha"), QString(), S("展商名录 Gamma")});
  LogCapture log;
  const QString text = parse_pdf(path("three.pdf"));
  // Skipping empty parts keeps the count at two even if the textless middle page leaves an empty
  // line; the check for three line feeds below limits that gap.
  const QStringList parts = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  ASSERT_EQ(parts.size(), 2) << text.toStdString();
  EXPECT_EQ(parts[0].trimmed(), S("价格表 Alpha"));
  EXPECT_EQ(parts[1].trimmed(), S("展商名录 Gamma"));
  EXPECT_FALSE(text.contains(S("\n\n\n")));
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(PdfTextTest, ScannedPagesAndGiantPagesGiveTheirTextLayer) {
  {
    // A page of only a picture has no text layer: the empty text, no failure.
    QPdfWriter writer(path("scan.pdf"));
    // Declared after the writer, so it is destroyed first and ends painting while its device still
    // exists. The block's end then finishes the file before parse_pdf opens it.
    QPainter painter(&writer);
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::darkGray);
    painter.drawImage(QPointF(100, 100), image);
  }
  EXPECT_EQ(parse_pdf(path("scan.pdf")), QString());
  // A page of 200 by 200 inches, the largest a PDF page may be.
  vm::test::write_pdf(path("giant.pdf"), {S("Big page")}, QSizeF(200, 200));
  EXPECT_EQ(parse_pdf(path("giant.pdf")).trimmed(), S("Big page"));
}

TEST_F(PdfTextTest, UnreadableFilesGiveTheFailureText) {
  wf.write(path("text.pdf"), "%PDF? no, plain text");
  wf.write(path("empty.pdf"), QByteArray());
  vm::test::write_pdf(path("whole.pdf"), {S("x")});
  // Forty bytes keep the header but lose the rest, so the file starts as a PDF and still gets the
  // reason for one that is none.
  wf.write(path("cut.pdf"), wf.read(path("whole.pdf")).left(40));
  vm::test::write_locked_pdf(path("locked.pdf"));
  // The file missing.pdf is never written: a file that can't be opened gives the same reason as
  // one of the wrong kind.
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"text.pdf", "不是 PDF"}, {"empty.pdf", "不是 PDF"}, {"cut.pdf", "不是 PDF"}, {"missing.pdf", "不是 PDF"},
      {"locked.pdf", "加密"},
  };
  for (const auto& c : cases) {
    // A new capture for each file, so that the equality below shows one failure logging exactly
    // one line.
    LogCapture log;
    const QString text = parse_pdf(path(c.name));
    ASSERT_TRUE(text.startsWith(PDF_FAILED)) << c.name << ": " << text.toStdString();
    const QString message = text.mid(PDF_FAILED.size());
    EXPECT_TRUE(message.contains(S(c.reason))) << c.name << ": " << message.toStdString();
    EXPECT_EQ(log.lines(), QStringList{S("[PDF整体解析崩溃] ") + message}) << c.name;
  }
}

TEST_F(PdfTextTest, PagesThatDoNotOpenSayTheFileIsDamaged) {
  // The page tree claims more pages than it holds: a scanned file would give no text
  // either, a damaged one says so.
  vm::test::write_pdf(path("one.pdf"), {S("Only page")});
  QByteArray bytes = wf.read(path("one.pdf"));
  // The count must occur once, or the replacement would also change bytes outside the page tree.
  ASSERT_EQ(bytes.count("/Count 1"), 1);
  // The new text is as long as the old, so the byte offsets stored in the file still hold and the
  // page count is the only thing wrong.
  bytes.replace("/Count 1", "/Count 4");
  wf.write(path("lying.pdf"), bytes);
  LogCapture log;
  const QStringList lines = parse_pdf(path("lying.pdf")).split(QLatin1Char('\n'));
  // The notice takes the first line and the text that could be read follows. Of the 4 claimed
  // pages only page 1 opens, which leaves 3 failures starting at page 2, each with its own log
  // line.
  EXPECT_EQ(lines[0], DOCUMENT_DAMAGED + S("文件写着共 4 页，其中 3 页打不开（从第 2 页起）"));
  EXPECT_EQ(lines.mid(1).join(QLatin1Char('\n')).trimmed(), S("Only page"));
  EXPECT_EQ(log.count(S("[PDF单页解析失败] 跳过该页: ")), 3);
}

// A page count far past what the file holds makes the reader give up on the page tree:
// no page opens, and that is a damaged file, not a file without text.
TEST_F(PdfTextTest, APageCountPastTheFileIsADamagedFileNotAnEmptyOne) {
  vm::test::write_lying_pdf(path("lying.pdf"), {S("Page one"), S("Page two")}, 999999999);
  LogCapture log;
  const QString text = parse_pdf(path("lying.pdf"));
  EXPECT_TRUE(text.startsWith(PDF_FAILED + S("页数记录已损坏，一页也打不开"))) << text.toStdString();
  EXPECT_EQ(log.count(S("[PDF整体解析崩溃] 页数记录已损坏")), 1);
}

TEST_F(PdfTextTest, PageAndCharacterCapsKeepWhatWasRead) {
  vm::test::write_pdf(path("four.pdf"), {S("one"), S("two"), S("three"), S("four")});
  {
    DocumentCaps caps;
    caps.pdf_max_pages = 2;
    LogCapture log;
    const QString text = parse_pdf(path("four.pdf"), caps);
    EXPECT_TRUE(text.contains(S("two")));
    EXPECT_FALSE(text.contains(S("three")));
    EXPECT_EQ(log.lines(), QStringList{S("[PDF解析截断] 页数超过 2 页上限，后面的页未读")});
  }
  {
    DocumentCaps caps;
    // "one" has three characters, so the cut falls beyond the first word, and the result is filled
    // to exactly 5 code points.
    caps.text_max_chars = 5;
    LogCapture log;
    const QString text = parse_pdf(path("four.pdf"), caps);
    EXPECT_EQ(cp_len(text), 5);
    EXPECT_TRUE(text.startsWith(S("one")));
    EXPECT_EQ(log.lines(), QStringList{S("[PDF解析截断] 文字超过 5 字上限，后面的内容未读")});
  }
}

// Two conditions must hold: at least min_chars characters, and a large enough share of good ones,
// among them ASCII letters, ASCII digits and the ideograph U+4E2D. The default share is pinned
// near 0.3: 36 of 120 passes, while 59 of 200, or 0.295, fails.
TEST(PdfPageChecks, TextOk) {
  const QString good119 = QString(119, QLatin1Char('a'));
  // Dots don't count as good, so good divided by total is the share under test.
  const auto mixed = [](int good, int total) { return QString(good, QLatin1Char('x')) + QString(total - good, QLatin1Char('.')); };
  const struct {
    QString t;
    int min_chars;
    bool ok;
  } cases[] = {
      {good119, 120, false},
      {mixed(36, 120), 120, true},
      {mixed(35, 120), 120, false},
      {mixed(60, 200), 120, true},
      {mixed(59, 200), 120, false},
      {QString(150, QChar(0xFF21)), 120, false},  // full-width letters are not good
      {QString(75, QChar(0xFF11)) + QString(75, QChar(0xFF41)), 120, false},
      {QString(150, QChar(0x4E2D)), 120, true},
      {QString(150, QChar(0x3042)), 120, false},  // kana
      {QString(), 0, true},
      {QString(), 120, false},
      // Lengths count code points: 60 emoji are 60 characters, not 120.
      {QString(60, QLatin1Char('a')) + QString::fromUcs4(std::u32string(60, U'😀').data(), 60), 120, true},
      {QString(59, QLatin1Char('a')) + QString::fromUcs4(std::u32string(60, U'😀').data(), 60), 120, false},
      {QString(36, QLatin1Char('9')) + QString(84, QLatin1Char('\n')), 120, true},  // white space counts in length
  };
  for (const auto& c : cases) EXPECT_EQ(_pdf_text_ok(c.t, c.min_chars), c.ok) << c.t.left(20).toStdString() << " " << c.t.size();
  // An explicit share replaces the default and is inclusive: 10 of 20 meets 0.5, 9 of 20 doesn't.
  EXPECT_TRUE(_pdf_text_ok(mixed(10, 20), 20, 0.5));
  EXPECT_FALSE(_pdf_text_ok(mixed(9, 20), 20, 0.5));
}

// Two separate numbers with an ASCII comma before three digits are needed, so 12,345,678 counts
// once and fails. The match needs no boundary around it: 1,2345 and 1234,567 give one each.
TEST(PdfPageChecks, PageHasStats) {
  const struct {
    const char* t;
    bool stats;
  } cases[] = {
      {"营收1,234万元，同比12,345", true},
      {"12,345,678", false},
      {"1234 5678", false},
      {"1,234，5,678", true},  // a full-width comma between two numbers
      {"1,234，5，678", false},  // …but not inside one
      {"", false},
      {"１,２３４ and ５,６７８", true},  // full-width digits count
      {"1,2345 and 1234,567", true},
      {"1,23 and 12,34", false},
  };
  for (const auto& c : cases) EXPECT_EQ(_pdf_page_has_stats(S(c.t)), c.stats) << c.t;
  EXPECT_FALSE(_pdf_page_has_stats(QString()));
}

TEST(PdfPageChecks, CleanText) {
  // The cases also fix the order of steps: the form feed in the first must go before line feeds
  // are counted, or its three would not shrink to two. A carriage return or a space between line
  // feeds stops that shrinking. Literals are split after some hex escapes because the letters a
  // and b would be read as further hex digits.
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {S("a\n\x0c\n\nb"), S("a\n\nb")},
      {S("a\r\n\r\n\r\nb"), S("a\r\n\r\n\r\nb")},
      {S("a\n \n \nb"), S("a\n \n \nb")},
      {S("a\n  \n\t\nb"), S("a\n \n \nb")},
      {S("a\n\n\n\n\nb"), S("a\n\nb")},
      {S("x \t\u00a0 y"), S("x y")},
      {S("\u3000\u3000内\u3000容\u3000"), S("内\u3000容")},
      {S("\x01\x02" "ab\x7f\x1f" " c\x0b"), S("ab c")},
      {S("\t tab kept inside\tand\r\n"), S("tab kept inside and")},
      {QString(), QString()},
      {S(" \n "), QString()},
  };
  for (const auto& c : cases) EXPECT_EQ(_clean_pdf_text(c.in), c.out) << c.in.toStdString();
}
