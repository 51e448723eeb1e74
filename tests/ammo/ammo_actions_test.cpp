// The material window's row menu and its actions: which entries a right click offers,
// the move to the working show, decomposing again, and deleting one or several materials
// with their blocks, usage rows and the main window's refresh. Each change shows at once
// and is stored off the GUI thread; a save that fails puts the library back and warns;
// questions that stay open while an upload batch ends act on what they named; the user's
// files stay on disk wherever they lie.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextDocumentFragment>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>

#include "ai/ai_gateway.h"
#include "ammo/ammo_storer.h"
#include "ammo/ammo_window.h"
#include "ammo/ammo_worker.h"
#include "ammo/source_page.h"
#include "ammo/source_tree.h"
#include "ammo_fixture.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/themes.h"
#include "db/write_lock.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

using test::ModalScript;
using test::wait_until;

// Used both as the configured working show and as a key of the library's "exhibitions" map; the
// two must be the same text for the materials to count as filed under the working show.
const char* SHOW = "2026越南国际机床展";
// Stands for a menu separator in Menu::entries, so that an expected list can state where the line
// is drawn.
const char* SEPARATOR = "—";

// Fixture for the window's actions. It stores a small library, opens a window whose AI step is
// replaced by a lambda, and records toasts, refreshes and message boxes in lists. Tests call the
// window's own slots and then compare those lists, the library in memory, the library read back
// from the store and the usage table.
class AmmoActionsTest : public test::AmmoDbTest {
 protected:
  // The base fixture comes first because the database, the settings and the working folder used
  // below belong to it. The library and the customer must be there before open(), since the window
  // lists the stored materials and asks ops for the customer.
  void SetUp() override {
    test::AmmoDbTest::SetUp();
    // Pins the program's clock so that results do not depend on the day the tests run; TearDown()
    // takes the offset away again.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 11, 20), QTime(10, 0), Qt::UTC));
    CONFIG.set("current_exhibition", SHOW);
    // 化工, the industry of 行业报告's block, is left out on purpose of this list, while 手册 has one
    // block in each of the two.
    CONFIG.set("focus_industries", ojson::array({"机械", "汽配"}));
    // The files really exist, because cutting a material again reads its text from disk. That text
    // is 事实, so the stub in open() turns it into 事实（新）.
    for (const char* f : {"招展函.txt", "价格表.txt", "行业报告.txt", "手册.txt"}) wf.write(QStringLiteral("files/") + f, "事实");
    // Puts an empty library in memory before the fixture's own one is saved, so nothing an earlier
    // test installed takes part.
    install_ammo_library(std::make_shared<const ojson>(ojson::object()));
    ASSERT_EQ(save_ammo_library(library()), AmmoSave::Saved);
    add_usage({"a1", "a2", "p1", "r1"});
    cid = add_customer({{"name", QStringLiteral("王")}, {"product_line", QStringLiteral("机床")}});
    ops.show_toast = [this](const QString& t) { toasts << t; };
    // Reads the member at the time of the call, so a test changes the open customer by assigning
    // cid, without opening the window again.
    ops.current_customer_id = [this] { return cid; };
    // Records "product line|id". A missing id is written as -99, since -1 is itself an id that one
    // test passes.
    ops._refresh_ammo_list = [this](const QString& pl, std::optional<qint64> id) {
      refreshes << pl + QLatin1Char('|') + QString::number(id.value_or(-99));
    };
    ops._refresh_next_bar = [this](qint64 id) { bars << id; };
    parent = std::make_unique<QWidget>();
    open(parent.get());
  }
  // The window goes first, while the parent, the database and the callbacks' targets still exist;
  // the base fixture is torn down last.
  void TearDown() override {
    win.reset();
    wait_until([] { return false; }, 50);  // lets deleteLater run
    _reset_time_offset();
    test::AmmoDbTest::TearDown();
  }
  // Replaces the window by a new one. A null parent stands for running without a main window.
  // Tests call it again after changing ops, so that the new window is given the changed callbacks.
  void open(QWidget* p) {
    win = std::make_unique<AmmoWindow>(p, ops);
    // Swaps the decomposing step of the usual reader and leaves its other steps as they are, so a
    // job still goes through a real AmmoWorker, reads the file and comes back with its result,
    // without asking an AI.
    win->make_worker = [](int idx, const QString& path, const QString& title) {
      AmmoReader r = ammo_reader();
      // Captures nothing and works on its argument alone, so it shares no state with the test. It
      // answers with a single block, for which the text 事实 becomes the content 事实（新）.
      r._decompose_to_blocks = [](const QString& text, const CancelToken*) {
        Decomposition d;
        d.blocks.push_back({{"content", to_utf8(text) + "（新）"}, {"dimension", "市场"}, {"industry", "机械"}, {"quote", ""}});
        return d;
      };
      return new AmmoWorker(idx, path, title, r);
    };
    // Right clicks are aimed at positions taken from the laid-out tree, so the window needs a real
    // size and must be shown. The height also leaves free space below the rows, which one test
    // clicks on.
    win->resize(900, 700);
    win->show();
  }

