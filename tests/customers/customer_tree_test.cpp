// The customer tree on a database made by the schema run: reads, the drawn trees, lazy
// groups, expansion memory, clicks with their debounce, the highlight and the guards.
#include <QApplication>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QTreeWidget>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>

#include <future>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "core/timings.h"
#include "customers/customer_tree_controller.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

using F = CustomerFields;
QVariant S(const char* s) { return QString::fromUtf8(s); }

class CustomerTreeTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    _set_beijing_time_for_tests(QDateTime(QDate(2024, 5, 20), QTime(12, 0), Qt::UTC));
    CONFIG.set("view_mode", "project");
    CONFIG.set("current_exhibition", "上海机床展");
    set_INDUSTRY_DICT(ojson{{"categories", {{"数控机床", ojson::array()}, {"激光设备", ojson::array()}}}});
    tree = std::make_unique<QTreeWidget>();
    ctl = std::make_unique<CustomerTreeController>(tree.get(), &tab, &cur);
    ctl->connect_tree_signals();
    ctl->actions._refresh_all_ui = [this](const QVariant& c) { calls << "_refresh_all_ui:" + c.toString(); };
    ctl->actions.select_customer_by_id = [this](const QVariant& c) { calls << "select_customer_by_id:" + c.toString(); };
    ctl->actions._follow_customer_context = [this](const QVariant& c) { calls << "_follow_customer_context:" + c.toString(); };
    ctl->actions._add_project_product_line = [this] { calls << "_add_project_product_line"; };
    ctl->actions._add_matrix_product_line = [this](const QString& n) { calls << "_add_matrix_product_line:" + n; };
    ctl->actions._open_mode_reclass = [this] { calls << "_open_mode_reclass"; };
  }
  void TearDown() override {
    ctl.reset();
    tree.reset();
    _reset_dictionaries();
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }
  qint64 add(const QString& name, const QString& pl, F more = {}) {
    more.push_back({QStringLiteral("name"), name});
    more.push_back({QStringLiteral("product_line"), pl});
    return add_customer(more);
  }
  void push(qint64 cid, const char* date, const char* status = "unread", QVariant cluster = {},
            const char* target = "上海机床展", const char* industry = "工业/机床展") {
    conn()->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_date, status, cluster_id, "
                                   "target_exhibition, industry) VALUES (?,?,?,?,?,?)"),
                    {cid, S(date), S(status), cluster, S(target), S(industry)});
    conn()->commit();
  }
  QStringList top_texts() const {
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) out << tree->topLevelItem(i)->text(0);
    return out;
  }
  QTreeWidgetItem* top(const QString& title) const {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
      if (clean_top_title(tree->topLevelItem(i)->text(0)) == title) return tree->topLevelItem(i);
    return nullptr;
  }
  static QStringList child_texts(const QTreeWidgetItem* it) {
    QStringList out;
    for (int i = 0; i < it->childCount(); ++i) out << it->child(i)->text(0);
    return out;
  }
  // Opens a group as the user does and runs events until its rows are all made.
  QTreeWidgetItem* opened(QTreeWidgetItem* it) {
    it->setExpanded(true);
    EXPECT_TRUE(test::wait_until([&] { return !ctl->tree_rebuild_pending(); }, 60000));
    return it;
  }
  static bool is_placeholder(const QTreeWidgetItem* it) {
    return it->childCount() == 1 && it->child(0)->data(0, Qt::UserRole).toString() == QLatin1String("__PH__");
  }
  // Asks for a rebuild and runs events until its rows are drawn.
  void rebuild(const QString& filter = {}) {
    int drawn = 0;
    auto c = QObject::connect(ctl.get(), &CustomerTreeController::tree_rebuilt, [&] { ++drawn; });
    ctl->refresh_customer_tree(filter);
    ASSERT_TRUE(test::wait_until([&] { return drawn > 0 && !ctl->tree_rebuild_pending(); }, 60000));
    QObject::disconnect(c);
  }
  // Asks for the industry tree and runs events until it is drawn.
  void matrix(const QString& filter = {}) {
    int drawn = 0;
    auto c = QObject::connect(ctl.get(), &CustomerTreeController::tree_rebuilt, [&] { ++drawn; });
    ctl->_refresh_matrix_tree(filter);
    ASSERT_TRUE(test::wait_until([&] { return drawn > 0 && !ctl->tree_rebuild_pending(); }, 60000));
    QObject::disconnect(c);
  }
  // Runs events until the debounced opening has run (bounded only against a hang).
  void wait_for_opening() {
    bool done = false;
    auto c = QObject::connect(ctl.get(), &CustomerTreeController::pending_click_done, [&] { done = true; });
    QDeadlineTimer guard(60000);
    while (!done && !guard.hasExpired()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QObject::disconnect(c);
    ASSERT_TRUE(done);
  }

  QString tab = QStringLiteral("all");
  CustomerId cur = NO_CUSTOMER;
  std::unique_ptr<QTreeWidget> tree;
  std::unique_ptr<CustomerTreeController> ctl;
  QStringList calls;
};

