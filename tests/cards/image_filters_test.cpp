// The resampler, the grey conversion and the alpha-dropping RGB conversion.
#include <gtest/gtest.h>

#include <QPainter>

#include "cards/image_filters.h"

namespace vm {
namespace {

// fill() with a QRgb stores the raw pixel value, which is the colour itself in ARGB32 but not in a
// one-byte or 16-bit format. So the fill comes first and the conversion to the wanted format
// second.
QImage uniform(int w, int h, QImage::Format f, QRgb c) {
  QImage img(w, h, QImage::Format_ARGB32);
  img.fill(c);
  return img.convertToFormat(f);
}

// The cell at the top left is black. With cells of 16, pixel (16, 0) gives 1 + 0 = 1 and is white,
// while (16, 16) gives 1 + 1 = 2 and is black again.
QImage checkerboard(int w, int h, int cell) {
  QImage img(w, h, QImage::Format_Grayscale8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.scanLine(y)[x] = ((x / cell + y / cell) % 2) ? 255 : 0;
  return img;
}

struct SizeCase {
  QSize from, to;
  QImage::Format format;
  ResampleFilter filter;
};

TEST(ImageFilters, ResampleGivesTheSizeAndKeepsUniformImagesUniform) {
  const SizeCase cases[] = {
      {{1440, 300}, {1200, 250}, QImage::Format_RGB888, ResampleFilter::Lanczos3},
      {{1440, 300}, {1200, 250}, QImage::Format_RGB32, ResampleFilter::Lanczos3},
      {{1080, 2400}, {160, 356}, QImage::Format_RGB888, ResampleFilter::Lanczos3},
      {{1080, 20000}, {69, 1280}, QImage::Format_RGB888, ResampleFilter::Lanczos3},
      {{7, 5}, {30, 41}, QImage::Format_ARGB32, ResampleFilter::Lanczos3},
      {{1080, 2400}, {400, 400}, QImage::Format_Grayscale8, ResampleFilter::Bicubic},
      {{120, 90}, {400, 400}, QImage::Format_Grayscale8, ResampleFilter::Bicubic},
      {{1, 1}, {1, 1}, QImage::Format_Grayscale8, ResampleFilter::Bicubic},
      {{1, 100000}, {1, 3}, QImage::Format_RGB888, ResampleFilter::Lanczos3},
  };
  // The alpha of 180 is lost in the opaque formats and the hue in Grayscale8, so the results are
  // compared with the converted source's own pixel and not with this value.
  const QRgb colour = qRgba(201, 17, 99, 180);
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.width() << "x" << c.from.height() << " -> " << c.to.width() << "x"
                                    << c.to.height() << " format " << c.format);
    const QImage src = uniform(c.from.width(), c.from.height(), c.format, colour);
    const QImage out = resample(src, c.to.width(), c.to.height(), c.filter);
    ASSERT_EQ(out.size(), c.to);
    EXPECT_EQ(out.format(), c.format);
    // Samples about eight rows and columns: a height of 250 gives steps of 35. Without the lower
    // bound of 1, an output under 7 pixels, such as 1x3, would give a step of 0 and loop for ever.
    for (int y = 0; y < out.height(); y += std::max(1, out.height() / 7))
      for (int x = 0; x < out.width(); x += std::max(1, out.width() / 7)) ASSERT_EQ(out.pixel(x, y), src.pixel(0, 0));
  }
}

TEST(ImageFilters, OtherFormatsAreResampledAsRgb) {
  QImage indexed(40, 40, QImage::Format_Indexed8);
  // Index 1 is fully transparent, yet its colour must come out unchanged: the alpha is ignored,
  // not blended in.
  indexed.setColorTable({qRgb(10, 20, 30), qRgba(250, 240, 230, 0)});
  indexed.fill(1);
  const QImage out = resample(indexed, 20, 20, ResampleFilter::Lanczos3);
  EXPECT_EQ(out.format(), QImage::Format_RGB888);
  EXPECT_EQ(out.pixel(10, 10), qRgb(250, 240, 230));
}

TEST(ImageFilters, ASharpCheckerboardStaysSharp) {
  // 16-pixel cells scaled by 5/6: the middle of each cell keeps its value.
  for (ResampleFilter f : {ResampleFilter::Lanczos3, ResampleFilter::Bicubic}) {
    const QImage out = resample(checkerboard(480, 480, 16), 400, 400, f);
    for (int cy = 0; cy < 30; ++cy)
      for (int cx = 0; cx < 30; ++cx) {
        // Maps a cell's centre to the output. Cell 0 has its centre at 8, which becomes 40 / 6 =
        // 6, and cell 29 has it at 472, which becomes 393, inside the 400 pixels.
        const int x = static_cast<int>((cx * 16 + 8) * 5 / 6), y = static_cast<int>((cy * 16 + 8) * 5 / 6);
        const int expected = ((cx + cy) % 2) ? 255 : 0;
        ASSERT_NEAR(out.scanLine(y)[x], expected, 12) << "cell " << cx << "," << cy;
      }
  }
  // Enlarged three times, the middle of every output triple falls on a source pixel's centre,
  // where the Lanczos kernel is zero at every other pixel: it takes that pixel's value.
  const QImage src = checkerboard(50, 50, 1);
  // Output column 4 has its centre at 4.5 / 3 = 1.5, which is the centre of source column 1, so
  // the comparison below can be exact.
  const QImage big = resample(src, 150, 150, ResampleFilter::Lanczos3);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x) ASSERT_EQ(big.scanLine(3 * y + 1)[3 * x + 1], src.scanLine(y)[x]) << x << "," << y;
}

