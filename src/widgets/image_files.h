#pragma once
// What the attachment tile and the image preview do with a picture file on disk: copy
// it to the clipboard bounded by the screen, and save a copy of the file elsewhere.
#include <QImage>
#include <QString>

namespace vm {

// The larger side of the primary screen's available area.
int screen_bound();

// The file decoded through an image reader, reduced to fit `bound` × `bound` when a
// declared side is larger; a null image when it cannot be read.
QImage read_image_within(const QString& path, int bound);

// Copies the file at `src` (bytes and permission bits) to `dst`, replacing a file there
// through a temporary copy in dst's folder and a rename. The source itself, however its
// path is spelled, is refused. Returns the error's description, empty on success.
QString copy_file_over(const QString& src, const QString& dst);

}  // namespace vm
