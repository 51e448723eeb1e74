// The common refresh, the opening by id and the tree's actions (pin, move, drag and
// drop, groups, sticky bar, menu) on a database made by the schema run, offscreen, with
// the window's operations recorded and dialogs driven by a script.
#include <QAction>
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QDropEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <thread>

#include "core/config_store.h"
#include "customers/customer_refresh.h"
#include "customers/group_name.h"
#include "customers/tree_actions.h"
#include "exhibitions/dictionaries.h"
#include "print_qstring.h"
#include "records/customer_events.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/auto_fit_label.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"

namespace vm {
namespace {

// Reads a literal as UTF-8, so the Chinese texts and emoji below can be compared with what the
// widgets and the database hold.
QString Q(const char* s) { return QString::fromUtf8(s); }

TEST(GroupName, CutsOneArrowTheBadgeAndOneCount) {
  struct Case {
    const char* header;
    const char* name;
  };
  // The badge stands behind the count, so it has to go before the count can be recognised at the
  // end: "▼  Pumps   (12) 📡 3" loses the arrow, then the badge, then "(12)". Only the last
  // bracketed number is taken, which is why "Kit (3)   (7)" keeps its "(3)". A header with nothing
  // but an arrow and a count gives an empty name.
  for (const Case& c : std::vector<Case>{{"▼  Pumps   (5)", "Pumps"},
                                         {"▶  Pumps   (5)", "Pumps"},
                                         {"▼  Pumps   (12) 📡 3", "Pumps"},
                                         {"Pumps   (5)", "Pumps"},
                                         {"▶  ▼  Pumps (1)", "▼  Pumps"},  // one arrow only
                                         {"▼  Kit (3)   (7)", "Kit (3)"},  // a count of its own stays
                                         {"▼  未分类   (3) 📡 1", "未分类"},
                                         {"▼  ADD_PL_x (2)", "ADD_PL_x"},
                                         {"▼     (4)", ""},
                                         {"", ""}})
    EXPECT_EQ(group_name_from_header(Q(c.header)), Q(c.name)) << c.header;
}

// The real refresh controller and the real tree actions work together here on one shared current
// customer, `cur`. The window's own operations are replaced by hooks that append a short text to
// `calls`, so a test can compare what ran, in which order and with which values.
class TreeActionsTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // CONFIG saves to config/config.json below the work folder, and one test reads that file back,
    // so the folder has to exist first.
    QDir().mkpath(QStringLiteral("config"));
    CONFIG.set("view_mode", "industry");
    set_INDUSTRY_DICT(ojson{{"categories", {{"Pumps", ojson::array()}, {"Valves", ojson::array()}}}});
    // The industry tree's lines of the customers' industry are the same.
    set_MATRIX_DICT(ojson::parse(R"J({"industries": {"机械": {"categories": {"Pumps": [], "Valves": []}}}})J"));
    // The group is exclusive, so checking one button unchecks the other. The checked button
    // decides whether a refresh draws the chat: with the intel button checked it does not.
    modes.addButton(&btn_customer, 0);
    modes.addButton(&btn_intel, 1);
    btn_customer.setCheckable(true);
    btn_intel.setCheckable(true);
    btn_customer.setChecked(true);
    for (const char* k : {"name", "full_name", "product_line", "phone"}) {
      labels_owned.push_back(std::make_unique<AutoFitLabel>());
      labels.insert(Q(k), labels_owned.back().get());
    }
    tree.setSelectionMode(QAbstractItemView::ExtendedSelection);
    refresh = std::make_unique<CustomerRefreshController>(cur, labels, CustomerRefreshWidgets{&title, &modes, &next_bar});
    CustomerRefreshHooks& r = refresh->hooks;
    // Notes the current customer at the moment of the rebuild, which shows whether `cur` was set
    // before the tree was drawn.
    r._refresh_tree_by_mode = [this](const QString& f) { calls << "tree(" + cur_text() + ")" + f; };
    r._show_welcome = [this] { calls << "welcome"; };
    r._clear_profile = [this] { calls << "clear"; };
    // Throws before it records anything, so a failed fill leaves no panel entry. The chat hook
    // below records first and throws afterwards, so its entry shows that the chat was attempted.
    r._update_profile_panel_ui = [this](const QVariantList& row) {
      if (panel_fault) throw std::runtime_error("panel broke");
      calls << "panel:" + row.value(0).toString() + ":" + QString::number(row.size());
    };
    r._render_customer_chat_area = [this](qint64 cid, const QString& pl) {
      calls << "chat:" + QString::number(cid) + ":" + pl;
      if (chat_fault) throw std::runtime_error("page broke");
    };
    r._highlight_current_customer_in_tree = [this] { calls << "highlight(" + cur_text() + ")"; };

