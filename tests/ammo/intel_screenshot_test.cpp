// Pictures of the material window's intel side for a person to compare with its layout,
// in each theme: the daily tab with a row of each tag colour and a shortened statement,
// the favourites tab and its placeholder, the star menu, an item on view with the busy
// distribution button, and the success, empty and failure boxes. Runs only when
// VM_SCREENSHOT_DIR names a folder, under a real display (QT_QPA_PLATFORM=xcb).
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "ammo/ammo_window.h"
#include "ammo/source_tree.h"
#include "ammo_fixture.h"
#include "core/clock.h"
#include "core/themes.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

// Drives the material window through its intel states and saves a picture of each, once for each
// of three themes. Each pass empties the tables, builds a fresh window, seeds items and then
// photographs tabs, menu, busy button and message boxes in turn. Menus and boxes are handled by
// callbacks set up before the call that opens them. A second thread holds the database write lock
// to keep the distribution button busy long enough for its picture.
const char* SHOW = "2026越南国际机床展";

class IntelScreenshots : public test::AmmoDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    // The skip leaves SetUp at once, and the test body does not run.
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    test::AmmoDbTest::SetUp();
    // The clock is fixed so that the seeded November dates count as recent whenever the pictures
    // are taken.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 11, 20), QTime(10, 0), Qt::UTC));
    CONFIG.set("current_exhibition", SHOW);
    CONFIG.set("current_industry", "五金");
    install_ammo_library(std::make_shared<const ojson>(ojson::object()));
  }
  void TearDown() override {
    // The window goes first, while the database and the chosen theme are still in place. Theme and
    // clock are then put back, because both outlast this test.
    win.reset();
    pick_theme("classic_blue");
    _reset_time_offset();
    test::AmmoDbTest::TearDown();
  }
  qint64 intel(const QString& content, const QString& tags, const QString& date, int starred = 0) {
    auto c = conn();
    DbCursor cur = c->execute(QStringLiteral("INSERT INTO daily_intel (content, detail_content, tags, intel_date, "
                                             "target_exhibition, industry, source_url, is_starred) VALUES "
                                             "(?, '📰【原文核心事实（销售中文提炼）】\n越南机床进口额同比增长。', ?, ?, ?, '五金', "
                                             "'https://news.example/a', ?)"),
                              {content, tags, date, QString::fromUtf8(SHOW), starred});
    // The new id is read from the cursor that did the insert, before the commit.
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  void shoot(QWidget* w, const QString& theme, const QString& name) {
    // Copies the screen area under the window's frame, not the widget alone, so a menu lying over
    // the window appears in the picture too.
    EXPECT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/ammo_intel_" + theme + "_" + name + ".png"));
  }
  void show_window() {
    parent = std::make_unique<QWidget>();
    win = std::make_unique<AmmoWindow>(parent.get(), AmmoWindowOps{});
    win->move(30, 30);
    win->show();
    win->raise();
  }
  QString dir;
  // Declared before win, so the window is destroyed before its parent.
  std::unique_ptr<QWidget> parent;
  std::unique_ptr<AmmoWindow> win;
};

