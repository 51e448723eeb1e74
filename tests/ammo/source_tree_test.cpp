// The material tree: item data and the walk, titles and statuses carried by title, and
// the redraw from the library (placement, edition filter, order, in-flight materials,
// the open and selected rows, the status line).
#include <QLabel>
#include <QLineEdit>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "ammo/ammo_labels.h"
#include "exhibitions/dictionaries.h"
#include "ammo_window_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::block;
using test::LibBuilder;

// Statuses and reasons are keyed by position in the entry list, while the result is keyed by
// title, so that a redraw can renumber the positions without losing them.
TEST(SourceStatusByTitle, StatusesAsStoredReasonsOnlyWhileFailedLaterEntriesWin) {
  // Seven entries give five titles: the one at position 4 has no title and is left out, and E
  // stands at positions 5 and 6.
  const QList<SourceEntry> paths = {{{}, "A", {}, {}, {}}, {{}, "B", {}, {}, {}}, {{}, "C", {}, {}, {}},
                                    {{}, "D", {}, {}, {}}, {{}, "", {}, {}, {}},  {{}, "E", {}, {}, {}},
                                    {{}, "E", {}, {}, {}}};
  // Position 1 is missing on purpose: B has no stored status and comes out as done. For E the
  // failed at position 6 replaces the done at position 5.
  const SourceStatusMap status = {{0, "failed"}, {2, "pending"}, {3, "failed"}, {4, "running"}, {5, "done"}, {6, "failed"}};
  // The reason at position 2 belongs to a pending entry, so C comes out without it. D at position
  // 3 is failed with no reason stored, which gives an empty one.
  const SourceStatusMap reason = {{0, "超时"}, {2, "旧的原因"}, {6, "读不出"}};
  const StatusByTitle got = source_status_by_title(paths, status, reason);
  EXPECT_EQ(got.size(), 5);
  EXPECT_EQ(got.value("A"), (SourceStatus{"failed", "超时"}));
  EXPECT_EQ(got.value("B"), (SourceStatus{"done", ""}));
  EXPECT_EQ(got.value("C"), (SourceStatus{"pending", ""}));
  EXPECT_EQ(got.value("D"), (SourceStatus{"failed", ""}));
  EXPECT_EQ(got.value("E"), (SourceStatus{"failed", "读不出"}));
  EXPECT_FALSE(got.contains(""));
  EXPECT_TRUE(source_status_by_title({}, {}, {}).isEmpty());
}

class SourceTreeTest : public test::AmmoWindowTest {};

