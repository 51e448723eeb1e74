// Message bands: the pixel and row rules of both strategies, runs to bands, and the order
// in which the strategies decide.
#include <gtest/gtest.h>

#include <stdexcept>

#include "cards/message_bands.h"
#include "drawn_images.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::chat_image;
using test::evenly;

PixelArray one_colour(int w, int h, QColor c) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return make_pixel_array(img);
}

// A row `w` pixels wide of `bg` with its first `n` pixels in `c`.
PixelArray row_with(int w, int n, QColor c, QColor bg) {
  QImage img(w, 1, QImage::Format_RGB32);
  img.fill(bg);
  for (int x = 0; x < n; ++x) img.setPixelColor(x, 0, c);
  return make_pixel_array(img);
}

TEST(MessageBands, BubblePixelRules) {
  const struct {
    QColor pixel;
    bool bubble;
  } cases[] = {
      {QColor(150, 200, 170), true},   // green
      {QColor(120, 121, 100), false},  // g above 120 but g - r is 1
      {QColor(100, 120, 50), false},   // g not above 120
      {QColor(100, 200, 180), false},  // g - b is 20
      {QColor(191, 191, 191), true},   // white
      {QColor(190, 255, 255), false},  // r is not above 190
      {QColor(0, 0, 0), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_bands_by_wechat_colors(one_colour(1, 1, c.pixel))[0], c.bubble) << c.pixel.name().toStdString();
}

TEST(MessageBands, RowSharesAreStrictOverTheWidth) {
  const QColor black(0, 0, 0);
  EXPECT_FALSE(_bands_by_wechat_colors(row_with(1000, 20, QColor(150, 200, 170), black))[0]);
  EXPECT_TRUE(_bands_by_wechat_colors(row_with(1000, 21, QColor(150, 200, 170), black))[0]);
  EXPECT_FALSE(_bands_by_bg_diff(row_with(1000, 20, QColor(255, 0, 0), black))[0]);
  EXPECT_TRUE(_bands_by_bg_diff(row_with(1000, 21, QColor(255, 0, 0), black))[0]);
  EXPECT_TRUE(_bands_by_wechat_colors(row_with(1000, 11, QColor(150, 200, 170), black), 0.01)[0]);
}

TEST(MessageBands, BackgroundIsTheMiddleOfTheMostCommonCell) {
  // On (237, 237, 237) the background is (232, 232, 232): a channel below 214 or above 250 differs.
  const QColor bg(237, 237, 237);
  const struct {
    QColor pixel;
    bool differs;
  } cases[] = {
      {QColor(214, 237, 237), false}, {QColor(213, 237, 237), true}, {QColor(237, 250, 237), false},
      {QColor(237, 251, 237), true},  {QColor(237, 237, 213), true}, {QColor(224, 240, 250), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(_bands_by_bg_diff(row_with(1000, 21, c.pixel, bg))[0], c.differs) << c.pixel.name().toStdString();
  EXPECT_FALSE(_bands_by_bg_diff(row_with(1000, 21, QColor(213, 237, 237), bg), 19)[0]);

  // Half black, half white: the tie goes to key 0, so the background is (8, 8, 8) and only
  // the white rows differ.
  QImage half(10, 10, QImage::Format_RGB32);
  half.fill(Qt::black);
  for (int y = 5; y < 10; ++y)
    for (int x = 0; x < 10; ++x) half.setPixel(x, y, qRgb(255, 255, 255));
  const RowMask mask = _bands_by_bg_diff(make_pixel_array(half));
  EXPECT_EQ(mask, RowMask({false, false, false, false, false, true, true, true, true, true}));
}

RowMask rows(std::initializer_list<std::pair<int, bool>> runs) {
  RowMask m;
  for (const auto& [n, v] : runs) m.insert(m.end(), n, v);
  return m;
}

TEST(MessageBands, RunsBecomeBands) {
  const struct {
    RowMask mask;
    int min_band;
    std::vector<Band> bands;
  } cases[] = {
      {rows({{3, false}, {25, true}, {2, false}}), 25, {{3, 28}}},
      {rows({{3, false}, {24, true}, {2, false}}), 25, {}},
      {rows({{10, false}, {30, true}}), 25, {{10, 40}}},  // a run to the last row ends at the height
      {rows({{25, true}, {1, false}, {25, true}, {1, false}, {5, true}}), 25, {{0, 25}, {26, 51}}},
      {rows({{4, true}, {1, false}, {3, true}}), 3, {{0, 4}, {5, 8}}},
      {rows({{40, false}}), 25, {}},
      {RowMask(), 25, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(_mask_to_bands(c.mask, c.min_band), c.bands);
}

TEST(MessageBands, TheFirstStrategyWithThreeBandsDecides) {
  const QColor dark(40, 40, 40), red(200, 40, 40);
  auto draw = [&](const std::vector<std::pair<Band, QColor>>& bubbles, QColor bg) {
    QImage img(500, 1200, QImage::Format_RGB32);
    img.fill(bg);
    QPainter p(&img);
    for (const auto& [b, c] : bubbles) p.fillRect(50, b.top, 300, b.bottom - b.top, c);
    return img;
  };
  const QColor white(255, 255, 255), green(149, 236, 105);
  const struct {
    const char* what;
    QImage img;
    std::vector<Band> bands;
  } cases[] = {
      {"colours find 3", draw({{{100, 200}, green}, {{300, 400}, white}, {{500, 560}, green}, {{700, 800}, red}}, dark),
       {{100, 200}, {300, 400}, {500, 560}}},
      {"colours find 2, background 5",
       draw({{{100, 200}, white}, {{300, 400}, red}, {{500, 600}, white}, {{700, 800}, red}, {{900, 1000}, red}}, dark),
       {{100, 200}, {300, 400}, {500, 600}, {700, 800}, {900, 1000}}},
      {"both find 2", draw({{{100, 200}, white}, {{300, 400}, white}}, dark), {}},
      {"a light background makes one colour band", chat_image(500, 1200, evenly(4, 100, 80, 120)),
       evenly(4, 100, 80, 120)},
      {"a run under min_band is no message", draw({{{100, 124}, white}, {{300, 400}, white}, {{500, 600}, white}}, dark),
       {}},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_message_bands(c.img), c.bands) << c.what;
  EXPECT_EQ(detect_message_bands(draw({{{100, 110}, white}, {{300, 310}, white}, {{500, 510}, white}}, dark), 10),
            (std::vector<Band>{{100, 110}, {300, 310}, {500, 510}}));
}

TEST(MessageBands, StrategiesRunInOrderAndAFailureIsLogged) {
  const PixelArray a = make_pixel_array(chat_image(400, 1000, evenly(5, 50, 60, 100)));
  int later_runs = 0;
  const BandStrategy later{QStringLiteral("_bands_by_bg_diff"), [&](const PixelArray& p) {
                             ++later_runs;
                             return _bands_by_bg_diff(p);
                           }};
  const BandStrategy three{QStringLiteral("three"), [](const PixelArray& p) {
                             RowMask m(p.height(), false);
                             for (int y : {0, 100, 200})
                               for (int k = 0; k < 30; ++k) m[y + k] = true;
                             return m;
                           }};
  EXPECT_EQ(_bands_from_strategies(a, {three, later}), (std::vector<Band>{{0, 30}, {100, 130}, {200, 230}}));
  EXPECT_EQ(later_runs, 0);

  test::LogCapture log;
  const BandStrategy broken{QStringLiteral("_bands_by_wechat_colors"),
                            [](const PixelArray&) -> RowMask { throw std::runtime_error("boom"); }};
  EXPECT_EQ(_bands_from_strategies(a, {broken, later}), evenly(5, 50, 60, 100));
  EXPECT_EQ(later_runs, 1);
  EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[长图切分] 策略失败（_bands_by_wechat_colors）：boom")});
}

TEST(MessageBands, AlphaIsDroppedAndBadImagesGiveNoBands) {
  // Bubbles drawn in fully transparent white still count as white.
  QImage img = chat_image(400, 1000, evenly(3, 100, 50, 100), QColor(30, 30, 30), QImage::Format_ARGB32);
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QRgb c = img.pixel(x, y);
      img.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), 0));
    }
  EXPECT_EQ(detect_message_bands(img), evenly(3, 100, 50, 100));

  test::LogCapture log;
  EXPECT_TRUE(detect_message_bands(QImage()).empty());
  EXPECT_TRUE(log.contains(QStringLiteral("[长图切分] 气泡检测失败：")));
  EXPECT_TRUE(detect_message_bands(one_colour(1, 1, Qt::white).rgb).empty());
}

}  // namespace
}  // namespace vm
