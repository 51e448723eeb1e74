// The material window: its face, size and place, closing that only hides, the tabs and
// the refresh, the detail pages of a material, the intel rows, links, search and the
// signal and slot the main window reaches by name.
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "ammo/source_page.h"
#include "ammo_fixture.h"
#include "ammo_window_fixture.h"
#include "widgets/external_url.h"

namespace vm {
namespace {

using test::block;
using test::LibBuilder;

class AmmoWindowShellTest : public test::AmmoWindowTest {};

TEST_F(AmmoWindowShellTest, TheMainWindowFindsTheSignalAndTheReloadByName) {
  const QMetaObject& mo = AmmoWindow::staticMetaObject;
  // The name is looked up at run time, so renaming the signal or the slot, or changing the
  // parameter, would still compile and only fail when the main window asks for it.
  EXPECT_GE(mo.indexOfSignal("switch_exhibition_signal(QString)"), 0);
  const int slot = mo.indexOfMethod("_load_tab_data()");
  // The index is used on the next line, so the test has to stop here if the slot was not found.
  ASSERT_GE(slot, 0);
  EXPECT_EQ(mo.method(slot).methodType(), QMetaMethod::Slot);
  EXPECT_TRUE(mo.inherits(&QDialog::staticMetaObject));
  AmmoWindow& w = open();
  EXPECT_TRUE(QMetaObject::invokeMethod(&w, "_load_tab_data"));
}

TEST_F(AmmoWindowShellTest, AFreshWindowShowsTheFirstTabAndNothingElse) {
  AmmoWindow& w = open();
  EXPECT_EQ(w.windowTitle(), "澜帆 · 弹药库");
  EXPECT_EQ(w.parent(), nullptr);
  EXPECT_TRUE(w.windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_TRUE(w.windowIcon().isNull());
  EXPECT_EQ(w.size(), QSize(1100, 700));
  EXPECT_EQ(w.current_ammo_tab, "my");
  EXPECT_TRUE(w.btn_tab_my->isChecked());
  EXPECT_FALSE(w.btn_tab_daily->isChecked() || w.btn_tab_fav->isChecked());
  EXPECT_EQ(w.search_src->placeholderText(), "搜索素材");
  EXPECT_TRUE(w.btn_distribute->isHidden());
  EXPECT_TRUE(w.prog_bar->isHidden());
  EXPECT_EQ(w.splitter->sizes().size(), 2);
  EXPECT_EQ(w.list_src->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(w.list_src->selectionMode(), QAbstractItemView::ExtendedSelection);
  // With both settings off, QTextBrowser neither loads a link nor passes it to the system. It only
  // emits anchorClicked, which leaves the decision to the window.
  EXPECT_FALSE(w.lbl_detail->openExternalLinks());
  EXPECT_FALSE(w.lbl_detail->openLinks());
  // An empty library opens on the first-use guide.
  EXPECT_EQ(w.list_src->topLevelItemCount(), 0);
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("点右上角「+ 上传」"));
  EXPECT_EQ(w.lbl_status->text(), "");
}

TEST_F(AmmoWindowShellTest, SizeAndPlaceFollowTheMainWindow) {
  struct Case {
    QSize inner;
    QSize want;
    QPoint offset;
  };
  // The window takes 85 percent of the main window and is centred on it: 1600 by 1000 gives 1360
  // by 850, placed 120 and 75 in. For 801 by 500 the minimum of 900 by 600 applies, so the place
  // turns negative, and (801 - 900) / 2 = -49.5 is rounded down to -50, where an integer division
  // in C++ would give -49.
  const Case cases[] = {{{1600, 1000}, {1360, 850}, {120, 75}}, {{801, 500}, {900, 600}, {-50, -50}}};
  for (const Case& c : cases) {
    QWidget main_window;
    main_window.resize(c.inner);
    main_window.move(300, 200);
    AmmoWindowOps ops;
    ops._logo_file = QString::fromUtf8(qgetenv("VM_SOURCE_DIR")) + "/resources/assets/logo_dark.png";
    AmmoWindow& w = open(&main_window, ops);
    EXPECT_EQ(w.size(), c.want);
    EXPECT_EQ(w.pos(), main_window.frameGeometry().topLeft() + c.offset);
    // The main window is passed in but does not become the Qt parent; the window only remembers it
    // in _parent_ref.
    EXPECT_EQ(w.parent(), nullptr);
    EXPECT_EQ(w._parent_ref, &main_window);
    // main_window ends with this pass of the loop while win belongs to the fixture, so the window
    // has to go first or it would keep a pointer to a destroyed widget.
    win.reset();
  }
}

TEST_F(AmmoWindowShellTest, ClosingHidesUnlessTheMainWindowForcesIt) {
  install(LibBuilder().add("越南展", "s1", "a.pdf", {block("机械")}).lib);
  AmmoWindow& w = open();
  w.show();
  w.search_src->setText("zz");
  // close() returns false because the window refuses the close event and hides instead. The search
  // text and the tree are therefore still there when it is shown again.
  EXPECT_FALSE(w.close());
  EXPECT_TRUE(w.isHidden());
  w.show();
  EXPECT_EQ(w.search_src->text(), "zz");
  EXPECT_EQ(w.list_src->topLevelItemCount(), 1);
  // The permission to close is a dynamic property, found by its name, so the spelling must match
  // what the window reads.
  w.setProperty("_force_close", true);
  EXPECT_TRUE(w.close());
}

TEST_F(AmmoWindowShellTest, TabsReloadEvenWhenCurrentAndUnknownKeysLeaveTheTreeEmpty) {
  install(LibBuilder().add("越南展", "s1", "a.pdf", {block("机械")}).lib);
  AmmoWindow& w = open();
  // The detail pane is filled first, so that choosing the current tab again has something to
  // clear.
  w._on_source_clicked(test::AmmoWindowTest::row_of("a.pdf"));
  ASSERT_TRUE(w.lbl_detail->toPlainText().contains("a.pdf"));
  w._switch_ammo_tab("my");
  EXPECT_TRUE(w.btn_tab_my->isChecked());
  EXPECT_EQ(w.lbl_detail->toPlainText(), "（暂无内容）");
  EXPECT_EQ(w.list_src->topLevelItemCount(), 1);

  w._switch_ammo_tab("daily");
  EXPECT_EQ(w.current_ammo_tab, "daily");
  EXPECT_TRUE(w.btn_tab_daily->isChecked());
  EXPECT_FALSE(w.btn_tab_my->isChecked());
  EXPECT_EQ(w.list_src->topLevelItemCount(), 0);
  // The refresh draws the material tree whatever tab is on show.
  w._on_refresh_clicked();
  EXPECT_EQ(w.list_src->topLevelItemCount(), 1);
  EXPECT_EQ(w.lbl_status->text(), "已刷新 · 素材 1 个");
  EXPECT_TRUE(w.btn_tab_daily->isChecked());

  w._switch_ammo_tab("other");
  EXPECT_EQ(w.list_src->topLevelItemCount(), 0);
  EXPECT_FALSE(w.btn_tab_my->isChecked() || w.btn_tab_daily->isChecked() || w.btn_tab_fav->isChecked());
  EXPECT_EQ(w.lbl_detail->toPlainText(), "（暂无内容）");

  // A click on a tab button goes the same way.
  w.btn_tab_fav->click();
  EXPECT_EQ(w.current_ammo_tab, "fav");
  EXPECT_TRUE(w.btn_tab_fav->isChecked());
}

TEST_F(AmmoWindowShellTest, EmptyLibraryRefreshKeepsTheGuideAndCountsZero) {
  AmmoWindow& w = open();
  w._on_refresh_clicked();
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("把招展函、价格表、买家名单扔进来"));
  EXPECT_EQ(w.lbl_status->text(), "已刷新 · 素材 0 个");
}

class SourceDetailTest : public test::AmmoWindowTest {};

TEST(SourcePage, GroupsInDimensionOrderWithFlagsQuotesAndEscapedText) {
  const ojson ex = ojson::parse(R"({"blocks": {
    "a": {"dimension": "政策", "content": "补贴<3>&", "quote": "  原文\n第二行 ", "need_check": true},
    "b": {"dimension": "买家", "content": "采购商 500 家", "quote": "   "},
    "c": {"dimension": "政策", "content": "免签", "need_check": 0},
    "d": {"dimension": "", "content": "杂项"},
    "e": {"dimension": "客户", "content": "不显示"},
    "f": {}
  }})");
  const ojson src = ojson::parse(R"({"title": "<b>x</b>.pdf", "blocks": ["a", "b", "c", "d", "e", "f", "gone", 7]})");
  const SourcePage page = source_page(src, ex);
  // The count is the length of the source's list. It includes "e", whose dimension is not shown,
  // "gone", which has no block, and the number 7, so it can be larger than the number of facts on
  // the page.
  EXPECT_EQ(page.listed, 8);
  const QString& h = page.html;
  EXPECT_TRUE(h.contains("📄 &lt;b&gt;x&lt;/b&gt;.pdf")) << h.toStdString();
  EXPECT_TRUE(h.contains("拆出 8 条弹药"));
  // The headings have an order of their own: 政策 comes first in the list but is shown after 买家. The
  // block with the empty dimension goes under 【其他】, while 客户, a dimension the page does not know,
  // is left out.
  const qsizetype buyer = h.indexOf("【买家】"), policy = h.indexOf("【政策】"), other = h.indexOf("【其他】");
  EXPECT_TRUE(buyer >= 0 && buyer < policy && policy < other);
  EXPECT_FALSE(h.contains("不显示"));
  EXPECT_TRUE(h.contains("· ⚠ 口径待核 · 补贴&lt;3&gt;&amp;"));
  EXPECT_TRUE(h.contains("· 免签"));
  EXPECT_FALSE(h.contains("⚠ 口径待核 · 免签"));
  // The quote is trimmed at both ends and its line break becomes a <br>. A quote of blanks only,
  // as in "b", gives no source line, hence the count of one below.
  EXPECT_TRUE(h.contains("出处：原文<br>第二行</div>"));
  EXPECT_EQ(h.count("出处："), 1);
  // Within one dimension the facts stay in list order, so "a" comes before "c".
  EXPECT_LT(h.indexOf("补贴"), h.indexOf("免签"));
  EXPECT_TRUE(h.contains(QStringLiteral("<div style='color:%1;font-size:12px;margin-bottom:2px;'>").arg(T()["text_gray"])));