TEST_F(CustomerTreeTest, ReadsSearchEscapedAndUnreadCountsOfTheWindow) {
  const qint64 a = add(QStringLiteral("5%折扣"), {});
  const qint64 b = add(QStringLiteral("50折"), {}, {{QStringLiteral("full_name"), S("A_B 有限公司")}});
  add(QStringLiteral("AxB"), {});
  for (int i = 0; i < 101; ++i) add(QStringLiteral("批量") + QString::number(i), {});
  auto names = [](const TreeData& d) {
    QStringList out;
    for (const auto& r : d.rows) out << r.name;
    return out;
  };
  EXPECT_EQ(names(_fetch_customer_tree_data(QStringLiteral("5%"))), QStringList{QStringLiteral("5%折扣")});
  EXPECT_EQ(names(_fetch_customer_tree_data(QStringLiteral("a_b"))), QStringList{QStringLiteral("50折")});
  EXPECT_EQ(_fetch_customer_tree_data(QStringLiteral("批量")).rows.size(), 100);
  EXPECT_EQ(_fetch_customer_tree_data(QStringLiteral("   ")).rows.size(), 104);

  const QString key = radar_cluster_id(QStringLiteral("上海机床展"));
  push(a, "2024-05-14");                               // first day of the window
  push(a, "2024-05-13");                               // before it
  push(a, "2024-05-20", "read");                       // handled
  push(a, "2024-05-19", "unread", key, "别的展");       // by cluster key
  push(b, "2024-05-19", "unread", S("other"), "上海机床展");  // by name
  push(b, "2024-05-19", "unread", QVariant(), "别的展");     // null cluster, other show
  const UnreadCounts u = _fetch_customer_tree_data(QStringLiteral("批量")).unread;
  EXPECT_EQ(u.value(a), 2);
  EXPECT_EQ(u.value(b), 1);
}

TEST_F(CustomerTreeTest, ProjectTreeGroupsLazyRowsAndAddLine) {
  const qint64 a = add(QStringLiteral("甲"), QStringLiteral("数控机床"), {{QStringLiteral("full_name"), S("甲公司")}});
  const qint64 b = add(QStringLiteral("乙"), QStringLiteral("数控"), {{QStringLiteral("is_pinned"), 1}});
  add(QStringLiteral("丙"), QString(), {{QStringLiteral("status"), S("休眠")}});
  push(a, "2024-05-19");
  push(a, "2024-05-19");
  push(b, "2024-05-19");
  rebuild();
  EXPECT_EQ(top_texts(), (QStringList{"▶  未分类   (0)", "▶  数控机床   (2) 📡 3", "▶  激光设备   (0)", "➕ 添加自定义产品线"}));
  QTreeWidgetItem* g = top(QStringLiteral("数控机床"));
  ASSERT_TRUE(g && is_placeholder(g));
  EXPECT_FALSE(g->child(0)->flags() & Qt::ItemIsSelectable);
  EXPECT_FALSE(g->flags() & Qt::ItemIsDragEnabled);
  EXPECT_EQ(g->font(0).family(), QStringLiteral("Microsoft YaHei"));
  EXPECT_EQ(g->foreground(0).color(), QColor(T()[QStringLiteral("text_gray")]));
  EXPECT_EQ(tree->topLevelItem(3)->data(0, Qt::UserRole).toString(), QStringLiteral("ADD_PL_PROJECT"));

  // Opening fills the group once from the cache, without reading the database.
  conn()->execute(QStringLiteral("DELETE FROM customers"));
  conn()->commit();
  g->setExpanded(true);
  EXPECT_EQ(child_texts(g), (QStringList{"【待补全】 乙  ·  待破冰 📌 📡 1", "甲  ·  待破冰 📡 2"}));
  EXPECT_EQ(g->child(0)->data(0, Qt::UserRole), QVariant::fromValue<qlonglong>(b));
  EXPECT_TRUE(g->child(0)->font(0).bold());
  EXPECT_EQ(g->child(0)->foreground(0).color(), QColor(QStringLiteral("#F59E0B")));
  EXPECT_EQ(g->data(0, Qt::UserRole + 2).toInt(), 1);
  EXPECT_TRUE(g->text(0).startsWith(QStringLiteral("▼  ")));
  g->setExpanded(false);
  g->setExpanded(true);
  EXPECT_EQ(g->childCount(), 2);
}

TEST_F(CustomerTreeTest, OtherTabsDropEmptyGroupsAndTheAddLine) {
  add(QStringLiteral("甲"), QStringLiteral("数控机床"), {{QStringLiteral("is_pinned"), 1}, {QStringLiteral("status"), S("需激活")}});
  add(QStringLiteral("乙"), QStringLiteral("激光设备"));
  tab = QStringLiteral("pin");
  rebuild();
  EXPECT_EQ(top_texts(), QStringList{"▶  数控机床   (1)"});
  tab = QStringLiteral("todo");
  rebuild();
  EXPECT_EQ(top_texts(), QStringList{"▶  指挥清单   (1)"});
  tree->topLevelItem(0)->setExpanded(true);
  EXPECT_EQ(child_texts(tree->topLevelItem(0)), QStringList{"[B类] 需激活·【待补全】 甲  ·  需激活"});
}

// The prefixes come from the same read as the rows; only prefixed rows keep flags, so a
// row without one must still read as plain, and an unreadable flag drops every prefix.
TEST_F(CustomerTreeTest, RowPrefixesFollowTheNameFlagsOfTheRead) {
  struct Case {
    const char* name;
    QVariant full_name, batch, activated;
  };
  const Case cases[] = {
      {"甲", S("甲公司"), {}, 0},             // plain
      {"乙", S("  "), {}, 0},                 // blank full name
      {"丙", S("丙公司"), S("b1"), 0},        // imported, not yet activated
      {"丁", {}, S("b1"), 0},                 // both
      {"戊", S("戊公司"), S("b1"), S(" 1 ")},  // activated (as text)
  };
  for (const Case& c : cases)
    add(QString::fromUtf8(c.name), QStringLiteral("数控机床"),
        {{QStringLiteral("full_name"), c.full_name},
         {QStringLiteral("import_batch_id"), c.batch},
         {QStringLiteral("is_activated"), c.activated}});
  rebuild();
  QTreeWidgetItem* g = top(QStringLiteral("数控机床"));
  g->setExpanded(true);
  EXPECT_EQ(child_texts(g), (QStringList{"戊  ·  待破冰", "【老客·待补全】 丁  ·  待破冰", "【老客】 丙  ·  待破冰",
                                         "【待补全】 乙  ·  待破冰", "甲  ·  待破冰"}));

  conn()->execute(QStringLiteral("UPDATE customers SET is_activated = 'x' WHERE name = ?"), {S("甲")});
  conn()->commit();
  rebuild();
  g = top(QStringLiteral("数控机床"));
  g->setExpanded(true);
  EXPECT_EQ(child_texts(g), (QStringList{"戊  ·  待破冰", "丁  ·  待破冰", "丙  ·  待破冰", "乙  ·  待破冰", "甲  ·  待破冰"}));
}

