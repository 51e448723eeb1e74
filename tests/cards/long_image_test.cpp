// Slice planning and the two ways of cutting a long screenshot into files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <thread>

#include "cards/long_image.h"
#include "drawn_images.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::chat_image;
using test::evenly;
using test::save_upload;
using test::upload_names;

// The pixels are left unset, so a plan made from this image may depend on its height but not on
// its content.
QImage tall(int h) { return QImage(1, h, QImage::Format_Grayscale8); }

// In the first case the bands start at 160 and repeat every 120 rows. The fourth ends at 600, the
// next six run from 640 to 1320, and the last slice runs on to the image's bottom at 2000. Rows
// between two slices belong to neither. In the third case a fourth band would end at 1020, more
// than 900 rows from the top, so the slice closes at 780. The rows below the last band are not
// held to that limit.
TEST(SlicePlan, PlansOfTheRules) {
  const struct {
    const char* what;
    int height;
    std::vector<Band> bands;
    std::vector<Span> plan;
  } cases[] = {
      {"4, then 6, then 4 messages", 2000, evenly(14, 160, 80, 40), {{0, 600}, {640, 1320}, {1360, 2000}}},
      {"a short tail joins the slice before", 1500, evenly(11, 160, 80, 40), {{0, 600}, {640, 1500}}},
      {"the height limit closes slices", 2600, evenly(10, 100, 200, 40),
       {{0, 780}, {820, 1500}, {1540, 2220}, {2260, 2600}}},
      {"an over-tall band is a slice of its own", 3000, {{100, 200}, {250, 1400}, {1450, 1550}, {1600, 1700}},
       {{0, 200}, {250, 1400}, {1450, 3000}}},
      {"the first slice holds only the rows above", 3000, {{300, 1000}, {1050, 1100}, {1150, 1200}},
       {{0, 300}, {300, 3000}}},
      {"no cut under 120 rows", 3000, {{30, 960}, {1000, 1100}, {1150, 1250}}, {{0, 960}, {1000, 3000}}},
      {"three bands near the top are one span", 3000, {{100, 200}, {300, 400}, {500, 600}}, {{0, 3000}}},
      {"no bands, no plan", 3000, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_message_slices(tall(c.height), c.bands), c.plan) << c.what;
  // The limits passed here are 3 messages for the later slices and 2 for the first, in that order.
  // The first slice therefore ends with the second band at 360, and the next takes three bands,
  // from 400 to 720.
  EXPECT_EQ(plan_message_slices(tall(2000), evenly(14, 160, 80, 40), 900, 3, 2, 250),
            (std::vector<Span>{{0, 360}, {400, 720}, {760, 1080}, {1120, 1440}, {1480, 2000}}));
}

class LongImage : public test::WorkFolderTest {
 protected:
  static QImage read(const QString& path) {
    QImageReader r(path);
    return r.read();
  }
};

// Bubbles of 100 rows every 200 rows from row 200: the plan is (0, 900), (1000, 1900), (2000, H).
const std::vector<Band> TEN = evenly(10, 200, 100, 100);

// The shape decides as well as the height: 3000 / 1080 = 2.8 is left whole, while 3000 / 1000 = 3
// is cut. A source that is left whole comes back as its own path and no file is written.
TEST_F(LongImage, GatesOfTheMessageCut) {
  const struct {
    int w, h;
    bool cut;
  } cases[] = {{1080, 1999, false}, {1080, 3000, false}, {1000, 3000, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    // Height and width together make the name, so the cases don't share a file.
    const QString src = save_upload(chat_image(c.w, c.h, TEN), QStringLiteral("g%1.png").arg(c.h * 10000 + c.w));
    const QStringList before = upload_names();
    const QStringList out = split_long_image_by_messages(src);
    if (c.cut) {
      EXPECT_EQ(out.size(), 3);
    } else {
      EXPECT_EQ(out, QStringList{src});
      EXPECT_EQ(upload_names(), before);
    }
  }
}

TEST_F(LongImage, SlicesHoldTheRowsOfTheirSpansAndAreOwnerOnly) {
  const QImage img = chat_image(1000, 3000, TEN);
  const QString src = save_upload(img, QStringLiteral("chat.png"));
  test::LogCapture log;
  const QStringList out = split_long_image_by_messages(src);
  // The first four bubbles end at 900. The second slice closes after five, not six, since a sixth
  // would end at 2100, which is 1100 rows below its top at 1000. The tenth bubble is left for the
  // last slice, which reaches the bottom.
  const std::vector<Span> plan{{0, 900}, {1000, 1900}, {2000, 3000}};
  ASSERT_EQ(out.size(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out[i], test::uploads() + QStringLiteral("/chat_slice_%1.png").arg(i));
    const QImage slice = read(out[i]);
    // QImage compares formats as well as pixels, so the slice is brought to RGB32 first.
    EXPECT_EQ(slice.convertToFormat(QImage::Format_RGB32),
              img.copy(0, plan[i].top, 1000, plan[i].bottom - plan[i].top));
    // Qt's permission flags use one hexadecimal digit for each class of user, so 0x0077 covers
    // group and others; it is not an octal mode.
    EXPECT_EQ(QFileInfo(out[i]).permissions() & 0x0077, 0) << "group or others may read " << out[i].toStdString();
  }
  EXPECT_EQ(log.lines(),
            QStringList{QStringLiteral("[长图切分] 按消息条切分：10 条消息 → 3 片（首片 4 条，之后每片≤6 条/≤900px，不重叠）")});
  // A second cut of the same source writes the same names again.
  EXPECT_EQ(split_long_image_by_messages(src), out);
  EXPECT_EQ(upload_names(), (QStringList{"chat.png", "chat_slice_0.png", "chat_slice_1.png", "chat_slice_2.png"}));
}

TEST_F(LongImage, APlanOfOneSpanWritesOneWholeSlice) {
  // Three messages within the top 900 rows: the one slice is the whole image, and stays
  // for the clean-ups since the caller then reads the source itself.
  const QString src = save_upload(chat_image(1000, 3000, evenly(3, 100, 100, 100)), QStringLiteral("one.png"));
  // A list of one entry thus doesn't always mean an uncut source: here the entry is a new file,
  // whereas a source that fails the gates comes back under its own path.
  const QStringList out = split_long_image_by_messages(src);
  EXPECT_EQ(out, QStringList{test::uploads() + QStringLiteral("/one_slice_0.png")});
  EXPECT_EQ(QImageReader(out.value(0)).size(), QSize(1000, 3000));
}

// A width of 1440 is scaled by 1200 / 1440 = 5/6. The spans of 900, 900 and 2500 source rows
// become 750, 750 and 2083.3, so 2083. A source exactly 1200 wide keeps its rows: 900, 900 and
// 1600.
TEST_F(LongImage, WideSourcesAreScaledToTheMaximumWidth) {
  const struct {
    int w, h;
    std::vector<QSize> sizes;
  } cases[] = {
      {1440, 4500, {{1200, 750}, {1200, 750}, {1200, 2083}}},
      {1200, 3600, {{1200, 900}, {1200, 900}, {1200, 1600}}},
  };
  for (const auto& c : cases) {
    const QString src = save_upload(chat_image(c.w, c.h, TEN), QStringLiteral("w%1.png").arg(c.w));
    const QStringList out = split_long_image_by_messages(src);
    ASSERT_EQ(out.size(), static_cast<int>(c.sizes.size())) << c.w;
    for (int i = 0; i < out.size(); ++i) EXPECT_EQ(QImageReader(out[i]).size(), c.sizes[i]) << c.w << " slice " << i;
  }
}

TEST_F(LongImage, PixelFormatsOfSlices) {
  // The colours stay as drawn and just the alpha is set to 128, so any blending would show as a
  // background other than 237.
  QImage translucent = chat_image(1000, 3000, TEN, test::CHAT_BG, QImage::Format_ARGB32);
  for (int y = 0; y < 3000; ++y)
    for (int x = 0; x < 1000; ++x) {
      const QRgb c = translucent.pixel(x, y);
      translucent.setPixel(x, y, qRgba(qRed(c), qGreen(c), qBlue(c), 128));
    }
  QImage wide(chat_image(1000, 3000, TEN).convertToFormat(QImage::Format_RGBA64));
  const struct {
    const char* what;
    QImage img;
    QImage::Format slice_format;
    QRgb background;
  } cases[] = {
      {"alpha is dropped", translucent, QImage::Format_RGB32, qRgb(237, 237, 237)},
      {"grey stays grey", chat_image(1000, 3000, TEN, QColor(40, 40, 40)).convertToFormat(QImage::Format_Grayscale8),
       QImage::Format_Grayscale8, qRgb(40, 40, 40)},
      {"a palette becomes RGB", chat_image(1000, 3000, TEN).convertToFormat(QImage::Format_Indexed8),
       QImage::Format_RGB32, qRgb(237, 237, 237)},
      {"16 bits become 8-bit RGB", wide, QImage::Format_RGB32, qRgb(237, 237, 237)},
  };
  int n = 0;
  for (const auto& c : cases) {
    const QString src = save_upload(c.img, QStringLiteral("f%1.png").arg(n++));
    const QStringList out = split_long_image_by_messages(src);
    ASSERT_EQ(out.size(), 3) << c.what;
    // The second slice starts at source row 1000, the first row of the fifth bubble. Column 0 lies
    // beside the bubble and still shows the background.
    const QImage slice = read(out[1]);
    EXPECT_EQ(slice.format(), c.slice_format) << c.what;
    EXPECT_FALSE(slice.hasAlphaChannel()) << c.what;
    EXPECT_EQ(slice.pixel(0, 0), c.background) << c.what;
  }
}

// The last suffix is split off and keeps its case. A name without a suffix, or with nothing before
// its dot, makes the message cut return the source and write nothing.
TEST_F(LongImage, SliceNamesComeFromTheLastPathComponent) {
  const QImage img = chat_image(1000, 3000, TEN);
  const struct {
    QString name;
    const char* format;
    QStringList slices;  // empty: the source comes back whole
  } cases[] = {
      {"chat.png", "png", {"chat_slice_0.png", "chat_slice_1.png", "chat_slice_2.png"}},
      {"a.b.png", "png", {"a.b_slice_0.png", "a.b_slice_1.png", "a.b_slice_2.png"}},
      {"photo.JPG", "jpeg", {"photo_slice_0.JPG", "photo_slice_1.JPG", "photo_slice_2.JPG"}},
      {"shot", "png", {}},
      {".png", "png", {}},
  };
  for (const auto& c : cases) {
    test::WorkFolder own;  // a folder of its own for each name
    // The format is passed explicitly because a name such as "shot" has no suffix to derive it
    // from.
    const QString src = save_upload(img, c.name, c.format);
    const QStringList out = split_long_image_by_messages(src);
    if (c.slices.isEmpty()) {
      EXPECT_EQ(out, QStringList{src}) << c.name.toStdString();
      EXPECT_EQ(upload_names(), QStringList{c.name}) << c.name.toStdString();
      continue;
    }
    QStringList expected;
    for (const QString& s : c.slices) expected << test::uploads() + QLatin1Char('/') + s;
    EXPECT_EQ(out, expected) << c.name.toStdString();
    for (const QString& p : out) EXPECT_FALSE(read(p).isNull()) << p.toStdString();
  }
  // The dot in the folder's name must not be taken for the start of a suffix.
  EXPECT_EQ(slice_path(QStringLiteral("/x/dir.v2/shot"), 3), QStringLiteral("/x/dir.v2/shot_slice_3"));
  EXPECT_EQ(slice_path(QStringLiteral("/x/anim.gif"), 0), QStringLiteral("/x/anim_slice_0.png"));
}

// A GIF of one colour, written by hand since Qt writes none: 8-bit codes with a clear code
// before every 200 pixels keep the code width at 9 bits.
QByteArray single_colour_gif(int w, int h) {
  QByteArray g("GIF89a");
  // GIF stores its 16-bit numbers with the low byte first.
  auto u16 = [&](int v) { g.append(char(v & 0xff)).append(char(v >> 8)); };
  u16(w);
  u16(h);
  g.append(char(0xf0)).append('\0').append('\0');  // global table of 2 colours
  g.append("\x20\x20\x20\xff\xff\xff", 6);
  g.append(',');
  u16(0); u16(0); u16(w); u16(h);
  // The zero flags mean no colour table of its own and no interlacing; the 8 is the minimum code
  // size, which makes 256 the clear code, 257 the end code and 9 bits the first code width.
  g.append('\0').append(char(8));
  QByteArray codes;
  quint32 acc = 0;
  int bits = 0;
  // Packs codes from the lowest bit up. A first code of 9 bits gives out one byte and leaves 1 bit
  // waiting for the next. At most 7 bits wait, so the accumulator never holds more than 16.
  auto put = [&](int code) {
    acc |= quint32(code) << bits;
    bits += 9;
    while (bits >= 8) {
      codes.append(char(acc & 0xff));
      acc >>= 8;
      bits -= 8;
    }
  };
  const long long n = static_cast<long long>(w) * h;
  for (long long i = 0; i < n; ++i) {
    // Also true for the first pixel, so the stream opens with a clear code. A decoder adds at most
    // one table entry for each code, and 258 + 200 stays below 512, where the codes would grow to
    // 10 bits.
    if (i % 200 == 0) put(256);
    put(0);
  }
  put(257);
  // The remaining bits go out as a last byte filled up with zeros.
  if (bits) codes.append(char(acc & 0xff));
  // Image data is stored in blocks of at most 255 bytes, each after its length byte. The zero
  // length written after the loop ends the data, and the semicolon ends the file.
  for (int i = 0; i < codes.size(); i += 255) {
    const QByteArray block = codes.mid(i, 255);
    g.append(char(block.size())).append(block);
  }
  g.append('\0').append(';');
  return g;
}

TEST_F(LongImage, AGifSourceGetsPngSlices) {
  wf.write(QStringLiteral("data/uploads/anim.gif"), single_colour_gif(8, 2000));
  const QString src = test::uploads() + QStringLiteral("/anim.gif");
  // Checks the handwritten GIF itself, so that a mistake in it isn't taken for a fault of the cut.
  ASSERT_EQ(QImageReader(src).size(), QSize(8, 2000));
  const QStringList out = split_long_image_by_messages(src);
  // One flat colour has no bubbles, so these are pixel slices: the tops are 0 and 2000 - 1600 =
  // 400.
  ASSERT_EQ(out, (QStringList{test::uploads() + "/anim_slice_0.png", test::uploads() + "/anim_slice_1.png"}));
  for (const QString& p : out) {
    QImageReader r(p);
    EXPECT_EQ(r.format(), "png");
    EXPECT_EQ(r.size(), QSize(8, 1600));
  }
}

// Slices of 1600 rows start 1408 apart and so overlap by 192. For 5000 rows the fourth would start
// at 4224 and pass the bottom, so it is moved up to 5000 - 1600 = 3400 and keeps its full height.
// 1080x2000 is not tall enough for its width and stays whole.
TEST_F(LongImage, PixelCutTops) {
  const struct {
    int w, h;
    std::vector<int> tops;  // empty: returned whole
  } cases[] = {{1080, 5000, {0, 1408, 2816, 3400}}, {650, 2000, {0, 400}}, {1080, 2000, {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    test::WorkFolder own;
    const QString src = save_upload(test::row_indexed_image(c.w, c.h), QStringLiteral("p.png"));
    test::LogCapture log;
    const QStringList out = split_long_image(src);
    if (c.tops.empty()) {
      EXPECT_EQ(out, QStringList{src});
      EXPECT_EQ(upload_names(), QStringList{"p.png"});
      continue;
    }
    ASSERT_EQ(out.size(), static_cast<int>(c.tops.size()));
    for (size_t i = 0; i < c.tops.size(); ++i) {
      const QImage slice = read(out[static_cast<int>(i)]);
      EXPECT_EQ(slice.size(), QSize(c.w, 1600));
      // The image encodes its row numbers, so the first and last rows show which part of the
      // source the slice holds. The widths here are under 1200, so no scaling blurs them.
      EXPECT_EQ(test::row_index(slice, 0), c.tops[i]);
      EXPECT_EQ(test::row_index(slice, 1599), c.tops[i] + 1599);
    }
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("[图像切分] 检测到长图，已切分为 %1 张子图（每片≤1600px 宽≤1200px）")
                                           .arg(c.tops.size())});
  }
}

TEST_F(LongImage, NoBubblesFallsBackToThePixelCut) {
  // Lines of 24 rows are too thin to be messages.
  const QString src = save_upload(chat_image(700, 3000, evenly(8, 100, 24, 300), QColor(40, 40, 40)),
                                  QStringLiteral("plain.png"));
  test::LogCapture log;
  // Two slices are enough for 3000 rows: the second would start at 1408 and end at 3008, so it is
  // moved up to 1400.
  const QStringList out = split_long_image_by_messages(src);
  EXPECT_EQ(out, (QStringList{test::uploads() + "/plain_slice_0.png", test::uploads() + "/plain_slice_1.png"}));
  EXPECT_EQ(log.lines().value(0), QStringLiteral("[长图切分] 未检出消息块，退回像素切分"));
  EXPECT_EQ(QImageReader(out[1]).size(), QSize(700, 1600));
}

TEST_F(LongImage, BadInputComesBackWholeAndWritesNothing) {
  QByteArray png;
  {
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    chat_image(1000, 3000, TEN).save(&b, "png");
  }
  wf.write("data/uploads/empty.png", QByteArray());
  // A third of the file keeps the PNG header but not all the rows, so the failure comes while
  // decoding and not while recognising the format.
  wf.write("data/uploads/cut.png", png.left(png.size() / 3));
  wf.write("data/uploads/notes.png", "这不是图片，只是一段文字\n");
  QDir().mkpath("data/uploads/folder.png");
  const QStringList before = upload_names();
  for (const QString name : {"empty.png", "cut.png", "notes.png", "folder.png", "missing.png"}) {
    const QString src = test::uploads() + QLatin1Char('/') + name;
    test::LogCapture log;
    EXPECT_EQ(split_long_image_by_messages(src), QStringList{src}) << name.toStdString();
    // Both messages are expected because a failed message cut goes on to the pixel cut, which
    // fails on the same file in turn.
    EXPECT_TRUE(log.contains(QStringLiteral("[长图切分失败] "))) << name.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("[图像切分失败] "))) << name.toStdString();
  }
  EXPECT_EQ(upload_names(), before);
}

