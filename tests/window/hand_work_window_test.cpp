// What the salesperson does by hand in the window, as a user does it: every kind of hand
// edit of an imported customer keeps it through the undo of its import, and customers
// picked with Ctrl and Shift in the tree stay picked past the click's delay and are
// deleted together.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config_store.h"
#include "customers/customer_tree_controller.h"
#include "customers/exhibition_binding.h"
#include "customers/more_info_dialog.h"
#include "customers/tree_actions.h"
#include "exhibitions/dictionaries.h"
#include "deletion/customer_deleter.h"
#include "imports/excel_import_controller.h"
#include "records/records_fixture.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/choice_dialog.h"
#include "widgets/edit_message_dialog.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"
#include "window/left_column.h"
#include "window/main_window.h"
#include "window/right_column.h"

namespace vm {
namespace {

using test::ModalScript;

QString U(const char* s) { return QString::fromUtf8(s); }

// Answers a one-line input dialog. For a dialog of another kind the step returns false and touches
// nothing.
ModalScript::Step type_line(const QString& text) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<SimpleInputDialog*>(w);
    if (!d) return false;
    d->input->setText(text);
    d->_on_ok();
    return true;
  };
}
ModalScript::Step pick(const QString& entry) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<ChoiceDialog*>(w);
    if (!d) return false;
    // An entry the box does not have gives index -1, which clears the choice; the edit then does
    // not happen as the case expects.
    d->combo->setCurrentIndex(d->combo->findText(entry));
    d->_on_ok();
    return true;
  };
}

// Runs `act` on the next popup menu while `open` waits in it.
void with_popup(const std::function<void(QMenu*)>& act, const std::function<void()>& open) {
  // open() blocks in the menu's own event loop, so the action has to be queued first; the timer
  // then fires inside that loop. Called after open(), it would come when the menu is already gone.
  QTimer::singleShot(0, [act] {
    test::wait_until([] { return QApplication::activePopupWidget() != nullptr; });
    if (auto* m = qobject_cast<QMenu*>(QApplication::activePopupWidget())) act(m);
  });
  open();
}

// Searches depth first for the exact text, icons and spaces included. An entry that matches is
// returned before its own submenu is looked at; null means that no level has it.
QAction* find_action(QMenu* menu, const QString& text) {
  for (QAction* a : menu->actions()) {
    if (a->text() == text) return a;
    if (a->menu())
      if (QAction* sub = find_action(a->menu(), text)) return sub;
  }
  return nullptr;
}