TEST_F(CustomerTreeTest, SearchOpensEveryGroupAndNoMatchHint) {
  add(QStringLiteral("甲"), QStringLiteral("数控机床"));
  rebuild(QStringLiteral("甲"));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(tree->topLevelItem(i)->isExpanded());
    EXPECT_FALSE(is_placeholder(tree->topLevelItem(i)));
  }
  rebuild(QStringLiteral("无此人"));
  ASSERT_EQ(top_texts(), QStringList{"🔍 未找到匹配的客户"});
  EXPECT_EQ(tree->topLevelItem(0)->flags(), Qt::NoItemFlags);
  EXPECT_EQ(tree->topLevelItem(0)->foreground(0).color(), QColor(T()[QStringLiteral("text_light")]));
  EXPECT_TRUE(tree->updatesEnabled());
}

TEST_F(CustomerTreeTest, ExpansionMemoryAcrossRebuilds) {
  const qint64 a = add(QStringLiteral("甲"), QStringLiteral("数控机床"));
  rebuild();
  ctl->on_customer_clicked(top(QStringLiteral("数控机床")));  // header toggle opens and fills
  push(a, "2024-05-19");
  rebuild();
  QTreeWidgetItem* g = top(QStringLiteral("数控机床"));
  EXPECT_EQ(g->text(0), QStringLiteral("▼  数控机床   (1) 📡 1"));
  EXPECT_TRUE(g->isExpanded());
  EXPECT_EQ(child_texts(g), QStringList{"【待补全】 甲  ·  待破冰 📡 1"});
  EXPECT_TRUE(is_placeholder(top(UNCLASSIFIED)));

  // Second level: the count may change, the text after it may not.
  QTreeWidget t2;
  CustomerTreeController c2(&t2, &tab, &cur);
  auto* root = new QTreeWidgetItem(QStringList{"▶  R   (1)"});
  auto* cat = new QTreeWidgetItem(QStringList{"▶  C   (2) 📡 1"});
  t2.addTopLevelItem(root);
  root->addChild(cat);
  cat->addChild(new QTreeWidgetItem(QStringList{"x"}));
  root->setExpanded(false);
  cat->setExpanded(true);
  const QSet<QString> set = c2._save_tree_expand_state();
  EXPECT_EQ(set, QSet<QString>{QStringLiteral("C📡 1")});
  cat->setExpanded(false);
  cat->setText(0, QStringLiteral("▶  C   (5) 📡 1"));
  c2._restore_tree_expand_state(set);
  EXPECT_TRUE(cat->isExpanded());
  EXPECT_TRUE(root->isExpanded());
  EXPECT_EQ(root->text(0), QStringLiteral("▶  R   (1)"));
  EXPECT_EQ(cat->text(0), QStringLiteral("▼  C   (5) 📡 1"));
  cat->setExpanded(false);
  cat->setText(0, QStringLiteral("▶  C   (5) 📡 2"));
  c2._restore_tree_expand_state(set);
  EXPECT_FALSE(cat->isExpanded());
}

TEST_F(CustomerTreeTest, HighlightFillsOnlyTheFirstGroupHoldingTheCustomer) {
  CONFIG.set("project_custom_product_lines", ojson::array({"L3", "L4", "L5"}));
  set_INDUSTRY_DICT(ojson{{"categories", {{"L1", ojson::array()}, {"L2", ojson::array()}}}});
  add(QStringLiteral("a"), QStringLiteral("L1"));
  add(QStringLiteral("b"), QStringLiteral("L2"));
  const qint64 c = add(QStringLiteral("c"), QStringLiteral("L3,L5"));
  add(QStringLiteral("d"), QStringLiteral("L4"));
  cur = c;
  rebuild();
  QTreeWidgetItem* l3 = top(QStringLiteral("L3"));
  EXPECT_TRUE(l3->isExpanded());
  EXPECT_EQ(tree->currentItem(), l3->child(0));
  // The groups above it are not filled for nothing.
  EXPECT_TRUE(is_placeholder(top(QStringLiteral("L1"))));
  EXPECT_FALSE(top(QStringLiteral("L1"))->isExpanded());
  EXPECT_TRUE(is_placeholder(top(QStringLiteral("L4"))));
  EXPECT_TRUE(is_placeholder(top(QStringLiteral("L5"))));

  // A filled group lower down wins over a pending one higher up.
  top(QStringLiteral("L5"))->setExpanded(true);
  top(QStringLiteral("L3"))->setExpanded(false);
  rebuild();  // L5 remembered open; L3 closed again behind its placeholder
  EXPECT_EQ(tree->currentItem()->parent(), top(QStringLiteral("L5")));
  EXPECT_TRUE(is_placeholder(top(QStringLiteral("L3"))));

  cur = INTEL_MODE_CID;
  tree->setCurrentItem(nullptr);
  ctl->_highlight_current_customer_in_tree();
  EXPECT_EQ(tree->currentItem(), nullptr);
}

