// The window's sending forwards: the busy rule drives the window's own buttons, the
// answer operations' file discard keeps to the uploads folder, and a paste reaches the
// pending strip above the composer.
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/upload_files.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "window/answer_wiring.h"
#include "window/main_window.h"
#include "window/composer_wiring.h"

namespace vm {
namespace {

class ComposerWindow : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    // Qt WebEngine's Chromium will not start as root with its sandbox on. The variable is read
    // when the engine starts, so it is set before the first window is built.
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

TEST_F(ComposerWindow, BusyRuleDiscardAndPasteReachTheWindow) {
  MainWindow& win = make();
  // One record put in by hand is enough to make the window busy; no answer is really requested.
  win.window_state()._streaming[3] = StreamRecord{};
  win.window_answers().ops._refresh_busy_state();
  EXPECT_FALSE(win.centre_column().btn_send->isEnabled());
  // The window is never shown here, so isVisible() would be false for every child. isHidden()
  // reads the button's own flag.
  EXPECT_FALSE(win.centre_column().btn_stop->isHidden());
  EXPECT_TRUE(win.window_sending().watchdog.started());
  win.window_state()._streaming.clear();
  // Busy was refreshed through the answer operations and idle through the sending side: both have
  // to drive the same buttons.
  win.window_sending().busy._refresh_busy_state();
  EXPECT_TRUE(win.centre_column().btn_send->isEnabled());
  EXPECT_TRUE(win.centre_column().btn_stop->isHidden());

  QDir().mkpath("data/uploads");
  for (const char* f : {"data/uploads/in.png", "data/uploads/in_slice_0.png", "outside.png"}) {
    QFile out(f);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  }
  // The slice is not listed but goes with its picture. The third path starts with the uploads
  // folder yet resolves to outside.png, so comparing prefixes alone would delete that file.
  win.window_answers().ops._discard_files({"data/uploads/in.png", "outside.png", "data/uploads/../outside.png"});
  EXPECT_FALSE(QFile::exists("data/uploads/in.png"));
  EXPECT_FALSE(QFile::exists("data/uploads/in_slice_0.png"));
  EXPECT_TRUE(QFile::exists("outside.png"));

  QImage img(20, 20, QImage::Format_RGB32);
  img.fill(Qt::red);
  win.window_sending().pending.on_image_pasted(img);
  EXPECT_EQ(win.window_state().pending_files.size(), 1);
  EXPECT_FALSE(win.centre_column().pending_frame->isHidden());
  // The picture is listed at once, while its file is checked only after the saving list has
  // emptied.
  ASSERT_TRUE(test::wait_until([&] { return win.window_sending().pending.pending_saving().isEmpty(); }));
  EXPECT_TRUE(QFile::exists(win.window_state().pending_files.first()));
}

TEST_F(ComposerWindow, AnswersAndCardTasksShareTheWindowsPromptAndPendingState) {
  MainWindow& win = make();
  win.window_state().system_prompt = QStringLiteral("你是展会销售助手");
  // The prompt was set after the window was built, so a copy taken during building would fail
  // here.
  EXPECT_EQ(win.window_answers().ops.default_system_prompt(), QStringLiteral("你是展会销售助手"));

  QImage img(20, 20, QImage::Format_RGB32);
  img.fill(Qt::blue);
  win.window_sending().pending.on_image_pasted(img);
  ASSERT_TRUE(test::wait_until([&] { return win.window_sending().pending.pending_saving().isEmpty(); }));
  EXPECT_EQ(win.window_answers().ops.pending_files(), win.window_state().pending_files);
}

}  // namespace
}  // namespace vm
