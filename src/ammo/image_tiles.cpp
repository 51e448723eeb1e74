/*
 * Cuts a large picture into a grid of overlapping tiles written by a small thread pool, and offers
 * two text helpers for what is recognised in them. The size is checked before decoding, then the
 * tasks share one decoded image, a result slot for each tile and a stop flag. The pool is drained
 * before those shared values are read or go out of scope. Failure and cancellation both fall back
 * to the whole picture's path.
 */
#include "ammo/image_tiles.h"

#include <QColorSpace>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QSet>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {

namespace {

// The part of a decoded picture a tile shows. A 32-bit picture lends its own pixels (no
// copy, so four tiles being written add nothing to the decoded picture); other formats,
// whose rows may not start on a 32-bit boundary, are copied.
QImage tile_of(const QImage& image, const QRect& r) {
  // The view below steps 4 bytes a pixel, which holds for 32-bit formats alone.
  if (image.depth() != 32) return image.copy(r);
  // The view keeps the full picture's bytes per line, so each tile row starts at the right offset.
  // It owns no pixels: `image` must outlive it.
  QImage view(image.constScanLine(r.top()) + qsizetype(r.left()) * 4, r.width(), r.height(), image.bytesPerLine(),
              image.format());
  view.setColorSpace(image.colorSpace());
  return view;
}

}  // namespace

QStringList slice_image_grid(const QString& image_path, const AmmoJobFolder& folder, int rows, int cols,
                             double overlap_ratio, const CancelToken* cancel, const TileWritten& on_tile) {
  try {
    QImageReader reader(image_path);
    const QSize size = reader.size();
    if (!size.isValid()) throw std::runtime_error("cannot identify image file: " + to_utf8(reader.errorString()));
    const int W = size.width(), H = size.height();
    if (W < 1500 && H < 1500) return {image_path};
    // Multiplied in 64 bits: 50,000 x 50,000 is 2.5 billion and would overflow an int. The test
    // precedes `read` so that the memory is not spent first.
    if (qint64(W) * H > TILE_MAX_PIXELS)
      throw std::runtime_error("image of " + std::to_string(qint64(W) * H) + " pixels exceeds the limit of " +
                               std::to_string(TILE_MAX_PIXELS));
    const QImage image = reader.read();
    if (image.isNull()) throw std::runtime_error(to_utf8(reader.errorString()));
    const int tile_w = int(std::floor(double(W) / cols)), tile_h = int(std::floor(double(H) / rows));
    const int overlap_w = int(std::floor(double(W) / cols * overlap_ratio));
    const int overlap_h = int(std::floor(double(H) / rows * overlap_ratio));
    const QString ext = QFileInfo(image_path).suffix();
    // Fetched here, on the calling thread, because the pool's threads would not see the caller's
    // token as their own.
    const CancelToken* caller = thread_cancel_token();
    const auto stopped = [cancel, caller] { return is_cancelled(cancel) || is_cancelled(caller); };

    // Each task writes one tile and only its own place; the first error is kept.
    std::vector<QString> tiles(std::size_t(rows) * std::size_t(cols));
    std::mutex failed_mutex;
    std::string failed;
    std::atomic<bool> give_up{false};
    {
      QThreadPool pool;
      pool.setMaxThreadCount(TILE_WRITE_THREADS);
      for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
          const int place = r * cols + c;
          // With a width of 2,000, 4 columns and a ratio of 0.1, tiles are 500 wide with 50 of
          // overlap: column 0 covers 0 to 550 and column 1 covers 450 to 1,050. The picture's
          // edges clamp the outer tiles.
          const int left = std::max(0, c * tile_w - overlap_w), top = std::max(0, r * tile_h - overlap_h);
          const int right = std::min(W, (c + 1) * tile_w + overlap_w), bottom = std::min(H, (r + 1) * tile_h + overlap_h);
          const QRect rect(left, top, right - left, bottom - top);
          const QString path = folder.file_for(image_path, QStringLiteral("_grid_%1_%2").arg(r).arg(c) +
                                                               (ext.isEmpty() ? QString() : QLatin1Char('.') + ext));
          // Place, rectangle and path are copied because they change with each turn of the loop;
          // the rest is shared by reference and lives until the pool has finished.
          pool.start([&, place, rect, path] {
            // A stop seen by one task is passed on through the flag, so queued tasks end without
            // writing.
            if (give_up.load() || stopped()) {
              give_up.store(true);
              return;
            }
            const QImage tile = tile_of(image, rect);
            if (tile.isNull() || !tile.save(path)) {
              give_up.store(true);
              const std::lock_guard lock(failed_mutex);
              if (failed.empty()) failed = "cannot write " + to_utf8(path);
              return;
            }
            // No lock is needed: each task writes a different element and the vector is not
            // resized.
            tiles[std::size_t(place)] = path;
            if (on_tile) on_tile(place, path);
          });
        }
      }
      // After this no task runs, so `failed` and `tiles` can be read without the mutex.
      pool.waitForDone();
    }
    // Tested before the flag, since a write error sets both: an error is thrown and logged, a stop
    // returns quietly.
    if (!failed.empty()) throw std::runtime_error(failed);
    if (give_up.load() || stopped()) return {image_path};
    log_line(QStringLiteral("[弹药库切图] 大图已切分为 %1 块宫格").arg(tiles.size()));
    return QStringList(tiles.begin(), tiles.end());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[弹药库切图失败] 降级为全图识别: ") + error_text(e));
    return {image_path};
  }
}

QString deduplicate_text_lines(const QString& text) {
  if (text.isEmpty()) return {};
  QSet<QString> seen;
  QStringList kept;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    // The trimmed form serves for comparison alone: " A1" and "A1 " count as the same line, and
    // the first is kept with its spaces.
    const QString key = py_strip(line);
    if (cp_len(key) < 2 || seen.contains(key)) continue;
    seen.insert(key);
    kept << line;
  }
  return kept.join(QLatin1Char('\n'));
}

bool ocr_text_is_weak(const QString& t, int min_chars, int min_digits) {
  if (cp_len(t) < min_chars) return true;
  int digits = 0;
  // Goes through code points, and `isDigit` accepts decimal digits of other scripts, full-width
  // ones included.
  for (const char32_t c : t.toUcs4())
    if (QChar::isDigit(c)) ++digits;
  return digits < min_digits;
}

}  // namespace vm