// A group of many thousands of rows fills over several turns of the event loop: the
// rebuild counts as drawn once every row is there, the current customer's row, last in
// the group, is selected when its slice comes, and clearing the tree meanwhile ends the
// fill.
TEST_F(CustomerTreeTest, ALargeGroupFillsInSlicesAndSelectsTheCurrentRowWhenItComes) {
  constexpr int n = 9000;
  cur = add(QStringLiteral("最早的客户"), QStringLiteral("数控机床"));  // the oldest is sorted last
  std::vector<DbParams> rows;
  for (int i = 1; i < n; ++i)
    rows.push_back({QStringLiteral("客户%1").arg(i), QStringLiteral("数控机床"), QStringLiteral("待破冰")});
  {
    auto c = conn();
    c->executemany(QStringLiteral("INSERT INTO customers (name, product_line, status) VALUES (?,?,?)"), rows);
    c->commit();
  }

  ctl->_apply_customer_tree(build_project_tree({}, TAB_ALL));
  QTreeWidgetItem* g = top(QStringLiteral("数控机床"));
  ASSERT_TRUE(g);
  EXPECT_LT(g->childCount(), n);
  EXPECT_EQ(tree->currentItem(), nullptr);
  rebuild();
  g = top(QStringLiteral("数控机床"));
  ASSERT_EQ(g->childCount(), n);
  EXPECT_TRUE(g->isExpanded());
  EXPECT_EQ(g->text(0), QStringLiteral("▼  数控机床   (9000)"));
  ASSERT_TRUE(tree->currentItem());
  EXPECT_EQ(tree->currentItem(), g->child(n - 1));
  EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toLongLong(), *cur);

  // The open group is filled again by the next drawing; the industry tree drawn
  // meanwhile ends that fill, and its unclassified root, once opened, fills in slices
  // before its reclassification line.
  ctl->_apply_customer_tree(build_project_tree({}, TAB_ALL));
  EXPECT_TRUE(ctl->tree_rebuild_pending());
  CONFIG.set("view_mode", "industry");
  matrix();
  ASSERT_EQ(top_texts(), QStringList{"▶  未分类   (9000)"});
  QTreeWidgetItem* un = tree->topLevelItem(0);
  ASSERT_EQ(un->childCount(), 1);
  un->setExpanded(true);
  EXPECT_LT(un->childCount(), n + 1);
  EXPECT_TRUE(ctl->tree_rebuild_pending());
  ASSERT_TRUE(test::wait_until([&] { return !ctl->tree_rebuild_pending(); }, 60000));
  ASSERT_EQ(un->childCount(), n + 1);
  EXPECT_EQ(un->child(n)->text(0), QStringLiteral("🔁 按岚途产品线重分类（9000 家）"));
  EXPECT_EQ(un->child(n - 1)->text(0), QStringLiteral("[老客] 最早的客户 · 待破冰"));
}

// Requests that come while a read runs: only the last one is drawn, once, and the tree
// shows the rows it had until then.
TEST_F(CustomerTreeTest, ANewerRebuildSupersedesAnOlderOne) {
  add(QStringLiteral("甲"), QStringLiteral("数控机床"));
  add(QStringLiteral("乙"), QStringLiteral("激光设备"));
  rebuild(QStringLiteral("甲"));
  const QStringList before = top_texts();
  int drawn = 0;
  QObject::connect(ctl.get(), &CustomerTreeController::tree_rebuilt, [&] { ++drawn; });
  ctl->refresh_customer_tree(QStringLiteral("乙"));
  ctl->refresh_customer_tree(QStringLiteral("无此人"));
  ctl->refresh_customer_tree();
  EXPECT_EQ(top_texts(), before);
  ASSERT_TRUE(test::wait_until([&] { return !ctl->tree_rebuild_pending(); }, 60000));
  EXPECT_EQ(drawn, 1);
  EXPECT_TRUE(top(QStringLiteral("数控机床")) && top(QStringLiteral("激光设备")));

  // The industry tree asked for meanwhile supersedes a project read still running.
  const QStringList shown = top_texts();
  ctl->refresh_customer_tree(QStringLiteral("甲"));
  CONFIG.set("view_mode", "industry");
  ctl->_refresh_matrix_tree();
  EXPECT_EQ(top_texts(), shown);
  ASSERT_TRUE(test::wait_until([&] { return !ctl->tree_rebuild_pending(); }, 60000));
  EXPECT_EQ(drawn, 2);
  EXPECT_EQ(top_texts(), QStringList{"▼  未分类   (2)"});  // open as the search left it
}

// Groups the highlight filled only to look for the customer stay closed and keep their
// closed arrow; the group it opens shows the open one.
TEST_F(CustomerTreeTest, TheHighlightsArrowsFollowWhatItOpens) {
  CONFIG.set("project_custom_product_lines", ojson::array({"L3"}));
  set_INDUSTRY_DICT(ojson{{"categories", {{"L1", ojson::array()}, {"L2", ojson::array()}}}});
  add(QStringLiteral("a"), QStringLiteral("L1"));
  add(QStringLiteral("b"), QStringLiteral("L2"));
  const qint64 c = add(QStringLiteral("c"), QStringLiteral("L3"));
  cur = c;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    rebuild();
    ctl->_highlight_current_customer_in_tree();
    for (const char* closed : {"L1", "L2"}) {
      EXPECT_FALSE(top(QString::fromUtf8(closed))->isExpanded());
      EXPECT_TRUE(top(QString::fromUtf8(closed))->text(0).startsWith(QStringLiteral("▶"))) << top(QString::fromUtf8(closed))->text(0).toStdString();
    }
    EXPECT_TRUE(top(QStringLiteral("L3"))->isExpanded());
    EXPECT_TRUE(top(QStringLiteral("L3"))->text(0).startsWith(QStringLiteral("▼"))) << top(QStringLiteral("L3"))->text(0).toStdString();
  }
}