// Builds two small branches by hand, an industry with a show below it and a pending node, and
// hangs rows of different kinds on them: indexed, untitled, and one holding a string.
TEST_F(SourceTreeTest, ItemHelpersWalkDepthFirstAndTitlesComeOnlyFromValidRows) {
  AmmoWindow& w = open();
  QTreeWidgetItem* i = _mknode("I", "ind:I");
  QTreeWidgetItem* e = _mknode("E", "ex:E", true);
  i->addChild(e);
  QTreeWidgetItem* r1 = _add_row(w, e, {"s1", "r1", {}, {}, {}}, {"failed", "超时"}, "r1");
  EXPECT_EQ(r1->text(0), "❌ r1");
  EXPECT_EQ(r1->toolTip(0), "r1\n失败：超时");
  // This entry lands at position 1, behind the one _add_row registered at 0, so the 1 written to
  // r2 below points at an entry whose title is empty.
  w._src_paths << SourceEntry{"s2", "", {}, {}, {}};
  auto* r2 = new QTreeWidgetItem(QStringList{"r2"});
  _set(r2, Qt::UserRole, 1);
  e->addChild(r2);
  QTreeWidgetItem* p = _mknode("P", "pending");
  auto* r3 = new QTreeWidgetItem(QStringList{"r3"});
  _set(r3, Qt::UserRole, QStringLiteral("intel_42"));
  p->addChild(r3);
  w.list_src->addTopLevelItem(i);
  w.list_src->addTopLevelItem(p);

  // A parent comes before its children, and a branch is finished before the next top-level node
  // begins.
  EXPECT_EQ(iter_rows(w.list_src), (QList<QTreeWidgetItem*>{i, e, r1, r2, p, r3}));
  EXPECT_EQ(row_source_title(w, r1), "r1");
  EXPECT_EQ(row_source_title(w, r2), "");  // an untitled entry
  EXPECT_EQ(row_source_title(w, r3), "");  // an intel row
  EXPECT_EQ(row_source_title(w, e), "");
  EXPECT_EQ(row_source_title(w, nullptr), "");
  // Two entries are listed, so 0 and 1 are the valid positions; 2 and the later -1 must give an
  // empty title instead of reading outside the list.
  _set(r2, Qt::UserRole, 2);
  EXPECT_EQ(row_source_title(w, r2), "");  // one past the end
  _set(r2, Qt::UserRole, -1);
  EXPECT_EQ(row_source_title(w, r2), "");
  // Nodes made by _mknode carry their key under this role; a material's row has none, which tells
  // the two apart.
  EXPECT_FALSE(_get(r1, _KEY_ROLE).isValid());
  EXPECT_EQ(_get(p, _KEY_ROLE).toString(), "pending");

  // Removing every row while going through the walk's list visits each once.
  int seen = 0;
  // The walk returns a finished list, so deleting items does not disturb the loop. Deleting a tree
  // item also deletes its children, which is harmless here because the deleted rows are leaves and
  // no later pointer in the list dies with them.
  for (QTreeWidgetItem* it : iter_rows(w.list_src)) {
    // Nodes hold neither an index nor a string under UserRole and are skipped. r2 still holds -1
    // from above, which counts as an index here although it names no entry, so r1, r2 and r3 make
    // three.
    if (!row_index(_get(it, Qt::UserRole)) && _get(it, Qt::UserRole).typeId() != QMetaType::QString) continue;
    ++seen;
    delete it;
  }
  EXPECT_EQ(seen, 3);
  // The nodes i, e and p are left.
  EXPECT_EQ(iter_rows(w.list_src).size(), 3);
}

// One small library per case, the settings it runs under, and the tree it draws.
struct RebuildCase {
  // Shown by SCOPED_TRACE, so a failing check in the shared loop names its case.
  const char* name;
  ojson lib;
  // Replaces the whole configuration for the case, so a setting left out here is really absent and
  // not inherited from the case before.
  ojson config;
  // One string per drawn row in walk order, indented two spaces per level. Node lines carry their
  // count in brackets; material lines start with a dash and end with the status.
  QStringList tree;
  QString status_line;  // "" : the guide was shown instead
};

// A material's row keeps its index itself; what is written under UserRole reads back as
// written, and every change of it is reported to the tree.
TEST_F(SourceTreeTest, ARowsIndexReadsBackAsWrittenAndEveryChangeIsReported) {
  AmmoWindow& w = open();
  // The row starts out holding 3, which is why the first write below, again 3, must not be
  // reported.
  QTreeWidgetItem* row = make_source_row(3);
  w.list_src->addTopLevelItem(row);
  int changes = 0;
  // A write may raise the signal more than once, so the loop below asks whether the count grew and
  // not by how much.
  QObject::connect(w.list_src->model(), &QAbstractItemModel::dataChanged, [&] { ++changes; });
  const struct {
    // The values run in sequence on one row, so whether a write is a change depends on the one
    // before it: 7 as a qlonglong after 7 as an int is the same index and stays silent.
    QVariant value;
    bool reported;
  } writes[] = {{3, false}, {7, true}, {qlonglong(7), false}, {QStringLiteral("intel_5"), true}, {QVariant(), true},
                {QStringLiteral("x"), true}, {2, true}};
  for (const auto& c : writes) {
    const int before = changes;
    _set(row, Qt::UserRole, c.value);
    EXPECT_EQ(changes > before, c.reported) << c.value.toString().toStdString();
    // Indexes are compared through row_index because the integer type may differ between what was
    // written and what is read. Values that are no index, such as the string or the invalid
    // QVariant, must come back equal as they are.
    EXPECT_EQ(row_index(_get(row, Qt::UserRole)), row_index(c.value)) << c.value.toString().toStdString();
    if (!row_index(c.value)) {
      EXPECT_EQ(_get(row, Qt::UserRole), c.value);
    }
  }
  // Other roles are stored beside the index: setting a key and a tooltip must leave the 2 written
  // last in place.
  _set(row, _KEY_ROLE, QStringLiteral("k"));
  row->setToolTip(0, QStringLiteral("提示"));
  EXPECT_EQ(_get(row, _KEY_ROLE).toString(), "k");
  EXPECT_EQ(row->toolTip(0), "提示");
  EXPECT_EQ(_get(row, Qt::UserRole).toInt(), 2);
}