    actions = std::make_unique<TreeActions>(cur, TreeActionWidgets{nullptr, &tree, &search, &bar, &bar_label});
    TreeActionHooks& t = actions->hooks;
    // Both of these go to the real refresh controller instead of being recorded, so a pin or a
    // move is tested through to the chat page it opens.
    t._refresh_all_ui = [this](const CustomerId& c, const RefreshAllOptions& o) { refresh->_refresh_all_ui(c, o); };
    t.select_customer_by_id = [this](const CustomerId& c) { refresh->select_customer_by_id(c); };
    t._refresh_ammo_list = [this](const QString& pl) { calls << "ammo:" + pl; };
    t.show_toast = [this](const QString& s) { calls << "toast:" + s; };
    t.refresh_customer_tree = [this](const QString&) { calls << "project_tree"; };
    t._refresh_matrix_tree = [this](const QString&) { calls << "matrix_tree"; };
    t._setup_matrix_mode_ui = [this] { calls << "setup_matrix"; };
    t._respecify_customer = [this](qint64 c) { calls << "respecify:" + QString::number(c); };
    t._start_customer_roleplay = [this](qint64 c) { calls << "roleplay:" + QString::number(c); };
    t._delete_customer = [this](qint64 c) { calls << "delete:" + QString::number(c); };
    t._delete_customers_bulk = [this](const QList<qint64>& cs) {
      QStringList ids;
      for (qint64 c : cs) ids << QString::number(c);
      calls << "bulk:" + ids.join(',');
    };
    // The drop guard reads its time from here, so tests step over its interval by changing
    // `now_ms` instead of sleeping.
    actions->monotonic_ms = [this] { return now_ms; };
  }
  void TearDown() override {
    // The actions go first because their hooks call into the refresh controller. The dictionaries
    // are shared by the whole process and must return to their defaults before the base class
    // takes down the rest.
    actions.reset();
    refresh.reset();
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
  QString cur_text() const { return cur ? QString::number(*cur) : QStringLiteral("none"); }
  qint64 add(const char* name, const char* full, const char* pl, const char* industry = "机械") {
    return add_customer({{Q("name"), Q(name)}, {Q("full_name"), Q(full)}, {Q("product_line"), Q(pl)},
                         {Q("industry"), Q(industry)}});
  }
  // Leaves the item without data under Qt::UserRole. That is what marks a header: customer rows
  // hold their id there, and special rows hold a text. The tree or the parent item owns the new
  // item.
  QTreeWidgetItem* header(const char* text, QTreeWidgetItem* parent = nullptr) {
    auto* it = new QTreeWidgetItem(QStringList{Q(text)});
    parent ? parent->addChild(it) : tree.addTopLevelItem(it);
    return it;
  }
  QTreeWidgetItem* row(QTreeWidgetItem* parent, const QString& text, const QVariant& data) {
    auto* it = new QTreeWidgetItem(QStringList{text});
    it->setData(0, Qt::UserRole, data);
    parent ? parent->addChild(it) : tree.addTopLevelItem(it);
    return it;
  }
  // Gives a point only for an item that is laid out, so tests show the tree and expand the parents
  // before they click or drop.
  QPoint at(QTreeWidgetItem* it) { return tree.visualItemRect(it).center(); }
  // The menu the next right-click builds, as texts ("---" a separator, "A>[x|y]" a
  // sub-menu); `pick` names an entry to choose (a sub-menu entry as "A>x").
  QStringList menu_at(const QPoint& pos, const QString& pick = {}) {
    QStringList out;
    bool shown = false;
    // Replaces the blocking pop-up. The texts are collected while the menu still exists, and the
    // returned action is treated as the user's choice; null means the menu was closed without one.
    // The function refers to this call's local variables, so every menu_at call installs its own.
    actions->exec_menu = [&](QMenu* m, const QPoint&) -> QAction* {
      shown = true;
      QAction* chosen = nullptr;
      for (QAction* a : m->actions()) {
        if (a->isSeparator()) {
          out << "---";
        } else if (a->menu()) {
          QStringList sub;
          for (QAction* s : a->menu()->actions()) {
            sub << s->text();
            if (pick == a->text() + ">" + s->text()) chosen = s;
          }
          out << a->text() + ">[" + sub.join('|') + "]";
        } else {
          out << a->text();
          if (pick == a->text()) chosen = a;
        }
      }
      return chosen;
    };
    actions->_on_tree_context_menu(pos);
    // Keeps "no menu was opened" apart from a menu that opened without entries.
    if (!shown) return {QStringLiteral("(no menu)")};
    return out;
  }

  // Shared with the refresh controller, which changes it; tests set it beforehand and check it
  // afterwards.
  CustomerId cur = NO_CUSTOMER;
  QLabel title;
  QButtonGroup modes;
  QPushButton btn_customer, btn_intel;
  QFrame next_bar, bar;
  QLabel bar_label;
  QLineEdit search;
  QTreeWidget tree;
  // Owns the labels; the map below only points at them, under the field names the controller uses.
  std::vector<std::unique_ptr<AutoFitLabel>> labels_owned;
  QHash<QString, AutoFitLabel*> labels;
  std::unique_ptr<CustomerRefreshController> refresh;
  std::unique_ptr<TreeActions> actions;
  QStringList calls;
  // Switches that make the panel or the chat hook throw, for the tests on failing steps.
  bool panel_fault = false, chat_fault = false;
  qint64 now_ms = 100000;
};

// ---------------------------------------------------------------- common refresh

TEST_F(TreeActionsTest, RefreshFollowsItsContractForEveryCallPattern) {
  const qint64 id = add("王经理", "宁波甲机械", "Pumps");
  // An id that was real and whose row is then deleted, like a tree row that is out of date.
  const qint64 gone = add("李", "乙", "Valves");
  conn()->execute(Q("DELETE FROM customers WHERE id = ?"), {gone});
  conn()->commit();
  const QString i = QString::number(id), g = QString::number(gone);
  struct Case {
    const char* what;
    CustomerId cid;
    RefreshAllOptions o;
    bool intel;
    QStringList calls;
    CustomerId after;
    QString title;
  };
  const QString shown = Q("王经理 · 宁波甲机械");
  const QStringList empty = {"welcome", "clear"};
  // The options read in the order force_clear, refresh_tree, refresh_chat. A full refresh goes
  // tree, panel, chat, highlight. No id, 0 and the intel marker all drop the current customer
  // before the tree is drawn, hence "tree(none)". With force_clear or a deleted customer the tree
  // is still drawn with the id, and the empty state follows. Without the chat, or in intel mode,
  // the highlight is left out too.
  for (const Case& c : std::vector<Case>{
           {"cid only", id, {}, false, {"tree(" + i + ")", "panel:" + i + ":21", "chat:" + i + ":Pumps", "highlight(" + i + ")"}, id, shown},
           {"none", NO_CUSTOMER, {}, false, QStringList{"tree(none)"} + empty, NO_CUSTOMER, ""},
           {"zero", qint64(0), {}, false, QStringList{"tree(none)"} + empty, NO_CUSTOMER, ""},
           {"intel marker", INTEL_MODE_CID, {}, false, QStringList{"tree(none)"} + empty, NO_CUSTOMER, ""},
           {"force_clear", id, {true, true, true}, false, QStringList{"tree(" + i + ")"} + empty, NO_CUSTOMER, ""},
           {"force_clear, no tree", id, {true, false, true}, false, empty, NO_CUSTOMER, ""},
           {"refresh_tree false", id, {false, false, true}, false, {"panel:" + i + ":21", "chat:" + i + ":Pumps", "highlight(" + i + ")"}, id, shown},
           {"refresh_chat false", id, {false, true, false}, false, {"tree(" + i + ")", "panel:" + i + ":21"}, id, shown},
           {"intel mode", id, {}, true, {"tree(" + i + ")", "panel:" + i + ":21"}, id, shown},
           {"deleted customer", gone, {}, false, QStringList{"tree(" + g + ")"} + empty, NO_CUSTOMER, ""},
       }) {
    calls.clear();
    // A leftover title and a visible bar make sure that an empty result really comes from the
    // refresh clearing them.
    title.setText(Q("旧标题"));
    next_bar.show();
    (c.intel ? btn_intel : btn_customer).setChecked(true);
    refresh->_refresh_all_ui(c.cid, c.o);
    EXPECT_EQ(calls, c.calls) << c.what;
    EXPECT_EQ(cur, c.after) << c.what;
    EXPECT_EQ(title.text(), c.title) << c.what;
    // The next-step bar has to be visible exactly when a customer is left open.
    EXPECT_EQ(next_bar.isHidden(), !c.after.has_value()) << c.what;
  }
}

TEST_F(TreeActionsTest, AFailingProfileReadOrFillIsLoggedAndTheChatStillOpens) {
  const qint64 id = add("", "宁波甲机械", "Pumps");
  const QString i = QString::number(id);
  {
    test::LogCapture log;
    // The panel throws halfway through the refresh. The error must end up in one log line, and the
    // chat must open all the same.
    panel_fault = true;
    refresh->_refresh_all_ui(id);
    EXPECT_EQ(log.count(Q("[完整档案填充失败] panel broke")), 1);
    EXPECT_TRUE(calls.contains("chat:" + i + ":Pumps"));
    panel_fault = false;
  }
  // A read of the 21 columns that fails: the brief row's values stay on screen.
  auto c = conn();
  // SQLite looks up an unqualified table name among the temp tables first, so this one hides the
  // real customers table on its connection. It has the five columns of the brief read but lacks
  // others that the full read asks for, so the first succeeds and the second fails.
  c->execute(Q("CREATE TEMP TABLE customers AS SELECT id, name, full_name, product_line, exhibition_ids FROM main.customers"));
  c->commit();
  calls.clear();
  test::LogCapture log;
  refresh->_refresh_all_ui(id);
  EXPECT_EQ(log.count(Q("[完整档案填充失败] ")), 1);
  EXPECT_EQ(title.text(), Q("宁波甲机械"));  // no contact: no dangling separator
  EXPECT_EQ(labels["name"]->full_text(), Q("—"));
  EXPECT_EQ(labels["product_line"]->full_text(), Q("Pumps"));
  // There is no panel entry, because the full row could not be read, but the chat and the
  // highlight follow as usual.
  EXPECT_EQ(calls, (QStringList{"tree(" + i + ")", "chat:" + i + ":Pumps", "highlight(" + i + ")"}));
  // Removes the cover, so that later statements on this connection reach the real table again.
  c->execute(Q("DROP TABLE temp.customers"));
  c->commit();
}

TEST_F(TreeActionsTest, OpeningByIdRendersUnderTheLineOrUnclassified) {
  const qint64 pumps = add("A", "a", "Pumps");
  const qint64 blank = add("B", "b", "");
  const qint64 null_line = add_customer({{Q("name"), Q("C")}});
  struct Case {
    CustomerId cid;
    QStringList calls;
  };
  const auto s = [](qint64 v) { return QString::number(v); };
  // An empty or unset line opens the page under 未分类. Unlike a full refresh, opening by id does not
  // require the row to exist: 9999 still becomes the current customer and gets a chat page. No id
  // and 0 do nothing.
  for (const Case& c : std::vector<Case>{
           {pumps, {"chat:" + s(pumps) + ":Pumps", "highlight(" + s(pumps) + ")"}},
           {blank, {"chat:" + s(blank) + ":未分类", "highlight(" + s(blank) + ")"}},
           {null_line, {"chat:" + s(null_line) + ":未分类", "highlight(" + s(null_line) + ")"}},
           {qint64(9999), {"chat:9999:未分类", "highlight(9999)"}},
           {NO_CUSTOMER, {}},
           {qint64(0), {}},
       }) {
    calls.clear();
    // A known earlier customer, so that the two ignored ids can be seen to leave the open one
    // alone.
    cur = qint64(77);
    refresh->select_customer_by_id(c.cid);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(cur, c.calls.isEmpty() ? CustomerId(77) : c.cid);
  }
  test::LogCapture log;
  chat_fault = true;
  calls.clear();
  refresh->select_customer_by_id(pumps);
  EXPECT_EQ(log.count(Q("🚨 _render_customer_chat_area 崩溃: page broke")), 1);
  // The chat failure is caught inside the opening, so the tree still highlights the customer.
  EXPECT_EQ(calls.last(), "highlight(" + s(pumps) + ")");
}

// ---------------------------------------------------------------- pin and move

TEST_F(TreeActionsTest, PinFlipsTheFlagAndOpensTheCustomer) {
  struct Case {
    QVariant before;
    int after;
  };
  // NULL and 0 count as not pinned and become 1. Every other value counts as pinned and becomes 0,
  // as the 5 shows.
  for (const Case& c : std::vector<Case>{{QVariant(), 1}, {0, 1}, {1, 0}, {5, 0}}) {
    const qint64 id = add("A", "a", "Pumps");
    conn()->execute(Q("UPDATE customers SET is_pinned = ? WHERE id = ?"), {c.before, id});
    conn()->commit();
    calls.clear();
    actions->_toggle_pin_customer(id);
    EXPECT_EQ(scalar(Q("SELECT is_pinned FROM customers WHERE id = ?"), {id}), c.after);
    EXPECT_EQ(cur, id);
    EXPECT_EQ(calls.count("chat:" + QString::number(id) + ":Pumps"), 2);  // the refresh's, then its own
  }
  // A customer deleted meanwhile: nothing written or logged, the empty state.
  test::LogCapture log;
  calls.clear();
  actions->_toggle_pin_customer(4242);
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(calls, (QStringList{"tree(4242)", "welcome", "clear"}));
  EXPECT_EQ(cur, NO_CUSTOMER);
}

TEST_F(TreeActionsTest, MoveStoresTheLineClearsTheSearchQuietlyAndTellsTheUser) {
  const qint64 id = add("A", "a", "Pumps");
  // The panel's 主营 row shows the main product, as the refresh writes it.
  refresh->hooks._update_profile_panel_ui = [this](const QVariantList& row) {
    calls << "panel:" + row.value(0).toString() + ":" + QString::number(row.size());
    labels["product_line"]->setText(Q("离心泵"));
  };
  int searches = 0;
  QObject::connect(&search, &QLineEdit::textChanged, [&] { ++searches; });
  struct Case {
    const char* search_text;
    const char* line;
  };
  for (const Case& c : std::vector<Case>{{"  ", "Valves"}, {"", "Valves"}, {"abc", "未分类"}}) {
    // The test's own typing is muted, so the counter sees only signals caused by the move. It has
    // to end at 0: clearing the search with signals on would tell its listeners of a change in the
    // middle of the move.
    search.blockSignals(true);
    search.setText(Q(c.search_text));
    search.blockSignals(false);
    calls.clear();
    actions->_move_customer_to_line(id, Q(c.line));
    const QString i = QString::number(id), line = Q(c.line);
    EXPECT_EQ(text(Q("SELECT product_line FROM customers WHERE id = ?"), {id}), line);
    EXPECT_TRUE(search.text().isEmpty());
    // The whole sequence matters: the refresh runs first and already sees the new line, then the
    // ammo list is loaded for that line, and the toast closes the move. 未分类 is accepted as a
    // target like any other line.
    EXPECT_EQ(calls, (QStringList{"tree(" + i + ")", "panel:" + i + ":21", "chat:" + i + ":" + line,
                                  "highlight(" + i + ")", "ammo:" + line, "toast:✅ 已成功移动客户至【" + line + "】"}));
    EXPECT_EQ(labels["product_line"]->full_text(), Q("离心泵"));
  }
  EXPECT_EQ(searches, 0);
  // The move is the user's filing: a report's pick leaves it alone.
  DbCursor cur = conn()->cursor();
  // The move leaves a mark that the line was chosen by hand, while a customer created with a line
  // has none.
  EXPECT_TRUE(product_line_set_by_hand(cur, id));
  EXPECT_FALSE(product_line_set_by_hand(cur, add("B", "b", "Pumps")));
}

TEST_F(TreeActionsTest, MovingACustomerDeletedMeanwhileIsNoSuccessButLeavesTheTree) {
  const qint64 open = add("A", "a", "Pumps");
  cur = open;
  calls.clear();
  search.setText(Q("abc"));
  // The update finds no row for this id. The tree is still rebuilt so that the dead row
  // disappears, but with the customer who is open now, and that customer stays open.
  actions->_move_customer_to_line(4242, Q("Valves"));
  EXPECT_FALSE(calls.join('\n').contains("toast:"));
  EXPECT_TRUE(calls.contains("tree(" + QString::number(open) + ")"));
  EXPECT_EQ(cur, open);
}

TEST_F(TreeActionsTest, AMoveTheDatabaseRefusesShowsTheBoxAndRefreshesNothing) {
  const qint64 id = add("A", "a", "Pumps");
  std::shared_ptr<DbConnection> other = _open_raw_connection();
  // A second connection takes SQLite's write lock at once, so the move's own write is refused as
  // busy until the rollback below.
  other->execute(Q("BEGIN IMMEDIATE"));
  search.setText(Q("abc"));
  calls.clear();
  QString box;
  test::ModalScript script;
  // The box is modal and holds up the move until it is answered, so the answer has to be queued
  // before the move starts. The step returns false for a widget that is not the expected box.
  script.then([&](QWidget* w) {
    auto* m = qobject_cast<MsgBox*>(w);
    if (!m) return false;
    box = m->windowTitle() + "|" + m->text_lbl->text();
    m->btn_ok->click();
    return true;
  });
  test::LogCapture log;
  actions->_move_customer_to_line(id, Q("Valves"));
  other->rollback();
  EXPECT_EQ(log.count(Q("[移动分组失败] ")), 1);
  EXPECT_EQ(box, Q("移动失败|数据库正忙或更新失败，客户未能移动到目标分组，请稍后重试。"));
  // After a failed write nothing is redrawn and the search text stays, so the user sees the same
  // list and can try again.
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_EQ(search.text(), Q("abc"));
  EXPECT_EQ(text(Q("SELECT product_line FROM customers WHERE id = ?"), {id}), Q("Pumps"));
}

// ---------------------------------------------------------------- drag and drop

TEST_F(TreeActionsTest, DropsMoveToTheGroupUnderTheCursorAndRefuseTheRest) {
  const qint64 id = add("A", "a", "Valves");
  tree.resize(400, 600);
  // The headers carry counts and a badge as in the real tree; the drop has to cut them down to the
  // bare group name before it stores anything.
  QTreeWidgetItem* machinery = header("▼  Machinery   (2)");
  QTreeWidgetItem* pumps = header("▼  Pumps   (5) 📡 2", machinery);
  QTreeWidgetItem* valves = header("▼  Valves   (1)");
  QTreeWidgetItem* unclassified = header("▼  未分类   (3)");
  QTreeWidgetItem* add_row = header("▼  ADD_PL_x (1)");
  QTreeWidgetItem* me = row(valves, Q("A"), id);
  QTreeWidgetItem* other = row(valves, Q("B"), qint64(id + 100));
  QTreeWidgetItem* under_root = row(pumps, Q("C"), qint64(id + 200));
  QTreeWidgetItem* special = row(nullptr, Q("➕"), Q("ADD_PL_PROJECT"));
  tree.expandAll();
  tree.show();

  // A line under an industry root files the customer under that industry too.
  struct Case {
    const char* what;
    QTreeWidgetItem* target;  // none: empty space
    QTreeWidgetItem* dragged;
    const char* moved_to;     // empty: refused
    const char* industry;
  };
  // A customer row stands for the group above it. Only a line below an industry root changes the
  // industry as well: dropping on Pumps stores Pumps and Machinery, while a top-level group, even
  // Machinery itself, stores its name as the line and leaves 机械 in place. Refused are rows with
  // data but no parent, names starting with ADD_PL, empty space, and a dragged item that is no
  // customer.
  for (const Case& c : std::vector<Case>{{"product-line header", pumps, me, "Pumps", "Machinery"},
                                         {"customer row of a line under a root", under_root, me, "Pumps", "Machinery"},
                                         {"unclassified header", unclassified, me, "未分类", "机械"},
                                         {"industry root", machinery, me, "Machinery", "机械"},
                                         {"customer row of a group", other, me, "Valves", "机械"},
                                         {"its own row", me, me, "Valves", "机械"},
                                         {"row with data, no parent", special, me, "", "机械"},
                                         {"add header", add_row, me, "", "机械"},
                                         {"empty space", nullptr, me, "", "机械"},
                                         {"a header dragged", pumps, valves, "", "机械"}}) {
    // Moves the clock well past the drop guard, so that each case is judged by its target and not
    // by the time since the previous drop.
    now_ms += 1000;
    // Undoes the industry change of an earlier case; otherwise "机械" could not be told from an
    // industry left over.
    conn()->execute(Q("UPDATE customers SET industry = '机械' WHERE id = ?"), {id});
    conn()->commit();
    tree.setCurrentItem(c.dragged);
    const QPoint p = c.target ? at(c.target) : QPoint(5, 590);
    QMimeData mime;
    QDropEvent ev(p, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Starts the event as ignored, so an accepted event can only come from the handler.
    ev.ignore();
    calls.clear();
    // The handler reports the event as handled even when it refuses the drop, so the tree's own
    // drop code does not move items around.
    EXPECT_TRUE(actions->_tree_drop_event(&ev)) << c.what;
    EXPECT_EQ(actions->_last_drop_time, now_ms) << c.what;
    const QString line = Q(c.moved_to);
    EXPECT_EQ(ev.isAccepted(), !line.isEmpty()) << c.what;
    if (line.isEmpty()) continue;
    // With a move action Qt's item view would delete the dragged row from the source once the drag
    // ends. Changing the action to ignore leaves the row to the rebuild.
    EXPECT_EQ(ev.dropAction(), Qt::IgnoreAction);
    const QString toast = "toast:✅ 已成功移动客户至【" + line + "】";
    // The move may run after the handler has returned, so the test waits. The toast is the last
    // step of a move, so once it is there the database holds the result.
    ASSERT_TRUE(test::wait_until([&] { return calls.contains(toast); })) << c.what;
    EXPECT_EQ(text(Q("SELECT product_line FROM customers WHERE id = ?"), {id}), line);
    EXPECT_EQ(text(Q("SELECT industry FROM customers WHERE id = ?"), {id}), Q(c.industry)) << c.what;
  }

  // The guard: a drop inside the interval is refused and keeps the time; a refused drop counts.
  struct Guard {
    qint64 after;
    bool passes;
  };
  tree.setCurrentItem(me);
  // The interval is 500 ms, counted from the last drop that got through. After the first drop at
  // +1000, the tries at +300 and +499 are refused and leave the time alone, so the last one is
  // still measured from the same moment and passes at exactly 500.
  for (const Guard& g : std::vector<Guard>{{1000, true}, {300, false}, {499, false}, {500, true}}) {
    const std::optional<qint64> before = actions->_last_drop_time;
    now_ms = *before + g.after;
    QMimeData mime;
    QDropEvent ev(QPoint(5, 590), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    actions->_tree_drop_event(&ev);
    EXPECT_EQ(actions->_last_drop_time, g.passes ? now_ms : *before) << g.after;
  }

  // Dragging over a customer or special row offers no drop; headers and space go to the tree.
  for (auto [target, handled] : std::vector<std::pair<QTreeWidgetItem*, bool>>{
           {me, true}, {special, true}, {pumps, false}, {nullptr, false}}) {
    QMimeData mime;
    QDragMoveEvent ev(target ? at(target) : QPoint(5, 590), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Accepted beforehand, so that the refusal on customer and special rows must come from the
    // handler. A result of false hands the event on to the tree's own drag code.
    ev.accept();
    EXPECT_EQ(actions->_tree_drag_move_event(&ev), handled);
    if (handled) {
      EXPECT_FALSE(ev.isAccepted());
    }
  }
}

// ---------------------------------------------------------------- groups

// Answers the next input dialog with `text` (none: cancel).
void answer_input(test::ModalScript& s, std::optional<QString> text) {
  // The step runs later, when the dialog opens, so the text is copied into it. Typing and
  // confirming go through the dialog's own input and handler, and a missing text stands for
  // cancelling.
  s.then([text](QWidget* w) {
    auto* d = qobject_cast<SimpleInputDialog*>(w);
    if (!d) return false;
    if (!text) {
      d->reject();
    } else {
      d->input->setText(*text);
      d->_on_ok();
    }
    return true;
  });
}
// Answers the next message box with "确定" (or "取消"), noting its text.
void answer_box(test::ModalScript& s, bool ok, QString* seen = nullptr) {
  // A notice may have no cancel button; then the OK button is pressed whatever `ok` says. `seen`
  // is written when the box appears, so the string it points to must still exist at that time.
  s.then([ok, seen](QWidget* w) {
    auto* m = qobject_cast<MsgBox*>(w);
    if (!m) return false;
    if (seen) *seen = m->windowTitle() + "|" + m->text_lbl->text();
    (ok || !m->btn_cancel ? m->btn_ok : m->btn_cancel)->click();
    return true;
  });
}

TEST_F(TreeActionsTest, AddingLinesKeepsTheSettingsListsWithoutDuplicates) {
  // Starts with no list for the project edition and with a wrong type under the other key. Adding
  // project lines has to work all the same and create its list.
  CONFIG.erase("project_custom_product_lines");
  CONFIG.set("custom_product_lines", "not a map");
  struct Case {
    std::optional<QString> typed;
    const char* project_after;
    bool rebuilt;
  };
  // Names are trimmed before they are compared and stored. A name already present changes nothing
  // in the list but still rebuilds the tree. Cancelling, or typing only blanks, including the
  // full-width one, does neither.
  for (const Case& c : std::vector<Case>{{Q("  泵阀  "), R"(["泵阀"])", true},
                                         {Q("泵阀"), R"(["泵阀"])", true},
                                         {std::nullopt, R"(["泵阀"])", false},
                                         {Q(" \u3000 "), R"(["泵阀"])", false},
                                         {Q("Kit (3)"), R"j(["泵阀","Kit (3)"])j", true}}) {
    test::ModalScript s;
    answer_input(s, c.typed);
    calls.clear();
    actions->_add_project_product_line();
    EXPECT_EQ(CONFIG.get("project_custom_product_lines").dump(), ojson::parse(c.project_after).dump());
    EXPECT_EQ(calls, c.rebuilt ? QStringList{"project_tree"} : QStringList{});
  }
  // Pumps starts out hidden. Adding it takes it off the hidden list and puts it on the added one,
  // the second try adds no duplicate, and Gears follows at the end. Valves was not named and stays
  // hidden.
  CONFIG.set("custom_product_lines", ojson{{"机械", {{"added", {"Seals"}}, {"hidden", {"Pumps", "Valves"}}}}});
  for (const char* name : {"Pumps", "Pumps", "Gears"}) {
    test::ModalScript s;
    answer_input(s, Q(name));
    actions->_add_matrix_product_line(Q("机械"));
  }
  EXPECT_EQ(CONFIG.get("custom_product_lines")["机械"].dump(),
            ojson::parse(R"({"added":["Seals","Pumps","Gears"],"hidden":["Valves"]})").dump());
  // Reads the settings file itself, because a change kept only in memory would be lost at the next
  // start.
  QFile saved(QStringLiteral("config/config.json"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(saved.readAll()).contains(Q("Gears")));
}

TEST_F(TreeActionsTest, RemovingALineFilesOnlyThatIndustrysCustomersAsUnclassified) {
  // The dictionary knows this industry by a key with a suffix, while the bar uses the short name.
  // A removal has to find the customers filed under either form.
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"机械 (JX)": {"categories": {"Pumps": [], "Valves": []}}}})J"));
  CONFIG.set("focus_industries", ojson{"机械"});
  CONFIG.set("custom_product_lines", ojson{{"机械", {{"added", {"Seals"}}, {"hidden", ojson::array()}}}});
  const qint64 here = add_customer({{Q("product_line"), Q("Pumps")}, {Q("product_subline"), Q("离心泵")}, {Q("industry"), Q("机械")}});
  // Filed under the dictionary's key, the tree lists it under 机械 too.
  const qint64 keyed = add_customer({{Q("product_line"), Q("Pumps")}, {Q("industry"), Q("机械 (JX)")}});
  // The same line in another industry, to show that the removal is limited to customers of the
  // named industry.
  const qint64 elsewhere = add_customer({{Q("product_line"), Q("Pumps")}, {Q("product_subline"), Q("计量泵")}, {Q("industry"), Q("化工")}});
  QString question;
  struct Case {
    const char* line;
    bool ok;
    const char* record;
  };
  // Cancelling changes nothing. A line from the dictionary can only be hidden, and hiding it twice
  // records it once. Seals was added by hand, so removing it takes it off the added list and does
  // not put it on the hidden one.
  for (const Case& c : std::vector<Case>{{"Pumps", false, R"({"added":["Seals"],"hidden":[]})"},
                                         {"Pumps", true, R"({"added":["Seals"],"hidden":["Pumps"]})"},
                                         {"Pumps", true, R"({"added":["Seals"],"hidden":["Pumps"]})"},
                                         {"Seals", true, R"({"added":[],"hidden":["Pumps"]})"}}) {
    test::ModalScript s;
    answer_box(s, c.ok, &question);
    calls.clear();
    bool done = false;
    auto conn_done = QObject::connect(actions.get(), &TreeActions::removal_done, [&] { done = true; });
    actions->_remove_matrix_product_line(Q("机械"), Q(c.line));
    if (c.ok) {
      // The customers are refiled after the call has returned, so settings, calls and rows are
      // checked only once removal_done has arrived.
      ASSERT_TRUE(test::wait_until([&] { return done; }));
    }
    // The connected function refers to this round's `done`, so it must be cut off before that
    // variable goes out of scope.
    QObject::disconnect(conn_done);
    EXPECT_EQ(CONFIG.get("custom_product_lines")["机械"].dump(), ojson::parse(c.record).dump());
    EXPECT_EQ(calls, c.ok ? QStringList{"matrix_tree"} : QStringList{});
  }
  EXPECT_EQ(question, Q("移除产品线|确定移除「机械」下的产品线「Seals」吗？\n该产品线下的客户将被放入【未分类】。"));
  // The subline is emptied together with the line, since 离心泵 would make no sense below 未分类.
  EXPECT_EQ(text(Q("SELECT product_line || '/' || product_subline FROM customers WHERE id = ?"), {here}), Q("未分类/"));
  EXPECT_EQ(text(Q("SELECT product_line FROM customers WHERE id = ?"), {keyed}), Q("未分类"));
  EXPECT_EQ(text(Q("SELECT product_line || '/' || product_subline FROM customers WHERE id = ?"), {elsewhere}),
            Q("Pumps/计量泵"));
}

TEST_F(TreeActionsTest, RemovingAnIndustryRunsWhileAnotherThreadHoldsTheWriteLock) {
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"机械 (JX)": {"categories": {"Pumps": []}}, "化工": {}}})J"));
  CONFIG.set("focus_industries", ojson{"机械", "化工"});
  CONFIG.set("current_industry", "机械");
  const qint64 a = add_customer({{Q("product_line"), Q("Pumps")}, {Q("product_subline"), Q("离心泵")}, {Q("industry"), Q("机械")}});
  const qint64 keyed = add_customer({{Q("product_line"), Q("Pumps")}, {Q("industry"), Q("机械 (JX)")}});
  const qint64 b = add("B", "b", "Pumps", "化工");

  std::mutex m;
  std::condition_variable cv;
  bool held = false, release = false;
  // The thread takes the write lock and then waits for `release`. Waiting on the condition gives
  // up only the mutex `m`, not the write lock, so the database stays locked for other writers
  // while the main thread goes on.
  std::thread holder([&] {
    WriteGuard lock;
    std::unique_lock<std::mutex> l(m);
    held = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  });
  {
    // Waits until the lock is really taken; otherwise the removal might get in first and the test
    // would show nothing.
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return held; });
  }
  test::LogCapture log;
  bool done = false;
  QObject::connect(actions.get(), &TreeActions::removal_done, [&] { done = true; });
  {
    test::ModalScript s;
    answer_box(s, true);
    // The settings are changed before the call returns, while moving the customers has to wait for
    // the write lock off the calling thread. If the call waited for the lock itself, the test
    // would hang here, because only this thread can release it.
    actions->_remove_matrix_industry(Q("机械"));  // returns while the lock is held elsewhere
  }
  EXPECT_EQ(CONFIG.get("focus_industries").dump(), ojson{"化工"}.dump());
  // The removed industry was the working one, so the first industry left takes its place.
  EXPECT_EQ(CONFIG.get_string("current_industry"), Q("化工"));
  EXPECT_FALSE(done);
  {
    std::lock_guard<std::mutex> l(m);
    // Set under the same mutex the waiting thread uses, so that the wake-up below cannot slip in
    // between its check and its wait.
    release = true;
  }
  cv.notify_all();
  holder.join();
  ASSERT_TRUE(test::wait_until([&] { return done; }));
  EXPECT_EQ(calls, QStringList{"setup_matrix"});
  EXPECT_EQ(log.count(Q("[移除行业] 机械 下 2 个客户已移入未分类")), 1);
  // The customer under the short name and the one under the dictionary's key both lose industry,
  // line and subline.
  for (const qint64 moved : {a, keyed})
    EXPECT_EQ(text(Q("SELECT industry || '/' || product_line || '/' || product_subline FROM customers WHERE id = ?"), {moved}),
              Q("未分类/未分类/"));
  EXPECT_EQ(text(Q("SELECT industry FROM customers WHERE id = ?"), {b}), Q("化工"));

  // The last focus industry stays, with the notice; nothing is saved or moved.
  QString notice;
  calls.clear();
  {
    test::ModalScript s;
    answer_box(s, true);
    // Two boxes come one after the other: first the question, which is confirmed, then the notice
    // that refuses. The answers are used in the order they are queued.
    answer_box(s, true, &notice);
    actions->_remove_matrix_industry(Q("化工"));
  }
  EXPECT_EQ(notice, Q("提示|至少要保留一个行业，否则左侧客户无处安放。"));
  EXPECT_EQ(CONFIG.get("focus_industries").dump(), ojson{"化工"}.dump());
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_EQ(text(Q("SELECT industry FROM customers WHERE id = ?"), {b}), Q("化工"));
}