// The field editor saves on Ctrl+Enter, and the window highlights the customer again while
// the keys may still be held: the row stays the one selected row whatever is held.
TEST_F(CustomerTreeTest, TheHighlightSelectsTheRowWhateverKeysAreHeld) {
  tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  add(QStringLiteral("a"), QStringLiteral("数控机床"));
  cur = add(QStringLiteral("c"), QStringLiteral("数控机床"));
  auto hold = [this](QEvent::Type type, Qt::KeyboardModifiers held) {
    QKeyEvent key(type, Qt::Key_Return, held);
    QSpontaneKeyEvent::setSpontaneous(&key);
    QApplication::sendEvent(tree.get(), &key);
  };
  for (const Qt::KeyboardModifiers held : {Qt::KeyboardModifiers(Qt::NoModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
                                           Qt::KeyboardModifiers(Qt::ShiftModifier)}) {
    SCOPED_TRACE(int(held));
    hold(QEvent::KeyPress, held);
    ASSERT_EQ(QGuiApplication::keyboardModifiers(), held);
    rebuild();
    ctl->_highlight_current_customer_in_tree();
    ASSERT_NE(tree->currentItem(), nullptr);
    EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toLongLong(), *cur);
    EXPECT_EQ(tree->selectedItems(), QList<QTreeWidgetItem*>({tree->currentItem()}));
    hold(QEvent::KeyRelease, Qt::NoModifier);
  }
}

TEST_F(CustomerTreeTest, ClicksRouteByItemDataAndOnlyTheLastCustomerOpens) {
  Timings t = timings();
  t.tree_click_debounce = ms(150);
  set_timings(t);
  auto item = [](const QVariant& data) {
    auto* it = new QTreeWidgetItem(QStringList{"x"});
    it->setData(0, Qt::UserRole, data);
    return it;
  };
  std::unique_ptr<QTreeWidgetItem> rows[] = {
      std::unique_ptr<QTreeWidgetItem>(item(QVariant::fromValue<qlonglong>(1))),
      std::unique_ptr<QTreeWidgetItem>(item(QVariant::fromValue<qlonglong>(2))),
      std::unique_ptr<QTreeWidgetItem>(item(QVariant::fromValue<qlonglong>(3)))};
  for (auto& r : rows) ctl->on_customer_clicked(r.get());
  std::unique_ptr<QTreeWidgetItem> header(new QTreeWidgetItem(QStringList{"无箭头"}));
  ctl->on_customer_clicked(header.get());
  EXPECT_EQ(header->text(0), QStringLiteral("▶  无箭头"));  // not in a tree: stays closed
  for (const char* d : {"ADD_PL_PROJECT", "RECLASS_MODE", "ADD_PL_建材(ADD_PL_)"}) {
    std::unique_ptr<QTreeWidgetItem> a(item(S(d)));
    ctl->on_customer_clicked(a.get());
  }
  EXPECT_EQ(calls, (QStringList{"_add_project_product_line", "_open_mode_reclass", "_add_matrix_product_line:建材()"}));
  EXPECT_EQ(cur, NO_CUSTOMER);  // nothing opens at the click itself
  calls.clear();
  wait_for_opening();
  EXPECT_EQ(cur, CustomerId(3));
  EXPECT_EQ(calls, (QStringList{"_follow_customer_context:3", "_refresh_all_ui:3", "select_customer_by_id:3"}));
}

TEST_F(CustomerTreeTest, OpeningGuards) {
  test::LogCapture log;
  Timings t = timings();
  t.tree_click_debounce = ms(1);
  set_timings(t);
  ctl->actions._follow_customer_context = [](const QVariant&) { throw std::runtime_error("ctx"); };
  ctl->actions._refresh_all_ui = [](const QVariant&) { throw std::runtime_error("boom"); };
  std::unique_ptr<QTreeWidgetItem> r(new QTreeWidgetItem(QStringList{"x"}));
  r->setData(0, Qt::UserRole, QVariant::fromValue<qlonglong>(7));
  ctl->on_customer_clicked(r.get());
  wait_for_opening();
  EXPECT_TRUE(log.contains(QStringLiteral("[客户上下文跟随] 顶层兜底：ctx")));
  EXPECT_TRUE(log.contains(QStringLiteral("[UI渲染异常拦截] boom")));
  EXPECT_EQ(calls, QStringList());

  // The tree is gone: the opening ends without a line.
  log.clear();
  ctl->actions._refresh_all_ui = [this](const QVariant&) { tree.reset(); };
  ctl->on_customer_clicked(r.get());
  wait_for_opening();
  EXPECT_FALSE(log.contains(QStringLiteral("[UI渲染异常拦截]")));
  EXPECT_EQ(calls, QStringList());
  EXPECT_TRUE(ctl->_save_tree_expand_state().isEmpty());
}

