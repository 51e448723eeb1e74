/*
 * Checks an image file in steps of rising cost: the size from the header, the minimum dimensions,
 * then a blur measure that needs the decoded pixels. The helpers report an unreadable file by
 * throwing, and the two public checks turn that into a result. Only the first two steps can refuse
 * an image.
 */
#include "cards/screenshot_quality.h"

#include <QImage>
#include <QImageReader>
#include <QSize>
#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <vector>

#include "cards/image_filters.h"
#include "core/error_text.h"
#include "core/log.h"

namespace vm {

namespace {

// Each side is tested on its own: 300 x 100 passes, 299 x 2000 is refused.
constexpr int MIN_WIDTH = 300;
constexpr int MIN_HEIGHT = 100;
constexpr int BLUR_SIDE = 400;         // the blur measure looks at no more than this per side
constexpr double BLUR_VARIANCE = 25.0;  // an edge variance below this reads as blurred

QSize header_size(const QString& path) {
  if (path.isEmpty()) throw std::runtime_error("no image path");
  QImageReader reader(path);
  QSize size = reader.size();
  // A format whose header does not tell its size is decoded for it.
  if (!size.isValid() && reader.canRead()) size = reader.read().size();
  if (!size.isValid()) {
    QString why = reader.errorString();
    if (why.isEmpty()) why = QStringLiteral("unknown image size");
    throw std::runtime_error(QStringLiteral("%1: %2").arg(path, why).toStdString());
  }
  return size;
}

// Pixels that cannot be decoded count as not blurred, since this result is only a flag.
bool looks_blurred(const QString& path, QSize size) {
  QImageReader reader(path);
  const QImage img = reader.read();
  if (img.isNull()) return false;
  // `edge_variance` returns 0 for anything but Grayscale8, which would read as blurred, so the
  // conversion has to come first.
  const QImage grey = to_grey_601(img);
  // The sides are capped separately and never enlarged: 1080 x 2400 becomes 400 x 400, 350 x 2000
  // becomes 350 x 400.
  const QImage small =
      resample(grey, std::min(size.width(), BLUR_SIDE), std::min(size.height(), BLUR_SIDE), ResampleFilter::Bicubic);
  return edge_variance(small) < BLUR_VARIANCE;
}

}  // namespace

double edge_variance(const QImage& grey) {
  const int w = grey.width(), h = grey.height();
  // Also guarantees at least one sample, so the divisions below never divide by zero.
  if (w < 2 || h < 2 || grey.format() != QImage::Format_Grayscale8) return 0.0;
  std::vector<float> d;
  d.reserve(static_cast<size_t>(w - 1) * (h - 1));
  for (int y = 0; y + 1 < h; ++y) {
    const uchar* row = grey.constScanLine(y);
    const uchar* below = grey.constScanLine(y + 1);
    for (int x = 0; x + 1 < w; ++x) {
      const float a = row[x];
      // The signed differences are added before taking the absolute value: 10 with 14 below and 13
      // to the right gives 7, while +5 and -5 cancel to 0.
      d.push_back(std::fabs((static_cast<float>(below[x]) - a) + (static_cast<float>(row[x + 1]) - a)));
    }
  }
  double sum = 0.0;
  for (float v : d) sum += v;
  const double mean = sum / static_cast<double>(d.size());
  double sq = 0.0;
  for (float v : d) sq += (v - mean) * (v - mean);
  return sq / static_cast<double>(d.size());
}

// Applies no minimum size, unlike the full check.
bool image_readable(const QString& path) {
  try {
    return header_size(path).isValid();
  } catch (const std::exception&) {
    return false;
  }
}

ImageQualityResult image_quality_check(const QString& path) {
  QSize size;
  try {
    size = header_size(path);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[图片质量检测失败] ") + error_text(e));
    return {false, QStringLiteral("文件不是可读的图片（为空或已损坏），请重传截图"), false};
  }
  if (size.width() < MIN_WIDTH || size.height() < MIN_HEIGHT)
    return {false, QStringLiteral("分辨率过低（%1×%2），请重传清晰截图").arg(size.width()).arg(size.height()), false};
  bool blurry = false;
  try {
    blurry = looks_blurred(path, size);
  } catch (const std::exception&) {
    blurry = false;  // a failed blur measure never blocks an image
  }
  return {true, QString(), blurry};
}

}  // namespace vm