// An industry on the bar under two spellings (the start guide's name and the dictionary's
// key, as older settings files hold them): hiding one root leaves the customers the other
// takes with their industry and line; only what no industry left on the bar takes moves.
TEST_F(TreeActionsTest, HidingARootMovesOnlyTheCustomersNoIndustryLeftOnTheBarTakes) {
  // The keys carry a code in brackets, and the customers below are filed under either the plain
  // name or the full key. 家电3C is missing on purpose, as an industry the dictionary does not know.
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"工业机械 (IME)": {"categories": {"A2 智能制造及自动化": []}},
                                                   "电力新能源 (PNE)": {"categories": {"光伏": []}}}})J"));
  const char* const line = "A2 智能制造及自动化";
  struct Case {
    const char* what;
    std::vector<const char*> focus;
    const char* hide;
    std::vector<const char*> left;
    // industry|line of the customers filed as 工业机械, 工业机械 (IME), 电力新能源 (PNE), 家电3C
    std::vector<QString> after;
    int moved;
  };
  const QString name = Q("工业机械|") + line, key = Q("工业机械 (IME)|") + line, pne = Q("电力新能源 (PNE)|光伏"),
                home = Q("家电3C|小家电"), none = Q("未分类|未分类");
  // If the plain name stays, it also takes customers filed under the key, so nothing changes. If
  // only the key stays, customers filed under the name are refiled under the key but keep their
  // line, and that does not count as moved. With neither left, both go to 未分类, which gives 2.
  // Customers of industries that were not hidden stay as they are, even if no root on the bar
  // shows them.
  for (const Case& c : std::vector<Case>{
           {"the key's root, its name stays", {"工业机械", "工业机械 (IME)", "家电3C"}, "工业机械 (IME)",
            {"工业机械", "家电3C"}, {name, key, pne, home}, 0},
           {"the name's root, its key stays", {"工业机械", "工业机械 (IME)", "家电3C"}, "工业机械",
            {"工业机械 (IME)", "家电3C"}, {key, key, pne, home}, 0},
           {"the one spelling on the bar", {"工业机械", "家电3C"}, "工业机械", {"家电3C"}, {none, none, pne, home}, 2},
           {"a root without a key", {"电力新能源", "家电3C"}, "家电3C", {"电力新能源"}, {name, key, pne, none}, 1},
           {"a key's root, nothing under its name", {"工业机械 (IME)", "电力新能源 (PNE)", "电力新能源"},
            "电力新能源 (PNE)", {"工业机械 (IME)", "电力新能源"}, {name, key, pne, home}, 0},
       }) {
    SCOPED_TRACE(c.what);
    conn()->execute(Q("DELETE FROM customers"));
    conn()->commit();
    QList<qint64> ids;
    // The ids are collected in the order of the expected values in `after`, which are compared by
    // position below.
    for (const char* filed : {"工业机械", "工业机械 (IME)"}) ids << add("客户", "公司", line, filed);
    ids << add("客户", "公司", "光伏", "电力新能源 (PNE)") << add("客户", "公司", "小家电", "家电3C");
    ojson focus = ojson::array();
    for (const char* f : c.focus) focus.push_back(f);
    CONFIG.set("focus_industries", focus);
    // Makes the hidden industry the working one, so each case also checks that the first remaining
    // entry takes over.
    CONFIG.set("current_industry", c.hide);
    test::LogCapture log;
    bool done = false;
    auto on_done = QObject::connect(actions.get(), &TreeActions::removal_done, [&] { done = true; });
    {
      test::ModalScript s;
      answer_box(s, true);
      actions->_remove_matrix_industry(Q(c.hide));
    }
    ASSERT_TRUE(test::wait_until([&] { return done; }));
    QObject::disconnect(on_done);
    ojson left = ojson::array();
    for (const char* f : c.left) left.push_back(f);
    EXPECT_EQ(CONFIG.get("focus_industries").dump(), left.dump());
    EXPECT_EQ(CONFIG.get_string("current_industry"), Q(c.left.front()));
    for (int k = 0; k < ids.size(); ++k)
      EXPECT_EQ(text(Q("SELECT industry || '|' || product_line FROM customers WHERE id = ?"), {ids[k]}), c.after[k]) << k;
    const QString logged = Q("[移除行业] ") + c.hide + Q(" 下 ") + QString::number(c.moved) + Q(" 个客户已移入未分类");
    // No line is logged when nobody was moved to 未分类, not even one with a count of 0. The second
    // check then pins down the exact text and number.
    EXPECT_EQ(log.count(Q("[移除行业] ")), c.moved ? 1 : 0);
    EXPECT_EQ(log.count(logged), c.moved ? 1 : 0);
  }
}

