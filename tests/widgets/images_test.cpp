// Attachment tiles, the image preview, the clipboard copy and save-as, and file icons.
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <gtest/gtest.h>
#include <random>
#include <tuple>

#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/attachment_thumb.h"
#include "widgets/file_icon.h"
#include "widgets/image_files.h"
#include "widgets/image_preview_dialog.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

// Writes small picture files into the work folder and checks how tiles, the preview and the copy
// functions treat them. Tests name files by relative paths, both through `wf` and to the widgets,
// and count on the two meaning the same folder. Expected sizes are worked out from the source size
// and a limit, so most tests are tables of input and result. Blocking calls, the menu and the save
// dialog, are answered by a timer or a script that must be set up before the call.
QString make_png(const QString& path, int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(qRgb(10, 120, 200));
  // EXPECT, because gtest's ASSERT returns without a value and does not compile in a function that
  // returns a QString.
  EXPECT_TRUE(img.save(path, "PNG")) << path.toStdString();
  return path;
}

// A bitmap header that declares a size; no pixel data follows.
void write_bmp_header(const QString& path, qint32 w, qint32 h) {
  QByteArray bytes("BM");
  // Appends the low `n` bytes of `v`, lowest first, as the bitmap format wants: le(40, 4) gives
  // 40, 0, 0, 0.
  auto le = [&bytes](quint32 v, int n) {
    for (int i = 0; i < n; ++i) bytes.append(char((v >> (8 * i)) & 0xff));
  };
  le(54, 4), le(0, 4), le(54, 4);                   // file size (unchecked), reserved, pixel offset
  le(40, 4), le(quint32(w), 4), le(quint32(h), 4);  // info header
  // These fields add 28 bytes to the 12 above, which makes the 40 the info header declares. With
  // the 14 bytes before it the file is 54 bytes long, so the pixel offset points at its very end.
  le(1, 2), le(24, 2), le(0, 4), le(0, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
  QFile f(path);
  // A failure here leaves only this helper; the calling test goes on.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

class ImagesTest : public test::WorkFolderTest {};

TEST(FileIconTest, ByLastExtension) {
  // Only the part after the last dot counts, in either case: "archive.tar.gz" is looked up as
  // "gz", which has no icon of its own and gets the paperclip. No dot, nothing after the dot and
  // an empty name end there too.
  const std::pair<const char*, const char*> cases[] = {
      {"a.PDF", "\U0001F4D5"}, {"x.doc", "\U0001F4D8"}, {"x.docx", "\U0001F4D8"}, {"t.xls", "\U0001F4D7"},
      {"t.XLSX", "\U0001F4D7"}, {"r.txt", "\U0001F4C4"}, {"p.jpeg", "\U0001F5BC"}, {"p.bmp", "\U0001F5BC"},
      {"README", "\U0001F4CE"}, {"archive.tar.gz", "\U0001F4CE"}, {"", "\U0001F4CE"}, {"dot.", "\U0001F4CE"},
  };
  for (const auto& [name, icon] : cases) EXPECT_EQ(file_icon(QString::fromUtf8(name)), QString::fromUtf8(icon)) << name;
}

TEST_F(ImagesTest, ThumbnailIsDecodedAtTileSize) {
  // The longer side goes to 56 and the other is cut down to a whole pixel, but never to none: 100
  // × 57 gives 31.92 and so 31, 1000 × 10 gives 0.56 and so 1. A 30 × 20 picture is enlarged,
  // while 55 × 55 keeps its size.
  const std::tuple<int, int, QSize> cases[] = {
      {4000, 3000, QSize(56, 42)}, {1000, 10, QSize(56, 1)}, {30, 20, QSize(56, 37)},
      {55, 55, QSize(55, 55)},     {100, 57, QSize(56, 31)},
  };
  for (const auto& [w, h, shown] : cases) {
    const QString p = make_png(QStringLiteral("img_%1x%2.png").arg(w).arg(h), w, h);
    AttachmentThumb tile(p);
    EXPECT_TRUE(tile.is_image);
    EXPECT_EQ(tile.pixmap().size(), shown) << w << "x" << h;
    EXPECT_EQ(tile.size(), QSize(60, 60));
    EXPECT_EQ(tile.toolTip(), p);
  }
}

// The reduced decode of a PNG gives the very pixels of the reader's own scaled read, for
// the files it averages itself (8-bit colour, with and without alpha, including a strip
// with hundreds of rows to each output row) and for those it hands on (grey, palette,
// 16 bits, enlargements).
TEST_F(ImagesTest, ReducedDecodeMatchesTheReadersScaledRead) {
  // The fixed seed gives the same pixels on every run. Noise is used because in a flat picture an
  // average over the wrong pixels would still come out right.
  std::mt19937 rng(3);
  auto noise = [&rng](QSize size, QImage::Format format) {
    // In ARGB32 a pixel is one 32-bit value, so one random number fills it; the conversion to the
    // wanted format comes last.
    QImage img(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
      auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
      for (int x = 0; x < size.width(); ++x) row[x] = rng();
    }
    return img.convertToFormat(format);
  };
  // Each case is the source size, the format it is saved from and the size to decode to. The 40 ×
  // 20000 strip puts about 357 source rows into each of its 56 output rows.
  const std::tuple<QSize, QImage::Format, QSize> cases[] = {
      {QSize(1170, 2532), QImage::Format_RGB32, QSize(25, 56)},
      {QSize(301, 977), QImage::Format_ARGB32, QSize(17, 56)},
      {QSize(40, 20000), QImage::Format_RGB32, QSize(1, 56)},
      {QSize(1000, 10), QImage::Format_ARGB32, QSize(56, 1)},
      {QSize(333, 250), QImage::Format_Grayscale8, QSize(56, 42)},
      {QSize(333, 250), QImage::Format_Indexed8, QSize(56, 42)},
      {QSize(333, 250), QImage::Format_RGBA64, QSize(56, 42)},
      {QSize(30, 20), QImage::Format_RGB32, QSize(56, 37)},
  };
  for (const auto& [size, format, target] : cases) {
    // The format number keeps the three 333 × 250 cases apart, in the file name and in the failure
    // message.
    const QString path = QStringLiteral("n_%1x%2_%3.png").arg(size.width()).arg(size.height()).arg(int(format));
    ASSERT_TRUE(noise(size, format).save(path, "PNG"));
    // The reference and the reduced decode each get a reader of their own, since a reader moves
    // through its file as it reads.
    QImageReader qt(path);
    qt.setScaledSize(target);
    const QImage expected = qt.read();
    QImageReader ours(path);
    const QImage got = read_scaled(ours, target);
    // Without a reference picture the comparison below would prove nothing.
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(got.size(), target) << path.toStdString();
    // QImage's == compares size and pixel format as well as the pixels, so a result in another
    // format fails too.
    EXPECT_TRUE(got == expected) << path.toStdString();
  }
}

TEST_F(ImagesTest, BrokenFilesGiveAnEmptyTileAndTheFailureText) {
  // A folder whose name ends like a picture's: the path exists but cannot be read as a file.
  QDir().mkpath(QStringLiteral("folder.png"));
  wf.write(QStringLiteral("empty.png"), {});
  wf.write(QStringLiteral("text.png"), "not an image at all\n");
  make_png(QStringLiteral("whole.png"), 300, 200);
  QFile whole(QStringLiteral("whole.png"));
  ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
  wf.write(QStringLiteral("truncated.png"), whole.read(whole.size() / 3));
  // 100000 × 100000 pixels at 24 bits would take some 30 GB once decoded, so the declared size
  // alone has to be enough to give up.
  write_bmp_header(QStringLiteral("huge.png"), 100000, 100000);
  for (const char* name : {"missing.png", "folder.png", "empty.png", "text.png", "truncated.png", "huge.png"}) {
    AttachmentThumb tile(QString::fromLatin1(name));
    EXPECT_EQ(tile.size(), QSize(60, 60));
    ImagePreviewDialog dlg(QString::fromLatin1(name));
    // A cut file may give a partial picture or none, so both outcomes are accepted, but the
    // partial one for that file only.
    if (dlg._pix.isNull()) {
      EXPECT_EQ(dlg._label->text(), QStringLiteral("图片加载失败或文件损坏")) << name;
      EXPECT_EQ(dlg.windowTitle(), QStringLiteral("图片预览"));
      dlg._zoom_by(1.2);  // renders nothing
      EXPECT_TRUE(dlg._label->pixmap().isNull());
    } else {
      EXPECT_STREQ(name, "truncated.png");  // a reader may show what it got of a cut file
    }
    EXPECT_GE(dlg.width(), 620);
  }
}

TEST_F(ImagesTest, FileTileShowsItsIconAndMenu) {
  wf.write(QStringLiteral("docs/报价单.pdf"), "%PDF-1.4");
  AttachmentThumb tile(QStringLiteral("docs/报价单.pdf"), false);
  EXPECT_EQ(tile.text(), QStringLiteral("\U0001F4D5"));
  EXPECT_EQ(tile.alignment(), Qt::AlignCenter);
  EXPECT_EQ(tile.toolTip(), QStringLiteral("报价单.pdf"));
  // Qt draws a tooltip that looks like rich text as such, so a raw tag from a file name must not
  // reach it.
  AttachmentThumb tagged(QStringLiteral("<b>x</b>"), false);
  EXPECT_EQ(tagged.text(), QStringLiteral("\U0001F4CE"));
  EXPECT_FALSE(tagged.toolTip().contains(QStringLiteral("<b>")));  // shown as written

  make_png(QStringLiteral("shot.png"), 20, 20);
  AttachmentThumb image(QStringLiteral("shot.png"));
  // The empty entry is the separator. Only a picture tile offers the copy to the clipboard.
  const std::pair<AttachmentThumb*, QStringList> cases[] = {
      {&tile, {"查看", "另存为...", "", "移除"}},
      {&image, {"查看", "复制图片", "另存为...", "", "移除"}},
  };
  for (const auto& [t, entries] : cases) {
    int removes = 0;
    QObject::connect(t, &AttachmentThumb::remove_requested, [&] { ++removes; });
    QStringList seen;
    // A menu is a popup, not a modal widget: poll for it directly.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // `seen` is filled on the first hit, so later ticks of the timer do not trigger the action a
      // second time.
      if (auto* menu = t->findChild<QMenu*>(); menu && menu->isVisible() && seen.isEmpty()) {
        for (QAction* a : menu->actions()) seen << a->text();
        // The last entry is the removal. trigger() fires an action without closing its menu, so
        // close() is needed as well.
        menu->actions().last()->trigger();
        menu->close();
      }
    });
    // The timer has to run before the menu opens, because its ticks arrive while _show_menu() is
    // still waiting.
    poll.start(10);
    t->_show_menu(QPoint(5, 5));
    EXPECT_EQ(seen, entries);
    EXPECT_EQ(removes, 1);
  }
  // Removing only emits the signal; the file stays on disk.
  EXPECT_TRUE(QFile::exists(QStringLiteral("shot.png")));
}

