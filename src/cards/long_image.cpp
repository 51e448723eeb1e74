#include "cards/long_image.h"

#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "cards/image_filters.h"
#include "core/error_text.h"
#include "core/log.h"

namespace vm {

namespace {

constexpr int MIN_LONG_HEIGHT = 2000;    // rows below which an image is never cut by messages
constexpr double MIN_LONG_RATIO = 3.0;   // height over width below which it is not either
constexpr int MIN_CUT_HEIGHT = 120;      // a slice shorter than this takes the next message too

[[noreturn]] void fail(const QString& text) { throw std::runtime_error(text.toStdString()); }

// The source path without its extension, and the extension with its dot, both taken from
// the last path component; leading dots of a name do not start an extension.
std::pair<QString, QString> split_extension(const QString& path) {
  const int name_at = path.lastIndexOf(QLatin1Char('/')) + 1;
  int first = name_at;
  while (first < path.size() && path[first] == QLatin1Char('.')) ++first;
  const int dot = path.lastIndexOf(QLatin1Char('.'));
  if (dot <= first) return {path, QString()};
  return {path.left(dot), path.mid(dot)};
}

bool is_gif(const QString& ext) { return ext.compare(QLatin1String(".gif"), Qt::CaseInsensitive) == 0; }

}  // namespace

QString slice_path(const QString& image_path, int index) {
  const auto [base, ext] = split_extension(image_path);
  return base + QStringLiteral("_slice_") + QString::number(index) + (is_gif(ext) ? QStringLiteral(".png") : ext);
}

namespace {

// The encoder of the slice files, named by the extension of their name.
QByteArray slice_format(const QString& image_path) {
  const QString ext = split_extension(slice_path(image_path, 0)).second;
  QByteArray format = ext.mid(1).toLower().toLatin1();
  if (format == "jpg") format = "jpeg";
  if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format))
    fail(QStringLiteral("unknown file extension: '%1'").arg(ext));
  return format;
}

QImage decode(const QString& path) {
  QImageReader reader(path);
  QImage img = reader.read();
  if (img.isNull()) fail(QStringLiteral("cannot decode %1: %2").arg(path, reader.errorString()));
  return img;
}

// Rows [top, bottom) of `img`, full width, as a slice: 8-bit RGB or grey (alpha
// discarded), scaled down to `max_width` when wider.
QImage make_slice(const QImage& img, int top, int bottom, int max_width) {
  const int rows = bottom - top;
  if (top < 0 || rows <= 0) fail(QStringLiteral("empty slice at row %1").arg(top));
  const QImage::Format f = img.format();
  QImage slice;
  if (f == QImage::Format_Grayscale8 || f == QImage::Format_RGB888 || f == QImage::Format_RGB32) {
    // A view of the source rows; it is read before the source goes away.
    slice = QImage(img.constScanLine(top), img.width(), rows, img.bytesPerLine(), f);
  } else {
    slice = to_rgb888_dropping_alpha(img.copy(0, top, img.width(), rows));
  }
  if (slice.isNull()) fail(QStringLiteral("cannot crop rows %1 to %2").arg(top).arg(bottom));
  if (img.width() > max_width) {
    // Three channels filter faster than four.
    if (slice.format() == QImage::Format_RGB32) slice = slice.convertToFormat(QImage::Format_RGB888);
    const int h = std::max(1, static_cast<int>(rows * (static_cast<double>(max_width) / img.width())));
    slice = resample(slice, max_width, h, ResampleFilter::Lanczos3);
  }
  return slice;
}