// ---------------------------------------------------------------- sticky bar

TEST_F(TreeActionsTest, StickyBarNamesTheGroupScrolledAwayAndCollapsesIt) {
  // Without the column header the rows start at the top edge, and at 200 pixels the 40 rows of a
  // group are far too many to fit, so a group header can be scrolled out of view.
  tree.setHeaderHidden(true);
  tree.resize(300, 200);
  tree.show();
  QTreeWidgetItem* g1 = header("▼  Pumps   (40)");
  for (int k = 0; k < 40; ++k) row(g1, "c" + QString::number(k), qint64(k + 1));
  // Has no arrow of its own. The bar puts one in front, while the first group's text already has
  // one and must not get a second.
  QTreeWidgetItem* plain = header("Valves (3)");
  for (int k = 0; k < 40; ++k) row(plain, "v" + QString::number(k), qint64(k + 100));
  g1->setExpanded(true);
  plain->setExpanded(true);

  actions->_collapse_current_group();  // before any group was shown: nothing
  actions->_update_left_sticky();
  EXPECT_TRUE(bar.isHidden());  // the header is at the top
  tree.scrollToItem(g1->child(20), QAbstractItemView::PositionAtTop);
  actions->_update_left_sticky();
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar_label.text(), Q("▼  Pumps   (40)"));
  tree.scrollToItem(plain->child(20), QAbstractItemView::PositionAtTop);
  actions->_update_left_sticky();
  EXPECT_EQ(bar_label.text(), Q("▼  Valves (3)"));

  // Collapses the group the bar named last, Valves, and leaves the other one open.
  actions->_collapse_current_group();
  EXPECT_FALSE(plain->isExpanded());
  EXPECT_TRUE(g1->isExpanded());

  // A rebuild while the bar showed: the remembered group is gone, not touched.
  tree.scrollToItem(g1->child(20), QAbstractItemView::PositionAtTop);
  actions->_update_left_sticky();
  ASSERT_FALSE(bar.isHidden());
  // Clearing the tree deletes its items, including the group the bar remembers. The collapse has
  // to notice this without using the old item; it writes one log line and goes on.
  tree.clear();
  test::LogCapture log;
  actions->_collapse_current_group();
  EXPECT_EQ(log.count(Q("[收起分组失败] ")), 1);
  actions->_update_left_sticky();
  EXPECT_TRUE(bar.isHidden());  // an empty tree
}

