// PDFs of sales material: the text layer first, recognition of pages without one, and the
// review of pages of figures against what the page shows.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QPdfWriter>
#include <atomic>

#include "ammo/pdf_review.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Long enough for a page to count as having a text layer, and free of digits, so the figures a
// test looks for come only from the sentence put before it.
const QString FILLER = QStringLiteral(" The exhibition brought buyers and exhibitors from the whole region together and the halls were full every day of the show.");

// The page number is the one digit run here, and it does not make the page one of figures: the
// 30-page test reads such pages without a single call to the recogniser.
QString text_page(int n) { return QStringLiteral("Page %1.").arg(n) + FILLER; }
// Two figures with thousands separators make this a page to review. Which of them a scripted
// answer repeats decides what is reported as not visible.
QString stats_page(int n) { return QStringLiteral("Page %1 stats: 12,345 visitors and 67,890 buyers.").arg(n) + FILLER; }

// Pages of text; an empty text makes a page with a picture only.
void make_pdf(const QString& path, const QStringList& pages) {
  // The writer is declared before the painter, so the painter is destroyed first and ends its
  // drawing while the writer still exists.
  QPdfWriter writer(path);
  // At 72 dots per inch one drawing unit is one point, so the rectangles below are in points.
  writer.setResolution(72);
  QPainter p(&writer);
  for (int i = 0; i < pages.size(); ++i) {
    // A new writer already stands on its first page; calling newPage() for i = 0 would put a blank
    // page in front and shift the page numbers.
    if (i) writer.newPage();
    if (pages[i].isEmpty()) {
      p.fillRect(QRect(50, 50, 300, 200), Qt::darkBlue);
    } else {
      p.setFont(QFont(QStringLiteral("DejaVu Sans"), 10));
      // The sentence is wider than the 500 units of the box at this size and has to wrap to stay
      // on the page.
      p.drawText(QRect(40, 40, 500, 700), Qt::TextWordWrap, pages[i]);
    }
  }
}

class PdfReviewTest : public test::WorkFolderTest {
 protected:
  void SetUp() override { QDir().mkpath(QStringLiteral("src")); }
  // Answers in turn; a null answer throws.
  PageRecognizer scripted(QStringList answers) {
    // The list is captured by value and the lambda is mutable, so each call uses up one answer of
    // its own copy.
    return [this, answers](const QString& img) mutable -> QString {
      // Noted before anything can throw, so failed calls are counted in seen as well.
      seen << img;
      // The image has to exist during the call, while expect_clean() wants it gone afterwards.
      // EXPECT is used because an ASSERT cannot return from a lambda with a result.
      EXPECT_TRUE(QFile::exists(img)) << img.toStdString();
      EXPECT_TRUE(img.startsWith(job.path()));
      // A call beyond the script fails like a recogniser would, instead of taking from an empty
      // list.
      if (answers.isEmpty()) throw std::runtime_error("no more answers");
      const QString a = answers.takeFirst();
      if (a.isNull()) throw std::runtime_error("两家都失败：deepseek HTTP 503: busy");
      return a;
    };
  }
  // Page images must be gone from the job folder, and nothing may be left beside the source PDF.
  void expect_clean() {
    EXPECT_TRUE(QDir(job.path()).isEmpty()) << QDir(job.path()).entryList().join(',').toStdString();
    EXPECT_EQ(QDir(QStringLiteral("src")).entryList(QDir::Files), QStringList{"doc.pdf"});
  }
  AmmoJobFolder job;
  QStringList seen;
  test::LogCapture log;
};

