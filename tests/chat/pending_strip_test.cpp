// The pending strip and the draft bubble: saving tiles, thumbnails, removal, failed
// saves, paste names, and the bubble's tiles and text.
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <gtest/gtest.h>

#include "chat/draft_bubble.h"
#include "chat/pending_strip.h"
#include "chat/send_fakes.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/attachment_thumb.h"

namespace vm {
namespace {

using test::SendSink;
using test::SendWindowOps;

// Builds a real strip over a bare frame and two buttons. The strip works on the fixture's own
// files list, so a test can read what the strip changed there or set the list itself and ask for a
// refresh.
class PendingStripTest : public test::WorkFolderTest {
 protected:
  PendingStripTest() : layout(new QHBoxLayout(&frame)) {
    // A button that is not checkable ignores setChecked, so without these two lines the check that
    // a paste turns both on could not pass.
    search.setCheckable(true);
    think.setCheckable(true);
    strip = std::make_unique<PendingStrip>(files, PendingWidgets{&frame, layout, &search, &think}, ops);
  }
  // The tiles as "saving" / "thumb" after deferred deletions ran.
  QStringList tiles() {
    // A widget given to deleteLater lives until this event is delivered, and no event loop runs
    // between a test's direct calls.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList out;
    for (int i = 0; i < layout->count(); ++i) {
      QWidget* t = layout->itemAt(i)->widget();
      // Spacers and stretches in the layout have no widget and are not tiles.
      if (!t) continue;
      if (t->findChild<QProgressBar*>()) out << "saving";
      else if (auto* a = t->findChild<AttachmentThumb*>()) out << (a->is_image ? "image" : "file");
    }
    return out;
  }
  static QImage picture() {
    QImage img(40, 30, QImage::Format_RGB32);
    img.fill(Qt::blue);
    return img;
  }

