#include "cards/image_thumb.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <algorithm>
#include <cmath>
#include <exception>

#include "cards/image_filters.h"

namespace vm {

namespace {

constexpr int JPEG_QUALITY = 88;
constexpr int HEIGHT_FACTOR = 8;  // a thumbnail may be this many times as tall as its width bound

int rounded_side(double v) { return std::max(1, static_cast<int>(std::lround(v))); }

// The largest size within max_w x max_h with the aspect ratio of w x h; never larger than w x h.
QSize thumb_size(int w, int h, int max_w, int max_h) {
  if (w <= max_w && h <= max_h) return {w, h};
  // The width bound decides when max_w / w <= max_h / h.
  if (static_cast<long long>(max_w) * h <= static_cast<long long>(max_h) * w)
    return {max_w, rounded_side(static_cast<double>(h) * max_w / w)};
  return {rounded_side(static_cast<double>(w) * max_h / h), max_h};
}

}  // namespace

QString make_thumb_b64(const QString& path, int max_side) {
  try {
    if (path.isEmpty() || max_side < 1) return {};
    const QFileInfo info(QFileInfo(path).absoluteFilePath());
    if (!info.exists() || !info.isFile()) return {};
    QImageReader reader(info.filePath());
    const QImage img = reader.read();
    if (img.isNull()) return {};
    QImage rgb = to_rgb888_dropping_alpha(img);
    const QSize size = thumb_size(rgb.width(), rgb.height(), max_side, HEIGHT_FACTOR * max_side);
    if (size != rgb.size()) rgb = resample(rgb, size.width(), size.height(), ResampleFilter::Lanczos3);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(JPEG_QUALITY);
    if (!writer.write(rgb)) return {};
    return QString::fromLatin1(jpeg.toBase64());
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace vm