  // The working show holds 招展函 (a1 a2) and 价格表 (p1, with a directory); 手册's blocks
  // name two industries, so it is drawn under both focus industries; 行业报告 (r1) is
  // unfiled. Paths lie in the working folder.
  ojson library() const {
    // Taken when library() is called, so the paths are absolute and lie in the folder the base
    // fixture has made current.
    const QString files = QDir::currentPath() + QStringLiteral("/files/");
    // A source lists its blocks' ids, and blk() gives a block its source's id. The two directions
    // have to agree: an id added in one place needs its partner in the other.
    const auto src = [&](const char* title, std::vector<const char*> blocks) {
      ojson ids = ojson::array();
      for (const char* b : blocks) ids.push_back(b);
      return ojson{{"title", title}, {"path", to_utf8(files + QString::fromUtf8(title))}, {"blocks", ids}};
    };
    const auto blk = [](const char* sid, const char* industry, const char* ex) {
      return ojson{{"source_id", sid}, {"industry", industry}, {"content", "事实"}, {"dimension", "买家"}, {"exhibition", ex}};
    };
    ojson lib;
    // s2 carries a directory entry with an empty index, as does s5 below. Their contents do not
    // matter; they let a test see that a move or a deletion takes the entry along with the source.
    lib["exhibitions"][SHOW] = {
        {"sources", {{"s1", src("招展函.txt", {"a1", "a2"})}, {"s2", src("价格表.txt", {"p1"})}, {"s3", src("手册.txt", {"h1", "h2"})}}},
        {"blocks",
         {{"a1", blk("s1", "机械", SHOW)}, {"a2", blk("s1", "机械", SHOW)}, {"p1", blk("s2", "机械", SHOW)},
          {"h1", blk("s3", "机械", SHOW)}, {"h2", blk("s3", "汽配", SHOW)}}},
        {"directory_index", {{"s2", {{"buckets", ojson::object()}, {"total", 0}}}}}};
    lib["exhibitions"]["未归类"] = {{"sources", {{"s5", src("行业报告.txt", {"r1"})}}},
                                  {"blocks", {{"r1", blk("s5", "化工", "未归类")}}},
                                  {"directory_index", {{"s5", {{"buckets", ojson::object()}, {"total", 0}}}}}};
    return lib;
  }
  // The library, the usage rows and the window's list as at the start.
  void reset() {
    // The library is stored before the window rereads it. A failing ASSERT here leaves reset()
    // itself and not the calling test, which then goes on with the state it had.
    ASSERT_EQ(save_ammo_library(library()), AmmoSave::Saved);
    sql(QStringLiteral("DELETE FROM ammo_usage"));
    add_usage({"a1", "a2", "p1", "r1"});
    // Status and failure reason are kept by row position. Left in place, they could attach
    // themselves to another material once the rows are built again, so the three containers are
    // emptied before the restore.
    win->_src_paths.clear();
    win->_src_status.clear();
    win->_src_fail_reason.clear();
    win->_restore_sources_from_lib();
  }
  // Inserts in the order given and commits, so that other connections see the rows. The customer
  // is a fixed 1, because the tests look at block ids alone.
  void add_usage(const QStringList& ids) {
    auto c = conn();
    for (const QString& id : ids)
      c->execute(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES (?, 1, '2026-11-20', 'x')"), {id});
    c->commit();
  }
  // Sorted by row id, which is the order of insertion: the fixture's rows read a1, a2, p1, r1, and
  // expected lists keep that order with the deleted ones left out.
  QStringList usage() { return column(QStringLiteral("SELECT block_id FROM ammo_usage ORDER BY id")); }
  // Every change given to the library stored or undone, and the window told.
  static void settle() {
    // The order matters. The saves have to finish first, because their results reach the window as
    // posted events; sending the events before that would miss the ones still to come.
    wait_for_ammo_saves();
    QCoreApplication::sendPostedEvents();
  }
  // The trigger aborts an insert into the store's table, which makes a save fail as a full disk
  // would while reading still works. It stays in the database until mend_saves() drops it, so a
  // test that wants a later save to succeed must call that first.
  void fail_saves() { sql(QStringLiteral("CREATE TRIGGER fail BEFORE INSERT ON ammo_kv_store BEGIN SELECT RAISE(ABORT, 'disk full'); END")); }
  void mend_saves() { sql(QStringLiteral("DROP TRIGGER fail")); }
  // The library as the store holds it, read back.
  ojson stored() {
    // Dropping the copy in memory forces the load to go to the database. Afterwards the library in
    // memory is the one just read, no longer the object a test may have kept from before.
    forget_ammo_library();
    return *load_ammo_library();
  }
  // Gives the keys in stored order, not sorted: SHOW's remaining blocks read p1, h1, h2. Anything
  // that is not an object gives an empty list, so an empty list does not tell an emptied map from
  // an absent one.
  static QStringList keys(const ojson& lib, const char* ex, const char* map) {
    QStringList out;
    const ojson& m = lib_member(lib_member(lib_member(lib, "exhibitions"), ex), map);
    if (m.is_object())
      for (auto it = m.begin(); it != m.end(); ++it) out << QString::fromStdString(it.key());
    return out;
  }

  // Returns the first row with the title, or null. 手册 is drawn twice and 招展函 can exist twice in
  // some tests; where that matters the test looks by id instead.
  QTreeWidgetItem* row(const QString& title) const {
    for (QTreeWidgetItem* it : iter_rows(win->list_src))
      if (row_source_title(*win, it) == title) return it;
    return nullptr;
  }
  // The row's position in _src_paths, or -1 when there is none. A redraw can renumber the rows, so
  // ask again after anything that may redraw instead of keeping the number.
  int idx(const QString& title) const { return row_index(_get(row(title), Qt::UserRole)).value_or(-1); }
  // One entry per drawn row that has a title, as "title status"; grouping nodes have none and are
  // passed over. A material shown under two industries appears twice.
  QStringList titles() const {
    QStringList out;
    for (QTreeWidgetItem* it : iter_rows(win->list_src))
      if (const QString t = row_source_title(*win, it); !t.isEmpty()) out << t + QLatin1Char(' ') + win->_src_status.value(idx(t));
    return out;
  }
  // The point is in the viewport's coordinates, which is what right_click() hands to the window.
  QPoint at(QTreeWidgetItem* it) const { return win->list_src->visualItemRect(it).center(); }

  // `opened` separates a click that brought up no menu from one whose entries were not what was
  // expected.
  struct Menu {
    bool opened = false;
    QStringList entries;
  };
  // Right-clicks at `pos`, reads the menu and chooses `choose` (nothing when empty).
  Menu right_click(const QPoint& pos, const QString& choose = {}) {
    Menu out;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      // The timer keeps ticking after the menu has been dealt with. A chosen action may show a
      // message box, whose event loop lets the timer fire while the menu is still there; without
      // this check the entry would be chosen a second time.
      if (!menu || out.opened) return;
      out.opened = true;
      last_menu = menu->geometry();
      // Runs while the menu is on screen and before anything is chosen, which is the moment a
      // picture of it can be taken.
      if (on_menu) on_menu(menu);
      // Remembered and triggered after the loop, so that the entries are complete before the
      // action changes rows or opens a box.
      QAction* pick = nullptr;
      for (QAction* a : menu->actions()) {
        out.entries << (a->isSeparator() ? QString::fromUtf8(SEPARATOR) : a->text());
        if (!choose.isEmpty() && a->text() == choose) pick = a;
      }
      if (pick) pick->trigger();
      // Closed even when nothing was chosen; otherwise the handler called below would not come
      // back.
      menu->close();
    });
    // Must run before the handler is called, because that call blocks until the menu closes.
    poll.start();
    win->_on_src_context_menu(pos);
    return out;
  }
  // Answers the next message box with "确定" (or closes it) and records "title|text".
  ModalScript& answer(ModalScript& s, bool yes, std::function<void()> meanwhile = {}) {
    return s.then([this, yes, meanwhile](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      // A modal of another kind is not taken for the answer: the step reports false and records
      // nothing.
      if (!box) return false;
      boxes << box->windowTitle() + QLatin1Char('|') + box->text_lbl->text();
      if (on_box) on_box(box);
      if (meanwhile) meanwhile();
      if (yes)
        box->btn_ok->click();
      else
        box->reject();
      return true;
    });
  }
  // Looks at the worker slots, the queue and the batch count together. Between two jobs a slot can
  // be empty while work is still queued, and after the last job the batch still has to be closed,
  // which resets the total to 0.
  bool idle() const {
    for (const auto& w : win->_workers)
      if (w) return false;
    return win->_worker_queue.isEmpty() && win->_batch_total == 0;
  }

  AmmoWindowOps ops;
  std::unique_ptr<QWidget> parent;
  // Declared after `parent`, so it is destroyed before it if TearDown() has not already done so.
  std::unique_ptr<AmmoWindow> win;
  std::optional<qint64> cid;
  QStringList toasts, refreshes, boxes;
  QList<qint64> bars;
  QRect last_menu;
  // Optional hooks, called while the menu or the box is visible. They stay set until cleared, so a
  // test that fills one must empty it before the next menu or box it does not mean.
  std::function<void(QMenu*)> on_menu;
  std::function<void(MsgBox*)> on_box;
  QString menu_name;
};