TEST_F(CustomerTreeTest, DrawingAndFillingFailuresAreGuarded) {
  test::LogCapture log;
  add(QStringLiteral("甲"), QStringLiteral("数控机床"));
  int headers = 0;
  ctl->_fault_point = [&](const char* p) {
    if (std::string(p) == "header" && ++headers == 2) throw std::runtime_error("bad header");
  };
  rebuild();
  EXPECT_EQ(top_texts(), (QStringList{"▶  未分类   (0)", "▶  数控机床   (1)", "⚠️ 数据异常，请刷新"}));
  EXPECT_TRUE(log.contains(QStringLiteral("[左树渲染灾难性拦截] bad header")));
  EXPECT_TRUE(tree->updatesEnabled());

  ctl->_fault_point = [](const char* p) {
    if (std::string(p) == "row") throw std::runtime_error("bad row");
  };
  rebuild();
  QTreeWidgetItem* g = top(QStringLiteral("数控机床"));
  g->setExpanded(true);
  EXPECT_TRUE(log.contains(QStringLiteral("[懒加载展开失败] bad row")));
  EXPECT_TRUE(g->text(0).startsWith(QStringLiteral("▶  ")));
  EXPECT_FALSE(g->data(0, Qt::UserRole + 2).isValid());
  ctl->_fault_point = nullptr;
  g->setExpanded(false);
  g->setExpanded(true);
  EXPECT_EQ(child_texts(g), QStringList{"【待补全】 甲  ·  待破冰"});

  ctl->_fault_point = [](const char* p) {
    if (std::string(p) == "highlight") throw std::runtime_error("bad find");
  };
  cur = 1;
  ctl->_highlight_current_customer_in_tree();
  EXPECT_TRUE(log.contains(QStringLiteral("[树高亮失败] bad find")));

  conn()->execute(QStringLiteral("DROP TABLE customers"));
  conn()->commit();
  ctl->_fault_point = nullptr;
  rebuild();
  EXPECT_EQ(top_texts(), QStringList{"⚠️ 数据异常，请刷新"});
}

class IndustryTreeTest : public CustomerTreeTest {
 protected:
  void SetUp() override {
    CustomerTreeTest::SetUp();
    CONFIG.set("view_mode", "industry");
    CONFIG.set("current_industry", "家居");
    set_MATRIX_DICT(ojson::parse(R"J({"industries": {
        "家居软装": {"categories": {"沙发": [], "灯具": []}},
        "工业机床": {"categories": ["机床", "刀具"]},
        "纺织面料": {"categories": {}}}})J"));
  }
  qint64 add_ind(const char* name, const char* industry, const char* pl, F more = {}) {
    more.push_back({QStringLiteral("industry"), S(industry)});
    return add(QString::fromUtf8(name), QString::fromUtf8(pl), more);
  }
};

TEST_F(IndustryTreeTest, RootsCategoriesUnclassifiedAndFocusFill) {
  const qint64 a = add_ind("甲", "家居", "沙发", {{QStringLiteral("company"), S("甲厂")}});
  add_ind("乙", "家居", "窗帘");
  add_ind("丙", "别的", "");
  add(QStringLiteral("丁"), QString());  // default industry, empty
  push(a, "2024-05-19", "unread", QVariant(), "上海机床展", "家居");
  push(a, "2024-05-19", "unread", QVariant(), "上海机床展", "工业/机床展");  // another industry
  matrix();
  EXPECT_EQ(CONFIG.get("focus_industries"), ojson::array({"家居软装", "工业机床"}));
  CONFIG.set("focus_industries", ojson::array({"家居", "工业机床"}));
  matrix();
  EXPECT_EQ(top_texts(), (QStringList{"▶  未分类   (3)", "▶  家居   (2)", "▶  工业机床   (0)"}));
  QTreeWidgetItem* un = tree->topLevelItem(0);
  EXPECT_EQ(child_texts(opened(un)), (QStringList{"[老客] 丁 · 待破冰", "[老客] 丙 · 待破冰", "[老客] 乙 · 待破冰",
                                                  "🔁 按岚途产品线重分类（3 家）"}));
  EXPECT_EQ(un->child(3)->data(0, Qt::UserRole).toString(), QStringLiteral("RECLASS_MODE"));
  EXPECT_EQ(un->foreground(0).color(), QColor(T()[QStringLiteral("warn_border")]));
  QTreeWidgetItem* home = tree->topLevelItem(1);
  EXPECT_EQ(home->foreground(0).color(), QColor(T()[QStringLiteral("primary_dark")]));
  EXPECT_EQ(child_texts(home), (QStringList{"▶  沙发   (1) 📡 1", "▶  灯具   (0)", "➕ 添加自定义产品线"}));
  EXPECT_EQ(home->child(2)->data(0, Qt::UserRole).toString(), QStringLiteral("ADD_PL_家居"));
  EXPECT_EQ(child_texts(opened(home->child(0))), QStringList{"甲  ·  待破冰 📡 1"});

  // Focus: the current customer's root and category open; memory keeps the unclassified root.
  un->setExpanded(true);
  cur = a;
  matrix(QStringLiteral("  "));
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());
  EXPECT_TRUE(tree->topLevelItem(1)->text(0).startsWith(QStringLiteral("▼  ")));
  EXPECT_TRUE(tree->topLevelItem(1)->child(0)->text(0).startsWith(QStringLiteral("▼  ")));
  EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole), QVariant::fromValue<qlonglong>(a));

  tab = QStringLiteral("pin");
  matrix();
  EXPECT_TRUE(top_texts().isEmpty());
}

TEST_F(IndustryTreeTest, SearchIsEscapedInBothReads) {
  add_ind("50%甲", "家居", "沙发");
  add_ind("500甲", "家居", "沙发");
  add_ind("60%乙", "别的", "");
  add_ind("600乙", "别的", "");
  CONFIG.set("focus_industries", ojson::array({"家居"}));
  matrix(QStringLiteral("0%"));
  EXPECT_EQ(top_texts(), (QStringList{"▶  未分类   (1)", "▶  家居   (1)"}));
  EXPECT_EQ(child_texts(opened(tree->topLevelItem(1)->child(0))), QStringList{"[老客] 50%甲  ·  待破冰"});
}

