// The customer tree inside the main window: the window's names rebuild it, a group opens
// through the tree's own signal, and a clicked customer reaches the window's hooks by name.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config_store.h"
#include "core/timings.h"
#include "customers/customer_tree_controller.h"
#include "exhibitions/dictionaries.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "window/left_column.h"
#include "window/main_window.h"

namespace vm {
namespace {

// Drives the customer tree of a real MainWindow and records, in one string list, which window
// hooks it calls and in what order. The hooks are filled in before the window is built, because
// the constructor receives them. Emitted itemClicked signals stand in for the mouse. The rebuild
// and a customer click both finish later, so the test runs events until each reports its end.
class TreeWiring : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
};

TEST_F(TreeWiring, RebuildOpenAndClickThroughTheWindow) {
  CONFIG.set("view_mode", "project");
  set_INDUSTRY_DICT(ojson{{"categories", {{"数控机床", ojson::array()}}}});
  const qint64 id = add_customer({{QStringLiteral("name"), QStringLiteral("甲")},
                                  {QStringLiteral("product_line"), QStringLiteral("数控机床")}});
  QStringList calls;
  WindowHooks h;
  h._refresh_all_ui = [&](const CustomerId& cid, const RefreshAllOptions& o) {
    // The flag prints as 1 or 0, so customer 7 without a tree refresh gives "_refresh_all_ui:7:0".
    calls << QStringLiteral("_refresh_all_ui:%1:%2").arg(cid.value_or(0)).arg(o.refresh_tree);
  };
  h.select_customer_by_id = [&](const QVariant& cid) { calls << "select_customer_by_id:" + cid.toString(); };
  h._follow_customer_context = [&](const QVariant& cid) { calls << "_follow_customer_context:" + cid.toString(); };
  h._add_project_product_line = [&] { calls << QStringLiteral("_add_project_product_line"); };
  h._show_welcome = [] {};
  MainWindow w(MainWindowServices{}, h);
  w._refresh_tree_by_mode();
  ASSERT_TRUE(test::wait_until([&] { return !w.tree_controller().tree_rebuild_pending(); }, 60000));
  QTreeWidget* tree = w.left_column().left_panel;
  // Row 1 is the product line's group and row 2 the entry that adds a product line; both are
  // addressed by index below.
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  QTreeWidgetItem* group = tree->topLevelItem(1);
  Q_EMIT tree->itemClicked(group, 0);  // header: opens and fills through itemExpanded
  ASSERT_EQ(group->childCount(), 1);
  EXPECT_TRUE(group->text(0).startsWith(QStringLiteral("▼  ")));
  Q_EMIT tree->itemClicked(tree->topLevelItem(2), 0);
  // Comparing the whole list also proves that opening the group called none of the recorded hooks.
  EXPECT_EQ(calls, QStringList{"_add_project_product_line"});
  calls.clear();

  bool done = false;
  // Connected before the click, so the signal cannot be missed.
  QObject::connect(&w.tree_controller(), &CustomerTreeController::pending_click_done, [&] { done = true; });
  Q_EMIT tree->itemClicked(group->child(0), 0);
  QDeadlineTimer guard(60000);
  while (!done && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  ASSERT_TRUE(done);
  EXPECT_EQ(calls, (QStringList{"_follow_customer_context:" + QString::number(id),
                                QStringLiteral("_refresh_all_ui:%1:0").arg(id),
                                "select_customer_by_id:" + QString::number(id)}));
  EXPECT_EQ(w.window_state().current_customer_id, CustomerId(id));
  // The dictionary set at the top would otherwise outlive this test.
  _reset_dictionaries();
}

}  // namespace
}  // namespace vm