// Walks one window through the states that decide the menu by changing the working show and the
// row's status directly. Later steps build on the selection left by earlier ones, so their order
// counts.
TEST_F(AmmoActionsTest, TheMenuOffersWhatTheRowsAllow) {
  const QString retry = QStringLiteral("🔄  重新拆解"), move = QStringLiteral("📌  归到当前展会"),
                del = QStringLiteral("🗑  删除素材"), sep = QString::fromUtf8(SEPARATOR);
  EXPECT_EQ(right_click(at(row("招展函.txt"))).entries, (QStringList{retry, sep, del})) << "stored under the working show";
  EXPECT_EQ(right_click(at(row("行业报告.txt"))).entries, (QStringList{retry, move, sep, del})) << "unfiled";
  // An empty setting and, below, a missing one must both count as having no working show, although
  // only the first has a value to read.
  CONFIG.set("current_exhibition", "");
  EXPECT_EQ(right_click(at(row("行业报告.txt"))).entries, (QStringList{retry, sep, del})) << "no working show";
  CONFIG.erase("current_exhibition");
  EXPECT_EQ(right_click(at(row("行业报告.txt"))).entries, (QStringList{retry, sep, del})) << "no working show set";
  CONFIG.set("current_exhibition", SHOW);
  // While a material waits or is being cut, the entries for cutting again and moving are gone, and
  // the separator goes with them because a single entry is left.
  for (const char* status : {"pending", "running"}) {
    win->_src_status[idx("行业报告.txt")] = status;
    EXPECT_EQ(right_click(at(row("行业报告.txt"))).entries, QStringList{del}) << status;
  }
  // A row without a recorded status is treated like one still waiting, not like a finished one.
  // The status is set back to "done" afterwards, as the later clicks on this row expect the full
  // menu.
  win->_src_status.remove(idx("行业报告.txt"));
  EXPECT_EQ(right_click(at(row("行业报告.txt"))).entries, QStringList{del}) << "no status recorded";
  win->_src_status[idx("行业报告.txt")] = "done";

  // A failed upload: no id, so no move.
  const int up = win->_merge_source_paths({QStringLiteral("files/坏.txt")}).first();
  win->_src_status[up] = "failed";
  EXPECT_EQ(right_click(at(row("坏.txt"))).entries, (QStringList{retry, sep, del}));

  // Nodes, the space below the rows and unselected nodes open nothing.
  QTreeWidgetItem* show_node = row("招展函.txt")->parent();
  EXPECT_FALSE(right_click(at(show_node)).opened);
  // Two pixels above the bottom of the viewport, well below the last row, so the click meets no
  // item.
  EXPECT_FALSE(right_click(QPoint(5, win->list_src->viewport()->height() - 2)).opened);

  // Two selected, a click on a third: that one alone, the selection stays.
  row("招展函.txt")->setSelected(true);
  row("价格表.txt")->setSelected(true);
  EXPECT_EQ(right_click(at(row("行业报告.txt"))).entries, (QStringList{retry, move, sep, del}));
  EXPECT_EQ(win->list_src->selectedItems().size(), 2);
  // Three rows and a node selected, a click on one of them: the one batch entry.
  row("行业报告.txt")->setSelected(true);
  // The node is selected along with the three materials but does not count: the entry still speaks
  // of 3.
  show_node->setSelected(true);
  ModalScript script;
  // Answered no, so that rows and selection are still there for the click on the node that
  // follows.
  answer(script, false);
  const Menu batch = right_click(at(row("价格表.txt")), QStringLiteral("🗑  删除选中的 3 个素材"));
  EXPECT_EQ(batch.entries, QStringList{QStringLiteral("🗑  删除选中的 3 个素材")});
  ASSERT_TRUE(wait_until([&] { return script.done(); }));
  EXPECT_EQ(boxes, QStringList{QStringLiteral("批量删除素材|确定删除选中的 3 个素材吗？\n它们拆出的弹药也会一起删掉。")});
  // A right click on the node of that selection gives the same menu.
  EXPECT_EQ(right_click(at(show_node)).entries, QStringList{QStringLiteral("🗑  删除选中的 3 个素材")});

  // An intel row hands over to its own menu, whatever is selected.
  auto* intel = new QTreeWidgetItem(QStringList{"情报"});
  // The row carries a text in place of a position, which marks it as something other than a
  // material.
  _set(intel, Qt::UserRole, QStringLiteral("intel_42"));
  win->list_src->addTopLevelItem(intel);
  EXPECT_EQ(right_click(at(intel)).entries, QStringList{QStringLiteral("收藏到我的收藏")});
}

// Follows s5 from 未归类 to the working show. Source, block and directory entry must arrive together
// and leave the old show, while usage rows, which name block ids, are not touched.
TEST_F(AmmoActionsTest, AMoveFilesTheMaterialWithItsBlocksAndDirectoryUnderTheWorkingShow) {
  // Another material is opened first, so the test can tell whether the redraw after the move keeps
  // the open one.
  win->list_src->setCurrentItem(row("价格表.txt"));
  right_click(at(row("行业报告.txt")), QStringLiteral("📌  归到当前展会"));
  settle();
  EXPECT_EQ(toasts, QStringList{QStringLiteral("已归到：") + SHOW}) << "once stored";
  // Braced elements are evaluated from left to right: the copy from memory is taken before
  // stored() drops it and reads the database, so the two loops really check two sources.
  for (const ojson& lib : {*load_ammo_library(), stored()}) {
    EXPECT_EQ(keys(lib, SHOW, "sources"), (QStringList{"s1", "s2", "s3", "s5"}));
    EXPECT_EQ(lib["exhibitions"][SHOW]["sources"]["s5"]["exhibition"], SHOW);
    // The fixture gives the source no industry. After the move it carries 化工, the industry of its
    // block r1.
    EXPECT_EQ(lib["exhibitions"][SHOW]["sources"]["s5"]["industry"], "化工");
    EXPECT_EQ(lib["exhibitions"][SHOW]["blocks"]["r1"]["exhibition"], SHOW);
    EXPECT_EQ(keys(lib, "未归类", "sources"), QStringList{});
  }
  EXPECT_EQ(keys(*load_ammo_library(), SHOW, "directory_index"), (QStringList{"s2", "s5"}));
  // The row hangs directly under the show's node, with no industry node between, since 化工 is not
  // among the focus industries.
  EXPECT_EQ(_get(row("行业报告.txt")->parent(), _KEY_ROLE).toString(), QStringLiteral("ex:") + SHOW);
  EXPECT_EQ(row_source_title(*win, win->list_src->currentItem()), "价格表.txt") << "the open material stays open";
  EXPECT_EQ(usage().size(), 4);
}

// A redraw after a move or a deletion keeps what it read of the shows the change did not
// touch: the tree reads as the same library drawn anew.
TEST_F(AmmoActionsTest, AfterAMoveAndADeletionTheTreeReadsAsTheLibraryDrawnAnew) {
  const char* THIRD = "2026泰国机床展";
  // A third show that neither change touches, with blocks in two industries. It is the part a
  // partial redraw would keep, so an error in keeping it would show here.
  ASSERT_EQ(update_ammo_library([THIRD](ojson& lib) {
              lib["exhibitions"][THIRD] = {
                  {"sources", {{"t1", {{"title", "泰国名录.txt"}, {"blocks", {"t1a", "t1b"}}}}}},
                  {"blocks",
                   {{"t1a", {{"source_id", "t1"}, {"industry", "汽配"}, {"content", "泰国事实"}, {"dimension", "买家"}}},
                    {"t1b", {{"source_id", "t1"}, {"industry", "机械"}, {"content", "泰国事实二"}, {"dimension", "买家"}}}}}};
              return true;
            }),
            AmmoSave::Saved);
  win->_restore_sources_from_lib();
  // Each line is indented by its depth, so a row under the wrong node differs even when its text
  // is the same.
  const auto lines = [this] {
    QStringList out;
    for (QTreeWidgetItem* it : iter_rows(win->list_src)) {
      int depth = 0;
      for (QTreeWidgetItem* p = it->parent(); p; p = p->parent()) ++depth;
      out << QString(depth, QLatin1Char(' ')) + it->text(0);
    }
    return out;
  };
  // The library installed again as a new one: nothing of the last layout is kept.
  const auto drawn_anew = [&] {
    // The content is equal but the object is new, which keeps the window from recognising the
    // library it drew last.
    install_ammo_library(std::make_shared<const ojson>(*load_ammo_library()));
    win->_restore_sources_from_lib();
    return lines();
  };
  win->_move_source_to_current(idx("行业报告.txt"));
  const QStringList moved = lines();
  EXPECT_EQ(moved, drawn_anew());
  ModalScript script;
  answer(script, true);
  win->_delete_source(idx("手册.txt"));
  EXPECT_EQ(row("手册.txt"), nullptr);
  const QStringList deleted = lines();
  EXPECT_EQ(deleted, drawn_anew());
  // Two trees that had both lost these rows would still be equal, so their presence is checked
  // apart.
  EXPECT_NE(row("泰国名录.txt"), nullptr);
  EXPECT_NE(row("行业报告.txt"), nullptr);
}