// ---------------------------------------------------------------- menu

TEST_F(TreeActionsTest, MenuEntriesByRowKindAndEdition) {
  tree.resize(400, 600);
  tree.show();
  QTreeWidgetItem* machinery = header("▼  Machinery   (2)");
  QTreeWidgetItem* pumps = header("▼  Pumps   (5) 📡 2", machinery);
  QTreeWidgetItem* nested_unclassified = header("▼  未分类   (1)", machinery);
  QTreeWidgetItem* unclassified = header("▼  未分类   (3) 📡 1");
  QTreeWidgetItem* add_row = row(machinery, Q("➕"), Q("ADD_PL_Machinery"));
  QTreeWidgetItem* reclass = row(nullptr, Q("♻"), Q("RECLASS_MODE"));
  tree.expandAll();
  // Hiding belongs to the industry edition alone. In any other edition, or with the key absent or
  // empty, a top-level header offers only the adding of a line.
  const QStringList industry_menu = {"➕ 添加自定义产品线", "---", "🙈 隐藏该行业「Machinery」"};
  const QStringList project_menu = {"➕ 添加自定义产品线"};
  struct Case {
    const char* what;
    std::optional<const char*> view_mode;  // none: key absent
    QTreeWidgetItem* item;
    QStringList menu;
  };
  // A header without a parent counts as an industry, and one below it as a product line, which can
  // be removed in the project edition too. The 未分类 group gets no menu at either level, because it
  // is where removed customers end up. Rows whose data is a text instead of an id get none either.
  for (const Case& c : std::vector<Case>{
           {"empty space", "industry", nullptr, {"(no menu)"}},
           {"add row", "industry", add_row, {"(no menu)"}},
           {"reclassify row", "project", reclass, {"(no menu)"}},
           {"unclassified root", "industry", unclassified, {"(no menu)"}},
           {"unclassified line", "industry", nested_unclassified, {"(no menu)"}},
           {"industry header", "industry", machinery, industry_menu},
           {"project header", "project", machinery, project_menu},
           {"key absent", std::nullopt, machinery, project_menu},
           {"custom edition", "custom", machinery, project_menu},
           {"empty edition", "", machinery, project_menu},
           {"line header", "project", pumps, {"🗑 移除该产品线「Pumps」"}},
       }) {
    c.view_mode ? CONFIG.set("view_mode", *c.view_mode) : CONFIG.erase("view_mode");
    EXPECT_EQ(menu_at(c.item ? at(c.item) : QPoint(5, 590)), c.menu) << c.what;
  }
  CONFIG.set("view_mode", "industry");
  calls.clear();
  CONFIG.set("focus_industries", ojson{"Machinery", "化工"});
  {
    test::ModalScript s;
    // Picks the entry and then cancels, so the path from menu to question is walked while the
    // settings stay unchanged for the steps that follow.
    answer_box(s, false);
    menu_at(at(machinery), Q("🙈 隐藏该行业「Machinery」"));
  }
  {
    test::ModalScript s;
    answer_input(s, std::nullopt);
    menu_at(at(machinery), Q("➕ 添加自定义产品线"));
  }
  CONFIG.set("view_mode", "project");
  QString question;
  {
    test::ModalScript s;
    answer_box(s, false, &question);
    menu_at(at(pumps), Q("🗑 移除该产品线「Pumps」"));
  }
  // The industry comes from the parent header and the line from the clicked one, both without
  // arrow, count and badge.
  EXPECT_EQ(question, Q("移除产品线|确定移除「Machinery」下的产品线「Pumps」吗？\n该产品线下的客户将被放入【未分类】。"));
}

