// The public company directory as the main window opens it: one window on the top bar's
// button, raised and re-themed at every later click, a failed build reported, the close;
// and a directory company stored as a customer.
#include <QFile>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/themes.h"
#include "public_hub/hub_db.h"
#include "public_hub/hub_window.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "window/main_window.h"

namespace vm {
namespace {

// Each test runs in the work folder of the records fixture, with its own copy of the shipped
// company directory there. SetUp places the copy but builds no window; a test calls make() for
// that, so it can pass hooks of its own first.
class PublicHubWiringTest : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    // Chromium refuses to start as root while its sandbox is on. The variable has to be in place
    // before the web engine starts, hence once for the suite and ahead of every window.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    CONFIG.set("view_mode", "custom");
    QDir().mkpath(QStringLiteral("public_data_hub"));
    hub_db::set_db_path(wf.work() + QStringLiteral("/public_data_hub/master_data.db"));
    // QFile::copy neither creates folders nor overwrites, so the folder is made first.
    // VM_SOURCE_DIR has to name the source tree.
    QFile::copy(qEnvironmentVariable("VM_SOURCE_DIR") + QStringLiteral("/resources/public_data_hub/master_data.db"),
                hub_db::DB_PATH());
  }
  // The three hooks below are set over whatever the caller passed; the other hooks, such as
  // make_public_hub_window, reach the main window as given.
  void make(WindowHooks h = {}) {
    h._show_welcome = [] {};
    h._refresh_all_ui = [](const CustomerId&, const RefreshAllOptions&) {};
    h._refresh_tree_by_mode = [this](const QString&) { ++tree_refreshes; };
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
    ASSERT_TRUE(test::wait_until([this] { return !w->db_setup_running(); }, 20000));
  }
  void TearDown() override {
    w.reset();
    pick_theme(QStringLiteral("classic_blue"));
    RecordsDbTest::TearDown();
  }
  hub::PublicHubWindow* hub() const { return qobject_cast<hub::PublicHubWindow*>(w->public_hub_window()); }
  // Dereferences hub(), so the directory window must already exist.
  void settle() const {
    ASSERT_TRUE(test::wait_until([this] { return !hub()->reload_pending(); }, 20000));
  }
  std::unique_ptr<MainWindow> w;
  int tree_refreshes = 0;
};

TEST_F(PublicHubWiringTest, TheTopBarOpensOneWindowThatKeepsItsStateAcrossReopens) {
  make();
  w->top_row().btn_public_hub->click();
  hub::PublicHubWindow* h = hub();
  ASSERT_NE(h, nullptr);
  settle();
  EXPECT_TRUE(h->isVisible());
  EXPECT_FALSE(h->isModal());
  // Without a Qt parent nothing deletes this window along with the main one, which is why its end
  // is checked separately below.
  EXPECT_EQ(h->parent(), nullptr);
  EXPECT_EQ(h->_parent_ref, w.get());
  EXPECT_EQ(h->lst->count(), 5);
  h->lst->setCurrentRow(1);

  // Closed and opened again with the file unchanged: the same window, the same company.
  EXPECT_FALSE(h->close());
  EXPECT_TRUE(h->isHidden());
  w->top_row().btn_public_hub->click();
  EXPECT_EQ(hub(), h);
  EXPECT_TRUE(h->isVisible());
  // Checked straight after the click: with the file unchanged, reopening starts no reload.
  EXPECT_FALSE(h->reload_pending());
  EXPECT_EQ(h->lst->currentRow(), 1);

  // A theme change reaches the window at the next open and redraws the company shown.
  pick_theme(QStringLiteral("dark"));
  h->showMinimized();
  w->top_row().btn_public_hub->click();
  EXPECT_FALSE(h->isMinimized());
  EXPECT_TRUE(h->styleSheet().startsWith(QStringLiteral("QDialog{background:#121316;}")));
  EXPECT_EQ(h->lst->currentRow(), 1);
  EXPECT_TRUE(h->filter_box->isHidden());

  // The main window's close ends it for good.
  QPointer<hub::PublicHubWindow> guard(h);
  w->show();
  EXPECT_TRUE(w->close());
  EXPECT_EQ(w->public_hub_window(), nullptr);
  // The main window drops its pointer at once, while the object itself may go only when events are
  // processed; QPointer turns null at that moment.
  ASSERT_TRUE(test::wait_until([&] { return guard.isNull(); }));
}

