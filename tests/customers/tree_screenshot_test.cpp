// Pictures of the customer tree for a person to compare with the layout, in each theme:
// the project tree (badges, pinned rows, prefixes, status colours), the to-do tab, the
// industry tree with its unclassified root and a search that finds nothing. Runs only
// when VM_SCREENSHOT_DIR names a folder, under a real display (xvfb-run with
// QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QDir>
#include <QGuiApplication>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <functional>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "customers/customer_tree_controller.h"
#include "exhibitions/dictionaries.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"

namespace vm {
namespace {

using F = CustomerFields;

// Seeds a small customer set whose rows differ in the things the tree draws, and saves pictures of
// a tree widget. An empty dir marks a skipped run, and both SetUp and TearDown go by it.
class TreeScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    // The skip leaves SetUp at once, before the base class has set anything up.
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    RecordsDbTest::SetUp();
    // A fixed clock keeps the pictures the same from run to run; the unread items below are dated
    // one day earlier.
    _set_beijing_time_for_tests(QDateTime(QDate(2024, 5, 20), QTime(12, 0), Qt::UTC));
    CONFIG.set("current_exhibition", "上海机床展");
    CONFIG.set("focus_industries", ojson::array({"家居", "工业"}));
    set_INDUSTRY_DICT(ojson{{"categories", {{"数控机床", ojson::array()}, {"激光设备", ojson::array()}}}});
    // The keys are the two focus industries set above, so each focus finds its own categories.
    set_MATRIX_DICT(ojson{{"industries",
                           {{"家居", {{"categories", {{"家具", ojson::array()}, {"灯具", ojson::array()}}}}},
                            {"工业", {{"categories", {{"数控机床", ojson::array()}}}}}}}});
    // His id is kept because the unread items below are attached to him.
    const qint64 a = add({{"name", "王经理"}, {"company", "华立机床"}, {"full_name", "王建国"},
                         {"product_line", "数控机床"}, {"status", "跟进中"}, {"temperature", "热"},
                         {"is_pinned", 1}, {"industry", "工业"}});
    // No full name but an import batch: the case for the name prefix.
    add({{"name", "李总"}, {"company", ""}, {"product_line", "数控机床"}, {"status", "待破冰"},
        {"import_batch_id", "b1"}, {"industry", "工业"}});
    add({{"name", "陈小姐"}, {"company", "明光灯饰"}, {"full_name", "陈敏"}, {"product_line", "激光设备"},
        {"status", "需激活"}, {"industry", "家居"}, {"customer_grade", "A"}});
    // 家具 is a category of 家居 but not one of the dictionary's product lines, so the two trees file
    // this customer differently.
    add({{"name", "赵工"}, {"company", "远航贸易"}, {"full_name", "赵强"}, {"product_line", "家具"},
        {"status", "合作客户"}, {"industry", "家居"}});
    // No product line, and an industry that neither focus names.
    add({{"name", "孙先生"}, {"company", "新起点"}, {"full_name", "孙涛"}, {"product_line", ""},
        {"status", "静默中"}, {"industry", "其他"}});
    // An invalid QVariant stores NULL, which is a different case from an empty text.
    add({{"name", "周女士"}, {"company", "蓝海"}, {"product_line", "激光设备"}, {"status", "跟进中"},
        {"temperature", "温"}, {"industry", QVariant()}});
    // The exhibition equals the current one set above, and three rows give a badge with a number
    // over one.
    for (int i = 0; i < 3; ++i)
      conn()->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_date, status, "
                                     "target_exhibition, industry) VALUES (?, '2024-05-19', 'unread', "
                                     "'上海机床展', '工业')"),
                      {a});
    conn()->commit();
  }
  void TearDown() override {
    // TearDown runs after a skip too, and the base must not be torn down when it was never set up.
    if (dir.isEmpty()) return;
    _reset_dictionaries();
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }
  // Column names must be plain ASCII because they are read as Latin-1; the values may be Chinese,
  // as QVariant reads literals as UTF-8.
  qint64 add(std::initializer_list<std::pair<const char*, QVariant>> cols) {
    F f;
    for (const auto& [k, v] : cols) f.push_back({QString::fromLatin1(k), v});
    return add_customer(f);
  }
  void shoot(QTreeWidget& t, const QString& name) {
    // Opened one by one, as a user opens them: the industry tree fills a group when it opens.
    std::function<void(QTreeWidgetItem*)> open = [&open](QTreeWidgetItem* it) {
      // Expand before counting: a group that fills on opening has its real children only
      // afterwards.
      it->setExpanded(true);
      for (int i = 0; i < it->childCount(); ++i) open(it->child(i));
    };
    for (int i = 0; i < t.topLevelItemCount(); ++i) open(t.topLevelItem(i));
    // Lets pending layout and painting finish, so that the picture shows the opened rows.
    QCoreApplication::processEvents();
    ASSERT_TRUE(t.grab().save(dir + "/" + name + ".png")) << name.toStdString();
  }
  QString dir;
};

// Three themes with four pictures each make twelve files, named by theme and step.
TEST_F(TreeScreenshots, ProjectTodoIndustryAndNoMatchInEveryTheme) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    // The theme comes before the widget, whose style sheet takes its background colour from it
    // once.
    pick_theme(theme);
    QTreeWidget tree;
    tree.setHeaderHidden(true);
    tree.setStyleSheet(QStringLiteral("QTreeWidget { background: %1; border: none; }").arg(T()["bg_left"]));
    tree.resize(320, 520);
    tree.show();
    // The controller gets the addresses of tab and cur, so assigning tab later is enough to switch
    // tabs at the next refresh. Both are declared before it and so outlive it.
    QString tab = TAB_ALL;
    CustomerId cur = NO_CUSTOMER;
    CustomerTreeController ctl(&tree, &tab, &cur);
    // Needed before any picture is taken, because shoot() relies on groups reacting when they
    // open.
    ctl.connect_tree_signals();
    // A refresh can return while the rebuild is still pending, so each picture waits for its end,
    // up to 60 seconds.
    const auto drawn = [&ctl] { ASSERT_TRUE(test::wait_until([&ctl] { return !ctl.tree_rebuild_pending(); }, 60000)); };
    CONFIG.set("view_mode", "project");
    ctl.refresh_customer_tree();
    drawn();
    shoot(tree, theme + "_1_project");
    tab = QStringLiteral("todo");
    ctl.refresh_customer_tree();
    drawn();
    shoot(tree, theme + "_2_todo");
    // Back to the full list, or the industry tree would be drawn under the to-do filter.
    tab = TAB_ALL;
    CONFIG.set("view_mode", "industry");
    ctl._refresh_matrix_tree();
    drawn();
    shoot(tree, theme + "_3_industry");
    CONFIG.set("view_mode", "project");
    ctl.refresh_customer_tree(QStringLiteral("没有这个客户"));
    drawn();
    shoot(tree, theme + "_4_no_match");
  }
  // The loop ends on forest_green, and the theme is shared with later tests.
  pick_theme("classic_blue");
}

}  // namespace
}  // namespace vm
