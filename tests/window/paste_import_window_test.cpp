// The company-page paste import as the main window offers it: the 🔍 button opens one
// paste window, and a parse's record reaches the window's slot by name.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/timings.h"
#include "imports/paste_import.h"
#include "imports/paste_window.h"
#include "widgets/manual_full_name_dialog.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "window/main_window.h"

namespace vm {
namespace {

class PasteImportWiringTest : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void make(bool own_paste_window = true) {
    WindowHooks h;
    h._show_welcome = [] {};
    h._refresh_all_ui = [](const CustomerId&, const RefreshAllOptions&) {};
    if (own_paste_window) h.make_paste_window = [this](MainWindow* main) {
      ++made;
      auto* win = new QWidget(main, Qt::Window);
      win->setWindowTitle(QStringLiteral("探迹一键建档"));
      return win;
    };
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
    ASSERT_TRUE(test::wait_until([this] { return !w->db_setup_running(); }, 20000));
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  std::unique_ptr<MainWindow> w;
  int made = 0;
};

TEST_F(PasteImportWiringTest, OnePasteWindowAndTheRecordSlotByName) {
  make();
  w->top_row().btn_tungee->click();
  QWidget* paste = w->paste_importer().paste_window();
  ASSERT_NE(paste, nullptr);
  EXPECT_TRUE(paste->isVisible());
  paste->hide();
  w->top_row().btn_tungee->click();
  EXPECT_EQ(w->paste_importer().paste_window(), paste);
  EXPECT_TRUE(paste->isVisible());
  EXPECT_EQ(made, 1);

  // An empty record, handed over as the parse does it, reaches the hand-off.
  QString box;
  test::ModalScript script;
  script.then([&](QWidget* m) {
    auto* b = qobject_cast<MsgBox*>(m);
    if (!b) return false;
    box = b->windowTitle() + QLatin1Char('|') + b->text_lbl->text();
    b->btn_ok->click();
    return true;
  });
  ASSERT_TRUE(QMetaObject::invokeMethod(w.get(), "_apply_tungee_data", Qt::QueuedConnection, Q_ARG(QVariantMap, {})));
  ASSERT_TRUE(test::wait_until([&] { return script.done(); }, 20000));
  EXPECT_EQ(box, QStringLiteral("解析失败|未能从文本中提取到有效数据，请检查复制的文本。"));
  EXPECT_FALSE(w->paste_importer().is_parsing());
}

TEST_F(PasteImportWiringTest, ThePasteWindowHandsItsPageToTheParse) {
  Timings t = timings();
  t.ds_error_pause = ms(1);
  set_timings(t);
  make(false);
  w->top_row().btn_tungee->click();
  auto* dlg = qobject_cast<TungeeDialog*>(w->paste_importer().paste_window());
  ASSERT_NE(dlg, nullptr);
  EXPECT_TRUE(dlg->isVisible());
  // No AI service answers here: the record comes back with no full name, so the
  // full-name dialog asks for one; cancelling it stores nothing.
  QString title;
  test::ModalScript script;
  script.then([&](QWidget* m) {
    auto* d = qobject_cast<ManualFullNameDialog*>(m);
    if (!d) return false;
    title = d->windowTitle();
    d->reject();
    return true;
  });
  dlg->text_edit->setPlainText(QStringLiteral("青岛某某机床有限公司 法定代表人 张三 电话 13800000001 主营 加工中心"));
  dlg->btn_ok->click();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(w->paste_importer().is_parsing());
  ASSERT_TRUE(test::wait_until([&] { return script.done(); }, 60000));
  EXPECT_EQ(title, QStringLiteral("探迹数据缺少全称或后缀不合规"));
  EXPECT_FALSE(w->paste_importer().is_parsing());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 0);
}

}  // namespace
}  // namespace vm