TEST_F(TreeActionsTest, CustomerMenuBindsItsValuesAndCountsOnlySelectedCustomers) {
  tree.resize(400, 600);
  tree.show();
  const qint64 a = add("A", "a", "Pumps"), b = add("B", "b", "Pumps"), c3 = add("C", "c", "Pumps");
  conn()->execute(Q("UPDATE customers SET is_pinned = 1 WHERE id = ?"), {a});
  conn()->commit();
  QTreeWidgetItem* g = header("▼  Pumps   (4)");
  QTreeWidgetItem* ra = row(g, Q("A"), a);
  QTreeWidgetItem* rb = row(g, Q("B"), b);
  QTreeWidgetItem* rc = row(g, Q("C"), c3);
  // The row of a customer who no longer exists still gets the customer menu, with the entry for
  // pinning.
  QTreeWidgetItem* rgone = row(g, Q("gone"), qint64(4242));
  QTreeWidgetItem* placeholder = row(g, Q("点击展开…"), Q("__PH__"));
  tree.expandAll();
  const QString sa = QString::number(a), sb = QString::number(b), sc = QString::number(c3);
  const auto menu_of = [](const char* pin, QStringList tail) {
    return QStringList{Q(pin), "---", "📁  移动到分组>[Pumps|Valves]", "🔄  重新搜索", "---", "⚔️ 模拟该客户演练", "---"} + tail;
  };
  struct Case {
    const char* what;
    QList<QTreeWidgetItem*> selected;
    QTreeWidgetItem* clicked;
    QStringList menu;
  };
  // The bulk entry needs two things: the clicked row is part of the selection, and the selection
  // holds more than one customer. Headers are not counted, so one customer plus the group header
  // offers just the single deletion. Customer A is pinned in the database, which turns its first
  // entry into unpinning.
  for (const Case& c : std::vector<Case>{
           {"three selected", {ra, rc, rb}, rb, menu_of("📌 置顶客户", {"🗑️  删除选中的 3 个客户", "🗑️  彻底删除此客户"})},
           {"clicked outside the selection", {ra, rb, rc}, rgone, menu_of("📌 置顶客户", {"🗑️  彻底删除此客户"})},
           {"one customer and headers", {ra, g}, ra, menu_of("📍 取消置顶", {"🗑️  彻底删除此客户"})},
           {"placeholder row", {}, placeholder, {"(no menu)"}},
       }) {
    tree.clearSelection();
    for (QTreeWidgetItem* it : c.selected) it->setSelected(true);
    EXPECT_EQ(menu_at(at(c.clicked)), c.menu) << c.what;
  }
  tree.clearSelection();
  for (QTreeWidgetItem* it : {ra, rb, rc}) it->setSelected(true);
  struct Pick {
    QTreeWidgetItem* clicked;
    const char* entry;
    QString call;
  };
  // The bulk entry passes on all selected ids, while the single entries act on the clicked row
  // alone, even though three rows are selected. Closing the menu without a choice calls nothing.
  for (const Pick& p : std::vector<Pick>{{rb, "🗑️  删除选中的 3 个客户", "bulk:" + sa + "," + sb + "," + sc},
                                         {rb, "🗑️  彻底删除此客户", "delete:" + sb},
                                         {ra, "🔄  重新搜索", "respecify:" + sa},
                                         {ra, "⚔️ 模拟该客户演练", "roleplay:" + sa},
                                         {ra, "", ""}}) {
    calls.clear();
    menu_at(at(p.clicked), Q(p.entry));
    EXPECT_EQ(calls, p.call.isEmpty() ? QStringList{} : QStringList{p.call}) << p.entry;
  }
  calls.clear();
  menu_at(at(ra), Q("📁  移动到分组>Pumps"));  // its own line is listed and moves
  EXPECT_TRUE(calls.contains("toast:✅ 已成功移动客户至【Pumps】"));
  calls.clear();
  menu_at(at(ra), Q("📍 取消置顶"));
  EXPECT_EQ(scalar(Q("SELECT is_pinned FROM customers WHERE id = ?"), {a}), 0);
}