  // A block list that is no array counts as empty, and a null exhibition is accepted, so the page
  // still has its title and count but no headings.
  const SourcePage empty = source_page(ojson::parse(R"({"title": "t", "blocks": "x"})"), ojson());
  EXPECT_EQ(empty.listed, 0);
  EXPECT_TRUE(empty.html.contains("拆出 0 条弹药"));
  EXPECT_FALSE(empty.html.contains("【"));
}

TEST_F(SourceDetailTest, ClicksShowTheMaterialNodesFoldAndStaleRowsChangeNothing) {
  CONFIG.set("focus_industries", ojson::array({"机械"}));
  install(LibBuilder()
              .add("越南展", "s1", "a.pdf", {block("机械", "采购商 500 家"), block("机械", "免签", "政策")})
              .add("工业/机床展", "s2", "b.pdf", {block("机械", "机床")})
              .add("越南展", "s3", "c.pdf", {})
              .lib);
  AmmoWindow& w = open();
  // The button is shown by hand so that the click visibly hides it; it is already hidden in a
  // fresh window.
  w.btn_distribute->show();
  w._on_source_clicked(row_of("a.pdf"));
  EXPECT_TRUE(w.btn_distribute->isHidden());
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("【买家】"));
  EXPECT_EQ(w.lbl_status->text(), "已入库 2 条");

  // A node folds and unfolds; the pane stays.
  QTreeWidgetItem* node = node_of("ind:机械");
  w._on_source_clicked(node);
  EXPECT_FALSE(node->isExpanded());
  w._on_source_clicked(node);
  EXPECT_TRUE(node->isExpanded());
  EXPECT_EQ(w.lbl_status->text(), "已入库 2 条");

  // An entry without an exhibition is read under the working show.
  const int b = row_index(_get(row_of("b.pdf"), Qt::UserRole)).value();
  w._src_paths[b].exhibition.clear();
  w._on_source_clicked(row_of("b.pdf"));
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("机床"));
  CONFIG.set("current_exhibition", "越南展");
  // This marker tells a click that changed nothing from one that wrote the same text again.
  w.lbl_status->setText("keep");
  w._on_source_clicked(row_of("b.pdf"));  // not stored under that show: nothing changes
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("机床"));
  EXPECT_EQ(w.lbl_status->text(), "keep");

  // Not decomposed yet; an index past the list.
  const int c = row_index(_get(row_of("c.pdf"), Qt::UserRole)).value();
  w._src_paths[c].id.clear();
  w._on_source_clicked(row_of("c.pdf"));
  EXPECT_EQ(w.lbl_detail->toPlainText(), "（此素材还未拆解）");
  EXPECT_EQ(w.lbl_status->text(), "keep");
  QTreeWidgetItem stale(QStringList{"x"});
  // The index equals the size of the list, the first one that is out of range, as a row left over
  // from a longer list might carry.
  _set(&stale, Qt::UserRole, int(w._src_paths.size()));
  w.btn_distribute->show();
  w._on_source_clicked(&stale);
  EXPECT_TRUE(w.btn_distribute->isHidden());
  EXPECT_EQ(w.lbl_detail->toPlainText(), "（此素材还未拆解）");
  // The text is neither an index nor an intel key. Such a row still hides the button but leaves
  // the page alone.
  _set(&stale, Qt::UserRole, QStringLiteral("other_1"));
  w.btn_distribute->show();
  w._on_source_clicked(&stale);
  EXPECT_TRUE(w.btn_distribute->isHidden());
}