TEST_F(SourceTreeTest, TheRedrawPlacesEachMaterialByIndustryAndShow) {
  // Three dated shows and one whose date is still open. The expected trees mark the October show
  // as ended and put it behind the two later ones, so they hold for a current day after 3 October
  // and up to 22 November 2026; the undated show comes last.
  const ojson sched = {{"越南展", "2026.11.18-11.22"}, {"泰国展", "2026.12.5-12.8"}, {"印尼展", "2026.10.1-10.3"},
                       {"马来展", "待定"}};
  // In the general case one material with blocks of two industries is drawn under both focus
  // industries, in configured order with the empty name skipped, yet the status line counts it
  // once. In the edition cases the mode and view_mode are matched without regard to case or outer
  // blanks, and a material with no mode is shown in the project edition as well.
  const RebuildCase cases[] = {
      {"empty library", ojson::object(), ojson::object(), {}, ""},
      {"wrong shapes read as empty",
       ojson::parse(R"({"exhibitions": {"甲": {"sources": [1, 2]}, "乙": 5, "丙": {"sources": {}},
                        "丁": {"sources": {"s": {"title": "t.pdf", "blocks": "x"}, "n": 3}, "blocks": []}}})"),
       ojson::object(), {"【通用】（1）", "  丁（1）", "    - t.pdf done"}, "素材 1 个（全部）"},
      {"exhibitions not a map", ojson::parse(R"({"exhibitions": [1]})"), ojson::object(), {}, ""},
      {"unattributed under the pending node, by title",
       LibBuilder()
           .add("未归类", "s1", "乙.pdf", {block("机械")})
           .add("", "s2", "甲.pdf", {block("汽配")})
           .add("未归类", "s3", "😀.pdf", {})
           .lib,
       ojson::object(), {"⏫ 待归类（3）", "  - 乙.pdf done", "  - 甲.pdf done", "  - 😀.pdf done"}, "素材 3 个（全部）"},
      {"general material under every focus industry",
       LibBuilder().add("越南展", "s1", "招展函.pdf", {block("机械"), block("汽配")}).lib,
       {{"focus_industries", {"汽配", "", "机械"}}, {"exhibition_schedules", sched}},
       {"【汽配】（1）", "  11.18-22 · 越南展（1）", "    - 招展函.pdf done", "【机械】（1）", "  11.18-22 · 越南展（1）",
        "    - 招展函.pdf done"},
       "素材 1 个（全部）"},
      {"general material without focus industries",
       LibBuilder().add("越南展", "s1", "招展函.pdf", {block("通用")}).lib, ojson::object(),
       {"【通用】（1）", "  越南展（1）", "    - 招展函.pdf done"}, "素材 1 个（全部）"},
      {"focus first, other industries in code point order, shows by phase",
       LibBuilder()
           .add("马来展", "s1", "d.pdf", {block("机械")})
           .add("印尼展", "s2", "c.pdf", {block("机械")})
           .add("泰国展", "s3", "b.pdf", {block("机械")})
           .add("越南展", "s4", "a.pdf", {block("机械")}, {{"path", ""}})
           .add("越南展", "s5", "z.pdf", {block("化工")})
           .add("越南展", "s6", "y.pdf", {block("😀行业")})
           .add("越南展", "s7", "x.pdf", {block("汽配")})
           .lib,
       {{"focus_industries", {"汽配"}}, {"exhibition_schedules", sched}},
       {"【汽配】（1）", "  11.18-22 · 越南展（1）", "    - x.pdf done", "【化工】（1）", "  11.18-22 · 越南展（1）",
        "    - z.pdf done", "【机械】（4）", "  11.18-22 · 越南展（1）", "    - a.pdf done", "  12.5-8 · 泰国展（1）",
        "    - b.pdf done", "  10.1-3 · 印尼展（1） · 已结束 (grey)", "    - c.pdf done", "  马来展（1）", "    - d.pdf done",
        "【😀行业】（1）", "  11.18-22 · 越南展（1）", "    - y.pdf done"},
       "素材 7 个（全部）"},
      {"the other edition's material is hidden",
       LibBuilder()
           .add("越南展", "s1", "a.pdf", {block("机械")}, {{"mode", " Industry "}})
           .add("越南展", "s2", "b.pdf", {block("机械")}, {{"mode", "project"}})
           .add("越南展", "s3", "c.pdf", {block("机械")})
           .lib,
       {{"view_mode", " PROJECT "}},
       {"【机械】（2）", "  越南展（2）", "    - b.pdf done", "    - c.pdf done"}, "素材 2 个（本模式）"},
      {"a custom edition hides nothing",
       LibBuilder().add("越南展", "s1", "a.pdf", {block("机械")}, {{"mode", "industry"}}).lib, {{"view_mode", "custom"}},
       {"【机械】（1）", "  越南展（1）", "    - a.pdf done"}, "素材 1 个（全部）"},
      {"everything hidden",
       LibBuilder().add("越南展", "s1", "a.pdf", {block("机械")}, {{"mode", "industry"}}).lib, {{"view_mode", "project"}},
       {}, ""},
  };
  for (const RebuildCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Settings and library go in before the window opens, because opening already draws the tree
    // from them.
    CONFIG.replace(c.config);
    install(c.lib);
    AmmoWindow& w = open();
    // A marker text: if the redraw left the status line alone, the check for an empty one would
    // fail on it.
    w.lbl_status->setText("before");
    w._restore_sources_from_lib();
    EXPECT_EQ(dump(), c.tree) << dump().join('\n').toStdString();
    // An empty tree has no count to report: the pane shows the guide and the status line is
    // cleared.
    if (c.status_line.isEmpty()) {
      EXPECT_TRUE(w.lbl_detail->toHtml().contains("把招展函、价格表、买家名单扔进来"));
      EXPECT_EQ(w.lbl_status->text(), "");
    } else {
      EXPECT_EQ(w.lbl_status->text(), c.status_line);
    }
  }
}

