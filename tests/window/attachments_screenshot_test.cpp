// Pictures of the attachments in the three themes for a person to compare with the
// layout: a file message bubble (header, icon, link, size, text), the refusal boxes and
// the pending strip with an attached image. Runs only when VM_SCREENSHOT_DIR names a
// folder, under a real display (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise skipped.
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QWebEngineView>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/chat_view.h"
#include "chat/message_rows.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "attachments/attachment_rules.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "support/work_folder.h"
#include "window/attachment_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

class AttachmentScreenshots : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    // GTEST_SKIP returns from SetUp and keeps the test body from running, so without a folder no
    // window is built.
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    // Chromium refuses to run as root with its sandbox on; the variable has to be set before the
    // first window starts the web engine.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  // A failed ASSERT leaves only this helper: the test is marked failed, but its body goes on to
  // the next picture.
  void shoot(QWidget* w, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 600)) << name.toStdString();
  }
  // Ingests `path` and photographs the box it raises, then closes it.
  void refusal(MainWindow& w, const QString& path, const QString& name) {
    // The script has to stand ready before the ingest, because the box is modal and holds that
    // call until accept() closes it. The picture comes before accept(), while the box is still on
    // screen, and done() fails the test if no box came up.
    test::ModalScript script;
    script.then([&](QWidget* box) {
      shoot(box, name);
      static_cast<QDialog*>(box)->accept();
      return true;
    });
    w.window_attachments().upload._ingest_single_file(path);
    ASSERT_TRUE(script.done()) << name.toStdString();
  }
  QString dir;
};

TEST_F(AttachmentScreenshots, FileMessageRefusalsAndPendingImageInEveryTheme) {
  wf.write("data/uploads/报价单_20250314_093005.pdf", "x");
  wf.write("picked/合同.doc", "x");
  QFile big("picked/画册.pdf");
  // QFile creates no folders, so picked/ must already exist here. resize() sets the length to 60
  // << 20 = 62,914,560 bytes (60 MiB) without writing any content.
  ASSERT_TRUE(big.open(QIODevice::WriteOnly) && big.resize(60 << 20));
  big.close();
  QImage img(390, 600, QImage::Format_RGB32);
  img.fill(QColor(70, 130, 180));
  // The painter is a temporary that ends with this statement, so the image is free of it when
  // save() runs.
  QPainter(&img).fillRect(30, 40, 250, 50, Qt::white);
  ASSERT_TRUE(img.save("picked/聊天截图.png"));
  const QString text = QStringLiteral(
      "2025 春季照明展参展报价\n\n一、标准展位 9㎡：¥12,800\n二、光地 36㎡ 起：¥1,280/㎡\n"
      "三、早鸟优惠：3 月 31 日前签约享 9 折\n\n联系人：王经理 138****5678");
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    WindowHooks hooks;
    hooks._show_welcome = [] {};
    MainWindow w({}, hooks);
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    bool loaded = false;
    // Connected before the page is drawn, so the signal cannot be missed. A failed load leaves the
    // flag false and the wait below runs out.
    QObject::connect(w.centre_column().chat_area, &ChatView::page_loaded, [&](bool ok) { loaded = ok; });
    ChatMessage m;
    m.id = 1;
    m.role = QStringLiteral("assistant");
    m.created_at = QStringLiteral("2025-03-14 09:30");
    // The size is only a label: the file on disk holds one byte while the bubble reads 1.5 MB. The
    // colour is read after pick_theme, so it belongs to this round's theme.
    m.content = file_message_content(QStringLiteral("data/uploads/报价单_20250314_093005.pdf"),
                                     QStringLiteral("报价单_20250314_093005.pdf"), QStringLiteral("1.5 MB"),
                                     QStringLiteral("PDF"), text, T()["primary"]);
    w._show_chat_body(w._render_message(m));
    ASSERT_TRUE(test::wait_until([&] { return loaded; }, 20000));
    shoot(&w, theme + "_attach_1_file_message");

    // The same .doc is offered twice, first with no customer set and then with one, to raise two
    // different boxes. The test checks that a box appears, not what it says; that is left to the
    // person looking.
    refusal(w, QDir::current().absoluteFilePath("picked/合同.doc"), theme + "_attach_2_no_customer");
    set_customer(w.window_state(), QVariant::fromValue<qint64>(5));
    refusal(w, QDir::current().absoluteFilePath("picked/合同.doc"), theme + "_attach_3_unsupported");
    refusal(w, QDir::current().absoluteFilePath("picked/画册.pdf"), theme + "_attach_4_too_large");

    // The image is taken in without a box, and the strip may fill after the call returns, hence
    // the wait on pending_files before the picture.
    w.window_attachments().upload._ingest_single_file(QDir::current().absoluteFilePath("picked/聊天截图.png"));
    ASSERT_TRUE(test::wait_until([&] { return !w.window_state().pending_files.isEmpty(); }, 20000));
    shoot(&w, theme + "_attach_5_pending_image");
    w.close();
  }
}

}  // namespace
}  // namespace vm
