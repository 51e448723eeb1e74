// Reading documents from outside: a workbook of 50,000 rows, a Word body of 5,000
// paragraphs and a PDF of 100 pages against their bare library floors, the peak memory of
// the workbook read, and the refusal of a 10 GB zip bomb.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtGlobal>
#include <ctime>
#include <fstream>
#include <poppler-qt6.h>
#include <pugixml.hpp>
#include <string>

#include "bench_common.h"
#include "core/log.h"
#include "documents/doc_text.h"
#include "documents/pdf_text.h"
#include "support/document_fixtures.h"

namespace {

// Points at a local of main, which sets it before the first call of file(). The BENCHMARK lines
// only register functions; they run later, from within main, while the folder still exists.
QTemporaryDir* g_dir = nullptr;
QString file(const char* name) { return g_dir->path() + QLatin1Char('/') + QLatin1String(name); }

// A sheet of `rows` rows by 12 columns as Excel writes one: four text columns through the
// shared strings, six numbers, a date and a boolean.
vm::test::RawWorkbook workbook(int rows) {
  vm::test::RawWorkbook wb;
  // These five take shared-string indexes 0 to 4, and each row then adds two of its own. The fixed
  // columns below rely on this order.
  std::vector<std::string> strings = {"<t>华东区</t>", "<t>华南区</t>", "<t>海外</t>", "<t>待跟进</t>", "<t>已成交</t>"};
  std::string data;
  // Room for about 400 bytes a row up front, so that the text isn't copied over and over as it
  // grows.
  data.reserve(std::size_t(rows) * 400);
  const char* cols = "ABCDEFGHIJKL";
  for (int r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    strings.push_back("<t>示例贸易有限公司" + n + "</t>");
    strings.push_back("<t>联系人" + n + "</t>");
    // Appends one cell; c picks the column letter, so c = 2 in row 7 gets the reference C7. With
    // the attribute t="s" the value is an index into the shared strings and not the text itself.
    auto cell = [&](int c, const std::string& attrs, const std::string& v) {
      data += "<c r=\"";
      data += cols[c];
      data += n + "\"" + attrs + "><v>" + v + "</v></c>";
    };
    data += "<row r=\"" + n + "\" spans=\"1:12\">";
    // The two strings pushed just above are the last in the table: indexes 5 and 6 for row 1, 7
    // and 8 for row 2, and 100,003 and 100,004 for row 50,000.
    cell(0, " t=\"s\"", std::to_string(strings.size() - 2));
    cell(1, " t=\"s\"", std::to_string(strings.size() - 1));
    // Indexes 0 to 2 here and 3 to 4 in the next column, so both refer to the five fixed strings
    // and repeat from row to row.
    cell(2, " t=\"s\"", std::to_string(r % 3));
    cell(3, " t=\"s\"", std::to_string(3 + r % 2));
    // At 50,000 rows the product is 1,850,000, well inside an int. Row 3,000 gives 111,000 and so
    // stores 11,000.
    cell(4, "", std::to_string(r * 37 % 100000));
    cell(5, "", std::to_string(r % 500) + ".25");
    cell(6, "", std::to_string(1380000000 + r));
    cell(7, "", std::to_string(r % 12 + 1));
    // std::to_string writes a double with six decimals, so row 3 is stored as 4.500000.
    cell(8, "", std::to_string(r * 1.5));
    cell(9, "", std::to_string(-(r % 97)));
    // Style 1 is the second entry of cell_xfs below, number format 14, a built-in date format. It
    // is what makes the serials 45000 to 45699 dates and not plain numbers.
    cell(10, " s=\"1\"", std::to_string(45000 + r % 700));
    cell(11, " t=\"b\"", std::to_string(r % 2));
    data += "</row>";
  }
  wb.shared_strings = strings;
  wb.cell_xfs = {0, 14};
  wb.sheets = {{"客户名单", data, "", false}};
  return wb;
}

// The floor of a document: one member inflated by libzip and parsed by pugixml, no text.
std::size_t member_floor(const QString& path, const char* member) {
  zip_t* z = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY, nullptr);
  zip_stat_t st;
  zip_stat(z, member, 0, &st);
  std::string bytes(st.size, '\0');
  zip_file_t* f = zip_fopen(z, member, 0);
  zip_fread(f, bytes.data(), bytes.size());
  zip_fclose(f);
  // Closes the archive without writing anything back.
  zip_discard(z);
  pugi::xml_document doc;
  // Parsing in place makes the document point into bytes, which therefore has to outlive it; being
  // declared earlier, it is destroyed later. The extra flag keeps text nodes that hold only white
  // space.
  doc.load_buffer_inplace(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata);
  return bytes.size();
}
std::size_t sheet_floor(const QString& path) { return member_floor(path, "xl/worksheets/sheet1.xml"); }
std::size_t docx_floor(const QString& path) { return member_floor(path, "word/document.xml"); }

