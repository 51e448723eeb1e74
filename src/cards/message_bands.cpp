/*
 * Finds message bands by marking each pixel row as content or not and joining runs of marked rows.
 * `detect_message_bands` converts the image once and tries the row strategies in order until one
 * gives three bands or more. The first strategy counts green and white pixels; the second
 * estimates the background from a colour histogram and counts the pixels that differ from it. Each
 * has an AVX2 and a base variant, chosen at run time.
 */
#include "cards/message_bands.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <stdexcept>

#include "cards/image_filters.h"
#include "core/error_text.h"
#include "core/log.h"

namespace vm {

namespace {

// A share of the row width, compared strictly as the ratio of two counts.
bool share_above(int count, int width, double share) {
  // With a width of 1000 and a share of 0.02, 20 pixels do not mark the row and 21 do. A zero
  // width gives false instead of a division by zero.
  return width > 0 && static_cast<double>(count) / width > share;
}

}  // namespace

PixelArray make_pixel_array(const QImage& img) {
  if (img.isNull()) throw std::invalid_argument("empty image");
  if (!img.hasAlphaChannel()) {
    QImage rgb = img.convertToFormat(QImage::Format_RGB32);  // shares the pixels of an RGB32 image
    if (rgb.isNull()) throw std::runtime_error("image too large to convert");
    return PixelArray{rgb};
  }
  // Alpha is discarded: the colour channels stay as they are, the alpha byte becomes opaque.
  QImage argb = img.convertToFormat(QImage::Format_ARGB32);
  if (argb.isNull()) throw std::runtime_error("image too large to convert");
  for (int y = 0; y < argb.height(); ++y) {
    // `scanLine` detaches shared pixels first, so the caller's image is not altered.
    QRgb* p = reinterpret_cast<QRgb*>(argb.scanLine(y));
    for (int x = 0; x < argb.width(); ++x) p[x] |= 0xff000000u;
  }
  // Only the format label changes: every alpha byte is already 0xff, as RGB32 expects, so the
  // pixels need no second conversion.
  argb.reinterpretAsFormat(QImage::Format_RGB32);
  return PixelArray{argb};
}

namespace {

[[gnu::always_inline]] inline RowMask wechat_rows(const PixelArray& a, double cover) {
  const int w = a.width(), h = a.height();
  RowMask mask(h, false);
  for (int y = 0; y < h; ++y) {
    const QRgb* p = a.row(y);
    int n = 0;
    for (int x = 0; x < w; ++x) {
      const int r = qRed(p[x]), g = qGreen(p[x]), b = qBlue(p[x]);
      // The conditions are joined with & and |, not && and ||, which keeps the inner loop free of
      // branches. The green test needs a lead of more than 20 over both other channels: (150, 230,
      // 100) passes, (180, 190, 185) is neither green nor white.
      const int green = (g > 120) & (g - r > 20) & (g - b > 20);
      const int white = (r > 190) & (g > 190) & (b > 190);
      n += green | white;
    }
    mask[y] = share_above(n, w, cover);
  }
  return mask;
}

[[gnu::always_inline]] inline RowMask bg_diff_rows(const PixelArray& a, int diff_threshold, double content_ratio) {
  const int w = a.width(), h = a.height();
  // One bin per combination of the top four bits of each channel, 16 × 16 × 16. The colour (237,
  // 237, 237) falls into bin 14 * 256 + 14 * 16 + 14 = 3822.
  std::array<long long, 4096> counts{};
  for (int y = 0; y < h; ++y) {
    const QRgb* p = a.row(y);
    for (int x = 0; x < w; ++x) ++counts[(qRed(p[x]) >> 4) * 256 + (qGreen(p[x]) >> 4) * 16 + (qBlue(p[x]) >> 4)];
  }
  int key = 0;  // a strictly greater count wins, so the smaller key keeps a tie
  for (int k = 1; k < 4096; ++k)
    if (counts[k] > counts[key]) key = k;
  // Unpacks the bin into its middle colour: 3822 gives (232, 232, 232). A pixel of that bin lies
  // at most 8 away per channel, so it stays under the default threshold of 18.
  const int bg_r = (key / 256) * 16 + 8, bg_g = ((key / 16) % 16) * 16 + 8, bg_b = (key % 16) * 16 + 8;

  RowMask mask(h, false);
  for (int y = 0; y < h; ++y) {
    const QRgb* p = a.row(y);
    int n = 0;
    for (int x = 0; x < w; ++x) {
      // The largest channel difference decides, so one channel is enough: against (232, 232, 232),
      // a blue of 251 differs by 19 and counts, while 250 does not.
      const int d = std::max(std::max(std::abs(qRed(p[x]) - bg_r), std::abs(qGreen(p[x]) - bg_g)),
                             std::abs(qBlue(p[x]) - bg_b));
      n += d > diff_threshold;
    }
    mask[y] = share_above(n, w, content_ratio);
  }
  return mask;
}

VM_AVX2_AND_BASE(RowMask, wechat_rows, (const PixelArray& a, double cover), (a, cover))
VM_AVX2_AND_BASE(RowMask, bg_diff_rows, (const PixelArray& a, int diff_threshold, double content_ratio),
                 (a, diff_threshold, content_ratio))

}  // namespace

RowMask _bands_by_wechat_colors(const PixelArray& a, double cover) {
  // The AVX2 variant may run only after this check; a processor without it would stop on an
  // illegal instruction.
  return cpu_has_avx2() ? wechat_rows_avx2(a, cover) : wechat_rows_base(a, cover);
}

RowMask _bands_by_bg_diff(const PixelArray& a, int diff_threshold, double content_ratio) {
  return cpu_has_avx2() ? bg_diff_rows_avx2(a, diff_threshold, content_ratio)
                        : bg_diff_rows_base(a, diff_threshold, content_ratio);
}

std::vector<Band> _mask_to_bands(const RowMask& mask, int min_band) {
  std::vector<Band> bands;
  const int n = static_cast<int>(mask.size());
  int i = 0;
  while (i < n) {
    if (!mask[i]) {
      ++i;
      continue;
    }
    int j = i + 1;
    while (j < n && mask[j]) ++j;
    // The run is [i, j), so exactly `min_band` rows are enough. Gaps are not bridged: a single
    // unmarked row ends the band, and each part must reach the minimum alone.
    if (j - i >= min_band) bands.push_back({i, j});
    i = j;
  }
  return bands;
}

std::vector<BandStrategy> message_band_strategies() {
  return {
      {QStringLiteral("_bands_by_wechat_colors"), [](const PixelArray& a) { return _bands_by_wechat_colors(a); }},
      {QStringLiteral("_bands_by_bg_diff"), [](const PixelArray& a) { return _bands_by_bg_diff(a); }},
  };
}

std::vector<Band> _bands_from_strategies(const PixelArray& a, const std::vector<BandStrategy>& strategies,
                                         int min_band) {
  for (const BandStrategy& s : strategies) {
    // Fresh for each strategy, so one that throws leaves an empty list and the loop moves on.
    std::vector<Band> bands;
    try {
      bands = _mask_to_bands(s.mask(a), min_band);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[长图切分] 策略失败（") + s.name + QStringLiteral("）：") + error_text(e));
    }
    if (bands.size() >= 3) return bands;
  }
  return {};
}

std::vector<Band> detect_message_bands(const QImage& img, int min_band) {
  try {
    // The conversion sits inside the try as well, so a null image ends as a log line and no bands.
    return _bands_from_strategies(make_pixel_array(img), message_band_strategies(), min_band);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[长图切分] 气泡检测失败：") + error_text(e));
  }
  return {};
}

}  // namespace vm