class HandWorkWindow : public test::RecordsDbTest {
 public:  // the edits of the table below act through the fixture
  static void SetUpTestSuite() {
    // Chromium, which Qt WebEngine runs on, refuses to start as root with its sandbox on. The
    // variable is set before the first window of the suite is made.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    CONFIG.set("view_mode", "project");
    CONFIG.set("my_markets", {"上海机床展", "青岛机床展"});
    CONFIG.set("has_shown_long_image_hint", true);
    // Two groups are needed: the imported product 数控车床 belongs to the first, and the edits choose
    // 激光加工, so each of them is a real change.
    set_INDUSTRY_DICT(ojson::parse(R"J({"categories": {"金属切削机床": ["数控车床"], "激光加工": ["激光切割"]}})J"));
    w = std::make_unique<MainWindow>();
    w->resize(1400, 900);
    w->show();
    // The clicks come at once: a group's opening animation would swallow them.
    w->left_column().left_panel->setAnimated(false);
    // The window sets up its database in the background. The tests write customers and read the
    // tree, so they start after that is done.
    ASSERT_TRUE(test::wait_until([&] { return !w->db_setup_running(); }, 60000));
  }
  void TearDown() override {
    // The threads end before the window they work for is destroyed, and the window goes before the
    // dictionaries and the database it uses.
    w->stop_and_wait_for_threads();
    w.reset();
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
  qint64 id_of(const QString& company) {
    return scalar(U("SELECT id FROM customers WHERE full_name = ? OR company = ?"), {company, company});
  }
  // Tree changes are followed by a rebuild that comes later. After waiting for it, rows are looked
  // up again by customer id, since a rebuild may replace the items.
  void settle_tree() { ASSERT_TRUE(test::wait_until([&] { return !w->tree_controller().tree_rebuild_pending(); }, 60000)); }
  // The customer's row, its group opened; null when the tree has none.
  QTreeWidgetItem* row_of(qint64 cid) {
    QTreeWidget* tree = w->left_column().left_panel;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
      QTreeWidgetItem* group = tree->topLevelItem(i);
      // The first pass looks at the children as they are; if the customer is not among them, the
      // group is opened and looked through once more, for rows that appear on opening. Groups
      // passed on the way stay open.
      for (int pass = 0; pass < 2; ++pass) {
        for (int j = 0; j < group->childCount(); ++j)
          if (group->child(j)->data(0, Qt::UserRole).toLongLong() == cid) {
            if (!group->isExpanded()) group->setExpanded(true);
            return group->child(j);
          }
        if (pass == 0 && group->childCount() > 0 && !group->isExpanded()) group->setExpanded(true);
      }
    }
    return nullptr;
  }
  // A press and release of the left button on the row, with the keys held, as the user
  // clicks; then the click's delay runs out.
  void click(QTreeWidgetItem* row, Qt::KeyboardModifiers held) {
    QTreeWidget* tree = w->left_column().left_panel;
    // The row is scrolled into view first, because the click position is taken from its rectangle
    // in the viewport.
    tree->scrollToItem(row);
    const QPoint at = tree->visualItemRect(row).center();
    bool done = false;
    // Connected before the events are sent, so that the signal cannot be missed. It is
    // disconnected afterwards because the lambda refers to a local variable.
    auto c = QObject::connect(&w->tree_controller(), &CustomerTreeController::pending_click_done, [&] { done = true; });
    for (const QEvent::Type t : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
      QMouseEvent ev(t, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                     t == QEvent::MouseButtonPress ? Qt::MouseButtons(Qt::LeftButton) : Qt::MouseButtons(Qt::NoButton), held);
      QSpontaneKeyEvent::setSpontaneous(&ev);
      QApplication::sendEvent(tree->viewport(), &ev);
    }
    EXPECT_TRUE(test::wait_until([&] { return done; }, 60000));
    QObject::disconnect(c);
    settle_tree();
  }
  QList<qint64> selected_ids() const {
    QList<qint64> out;
    for (const QTreeWidgetItem* it : w->left_column().left_panel->selectedItems()) out << it->data(0, Qt::UserRole).toLongLong();
    // The selection's order is not relied on. Sorted, it can be compared with the expected lists,
    // which run in the order the customers were added.
    std::sort(out.begin(), out.end());
    return out;
  }
  // Right-clicks the row and picks the entry of its menu.
  void menu_pick(qint64 cid, const QString& entry, QStringList* seen = nullptr) {
    QTreeWidgetItem* row = row_of(cid);
    ASSERT_NE(row, nullptr);
    w->left_column().left_panel->scrollToItem(row);
    const QPoint at = w->left_column().left_panel->visualItemRect(row).center();
    bool found = false;
    // Stands in for showing the menu: it returns the chosen action at once, as if the user had
    // clicked it. The result is read after the handler has returned.
    w->tree_action_controller().exec_menu = [&](QMenu* menu, const QPoint&) -> QAction* {
      // Collects the top-level entries alone, whereas find_action also goes into submenus.
      if (seen)
        for (QAction* a : menu->actions()) seen->append(a->text());
      QAction* a = find_action(menu, entry);
      found = a != nullptr;
      return a;
    };
    w->tree_action_controller()._on_tree_context_menu(at);
    EXPECT_TRUE(found) << entry.toStdString();
  }

  std::unique_ptr<MainWindow> w;
};

