// The window's Excel pills: the page's trigger_pill clicks reach the import controller
// through the window's dispatcher, switch the window's long-image flag and its composer,
// and an import's end brings the window back to its new-customer page. A close during an
// import ends the program, and the import record tells what was not imported.
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/action_dispatcher.h"
#include "imports/excel_import_controller.h"
#include "imports/excel_import_worker.h"
#include "support/document_fixtures.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "widgets/multi_line_input.h"
#include "window/action_wiring.h"
#include "window/answer_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

class ExcelImportWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    CONFIG.set("has_shown_long_image_hint", true);
    WindowHooks hooks;
    hooks._show_new_customer_hint = [this] { ++hints; };
    w = std::make_unique<MainWindow>(MainWindowServices{}, hooks);
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  void click(const char* payload) {
    w->window_actions().dispatcher._last_action_detail.reset();
    w->window_actions().dispatcher._on_chat_action(U("trigger_pill"), U(payload));
  }
  std::unique_ptr<MainWindow> w;
  int hints = 0;
};

TEST_F(ExcelImportWindow, ThePillsReachTheControllerThroughTheWindowsDispatcher) {
  w->left_column().btn_new_customer->click();
  click("long_image");
  EXPECT_TRUE(w->window_answers().answers._is_long_image_mode);
  EXPECT_EQ(w->centre_column().input_area->placeholderText(), U("请直接 Ctrl+V 粘贴微信截图（支持多张）..."));

  // The Excel pill clears the flag and opens the hub; leaving it opens nothing more.
  test::ModalScript script;
  script.then([](QWidget* d) {
    if (d->windowTitle() != U("Excel 导入中枢")) return false;
    QMetaObject::invokeMethod(d, "reject", Qt::QueuedConnection);
    return true;
  });
  click("excel");
  EXPECT_TRUE(script.done());
  EXPECT_FALSE(w->window_answers().answers._is_long_image_mode);
  EXPECT_EQ(w->centre_column().input_area->placeholderText(), U("请直接 Ctrl+V 粘贴微信截图（支持多张）..."));

  // An import's end shows the new-customer page through the window's hook.
  const int before = hints;
  const QString file = wf.work() + U("/空.xlsx");
  wf.write(file, "not a workbook");
  w->excel_importer().pick_workbook = [&file](QWidget*) { return file; };
  bool ended = false;
  QObject::connect(&w->excel_importer(), &ExcelImportController::import_ended, [&ended] { ended = true; });
  script.then([](QWidget* d) {
    if (d->windowTitle() != U("导入失败")) return false;
    QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
    return true;
  });
  w->excel_importer()._excel_do_import();
  ASSERT_TRUE(test::wait_until([&] { return ended; }, 60000));
  EXPECT_EQ(hints, before);  // a failed start leaves the page as it is
}

// An import's end brings back the new-customer page it was started from; a user who opened
// a customer meanwhile stays on that page with what they typed.
TEST_F(ExcelImportWindow, AnImportsEndLeavesAPageTheUserOpenedMeanwhile) {
  std::vector<std::vector<test::FixtureCell>> rows = {{U("公司名称"), U("联系人")}};
  for (int i = 0; i < 30; ++i) rows.push_back({U("宁波第%1精密机械有限公司").arg(i), U("联系人%1").arg(i)});
  const QString file = wf.work() + U("/三十家.xlsx");
  test::write_workbook(file, {{U("客户"), rows}});
  w->excel_importer().pick_workbook = [&file](QWidget*) { return file; };
  for (const bool user_left : {false, true}) {
    SCOPED_TRACE(user_left ? "a customer opened during the import" : "still on the new-customer page");
    const qint64 other = add_customer({{"name", "乙总"}});
    w->left_column().btn_new_customer->click();
    const int before = hints;
    bool ended = false;
    auto c = QObject::connect(&w->excel_importer(), &ExcelImportController::import_ended, [&ended] { ended = true; });
    w->excel_importer()._excel_do_import();
    ASSERT_TRUE(w->excel_importer().import_running());
    if (user_left) {
      w->select_customer_by_id(other);
      w->centre_column().input_area->setPlainText(U("给乙总的草稿"));
    }
    ASSERT_TRUE(test::wait_until([&] { return ended; }, 60000));
    QObject::disconnect(c);
    EXPECT_EQ(w->window_state().current_customer_id, user_left ? std::optional<qint64>(other) : std::nullopt);
    EXPECT_EQ(hints, user_left ? before : before + 1);
    if (user_left) {
      EXPECT_EQ(w->window_state().page_customer_id, std::optional<qint64>(other));
      EXPECT_EQ(w->centre_column().input_area->toPlainText(), U("给乙总的草稿"));
    }
    auto db = conn();
    db->execute(U("DELETE FROM customers"));
    db->commit();
  }
}

// The close stops the import after its chunk under way; the program then ends as any
// close ends it, with no box in its way, and the record keeps what was left out.
TEST_F(ExcelImportWindow, ACloseDuringAnImportEndsTheProgramAndTheRecordTellsWhatWasLeftOut) {
  std::vector<std::vector<test::FixtureCell>> rows = {{U("公司名称"), U("联系人")}};
  for (int i = 0; i < 20000; ++i) rows.push_back({U("宁波第%1精密机械有限公司").arg(i), U("联系人%1").arg(i)});
  const QString file = wf.work() + U("/两万家.xlsx");
  test::write_workbook(file, {{U("客户"), rows}});
  w->excel_importer().pick_workbook = [&file](QWidget*) { return file; };
  QStringList boxes;
  test::ModalScript script;
  for (int i = 0; i < 3; ++i)
    script.then([&boxes](QWidget* d) {
      boxes << d->windowTitle();
      QMetaObject::invokeMethod(d, "accept", Qt::QueuedConnection);
      return true;
    });
  w->show();
  w->excel_importer()._excel_do_import();
  ExcelImportWorker* worker = w->excel_importer().excel_worker.data();
  ASSERT_NE(worker, nullptr);
  QObject::connect(worker, &ExcelImportWorker::progress, w.get(), [this] { w->close(); }, Qt::SingleShotConnection);
  bool gave_up = false;
  QStringList shown;  // the windows still up when it gave up
  QTimer give_up;  // goes with the test: a later test's loops must not hear it
  give_up.setSingleShot(true);
  QObject::connect(&give_up, &QTimer::timeout, [&gave_up, &shown] {
    gave_up = true;
    for (QWidget* t : QApplication::topLevelWidgets())
      if (t->isVisible()) shown << QString::fromLatin1(t->metaObject()->className()) + U(" ") + t->windowTitle();
    QCoreApplication::exit(1);
  });
  give_up.start(120000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(gave_up) << "the program did not end; still shown: " << shown.join(U(", ")).toStdString();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join(U(", ")).toStdString();
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->excel_importer().import_running());
  EXPECT_TRUE(text(U("SELECT detail FROM import_batches WHERE file_name = '两万家.xlsx'")).contains(U("行没有导入")));
  EXPECT_LT(scalar(U("SELECT COUNT(*) FROM customers")), 20000);
}

}  // namespace
}  // namespace vm