// Written under a temporary name in the same folder (owner-only from the start) and renamed
// over `path` in one step. Slices are temporary, so the data is not forced to the disk.
void save_slice(const QImage& slice, const QString& path, const QByteArray& format) {
  QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
  if (!file.open()) fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  QImageWriter writer(&file, format);
  if (!writer.write(slice)) fail(QStringLiteral("cannot encode %1: %2").arg(path, writer.errorString()));
  if (!file.flush()) fail(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
  if (std::rename(QFile::encodeName(file.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
    fail(QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  file.setAutoRemove(false);  // it is `path` now
}

// Cuts `img` at `spans` into the slice files of `image_path`; each path is appended to
// `written` as soon as its file exists.
void write_slices(const QImage& img, const QString& image_path, const std::vector<Span>& spans, int max_width,
                  QStringList& written) {
  const QByteArray format = slice_format(image_path);
  for (size_t i = 0; i < spans.size(); ++i) {
    const QString path = slice_path(image_path, static_cast<int>(i));
    save_slice(make_slice(img, spans[i].top, std::min(spans[i].bottom, img.height()), max_width), path, format);
    written << path;
  }
}

}  // namespace

std::vector<Span> plan_message_slices(const QImage& img, const std::vector<Band>& bands, int max_slice_h,
                                      int msgs_per_slice, int first_slice_msgs, int min_tail) {
  try {
    const int h = img.height();
    if (bands.empty()) return {};
    std::vector<Span> plan;
    int cur_top = 0, cur_msgs = 0, limit = first_slice_msgs;
    for (size_t k = 0; k < bands.size(); ++k) {
      const int t = bands[k].top, b = bands[k].bottom;
      if (cur_msgs >= limit || b - cur_top > max_slice_h) {
        const int prev_bottom = k == 0 ? t : bands[k - 1].bottom;
        if (prev_bottom - cur_top >= MIN_CUT_HEIGHT) {
          plan.push_back({cur_top, std::min(prev_bottom, h)});
          cur_top = t;
          cur_msgs = 0;
          limit = msgs_per_slice;
        }
      }
      ++cur_msgs;
    }
    plan.push_back({cur_top, h});
    if (plan.size() >= 2 && plan.back().bottom - plan.back().top < min_tail) {
      plan[plan.size() - 2].bottom = h;
      plan.pop_back();
    }
    return plan;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[长图切分] 分组失败：") + error_text(e));
  }
  return {};
}

QStringList split_long_image_by_messages(const QString& image_path, int max_slice_h, int msgs_per_slice,
                                         int first_slice_msgs, int max_width, int min_tail) {
  try {
    const QImage img = decode(image_path);
    const int w = img.width(), h = img.height();
    if (h < MIN_LONG_HEIGHT || static_cast<double>(h) / std::max(1, w) < MIN_LONG_RATIO) return {image_path};
    const std::vector<Band> bands = detect_message_bands(img);
    if (bands.size() < 3) {
      log_line(QStringLiteral("[长图切分] 未检出消息块，退回像素切分"));
      return split_long_image(image_path);
    }
    const std::vector<Span> plan = plan_message_slices(img, bands, max_slice_h, msgs_per_slice, first_slice_msgs,
                                                       min_tail);
    if (plan.empty()) {
      log_line(QStringLiteral("[长图切分] 分组为空，退回像素切分"));
      return split_long_image(image_path);
    }
    QStringList paths;
    write_slices(img, image_path, plan, max_width, paths);
    log_line(QStringLiteral("[长图切分] 按消息条切分：%1 条消息 → %2 片（首片 4 条，之后每片≤%3 条/≤%4px，不重叠）")
                 .arg(bands.size())
                 .arg(plan.size())
                 .arg(msgs_per_slice)
                 .arg(max_slice_h));
    return paths;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[长图切分失败] ") + error_text(e));
  }
  return split_long_image(image_path);
}

QStringList split_long_image(const QString& image_path, double max_ratio, int max_slice_height, int max_width,
                             double overlap) {
  QStringList written;
  try {
    const QImage img = decode(image_path);
    const int h = img.height();
    if (static_cast<double>(h) / img.width() <= max_ratio) return {image_path};
    const int slice_h = std::min(max_slice_height, h);
    const int step = std::max(1, static_cast<int>(slice_h * (1.0 - overlap)));
    std::vector<Span> spans;
    for (int top = 0; top < std::max(1, h - slice_h + 1); top += step) spans.push_back({top, std::min(top + slice_h, h)});
    if (spans.back().top + slice_h < h) {
      const int top = std::max(0, h - slice_h);
      spans.push_back({top, std::min(top + slice_h, h)});
    }
    write_slices(img, image_path, spans, max_width, written);
    log_line(QStringLiteral("[图像切分] 检测到长图，已切分为 %1 张子图（每片≤%2px 宽≤%3px）")
                 .arg(written.size())
                 .arg(slice_h)
                 .arg(max_width));
    return written;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[图像切分失败] ") + error_text(e));
    for (const QString& p : written) QFile::remove(p);
  }
  return {image_path};
}

}  // namespace vm