TEST_F(PdfReviewTest, TextLayerRecognitionAndReview) {
  // One page for each route: text taken directly, a picture to recognise, figures to review.
  make_pdf("src/doc.pdf", {text_page(1), QString(), stats_page(3)});
  // The answers go out in call order: the first to the scan of page 2, the second to the review of
  // page 3.
  const QString out = _read_pdf("src/doc.pdf", job, scripted({"扫描页上的文字", "Visible page: 67,890 buyers came to the halls."}));
  // Nothing precedes the first heading, so entry 0 keeps its "===== " while the split removes it
  // from the others.
  const QStringList entries = out.split(QStringLiteral("\n\n===== "));
  ASSERT_EQ(entries.size(), 3) << out.toStdString();
  EXPECT_TRUE(entries[0].startsWith(QStringLiteral("===== 第 1 页 =====\nPage 1.")));
  EXPECT_EQ(entries[1], QStringLiteral("第 2 页 =====\n扫描页上的文字"));
  EXPECT_TRUE(entries[2].startsWith(QStringLiteral("第 3 页 =====\nPage 3 stats"))) << entries[2].toStdString();
  // 67,890 occurs in the visible text and is left out of the list; 12,345 does not and is named.
  // Ending here also shows that no closing note follows.
  EXPECT_TRUE(entries[2].endsWith(QStringLiteral("\n\n【本页可见内容（以页面为准）】\nVisible page: 67,890 buyers came to the halls."
                                                 "\n\n【以下数字只存在于文字层、页面上看不到，禁止当作事实】\n12,345")))
      << entries[2].toStdString();
  ASSERT_EQ(seen.size(), 2);
  // Image names count from 0: page 2 gives _1, page 3 gives _2, and a review adds _chk.
  EXPECT_TRUE(seen[0].endsWith(QStringLiteral("_1.png")));
  EXPECT_TRUE(seen[1].endsWith(QStringLiteral("_2_chk.png")));
  EXPECT_TRUE(log.contains(QStringLiteral("[弹药库PDF] 3 页中 1 页文字层不可用（字太少/扫描页），已走 OCR；其余直接抽文字。")));
  EXPECT_TRUE(log.contains(QStringLiteral("[弹药库PDF] 第 3 页带数据口径，附上页面可见内容（文字层可能有不可见旧数据）")));
  EXPECT_TRUE(log.contains(QStringLiteral("[弹药库PDF] 第 3 页有页面上看不到的数字：['12,345']")));
  expect_clean();
}

TEST_F(PdfReviewTest, OnlyTheFirst30PagesAreRead) {
  QStringList pages;
  for (int i = 1; i <= 45; ++i) pages << text_page(i);
  make_pdf("src/doc.pdf", pages);
  const QString out = _read_pdf("src/doc.pdf", job, scripted({}));
  EXPECT_TRUE(out.contains(QStringLiteral("===== 第 30 页 =====")));
  EXPECT_FALSE(out.contains(QStringLiteral("===== 第 31 页 =====")));
  EXPECT_TRUE(log.contains(QStringLiteral("[弹药库PDF] 文件共有 45 页，已自动截取前 30 页进行解析，防止内存溢出。")));
  // The empty script throws on any call, but a failed page can also end up as text, so only seen
  // proves that no recognition was tried.
  EXPECT_TRUE(seen.isEmpty());
}

TEST_F(PdfReviewTest, ReviewsStopAfterSixSuccessesOrTwoFailuresInARow) {
  const QString good = QStringLiteral("Visible: 12,345 visitors and 67,890 buyers.");
  const struct {
    const char* name;
    QStringList answers;  // null: the review throws
    // The first case has an answer for its seventh page too, so the limit of six keeps that page
    // unreviewed, not a lack of answers. A success between two failures restarts the count in the
    // second case.
    int pages;
    int marked;  // pages with the visible mark
    int failed;  // pages with the failed mark
    // Pages of figures left without a review for either reason; they carry neither mark and appear
    // only in the closing note.
    int skipped;
    // True for two failures in a row only; reaching six successes does not write this message. An
    // answer that is too short counts as a failure just like an exception.
    bool switched_off;
  } cases[] = {
      {"seven successes", {good, good, good, good, good, good, good}, 7, 6, 0, 1, false},
      {"fail, succeed, fail", {QString(), good, QStringLiteral("too short")}, 3, 1, 2, 0, false},
      {"two failures in a row", {QStringLiteral("short"), QString()}, 4, 0, 2, 2, true},
  };
  for (const auto& c : cases) {
    QStringList pages;
    for (int i = 1; i <= c.pages; ++i) pages << stats_page(i);
    make_pdf("src/doc.pdf", pages);
    // The log is shared by the cases, and the counts below are for one reading.
    log.clear();
    seen.clear();
    const QString out = _read_pdf("src/doc.pdf", job, scripted(c.answers));
    EXPECT_EQ(int(out.count(QStringLiteral("【本页可见内容（以页面为准）】"))), c.marked) << c.name;
    EXPECT_EQ(int(out.count(QStringLiteral("【本页未通过页面复核，页内数字不得当作事实】"))), c.failed) << c.name;
    EXPECT_EQ(log.count("连续复核失败，本次剩余页不再复核"), c.switched_off ? 1 : 0) << c.name;
    if (c.skipped) {
      EXPECT_TRUE(out.endsWith(QStringLiteral("\n\n【提示】本份 PDF 有 %1 页带数据口径但未做页面复核（连续失败或已到上限）："
                                              "这些页的数字可能页面上看不到，不得当作事实").arg(c.skipped))) << c.name;
      EXPECT_EQ(log.count(QStringLiteral("[弹药库PDF] %1 页带数据口径但未复核（连续失败或已到上限）").arg(c.skipped)), 1) << c.name;
    } else {
      EXPECT_FALSE(out.contains(QStringLiteral("【提示】"))) << c.name;
    }
    EXPECT_TRUE(QDir(job.path()).isEmpty()) << c.name;
  }
}