// Six calls give three notices: the upload without an id, the material already in the show, and
// the move without a working show. The two positions outside the list pass silently.
TEST_F(AmmoActionsTest, MovesThatCannotBeMadeSaySoAndChangeNothing) {
  const int unfiled = idx("行业报告.txt");
  const int upload = win->_merge_source_paths({QStringLiteral("files/新.txt")}).first();
  const AmmoLibrary before = load_ammo_library();
  win->_move_source_to_current(upload);
  win->_move_source_to_current(idx("招展函.txt"));
  win->_move_source_to_current(-1);
  win->_move_source_to_current(int(win->_src_paths.size()));
  CONFIG.set("current_exhibition", "");
  win->_move_source_to_current(unfiled);
  CONFIG.set("current_exhibition", SHOW);
  EXPECT_EQ(toasts, (QStringList{"这条素材还没有拆解，或当前没有展会", "已经在本展会下了", "这条素材还没有拆解，或当前没有展会"}));
  EXPECT_EQ(load_ammo_library(), before);

  // Gone from the library while its row still shows.
  ASSERT_EQ(update_ammo_library([](ojson& lib) {
              lib["exhibitions"]["未归类"]["sources"].erase("s5");
              return true;
            }),
            AmmoSave::Saved);
  toasts.clear();
  win->_move_source_to_current(unfiled);
  EXPECT_EQ(toasts, QStringList{"找不到这条素材，可能已被删除"});

  // Without a main window no notice shows.
  toasts.clear();
  open(nullptr);
  // With a main window this call would say that the material is already in the show, so an empty
  // list here shows that the notice itself is left out.
  win->_move_source_to_current(idx("招展函.txt"));
  EXPECT_TRUE(toasts.isEmpty());
}

// Checks both halves of a move that is shown before it is stored: first the new state while the
// save cannot run, then the return of library, row entry and tree once the save has failed.
TEST_F(AmmoActionsTest, AFailedMoveShowsAtOnceThenWarnsAndPutsLibraryRowAndTreeBack) {
  test::LogCapture log;
  fail_saves();
  // What load_ammo_library() returns is kept and compared as it is, without looking inside, so the
  // end of the test asks for the earlier library itself and not for one rebuilt with equal
  // content.
  const AmmoLibrary before = load_ammo_library();
  const QStringList tree = titles();
  const SourceEntry entry = win->_src_paths[idx("行业报告.txt")];
  ModalScript script;
  answer(script, true);
  {
    // The guard must end with this block. settle() waits for the save, and the save waits for the
    // lock, so calling settle() inside would never finish.
    WriteGuard saves_wait;  // the writer cannot store while the test holds the lock
    right_click(at(row("行业报告.txt")), QStringLiteral("📌  归到当前展会"));
    EXPECT_EQ(keys(*load_ammo_library(), SHOW, "sources"), (QStringList{"s1", "s2", "s3", "s5"})) << "shown at once";
    EXPECT_TRUE(boxes.isEmpty());
  }
  settle();
  EXPECT_TRUE(toasts.isEmpty()) << "a move that was not stored is not said to be made";
  EXPECT_EQ(boxes, QStringList{"归类失败|数据库写入失败，素材未移动。"});
  EXPECT_TRUE(log.contains(QStringLiteral("[弹药库 SQLite 写入失败] ")));
  EXPECT_EQ(load_ammo_library(), before);
  EXPECT_EQ(win->_src_paths[idx("行业报告.txt")], entry);
  EXPECT_EQ(titles(), tree);
  EXPECT_TRUE(right_click(at(row("行业报告.txt"))).entries.contains(QStringLiteral("📌  归到当前展会")));
  mend_saves();
  // The database never took the move: read back, s5 is still unfiled.
  EXPECT_EQ(keys(stored(), "未归类", "sources"), QStringList{"s5"});
}

// Cut again, a material keeps its stored cut (its blocks, their edits and usage) until the
// new cut is stored in its place, and another material of the same title stays; a new
// cut that fails, or whose save fails, leaves the material as it was and says why.
TEST_F(AmmoActionsTest, DecomposingAgainKeepsTheOldCutUntilTheNewOneIsStored) {
  const QString kept = QStringLiteral("原文件还在，可稍后在列表里右键该素材 → 🔄 重新拆解。");
  // An empty `box` marks the case that succeeds and selects the first half of the checks below;
  // the other two give the exact box that must appear.
  const struct {
    const char* what;
    QString failure;  // the AI's failure; none: one new block
    bool save_fails;
    QString box;  // the one job's box, "title|text"; none when stored
  } cases[] = {
      {"stored", {}, false, {}},
      {"the AI fails", DS_TEXT_BUSY, false,
       QStringLiteral("拆解失败|文件【招展函.txt】解析失败：\n") + DS_TEXT_BUSY + QStringLiteral("\n\n") + kept},
      {"its save fails", {}, true, QStringLiteral("未入库|") + AMMO_SAVE_FAILED},
  };
  // In this view the extra material s9, whose mode is "industry", is not drawn, so looking up
  // 招展函.txt by title finds s1.
  CONFIG.set("view_mode", "project");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    // A block edited by hand, and another material of the title: the other edition's,
    // which this one does not show.
    ASSERT_EQ(update_ammo_library([](ojson& lib) {
                // The edit makes the old cut differ from anything a new cut could produce, so
                // finding this text later proves that the old block was kept.
                lib["exhibitions"][SHOW]["blocks"]["a1"]["content"] = "改过的事实";
                lib["exhibitions"]["未归类"]["sources"]["s9"] = {
                    {"title", "招展函.txt"}, {"path", "别处/招展函.txt"}, {"blocks", {"z1"}}, {"mode", "industry"}};
                lib["exhibitions"]["未归类"]["blocks"]["z1"] = {{"source_id", "s9"}, {"content", "另一家的事实"}};
                return true;
              }),
              AmmoSave::Saved);
    const ojson before = stored();
    boxes.clear();
    toasts.clear();
    // Holds the job between its start and its result. It is atomic because the job's thread reads
    // it while the test sets it, and it must outlive the job, which the wait for idle() takes care
    // of.
    std::atomic<bool> go{false};
    win->make_worker = [&go, failure = c.failure](int idx, const QString& path, const QString& title) {
      AmmoReader r = ammo_reader();
      // `go` is shared by reference while the failure text is copied into the lambda. Waiting also
      // ends on cancellation, so closing the window does not leave a job that waits forever.
      r._decompose_to_blocks = [&go, failure](const QString& text, const CancelToken* cancel) {
        while (!go && !is_cancelled(cancel)) QThread::yieldCurrentThread();
        Decomposition d;
        if (!failure.isEmpty())
          d.failure = failure;
        else
          d.blocks.push_back({{"content", to_utf8(text) + "（新）"}, {"dimension", "市场"}, {"industry", "机械"}, {"quote", ""}});
        return d;
      };
      return new AmmoWorker(idx, path, title, r);
    };
    right_click(at(row("招展函.txt")), QStringLiteral("🔄  重新拆解"));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("🔄 已加入重拆队列，正在准备重新解析...")});
    EXPECT_EQ(win->_batch_total, 1);
    // While the job runs the old cut is there, in memory and in the store.
    EXPECT_EQ(*load_ammo_library(), before);
    // Reading back also shows that nothing was removed from the database when the job was queued.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(win->_src_paths[idx("招展函.txt")].id, "s1");
    // Placed after reset() and the preparation, which need to save, and before the job is
    // released, so the save that fails is the one of the new cut.
    if (c.save_fails) fail_saves();
    ModalScript script;
    if (!c.box.isEmpty()) answer(script, true);
    go = true;
    ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
    // Must come before the next round, whose reset() stores the library again.
    if (c.save_fails) mend_saves();
    const ojson lib = stored();
    const int i = idx("招展函.txt");
    if (c.box.isEmpty()) {
      EXPECT_TRUE(boxes.isEmpty()) << boxes.join(u'\n').toStdString();
      QStringList titled;
      // The new id is not known beforehand, so the material is found by its title in whatever show
      // it was filed. s9 has the same title and is left out of the count.
      for (const auto& [ex, rec] : lib["exhibitions"].items())
        for (const auto& [sid, src] : rec["sources"].items())
          if (src["title"] == "招展函.txt" && sid != "s9") titled << QString::fromStdString(sid);
      ASSERT_EQ(titled.size(), 1);
      EXPECT_NE(titled[0], "s1");
      EXPECT_EQ(win->_src_paths[i].id, titled[0]);
      // a1 and a2 are gone and no new block stands in their place here: the new cut was not filed
      // under this show.
      EXPECT_EQ(keys(lib, SHOW, "blocks"), (QStringList{"p1", "h1", "h2"}));
      // The other material of the title stays.
      const auto unfiled = [](const ojson& l, const char* map, const char* id) {
        return lib_member(lib_member(lib_member(lib_member(l, "exhibitions"), "未归类"), map), id);
      };
      EXPECT_EQ(unfiled(lib, "sources", "s9"), unfiled(before, "sources", "s9"));
      EXPECT_EQ(unfiled(lib, "blocks", "z1"), unfiled(before, "blocks", "z1"));
      EXPECT_EQ(usage(), (QStringList{"p1", "r1"})) << "the replaced blocks' usage goes with them";
      EXPECT_EQ(win->_src_status.value(i), "done");
      continue;
    }
    EXPECT_EQ(boxes, QStringList{c.box});
    EXPECT_EQ(lib, before);
    EXPECT_EQ(usage(), (QStringList{"a1", "a2", "p1", "r1"}));
    // The row still points at the stored material although its status is "failed", which is why
    // its facts can still be opened below.
    EXPECT_EQ(win->_src_paths[i].id, "s1");
    EXPECT_EQ(win->_src_status.value(i), "failed");
    // Its facts are still listed.
    win->list_src->setCurrentItem(row("招展函.txt"));
    win->_on_source_clicked(row("招展函.txt"));
    EXPECT_TRUE(win->lbl_detail->toPlainText().contains(QStringLiteral("改过的事实"))) << win->lbl_detail->toPlainText().toStdString();
  }
}