// The industry edition lists a material filed under a focus industry's dictionary key
// under the focus industry, with the material filed under its name.
TEST_F(SourceTreeTest, BothNamesOfAFocusIndustryAreOneNode) {
  // The dictionary key has a suffix that the configured focus name lacks; the redraw has to match
  // the two.
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"工业机械 (IME)": {}, "电力新能源 (PNE)": {}}})J"));
  CONFIG.replace({{"view_mode", "industry"}, {"focus_industries", {"工业机械"}}});
  install(LibBuilder()
              .add("越南展", "s1", "a.pdf", {block("工业机械 (IME)")})
              .add("越南展", "s2", "b.pdf", {block("工业机械")})
              .add("越南展", "s3", "c.pdf", {block("电力新能源 (PNE)")})
              .add("越南展", "s4", "d.pdf", {block("工业机械 (IME)"), block("工业机械")})
              .lib);
  open()._restore_sources_from_lib();
  // d.pdf has a block under each of the two names. They count as one industry, so it is drawn once
  // under it and not treated as general material. The industry outside the focus list keeps its
  // dictionary key as its label.
  EXPECT_EQ(dump(), (QStringList{"【工业机械】（3）", "  越南展（3）", "    - a.pdf done", "    - b.pdf done",
                                 "    - d.pdf done", "【电力新能源 (PNE)】（1）", "  越南展（1）", "    - c.pdf done"}))
      << dump().join('\n').toStdString();
  // The dictionary is shared by the whole process, so it is emptied again for the tests that
  // follow.
  set_MATRIX_DICT(ojson::object());
}

