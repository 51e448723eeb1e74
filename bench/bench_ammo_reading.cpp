// Reading materials, each beside its floor in the same run: a 30-page text PDF against a
// bare loop of the pages' text; 30 pages of which six carry statistics, with an engine
// that answers at once, against six renders and PNG saves; the 16 tiles of an 8000 × 6000
// PNG against one decode, 16 crops and saves (and its peak memory against the decoded
// picture); 16 tiles answered after 200 ms each against four rounds of 200 ms.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <memory>
#include <poppler-qt6.h>
#include <thread>

#include "ammo/ammo_job_folder.h"
#include "ammo/ammo_worker.h"
#include "ammo/image_tiles.h"
#include "ammo/pdf_review.h"
#include "bench_common.h"
#include "core/log.h"
#include "support/document_fixtures.h"

namespace vm {
namespace {

// Measures how materials are read: text and statistics PDFs, the cutting of a large picture into
// tiles, and a worker whose recognizer answers after a fixed delay. main writes the input files
// into a temporary directory and points this variable at it, so nothing here may ask for a path
// earlier. The registered benchmarks run next, then the paired measurements, which set the real
// readers against the bare loops below on the same files. The ratios are reported at the end.
QTemporaryDir* g_dir = nullptr;
QString file(const char* name) { return g_dir->path() + QLatin1Char('/') + QLatin1String(name); }

// The text of one page: a heading, six repeated lines and, if asked for, a line of visitor,
// exhibitor and area numbers.
QString page_text(int n, bool stats) {
  QString t = QStringLiteral("第%1页 展会概况与观众构成说明，本届展会面向机械与五金行业的专业买家开放。\n").arg(n);
  for (int i = 0; i < 6; ++i) t += QStringLiteral("展商来自东南亚与中东市场，展品涵盖机床、刀具、激光设备与自动化产线。\n");
  if (stats) t += QStringLiteral("观众人数 12,345 人，展商数量 1,234 家，展出面积 45,000 平方米。\n");
  return t;
}

// Reads the pages in order and joins their text. An empty rectangle asks Poppler for the text of
// the whole page, and each page is freed before the next is loaded.
QString bare_text_loop(const QString& path) {
  const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
  QString all;
  for (int i = 0; i < doc->numPages(); ++i) all += std::unique_ptr<Poppler::Page>(doc->page(i))->text(QRectF());
  return all;
}

// Six pages rendered as the review renders them, saved as PNG and removed.
void six_renders(const QString& path, const QString& out) {
  const std::unique_ptr<Poppler::Document> doc = Poppler::Document::load(path);
  for (int i = 0; i < 6; ++i) {
    // Takes page indexes 0, 5, 10, 15, 20 and 25, the ones main gives statistics. Changing the
    // spacing here means changing it there too.
    const std::unique_ptr<Poppler::Page> page(doc->page(i * 5));
    page->renderToImage(PDF_RENDER_DPI, PDF_RENDER_DPI).save(out, "PNG");
    QFile::remove(out);
  }
}

// One decode, the 16 overlapping crops and their saves.
void one_decode_16_crops(const QString& path, const QString& out_dir) {
  const QImage img = QImageReader(path).read();
  // For 8000 × 6000 a tile is 2000 × 1500, with an overlap of 200 and 150 pixels, a tenth of the
  // tile, on each inner side.
  const int W = img.width(), H = img.height(), tw = W / 4, th = H / 4, ow = tw / 10, oh = th / 10;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) {
      // The overlap is cut off at the picture's edges. Column 0 covers 0 to 2200, column 1 covers
      // 1800 to 4200, and column 3 covers 5800 to 8000.
      const int l = std::max(0, c * tw - ow), t = std::max(0, r * th - oh);
      const int rr = std::min(W, (c + 1) * tw + ow), b = std::min(H, (r + 1) * th + oh);
      const QString p = out_dir + QStringLiteral("/crop_%1_%2.png").arg(r).arg(c);
      img.copy(l, t, rr - l, b - t).save(p);
      // Removed inside the timed work, as the callers of the slicer do with their tiles, so both
      // sides pay for the deletes.
      QFile::remove(p);
    }
}

// Times one worker from start to finish with both outside services replaced. The recognizer sleeps
// on the thread that calls it, so the total shows how many calls overlap: 16 answers of 200 ms
// take 3200 ms one by one and 800 ms four at a time.
double run_worker_ms(const QString& path, int answer_ms) {
  AmmoReader reader;
  reader._recognize_image_text = [answer_ms](const QString&, const CancelToken*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(answer_ms));
    return QStringLiteral("识别的文字");
  };
  // Returns a single small block at once, so that this step adds next to nothing to the time.
  reader._decompose_to_blocks = [](const QString&, const CancelToken*) {
    Decomposition d;
    d.blocks.push_back({{"content", "x"}});
    return d;
  };
  // Built before the clock starts; the time covers the run and the wait for its end.
  AmmoWorker w(0, path, QStringLiteral("价格单"), reader);
  const auto t0 = std::chrono::steady_clock::now();
  w.start();
  w.wait();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ReadTextPdf(benchmark::State& state) {
  const AmmoJobFolder folder;
  // Throws whenever it is called, so this benchmark has no recognized text to offer.
  const PageRecognizer none = [](const QString&) -> QString { throw std::runtime_error("no"); };
  for (auto _ : state) benchmark::DoNotOptimize(_read_pdf(file("text30.pdf"), folder, none));
}
BENCHMARK(BM_ReadTextPdf)->Unit(benchmark::kMillisecond);

void BM_SliceImageGrid(benchmark::State& state) {
  const AmmoJobFolder folder;
  for (auto _ : state) {
    const QStringList tiles = slice_image_grid(file("big.png"), folder);
    // The tiles are deleted within the loop, so their removal counts in the benchmark's time.
    for (const QString& t : tiles) QFile::remove(t);
  }
}
BENCHMARK(BM_SliceImageGrid)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  // Set only if the caller has not chosen a platform, and before the application object reads it.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  // The limit is in megabytes. The large picture decodes to 192,000,000 bytes, about 183 MiB, and
  // stays below it.
  QImageReader::setAllocationLimit(1024);  // as the program sets it
  // Lives until main returns, so the pointer stays valid for everything that asks for a path.
  QTemporaryDir dir;
  vm::g_dir = &dir;
  QDir::setCurrent(dir.path());
  vm::set_log_sink([](const QString&) {});
  QStringList text_pages, stat_pages;
  for (int i = 0; i < 30; ++i) {
    text_pages << vm::page_text(i + 1, false);
    // Pages 1, 6, 11, 16, 21 and 26 carry the numbers, six of the thirty.
    stat_pages << vm::page_text(i + 1, i % 5 == 0);
  }
  vm::test::write_pdf(vm::file("text30.pdf"), text_pages);
  vm::test::write_pdf(vm::file("stats30.pdf"), stat_pages);
  {
    // The block frees the picture and its painter before anything is measured, so its 183 MiB are
    // not still held when peak memory is taken.
    QImage big(8000, 6000, QImage::Format_RGB32);
    big.fill(Qt::white);
    QPainter p(&big);
    // Writes 100 lines, 60 pixels apart, numbered 0 to 99.
    for (int y = 0; y < 6000; y += 60) p.drawText(20, y + 40, QStringLiteral("价格 12,800 元 第%1行").arg(y / 60));
    // Painting is finished before the picture is saved.
    p.end();
    big.save(vm::file("big.png"));
    QImage(2000, 1600, QImage::Format_RGB32).save(vm::file("tiles.png"));
  }

  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const vm::AmmoJobFolder folder;
  // Answers without delay, so the paired PDF figures hold the reader's own work and not an
  // engine's waiting time.
  const vm::PageRecognizer at_once = [](const QString&) {
    return QStringLiteral("观众人数 12,345 人，展商数量 1,234 家，展出面积 45,000 平方米。");
  };
  const auto text_pdf = vm::bench::paired_ms(
      [&] { benchmark::DoNotOptimize(vm::_read_pdf(vm::file("text30.pdf"), folder, at_once)); },
      [] { benchmark::DoNotOptimize(vm::bare_text_loop(vm::file("text30.pdf"))); }, 9);
  // Both sides open the same file. The floor writes its PNG into the job folder, under one name
  // that it reuses for all six pages.
  const auto stats_pdf = vm::bench::paired_ms(
      [&] { benchmark::DoNotOptimize(vm::_read_pdf(vm::file("stats30.pdf"), folder, at_once)); },
      [&] { vm::six_renders(vm::file("stats30.pdf"), folder.file_for(QStringLiteral("floor"), QStringLiteral(".png"))); }, 7);
  const auto slicing = vm::bench::paired_ms(
      [&] {
        for (const QString& t : vm::slice_image_grid(vm::file("big.png"), folder)) QFile::remove(t);
      },
      [&] { vm::one_decode_16_crops(vm::file("big.png"), folder.path()); }, 3);
  const double slice_peak = vm::bench::child_peak_rss_bytes([&] {
    for (const QString& t : vm::slice_image_grid(vm::file("big.png"), folder)) QFile::remove(t);
  });
  // Width by height by four bytes a pixel, as RGB32 stores it. Peak memory is divided by this, so
  // 1.0 would mean one whole decoded picture.
  const double decoded = 8000.0 * 6000.0 * 4.0;
  std::vector<double> tiles;
  for (int i = 0; i < 3; ++i) tiles.push_back(vm::run_worker_ms(vm::file("tiles.png"), 200));
  // Three runs sorted, so index 1 is the median used below.
  std::sort(tiles.begin(), tiles.end());
  // Cutting the same picture, timed alone. It is printed to show how much of the tile time is not
  // waiting, and is not subtracted from the ratio.
  const double tile_cut = vm::bench::median_ms(
      [&] {
        for (const QString& t : vm::slice_image_grid(vm::file("tiles.png"), folder)) QFile::remove(t);
      },
      3);