TEST_F(PublicHubWiringTest, AWindowThatCannotBeBuiltIsReportedAndTriedAgain) {
  WindowHooks h;
  int attempts = 0;
  h.make_public_hub_window = [&attempts](MainWindow*) -> hub::PublicHubWindow* {
    ++attempts;
    throw std::runtime_error("目录文件不可读");
  };
  make(h);
  test::LogCapture log;
  QString box_title, box_text;
  test::ModalScript script;
  // Queued before the call, because a modal box holds _open_public_hub until something answers it.
  script.then([&](QWidget* m) {
    auto* box = qobject_cast<QMessageBox*>(m);
    if (!box) return false;
    box_title = box->windowTitle();
    box_text = box->text();
    box->accept();
    return true;
  });
  w->_open_public_hub();
  EXPECT_TRUE(script.done());
  EXPECT_EQ(box_title, QStringLiteral("公共资源库"));
  EXPECT_EQ(box_text, QStringLiteral("模块加载失败：目录文件不可读"));
  EXPECT_TRUE(log.contains(QStringLiteral("[公共库] 模块加载失败：目录文件不可读")));
  EXPECT_EQ(w->public_hub_window(), nullptr);
  script.then([](QWidget* m) {
    if (auto* box = qobject_cast<QMessageBox*>(m)) box->accept();
    return true;
  });
  w->_open_public_hub();
  // The failed build left no window behind, so the second call goes through the hook again instead
  // of raising anything.
  EXPECT_EQ(attempts, 2);
}

TEST_F(PublicHubWiringTest, ADirectoryCompanyBecomesOrCompletesACustomer) {
  make();
  test::LogCapture log;
  // An empty object, a name without a full name, a null, blanks only, and an array: each is
  // refused before anything is logged or written.
  for (const ojson& bad : {ojson::object(), ojson{{"name", "张三"}}, ojson{{"full_name", nullptr}},
                           ojson{{"full_name", "   "}}, ojson::array({1, 2})}) {
    EXPECT_FALSE(w->_inject_public_company(bad)) << bad.dump();
  }
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 0);

  const ojson payload = {{"name", "王经理"}, {"company", "海川流体"}, {"full_name", "浙江海川流体设备股份有限公司"}};
  EXPECT_TRUE(w->_inject_public_company(payload));
  EXPECT_TRUE(log.contains(QStringLiteral("[公共库] 注入建档 cid=")));
  EXPECT_TRUE(log.contains(QStringLiteral("action=created 浙江海川流体设备股份有限公司")));
  EXPECT_EQ(tree_refreshes, 1);
  // The same payload again finds the customer by what was stored the first time: the action turns
  // to updated and the count stays at 1.
  EXPECT_TRUE(w->_inject_public_company(payload));
  EXPECT_TRUE(log.contains(QStringLiteral("action=updated 浙江海川流体设备股份有限公司")));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 1);

  // The write path reports its own failure as (0, "skipped"): no customer came back.
  conn()->execute(QStringLiteral("DROP TABLE customers"));
  conn()->commit();
  EXPECT_FALSE(w->_inject_public_company(ojson{{"full_name", "宁波远航国际贸易有限公司"}}));
  EXPECT_TRUE(log.contains(QStringLiteral("[公共库] 注入建档 cid=0 action=skipped 宁波远航国际贸易有限公司")));
}

}  // namespace
}  // namespace vm