TEST_F(SourceDetailTest, AnIntelRowWithoutAnItemChangesNothing) {
  AmmoWindow& w = open();
  w.lbl_detail->setPlainText("页");
  QTreeWidgetItem row(QStringList{"情报"});
  // The first key is well formed but has no stored item; the second holds no number at all. Both
  // must leave the page, the button and the viewed intel id as they were.
  for (const char* v : {"intel_42", "intel_abc"}) {
    _set(&row, Qt::UserRole, QString::fromUtf8(v));
    w._on_source_clicked(&row);
    EXPECT_EQ(w.lbl_detail->toPlainText(), "页");
    EXPECT_TRUE(w.btn_distribute->isHidden());
    EXPECT_FALSE(w._current_viewing_intel_id.has_value());
  }
}

// Intel items are read from the database, so this builds on the database fixture and not on the
// window one, and looks after its own window.
class IntelRowTest : public test::AmmoDbTest {
 protected:
  void TearDown() override {
    win.reset();
    // The opener set by the test holds a reference to a local list that no longer exists at this
    // point, so it must not stay installed for later tests.
    set_external_url_opener(nullptr);
    test::AmmoDbTest::TearDown();
  }
  std::unique_ptr<AmmoWindow> win;
};

TEST_F(IntelRowTest, AnIntelRowShowsItsPageAndOnlyWebLinksLeave) {
  DbCursor c = conn()->execute(QStringLiteral("INSERT INTO daily_intel (content, detail_content, source_url, intel_date) "
                                              "VALUES ('越南补贴', '细节', 'https://news.example/a', '2026-11-20')"));
  const qint64 id = c.lastrowid();
  conn()->commit();
  QList<QUrl> opened;
  set_external_url_opener([&opened](const QUrl& u) { opened << u; });
  install_ammo_library(std::make_shared<const ojson>(ojson::object()));
  win = std::make_unique<AmmoWindow>();
  AmmoWindow& w = *win;
  // Before any intel page asked for links, none leaves.
  Q_EMIT w.lbl_detail->anchorClicked(QUrl("https://a.example/"));
  EXPECT_TRUE(opened.isEmpty());

  QTreeWidgetItem row(QStringList{"情报"});
  _set(&row, Qt::UserRole, QStringLiteral("intel_%1").arg(id));
  w._on_source_clicked(&row);
  // The id of the row is taken from the text behind "intel_" and remembered as the item on view,
  // and only now does the button appear.
  EXPECT_EQ(w._current_viewing_intel_id, id);
  EXPECT_FALSE(w.btn_distribute->isHidden());
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("越南补贴"));
  EXPECT_FALSE(w.lbl_detail->openExternalLinks());
  for (const char* u : {"javascript:alert(1)", "file:///etc/passwd", "https://news.example/a"})
    Q_EMIT w.lbl_detail->anchorClicked(QUrl(QString::fromUtf8(u)));
  // Of the three links only the https one reaches the opener; the script and file links are
  // dropped.
  EXPECT_EQ(opened, QList<QUrl>({QUrl("https://news.example/a")}));
}

