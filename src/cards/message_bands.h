#pragma once
// Message bubbles of a long chat screenshot as horizontal row bands: the rows that carry
// content, one band taken as one message. Which side a message is on is not decided here.
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

namespace vm {

// Rows [top, bottom) of an image.
struct RowRange {
  int top = 0;
  int bottom = 0;
  bool operator==(const RowRange&) const = default;
};
using Band = RowRange;

// The image as 8-bit RGB with the colour channels as they are (alpha discarded), one
// 32-bit word a pixel (qRed, qGreen, qBlue). Channel differences are taken in int, so
// they are signed and never wrap.
struct PixelArray {
  QImage rgb;  // Format_RGB32
  int width() const { return rgb.width(); }
  int height() const { return rgb.height(); }
  const QRgb* row(int y) const { return reinterpret_cast<const QRgb*>(rgb.constScanLine(y)); }
};
PixelArray make_pixel_array(const QImage& img);

// One flag per image row, set for a content row.
using RowMask = std::vector<bool>;

// Rows where green or white bubble pixels cover more than `cover` of the width.
RowMask _bands_by_wechat_colors(const PixelArray& a, double cover = 0.02);
// Rows where pixels unlike the most common colour cover more than `content_ratio` of the width.
RowMask _bands_by_bg_diff(const PixelArray& a, int diff_threshold = 18, double content_ratio = 0.02);
// Runs of content rows at least `min_band` rows tall, top to bottom.
std::vector<Band> _mask_to_bands(const RowMask& mask, int min_band = 25);

// At least 3 bands from the first strategy that finds that many, else none. Never throws.
std::vector<Band> detect_message_bands(const QImage& img, int min_band = 25);

// A row-mask strategy under the name its failures are logged with.
struct BandStrategy {
  QString name;
  std::function<RowMask(const PixelArray&)> mask;
};
// The strategies tried in order by detect_message_bands (colours, then background difference).
std::vector<BandStrategy> message_band_strategies();
// The first result of `strategies` with at least 3 bands, else none; a strategy that
// throws is logged and counts as none.
std::vector<Band> _bands_from_strategies(const PixelArray& a, const std::vector<BandStrategy>& strategies,
                                         int min_band = 25);

}  // namespace vm