TEST_F(SourceTreeTest, EntriesCarryTheirPlacementAndGeneralRowsAreLabelledGeneral) {
  CONFIG.set("focus_industries", ojson::array({"汽配", "机械"}));
  install(LibBuilder()
              .add("越南展", "s1", "招展函.pdf", {block("机械", "第一"), block("汽配", "第二")})
              .add("未归类", "s2", "价格表.xlsx", {block("化工")})
              .lib);
  AmmoWindow& w = open();
  // Two materials give three entries: the unattributed one first, then s1 once for each focus
  // industry. The check is an ASSERT because the lines below index into the list.
  ASSERT_EQ(w._src_paths.size(), 3);
  EXPECT_EQ(w._src_paths[0], (SourceEntry{"s2", "价格表.xlsx", "/files/价格表.xlsx", "未归类", "化工"}));
  EXPECT_EQ(w._src_paths[1], (SourceEntry{"s1", "招展函.pdf", "/files/招展函.pdf", "越南展", "汽配"}));
  EXPECT_EQ(w._src_paths[2].industry, "机械");
  // The entry at position 1 is filed under 汽配, but its row is labelled 通用, since the material
  // spans both focus industries. The texts of its blocks are joined into the label.
  EXPECT_EQ(row_of("招展函.pdf")->text(0), "✅ " + _ammo_item_label("招展函.pdf", "通用", "越南展", "第一 第二"));
  EXPECT_EQ(row_of("价格表.xlsx")->text(0), "✅ " + _ammo_item_label("价格表.xlsx", "化工", "未归类", "事实"));
  w._on_refresh_clicked();
  EXPECT_EQ(w.lbl_status->text(), "已刷新 · 素材 3 个");  // a row per placement
}

TEST_F(SourceTreeTest, StatusesOpenAndSelectedRowsSurviveTheRedrawByTitle) {
  CONFIG.set("focus_industries", ojson::array({"A", "B"}));
  install(LibBuilder()
              .add("越南展", "s1", "通用.pdf", {block("通用")})
              .add("越南展", "s2", "甲.pdf", {block("A")})
              .add("越南展", "s3", "乙.pdf", {block("B")})
              .lib);
  AmmoWindow& w = open();
  // Statuses by the old positions; the redraw renumbers them.
  const int general = w._src_paths.indexOf(SourceEntry{"s1", "通用.pdf", "/files/通用.pdf", "越南展", "A"});
  ASSERT_GE(general, 0);
  // The general material stands at two positions, one per focus industry, and status is stored by
  // position, so both get the failure.
  for (int i = 0; i < w._src_paths.size(); ++i) {
    if (w._src_paths[i].title != "通用.pdf") continue;
    w._src_status[i] = "failed";
    w._src_fail_reason[i] = "超时";
  }
  // None of the three uploads has an id or a place in the library. They differ in what a redraw
  // does with them: one is running, one is done, and one has no title.
  w._src_paths << SourceEntry{{}, "新文件.pdf", "/u/新文件.pdf", {}, {}} << SourceEntry{{}, "旧的.pdf", "/u/旧的.pdf", {}, {}}
               << SourceEntry{{}, "", "/u/无名", {}, {}};
  // Counted from the end: size - 3 is 新文件.pdf and size - 2 is 旧的.pdf; the untitled entry gets no
  // status.
  w._src_status[int(w._src_paths.size()) - 3] = "running";
  w._src_status[int(w._src_paths.size()) - 2] = "done";
  w.list_src->setCurrentItem(row_of("乙.pdf"));
  row_of("甲.pdf")->setSelected(true);

  w._on_refresh_clicked();
  // The running upload keeps its status. The one marked done is not in the library, so it comes
  // back as pending, and the untitled one is dropped, which leaves two in flight.
  EXPECT_EQ(dump(), QStringList({"⏳ 本次上传（2）", "  - 新文件.pdf running", "  - 旧的.pdf pending", "【A】（2）",
                                 "  越南展（2）", "    - 通用.pdf failed", "    - 甲.pdf done", "【B】（2）", "  越南展（2）",
                                 "    - 通用.pdf failed", "    - 乙.pdf done"}));
  // Library entries are numbered before the uploads, so position 0 is the general material under
  // A, and its reason has moved there with its status.
  EXPECT_EQ(w._src_fail_reason.value(0), "超时");
  EXPECT_EQ(row_of("通用.pdf")->toolTip(0), "通用.pdf\n失败：超时");
  EXPECT_EQ(row_of("新文件.pdf")->text(0), "🔄 拆解中 · 新文件.pdf");
  EXPECT_EQ(row_of("旧的.pdf")->text(0), "⏳ 待拆 · 旧的.pdf");
  EXPECT_EQ(w._src_paths.last().path, "/u/旧的.pdf");  // in-flight entries come last
  EXPECT_EQ(row_source_title(w, w.list_src->currentItem()), "乙.pdf");
  QStringList selected;
  for (QTreeWidgetItem* it : w.list_src->selectedItems()) selected << row_source_title(w, it);
  selected.sort();
  // Sorted because the order in which Qt returns the selected items does not matter here.
  EXPECT_EQ(selected, QStringList({"乙.pdf", "甲.pdf"}));
  // A refresh counts rows: four placements in the library part and two uploads.
  EXPECT_EQ(w.lbl_status->text(), "已刷新 · 素材 6 个");

  // A tab load empties the tree first: nothing stays open.
  w._load_tab_data();
  EXPECT_EQ(w.list_src->currentItem(), nullptr);
  // The plain status line counts materials instead: three in the library, the general one once,
  // plus the two uploads.
  EXPECT_EQ(w.lbl_status->text(), "素材 5 个（全部）");

  // The title to open wins over the open row; a missing one opens nothing and leaves the
  // guide in the pane.
  w.lbl_detail->setPlainText("页面");
  // The page text set before this call would still be there if the redraw failed to put the guide
  // back.
  w._restore_sources_from_lib("missing.pdf");
  EXPECT_EQ(w.list_src->currentItem(), nullptr);
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("把招展函、价格表、买家名单扔进来"));
  w._restore_sources_from_lib("通用.pdf");
  EXPECT_EQ(w.list_src->currentItem(), row_of("通用.pdf"));  // the copy under the first industry
  // From the row up through the show to the industry node, since both copies of the row look
  // alike.
  EXPECT_EQ(w.list_src->currentItem()->parent()->parent()->text(0), "【A】（2）");
  EXPECT_EQ(w.lbl_status->text(), "素材 5 个（全部）");
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("📄 通用.pdf"));
}

