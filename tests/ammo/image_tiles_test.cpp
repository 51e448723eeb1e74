// Large pictures cut into tiles in the job's own folder, the lines tile overlaps repeat,
// and thin recognised texts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <atomic>
#include <mutex>
#include <zlib.h>

#include "ammo/image_tiles.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Tests the cutting of large pictures into overlapping tiles, and two helpers for recognised text:
// one removes repeated lines, the other judges whether a text is too thin. The fixture paints each
// pixel with its own coordinates, so the first pixel of a saved tile tells where it was cut and
// its size completes the rectangle. Tiles go into a job folder that lives as long as its object,
// while the source folder must stay untouched. When cutting fails or is stopped, the result is a
// list holding just the source path.
class ImageTilesTest : public test::WorkFolderTest {
 protected:
  // A picture whose pixel at (x, y) encodes x and y, so a tile shows where it was cut.
  QString picture(int w, int h, const QString& name = QStringLiteral("src/价格表.png")) {
    QImage img(w, h, QImage::Format_RGB32);
    // Red and green hold the low bytes of x and y; blue holds x / 256 in its upper four bits and y
    // / 256 in the lower four. This is unambiguous for coordinates below 4096. The point (950,
    // 360) becomes red 182, green 104 and blue 3 * 16 + 1 = 49.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x % 256, y % 256, (x / 256) * 16 + y / 256));
    QDir().mkpath(QStringLiteral("src"));
    EXPECT_TRUE(img.save(name));
    return name;
  }
  // Reverses the encoding from the tile's first pixel: red 182, green 104 and blue 49 give 182 + 3
  // * 256 = 950 and 104 + 1 * 256 = 360. It relies on the tile being stored without loss.
  static QPoint origin(const QImage& tile) {
    const QRgb p = tile.pixel(0, 0);
    const int hi = qBlue(p);
    return {qRed(p) + (hi / 16) * 256, qGreen(p) + (hi % 16) * 256};
  }
  // Lists the files next to the source, to show that no tile was left there.
  QStringList beside_source() { return QDir(QStringLiteral("src")).entryList(QDir::Files); }
};

TEST_F(ImageTilesTest, TheWorkedExampleIntoTheJobsFolder) {
  const QString src = picture(2000, 1600);
  AmmoJobFolder job;
  test::LogCapture log;
  const QStringList tiles = slice_image_grid(src, job);
  ASSERT_EQ(tiles.size(), 16);
  EXPECT_EQ(log.lines(), QStringList{"[弹药库切图] 大图已切分为 16 块宫格"});
  const struct {
    int index;
    // Cells are 2000 / 4 = 500 by 1600 / 4 = 400, and a tenth of that, 50 and 40, is added on each
    // side that has a neighbour. Tile 6 is row 1, column 2: x = 1000 - 50 = 950, y = 400 - 40 =
    // 360, size 600 by 480. Corner tiles grow on two sides only, to 550 by 440.
    QRect rect;
  } cases[] = {{0, QRect(0, 0, 550, 440)}, {1, QRect(450, 0, 600, 440)}, {6, QRect(950, 360, 600, 480)},
               {15, QRect(1450, 1160, 550, 440)}};
  for (const auto& c : cases) {
    const QImage tile(tiles[c.index]);
    EXPECT_EQ(QRect(origin(tile), tile.size()), c.rect) << c.index;
  }
  // The name carries row and column, both from zero, and index 6 = 1 * 4 + 2.
  EXPECT_TRUE(tiles[6].endsWith(QStringLiteral("价格表_grid_1_2.png")));
  EXPECT_TRUE(tiles[6].startsWith(job.path())) << "tiles stay in the job's folder";
  EXPECT_EQ(beside_source(), QStringList{"价格表.png"});
}

TEST_F(ImageTilesTest, SizesAtTheEdges) {
  const struct {
    int w, h, rows, cols;
    int tiles;
    // Cutting starts when one side reaches 1500. Cell sizes and overlaps round down: 1500 / 4 =
    // 375 with an overlap of 37. The last tile ends at its cell's end plus the overlap, but no
    // further than the picture: for width 1501 that is 1501 - 1088 = 413. At height 10 the cell is
    // 2 and the overlap 0, so the tile spans 6 to 8.
    QRect last;
  } cases[] = {
      {1499, 1499, 4, 4, 1, {}},
      {1500, 200, 4, 4, 16, QRect(1125 - 37, 150 - 5, 375 + 37, 50 + 5)},
      {1501, 1600, 4, 4, 16, QRect(1088, 1160, 413, 440)},
      {1500, 10, 4, 4, 16, QRect(1088, 6, 412, 2)},
      {1600, 1600, 1, 1, 1, QRect(0, 0, 1600, 1600)},
  };
  for (const auto& c : cases) {
    AmmoJobFolder job;
    const QString src = picture(c.w, c.h);
    const QStringList tiles = slice_image_grid(src, job, c.rows, c.cols);
    ASSERT_EQ(tiles.size(), c.tiles) << c.w << "x" << c.h;
    // A null rectangle marks a picture below the size limit. The source path itself must come back
    // and the job folder must stay empty.
    if (c.last.isNull()) {
      EXPECT_EQ(tiles, QStringList{src});
      EXPECT_TRUE(QDir(job.path()).isEmpty());
      continue;
    }
    const QImage tile(tiles.last());
    EXPECT_EQ(QRect(origin(tile), tile.size()), c.last) << c.w << "x" << c.h;
  }
  EXPECT_EQ(beside_source(), QStringList{"价格表.png"});
}