TEST(ImageFilters, ShrinkingAveragesInsteadOfSkipping) {
  // One-pixel stripes shrunk by 8 become an even grey, not a sample of either colour.
  const QImage out = resample(checkerboard(800, 8, 1), 100, 1, ResampleFilter::Lanczos3);
  // The mean of 0 and 255 is 127.5, and the tolerance admits 125 to 131. The two outermost columns
  // on either side are left out of the check.
  for (int x = 2; x < 98; ++x) ASSERT_NEAR(out.scanLine(0)[x], 128, 3);
}

TEST(ImageFilters, RefusesEmptyImagesAndSizes) {
  EXPECT_THROW(resample(QImage(), 10, 10, ResampleFilter::Lanczos3), std::invalid_argument);
  EXPECT_THROW(resample(uniform(5, 5, QImage::Format_RGB888, 0), 0, 10, ResampleFilter::Lanczos3),
               std::invalid_argument);
}

// The results are rounded, not truncated: 0.587 * 255 = 149.7 gives 150, and (100, 150, 200) gives
// 29.9 + 88.05 + 22.8 = 140.75, so 141. The last case repeats that colour with alpha 0 and must
// give the same grey.
TEST(ImageFilters, GreyUsesTheLumaWeightsAndIgnoresAlpha) {
  const struct {
    QRgb in;
    int grey;
  } cases[] = {
      {qRgb(255, 0, 0), 76},       {qRgb(0, 255, 0), 150},      {qRgb(0, 0, 255), 29},
      {qRgb(255, 255, 255), 255},  {qRgb(0, 0, 0), 0},          {qRgb(100, 150, 200), 141},
      {qRgba(100, 150, 200, 0), 141},
  };
  for (const auto& c : cases) {
    QImage img(1, 1, QImage::Format_ARGB32);
    img.setPixel(0, 0, c.in);
    const QImage g = to_grey_601(img);
    ASSERT_EQ(g.format(), QImage::Format_Grayscale8);
    EXPECT_EQ(g.constScanLine(0)[0], c.grey) << std::hex << c.in;
  }
}

TEST(ImageFilters, RgbConversionDropsAlphaWithoutCompositing) {
  QImage argb(2, 1, QImage::Format_ARGB32);
  argb.setPixel(0, 0, qRgba(10, 200, 30, 0));
  argb.setPixel(1, 0, qRgba(250, 5, 128, 77));
  const QImage rgb = to_rgb888_dropping_alpha(argb);
  ASSERT_EQ(rgb.format(), QImage::Format_RGB888);
  // RGB888 stores its bytes in the order red, green, blue. Two pixels take 6 bytes, and the scan
  // line's padding after them is not read.
  const uchar* p = rgb.constScanLine(0);
  EXPECT_EQ(std::vector<int>(p, p + 6), (std::vector<int>{10, 200, 30, 250, 5, 128}));

  QImage wide(3, 1, QImage::Format_RGBA64);
  wide.fill(QColor(12, 34, 56, 200));
  EXPECT_EQ(to_rgb888_dropping_alpha(wide).pixel(1, 0), qRgb(12, 34, 56));
}

}  // namespace
}  // namespace vm