TEST_F(HandWorkWindow, EveryHandEditKeepsAnImportedCustomerThroughTheUndo) {
  // A case without an edit is the control: it is the one customer the undo must remove.
  struct Case {
    const char* what;
    bool kept;
    std::function<void(HandWorkWindow& t, qint64 cid)> edit;
  };
  const auto pencil = [](const char* key, ModalScript::Step step) {
    return [key, step](HandWorkWindow& t, qint64 cid) {
      t.w->select_customer_by_id(cid);
      // The script must exist before the click, because the click opens a modal dialog and does
      // not return until that is closed. done() then shows that the dialog really came and was
      // answered.
      ModalScript script;
      script.then(step);
      t.w->right_column().edit_buttons.value(U(key))->click();
      EXPECT_TRUE(script.done()) << key;
    };
  };
  const std::vector<Case> cases = {
      {"nobody touched it", false, {}},
      {"its phone corrected with the panel's pencil", true, pencil("phone", type_line(U("139 1234 5678")))},
      {"its contact renamed with the panel's pencil", true, pencil("name", type_line(U("王经理")))},
      {"its product line picked with the panel's pencil", true, pencil("product_line", pick(U("激光加工")))},
      {"its status picked with the panel's pencil", true, pencil("status", pick(U("跟进中")))},
      {"its note written in 更多信息", true,
       [](HandWorkWindow& t, qint64 cid) {
         t.w->select_customer_by_id(cid);
         ModalScript script;
         QPointer<MoreInfoDialog> more;
         script.then([&](QWidget* d) {
           more = qobject_cast<MoreInfoDialog*>(d);
           if (!more) return false;
           // The click on the note's pencil is queued, so this step can return before the second
           // dialog opens on top of the first.
           QTimer::singleShot(0, more->pencils.value(U("note")), &QPushButton::click);
           return true;
         });
         script.then([](QWidget* d) {
           auto* note = qobject_cast<EditMessageDialog*>(d);
           if (!note) return false;
           note->text_edit->setPlainText(U("展会上聊过，下月回访"));
           note->accept();
           return true;
         });
         script.then([&](QWidget* d) {
           // Once the note is accepted the first dialog is in front again, and this step closes
           // it. The comparison makes sure that it is the same dialog and not a new one.
           if (d != more) return false;
           more->btn_done->click();
           return true;
         });
         t.w->_toggle_more_info();
         EXPECT_TRUE(script.done());
       }},
      {"moved to another group in the tree's menu", true,
       [](HandWorkWindow& t, qint64 cid) { t.menu_pick(cid, U("激光加工")); }},
      {"pinned in the tree's menu", true, [](HandWorkWindow& t, qint64 cid) { t.menu_pick(cid, U("📌 置顶客户")); }},
      {"bound to a show on the profile's capsule", true,
       [](HandWorkWindow& t, qint64 cid) {
         t.w->select_customer_by_id(cid);
         with_popup(
             [](QMenu* m) {
               if (QAction* a = find_action(m, U("青岛机床展"))) {
                 // The entry is made active and Enter is sent, so the menu triggers it through its
                 // own key handling.
                 m->setActiveAction(a);
                 QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                 QApplication::sendEvent(m, &enter);
               }
               // If the entry was missing or did not close the menu, it is closed here; otherwise
               // the call that opened it would not return.
               if (m->isVisible()) m->close();
             },
             [&t] {
               QMouseEvent ev(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
               t.w->exhibition_binder()._on_switch_customer_exhibition(&ev);
             });
       }},
  };

  std::vector<std::vector<test::FixtureCell>> rows = {{U("公司名称"), U("联系人"), U("联系电话"), U("主营产品")}};
  // One row for each case, numbered by the case's index, which ties ids[i] to cases[i]. For i = 1
  // the phone is 1380000 followed by 0001, that is 13800000001.
  for (std::size_t i = 0; i < cases.size(); ++i)
    rows.push_back({U("杭州第%1精密机械有限公司").arg(i), U("联系人%1").arg(i), U("1380000%1").arg(i, 4, 10, QLatin1Char('0')),
                    U("数控车床")});
  const QString file = wf.work() + U("/老客户.xlsx");
  test::write_workbook(file, {{U("客户"), rows}});
  // The file choice is answered with the workbook just written, so no file dialog opens.
  w->excel_importer().pick_workbook = [&file](QWidget*) { return file; };
  bool imported = false;
  QObject::connect(&w->excel_importer(), &ExcelImportController::import_ended, [&] { imported = true; });
  w->excel_importer()._excel_do_import();
  ASSERT_TRUE(test::wait_until([&] { return imported; }, 60000));
  const QString batch = text(U("SELECT batch_no FROM import_batches"));
  ASSERT_FALSE(batch.isEmpty());
  settle_tree();

  std::vector<qint64> ids;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ids.push_back(id_of(U("杭州第%1精密机械有限公司").arg(i)));
    ASSERT_GT(ids.back(), 0) << cases[i].what;
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (!cases[i].edit) continue;
    cases[i].edit(*this, ids[i]);
    settle_tree();
  }
  // The number was typed as 139 1234 5678 and must be stored without its spaces. Case 1 is the
  // phone edit, hence ids[1].
  EXPECT_EQ(text(U("SELECT phone FROM customers WHERE id = ?"), {ids[1]}), U("13912345678"));

  test::LogCapture log;
  bool undone = false;
  ImportRevokeResult r;
  w->excel_importer()._revoke_import_batch(batch, [&](const ImportRevokeResult& result) {
    r = result;
    undone = true;
  });
  ASSERT_TRUE(test::wait_until([&] { return undone; }, 60000));
  EXPECT_FALSE(r.failed) << r.error.toStdString();
  // Of the nine customers one was left alone, so the undo removes 1 and keeps 8.
  EXPECT_EQ(r.removed, 1);
  EXPECT_EQ(r.kept, int(cases.size()) - 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM customers WHERE id = ?"), {ids[i]}), cases[i].kept ? 1 : 0) << cases[i].what;
    if (cases[i].kept) {
      // A kept customer must also have left the batch: with its batch id cleared, it no longer
      // counts as imported by it.
      EXPECT_EQ(text(U("SELECT import_batch_id FROM customers WHERE id = ?"), {ids[i]}), QString()) << cases[i].what;
    }
  }
  EXPECT_TRUE(log.contains(U("[撤销导入] 批次 ") + batch + U("：已删除 1 个，保留 %1 个已跟进客户").arg(cases.size() - 1)));
}