TEST_F(ImagesTest, ClipboardCopyIsBoundedByTheScreen) {
  const int bound = screen_bound();
  ASSERT_GT(bound, 0);
  make_png(QStringLiteral("small.png"), bound / 2, bound / 4);
  make_png(QStringLiteral("wide.png"), bound * 3 / 2, bound / 2);
  // The small picture keeps its size. The wide one is shrunk with its proportions kept: for a
  // bound of 1200, 1800 × 600 becomes 1200 × 400.
  const std::pair<const char*, QSize> cases[] = {
      {"small.png", QSize(bound / 2, bound / 4)},
      {"wide.png", QSize(bound * 3 / 2, bound / 2).scaled(bound, bound, Qt::KeepAspectRatio)},
  };
  for (const auto& [name, expected] : cases) {
    // Cleared before each copy, so that the picture of an earlier one cannot satisfy the check.
    QGuiApplication::clipboard()->clear();
    AttachmentThumb tile(QString::fromLatin1(name));
    tile._copy();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), expected) << name;
    QGuiApplication::clipboard()->clear();
    ImagePreviewDialog dlg(QString::fromLatin1(name));
    dlg._copy();
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), expected) << name;
  }
  // The text marks the clipboard: a copy that cannot be made must leave it alone, not empty it.
  // The second tile's file is a proper picture, but the tile was made as a plain file.
  QGuiApplication::clipboard()->setText(QStringLiteral("保留"));
  AttachmentThumb broken(QStringLiteral("missing.png"));
  broken._copy();
  AttachmentThumb not_image(QStringLiteral("small.png"), false);
  not_image._copy();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("保留"));
}

