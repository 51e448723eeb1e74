// Opening a picture in the chat panel's widgets: the attachment tile of a phone
// screenshot and of a camera photo, and the preview of a long screenshot, each beside
// the plain full-size decode of the same file measured in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench_common.h"
#include "bench_images.h"
#include "widgets/attachment_thumb.h"
#include "widgets/image_preview_dialog.h"

using vm::bench::chat_capture;

namespace {

constexpr int RUNS = 9;

QTemporaryDir& temp() {
  static QTemporaryDir dir;
  return dir;
}

// A camera photo: smooth gradients under noise, which JPEG keeps as real detail.
QImage photo(int width, int height) {
  QImage img(width, height, QImage::Format_RGB32);
  std::mt19937 rng(11);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const int n = static_cast<int>(rng() % 24);
      row[x] = qRgb((x * 255 / width + n) & 0xff, (y * 255 / height + n) & 0xff, ((x + y) * 128 / (width + height) + n) & 0xff);
    }
  }
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < 40; ++i) {
    p.setBrush(QColor(static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), static_cast<int>(rng() % 256), 120));
    p.setPen(Qt::NoPen);
    const int r = 50 + static_cast<int>(rng() % 400);
    p.drawEllipse(QPoint(static_cast<int>(rng() % width), static_cast<int>(rng() % height)), r, r);
  }
  return img;
}

QString write(const QImage& img, const QString& name, const char* format) {
  const QString path = temp().path() + QLatin1Char('/') + name;
  img.save(path, format, format == std::string("jpg") ? 90 : -1);
  return path;
}

// The floor: the file decoded at full size, as any viewer of it must at least read it.
QImage decode(const QString& path) {
  QImageReader r(path);
  return r.read();
}

void thumb(const QString& path) {
  vm::AttachmentThumb t(path, true);
  benchmark::DoNotOptimize(t.pixmap().cacheKey());
}

// The preview as its user waits for it: built, shown, and its first rendering done.
void preview(const QString& path) {
  vm::ImagePreviewDialog d(path);
  d.show();
  QCoreApplication::processEvents();
  benchmark::DoNotOptimize(d._label->pixmap().cacheKey());
  d.close();
}

// Median milliseconds of each job, measured in turns so that a busy spell of the machine
// falls on all of them alike.
std::vector<double> medians_in_turn(const std::vector<std::function<void()>>& jobs, int runs) {
  std::vector<std::vector<double>> t(jobs.size());
  for (auto& job : jobs) job();  // warm caches and plugins once
  for (int r = 0; r < runs; ++r)
    for (size_t j = 0; j < jobs.size(); ++j) t[j].push_back(vm::bench::median_ms(jobs[j], 1));
  std::vector<double> out;
  for (auto& v : t) {
    std::sort(v.begin(), v.end());
    out.push_back(v[v.size() / 2]);
  }
  return out;
}

void pair_figures(const std::string& name, const QString& path, const std::function<void(const QString&)>& widget) {
  const std::vector<double> ms =
      medians_in_turn({[&] { benchmark::DoNotOptimize(decode(path)); }, [&] { widget(path); }}, RUNS);
  vm::bench::figure((name + "_floor_decode").c_str(), ms[0], "ms");
  vm::bench::figure(name.c_str(), ms[1], "ms");
  vm::bench::figure((name + "_vs_floor").c_str(), ms[1] / ms[0], "x");
}

QString phone_png() {
  static const QString p = write(chat_capture(1170, 2532), QStringLiteral("phone_1170x2532.png"), "png");
  return p;
}
QString camera_jpg() {
  static const QString p = write(photo(4032, 3024), QStringLiteral("camera_4032x3024.jpg"), "jpg");
  return p;
}
QString long_png() {
  static const QString p = write(chat_capture(1080, 20000), QStringLiteral("long_1080x20000.png"), "png");
  return p;
}

void BM_Decode(benchmark::State& st, QString (*file)()) {
  const QString path = file();
  for (auto _ : st) benchmark::DoNotOptimize(decode(path));
}
void BM_Thumb(benchmark::State& st, QString (*file)()) {
  const QString path = file();
  for (auto _ : st) thumb(path);
}
void BM_Preview(benchmark::State& st) {
  const QString path = long_png();
  for (auto _ : st) preview(path);
}
BENCHMARK_CAPTURE(BM_Decode, png_1170x2532, phone_png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Thumb, png_1170x2532, phone_png)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, jpg_4032x3024, camera_jpg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Thumb, jpg_4032x3024, camera_jpg)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Decode, png_1080x20000, long_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QImageReader::setAllocationLimit(1024);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  pair_figures("attachment_thumb_png_1170x2532", phone_png(), thumb);
  pair_figures("attachment_thumb_jpg_4032x3024", camera_jpg(), thumb);
  pair_figures("image_preview_png_1080x20000", long_png(), preview);
  benchmark::Shutdown();
  return 0;
}