// Tiles of every kind of decoded picture show their part of it, and each is announced
// once, when written, with its place.
TEST_F(ImageTilesTest, EveryPictureFormatAndEachTileAnnounced) {
  // At 1600 by 1520 the cells differ in width and height, 400 by 380, so swapped axes would show.
  // Alpha runs from 128 to 255, so the formats that keep it have something to lose.
  QImage base(1600, 1520, QImage::Format_ARGB32);
  for (int y = 0; y < base.height(); ++y)
    for (int x = 0; x < base.width(); ++x) base.setPixel(x, y, qRgba(x % 256, y % 256, (x + y) % 256, 128 + x % 128));
  const QImage::Format formats[] = {QImage::Format_RGB32, QImage::Format_ARGB32, QImage::Format_Grayscale8,
                                    QImage::Format_Indexed8, QImage::Format_RGB888, QImage::Format_Mono};
  for (const QImage::Format f : formats) {
    const QImage img = base.convertToFormat(f);
    const QString src = QStringLiteral("src/格式.png");
    QDir().mkpath(QStringLiteral("src"));
    ASSERT_TRUE(img.save(src));
    // The file is read back because saving and loading may change the pixel format; tiles are
    // compared with what a reader of the file sees.
    const QImage decoded(src);
    AmmoJobFolder job;
    // Guards heard, so the callback may be called from several threads at once.
    std::mutex m;
    QHash<int, QString> heard;
    const QStringList tiles = slice_image_grid(src, job, 4, 4, 0.1, nullptr, [&](int place, const QString& path) {
      EXPECT_TRUE(QFile::exists(path));
      const std::lock_guard lock(m);
      // A second announcement for the same place would otherwise overwrite the first unnoticed.
      EXPECT_FALSE(heard.contains(place)) << f;
      heard.insert(place, path);
    });
    ASSERT_EQ(tiles.size(), 16) << f;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(heard.value(i), tiles[i]) << f << " " << i;
    // Cells of 400 by 380 overlap by 40 and 38. An inner tile grows on all four sides: 400 + 80 =
    // 480 by 380 + 76 = 456, starting at 400 - 40 = 360 and 380 - 38 = 342.
    const QRect rect(360, 342, 480, 456);  // the place 5: row 1, column 1
    const QImage tile(tiles[5]);
    EXPECT_EQ(tile.size(), rect.size()) << f;
    // Images of different formats do not compare equal in Qt, so both sides are converted before
    // their pixels are compared.
    EXPECT_TRUE(tile.convertToFormat(QImage::Format_ARGB32) == decoded.copy(rect).convertToFormat(QImage::Format_ARGB32))
        << f;
  }
}

// A tile that cannot be written: the picture is recognised whole, even though tiles
// written before were announced.
TEST_F(ImageTilesTest, ATileThatCannotBeWrittenGivesThePictureWhole) {
  const QString src = picture(1600, 1600);
  AmmoJobFolder job;
  // A directory takes the name of the last tile, so opening that name as a file for writing must
  // fail.
  ASSERT_TRUE(QDir().mkpath(job.file_for(src, QStringLiteral("_grid_3_3.png"))));
  std::atomic<int> heard{0};
  test::LogCapture log;
  EXPECT_EQ(slice_image_grid(src, job, 4, 4, 0.1, nullptr, [&](int, const QString&) { ++heard; }), QStringList{src});
  // A tile is announced only after it is written, so the blocked one is never heard. How many came
  // before it is left open.
  EXPECT_LT(heard.load(), 16);
  EXPECT_EQ(log.lines(), QStringList{"[弹药库切图失败] 降级为全图识别: cannot write " + job.file_for(src, "_grid_3_3.png")});
}

