// The attach button composed into the window: its dialog, an image that reaches the
// pending strip with both toggles on, and the draft images the clean-up keeps.
#include <QDialog>
#include <QDir>
#include <QUrl>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "window/answer_wiring.h"
#include "window/attachment_wiring.h"
#include "chat/message_rows.h"
#include "attachments/attachment_rules.h"
#include "window/main_window.h"

namespace vm {
namespace {

class AttachmentsWindow : public test::WorkFolderTest {
 protected:
  // Runs once before the first test of the suite, and so before any window can start the web
  // engine, whose sandbox does not work as root.
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  // The reference stays valid until the next make() or the end of the fixture, which owns the
  // window.
  MainWindow& make() {
    WindowHooks h;
    h._show_welcome = [] {};
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
    return *w;
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(AttachmentsWindow, TheButtonsDialogAndAnImageReachingThePendingStrip) {
  MainWindow& win = make();
  win.show();
  test::ModalScript script;
  bool asked = false;
  // click() does not return while the file dialog is open, so the answer is scripted beforehand.
  // Rejecting it stands for a user who picks nothing, and the pending list must then stay empty.
  script.then([&](QWidget* dlg) {
    asked = dlg->windowTitle() == QStringLiteral("选择文件（可多选，如聊天记录+资料卡）");
    static_cast<QDialog*>(dlg)->reject();
    return true;
  });
  win.centre_column().btn_upload->click();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(win.window_state().pending_files.isEmpty());

  QImage img(12, 12, QImage::Format_RGB32);
  img.fill(Qt::green);
  ASSERT_TRUE(img.save("shot.png"));
  // Both toggles are switched off first, so that finding them checked below proves the ingest
  // turned them on.
  win.centre_column().btn_search->setChecked(false);
  win.centre_column().btn_think->setChecked(false);
  win.window_attachments().upload._ingest_single_file(QDir::current().absoluteFilePath("shot.png"));
  ASSERT_TRUE(test::wait_until([&] { return !win.window_state().pending_files.isEmpty(); }));
  // The pending entry is a path relative to the working folder, with the file's base name followed
  // by an underscore and more: shot.png becomes data/uploads/shot_ and a suffix. The exists()
  // check resolves it against the same folder.
  EXPECT_TRUE(win.window_state().pending_files.first().startsWith("data/uploads/shot_"));
  EXPECT_TRUE(QFile::exists(win.window_state().pending_files.first()));
  // isHidden() asks about the frame's own flag, whatever the state of its parents.
  EXPECT_FALSE(win.centre_column().pending_frame->isHidden());
  EXPECT_TRUE(win.centre_column().btn_search->isChecked());
  EXPECT_TRUE(win.centre_column().btn_think->isChecked());

  win.window_answers().answers._draft_images = {"data/uploads/draft.png"};
  win.window_answers().answers.draft_img_path = "data/uploads/card.png";
  // The lists are compared whole, so order counts: pending files, then draft images, then the
  // single draft path. The two draft files are never created, so a path is listed whether or not
  // its file exists.
  EXPECT_EQ(win.window_attachments().ops.images_in_use(),
            (QStringList{win.window_state().pending_files.first(), "data/uploads/draft.png", "data/uploads/card.png"}));
}

TEST_F(AttachmentsWindow, AFileMessageShowsItsLinkAndTextButNoMarkupFromTheFile) {
  MainWindow& win = make();
  // The spaces, underscores and asterisks are chosen because Markdown would turn _v2_ and *终版*
  // into emphasis and a raw space would break a link.
  const QString name = "报价 _v2_ *终版*_20250314_093005.pdf";
  wf.write("data/uploads/" + name, "x");
  ChatMessage m;
  m.id = 7;
  m.role = "assistant";
  m.content = file_message_content("data/uploads/" + name, name, "1.5 KB", "PDF",
                                   "第一行 <script>alert(1)</script>\n<img src=x onerror=alert(2)>第二行", "#2563EB");
  const QString html = win._render_message(m);
  // The message holds a relative path, but the link must be an absolute file URL, percent-encoded:
  // "报价 _v2_" becomes "%E6%8A%A5%E4%BB%B7%20_v2_".
  const QString href = QString::fromUtf8(QUrl::fromLocalFile(QDir::current().absoluteFilePath("data/uploads/" + name)).toEncoded());
  EXPECT_TRUE(html.contains("href=\"" + href + "\"")) << html.toStdString();
  // The name and the text show as written: no emphasis, no tags of the file's own.
  EXPECT_TRUE(html.contains("📕 报价 _v2_ *终版*_20250314_093005.pdf</a>  (1.5 KB)")) << html.toStdString();
  // Markup from the file is escaped, not removed, and its line break becomes the only real tag in
  // this stretch, a <br>.
  EXPECT_TRUE(html.contains("第一行 &lt;script&gt;alert(1)&lt;/script&gt;<br>&lt;img src=x onerror=alert(2)&gt;第二行"))
      << html.toStdString();
  EXPECT_TRUE(html.contains("style=\"color:#2563EB; text-decoration:none;\"")) << html.toStdString();
  EXPECT_TRUE(html.contains("第二行"));
  EXPECT_FALSE(html.contains("<script")) << html.toStdString();
  // This holds for the whole rendered message, so an icon or avatar drawn with an img tag would
  // fail it too.
  EXPECT_FALSE(html.contains("<img")) << html.toStdString();
}

}  // namespace
}  // namespace vm