// Older stored data may hold two materials of one title in two shows: cutting the
// second again replaces the second alone, and both can be cut again afterwards.
TEST_F(AmmoActionsTest, DecomposingAgainReplacesThatMaterialAloneAmongTwoOfItsTitle) {
  const char* OTHER = "2026迪拜五金展";
  const QString path = QDir::currentPath() + QStringLiteral("/files/招展函.txt");
  ASSERT_EQ(update_ammo_library([&](ojson& lib) {
              lib["exhibitions"][OTHER]["sources"]["s7"] = {{"title", "招展函.txt"}, {"path", to_utf8(path)}, {"blocks", {"b7"}}};
              lib["exhibitions"][OTHER]["blocks"]["b7"] = {
                  {"source_id", "s7"}, {"industry", "机械"}, {"content", "迪拜的事实"}, {"dimension", "买家"}, {"exhibition", OTHER}};
              return true;
            }),
            AmmoSave::Saved);
  add_usage({"b7"});
  win->_restore_sources_from_lib();
  // The title does not tell the two rows apart, so this looks up the id behind each row. Rows
  // without a usable position, such as nodes, are skipped by the bounds check.
  const auto row_of = [this](const QString& id) -> QTreeWidgetItem* {
    for (QTreeWidgetItem* it : iter_rows(win->list_src)) {
      const std::optional<int> i = row_index(_get(it, Qt::UserRole));
      if (i && *i >= 0 && *i < win->_src_paths.size() && win->_src_paths[*i].id == id) return it;
    }
    return nullptr;
  };
  const auto status_of = [this](QTreeWidgetItem* it) { return win->_src_status.value(row_index(_get(it, Qt::UserRole)).value_or(-1)); };
  // Both must be drawn before going on, as the clicks below use the rows' positions.
  ASSERT_TRUE(row_of("s1") && row_of("s7"));
  const ojson before = stored();

  right_click(at(row_of("s7")), QStringLiteral("🔄  重新拆解"));
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  const ojson lib = stored();
  EXPECT_EQ(lib["exhibitions"][SHOW], before["exhibitions"][SHOW]) << "the first material, its facts and edits stay";
  EXPECT_TRUE(keys(lib, OTHER, "sources").isEmpty()) << "the second's old cut went";
  EXPECT_TRUE(keys(lib, OTHER, "blocks").isEmpty());
  // The new cut, stored once where its attribution files it.
  QStringList titled;
  for (const auto& [ex, rec] : lib["exhibitions"].items())
    for (const auto& [sid, src] : rec["sources"].items())
      if (src["title"] == "招展函.txt") titled << QString::fromStdString(sid);
  // One is s1, the other the new cut. Removing s1 from the list therefore leaves the new id, which
  // is needed for the second half.
  ASSERT_EQ(titled.size(), 2) << titled.join(u' ').toStdString();
  ASSERT_EQ(titled.removeAll(QStringLiteral("s1")), 1);
  const QString fresh = titled.first();
  EXPECT_EQ(usage(), (QStringList{"a1", "a2", "p1", "r1"})) << "the first material's usage stays, the replaced cut's goes";
  ASSERT_TRUE(row_of("s1") && row_of(fresh));
  EXPECT_EQ(status_of(row_of("s1")), "done");
  EXPECT_EQ(status_of(row_of(fresh)), "done");

  // Either can be cut again.
  toasts.clear();
  right_click(at(row_of("s1")), QStringLiteral("🔄  重新拆解"));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("🔄 已加入重拆队列，正在准备重新解析...")});
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  const ojson again = stored();
  EXPECT_FALSE(again["exhibitions"][SHOW]["sources"].contains("s1"));
  bool fresh_stays = false;
  // The new cut may lie in any show, so its id is looked for in each of them.
  for (const auto& [ex, rec] : again["exhibitions"].items()) fresh_stays |= rec["sources"].contains(to_utf8(fresh));
  EXPECT_TRUE(fresh_stays) << "the other material of the title stays";
}