TEST_F(IndustryTreeTest, NullIndustryLandsInTheUnclassifiedRoot) {
  const qint64 n = add_ind("无行业", "家居", "");
  conn()->execute(QStringLiteral("UPDATE customers SET industry = NULL WHERE id = ?"), {n});
  conn()->commit();
  CONFIG.set("focus_industries", ojson::array({"家居"}));
  matrix(QStringLiteral("无行业"));
  ASSERT_GE(tree->topLevelItemCount(), 1);
  EXPECT_EQ(child_texts(opened(tree->topLevelItem(0))),
            (QStringList{"[老客] 无行业 · 待破冰", "🔁 按岚途产品线重分类（1 家）"}));
}

// A refresh asked without a filter (the enrichment opening a customer, an import's undo, a
// re-filing) keeps the rows the search box's text matches.
TEST_F(IndustryTreeTest, ARefreshKeepsTheSearchBoxFilter) {
  const qint64 a = add_ind("甲", "家居", "沙发");
  add_ind("乙", "家居", "沙发");
  add_ind("甲乙", "别的", "");
  CONFIG.set("focus_industries", ojson::array({"家居"}));
  QString box = QStringLiteral(" 甲 ");
  ctl->search_text = [&] { return box; };
  // The ids of the customer rows, every group opened.
  const std::function<void(QTreeWidgetItem*, QList<qint64>&)> walk = [&](QTreeWidgetItem* it, QList<qint64>& out) {
    for (int i = 0; i < it->childCount(); ++i) {
      QTreeWidgetItem* c = it->child(i);
      if (c->data(0, Qt::UserRole).typeId() == QMetaType::LongLong) out << c->data(0, Qt::UserRole).toLongLong();
      else if (!c->isExpanded()) opened(c);
      walk(c, out);
    }
  };
  const auto rows = [&] {
    QList<qint64> out;
    walk(tree->invisibleRootItem(), out);
    return out;
  };
  struct Case {
    const char* what;
    std::function<void()> refresh;
    qsizetype matched;  // rows shown: the two whose names hold 甲
  } cases[] = {{"project tree", [&] { rebuild(); }, 2}, {"industry tree", [&] { matrix(); }, 2}};
  for (const Case& c : cases) {
    box = QStringLiteral(" 甲 ");
    c.refresh();
    const QList<qint64> shown = rows();
    EXPECT_EQ(shown.size(), c.matched) << c.what;
    EXPECT_TRUE(shown.contains(a)) << c.what;
    box = QStringLiteral("乙");
    c.refresh();
    EXPECT_FALSE(rows().contains(a)) << c.what;
  }
}

// The rows of a category or of the unclassified root are made when the group is first
// opened: by a click, by the expansion memory after a rebuild or a search, by the focus
// on the current customer and by the highlight. Until then a closed group with rows still
// shows that it opens; an empty one does not.
TEST_F(IndustryTreeTest, ClosedGroupsAreFilledWhenOpenedSearchedOrLookedInto) {
  const qint64 a = add_ind("甲", "家居", "沙发");
  add_ind("乙", "家居", "沙发");
  add_ind("丙", "别的", "");
  const qint64 d = add_ind("丁", "别的", "");
  CONFIG.set("focus_industries", ojson::array({"家居"}));
  matrix();
  QTreeWidgetItem* un = tree->topLevelItem(0);
  QTreeWidgetItem* sofa = tree->topLevelItem(1)->child(0);
  const QStringList reclass{"🔁 按岚途产品线重分类（2 家）"};
  EXPECT_EQ(child_texts(un), reclass);
  EXPECT_EQ(sofa->childCount(), 0);
  EXPECT_EQ(sofa->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
  EXPECT_EQ(tree->topLevelItem(1)->child(1)->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);

  // A click opens the root and makes its rows; the next rebuild and a search keep it open and filled.
  ctl->on_customer_clicked(un);
  EXPECT_EQ(un->text(0), QStringLiteral("▼  未分类   (2)"));
  const QStringList rows{"[老客] 丁 · 待破冰", "[老客] 丙 · 待破冰"};
  EXPECT_EQ(child_texts(un), rows + reclass);
  sofa->setExpanded(true);
  EXPECT_EQ(child_texts(sofa), (QStringList{"[老客] 乙  ·  待破冰", "[老客] 甲  ·  待破冰"}));
  matrix();
  un = tree->topLevelItem(0);
  sofa = tree->topLevelItem(1)->child(0);
  EXPECT_TRUE(un->isExpanded() && sofa->isExpanded());
  EXPECT_EQ(child_texts(un), rows + reclass);
  EXPECT_EQ(sofa->childCount(), 2);
  EXPECT_EQ(sofa->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);
  matrix(QStringLiteral("丙"));
  EXPECT_EQ(child_texts(tree->topLevelItem(0)),
            (QStringList{"[老客] 丙 · 待破冰", "🔁 按岚途产品线重分类（1 家）"}));

  // Closed again: the highlight fills and opens the root holding the current customer and
  // leaves the categories alone; the focus after a rebuild fills the customer's category.
  tree->collapseAll();
  matrix();
  cur = d;
  ctl->_highlight_current_customer_in_tree();
  un = tree->topLevelItem(0);
  EXPECT_TRUE(un->isExpanded());
  EXPECT_EQ(un->text(0), QStringLiteral("▼  未分类   (2)"));
  ASSERT_TRUE(tree->currentItem());
  EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toLongLong(), d);
  EXPECT_EQ(tree->topLevelItem(1)->child(0)->childCount(), 0);
  tree->collapseAll();
  cur = a;
  matrix();
  sofa = tree->topLevelItem(1)->child(0);
  EXPECT_TRUE(sofa->isExpanded());
  EXPECT_EQ(sofa->text(0), QStringLiteral("▼  沙发   (2)"));
  ASSERT_TRUE(tree->currentItem());
  EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toLongLong(), a);
  EXPECT_EQ(child_texts(tree->topLevelItem(0)), reclass);  // the unclassified root stays unfilled
}

