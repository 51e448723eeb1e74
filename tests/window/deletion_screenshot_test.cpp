// Pictures of the deletions in the three themes for a person to compare with the layout:
// the tree menu with both entries, the two questions, and the window with no customer
// open and the toast afterwards. Runs only when VM_SCREENSHOT_DIR names a folder, under a
// real display (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/themes.h"
#include "window/left_column.h"
#include "deletion/customer_deleter.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/msg_box.h"
#include "widgets/toast_widget.h"
#include "customers/tree_actions.h"
#include "window/main_window.h"

namespace vm {
namespace {

// Walks one deletion from menu to toast in a real window, once per theme, and saves a picture at
// each of four stages. Menus and questions hold up the call that opens them, so a timer or a
// ModalScript is armed beforehand to take the picture and close them. The single question is
// declined and the bulk one accepted, which leaves both customers in place until the last stage.
class DeletionScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    // The skip leaves before the base SetUp, yet gtest still calls TearDown, which therefore tests
    // dir again before it undoes anything.
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
  }
  void TearDown() override {
    if (dir.isEmpty()) return;
    pick_theme(QStringLiteral("classic_blue"));
    RecordsDbTest::TearDown();
  }
  void shoot(QWidget* w, const QString& name) {
    // A failed ASSERT here returns from shoot alone; the test is marked failed and carries on with
    // the next picture.
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 600)) << name.toStdString();
  }
  // The tree rows of the customers, in the tree's order.
  static QList<QTreeWidgetItem*> customer_rows(QTreeWidget* tree) {
    QList<QTreeWidgetItem*> out;
    // The iterator also visits group rows. Those without a customer id read as 0 and are left out.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->data(0, Qt::UserRole).toLongLong() > 0) out << *it;
    return out;
  }
  QString dir;
};

TEST_F(DeletionScreenshots, MenuQuestionsAndTheWindowAfterwardsInEveryTheme) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    CONFIG.set("view_mode", "project");
    pick_theme(theme);
    // The short name skips the three characters of the city and takes four: 深圳市华拓电子科技有限公司 gives
    // 华拓电子.
    for (const char* n : {"深圳市华拓电子科技有限公司", "东莞市精工五金制品有限公司", "佛山市明辉照明有限公司"})
      add_customer({{"full_name", QString::fromUtf8(n)}, {"company", QString::fromUtf8(n).mid(3, 4)}, {"name", "联系人"}});
    MainWindow w;
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    // The groups fill their rows when opened.
    ASSERT_TRUE(test::wait_until([&] {
      if (w.db_setup_running()) return false;
      // Repeated at every poll, because groups that appear after one call would stay closed and
      // empty.
      w.left_column().left_panel->expandAll();
      return customer_rows(w.left_column().left_panel).size() == 3;
    }, 30000));
    QList<QTreeWidgetItem*> rows = customer_rows(w.left_column().left_panel);
    rows[0]->setSelected(true);
    rows[1]->setSelected(true);
    const qint64 a = rows[0]->data(0, Qt::UserRole).toLongLong(), b = rows[1]->data(0, Qt::UserRole).toLongLong();

    bool menu_seen = false;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || menu_seen) return;
      // Set before the shot, so a timeout that arrives while the picture is taken does not start
      // another.
      menu_seen = true;
      shoot(menu, theme + "_deletion_1_menu_both_entries");
      menu->close();
    });
    poll.start();
    w.tree_action_controller()._on_tree_context_menu(w.left_column().left_panel->visualItemRect(rows[0]).center());
    poll.stop();
    EXPECT_TRUE(menu_seen);

    test::ModalScript single;
    single.then([&](QWidget* d) {
      auto* box = qobject_cast<MsgBox*>(d);
      if (!box) return false;
      shoot(box, theme + "_deletion_2_single_question");
      box->btn_cancel->click();
      return true;
    });
    w._delete_customer(a);

    test::ModalScript bulk;
    bulk.then([&](QWidget* d) {
      auto* box = qobject_cast<MsgBox*>(d);
      if (!box) return false;
      shoot(box, theme + "_deletion_3_bulk_question");
      box->btn_ok->click();
      return true;
    });
    w._delete_customers_bulk({a, b});
    // Waits for the toast as well as the idle deleter, since the picture needs both.
    ASSERT_TRUE(test::wait_until([&] { return !w.customer_deleter().busy() && w.current_toast(); }, 30000));
    shoot(&w, theme + "_deletion_4_toast_and_no_customer");
    w.stop_and_wait_for_threads();
    auto c = conn();
    // The bulk deletion leaves one of the three customers. Without this, the next theme would list
    // four rows and its wait for exactly three would time out.
    c->execute(QStringLiteral("DELETE FROM customers"));
    c->commit();
  }
}

}  // namespace
}  // namespace vm
