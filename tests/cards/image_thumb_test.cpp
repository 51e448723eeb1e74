// Thumbnails of the chat area.
#include <gtest/gtest.h>

#include <QDir>
#include <QImageReader>
#include <QBuffer>
#include <thread>

#include "cards/image_thumb.h"
#include "drawn_images.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::save_upload;

class ImageThumb : public test::WorkFolderTest {};

// The strict decoding option returns an empty array on an illegal character, so bad Base64 fails
// the format check instead of being skipped over. The reader has no file name to go by and must
// recognise the JPEG from its bytes.
QImage decode_thumb(const QString& b64) {
  const QByteArray jpeg = QByteArray::fromBase64(b64.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
  QBuffer buffer;
  buffer.setData(jpeg);
  QImageReader r(&buffer);
  EXPECT_EQ(r.format(), "jpeg");
  return r.read();
}

// The width is bounded by 160 and the height by 1280, with sides rounded to the nearest pixel.
// 1080x2400 gives 355.6, so 356 rows; 1080x20000 would be 2963 rows high, so the height decides
// and the width is 69.1, so 69. Smaller images such as 150x800 are not enlarged, and a side that
// would round to 0 stays at 1.
TEST_F(ImageThumb, SizesAtTheDefaultBound) {
  const struct {
    QSize in, out;
  } cases[] = {
      {{1080, 2400}, {160, 356}}, {{1170, 2532}, {160, 346}}, {{1080, 20000}, {69, 1280}},
      {{2000, 100}, {160, 8}},    {{150, 800}, {150, 800}},   {{1, 1}, {1, 1}},
      {{1, 100000}, {1, 1280}},   {{300, 100}, {160, 53}},    {{100000, 1}, {160, 1}},
  };
  for (const auto& c : cases) {
    QImage img(c.in, QImage::Format_RGB32);
    img.fill(QColor(30, 160, 90));
    const QString b64 = make_thumb_b64(save_upload(img, QStringLiteral("t.png")));
    ASSERT_FALSE(b64.isEmpty()) << c.in.width() << "x" << c.in.height();
    EXPECT_FALSE(b64.contains(QLatin1Char('\n')));
    const QImage thumb = decode_thumb(b64);
    EXPECT_EQ(thumb.size(), c.out) << c.in.width() << "x" << c.in.height();
    // JPEG is lossy, so the colour is compared with a small tolerance.
    EXPECT_NEAR(qGreen(thumb.pixel(thumb.width() / 2, thumb.height() / 2)), 160, 4);
  }
  QImage img(1080, 2400, QImage::Format_RGB32);
  img.fill(Qt::gray);
  EXPECT_EQ(decode_thumb(make_thumb_b64(save_upload(img, QStringLiteral("t.png")), 80)).size(), QSize(80, 178));
}

// The transparent and palette sources carry alpha 0 and 90. Their stored colour must reach the
// JPEG as it is, where blending would have mixed in a background.
TEST_F(ImageThumb, TransparencyAndPalettesGiveRgbJpegs) {
  QImage argb(400, 300, QImage::Format_ARGB32);
  argb.fill(qRgba(200, 30, 60, 0));
  QImage indexed(400, 300, QImage::Format_Indexed8);
  indexed.setColorTable({qRgba(200, 30, 60, 90)});
  indexed.fill(0);
  QImage grey(400, 300, QImage::Format_Grayscale8);
  grey.fill(100);
  const struct {
    const char* what;
    QImage img;
    QRgb colour;
  } cases[] = {{"transparent", argb, qRgb(200, 30, 60)},
               {"palette", indexed, qRgb(200, 30, 60)},
               {"grey", grey, qRgb(100, 100, 100)}};
  for (const auto& c : cases) {
    const QImage thumb = decode_thumb(make_thumb_b64(save_upload(c.img, QStringLiteral("a.png"))));
    EXPECT_EQ(thumb.size(), QSize(160, 120)) << c.what;
    // Qt reads a one-component JPEG as Grayscale8, so this also shows that the grey source was
    // written with three components.
    EXPECT_EQ(thumb.format(), QImage::Format_RGB32) << c.what;  // three components, no alpha
    const QRgb p = thumb.pixel(80, 60);
    EXPECT_NEAR(qRed(p), qRed(c.colour), 4) << c.what;
    EXPECT_NEAR(qGreen(p), qGreen(c.colour), 4) << c.what;
    EXPECT_NEAR(qBlue(p), qBlue(c.colour), 4) << c.what;
  }
}

TEST_F(ImageThumb, NothingForWhatIsNoImage) {
  QByteArray png;
  {
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    test::row_indexed_image(500, 500).save(&b, "png");
  }
  wf.write("data/uploads/empty.png", QByteArray());
  // 60 bytes hold the 8-byte signature and the 25-byte header chunk, so the file is recognisable
  // as a PNG with a size but has no complete pixel data.
  wf.write("data/uploads/cut.png", png.left(60));
  wf.write("data/uploads/notes.png", "不是图片");
  QDir().mkpath("data/uploads/folder.png");
  const QStringList before = test::upload_names();
  for (const QString path : {"data/uploads/empty.png", "data/uploads/cut.png", "data/uploads/notes.png",
                             "data/uploads/folder.png", "data/uploads/missing.png", ""})
    EXPECT_EQ(make_thumb_b64(path), QString()) << path.toStdString();
  // The failed calls must leave no file behind in the upload folder.
  EXPECT_EQ(test::upload_names(), before);
  // A relative path is taken against the current folder.
  save_upload(test::row_indexed_image(50, 50), QStringLiteral("ok.png"));
  EXPECT_FALSE(make_thumb_b64(QStringLiteral("data/uploads/ok.png")).isEmpty());
}

TEST_F(ImageThumb, SafeOnSeveralThreadsAtOnce) {
  const QString src = save_upload(test::chat_image(1080, 2400, test::evenly(8, 100, 150, 100)), QStringLiteral("c.png"));
  const QString one = make_thumb_b64(src);
  ASSERT_FALSE(one.isEmpty());
  QString out[4];
  std::vector<std::thread> threads;
  // Captures the array element that o refers to, not the loop variable, so each thread writes a
  // string of its own. The strings are read after the joins.
  for (QString& o : out) threads.emplace_back([&o, &src] { o = make_thumb_b64(src); });
  for (std::thread& t : threads) t.join();
  for (const QString& o : out) EXPECT_EQ(o, one);
}

}  // namespace
}  // namespace vm