// The current customer far down a large closed group: the highlight and the focus make the
// rows as far as that customer's at once and select it; the rest follow in later turns.
TEST_F(IndustryTreeTest, TheCurrentCustomerFarDownALargeClosedGroupIsSelectedAtOnce) {
  constexpr int n = 9000;
  const qint64 oldest_orphan = add_ind("最早的散客", "别的", "");
  const qint64 oldest_sofa = add_ind("最早的沙发客", "家居", "沙发");
  std::vector<DbParams> rows;
  for (int i = 0; i < n; ++i)
    rows.push_back({QStringLiteral("客户%1").arg(i), i % 2 ? QStringLiteral("家居") : QStringLiteral("别的"),
                    QStringLiteral("沙发")});
  {
    auto c = conn();
    c->executemany(QStringLiteral("INSERT INTO customers (name, industry, product_line) VALUES (?,?,?)"), rows);
    c->commit();
  }
  CONFIG.set("focus_industries", ojson::array({"家居"}));
  struct Case {
    qint64 cid;
    bool by_highlight;  // else by the focus of a rebuild
  };
  for (const Case& c : {Case{oldest_orphan, true}, Case{oldest_sofa, false}}) {
    SCOPED_TRACE(c.cid);
    cur = NO_CUSTOMER;
    tree->collapseAll();
    matrix();
    cur = c.cid;
    if (c.by_highlight) {
      ctl->_highlight_current_customer_in_tree();
    } else {
      ctl->_apply_matrix_tree(build_industry_tree({QStringLiteral("家居")}, (*MATRIX_DICT())["industries"], {}, tab,
                                                  QStringLiteral("上海机床展"), QStringLiteral("家居")));
    }
    ASSERT_TRUE(tree->currentItem());
    EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toLongLong(), c.cid);
    QTreeWidgetItem* group = tree->currentItem()->parent();
    EXPECT_TRUE(group->isExpanded());
    ASSERT_TRUE(test::wait_until([&] { return !ctl->tree_rebuild_pending(); }, 60000));
    // The unclassified root ends in its reclassification line.
    EXPECT_EQ(group->childCount(), n / 2 + 1 + (c.by_highlight ? 1 : 0));
    EXPECT_EQ(tree->currentItem()->data(0, Qt::UserRole).toLongLong(), c.cid);
  }
}

// The start's first read, begun before the controller exists, waits for the tables and
// serves the first fill; a rebuild asked meanwhile with another request is read after it,
// and the first rows are still drawn at once.
TEST_F(CustomerTreeTest, TheFirstReadWaitsForTheTablesAndServesTheFirstFill) {
  std::promise<bool> tables;
  auto read = CustomerTreeController::begin_first_read(tables.get_future().share(), tab, std::nullopt);
  // Rows written before the gate opens (the schema run's own work) are in the read.
  add(QStringLiteral("甲"), QStringLiteral("数控机床"));
  add(QStringLiteral("乙"), QStringLiteral("激光设备"));
  ctl->adopt_first_read(std::move(read));
  int filled = 0, rebuilt = 0;
  QObject::connect(ctl.get(), &CustomerTreeController::tree_filled, [&] { ++filled; });
  QObject::connect(ctl.get(), &CustomerTreeController::tree_rebuilt, [&] { ++rebuilt; });
  ctl->refresh_customer_tree();  // the first fill's request: no second read
  EXPECT_TRUE(ctl->tree_rebuild_pending());
  tables.set_value(true);
  ASSERT_TRUE(test::wait_until([&] { return !ctl->tree_rebuild_pending(); }, 60000));
  EXPECT_EQ(filled, 1);
  EXPECT_EQ(rebuilt, 1);
  EXPECT_TRUE(top(QStringLiteral("数控机床")) && top(QStringLiteral("激光设备")));

  // Another start: a search asked before the first rows arrive does not throw them away.
  ctl.reset();
  ctl = std::make_unique<CustomerTreeController>(tree.get(), &tab, &cur);
  std::promise<bool> later;
  ctl->adopt_first_read(CustomerTreeController::begin_first_read(later.get_future().share(), tab, std::nullopt));
  filled = rebuilt = 0;
  QStringList drawn;
  QObject::connect(ctl.get(), &CustomerTreeController::tree_filled, [&] { ++filled; drawn << top_texts().join('|'); });
  QObject::connect(ctl.get(), &CustomerTreeController::tree_rebuilt, [&] { ++rebuilt; });
  ctl->refresh_customer_tree(QStringLiteral("乙"));
  later.set_value(true);
  ASSERT_TRUE(test::wait_until([&] { return !ctl->tree_rebuild_pending(); }, 60000));
  EXPECT_EQ(filled, 2);
  EXPECT_EQ(rebuilt, 1);
  ASSERT_EQ(drawn.size(), 2);
  EXPECT_TRUE(drawn[0].contains(QStringLiteral("数控机床")));
  EXPECT_NE(drawn[1], drawn[0]) << drawn[1].toStdString();
}

// A first read the window no longer wants (its tables did not open) is never drawn.
TEST_F(CustomerTreeTest, ADroppedFirstReadIsNotDrawn) {
  add(QStringLiteral("甲"), QStringLiteral("数控机床"));
  std::promise<bool> tables;
  ctl->adopt_first_read(CustomerTreeController::begin_first_read(tables.get_future().share(), tab, std::nullopt));
  ctl->drop_first_read();
  tables.set_value(false);
  ASSERT_TRUE(test::wait_until([&] { return !ctl->tree_rebuild_pending(); }, 60000));
  EXPECT_EQ(tree->topLevelItemCount(), 0);
}

}  // namespace
}  // namespace vm