TEST_F(PdfReviewTest, AVisibleTextWithoutDigitsAndAFailedScan) {
  make_pdf("src/doc.pdf", {stats_page(1), QString(), text_page(3)});
  // The first answer is long enough to pass as a review but has no digit, so both figures of page
  // 1 are unseen. The null answer makes the scan of page 2 fail.
  const QString out = _read_pdf("src/doc.pdf", job, scripted({"The page shows only words and pictures here.", QString()}));
  EXPECT_TRUE(out.contains(QStringLiteral("【本页可见内容（以页面为准）】\nThe page shows only words and pictures here.")));
  // The third newline belongs to the mark itself; the other two separate the pages.
  EXPECT_TRUE(out.contains(QStringLiteral("12,345、67,890\n\n【本页没有可见数字，页内文字层数字不得当作事实】\n\n\n===== 第 2 页"))) << out.toStdString();
  // One failed scan becomes the text of its page, and the reading goes on to page 3.
  EXPECT_TRUE(out.contains(QStringLiteral("===== 第 2 页 =====\n[识别失败] 两家都失败：deepseek HTTP 503: busy\n\n===== 第 3 页")));
  expect_clean();
}

TEST_F(PdfReviewTest, WhatIsNoReadablePdf) {
  wf.write("src/doc.pdf", "not a pdf at all");
  EXPECT_THROW(_read_pdf("src/doc.pdf", job, scripted({})), std::runtime_error);
  EXPECT_THROW(_read_pdf("src/missing.pdf", job, scripted({})), std::runtime_error);
  // A page count that lies past the file: no page can be read, and the reading says so.
  test::write_lying_pdf(QStringLiteral("src/doc.pdf"), {text_page(1), text_page(2)}, 999999999);
  // Written out instead of EXPECT_THROW because the message matters too; ADD_FAILURE reports a
  // reading that returns normally.
  try {
    _read_pdf("src/doc.pdf", job, scripted({}));
    ADD_FAILURE() << "a PDF without a readable page read as text";
  } catch (const std::runtime_error& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("页数记录已损坏"))) << e.what();
  }
  // Pages that are pictures alone, none of them recognised: nothing of the file was read.
  make_pdf("src/doc.pdf", {QString(), QString()});
  try {
    _read_pdf("src/doc.pdf", job, scripted({QString(), QString()}));
    ADD_FAILURE() << "a PDF with no page read gave a text";
  } catch (const std::runtime_error& e) {
    // Both pages failed, yet the cause is given once.
    EXPECT_EQ(QString::fromUtf8(e.what()), QStringLiteral("识别失败：两家都失败：deepseek HTTP 503: busy"));
  }
  // The flag is set before the call. The script could answer the first page, so the exception
  // comes from the stop and not from pages that all failed.
  std::atomic<bool> stop{true};
  EXPECT_THROW(_read_pdf("src/doc.pdf", job, scripted({"x"}), &stop), std::runtime_error);
  // Holds after the failures above as well: each rewrites the same doc.pdf, and none may leave an
  // image behind.
  expect_clean();
}

}  // namespace
}  // namespace vm