TEST_F(LongImage, ExtremeSizes) {
  const struct {
    int w, h;
    int slices;  // 1: the source itself
  } cases[] = {{1, 1, 1}, {300, 100, 1}, {1, 100000, 71}};
  // For 100000 rows, 70 slices start at multiples of 1408, the last of them at 97152 and ending at
  // 98752. One more, moved up to 98400, reaches the bottom, which makes 71.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    test::WorkFolder own;
    QImage img(c.w, c.h, QImage::Format_RGB32);
    img.fill(Qt::black);
    const QString src = save_upload(img, QStringLiteral("x.png"));
    const QStringList out = split_long_image_by_messages(src);
    ASSERT_EQ(out.size(), c.slices);
    if (c.slices == 1) EXPECT_EQ(out[0], src);
    else EXPECT_EQ(QImageReader(out.last()).size(), QSize(1, 1600));
  }
}

// The image has 43.2 million pixels, about 173 MB at four bytes each, which is what puts the
// decoder's allocation limit to the test.
TEST_F(LongImage, AVeryLongScreenshotDecodesUnderTheRaisedLimit) {
  const QString src = save_upload(chat_image(1080, 40000, evenly(130, 200, 150, 150)), QStringLiteral("long.png"));
  const QStringList out = split_long_image_by_messages(src);
  ASSERT_GT(out.size(), 10);
  int rows = 0;
  for (const QString& p : out) rows += QImageReader(p).size().height();
  // The gaps between slices hold 150 rows each.
  EXPECT_EQ(rows, 40000 - 150 * (out.size() - 1));
}

// Both threads write the same three names. Whichever finishes last, the file must hold the
// complete rows 2000 to 3000, and the folder listing shows that no temporary file stays behind.
TEST_F(LongImage, TwoCutsOfOneSourceAtOnceWriteWholeFiles) {
  const QImage img = chat_image(1000, 3000, TEN);
  const QString src = save_upload(img, QStringLiteral("chat.png"));
  QStringList a, b;
  std::thread t1([&] { a = split_long_image_by_messages(src); });
  std::thread t2([&] { b = split_long_image_by_messages(src); });
  t1.join();
  t2.join();
  EXPECT_EQ(a, b);
  ASSERT_EQ(a.size(), 3);
  EXPECT_EQ(read(a[2]).convertToFormat(QImage::Format_RGB32), img.copy(0, 2000, 1000, 1000));
  EXPECT_EQ(upload_names(), (QStringList{"chat.png", "chat_slice_0.png", "chat_slice_1.png", "chat_slice_2.png"}));
}

}  // namespace
}  // namespace vm