// Redraws of one snapshot share what they worked out; what one window changes afterwards
// stays its own, and a status set after a redraw is carried by the next one.
TEST_F(SourceTreeTest, RedrawsOfOneSnapshotKeepTheirChangesApart) {
  install(LibBuilder()
              .add("越南展", "s1", "甲.pdf", {block("机械")})
              .add("越南展", "s2", "乙.pdf", {block("机械")})
              .lib);
  AmmoWindow& w = open();
  // With two entries in the list, a is 0 or 1 and 1 - a is the other one.
  const int a = w._src_paths.indexOf(SourceEntry{"s1", "甲.pdf", "/files/甲.pdf", "越南展", "机械"});
  ASSERT_GE(a, 0);
  w._src_status[a] = "failed";
  w._src_fail_reason[a] = "超时";
  w._src_paths[1 - a].path = "/moved/乙.pdf";  // changed in place: still listed by title

  // A second window drawn from the same snapshot must show the library's own values and not what
  // was just changed in the first.
  AmmoWindow other;
  EXPECT_EQ(other._src_status.value(a), "done");
  EXPECT_EQ(other._src_paths[1 - a].path, "/files/乙.pdf");

  w._restore_sources_from_lib();
  EXPECT_EQ(dump(), QStringList({"【机械】（2）", "  越南展（2）", "    - 甲.pdf failed", "    - 乙.pdf done"}));
  EXPECT_EQ(row_of("甲.pdf")->toolTip(0), "甲.pdf\n失败：超时");
  // Status is carried through a redraw, but the entry itself is built anew from the library, so
  // the path edited above is gone.
  EXPECT_EQ(w._src_paths[1 - a].path, "/files/乙.pdf");

  // Only the status is changed and the old reason stays in its map. The next redraw has to drop
  // it, because a reason is kept only while the status is failed.
  w._src_status[a] = "done";
  w._restore_sources_from_lib();
  EXPECT_EQ(dump(), QStringList({"【机械】（2）", "  越南展（2）", "    - 甲.pdf done", "    - 乙.pdf done"}));
  EXPECT_EQ(row_of("甲.pdf")->toolTip(0), "甲.pdf") << "the file name alone";
  EXPECT_TRUE(w._src_fail_reason.isEmpty());
  // A material gone from the library comes back as in flight, whatever the last redraw was.
  w._src_paths << SourceEntry{{}, "丙.pdf", "/u/丙.pdf", {}, {}};
  w._restore_sources_from_lib();
  EXPECT_EQ(dump().first(), "⏳ 本次上传（1）");
}

