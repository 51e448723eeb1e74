#pragma once
// What the attachment tile and the image preview do with a picture file on disk: read it
// reduced, copy it to the clipboard bounded by the screen, and save a copy elsewhere.
#include <QImage>
#include <QString>

class QImageReader;

namespace vm {

// The larger side of the primary screen's available area.
int screen_bound();

// The file decoded through an image reader, reduced to fit `bound` × `bound` when a
// declared side is larger; a null image when it cannot be read.
QImage read_image_within(const QString& path, int bound);

// Decodes what `reader` holds at `target` (the caller has set everything else on it),
// the same pixels as the reader's own scaled read. Qt's PNG reader reduces a picture
// row by row with a slow per-byte loop; a non-interlaced 8-bit PNG of at most
// `kWholeDecodeBytes` is therefore decoded whole (held only for the call) and averaged
// here with the same arithmetic. Every other file, and every enlargement, goes through `setScaledSize`.
QImage read_scaled(QImageReader& reader, const QSize& target);
inline constexpr qint64 kWholeDecodeBytes = qint64(64) << 20;

// Copies the file at `src` (bytes and permission bits) to `dst`, replacing a file there
// through a temporary copy in dst's folder and a rename. The source itself, however its
// path is spelled, is refused. Returns the error's description, empty on success.
QString copy_file_over(const QString& src, const QString& dst);

}  // namespace vm