class SourceSearchTest : public test::AmmoWindowTest {};

TEST_F(SourceSearchTest, TheSearchHidesRowsAndEmptyNodesAndOpensEveryNode) {
  CONFIG.set("focus_industries", ojson::array({"机械", "汽配"}));
  install(LibBuilder()
              .add("越南展", "s1", "越南 展商名录.xlsx", {block("机械")})
              .add("泰国展", "s2", "泰国 价格表.pdf", {block("机械")})
              .add("泰国展", "s3", "泰国 价格.pdf", {block("汽配")})
              .lib);
  AmmoWindow& w = open();
  // The extra node has no rows beneath it. It sits under 汽配, whose only material does not match
  // the search, so it alone decides whether that industry stays visible.
  QTreeWidgetItem* leaf = _mknode("空节点", "ex:空");
  node_of("ind:汽配")->addChild(leaf);
  // This node is folded first to show that the search opens even a node whose rows are all hidden.
  node_of("ex:泰国展")->setExpanded(false);
  const QString vn = row_of("越南 展商名录.xlsx")->text(0);
  ASSERT_TRUE(vn.contains("越南")) << vn.toStdString();

  w.search_src->setText("  越南 ");
  EXPECT_FALSE(row_of("越南 展商名录.xlsx")->isHidden());
  EXPECT_TRUE(row_of("泰国 价格表.pdf")->isHidden());
  EXPECT_TRUE(node_of("ex:泰国展")->isHidden());
  EXPECT_FALSE(node_of("ind:机械")->isHidden());
  EXPECT_TRUE(node_of("ex:泰国展")->isExpanded());
  EXPECT_FALSE(leaf->isHidden());               // a node without children is never hidden
  EXPECT_FALSE(node_of("ind:汽配")->isHidden());  // so its parent stays

  // The mark is part of the label.
  w.search_src->setText("✅");
  EXPECT_FALSE(row_of("泰国 价格表.pdf")->isHidden());

  w.search_src->setText("zz-nothing");
  EXPECT_TRUE(node_of("ind:机械")->isHidden());

  // White space only is no word: everything shows, nothing folds or opens.
  node_of("ind:机械")->setExpanded(false);
  w.search_src->setText("   ");
  EXPECT_FALSE(node_of("ind:机械")->isHidden());
  EXPECT_FALSE(node_of("ind:机械")->isExpanded());
  EXPECT_FALSE(row_of("泰国 价格表.pdf")->isHidden());

  // The search is applied again after a redraw.
  w.search_src->setText("越南");
  w._restore_sources_from_lib();
  EXPECT_TRUE(row_of("泰国 价格表.pdf")->isHidden());
  EXPECT_FALSE(row_of("越南 展商名录.xlsx")->isHidden());
  // Nodes it opened stay open once the box is cleared.
  w.search_src->clear();
  EXPECT_FALSE(row_of("泰国 价格表.pdf")->isHidden());
  EXPECT_TRUE(node_of("ex:泰国展")->isExpanded());
  // The industry was folded above, then opened by the last search. The opened state is also what
  // the window remembers, so a redraw would not bring the fold back.
  EXPECT_TRUE(w._src_tree_state.value("ind:机械"));
}