TEST_F(SourceTreeTest, FoldStateIsKeptByNodeKeyAndTheInFlightNodeIsAlwaysOpen) {
  CONFIG.set("focus_industries", ojson::array({"A", "B"}));
  install(LibBuilder().add("越南展", "s1", "通用.pdf", {block("通用")}).add("未归类", "s2", "p.pdf", {}).lib);
  AmmoWindow& w = open();
  // Folding a node through the widget is recorded under the node's key, as the check two lines
  // down shows for ind:A.
  node_of("ind:A")->setExpanded(false);
  node_of("pending")->setExpanded(false);
  EXPECT_EQ(w._src_tree_state.value("ind:A", true), false);
  // Show nodes are keyed by show and not by industry, so this one entry folds 越南展 under both A and
  // B.
  w._src_tree_state["ex:越南展"] = false;
  // Stored as folded, yet the redraw opens the node anyway and writes true back, as the last check
  // confirms.
  w._src_tree_state["inflight"] = false;
  row_of("p.pdf")->setExpanded(true);  // rows record nothing
  w._src_paths << SourceEntry{{}, "新.pdf", {}, {}, {}};
  w._restore_sources_from_lib();
  EXPECT_EQ(dump(), QStringList({"⏳ 本次上传（1）", "  - 新.pdf pending", "⏫ 待归类（1） (folded)", "  - p.pdf done",
                                 "【A】（1） (folded)", "  越南展（1） (folded)", "    - 通用.pdf done", "【B】（1）",
                                 "  越南展（1） (folded)", "    - 通用.pdf done"}));
  // Five different keys for six drawn nodes: in-flight, pending, the two industries, and one
  // shared by the two show nodes. Expanding the row p.pdf has added none.
  EXPECT_EQ(w._src_tree_state.size(), 5);
  EXPECT_TRUE(w._src_tree_state.value("inflight"));
}

TEST_F(SourceTreeTest, HostileAndHugeTitlesAndALargeLibraryDrawWithoutHarm) {
  // Ten thousand characters in one title, to show that length alone neither breaks the drawing nor
  // gets cut in the detail pane.
  const QString long_title = QString(10000, QChar(0x5b57)) + ".pdf";
  LibBuilder b;
  b.add("越南展", "s1", "<b>x</b>", {block("机械", "<script>alert(1)</script>")});
  b.add("越南展", "s2", long_title.toStdString().c_str(), {block("机械")});
  b.add("越南展", "s3", "", {block("机械")});
  b.add("越南展", "s4", "🚀🚀.pdf", {block("机械")});
  for (int i = 0; i < 1000; ++i) {
    // Spreads the thousand materials over forty shows, so each show holds twenty-five.
    const std::string ex = "展" + std::to_string(i % 40);
    const std::string sid = "m" + std::to_string(i);
    const std::string title = "素材" + std::to_string(i) + ".pdf";
    // Multiples of three are general: 334 of the numbers 0 to 999. The other 666 belong to 机械.
    b.add(ex.c_str(), sid.c_str(), title.c_str(), {block(i % 3 ? "机械" : "通用")});
  }
  // One show without a fixed date and one with a date; the remaining shows have no schedule at
  // all, so the ordering meets all three kinds.
  CONFIG.set("exhibition_schedules", {{"展1", "待定"}, {"展2", "2026.11.19-11.21"}});
  CONFIG.set("focus_industries", ojson::array({"机械", "汽配"}));
  install(b.lib);
  AmmoWindow& w = open();
  EXPECT_EQ(w.lbl_status->text(), "素材 1004 个（全部）");
  EXPECT_EQ(node_of("ind:机械")->text(0), QStringLiteral("【机械】（1004）"));  // 4 + 666 + 334 general
  EXPECT_EQ(node_of("ind:汽配")->text(0), QStringLiteral("【汽配】（334）"));
  // There is one entry per placement: 1004 materials, and 334 general ones a second time under 汽配.
  EXPECT_EQ(w._src_paths.size(), 1338);
  ASSERT_NE(row_of("<b>x</b>"), nullptr);
  w._on_source_clicked(row_of("<b>x</b>"));
  // The plain text contains the tags literally only if the page was built with them escaped; as
  // markup they would vanish from it.
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("📄 <b>x</b>"));
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains("<script>alert(1)</script>"));
  w._on_source_clicked(row_of(long_title));
  EXPECT_TRUE(w.lbl_detail->toPlainText().contains(long_title));
  w.search_src->setText("没有这个词");
  // When no row matches the search, the nodes above the rows are hidden too, so no empty headings
  // remain.
  for (int i = 0; i < w.list_src->topLevelItemCount(); ++i) EXPECT_TRUE(w.list_src->topLevelItem(i)->isHidden());
}