  // Members are built in this order and destroyed in reverse: the frame must exist before the
  // layout made on it, and the strip, declared last, goes before the widgets and list it uses.
  QFrame frame;
  QHBoxLayout* layout;
  QPushButton search, think;
  QStringList files;
  SendWindowOps ops;
  std::unique_ptr<PendingStrip> strip;
};

TEST_F(PendingStripTest, APasteShowsASavingTileThatBecomesAThumbnail) {
  strip->on_image_pasted(picture());
  ASSERT_EQ(files.size(), 1);
  EXPECT_TRUE(files[0].startsWith("data/uploads/paste_"));
  EXPECT_TRUE(QRegularExpression("paste_\\d{8}_\\d{6}_\\d{6}\\.png$").match(files[0]).hasMatch()) << files[0].toStdString();
  EXPECT_EQ(tiles(), QStringList{"saving"});
  EXPECT_TRUE(search.isChecked() && think.isChecked());
  EXPECT_EQ(ops.toasts, QStringList{"✨ 已自动开启联网与深度思考"});
  // The path stays in pending_saving until the save's result is handled; only then does the tile
  // change.
  ASSERT_TRUE(test::wait_until([&] { return !strip->pending_saving().contains(files[0]); }));
  EXPECT_EQ(tiles(), QStringList{"image"});
  EXPECT_FALSE(frame.isHidden());
  ASSERT_TRUE(test::wait_until([&] { return strip->save_workers() == 0; }));  // released once ended

  strip->on_image_pasted(picture());
  EXPECT_NE(files[0], files[1]);  // two pastes in one moment never share a name
  // A null image adds no path and starts no tile: the list stays at the two earlier pastes and the
  // user gets a warning.
  strip->on_image_pasted(QImage());
  EXPECT_EQ(files.size(), 2);
  EXPECT_EQ(ops.warnings.last(), "错误|图片为空，粘贴失败");
  // The second paste may still be saving, so its worker is ended before the fixture goes.
  ASSERT_TRUE(strip->shut_down(10000));
}

TEST_F(PendingStripTest, RemovalDuringASaveIsFinalAndAFailedSaveWarns) {
  strip->on_image_pasted(picture());
  const QString p = files[0];
  strip->_remove_pending_file(p);
  EXPECT_TRUE(files.isEmpty());
  EXPECT_TRUE(frame.isHidden());
  // The save ends after its tile was removed; the next check shows that this late result does not
  // put the path back.
  ASSERT_TRUE(test::wait_until([&] { return !strip->pending_saving().contains(p); }));
  EXPECT_TRUE(files.isEmpty());
  EXPECT_TRUE(QFile::exists(p));  // removing a tile never deletes the file

  // No save runs for this path: the slot is called directly with false to play a failed write.
  files << "data/uploads/x.png";
  strip->_on_paste_saved("data/uploads/x.png", false);
  EXPECT_TRUE(files.isEmpty());
  EXPECT_EQ(ops.warnings.last(), "错误|图片保存失败，请重试");
}

TEST_F(PendingStripTest, TilesFollowTheListInOrderWithImageOrFileThumbs) {
  files = {"a.PNG", "b.gif", "c", "d.jpeg", "a.PNG"};
  strip->_refresh_pending_display();
  EXPECT_EQ(tiles(), (QStringList{"image", "file", "file", "image", "image"}));
  // The path is listed twice and only its first entry goes, so five entries become four and the
  // last a.PNG stays.
  strip->_remove_pending_file("a.PNG");
  EXPECT_EQ(files, (QStringList{"b.gif", "c", "d.jpeg", "a.PNG"}));
  const int before = layout->count();
  strip->_remove_pending_file("nope.png");
  EXPECT_EQ(layout->count(), before);
  for (const char* e : {"x.png", "x.JPG", "x.bmp", "x.jpeg"}) EXPECT_TRUE(is_pending_image(e));
  // The last suffix decides, and it needs a dot: "png" alone and "x.png.txt" both count as plain
  // files.
  for (const char* e : {"x.webp", "x.gif", "png", "x.png.txt"}) EXPECT_FALSE(is_pending_image(e));
}

TEST(DraftBubble, TilesMoreTileAndText) {
  // An empty result stands for a picture that cannot be read.
  const ThumbMaker thumbs = [](const QString& p) { return p.contains("bad") ? QString() : QStringLiteral("B64"); };
  struct Row {
    const char* name;
    QStringList paths;
    QString text;
    int images;      // image tiles, -1: no bubble
    QString more;    // "+N" or empty
  };
  // Empty paths are dropped first, then only the first three are tried. Five paths give three
  // tiles and "+2"; six entries with two empty leave four, so three tiles and "+1". With the first
  // three unreadable there is no bubble, although the fourth could be read.
  const std::vector<Row> rows = {
      {"five and two lines", {"1", "2", "3", "4", "5"}, "第一行\n第二行", 3, "+2"},
      {"one unreadable of two", {"1", "bad"}, "", 1, ""},
      {"first three unreadable", {"bad1", "bad2", "bad3", "4"}, "", -1, ""},
      {"text without images", {}, "只有字", -1, ""},
      {"empty entries skipped", {"", "1", "", "2", "3", "4"}, "", 3, "+1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const QString html = draft_user_bubble_html(r.paths, r.text, thumbs);
    if (r.images < 0) {
      EXPECT_TRUE(html.isEmpty());
      continue;
    }
    EXPECT_EQ(html.count("<img src='data:image/jpeg;base64,B64'"), r.images);
    // This colour belongs to the "+N" overlay, so it must be missing when nothing is left over.
    EXPECT_EQ(html.contains("rgba(0,0,0,.45)"), !r.more.isEmpty());
    if (!r.more.isEmpty()) {
      EXPECT_TRUE(html.contains(">" + r.more + "</div>"));
    }
    EXPECT_TRUE(html.startsWith("<div class='row user' id='vm-draft-user'>"));
  }
  // Blank lines and spaces around the text are trimmed, and < and & are escaped so typed text
  // cannot become markup.
  const QString html = draft_user_bubble_html({"1"}, "\n\n a<b & c \n\n", thumbs);
  EXPECT_TRUE(html.contains("pre-wrap; font-size:14px;'>a&lt;b &amp; c</div>"));

  SendSink page;
  _append_draft_user_bubble(page, {"1", "2"}, "看", thumbs);
  ASSERT_EQ(page.scripts.size(), 1);
  EXPECT_TRUE(page.scripts[0].contains("old.remove()"));
  EXPECT_FALSE(page.scripts[0].contains(QStringLiteral("看")));  // written as \u escapes
  EXPECT_EQ(page.dirty_marks, 1);
  // With no readable picture the html is empty, so no second script reaches the page.
  _append_draft_user_bubble(page, {"bad"}, "看", thumbs);
  EXPECT_EQ(page.scripts.size(), 1);
}

}  // namespace
}  // namespace vm
