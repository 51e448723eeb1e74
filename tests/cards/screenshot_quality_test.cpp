// The quality gate in front of recognition.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>

#include "cards/screenshot_quality.h"
#include "drawn_images.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::save_upload;

class ScreenshotQuality : public test::WorkFolderTest {};

QImage filled(int w, int h, QColor c = QColor(120, 130, 140)) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(c);
  return img;
}

// A pixel is white when its column cell and row cell add up to an odd number. With cell 2, pixel
// (2, 0) gives 1 + 0 and is white, while (2, 2) gives 1 + 1 and is black.
QImage checkerboard(int w, int h, int cell) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, ((x / cell + y / cell) % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
  return img;
}

QString too_small(int w, int h) { return QStringLiteral("分辨率过低（%1×%2），请重传清晰截图").arg(w).arg(h); }

TEST_F(ScreenshotQuality, SizeGateAndBlur) {
  // A chat screenshot with text-like detail: dark strokes on the bubbles.
  QImage chat = test::chat_image(1170, 2532, test::evenly(12, 150, 120, 80));
  {
    // The inner braces end the painter before chat is copied into the table below.
    QPainter p(&chat);
    p.setPen(Qt::black);
    p.setFont(QFont(QStringLiteral("Sans"), 28));
    for (int y = 200; y < 2500; y += 40) p.drawText(80, y, QStringLiteral("今天 下午 三点 到 展位 看看 样品 ABC 123"));
  }
  // Width must reach 300 and height 100, each on its own: 299 x 3000 and 2000 x 99 are refused,
  // 300 x 100 passes. Blur does not refuse a picture; ok stays true and just the last flag is set.
  const struct {
    const char* what;
    QImage img;
    ImageQualityResult expected;
  } cases[] = {
      {"299 wide", filled(299, 3000), {false, too_small(299, 3000), false}},
      {"200 x 80", filled(200, 80), {false, too_small(200, 80), false}},
      {"99 rows", filled(2000, 99), {false, too_small(2000, 99), false}},
      {"1 x 1", filled(1, 1), {false, too_small(1, 1), false}},
      {"1 x 100000", filled(1, 100000), {false, too_small(1, 100000), false}},
      {"one colour is blurred", filled(1080, 2400), {true, QString(), true}},
      {"exactly 300 x 100 passes, flat", filled(300, 100), {true, QString(), true}},
      {"a sharp checkerboard", checkerboard(300, 100, 2), {true, QString(), false}},
      {"a chat with text", chat, {true, QString(), false}},
      {"a checkerboard taller than 400 rows", checkerboard(1080, 20000, 200), {true, QString(), false}},
  };
  int n = 0;
  for (const auto& c : cases) {
    test::LogCapture log;
    EXPECT_EQ(image_quality_check(save_upload(c.img, QStringLiteral("q%1.png").arg(n++))), c.expected) << c.what;
    // A picture that is too small or blurred is an ordinary result, so nothing is logged, unlike a
    // file that cannot be read.
    EXPECT_TRUE(log.lines().isEmpty()) << c.what;
  }
}

TEST_F(ScreenshotQuality, TheSizeComesFromTheHeader) {
  // The pixel data is cut off, yet the header still tells the size.
  for (const QSize size : {QSize(200, 80), QSize(1080, 2400)}) {
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    checkerboard(size.width(), size.height(), 1).save(&b, "png");
    // A PNG keeps width and height in its first chunk, so they survive in the first quarter of the
    // bytes.
    wf.write("data/uploads/cut.png", png.left(png.size() / 4));
    test::LogCapture log;
    const ImageQualityResult r = image_quality_check(test::uploads() + QStringLiteral("/cut.png"));
    if (size.width() < 300) EXPECT_EQ(r, (ImageQualityResult{false, too_small(200, 80), false}));
    else EXPECT_EQ(r, (ImageQualityResult{true, QString(), false}));  // the blur measure fails quietly
    EXPECT_TRUE(log.lines().isEmpty());
  }
}

TEST_F(ScreenshotQuality, AFileThatIsNoImageIsRefused) {
  wf.write("data/uploads/empty.png", QByteArray());
  wf.write("data/uploads/notes.png", "只是文字，不是图片");
  QDir().mkpath("data/uploads/folder.png");
  for (const QString name : {"empty.png", "notes.png", "folder.png", "missing.png", ""}) {
    test::LogCapture log;
    // The empty name must stay an empty path; joined to the folder it would test the uploads
    // folder instead.
    const QString path = name.isEmpty() ? QString() : test::uploads() + QLatin1Char('/') + name;
    const ImageQualityResult r = image_quality_check(path);
    EXPECT_FALSE(r.ok) << name.toStdString();
    EXPECT_FALSE(r.reason.isEmpty());
    EXPECT_FALSE(image_readable(path));
    // One line for both calls above. ASSERT, because the next line indexes the first entry.
    ASSERT_EQ(log.lines().size(), 1) << name.toStdString();
    EXPECT_TRUE(log.lines()[0].startsWith(QStringLiteral("[图片质量检测失败] "))) << name.toStdString();
  }
}

// Population variance divides by the number of responses: (15² + 15²) / 2 = 225. Dividing by one
// less would give 450.
TEST(EdgeVariance, IsThePopulationVarianceOfTheEdgeResponse) {
  QImage g(3, 2, QImage::Format_Grayscale8);
  const uchar px[2][3] = {{10, 20, 40}, {30, 0, 40}};
  // Rows are written through scanLine because QImage pads each to a multiple of four bytes, so
  // these 3-pixel rows lie 4 bytes apart.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) g.scanLine(y)[x] = px[y][x];
  // D = |(30 - 10) + (20 - 10)| = 30 and |(0 - 20) + (40 - 20)| = 0: mean 15, variance 225.
  EXPECT_DOUBLE_EQ(edge_variance(g), 225.0);
  // One column has no right-hand neighbour, so there is no response to average and the result is
  // 0.
  EXPECT_DOUBLE_EQ(edge_variance(QImage(1, 50, QImage::Format_Grayscale8)), 0.0);
}

}  // namespace
}  // namespace vm