// Refusals are told apart by their cause: a file that is gone, an empty path, a job already
// waiting, and a position outside the list. The last one is silent, so four calls give two boxes
// and one toast.
TEST_F(AmmoActionsTest, DecomposingAgainIsRefusedForAGoneFileOrAQueuedMaterial) {
  // A failed upload whose file went, one without a path, and a queued one.
  const QList<int> ups = win->_merge_source_paths({QStringLiteral("files/走了.txt"), QStringLiteral("files/排队.txt")});
  win->_src_status[ups[0]] = "failed";
  win->_src_paths[idx("价格表.txt")].path.clear();
  // This file exists, so the refusal of the second upload can come from its pending status alone.
  wf.write(QStringLiteral("files/排队.txt"), "事实");
  win->_src_status[ups[1]] = "pending";
  const AmmoLibrary before = load_ammo_library();
  ModalScript script;
  answer(script, true);
  answer(script, true);
  win->_on_retry_source(ups[0]);
  win->_on_retry_source(idx("价格表.txt"));
  win->_on_retry_source(ups[1]);
  win->_on_retry_source(-1);
  EXPECT_EQ(boxes, (QStringList{"提示|原文件已不在，无法重拆", "提示|原文件已不在，无法重拆"}));
  EXPECT_EQ(toasts, QStringList{"该素材正在排队或拆解中，请勿重复点击！"});
  EXPECT_TRUE(win->_worker_queue.isEmpty());
  EXPECT_EQ(win->_batch_total, 0);
  EXPECT_EQ(load_ammo_library(), before);

  // A failed upload whose file is there: queued without a library change.
  wf.write(QStringLiteral("files/走了.txt"), "事实");
  // Returns neither blocks nor a failure text, which the window also treats as a failed job and
  // reports in a box.
  win->make_worker = [](int idx, const QString& path, const QString& title) {
    AmmoReader r = ammo_reader();
    r._decompose_to_blocks = [](const QString&, const CancelToken*) { return Decomposition{}; };
    return new AmmoWorker(idx, path, title, r);
  };
  ModalScript fails;
  answer(fails, true);  // the single job's failure box
  win->_on_retry_source(ups[0]);
  EXPECT_EQ(load_ammo_library(), before);
  // With nothing else queued the job starts within the call itself, so the row goes from "failed"
  // to "running" without a visible wait.
  EXPECT_EQ(win->_src_status.value(ups[0]), "running");
  EXPECT_EQ(win->_batch_total, 1);
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
}

// The open row's pane says what the row says: a failure, then the cut under way again.
TEST_F(AmmoActionsTest, ThePaneFollowsAFailedMaterialThatIsCutAgain) {
  wf.write(QStringLiteral("files/重拆.txt"), "事实");
  const int i = win->_merge_source_paths({QStringLiteral("files/重拆.txt")}).value(0);
  win->_src_status[i] = "failed";
  win->_src_fail_reason[i] = DS_TEXT_BUSY;
  // Writing to the status map does not redraw anything; the row's text has to be refreshed by hand
  // before the test looks at it.
  win->_update_src_item_display(i);
  win->list_src->setCurrentItem(row("重拆.txt"));
  win->_on_source_clicked(row("重拆.txt"));
  EXPECT_TRUE(win->lbl_detail->toPlainText().startsWith(QStringLiteral("（拆解失败"))) << win->lbl_detail->toPlainText().toStdString();
  std::atomic<bool> go{false};
  win->make_worker = [&go](int idx, const QString& path, const QString& title) {
    AmmoReader r = ammo_reader();
    // Keeps the job running until the pane's waiting text has been checked. Its empty result then
    // makes the job fail again, which brings the pane back to the failure text.
    r._decompose_to_blocks = [&go](const QString&, const CancelToken* c) {
      while (!go && !is_cancelled(c)) QThread::yieldCurrentThread();
      return Decomposition{};
    };
    return new AmmoWorker(idx, path, title, r);
  };
  right_click(at(row("重拆.txt")), QStringLiteral("🔄  重新拆解"));
  EXPECT_EQ(row("重拆.txt")->text(0), QStringLiteral("🔄 拆解中 · 重拆.txt"));
  // The pane is read as plain text, so the expected HTML page goes through the same conversion
  // before the two are compared.
  EXPECT_EQ(win->lbl_detail->toPlainText(), QTextDocumentFragment::fromHtml(waiting_page_html()).toPlainText());
  ModalScript fails;
  answer(fails, true);  // the single job's failure box
  go = true;
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  EXPECT_TRUE(win->lbl_detail->toPlainText().startsWith(QStringLiteral("（拆解失败"))) << win->lbl_detail->toPlainText().toStdString();
}

// Deletes two stored materials from two shows in one go and checks every place that knows them:
// library, directory index, usage table, tree, status line and the main window.
TEST_F(AmmoActionsTest, ABatchAsksOnceThenDeletesBlocksUsageAndRowsAndRefreshesTheMainWindow) {
  test::LogCapture log;
  const int failed = win->_merge_source_paths({QStringLiteral("files/坏.txt")}).first();
  win->_src_status[failed] = "failed";
  win->_src_fail_reason[failed] = "读不出";
  const int a = idx("招展函.txt"), r = idx("行业报告.txt");
  ModalScript script;
  answer(script, true);
  // The repeated position and the two that do not exist are dropped before the question is asked:
  // of a, a, r, 99 and -1 two materials remain, which is the number the question names.
  win->_delete_source_batch({a, a, r, 99, -1});
  EXPECT_EQ(boxes, QStringList{QStringLiteral("批量删除素材|确定删除选中的 2 个素材吗？\n它们拆出的弹药也会一起删掉。")});
  for (const ojson& lib : {*load_ammo_library(), stored()}) {
    EXPECT_EQ(keys(lib, SHOW, "sources"), (QStringList{"s2", "s3"}));
    EXPECT_EQ(keys(lib, SHOW, "blocks"), (QStringList{"p1", "h1", "h2"}));
    EXPECT_EQ(keys(lib, "未归类", "sources"), QStringList{});
  }
  EXPECT_EQ(keys(*load_ammo_library(), "未归类", "directory_index"), QStringList{});
  EXPECT_EQ(usage(), QStringList{"p1"});
  // One refresh for the whole batch, not one per material, with the open customer's product line.
  EXPECT_EQ(refreshes, QStringList{QStringLiteral("机床|%1").arg(*cid)});
  EXPECT_EQ(bars, QList<qint64>{*cid});
  EXPECT_EQ(titles(), (QStringList{"坏.txt failed", "价格表.txt done", "手册.txt done", "手册.txt done"}))
      << "the rows that stay keep their status";
  // Looked up by title again, because the deletion has renumbered the rows and the old position
  // may belong to another material.
  EXPECT_EQ(win->_src_fail_reason.value(idx("坏.txt")), "读不出");
  EXPECT_EQ(win->lbl_status->text(), "已删除 2 个素材");
  for (const char* f : {"files/招展函.txt", "files/行业报告.txt"}) EXPECT_TRUE(QFile::exists(f)) << f;
  // The line about the kept files is written after the save, so the test has to let the save
  // finish before it counts.
  settle();
  EXPECT_EQ(log.count(QStringLiteral("[物理清理] 原文件保留在原处，未删除：")), 2);
  EXPECT_TRUE(toasts.isEmpty());

  // No positions that fit: no question.
  win->_delete_source_batch({-1, 42});
  EXPECT_EQ(boxes.size(), 1);
}

// The first pass cancels the question; the second confirms it and lets the save fail. Both must
// end with the same library, usage rows, tree and status text as at the start.
TEST_F(AmmoActionsTest, ABatchCancelledOrFailingToSaveChangesNothingInTheEnd) {
  test::LogCapture log;
  const QList<int> both = {idx("招展函.txt"), idx("价格表.txt")};
  const AmmoLibrary before = load_ammo_library();
  const QStringList tree = titles();
  win->lbl_status->setText("原来的");
  for (const bool fails : {false, true}) {
    if (fails) fail_saves();
    ModalScript script;
    // `fails` doubles as the answer: no in the first pass, yes in the second, which then needs
    // another step for the warning.
    answer(script, fails);
    if (fails) answer(script, true);
    win->_delete_source_batch(both);
    settle();
    EXPECT_TRUE(script.done());
    EXPECT_EQ(load_ammo_library(), before);
    EXPECT_EQ(usage().size(), 4);
    EXPECT_EQ(titles(), tree);
    EXPECT_EQ(win->lbl_status->text(), "原来的");
    // A failed save redraws the main window's list twice: with the deletion, then without.
    EXPECT_EQ(refreshes.size(), fails ? 2 : 0);
  }
  EXPECT_EQ(boxes.last(), "删除失败|数据库写入失败，为保护您的原文件，已取消删除操作。");
  // The files are not dealt with at all when the deletion was cancelled or undone.
  EXPECT_FALSE(log.contains(QStringLiteral("[物理清理]")));
  mend_saves();
  EXPECT_EQ(keys(stored(), SHOW, "sources"), (QStringList{"s1", "s2", "s3"}));
}

