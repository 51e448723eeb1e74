#pragma once
// Large pictures cut into overlapping tiles for recognition, the lines the overlap
// repeats removed again, and the test whether a recognised text is too thin to trust.
#include <QString>
#include <QStringList>
#include <functional>

#include "ai/ai_http.h"
#include "ammo/ammo_job_folder.h"

namespace vm {

// Pictures with more pixels than this are not decoded: they are recognised whole.
inline constexpr qint64 TILE_MAX_PIXELS = 100'000'000;

// Tiles are written this many at a time.
inline constexpr int TILE_WRITE_THREADS = 4;

// Hears of each tile once its file is complete: its row-major place and path. Called on
// the slicing's own threads, in any order.
using TileWritten = std::function<void(int place, const QString& path)>;

// The tiles of a picture of 1,500 pixels or more on a side, in row-major order, written
// into the job's folder ("<name>_grid_<row>_<col>.<ext>"); a smaller picture, one that
// cannot be read or cut, or a stopped job gives the picture's own path alone, even when
// `on_tile` has heard of some tiles already. Never throws.
QStringList slice_image_grid(const QString& image_path, const AmmoJobFolder& folder, int rows = 4, int cols = 4,
                             double overlap_ratio = 0.1, const CancelToken* cancel = nullptr,
                             const TileWritten& on_tile = {});

// The lines of a text without empty and one-character lines and without a line whose
// trimmed form came before; kept lines stay as they were.
QString deduplicate_text_lines(const QString& text);

// True for a text of fewer than `min_chars` characters or fewer than `min_digits` digits.
bool ocr_text_is_weak(const QString& t, int min_chars = 120, int min_digits = 3);

}  // namespace vm
