#pragma once
// The quality gate in front of screenshot recognition: a file that is no image, or an
// image too small to read, is refused; a blurred one is only flagged.
#include <QImage>
#include <QString>

namespace vm {

struct ImageQualityResult {
  bool ok = true;
  QString reason;  // empty unless not ok
  bool blurry = false;
  bool operator==(const ImageQualityResult&) const = default;
};

// Refuses an image under 300 x 100 (the size is read from the file's header); flags it as
// blurry when its edge response on at most 400 x 400 grey pixels varies by less than 25.
// A file that reads as no image (empty, not a picture, missing) is refused: it is never
// sent to a vendor. Never throws.
ImageQualityResult image_quality_check(const QString& path);
// The file's header reads as an image of some size.
bool image_readable(const QString& path);

// The blur measure: the population variance of |down + right difference| over `grey`
// (Grey8) in 32-bit floats; 0 for an image with a side under 2.
double edge_variance(const QImage& grey);

}  // namespace vm