// The rows are chosen by position, but the question can outlive that numbering. If the window
// looked up the position again after the answer, it would delete whichever material had moved
// there.
TEST_F(AmmoActionsTest, AQuestionLeftOpenWhileABatchEndsActsOnWhatItNamed) {
  // The end of an upload batch stores a material that sorts first and redraws the tree,
  // which renumbers every row.
  const auto batch_ends = [this] {
    ASSERT_EQ(update_ammo_library([](ojson& lib) {
                lib["exhibitions"]["未归类"]["sources"]["s0"] = {{"title", "A 先.txt"}, {"blocks", ojson::array()}};
                return true;
              }),
              AmmoSave::Saved);
    // A batch of one that is already done, with nothing queued: the call takes the path that ends
    // a batch and redraws the tree, without running a job.
    win->_batch_total = win->_batch_done = 1;
    win->_process_next_worker();
  };
  for (const bool single : {true, false}) {
    reset();
    const int before = idx("行业报告.txt");
    ModalScript script;
    answer(script, true, batch_ends);
    if (single)
      right_click(at(row("招展函.txt")), QStringLiteral("🗑  删除素材"));
    else
      win->_delete_source_batch({idx("招展函.txt"), idx("价格表.txt")});
    // Shows that the redraw really happened while the question was open; without it the checks
    // below would prove nothing.
    EXPECT_NE(idx("A 先.txt"), -1) << single;
    EXPECT_NE(before, idx("行业报告.txt")) << "the redraw moved the rows";
    EXPECT_EQ(row("招展函.txt"), nullptr) << single;
    // 价格表 was named only in the batch run, so it has to survive the single one.
    EXPECT_EQ(row("价格表.txt") == nullptr, !single) << single;
    EXPECT_NE(row("行业报告.txt"), nullptr) << single;
    settle();
    EXPECT_EQ(usage(), single ? (QStringList{"p1", "r1"}) : QStringList{"r1"}) << single;
  }
}

// Runs through the values the customer callback can give. No customer and 0 ask for nothing, while
// -1 does ask, with an empty product line, as does a customer who has none.
TEST_F(AmmoActionsTest, TheMainWindowIsRefreshedForTheOpenCustomerOnly) {
  struct Case {
    std::optional<qint64> cid;
    QStringList refreshes;
    QList<qint64> bars;
  };
  const qint64 plain = add_customer({{"name", QStringLiteral("李")}});
  // The ids are copied into the cases here, because the loop then overwrites cid.
  const std::vector<Case> cases = {{std::nullopt, {}, {}},
                                   {0, {}, {}},
                                   {-1, {"|-1"}, {-1}},
                                   {plain, {QStringLiteral("|%1").arg(plain)}, {plain}},
                                   {*cid, {QStringLiteral("机床|%1").arg(*cid)}, {*cid}}};
  for (const Case& c : cases) {
    cid = c.cid;
    refreshes.clear();
    bars.clear();
    win->_notify_parent_to_refresh_ui();
    EXPECT_EQ(refreshes, c.refreshes) << c.cid.value_or(-99);
    EXPECT_EQ(bars, c.bars) << c.cid.value_or(-99);
  }
  // A refresh that fails is logged; without a main window nothing is asked.
  test::LogCapture log;
  // The window has to catch what the callback throws; the error's text must turn up in the log.
  ops._refresh_ammo_list = [](const QString&, std::optional<qint64>) { throw std::runtime_error("gone"); };
  open(parent.get());
  win->_notify_parent_to_refresh_ui();
  EXPECT_TRUE(log.contains(QStringLiteral("[通知主窗刷新失败] gone")));
  // ops still holds the throwing callback, so a count that stays at 1 shows that it was not called
  // without a main window.
  open(nullptr);
  win->_notify_parent_to_refresh_ui();
  EXPECT_EQ(log.count(QStringLiteral("[通知主窗刷新失败]")), 1);
}

// Goes through four questions on one window: refused, confirmed, a material with two rows, and an
// upload that was never stored. The counts at the end add them up.
TEST_F(AmmoActionsTest, ASingleDeletionNamesTheMaterialAndOtherRowsKeepTheirStatus) {
  test::LogCapture log;
  const QList<int> ups = win->_merge_source_paths({QStringLiteral("files/坏.txt"), QStringLiteral("files/跑.txt")});
  win->_src_status[ups[0]] = "failed";
  win->_src_fail_reason[ups[0]] = "读不出";
  win->_src_status[ups[1]] = "running";
  ModalScript script;
  answer(script, false);
  right_click(at(row("招展函.txt")), QStringLiteral("🗑  删除素材"));
  EXPECT_EQ(boxes, QStringList{QStringLiteral("删除素材|确定删除「招展函.txt」？\n它拆出的弹药也会一起删掉。")});
  EXPECT_NE(row("招展函.txt"), nullptr) << "answered no";
  answer(script, true);
  right_click(at(row("招展函.txt")), QStringLiteral("🗑  删除素材"));
  EXPECT_EQ(keys(stored(), SHOW, "sources"), (QStringList{"s2", "s3"}));
  EXPECT_EQ(usage(), (QStringList{"p1", "r1"})) << "gone in the transaction that stored the deletion";
  EXPECT_EQ(win->lbl_status->text(), "已删除：招展函.txt");
  EXPECT_EQ(win->_src_status.value(idx("坏.txt")), "failed");
  EXPECT_EQ(win->_src_fail_reason.value(idx("坏.txt")), "读不出");
  EXPECT_EQ(win->_src_status.value(idx("跑.txt")), "running");
  EXPECT_EQ(refreshes.size(), 1);
  EXPECT_TRUE(QFile::exists("files/招展函.txt"));

  // A material drawn under two industries: both rows go.
  answer(script, true);
  // idx() gives the first of the two rows, yet the deletion concerns the material, so the second
  // row has to vanish as well.
  win->_delete_source(idx("手册.txt"));
  EXPECT_EQ(row("手册.txt"), nullptr);

  // Not stored (a failed upload): no save, yet the row goes and the main window follows.
  const AmmoLibrary before = load_ammo_library();
  answer(script, true);
  win->_delete_source(idx("坏.txt"));
  // Nothing was to be removed from the library, so the very same one must still be in use.
  EXPECT_EQ(load_ammo_library(), before);
  EXPECT_EQ(row("坏.txt"), nullptr);
  EXPECT_EQ(win->lbl_status->text(), "已删除：坏.txt");
  // One for each confirmed deletion: 招展函, 手册 and 坏. The refused question added none.
  EXPECT_EQ(refreshes.size(), 3);

  // Out of range: no question.
  win->_delete_source(-1);
  win->_delete_source(int(win->_src_paths.size()));
  EXPECT_TRUE(script.done());
  EXPECT_EQ(boxes.size(), 4);
}