// The move sub-menu lists the groups the tree files customers under: the industry tree
// shows each industry's own lines (its dictionary's, less the hidden, plus the added);
// the project tree the show dictionary's.
TEST_F(TreeActionsTest, TheMoveMenuListsTheGroupsTheTreeShowsInEachEdition) {
  tree.resize(400, 600);
  tree.show();
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"机械": {"categories": {"泵阀": ["泵"], "机床": ["车床"]}},
                                                   "化工": {"categories": {"涂料": ["油漆"]}}}})J"));
  // The industry's list comes out as its dictionary lines minus 机床 plus 夹具, so 泵阀 and 夹具.
  CONFIG.set("custom_product_lines", ojson::parse(R"J({"机械": {"hidden": ["机床"], "added": ["夹具"]}})J"));
  CONFIG.set("current_industry", "化工");
  // The industry edition's show dictionary has no lines of its own.
  set_INDUSTRY_DICT(ojson{{"categories", ojson::object()}});
  // With both show lists empty, entries in the industry edition can only come from the industry
  // dictionary and the custom lines.
  set_PRODUCT_LINES({});
  // All three rows are placed below the 机械 header, so differing menus prove that the customer's
  // stored industry decides and not the header above. The third has no industry and falls back to
  // the working one, 化工.
  const qint64 m = add("M", "m", "泵阀", "机械"), c = add("C", "c", "涂料", "化工"), none = add("N", "n", "", "");
  QTreeWidgetItem* g = header("▼  机械   (3)");
  QTreeWidgetItem* rm = row(g, Q("M"), m);
  QTreeWidgetItem* rc = row(g, Q("C"), c);
  QTreeWidgetItem* rn = row(g, Q("N"), none);
  tree.expandAll();
  const auto move_menu = [&](QTreeWidgetItem* it) {
    for (const QString& e : menu_at(at(it)))
      if (e.startsWith(Q("📁  移动到分组"))) return e;
    return QString();
  };
  struct Case {
    const char* what;
    const char* edition;
    QTreeWidgetItem* clicked;
    const char* menu;
  };
  for (const Case& k : std::vector<Case>{
           {"industry: its own industry's lines", "industry", rm, "📁  移动到分组>[泵阀|夹具]"},
           {"industry: another industry", "industry", rc, "📁  移动到分组>[涂料]"},
           {"industry: none of its own, the working one", "industry", rn, "📁  移动到分组>[涂料]"},
       })
    EXPECT_EQ(move_menu(k.clicked), Q(k.menu)) << k.what;
  // The same customer now gets the show dictionary's lines; neither the industry nor the hidden
  // and added lines play a part in the project edition.
  CONFIG.set("view_mode", "project");
  set_INDUSTRY_DICT(ojson{{"categories", {{"Pumps", ojson::array()}, {"Valves", ojson::array()}}}});
  EXPECT_EQ(move_menu(rm), Q("📁  移动到分组>[Pumps|Valves]"));

  CONFIG.set("view_mode", "industry");
  calls.clear();
  // A line that exists only in the settings must work as a target as well, down to the stored row
  // and the toast.
  menu_at(at(rm), Q("📁  移动到分组>夹具"));
  EXPECT_EQ(text(Q("SELECT product_line FROM customers WHERE id = ?"), {m}), Q("夹具"));
  EXPECT_TRUE(calls.contains("toast:✅ 已成功移动客户至【夹具】"));
}

}  // namespace
}  // namespace vm
