// Costs of the long-screenshot cut, the quality gate and the chat thumbnail, each against
// the decode (and for the cut the PNG encode of the same rows) that it cannot avoid.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "bench_common.h"
#include "bench_images.h"
#include "cards/image_thumb.h"
#include "cards/long_image.h"
#include "cards/message_bands.h"
#include "cards/screenshot_quality.h"
#include "core/log.h"

using vm::bench::chat_capture;

namespace {

// An odd count, so the median is a real middle sample: the fourth of seven.
constexpr int RUNS = 7;

// The folder is made on the first call, shared by all the figures and benchmarks, and removed with
// its contents when the static object is destroyed at exit.
QTemporaryDir& temp() {
  static QTemporaryDir dir;
  return dir;
}

QString write_png(const QImage& img, const QString& name) {
  const QString path = temp().path() + QLatin1Char('/') + name;
  img.save(path, "png");
  return path;
}

// Gives a null image when the file cannot be read.
QImage decode(const QString& path) {
  QImageReader r(path);
  return r.read();
}

// Median milliseconds of each of `jobs`, measured in turns so that a busy spell of the
// machine falls on all of them alike.
std::vector<double> medians_in_turn(const std::vector<std::function<void()>>& jobs, int runs) {
  std::vector<std::vector<double>> t(jobs.size());
  // The rounds are the outer loop: each job runs once per round, timed as a median of one. Results
  // come back in the order of `jobs`, which callers rely on when they index them, and `runs` must
  // be at least 1.
  for (int r = 0; r < runs; ++r)
    for (size_t j = 0; j < jobs.size(); ++j) t[j].push_back(vm::bench::median_ms(jobs[j], 1));
  std::vector<double> out;
  for (auto& v : t) {
    std::sort(v.begin(), v.end());
    out.push_back(v[v.size() / 2]);
  }
  return out;
}

// Tries the first 200 slice names; removing a name that does not exist simply fails, so the real
// number of slices need not be known.
void remove_slices(const QString& path) {
  for (int i = 0; i < 200; ++i) QFile::remove(vm::slice_path(path, i));
}

// The bands and the plan are worked out once before timing, so detection and planning are each
// measured on ready input, while the full cut starts from the file. The PNG is named by width
// alone, so a second capture of the same width would replace the first.
void cut_figures(const char* tag, int width, int height) {
  const QString path = write_png(chat_capture(width, height), QStringLiteral("chat_%1.png").arg(width));
  const QImage img = decode(path);
  const std::vector<vm::Band> bands = vm::detect_message_bands(img);
  const std::vector<vm::Span> plan = vm::plan_message_slices(img, bands);
  // The floor: the decode and the PNG encode of the same rows, unscaled.
  auto floor = [&] {
    const QImage src = decode(path);
    for (size_t i = 0; i < plan.size(); ++i) {
      // The bottom row is exclusive: a span from 0 to 1500 copies rows 0 to 1499.
      const QImage rows = src.copy(0, plan[i].top, src.width(), plan[i].bottom - plan[i].top);
      QImageWriter(temp().path() + QStringLiteral("/floor_%1.png").arg(i), "png").write(rows);
    }
  };
  const std::vector<double> ms = medians_in_turn(
      {[&] { benchmark::DoNotOptimize(decode(path)); },
       [&] { benchmark::DoNotOptimize(vm::detect_message_bands(img)); },
       [&] { benchmark::DoNotOptimize(vm::plan_message_slices(img, bands)); },
       [&] { benchmark::DoNotOptimize(vm::split_long_image_by_messages(path)); }, floor},
      RUNS);
  // These indexes follow the order of the jobs in the list above; a job added or moved there must
  // be moved here too.
  const double decode_ms = ms[0], bands_ms = ms[1], plan_ms = ms[2], total_ms = ms[3], floor_ms = ms[4];
  remove_slices(path);
  const std::string t(tag);
  vm::bench::figure(("long_cut_" + t + "_bands").c_str(), static_cast<double>(bands.size()), "bands");
  vm::bench::figure(("long_cut_" + t + "_decode").c_str(), decode_ms, "ms");
  vm::bench::figure(("long_cut_" + t + "_band_detection").c_str(), bands_ms, "ms");
  vm::bench::figure(("long_cut_" + t + "_planning").c_str(), plan_ms, "ms");
  // What the whole cut spends beyond the three phases above.
  vm::bench::figure(("long_cut_" + t + "_crop_resample_encode").c_str(), total_ms - decode_ms - bands_ms - plan_ms,
                    "ms");
  // The figure before this one is a difference of four medians, not a time measured directly, so
  // noise in any of them lands in it. A total of 100 ms with 20 for decoding, 10 for bands and 5
  // for planning leaves 65.
  vm::bench::figure(("long_cut_" + t + "_total").c_str(), total_ms, "ms");
  vm::bench::figure(("long_cut_" + t + "_floor").c_str(), floor_ms, "ms");
  vm::bench::figure(("long_cut_" + t + "_vs_floor").c_str(), total_ms / floor_ms, "x");
}

// The check and the thumbnail both start from the file path, as the plain decode does. A ratio of
// 1.25 means a quarter more time than decoding alone.
void image_figures(const char* tag, int width, int height) {
  const QString path = write_png(chat_capture(width, height), QStringLiteral("shot_%1x%2.png").arg(width).arg(height));
  const std::vector<double> ms = medians_in_turn({[&] { benchmark::DoNotOptimize(decode(path)); },
                                                  [&] { benchmark::DoNotOptimize(vm::image_quality_check(path)); },
                                                  [&] { benchmark::DoNotOptimize(vm::make_thumb_b64(path)); }},
                                                 RUNS);
  const std::string t(tag);
  vm::bench::figure(("decode_" + t).c_str(), ms[0], "ms");
  vm::bench::figure(("quality_check_" + t).c_str(), ms[1], "ms");
  vm::bench::figure(("quality_check_" + t + "_vs_decode").c_str(), ms[1] / ms[0], "x");
  vm::bench::figure(("thumb_" + t).c_str(), ms[2], "ms");
  vm::bench::figure(("thumb_" + t + "_vs_decode").c_str(), ms[2] / ms[0], "x");
}

void BM_SplitByMessages(benchmark::State& st) {
  const int w = static_cast<int>(st.range(0)), h = static_cast<int>(st.range(1));
  const QString path = write_png(chat_capture(w, h), QStringLiteral("bm_%1.png").arg(w));
  // The capture is drawn and saved before the loop and the slices are removed after it, so neither
  // is counted.
  for (auto _ : st) benchmark::DoNotOptimize(vm::split_long_image_by_messages(path));
  remove_slices(path);
}
BENCHMARK(BM_SplitByMessages)->Args({1080, 16000})->Args({1440, 24000})->Unit(benchmark::kMillisecond)->Iterations(3);

// Reports the check and the thumbnail as one sum; image_figures gives them separately.
void BM_QualityAndThumb(benchmark::State& st) {
  const int w = static_cast<int>(st.range(0)), h = static_cast<int>(st.range(1));
  const QString path = write_png(chat_capture(w, h), QStringLiteral("bm_q_%1x%2.png").arg(w).arg(h));
  for (auto _ : st) {
    benchmark::DoNotOptimize(vm::image_quality_check(path));
    benchmark::DoNotOptimize(vm::make_thumb_b64(path));
  }
}
BENCHMARK(BM_QualityAndThumb)->Args({1170, 2532})->Args({1080, 20000})->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Must come before the application object, which picks its platform when constructed. A platform
  // already set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The limit is in megabytes and holds for every QImageReader in the process. At four bytes a
  // pixel the 1440x24000 capture alone needs about 132 MB.
  QImageReader::setAllocationLimit(1024);
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  cut_figures("1080x16000", 1080, 16000);
  cut_figures("1440x24000", 1440, 24000);
  image_figures("1170x2532", 1170, 2532);
  image_figures("1080x20000", 1080, 20000);
  benchmark::Shutdown();
  return 0;
}