// After a failed save the window must not be stuck: once the store accepts inserts again, the same
// material can be deleted by the same call.
TEST_F(AmmoActionsTest, AFailedSingleDeletionWarnsAndALaterOneSaves) {
  fail_saves();
  const AmmoLibrary before = load_ammo_library();
  win->lbl_status->setText("原来的");
  ModalScript script;
  // The first answer is for the question, the second for the warning that arrives when the save
  // has failed.
  answer(script, true);
  answer(script, true);
  win->_delete_source(idx("价格表.txt"));
  settle();
  EXPECT_EQ(boxes.last(), "删除失败|数据库写入失败，为保护您的原文件，已取消删除操作。");
  EXPECT_EQ(load_ammo_library(), before);
  EXPECT_NE(row("价格表.txt"), nullptr);
  EXPECT_EQ(win->lbl_status->text(), "原来的");
  EXPECT_EQ(usage().size(), 4);
  mend_saves();
  answer(script, true);
  win->_delete_source(idx("价格表.txt"));
  EXPECT_EQ(row("价格表.txt"), nullptr);
  // The material's entry in the directory index has left the store along with it.
  EXPECT_EQ(keys(stored(), SHOW, "directory_index"), QStringList{});
}

// The trigger blocks the usage rows and leaves the library's table alone, so the two parts of a
// deletion can be seen apart: the failed one is logged, the other is stored.
TEST_F(AmmoActionsTest, UsageRowsThatCannotGoAreLoggedAndTheDeletionGoesOn) {
  test::LogCapture log;
  sql(QStringLiteral("CREATE TRIGGER keep BEFORE DELETE ON ammo_usage BEGIN SELECT RAISE(ABORT, 'locked'); END"));
  ModalScript script;
  answer(script, true);
  win->_delete_source_batch({idx("招展函.txt")});
  settle();
  EXPECT_TRUE(log.contains(QStringLiteral("[清 usage 失败] ")));
  EXPECT_EQ(usage().size(), 4);
  EXPECT_EQ(keys(stored(), SHOW, "sources"), (QStringList{"s2", "s3"})) << "the deletion itself is stored";
  EXPECT_EQ(win->lbl_status->text(), "已删除 1 个素材");
  EXPECT_EQ(refreshes.size(), 1);
}

// Gives each kind of path a source of its own, deletes them in one batch and looks at the disk.
// Positions 0 to 4 exist: a plain file, one outside the working folder, a link, a path with "..",
// and a folder. Position 5 is missing and 6 is empty.
TEST_F(AmmoActionsTest, TheUsersFilesStayOnDiskWhereverTheyLie) {
  test::LogCapture log;
  const QString outside = wf.root() + QStringLiteral("/outside/外面.txt");
  wf.write(outside, "x");
  QFile::link(outside, QStringLiteral("files/链接.txt"));
  QDir().mkpath(QStringLiteral("files/文件夹"));
  const QString work = QDir::currentPath();
  const QStringList paths = {work + "/files/招展函.txt", outside, work + "/files/链接.txt",
                             work + "/files/../files/价格表.txt", work + "/files/文件夹", work + "/files/没有.txt", ""};
  ASSERT_EQ(update_ammo_library([&](ojson& lib) {
              ojson& sources = lib["exhibitions"]["未归类"]["sources"];
              for (int i = 0; i < paths.size(); ++i)
                sources["p" + std::to_string(i)] = {{"title", "文件" + std::to_string(i)}, {"path", to_utf8(paths[i])}, {"blocks", ojson::array()}};
              return true;
            }),
            AmmoSave::Saved);
  win->_restore_sources_from_lib();
  QList<int> all;
  // All positions are collected before anything is deleted, while they still hold.
  for (int i = 0; i < paths.size(); ++i) all << idx(QStringLiteral("文件%1").arg(i));
  ModalScript script;
  answer(script, true);
  win->_delete_source_batch(all);
  settle();
  EXPECT_EQ(win->lbl_status->text(), QStringLiteral("已删除 %1 个素材").arg(paths.size()));
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(QFileInfo::exists(paths[i])) << paths[i].toStdString();
  // exists() follows the link and so depends on its target; this asks whether the link itself was
  // left in place.
  EXPECT_TRUE(QFileInfo(QStringLiteral("files/链接.txt")).isSymLink());
  // Five lines for the five paths that exist; the missing file and the empty path are not reported
  // as kept.
  EXPECT_EQ(log.count(QStringLiteral("[物理清理] 原文件保留在原处，未删除：")), 5);
  EXPECT_FALSE(log.contains(QStringLiteral("已彻底删除")));
}


// Pictures for a reader to compare with the menu's and the boxes' layout, in each theme:
// the menu of one material with its separator, the batch entry, the question naming the
// material, the failed deletion's warning and the tree after a move.
class AmmoActionsScreenshots : public AmmoActionsTest {
 protected:
  // The skip returns before the base SetUp(), so no database or window is made when no folder for
  // pictures is set.
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    AmmoActionsTest::SetUp();
  }
  void TearDown() override {
    // TearDown() also runs after a skip. It must then not take down what was never set up, and
    // `dir` tells the two cases apart.
    if (!dir.isEmpty()) AmmoActionsTest::TearDown();
    pick_theme("classic_blue");
  }
  // The area is in screen coordinates. The theme goes into the name, so the runs do not overwrite
  // each other: the dark question ends in ammo_actions_dark_question.png.
  void shoot(const QRect& area, const QString& name) {
    EXPECT_TRUE(test::save_screen_area(area, dir + "/ammo_actions_" + theme + "_" + name + ".png"));
  }
  QString dir, theme;
};

TEST_F(AmmoActionsScreenshots, MenusQuestionWarningAndTheMovedTreeInEveryTheme) {
  for (const QString t : {"classic_blue", "dark", "forest_green"}) {
    theme = t;
    // Chosen before open(), so that the window is built with the theme already in force.
    pick_theme(theme);
    open(parent.get());
    win->move(30, 30);
    // The previous theme's round ended by moving 行业报告, so the library and the rows are put back
    // before each set of pictures.
    reset();
    wait_until([] { return false; }, 100);
    // Reads menu_name when the menu opens, so the name has to be set before each right click. The
    // area joins window and menu, as the menu may reach beyond the window.
    on_menu = [this](QMenu* m) { shoot(win->frameGeometry().united(m->geometry()), menu_name); };
    menu_name = "single_menu";
    right_click(at(row("行业报告.txt")));
    row("招展函.txt")->setSelected(true);
    row("价格表.txt")->setSelected(true);
    menu_name = "batch_menu";
    right_click(at(row("价格表.txt")));
    // Cleared here, because the right click for the move further down would otherwise save another
    // picture under the last name.
    on_menu = nullptr;
    win->list_src->clearSelection();

    fail_saves();
    ModalScript script;
    // The same hook serves both boxes and is told them apart by their order: the question first,
    // then the warning.
    int shot = 0;
    on_box = [&](MsgBox* box) { shoot(box->frameGeometry(), shot++ == 0 ? "question" : "delete_failed"); };
    answer(script, true);
    answer(script, true);
    win->_delete_source(idx("招展函.txt"));
    // The warning comes once the background save has failed.
    EXPECT_TRUE(wait_until([&] { return script.done(); }));
    // The hook refers to the local counter, so it is removed once both boxes have been answered
    // and before this round ends.
    on_box = nullptr;
    mend_saves();

    right_click(at(row("行业报告.txt")), QStringLiteral("📌  归到当前展会"));
    // Opens the moved row, so the picture shows where it now lies in the tree.
    win->list_src->setCurrentItem(row("行业报告.txt"));
    shoot(win->frameGeometry(), "tree_after_move");
  }
}

}  // namespace
}  // namespace vm