TEST_F(SourceSearchTest, AKeystrokeReadsTextsChangedSinceTheLastOne) {
  install(LibBuilder().add("越南展", "s1", "越南 招展函.PDF", {block("机械")}).add("越南展", "s2", "越南 名录.xlsx", {block("机械")}).lib);
  AmmoWindow& w = open();
  row_of("越南 招展函.PDF")->setText(0, QStringLiteral("✅ 招展函 PDF"));
  row_of("越南 名录.xlsx")->setText(0, QStringLiteral("✅ 名录 xlsx"));
  w._on_src_search("pdf");  // letters match in any case
  EXPECT_FALSE(row_of("越南 招展函.PDF")->isHidden());
  EXPECT_TRUE(row_of("越南 名录.xlsx")->isHidden());
  // The text changes between two searches for the same word in different case. A search that kept
  // its earlier texts or result would still hide this row.
  row_of("越南 名录.xlsx")->setText(0, QStringLiteral("✅ 越南 名录 pdf 版"));
  w._on_src_search("PDF");
  EXPECT_FALSE(row_of("越南 名录.xlsx")->isHidden());
}

TEST_F(SourceSearchTest, TheWindowGoesWithATreeItHasWatched) {
  // The search watches the tree's model; the tree goes with the window's base, after the
  // window's own members, and clearing it resets the model.
  install(LibBuilder().add("越南展", "s1", "越南 名录.xlsx", {block("机械")}).lib);
  AmmoWindow& w = open();
  w._on_src_search("名录");
  ASSERT_NE(row_of("越南 名录.xlsx"), nullptr);
  int resets = 0;
  // The counter proves that the model really was reset while the window was being destroyed;
  // without a reset the test would pass and show nothing. It is declared in the test and outlives
  // the window.
  QObject::connect(w.list_src->model(), &QAbstractItemModel::modelAboutToBeReset, [&resets] { ++resets; });
  win.reset();
  EXPECT_EQ(resets, 1);
}

TEST_F(SourceSearchTest, IntelRowsAreNeitherHiddenNorShown) {
  AmmoWindow& w = open();
  auto* row = new QTreeWidgetItem(QStringList{"情报一"});
  _set(row, Qt::UserRole, QStringLiteral("intel_1"));
  // The row is added by hand and does not contain the search word, so a material row in its place
  // would be hidden.
  w.list_src->addTopLevelItem(row);
  w._on_src_search("不匹配");
  EXPECT_FALSE(row->isHidden());
}

}  // namespace
}  // namespace vm
