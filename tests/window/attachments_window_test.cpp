// The attach button composed into the window: its dialog, an image that reaches the
// pending strip with both toggles on, and the draft images the clean-up keeps.
#include <QDialog>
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
#include "window/main_window.h"

namespace vm {
namespace {

class AttachmentsWindow : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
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
  script.then([&](QWidget* dlg) {
    asked = dlg->windowTitle() == QStringLiteral("选择文件（可多选，如聊天记录+资料卡）");
    static_cast<QDialog*>(dlg)->reject();
    return true;
  });
  win.btn_upload->click();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(win.state.pending_files.isEmpty());

  QImage img(12, 12, QImage::Format_RGB32);
  img.fill(Qt::green);
  ASSERT_TRUE(img.save("shot.png"));
  win.btn_search->setChecked(false);
  win.btn_think->setChecked(false);
  win._ingest_single_file(QDir::current().absoluteFilePath("shot.png"));
  ASSERT_TRUE(test::wait_until([&] { return !win.state.pending_files.isEmpty(); }));
  EXPECT_TRUE(win.state.pending_files.first().startsWith("data/uploads/shot_"));
  EXPECT_TRUE(QFile::exists(win.state.pending_files.first()));
  EXPECT_FALSE(win.pending_frame->isHidden());
  EXPECT_TRUE(win.btn_search->isChecked());
  EXPECT_TRUE(win.btn_think->isChecked());

  win.answers->answers._draft_images = {"data/uploads/draft.png"};
  win.answers->answers.draft_img_path = "data/uploads/card.png";
  EXPECT_EQ(win.attachments->ops.images_in_use(),
            (QStringList{win.state.pending_files.first(), "data/uploads/draft.png", "data/uploads/card.png"}));
}

}  // namespace
}  // namespace vm
