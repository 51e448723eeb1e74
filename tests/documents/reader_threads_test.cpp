/*
 * Runs the Excel, Word and PDF readers at once on QtConcurrent's pool threads and compares each
 * result with that of one earlier call on the test's own thread. Files and expected texts are
 * complete before the first job starts and are only read afterwards. A broken workbook takes part,
 * so that failing reads run beside good ones.
 */
#include <gtest/gtest.h>

#include <QtConcurrent/QtConcurrent>
#include <vector>

#include "documents/doc_text.h"
#include "documents/pdf_text.h"
#include "support/document_fixtures.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::WorkFolderTest;

namespace {
QString S(const char* s) { return QString::fromUtf8(s); }
}  // namespace

// The readers keep no state: many reads at once, on pool threads, each give the result
// of one read alone.
class ReaderThreadsTest : public WorkFolderTest {};

TEST_F(ReaderThreadsTest, ReadersRunSideBySideOnWorkers) {
  using Cell = vm::test::FixtureCell;
  std::vector<std::vector<Cell>> rows;
  for (int r = 0; r < 300; ++r) rows.push_back({Cell(S("公司") + QString::number(r)), Cell(double(r)), Cell(r % 2 == 0)});
  const QString xlsx = wf.work() + "/book.xlsx";
  const QString docx = wf.work() + "/doc.docx";
  const QString pdf = wf.work() + "/doc.pdf";
  const QString broken = wf.work() + "/broken.xlsx";
  vm::test::write_workbook(xlsx, {{S("名单"), rows}});
  vm::test::write_docx(docx, vm::test::docx_paragraph({S("第一段")}) + vm::test::docx_paragraph({S("第二段")}));
  vm::test::write_pdf(pdf, {S("Alpha"), S("Beta")});
  wf.write(broken, "no workbook");
  const QString expected[] = {parse_excel(xlsx), parse_docx(docx), parse_pdf(pdf), parse_excel(broken)};
  // Row 299 is odd, hence False. Finding it shows that the expected text holds the last row and
  // isn't a failure message that every job would match.
  ASSERT_TRUE(expected[0].contains(S("公司299 | 299 | False")));

  std::vector<int> jobs;
  for (int i = 0; i < 48; ++i) jobs.push_back(i % 4);
  const std::vector<bool> same = QtConcurrent::blockingMapped(jobs, [&](int kind) {
    switch (kind) {
      case 0: return parse_excel(xlsx) == expected[0];
      case 1: return parse_docx(docx) == expected[1];
      case 2: return parse_pdf(pdf) == expected[2];
      default: return parse_excel(broken) == expected[3];
    }
  });
  // Results keep the order of jobs, so the index modulo 4 names the reader.
  for (std::size_t i = 0; i < same.size(); ++i) EXPECT_TRUE(same[i]) << "job " << i;
}