TEST_F(HandWorkWindow, CustomersPickedWithCtrlAndShiftStayPickedAndGoTogether) {
  std::vector<qint64> ids;
  for (int i = 0; i < 4; ++i)
    ids.push_back(add_customer({{U("name"), U("客户%1").arg(i)},
                                {U("full_name"), U("宁波第%1机械有限公司").arg(i)},
                                {U("product_line"), U("金属切削机床")}}));
  // The customers were written straight to the database, so the tree has to be told to read them.
  w->_refresh_tree_by_mode();
  settle_tree();
  const auto row = [&](int i) {
    QTreeWidgetItem* r = row_of(ids[std::size_t(i)]);
    EXPECT_NE(r, nullptr) << i;
    return r;
  };
  // Each click builds on the selection the one before left: row 0, then Shift to row 2 gives 0 to
  // 2, Ctrl takes out 1, Ctrl adds 3. That leaves 0, 2 and 3 picked for the deletion below.
  const struct {
    int row;
    Qt::KeyboardModifiers held;
    QList<int> picked;
    int opened;
  } clicks[] = {
      {0, Qt::NoModifier, {0}, 0},
      {2, Qt::ShiftModifier, {0, 1, 2}, 2},
      {1, Qt::ControlModifier, {0, 2}, 2},  // Ctrl on a picked row takes it out and opens nothing
      {3, Qt::ControlModifier, {0, 2, 3}, 3},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.row);
    QTreeWidgetItem* r = row(c.row);
    ASSERT_NE(r, nullptr);
    click(r, c.held);
    QList<qint64> want;
    for (const int i : c.picked) want << ids[std::size_t(i)];
    EXPECT_EQ(selected_ids(), want);
    EXPECT_EQ(w->window_state().current_customer_id, CustomerId(ids[std::size_t(c.opened)]));
    ASSERT_NE(w->left_column().left_panel->currentItem(), nullptr);
    // The current row must be one of the picked rows, also after the Ctrl click that took row 1
    // out.
    EXPECT_TRUE(w->left_column().left_panel->currentItem()->isSelected());
  }

  // The menu and the question name the three rows shown picked; they go together.
  QString asked;
  ModalScript script;
  script.then([&](QWidget* d) {
    auto* box = qobject_cast<MsgBox*>(d);
    if (!box) return false;
    // The question is copied before the button is pressed, since that press ends the dialog.
    asked = box->text_lbl->text();
    box->btn_ok->click();
    return true;
  });
  QStringList entries;
  // The right click lands on row 2, one of the three picked, so the menu offers to delete them all
  // together.
  menu_pick(ids[2], U("🗑️  删除选中的 3 个客户"), &entries);
  EXPECT_TRUE(entries.contains(U("🗑️  彻底删除此客户")));
  EXPECT_TRUE(asked.startsWith(U("确定彻底删除选中的 3 个客户吗？"))) << asked.toStdString();
  // The deletion goes on after the menu call returns, so the test waits until the deleter is idle
  // and one customer is left.
  ASSERT_TRUE(test::wait_until([&] { return !w->customer_deleter().busy() && scalar(U("SELECT COUNT(*) FROM customers")) == 1; },
                               60000));
  // The one left is row 1, which Ctrl took out of the selection. Had the Shift range been deleted
  // instead, row 3 would remain.
  EXPECT_EQ(scalar(U("SELECT id FROM customers")), ids[1]);
}

}  // namespace
}  // namespace vm