TEST_F(IntelScreenshots, TabsMenuButtonAndBoxesInEveryTheme) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    // Each theme starts from empty tables. Otherwise the favourites placeholder would not appear
    // in the second pass, and customers would pile up.
    sql(QStringLiteral("DELETE FROM daily_intel"));
    sql(QStringLiteral("DELETE FROM customer_intel"));
    sql(QStringLiteral("DELETE FROM customer_exhibitions"));
    sql(QStringLiteral("DELETE FROM customers"));
    show_window();
    win->_switch_ammo_tab("fav");
    shoot(win.get(), theme, "fav_placeholder");

    // The statement exceeds the 22 characters a row shows once its tag and opening filler are
    // removed, so this row appears shortened.
    const qint64 buyer = intel("【买家】近日，越南胡志明市三家汽配厂集中询价五轴加工中心，要求三十天交期", "机床|买家", "2026-11-20");
    intel("同行扩产：某日系品牌在河内新设服务中心", "机床|同行", "2026-11-19");
    intel("越南工贸部下调进口机床关税", "通用|政策", "2026-11-18");
    intel("展馆新增 2 号馆，现场搭建提前一天", "通用|现场", "2026-11-17");
    intel("<b>x</b> 二手设备价格回落", "", "2026-11-16");
    // Starred and dated outside the last eight days, so it belongs to the favourites picture and
    // not to the daily one.
    intel("已收藏：泰国买家团名单公布", "机床|买家", "2026-10-02", 1);
    win->_switch_ammo_tab("daily");
    shoot(win.get(), theme, "daily");
    win->_switch_ammo_tab("fav");
    shoot(win.get(), theme, "fav");

    win->_switch_ammo_tab("daily");
    // Queued before the menu is opened, because the call that opens it returns only after the menu
    // closes. The callback runs in the menu's own event loop and has to close it.
    QTimer::singleShot(0, [&] {
      test::wait_until([] { return QApplication::activePopupWidget() != nullptr; });
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        shoot(win.get(), theme, "star_menu");
        menu->close();
      }
    });
    win->_show_intel_item_menu(win->list_src->visualItemRect(win->list_src->topLevelItem(0)).center(), buyer);

    // The item on view, its button busy while another writer holds the lock.
    QTreeWidgetItem* row = win->list_src->topLevelItem(0);
    win->list_src->setCurrentItem(row);
    win->_on_source_clicked(row);
    // Three customers of the same industry, each tied to the show, give the distribution someone
    // to reach.
    for (int i = 0; i < 3; ++i) {
      const qint64 cid = add_customer({{"name", "客户"}, {"status", "意向"}, {"industry", "五金"}});
      auto c = conn();
      c->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"),
                 {cid, QString::fromUtf8(SHOW)});
      c->commit();
    }
    // holding reports that the writer has the lock; release tells it to let go. Waiting for
    // holding before the click makes sure the distribution finds the lock taken.
    std::atomic_bool holding{false}, release{false};
    std::thread writer([&] {
      WriteGuard guard;
      holding = true;
      while (!release) std::this_thread::yield();
    });
    while (!holding) std::this_thread::yield();
    {
      test::ModalScript script;
      script.then([&](QWidget* w) {
        // Returning false for another kind of widget keeps this step waiting for the message box.
        if (!qobject_cast<MsgBox*>(w)) return false;
        shoot(w, theme, "box_success");
        static_cast<QDialog*>(w)->accept();
        return true;
      });
      win->_on_distribute_btn_clicked();
      shoot(win.get(), theme, "busy_button");
      // Released only after the busy picture is taken, since the distribution can finish as soon
      // as the lock is free.
      release = true;
      writer.join();
      EXPECT_TRUE(test::wait_until([&] { return win->btn_distribute->isEnabled(); }));
    }
    {
      test::ModalScript script;
      script.then([&](QWidget* w) {
        if (!qobject_cast<MsgBox*>(w)) return false;
        shoot(w, theme, "box_empty");
        static_cast<QDialog*>(w)->accept();
        return true;
      });
      // The same item is distributed again to the same customers, which is meant to bring up the
      // box for an empty result.
      win->_on_distribute_btn_clicked();
      EXPECT_TRUE(test::wait_until([&] { return win->btn_distribute->isEnabled() && script.done(); }));
    }
    {
      test::ModalScript script;
      script.then([&](QWidget* w) {
        if (!qobject_cast<MsgBox*>(w)) return false;
        shoot(w, theme, "box_failure");
        static_cast<QDialog*>(w)->accept();
        return true;
      });
      // The result handler is called directly, so the failure box can be shown without making a
      // distribution fail.
      win->_show_ui_result(true, 0);
      EXPECT_TRUE(script.done());
    }
    // Dropped before the next pass replaces the parent widget.
    win.reset();
  }
}

}  // namespace
}  // namespace vm