qsizetype pdf_floor(const QString& path) {
  const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
  qsizetype n = 0;
  // An empty rectangle asks Poppler for the text of the whole page.
  for (int i = 0; i < doc->numPages(); ++i) n += doc->page(i)->text(QRectF()).size();
  return n;
}

// The bomb's floor: open the archive and inflate its sheet to the point of refusal.
std::int64_t bomb_floor(const QString& path, std::int64_t upto) {
  zip_t* z = zip_open(path.toLocal8Bit().constData(), ZIP_RDONLY, nullptr);
  zip_file_t* f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0);
  // One buffer is reused for every read, so memory stays at 256 KB however much is inflated.
  std::vector<char> buf(256 * 1024);
  std::int64_t got = 0;
  // Reading goes on until the total is past upto, so it overshoots by at most one buffer. It ends
  // sooner at the end of the member or on a read error.
  while (got <= upto) {
    const zip_int64_t n = zip_fread(f, buf.data(), buf.size());
    if (n <= 0) break;
    got += n;
  }
  zip_fclose(f);
  zip_discard(z);
  return got;
}

// Medians of `a` and `b` run in turns, in milliseconds of the calling thread's processor
// time: every reader and floor runs on that thread alone, and the machine is shared.
template <typename A, typename B>
std::pair<double, double> side_by_side(A a, B b, int runs) {
  std::vector<double> ta, tb;
  for (int i = 0; i < runs; ++i) {
    ta.push_back(vm::bench::thread_ms_of(a));
    tb.push_back(vm::bench::thread_ms_of(b));
  }
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  // The middle element after sorting: index 3 of 7 runs, index 20 of 41. With an even count it is
  // the upper of the two middle ones, and runs must be at least 1.
  return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

// The text cap would stop a sheet of 50,000 rows after about 20,000 of them: the figures
// read every row, as the floor parses every row.
vm::DocumentCaps whole_text() {
  vm::DocumentCaps caps;
  // The cast comes before the shift because 2 to the power of 40 doesn't fit an int. The other
  // caps keep their defaults.
  caps.text_max_chars = std::int64_t(1) << 40;
  return caps;
}

// The peak resident memory that one parse_excel adds, in bytes.
double excel_peak_bytes(const QString& path) {
  return vm::bench::child_peak_rss_bytes([&] { benchmark::DoNotOptimize(vm::parse_excel(path, whole_text())); });
}

void BM_ParseExcel(benchmark::State& state) {
  // Any argument other than 5000 reads the large file, so a new size needs its own file written in
  // main and its own case here.
  const QString path = file(state.range(0) == 5000 ? "rows5k.xlsx" : "rows50k.xlsx");
  for (auto _ : state) benchmark::DoNotOptimize(vm::parse_excel(path, whole_text()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ParseExcel)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_ParseDocx(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vm::parse_docx(file("p5k.docx")));
}
BENCHMARK(BM_ParseDocx)->Unit(benchmark::kMillisecond);

void BM_ParsePdf(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vm::parse_pdf(file("p100.pdf")));
}
BENCHMARK(BM_ParsePdf)->Unit(benchmark::kMillisecond);

void BM_RefuseBomb(benchmark::State& state) {
  // No caps are passed, unlike in the other workbook reads: the refusal under test is the one the
  // defaults give.
  for (auto _ : state) benchmark::DoNotOptimize(vm::parse_excel(file("bomb.xlsx")));
}
BENCHMARK(BM_RefuseBomb)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Qt reads this variable when the application object is made, so it is set first. The offscreen
  // platform lets the program run without a display, and a value already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTemporaryDir dir;
  g_dir = &dir;
  // Log lines are dropped, so the timings don't include printing them.
  vm::set_log_sink([](const QString&) {});

  workbook(5000).write(file("rows5k.xlsx"));
  const vm::test::RawWorkbook big = workbook(50000);
  big.write(file("rows50k.xlsx"));
  std::string body;
  for (int i = 0; i < 5000; ++i) {
    body += vm::test::docx_paragraph({QStringLiteral("第%1段：").arg(i), QStringLiteral("本届展会共有来自三十个国家和地区的展商参展，展出面积约两万平方米。")});
  }
  vm::test::write_docx(file("p5k.docx"), body);
  QStringList pages;
  for (int p = 0; p < 100; ++p) {
    QStringList lines;
    for (int l = 0; l < 30; ++l) lines << QStringLiteral("Page %1 line %2: exhibitors 1,234 visitors 56,789 area 20,000 m2").arg(p).arg(l);
    pages << lines.join(QLatin1Char('\n'));
  }
  vm::test::write_pdf(file("p100.pdf"), pages);
  // The parts of a one-row workbook surround the bomb. Its own sheet is taken out because the bomb
  // is written under that same member name, and the archive should hold just one.
  auto others = workbook(1).members();
  std::erase_if(others, [](const auto& m) { return m.first == "xl/worksheets/sheet1.xml"; });
  vm::test::write_deflate_bomb(file("bomb.xlsx"), "xl/worksheets/sheet1.xml", std::int64_t(10) << 30, others, ' ',
                               "<worksheet><sheetData>");

  // Both numbers for the memory figure are taken before the benchmarks run, so this process has
  // not yet called parse_excel itself.
  const double sheet_bytes = double(sheet_floor(file("rows50k.xlsx")));
  const double peak = excel_peak_bytes(file("rows50k.xlsx"));

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  // The figures come from these paired runs and not from the benchmarks above, so that reader and
  // floor meet the same state of the machine.
  const auto excel = side_by_side([] { benchmark::DoNotOptimize(vm::parse_excel(file("rows50k.xlsx"), whole_text())); },
                                  [] { benchmark::DoNotOptimize(sheet_floor(file("rows50k.xlsx"))); }, 7);
  const auto docx = side_by_side([] { benchmark::DoNotOptimize(vm::parse_docx(file("p5k.docx"))); },
                                 [] { benchmark::DoNotOptimize(docx_floor(file("p5k.docx"))); }, 15);
  const auto pdf = side_by_side([] { benchmark::DoNotOptimize(vm::parse_pdf(file("p100.pdf"))); },
                                [] { benchmark::DoNotOptimize(pdf_floor(file("p100.pdf"))); }, 15);
  // Default caps: their zip_ratio_grace_bytes tells the floor how far to inflate, so it follows
  // the limit if that changes.
  const vm::DocumentCaps caps;
  const auto bomb = side_by_side([] { benchmark::DoNotOptimize(vm::parse_excel(file("bomb.xlsx"))); },
                                 [&] { benchmark::DoNotOptimize(bomb_floor(file("bomb.xlsx"), caps.zip_ratio_grace_bytes)); }, 41);
  std::printf("sheet of 50,000 rows: %.1f MB unpacked; parse_excel %.1f ms, floor %.1f ms\n", sheet_bytes / 1e6,
              excel.first, excel.second);
  std::printf("docx %.2f ms, floor %.2f ms; pdf %.2f ms, floor %.2f ms; bomb %.3f ms, floor %.3f ms\n", docx.first,
              docx.second, pdf.first, pdf.second, bomb.first, bomb.second);
  // Each time ratio is reader over floor: 900 ms against 300 ms prints 3, and 1 would mean that
  // the reader adds nothing to the bare library work.
  vm::bench::figure("parse_excel_50k_rows_vs_floor", excel.first / excel.second, "x");
  // Added memory over unpacked sheet size, both in bytes: a peak of 150 MB on a 50 MB sheet prints
  // 3.
  vm::bench::figure("parse_excel_50k_rows_peak_rss_vs_sheet", peak / sheet_bytes, "x");
  vm::bench::figure("parse_docx_5k_paragraphs_vs_floor", docx.first / docx.second, "x");
  vm::bench::figure("parse_pdf_100_pages_vs_page_text", pdf.first / pdf.second, "x");
  vm::bench::figure("zip_bomb_10g_refusal_vs_inflate_to_cap", bomb.first / bomb.second, "x");
  return 0;
}