TEST_F(ImagesTest, SaveCopyRefusesTheSourceHoweverSpelled) {
  QDir().mkpath(QStringLiteral("sub"));
  const QByteArray original = "\x89PNG original bytes";
  wf.write(QStringLiteral("sub/a.png"), original);
  ASSERT_TRUE(QFile::link(QDir::current().absoluteFilePath(QStringLiteral("sub/a.png")), QStringLiteral("link.png")));
  // Five spellings of one file: relative, with a dot, through the parent folder, absolute and by a
  // link. Comparing the strings would catch only the first.
  for (const QString& dst : {QStringLiteral("sub/a.png"), QStringLiteral("./sub/a.png"), QStringLiteral("sub/../sub/a.png"),
                             QDir::current().absoluteFilePath(QStringLiteral("sub/a.png")), QStringLiteral("link.png")}) {
    const QString error = copy_file_over(QStringLiteral("sub/a.png"), dst);
    EXPECT_FALSE(error.isEmpty()) << dst.toStdString();
    // The refusal must come before the target is opened for writing, which would already have
    // emptied the source.
    EXPECT_EQ(wf.read(QStringLiteral("sub/a.png")), original) << dst.toStdString();
  }
  // Another file is replaced; permission bits travel with the bytes.
  wf.write(QStringLiteral("other.png"), "old contents that are longer");
  QFile::setPermissions(QStringLiteral("sub/a.png"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
  // An empty string means success; any other is the error text.
  EXPECT_EQ(copy_file_over(QStringLiteral("sub/a.png"), QStringLiteral("other.png")), QString());
  EXPECT_EQ(wf.read(QStringLiteral("other.png")), original);
  EXPECT_EQ(QFile::permissions(QStringLiteral("other.png")),
            QFile::permissions(QStringLiteral("sub/a.png")));
  // With no source there is an error, and no empty target is left behind.
  EXPECT_FALSE(copy_file_over(QStringLiteral("missing.png"), QStringLiteral("x.png")).isEmpty());
  EXPECT_FALSE(QFile::exists(QStringLiteral("x.png")));
  // No working file named after the target may remain. Hidden entries are listed because a name
  // with a leading dot would otherwise not show up.
  EXPECT_EQ(QDir().entryList(QDir::Files | QDir::Hidden | QDir::System).filter(QStringLiteral(".other")), QStringList());
}

// Answers the save-file dialog with `target` (empty: cancel), then records the message box.
void script_save_dialog(test::ModalScript& script, const QString& target, QString* box_title, QString* box_text) {
  // `target` is captured by value: the caller may pass a temporary, as the cancel case does, and
  // the step runs after this helper has returned.
  script.then([target](QWidget* w) {
    auto* fd = qobject_cast<QFileDialog*>(w);
    if (!fd) return false;
    EXPECT_EQ(fd->windowTitle(), QStringLiteral("另存为"));
    if (target.isEmpty()) {
      fd->reject();
    } else {
      fd->selectFile(target);
      // The dialog may still be reading its folder; the typed name is what accept() takes.
      if (auto* edit = fd->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) edit->setText(target);
      // Queued: the overwrite question opens inside accept(), and the script must move on first.
      QMetaObject::invokeMethod(fd, "accept", Qt::QueuedConnection);
    }
    return true;
  });
  // A cancelled dialog brings no message box. A second step would wait for ever, and the two
  // pointers may be null here.
  if (target.isEmpty()) return;
  script.then([box_title, box_text](QWidget* w) {
    if (auto* mb = qobject_cast<QMessageBox*>(w)) {  // the file dialog's overwrite question
      mb->button(QMessageBox::Yes)->click();
      // False keeps this step waiting: the program's own box is still to come once the file is
      // written.
      return false;
    }
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    *box_title = box->windowTitle();
    *box_text = box->text_lbl->text();
    // The texts are read first, because the click ends the box.
    box->btn_ok->click();
    return true;
  });
}

TEST_F(ImagesTest, SaveAsFromTheTileAndThePreview) {
  // The toolkit's own file dialog, which the script can drive.
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
  make_png(QStringLiteral("shot.png"), 30, 30);
  const QByteArray original = wf.read(QStringLiteral("shot.png"));
  // The absolute path of the source, used as the save target for a tile that knows the file as
  // "./shot.png".
  const QString own = QDir::current().absoluteFilePath(QStringLiteral("shot.png"));
  const QString copy = QDir::current().absoluteFilePath(QStringLiteral("copy.png"));
  {
    AttachmentThumb tile(QStringLiteral("shot.png"));
    // Declared before the script, so that they outlive the steps that write to them.
    QString title, text;
    test::ModalScript script;
    script_save_dialog(script, copy, &title, &text);
    tile._save_as();
    EXPECT_EQ(title, QStringLiteral("完成"));
    EXPECT_EQ(text, QStringLiteral("已保存到：\n") + copy);
    EXPECT_EQ(wf.read(QStringLiteral("copy.png")), original);
  }
  {
    AttachmentThumb tile(QStringLiteral("./shot.png"));
    QString title, text;
    test::ModalScript script;
    script_save_dialog(script, own, &title, &text);
    tile._save_as();
    EXPECT_EQ(title, QStringLiteral("失败"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("保存失败：")));
    EXPECT_EQ(wf.read(QStringLiteral("shot.png")), original);
  }
  {
    ImagePreviewDialog dlg(QStringLiteral("shot.png"));
    QString title, text;
    test::ModalScript script;
    script_save_dialog(script, own, &title, &text);
    dlg._save_as();
    EXPECT_EQ(title, QStringLiteral("失败"));
    EXPECT_TRUE(text.startsWith(QStringLiteral("保存失败：")));
    EXPECT_EQ(wf.read(QStringLiteral("shot.png")), original);
  }
  {
    ImagePreviewDialog dlg(QStringLiteral("shot.png"));
    test::ModalScript script;
    script_save_dialog(script, {}, nullptr, nullptr);
    dlg._save_as();  // cancelled: nothing happens
    // Shows that the dialog did open and was cancelled, not that the call returned without asking.
    EXPECT_TRUE(script.done());
  }
}

TEST_F(ImagesTest, PreviewTitleModesAndZoom) {
  make_png(QStringLiteral("pic.png"), 200, 150);
  make_png(QStringLiteral("tall.png"), 100, 300);
  make_png(QStringLiteral("almost.png"), 100, 299);
  {
    ImagePreviewDialog dlg(QStringLiteral("pic.png"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("图片预览 · 原图 200×150"));
    EXPECT_EQ(dlg.size(), QSize(620, 258));
    EXPECT_EQ(dlg._mode, QStringLiteral("fit"));
    // Each press multiplies the factor by 1.2, and 1.2 to the ninth is 5.16, so the last press
    // meets the cap of 5.0.
    for (int i = 0; i < 9; ++i) dlg.btn_zoom_in->click();
    EXPECT_DOUBLE_EQ(dlg._zoom, 5.0);
    dlg.btn_zoom_out->click();
    EXPECT_NEAR(dlg._zoom, 5.0 / 1.2, 1e-9);
    // Twenty steps down divide by about 38, which would take 4.17 to 0.11; the floor of 0.2 stops
    // it. The picture is then 200 × 0.2 by 150 × 0.2, or 40 × 30.
    for (int i = 0; i < 20; ++i) dlg.btn_zoom_out->click();
    EXPECT_DOUBLE_EQ(dlg._zoom, 0.2);
    EXPECT_EQ(dlg._label->pixmap().size(), QSize(40, 30));
    dlg.btn_one->click();
    EXPECT_EQ(dlg._mode, QStringLiteral("one"));
    EXPECT_DOUBLE_EQ(dlg._zoom, 0.2);  // 1:1 keeps the factor
    // Going through fit drops the old factor, so 1:1 shows the full 200 × 150 again.
    dlg.btn_fit->click();
    dlg.btn_one->click();
    EXPECT_EQ(dlg._label->pixmap().size(), QSize(200, 150));
  }
  // One row decides: at 300 rows a picture 100 wide opens at 1:1, at 299 it is fitted to the
  // window.
  const std::pair<const char*, const char*> modes[] = {{"tall.png", "one"}, {"almost.png", "fit"}};
  for (const auto& [name, mode] : modes) {
    ImagePreviewDialog dlg(QString::fromLatin1(name));
    EXPECT_EQ(dlg._mode, QString::fromLatin1(mode)) << name;
  }
}

TEST_F(ImagesTest, PreviewDecodesLargePicturesReduced) {
  // Opened on a file that does not exist, only to learn the size limits, which are set even when
  // no picture loads.
  ImagePreviewDialog probe(QStringLiteral("none.png"));
  // Twice the width limit and half the height limit, so the width decides and the decoded picture
  // is about a quarter of the height limit.
  const int w = probe._max_w * 2, h = probe._max_h / 2;
  make_png(QStringLiteral("wide.png"), w, h);
  ImagePreviewDialog dlg(QStringLiteral("wide.png"));
  // The title gives the size of the file's picture, not that of the reduced decode.
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("图片预览 · 原图 %1×%2").arg(w).arg(h));
  EXPECT_LE(dlg._pix.width(), dlg._max_w);
  EXPECT_EQ(dlg._pix.size(), QSize(w, h).scaled(dlg._max_w, dlg._max_h, Qt::KeepAspectRatio));
  dlg.btn_one->click();
  // 1:1 means one to one with the decoded picture, so a reduced one does not grow back to the
  // file's size.
  EXPECT_EQ(dlg._label->pixmap().size(), dlg._pix.size());
}

TEST_F(ImagesTest, FitFollowsTheViewportWithAFloorOf120) {
  make_png(QStringLiteral("s.png"), 50, 50);
  ImagePreviewDialog dlg(QStringLiteral("s.png"));
  // A 50 × 50 picture is enlarged to the viewport's smaller side, each side taken as at least 120.
  auto fitted = [&] {
    const QSize vp = dlg._scroll->viewport()->size();
    // A viewport of 600 × 200 gives a side of 200; one of 600 × 90 gives 120, more than is
    // visible.
    const int side = std::min(std::max(120, vp.width()), std::max(120, vp.height()));
    return dlg._label->pixmap().size() == QSize(side, side);
  };
  dlg.show();
  EXPECT_TRUE(test::wait_until(fitted));
  dlg.resize(900, 700);
  // The height check makes sure the resize has reached the viewport; before that, the picture
  // still fits the old size and `fitted` would already be true.
  EXPECT_TRUE(test::wait_until([&] { return dlg._scroll->viewport()->height() > 500 && fitted(); }));
}

}  // namespace
}  // namespace vm