  std::printf("text PDF %.2f ms, floor %.2f ms; stats PDF %.2f ms, floor %.2f ms; slicing %.1f ms, floor %.1f ms, "
              "peak %.1f MiB, decoded %.1f MiB; 16 tiles %.1f ms (cutting them %.1f ms), floor 800 ms\n",
              text_pdf.figure_ms, text_pdf.floor_ms, stats_pdf.figure_ms, stats_pdf.floor_ms, slicing.figure_ms,
              slicing.floor_ms, slice_peak / 1048576, decoded / 1048576, tiles[1], tile_cut);
  vm::bench::figure("read_pdf_30_text_pages_vs_page_text", text_pdf.ratio, "x");
  vm::bench::figure("read_pdf_6_reviews_vs_renders", stats_pdf.ratio, "x");
  vm::bench::figure("slice_image_grid_8000x6000_vs_decode_crops", slicing.ratio, "x");
  vm::bench::figure("slice_image_grid_peak_rss_vs_decoded", slice_peak / decoded, "x");
  // 800 ms is four rounds of 200 ms. A run of 880 ms gives 1.1, the extra being the cutting and
  // the worker's own overhead.
  vm::bench::figure("tiles_16_at_200ms_vs_4_rounds", tiles[1] / 800.0, "x");
  return 0;
}
