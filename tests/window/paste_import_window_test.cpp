// The company-page paste import as the main window offers it: the 🔍 button opens one
// paste window, and a parse's record reaches the window's slot by name.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "features/paste_import.h"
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
  void make() {
    WindowHooks h;
    h._show_welcome = [] {};
    h._refresh_all_ui = [](const CustomerId&, const RefreshAllOptions&) {};
    h.make_paste_window = [this](MainWindow* main) {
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
  w->btn_tungee->click();
  QWidget* paste = w->paste_import->paste_window();
  ASSERT_NE(paste, nullptr);
  EXPECT_TRUE(paste->isVisible());
  paste->hide();
  w->btn_tungee->click();
  EXPECT_EQ(w->paste_import->paste_window(), paste);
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
  EXPECT_FALSE(w->_is_parsing_tungee());
}

}  // namespace
}  // namespace vm