// PNG stores its integers with the highest byte first.
QByteArray be32(quint32 v) {
  QByteArray b;
  return b.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// The length field counts the data alone, while the checksum covers the type and the data. Both
// must be right, or a reader could reject the chunk before it looks at the claimed size.
QByteArray png_chunk(const char* type, const QByteArray& data) {
  const QByteArray body = QByteArray(type) + data;
  return be32(quint32(data.size())) + body + be32(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
}

// A PNG that claims a size and holds no picture data.
QByteArray png_header(quint32 w, quint32 h) {
  // The lengths are given explicitly because the literal contains zero bytes; without the 5 it
  // would end at the first of them. The chunk holds 4 + 4 + 5 = 13 bytes.
  const QByteArray ihdr = be32(w) + be32(h) + QByteArray("\x08\x02\x00\x00\x00", 5);
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", {}) + png_chunk("IEND", {});
}

TEST_F(ImageTilesTest, WhatCannotBeCutIsRecognisedWhole) {
  const struct {
    const char* name;
    QByteArray bytes;
    const char* why;
  } cases[] = {
      {"empty.png", QByteArray(), "cannot identify"},
      {"text.png", QByteArray("这不是图片"), "cannot identify"},
      {"huge.png", png_header(30000, 30000), "exceeds the limit"},
      {"broken.png", png_header(3000, 3000), ""},
  };
  // The huge picture is turned down for the size its header claims, 900 million pixels. The broken
  // one claims 3000 by 3000, enough to be cut, but has no pixels to decode.
  for (const auto& [name, bytes, why] : cases) {
    const QString path = QStringLiteral("src/") + QLatin1String(name);
    wf.write(path, bytes);
    AmmoJobFolder job;
    test::LogCapture log;
    EXPECT_EQ(slice_image_grid(path, job), QStringList{path}) << name;
    ASSERT_EQ(log.lines().size(), 1) << name;
    EXPECT_TRUE(log.lines().first().startsWith(QStringLiteral("[弹药库切图失败] 降级为全图识别: "))) << name;
    EXPECT_TRUE(log.lines().first().contains(QLatin1String(why))) << name << ": " << log.lines().first().toStdString();
  }
  test::LogCapture log;
  AmmoJobFolder job;
  EXPECT_EQ(slice_image_grid(QStringLiteral("src/missing.png"), job), QStringList{"src/missing.png"});
  EXPECT_EQ(log.count("[弹药库切图失败] 降级为全图识别: "), 1);
}

TEST_F(ImageTilesTest, AStoppedJobCutsNoFurther) {
  const QString src = picture(1600, 1600);
  AmmoJobFolder job;
  // The flag is set before the call, so the source path is returned even though the picture is
  // large enough to cut.
  std::atomic<bool> stop{true};
  EXPECT_EQ(slice_image_grid(src, job, 4, 4, 0.1, &stop), QStringList{src});
}

TEST_F(ImageTilesTest, TheJobsFolderIsPrivateAndGoesWithTheJob) {
  // Kept outside the inner block, since the folder is looked up again after the job object is
  // gone.
  QString path;
  {
    AmmoJobFolder job;
    path = job.path();
    EXPECT_TRUE(path.contains(QStringLiteral("/data/tmp/job-")));
    EXPECT_EQ(QFile(path).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther), 0);
    // Only the base name of the source enters the tile's name. Directories and the .. part are
    // dropped, so the file lands directly in the job folder.
    wf.write(job.file_for(QStringLiteral("/其他/../地方/图.png"), QStringLiteral("_grid_0_0.png")), "x");
    EXPECT_EQ(QDir(path).entryList(QDir::Files), QStringList{"图_grid_0_0.png"});
  }
  EXPECT_FALSE(QDir(path).exists());
}

TEST(ImageTiles, DuplicateLinesOfOverlappingTilesGo) {
  const std::pair<QString, QString> cases[] = {
      {"", ""},
      {"价格表\n 价格表 \n价格表", "价格表"},
      {" 价格表 \n价格表", " 价格表 "},
      {"A\nB\n\nAB\nAB", "AB"},
      {"行一\r\n行一\n行二\r\n", "行一\r\n行二\r"},
      {"\n\n  \n", ""},
      {"🚀🚀\n🚀", "🚀🚀"},
  };
  // Lines are compared trimmed, but the first one is kept as written, with its spaces or carriage
  // return. Blank lines and lines of one character go, which is why A and B vanish beside AB. A
  // single emoji counts as one character although it takes two UTF-16 units.
  for (const auto& [in, out] : cases) EXPECT_EQ(deduplicate_text_lines(in), out) << in.toStdString();
}

TEST(ImageTiles, ThinTexts) {
  const struct {
    QString text;
    bool weak;
  } cases[] = {
      {"", true},
      {QString(119, QLatin1Char('1')), true},
      {QString(117, QLatin1Char('x')) + "123", false},
      {QString(118, QLatin1Char('x')) + "12", true},
      {QString(196, QLatin1Char('x')) + "２０２４", false},
      {QString::fromUtf8("🚀").repeated(117) + "123", false},
  };
  // A text passes with at least 120 characters and three digits: 117 + 3 passes, 118 + 2 has one
  // digit too few, and 119 digits are one character short. Full-width digits count as well.
  for (const auto& c : cases) EXPECT_EQ(ocr_text_is_weak(c.text), c.weak) << c.text.toStdString();
}

}  // namespace
}  // namespace vm