// A redraw carries each material's own status: of two materials of one title (two
// shows) only the one cut again is running, and an upload of a title only the other
// edition holds stays in flight instead of giving way to the hidden material.
TEST_F(SourceTreeTest, EachMaterialKeepsItsOwnStatusThroughARedraw) {
  CONFIG.set("view_mode", "project");
  install(LibBuilder()
              .add("越南展", "s1", "a.pdf", {block("机械")}, {{"mode", "industry"}})
              .add("越南展", "s2", "b.pdf", {block("机械")})
              .add("迪拜展", "s3", "b.pdf", {block("机械")})
              .lib);
  AmmoWindow& w = open();
  // Finds the position of a material by id, or -1. It is asked again after each redraw, because
  // positions may have changed.
  const auto at = [&w](const QString& id) {
    for (int i = 0; i < w._src_paths.size(); ++i)
      if (w._src_paths[i].id == id) return i;
    return -1;
  };
  ASSERT_GE(at("s2"), 0);
  ASSERT_GE(at("s3"), 0);
  // s3 has the same title, so carrying statuses by title alone would mark it as running too.
  w._src_status[at("s2")] = "running";
  w._src_paths << SourceEntry{{}, "a.pdf", "/u/a.pdf", {}, {}};
  // The upload shares its title with s1, which the project edition hides. Matching it to that
  // material would make it disappear from the tree.
  w._src_status[int(w._src_paths.size()) - 1] = "pending";
  // The second round starts from what the first redraw wrote, so a status or id lost on the way
  // shows up there.
  for (int round = 0; round < 2; ++round) {
    w._restore_sources_from_lib();
    EXPECT_EQ(w._src_status.value(at("s2")), "running") << round;
    EXPECT_EQ(w._src_status.value(at("s3")), "done") << round;
    ASSERT_EQ(w._src_paths.last().id, QString()) << round;
    EXPECT_EQ(w._src_paths.last().title, "a.pdf") << round;
    EXPECT_EQ(w._src_status.value(int(w._src_paths.size()) - 1), "pending") << round;
  }
  EXPECT_EQ(dump().first(), "⏳ 本次上传（1）");
}

TEST_F(SourceTreeTest, TheSkipLogLineNamesTheCountAndTheMode) {
  // Capturing starts before the window opens, since the line is logged by the drawing that opening
  // triggers.
  test::LogCapture log;
  CONFIG.set("view_mode", "project");
  install(LibBuilder().add("越南展", "s1", "a.pdf", {block("机械")}, {{"mode", "industry"}}).lib);
  AmmoWindow& w = open();
  EXPECT_TRUE(log.contains("[弹药库] 我的素材：按模式隐藏 1 份另一家的素材（当前 project）"));
  // A hidden material that was in the list does not come back as in flight.
  w._src_paths << SourceEntry{"s1", "a.pdf", {}, "越南展", "机械"};
  // The entry carries the id s1, which the library still holds, so it is a hidden material and not
  // an upload; the a.pdf without an id in the test above stays listed.
  w._restore_sources_from_lib();
  EXPECT_TRUE(dump().isEmpty());
}

}  // namespace
}  // namespace vm
