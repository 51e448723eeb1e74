// The material window's uploads: files merged into the list and the in-flight node, the
// one-at-a-time queue with its status lines and summary, the rows and the bar, the
// refusals and the preview, and a stop at the program's close.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBrowser>
#include <QTextFrame>
#include <QTextTable>
#include <QTreeWidget>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>

#include "ai/ai_gateway.h"
#include "ammo/ammo_detail_dialog.h"
#include "ammo/ammo_window.h"
#include "ammo/ammo_worker.h"
#include "ammo/source_tree.h"
#include "ammo/upload_preview_dialog.h"
#include "ammo_fixture.h"
#include "core/clock.h"
#include "core/text.h"
#include "core/themes.h"
#include "records/customer_tables.h"
#include "support/document_fixtures.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "widgets/plain_tooltip.h"
#include "widgets/send_confirm_dialog.h"

namespace vm {
namespace {

using test::ModalScript;
using test::wait_until;

// Lets a scripted reading wait until the test releases it.
struct Gate {
  // Guards open, which the test thread sets and clears while a reader thread waits on it.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  void release() {
    std::lock_guard g(m);
    open = true;
    cv.notify_all();
  }
  // Runs on the reader's thread and returns when the gate opens or the token is cancelled. A
  // cancel does not notify cv, so the wait wakes every 5 ms to look at the token. The caller can't
  // tell the two endings apart and has to ask the token itself.
  void wait(const CancelToken* c) {
    std::unique_lock g(m);
    while (!open && !is_cancelled(c)) cv.wait_for(g, std::chrono::milliseconds(5));
  }
  // Shuts the gate again for a test that runs several cases on one fixture. It wakes nobody; a
  // reader that has already passed the gate goes on.
  void close() {
    std::lock_guard g(m);
    open = false;
  }
};

// Drives a real window whose readers are real threads with a scripted decomposition. The window
// asks make_worker for a reader per job, and the tests watch the result through starts,
// max_running, toasts and at_close. Since reports come back through the event loop, a test has to
// wait with wait_until before it looks at the window's state.
class AmmoQueueTest : public test::AmmoDbTest {
 protected:
  // The base class comes first, as the folder and the database have to exist before the window is
  // built. The callbacks in ops are filled in before the constructor is given them.
  void SetUp() override {
    test::AmmoDbTest::SetUp();
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 11, 20), QTime(10, 0), Qt::UTC));
    QDir().mkpath(QStringLiteral("up"));
    ops.show_toast = [this](const QString& t) { toasts << t; };
    ops.wait_at_close = [this](QPointer<QThread> t, std::function<void()> stop) { at_close.push_back({t, stop}); };
    win = std::make_unique<AmmoWindow>(nullptr, ops);
    win->make_worker = [this](int idx, const QString& path, const QString& title) {
      // The window calls this on its own thread just before a job starts, so the status line read
      // here must already name the job. That is why starts can be compared with texts such as 拆解中
      // 1/3 · 一.txt.
      starts << win->lbl_status->text();
      int running = 0;
      for (const auto& w : win->_workers)
        if (w && w->isRunning()) ++running;
      // The new reader is not running yet, so it is added as one. A max_running of 1 at the end
      // therefore means that no start happened while another reader was still running.
      max_running = std::max(max_running, running + 1);
      return new AmmoWorker(idx, path, title, reader());
    };
  }
  void TearDown() override {
    // The gate opens first so that a reader waiting there can end. The readers' lambdas hold this
    // fixture, so they should be finished before the base class takes the folder and the database
    // away.
    gate.release();
    win.reset();
    wait_until([] { return false; }, 50);  // lets deleteLater run
    _reset_time_offset();
    test::AmmoDbTest::TearDown();
  }
  // A material's file in up/; its text decides the reading: "空" gives no block, "坏" fails
  // the decomposition, "忙" finds the vendor busy, "等" waits for the gate.
  QString file(const QString& name, const QByteArray& text = "事实") {
    wf.write(QStringLiteral("up/") + name, text);
    return QStringLiteral("up/") + name;
  }
  // Takes the real reader and replaces just the decomposition, so the files are still opened and
  // their text extracted as usual. The lambda runs on the reader's thread.
  AmmoReader reader() {
    AmmoReader r = ammo_reader();
    r._decompose_to_blocks = [this](const QString& text, const CancelToken* c) {
      // The gate is looked at before the other marks, so a text may combine them: 等 新 waits first
      // and then gives a block. The block's content is the whole text of the file, which lets
      // later tests recognise a cut by its words.
      if (text.contains(QStringLiteral("等"))) gate.wait(c);
      // A hundred characters are longer than the 60 the summary quotes, so the tests can tell the
      // full reason in the log from the shortened one in the status line.
      if (text.contains(QStringLiteral("坏"))) throw std::runtime_error(std::string(100, 'x'));
      Decomposition d;
      if (text.contains(QStringLiteral("忙"))) {
        d.failure = DS_TEXT_BUSY;  // the vendor's lines gave up
        return d;
      }
      // A reading that was cancelled at the gate falls through to here and must give no block, or
      // a stopped cut would look like a finished one.
      if (!text.contains(QStringLiteral("空")) && !is_cancelled(c))
        d.blocks.push_back({{"content", to_utf8(text)}, {"dimension", "市场"}, {"industry", "机械"}, {"quote", ""}});
      return d;
    };
    return r;
  }
  // Goes round the file choice, the checks and the preview. That is why files of identical content
  // can be uploaded here, while the upload button would skip the second as a duplicate.
  void upload(const QStringList& paths) { win->_enqueue_source_jobs(win->_merge_source_paths(paths)); }
  // The queue can be empty while its last reader still works, and a reader can have ended while
  // its object still exists. All three conditions together mean that the batch is closed and its
  // readers are deleted, so the next case starts clean.
  bool idle() const { return win->_worker_queue.isEmpty() && win->_batch_total == 0 && live_workers() == 0; }
  // The pointers are QPointers and turn null when the reader is deleted. A reader that has
  // finished but waits for its deletion still counts.
  int live_workers() const {
    int n = 0;
    for (const auto& w : win->_workers)
      if (w) ++n;
    return n;
  }
  // Empty when the title has no row or its row has no status yet: an unknown title gives the
  // default entry, indexOf gives -1, and the map returns an empty string for it.
  QString status(const QString& title) { return win->_src_status.value(win->_src_paths.indexOf(entry(title))); }
  QString row_of_tooltip(const QString& title) {
    for (QTreeWidgetItem* it : iter_rows(win->list_src))
      if (row_source_title(*win, it) == title) return it->toolTip(0);
    return QStringLiteral("(no row)");
  }
  // The first entry of that title, or an empty one when there is none, so a caller can test
  // title.isEmpty() to see that nothing was listed.
  SourceEntry entry(const QString& title) {
    for (const SourceEntry& e : win->_src_paths)
      if (e.title == title) return e;
    return {};
  }

  AmmoWindowOps ops;
  // Members are destroyed in reverse order, which would take gate away before the window. TearDown
  // therefore resets this pointer by hand while the whole fixture is still there.
  std::unique_ptr<AmmoWindow> win;
  // starts holds the status line at the moment each reader was made, in order; toasts holds what
  // the window wanted to tell the user.
  QStringList starts, toasts;
  int max_running = 0;
  Gate gate;
  struct AtClose {
    QPointer<QThread> thread;
    std::function<void()> stop;
  };
  // What the window handed over for the program's close: per reader, the thread and the function
  // that stops it.
  std::vector<AtClose> at_close;
};

TEST_F(AmmoQueueTest, MergesRenumberRowsStatusesAndTheInFlightNode) {
  QTreeWidget* tree = win->list_src;
  tree->clear();
  // The tree is built by hand so that the rows' indices are known: a, b and c hold 0, 1 and 2
  // under one exhibition. A further row holds 9, which points outside the list.
  win->_src_paths = {{"s1", "a.pdf", "/o/a.pdf", {}, {}}, {"s2", "b.pdf", "/o/b.pdf", {}, {}}, {"s3", "c.pdf", "/o/c.pdf", {}, {}}};
  win->_src_status = {{0, "done"}, {1, "failed"}, {2, "pending"}};
  win->_src_fail_reason = {{1, "坏了"}};
  auto* ex = new QTreeWidgetItem(QStringList{"展会"});
  tree->addTopLevelItem(ex);
  for (int i = 0; i < 3; ++i) {
    auto* row = new QTreeWidgetItem(QStringList{win->_src_paths[i].title});
    _set(row, Qt::UserRole, i);
    ex->addChild(row);
  }
  auto* stale = new QTreeWidgetItem(QStringList{"stale"});
  _set(stale, Qt::UserRole, 9);
  tree->addTopLevelItem(stale);

  // The old b.pdf at 1 is taken out, c.pdf moves from 2 to 1, and the new b.pdf is appended at 2.
  // The result lists the new indices, which the queue then uses as its jobs.
  EXPECT_EQ(win->_merge_source_paths({"/n/b.pdf"}), QList<int>{2});
  EXPECT_EQ(win->_src_paths.size(), 3);
  // The id is empty until the material has been stored; the path is the new one, though the title
  // is the same.
  EXPECT_EQ(win->_src_paths[2], (SourceEntry{{}, "b.pdf", "/n/b.pdf", {}, {}}));
  // The statuses move with their materials: c.pdf's pending goes from 2 to 1, and the failed of
  // the old b.pdf disappears with its reason. The new entry at 2 gets no status here, which the
  // row display reads as waiting.
  EXPECT_EQ(win->_src_status, (SourceStatusMap{{0, "done"}, {1, "pending"}}));
  EXPECT_TRUE(win->_src_fail_reason.isEmpty());
  QTreeWidgetItem* node = tree->topLevelItem(0);
  EXPECT_EQ(_get(node, _KEY_ROLE).toString(), "inflight");
  EXPECT_EQ(node->text(0), INFLIGHT + "（1）");
  EXPECT_TRUE(node->isExpanded());
  EXPECT_EQ(node->child(0)->text(0), "b.pdf");
  EXPECT_EQ(_get(node->child(0), Qt::UserRole).toInt(), 2);
  ASSERT_EQ(ex->childCount(), 2) << "b.pdf's old row and the stale row are gone";
  // c.pdf's row stays where it was in the tree, and the index written on it follows the list from
  // 2 to 1. A row that kept 2 would now open or delete the new b.pdf.
  EXPECT_EQ(_get(ex->child(1), Qt::UserRole).toInt(), 1);
  EXPECT_EQ(tree->topLevelItemCount(), 2);

  // A later path that replaces an older material moves the ones before it down; the
  // collapsed node stays collapsed; titles differing by case are different.
  node->setExpanded(false);
  // Before the call the list is a, c, b. Taking out a leaves c at 0 and b at 1, so new, a and C
  // get 2, 3 and 4. The node then holds four rows: b and these three.
  EXPECT_EQ(win->_merge_source_paths({"/n/new.pdf", "/n/a.pdf", "/n/C.pdf"}), (QList<int>{2, 3, 4}));
  EXPECT_EQ(node->text(0), INFLIGHT + "（4）");
  EXPECT_FALSE(node->isExpanded());
  EXPECT_EQ(win->_src_paths[0].title, "c.pdf");
  // Two chosen files of one name: the later wins, the earlier has no index.
  EXPECT_EQ(win->_merge_source_paths({"/x/d.pdf", "/y/d.pdf"}), QList<int>{5});
  EXPECT_EQ(win->_src_paths[5].path, "/y/d.pdf");
}

// The redraw finds rows again after every kind of change to the tree between two calls.
TEST_F(AmmoQueueTest, ARedrawFindsTheRowThatHoldsTheIndexNow) {
  QTreeWidget* tree = win->list_src;
  tree->clear();
  win->_merge_source_paths({"/n/a.pdf", "/n/b.pdf", "/n/c.pdf"});
  QTreeWidgetItem* node = tree->topLevelItem(0);
  // Sets the status first and then redraws, since the redraw takes its text from the status map.
  const auto running = [this](int idx) {
    win->_src_status.insert(idx, QStringLiteral("running"));
    win->_update_src_item_display(idx);
  };
  running(2);
  EXPECT_EQ(node->child(2)->text(0), "🔄 拆解中 · c.pdf");

  // A re-upload renumbers: b 0, c 1, the new a 2.
  win->_merge_source_paths({"/m/a.pdf"});
  ASSERT_EQ(node->childCount(), 3);
  // The pointers are taken after the merge, in tree order. From here on they name the rows by the
  // material they showed at this point, while the indices on them are changed below.
  QTreeWidgetItem* b = node->child(0);
  QTreeWidgetItem* c = node->child(1);
  QTreeWidgetItem* a = node->child(2);
  running(2);
  EXPECT_EQ(a->text(0), "🔄 拆解中 · a.pdf");
  running(0);
  EXPECT_EQ(b->text(0), "🔄 拆解中 · b.pdf");

  // Indices written on the rows: the swap is seen.
  _set(b, Qt::UserRole, 1);
  _set(c, Qt::UserRole, 0);
  win->_src_status = {{0, "pending"}, {1, "pending"}};
  win->_update_src_item_display(0);
  // The title comes from the list, not from the row: index 0 is b.pdf, so the row called c now
  // reads b.pdf. The row called b keeps its old text because index 1 has not been redrawn.
  EXPECT_EQ(c->text(0), "⏳ 待拆 · b.pdf");
  EXPECT_EQ(b->text(0), "🔄 拆解中 · b.pdf");

  // A row deleted, then an earlier row of the same index: the earlier one is painted.
  delete c;
  win->_update_src_item_display(0);
  auto* first = new QTreeWidgetItem(QStringList{"first"});
  _set(first, Qt::UserRole, 1);
  tree->insertTopLevelItem(0, first);
  win->_update_src_item_display(1);
  EXPECT_EQ(first->text(0), "⏳ 待拆 · c.pdf");
  EXPECT_EQ(b->text(0), "🔄 拆解中 · b.pdf");

  // A cleared tree and new rows.
  tree->clear();
  // Clearing the tree leaves the list alone: b, c and a still hold 0 to 2, so d.pdf gets index 3
  // although its row is the first and sole one in the new node.
  win->_merge_source_paths({"/n/d.pdf"});
  win->_update_src_item_display(3);
  EXPECT_EQ(tree->topLevelItem(0)->child(0)->text(0), "⏳ 待拆 · d.pdf");
}

TEST_F(AmmoQueueTest, ThreeMaterialsOneAfterAnotherAndTheSummary) {
  upload({file("一.txt"), file("二.txt"), file("三.txt")});
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  // The total is known from the first start on, because all three jobs are queued before the first
  // reader is made.
  EXPECT_EQ(starts, (QStringList{"拆解中 1/3 · 一.txt", "拆解中 2/3 · 二.txt", "拆解中 3/3 · 三.txt"}));
  EXPECT_EQ(max_running, 1);
  EXPECT_EQ(win->lbl_status->text(), "✅ 全部完成 · 成功 3");
  EXPECT_FALSE(win->prog_bar->isVisible());
  wait_until([] { return false; }, 300);  // lets the stored row's redraw run
  EXPECT_EQ(win->lbl_status->text(), "✅ 全部完成 · 成功 3") << "the summary outlives the last row's redraw";
  for (const char* t : {"一.txt", "二.txt", "三.txt"}) {
    EXPECT_EQ(status(QString::fromUtf8(t)), "done") << t;
    // The row gets its id once the material is stored, so an id that is not empty shows that done
    // stands for a saved material.
    EXPECT_FALSE(entry(QString::fromUtf8(t)).id.isEmpty()) << t;
  }
  EXPECT_EQ(at_close.size(), 3u) << "each reader is handed to the close";
  EXPECT_TRUE(wait_until([this] { return live_workers() == 0; })) << "each reader is deleted after it ends";

  // A new batch counts from 0 again.
  starts.clear();
  // The total and the count have to go back to 0 when a batch closes; otherwise this start would
  // read 4/4.
  upload({file("四.txt")});
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  EXPECT_EQ(starts, QStringList{"拆解中 1/1 · 四.txt"});
}

TEST_F(AmmoQueueTest, UploadsWhileABatchRunsJoinItAndGoneRowsAreSkipped) {
  // The first file waits at the gate, which holds the batch open while further files are uploaded.
  // Without it the batch could be over before the next upload joins.
  upload({file("一.txt", "等"), file("二.txt"), file("三.txt")});
  ASSERT_TRUE(wait_until([this] { return starts.size() == 1; }));
  upload({file("四.txt"), file("五.txt")});
  EXPECT_EQ(win->_batch_total, 5);
  EXPECT_EQ(status("四.txt"), "pending");
  // 二.txt uploaded again from elsewhere while its job waits: the first job is dropped.
  wf.write(QStringLiteral("other/二.txt"), "另一份");
  upload({QStringLiteral("other/二.txt")});
  EXPECT_EQ(win->_batch_total, 6);
  gate.release();
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  // The first line was written when the total was still 3; the later ones see 6. The dropped job
  // of 二.txt stays in the total but takes no number, so the last start reads 5/6.
  EXPECT_EQ(starts, (QStringList{"拆解中 1/3 · 一.txt", "拆解中 2/6 · 三.txt", "拆解中 3/6 · 四.txt",
                                 "拆解中 4/6 · 五.txt", "拆解中 5/6 · 二.txt"}));
  EXPECT_EQ(max_running, 1);
  EXPECT_EQ(entry("二.txt").path, "other/二.txt");
}

TEST_F(AmmoQueueTest, FailuresTheirBoxesAndTheSummary) {
  test::LogCapture log;
  // One material: the box names the file and the reason on the next line.
  ModalScript script;
  QString box_text;
  // Gathers the text of the box's labels and closes it. The texts are added to box_text, so it has
  // to be cleared before the next box is read.
  const ModalScript::Step read_box = [&box_text](QWidget* w) {
    auto* dlg = qobject_cast<QDialog*>(w);
    if (!dlg) return false;
    for (QLabel* l : dlg->findChildren<QLabel*>()) box_text += l->text();
    dlg->accept();
    return true;
  };
  script.then(read_box);
  // A batch of a single file reports its failure in a box, which runs its own event loop. The
  // script has to be set up before the upload, as nobody else would close the box.
  upload({file("空.txt", "空")});
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  EXPECT_TRUE(box_text.contains(QStringLiteral("文件【空.txt】解析失败：\n拆解失败"))) << box_text.toStdString();
  EXPECT_EQ(win->lbl_status->text(), "⚠️ 完成 0 · 失败 1：拆解失败（右键可重拆）");
  EXPECT_EQ(row_of_tooltip("空.txt"), "空.txt\n失败：拆解失败");

  // The vendor busy: the box names the reason and the retry that may help.
  box_text.clear();
  script.then(read_box);
  upload({file("忙.txt", "忙")});
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  EXPECT_TRUE(box_text.contains(QStringLiteral("文件【忙.txt】解析失败：\n") + DS_TEXT_BUSY)) << box_text.toStdString();
  EXPECT_TRUE(box_text.contains(QStringLiteral("右键该素材 → 🔄 重新拆解"))) << box_text.toStdString();
  // The summary counts this batch alone, not the failure left from the one before.
  EXPECT_EQ(win->lbl_status->text(), QStringLiteral("⚠️ 完成 0 · 失败 1：") + DS_TEXT_BUSY + QStringLiteral("（右键可重拆）"));

  // Several materials: log lines only; the summary quotes 60 characters of the batch's
  // first failure that has a reason.
  upload({file("坏.txt", "坏"), file("好.txt")});
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  EXPECT_TRUE(log.contains(QStringLiteral("[批量导入单文件失败] 坏.txt: ") + QString(100, 'x')));
  // One of the two succeeded, so both counts are 1. The reason is cut from 100 characters to 60,
  // while the log line above keeps its full length.
  EXPECT_EQ(win->lbl_status->text(), QStringLiteral("⚠️ 完成 1 · 失败 1：") + QString(60, 'x') + QStringLiteral("（右键可重拆）"));
  EXPECT_EQ(script.seen(), 2);
}

// A file of a title stored in the other edition: the preview counts only the edition's
// own listed materials, and the store replaces exactly those. Each edition finds its
// material and its facts again after switching back.
TEST_F(AmmoQueueTest, AnUploadReplacesOnlyTheMaterialsItsPreviewCounted) {
  const QString title = QStringLiteral("上海机床展展位说明.txt");
  // Example: with edition project and stored materials s0 (project) and s1 (industry), the preview
  // counts one replaced material, the upload takes the place of s0, and s1 stays with its block.
  struct Case {
    const char* edition;
    QStringList stored;  // the modes of the stored materials of the title, s0, s1, ...
    int cover;           // the preview's "覆盖旧素材" rows
    QStringList left;    // the stored ones left afterwards
  } cases[] = {
      {"industry", {"project"}, 0, {"s0"}},
      {"project", {"industry"}, 0, {"s0"}},
      {"project", {"project", "industry"}, 1, {"s1"}},
      {"industry", {"project", "industry"}, 1, {"s0"}},
  };
  const QString path = file(title);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.edition) + " beside " + c.stored.join(u',').toStdString());
    CONFIG.set("view_mode", c.edition);
    ASSERT_EQ(update_ammo_library([&](ojson& lib) {
                lib = ojson::object();
                for (int i = 0; i < c.stored.size(); ++i) {
                  const std::string sid = "s" + std::to_string(i), bid = "b" + std::to_string(i);
                  lib["exhibitions"]["上海机床展"]["sources"][sid] = {
                      {"title", to_utf8(title)}, {"path", to_utf8(path)}, {"blocks", {bid}}, {"mode", to_utf8(c.stored[i])}};
                  lib["exhibitions"]["上海机床展"]["blocks"][bid] = {
                      {"source_id", sid}, {"content", "展位 " + to_utf8(c.stored[i])}, {"dimension", "展位"}};
                }
                return true;
              }),
              AmmoSave::Saved);
    // The window still lists the rows of the case before. They are dropped so that the list shows
    // what the library holds now, in the edition just set.
    win->_src_paths.clear();
    win->_src_status.clear();
    win->_src_fail_reason.clear();
    win->_restore_sources_from_lib();
    // The plan is built from the listed rows, before the upload changes them. It has to see the
    // same list as the merge, or the preview would promise something else than the store does.
    const UploadPlan plan = build_upload_plan({path}, win->_src_paths);
    ASSERT_EQ(plan.size(), 1);
    EXPECT_EQ(plan[0].action == QStringLiteral("覆盖旧素材") ? 1 : 0, c.cover) << plan[0].action.toStdString();
    upload({path});
    ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));

    QStringList left, fresh;
    const AmmoLibrary lib = load_ammo_library();
    const ojson& show = lib_member(lib_member(*lib, "exhibitions"), "上海机床展");
    // The stored materials lie under the named show and the new upload ends up under 未归类, so the
    // two can be read apart without knowing the new id.
    const ojson& unfiled = lib_member(lib_member(lib_member(*lib, "exhibitions"), "未归类"), "sources");
    for (const auto& [sid, src] : unfiled.items()) fresh << QString::fromStdString(sid);
    for (const auto& [sid, src] : lib_member(show, "sources").items()) {
      left << QString::fromStdString(sid);
      const std::string bid = src.at("blocks").at(0);
      EXPECT_TRUE(lib_member(show, "blocks").contains(bid)) << sid << " keeps its facts";
    }
    EXPECT_EQ(left, c.left);
    // The number of stored materials that disappeared has to equal the number the preview
    // announced: for two stored and one left, that is 1.
    EXPECT_EQ(int(c.stored.size() - left.size()), c.cover) << "what went is what the preview counted";
    ASSERT_EQ(fresh.size(), 1);
    EXPECT_EQ(unfiled.at(to_utf8(fresh[0])).at("mode"), c.edition);

    // Back in the other edition, its material is listed as it was.
    const QString other = QString::fromUtf8(c.edition) == QLatin1String("project") ? QStringLiteral("industry")
                                                                                  : QStringLiteral("project");
    CONFIG.set("view_mode", to_utf8(other));
    win->_restore_sources_from_lib();
    // Materials of the other edition were not to be replaced, so each of them has to come back
    // with its old id after the switch. Those of the edition that uploaded are skipped.
    for (int i = 0; i < c.stored.size(); ++i) {
      if (c.stored[i] != other) continue;
      EXPECT_TRUE(std::any_of(win->_src_paths.begin(), win->_src_paths.end(),
                              [i](const SourceEntry& e) { return e.id == QStringLiteral("s%1").arg(i); }))
          << "s" << i << " listed in " << other.toStdString();
    }
    CONFIG.set("view_mode", c.edition);
  }
  CONFIG.erase("view_mode");
}

TEST_F(AmmoQueueTest, ReportsForGoneRowsAreDroppedAndStoringFailuresCount) {
  // The reports are called by hand, as a late reader would send them. A report is matched by its
  // title as well as its index, so with no such row it must not count towards the batch.
  win->_on_worker_done(0, QStringLiteral("没有这一行.pdf"), ojson::array({{{"content", "x"}}}));
  win->_on_worker_fail(0, QStringLiteral("没有这一行.pdf"), QStringLiteral("x"));
  EXPECT_EQ(win->_batch_done, 0);

  // Blocks of the wrong shape fail the storing: the row fails with its reason, no box in
  // a batch of two.
  win->_merge_source_paths({"up/a.pdf", "up/b.pdf"});
  // A total of 2 makes this a batch of several files; with a total of 1 the failure would open a
  // box that nothing here would close.
  win->_batch_total = 2;
  // A string instead of a list of blocks passes the reader's report but fails while it is stored.
  // The material has to end as failed and still count as done, or the batch would wait for it for
  // ever.
  win->_on_worker_done(0, QStringLiteral("a.pdf"), ojson("不是列表"));
  EXPECT_TRUE(win->lbl_status->text().startsWith(QStringLiteral("保存失败：a.pdf — "))) << win->lbl_status->text().toStdString();
  EXPECT_EQ(win->_src_status.value(0), "failed");
  EXPECT_FALSE(win->_src_fail_reason.value(0).isEmpty());
  EXPECT_EQ(win->_batch_done, 1);
}

TEST_F(AmmoQueueTest, RowLooksAndTheBar) {
  // The title carries markup characters, so a row or tooltip that treated it as rich text would
  // show something else than the file's name.
  win->_merge_source_paths({"up/a<b>&.pdf"});
  QTreeWidgetItem* row = win->list_src->topLevelItem(0)->child(0);
  const struct {
    const char* status;
    const char* reason;
    const char* text;
    const char* colour;
    const char* tip;
  } rows[] = {
      // The file name, and the failure after it; shown as written.
      {nullptr, "", "⏳ 待拆 · a<b>&.pdf", "text_light", "a<b>&.pdf"},
      {"running", "旧的原因", "🔄 拆解中 · a<b>&.pdf", "primary", "a<b>&.pdf"},
      {"failed", "", "❌ 失败 · a<b>&.pdf", "danger_border", "a<b>&.pdf"},
      {"failed", "超时 <i>", "❌ 失败 · a<b>&.pdf", "danger_border", "a<b>&.pdf\n失败：超时 <i>"},
      {"", "", "❌ 失败 · a<b>&.pdf", "danger_border", "a<b>&.pdf"},
  };
  for (const auto& c : rows) {
    win->_src_status.clear();
    // A null status means that the map has no entry, which reads as waiting. An entry with an
    // empty status reads as failed, so the two must not be treated alike.
    if (c.status) win->_src_status.insert(0, QString::fromUtf8(c.status));
    win->_src_fail_reason = {{0, QString::fromUtf8(c.reason)}};
    win->_update_src_item_display(0);
    EXPECT_EQ(row->text(0), QString::fromUtf8(c.text)) << c.text;
    EXPECT_EQ(row->foreground(0).color(), QColor(T()[c.colour])) << c.text;
    EXPECT_EQ(row->toolTip(0), plain_tooltip(QString::fromUtf8(c.tip))) << c.text;
  }

  // Only the first row of an index, in tree order, is redrawn; indices outside the list change nothing.
  auto* twin = new QTreeWidgetItem(QStringList{"twin"});
  _set(twin, Qt::UserRole, 0);
  win->list_src->addTopLevelItem(twin);
  win->_update_src_item_display(0);
  win->_update_src_item_display(-1);
  win->_update_src_item_display(1);
  EXPECT_EQ(twin->text(0), "twin");

  // The value is the whole percent rounded down: 1 of 3 gives 33, 2 of 3 gives 66. While a reader
  // runs and jobs remain, the maximum is 0, which Qt draws as a busy bar. With 3 of 3 done the bar
  // shows 100 even if a reader is still running.
  const struct {
    int total, done;
    bool running;
    bool visible;
    int max, value;
  } bars[] = {{0, 0, false, false, 100, 0}, {3, 1, true, true, 0, 0}, {3, 1, false, true, 100, 33},
              {3, 2, false, true, 100, 66}, {3, 3, true, true, 100, 100}};
  // A child widget counts as visible only when its window is shown, so the visibility checks below
  // would fail without this.
  win->show();
  for (const auto& b : bars) {
    auto* w = new AmmoWorker(0, QStringLiteral("up/none.txt"), QStringLiteral("x"), reader());
    // The mark 等 keeps a started reader at the gate, so it is still running when the bar is
    // refreshed.
    wf.write(QStringLiteral("up/none.txt"), "等");
    if (b.running) {
      w->start();
      win->_workers << QPointer<AmmoWorker>(w);
    }
    win->prog_bar->setRange(0, 100);
    win->prog_bar->setValue(0);
    win->_batch_total = b.total;
    win->_batch_done = b.done;
    win->_refresh_progress_bar();
    EXPECT_EQ(win->prog_bar->isVisible(), b.visible) << b.total << "/" << b.done;
    EXPECT_EQ(win->prog_bar->maximum(), b.max) << b.total << "/" << b.done;
    // A busy bar has no meaningful value, so it is not compared when the maximum is 0.
    if (b.max) {
      EXPECT_EQ(win->prog_bar->value(), b.value) << b.total << "/" << b.done;
    }
    // The list is emptied before the reader is deleted here by hand. The gate stays shut in this
    // test, so it is the stop that lets a waiting reader end.
    win->_workers.clear();
    w->request_stop();
    delete w;
  }
}

// Two stored materials of one upload that read alike carry their file names while the
// batch still runs, as they do in the tree drawn after it.
TEST_F(AmmoQueueTest, RowsOfOneUploadThatReadAlikeCarryTheirFileNames) {
  // The first two files have the same text and so the same label; the third waits at the gate and
  // keeps the batch open.
  upload({file("介绍.txt"), file("介绍.md"), file("等.txt", "等")});
  // Readers run one after another, so a third start shows that the first two have already
  // reported.
  ASSERT_TRUE(wait_until([this] { return starts.size() == 3; }, 30000));
  QTreeWidgetItem* node = win->list_src->topLevelItem(0);
  ASSERT_EQ(node->childCount(), 3);
  EXPECT_EQ(node->child(0)->text(0).section(QStringLiteral(" · "), -1), "介绍.txt") << node->child(0)->text(0).toStdString();
  EXPECT_EQ(node->child(1)->text(0).section(QStringLiteral(" · "), -1), "介绍.md") << node->child(1)->text(0).toStdString();
  // Everything before the last separator is the same in both rows, so the file name is the sole
  // thing that tells them apart.
  EXPECT_EQ(node->child(0)->text(0).section(QStringLiteral(" · "), 0, -2), node->child(1)->text(0).section(QStringLiteral(" · "), 0, -2));
  gate.release();
  ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  QStringList rows;
  for (QTreeWidgetItem* it : iter_rows(win->list_src))
    if (row_source_title(*win, it).startsWith(QStringLiteral("介绍"))) rows << it->text(0);
  ASSERT_EQ(rows.size(), 2);
  EXPECT_TRUE(rows[0].endsWith(QStringLiteral(" · 介绍.md")) || rows[0].endsWith(QStringLiteral(" · 介绍.txt"))) << rows[0].toStdString();
  EXPECT_NE(rows[0], rows[1]);
  // Cut to fit a narrow tree, each row still ends with its file name.
  const QTreeWidget* tree = win->list_src;
  // Shortens a row's text to two thirds of its width, with the tree's own font and elide mode. If
  // the mode cut the end off, the file names would go and both rows would look the same.
  const auto shown = [tree](const QString& text) {
    return tree->fontMetrics().elidedText(text, tree->textElideMode(), tree->fontMetrics().horizontalAdvance(text) * 2 / 3);
  };
  EXPECT_NE(shown(rows[0]), shown(rows[1])) << shown(rows[0]).toStdString();
}

TEST_F(AmmoQueueTest, ThePreviewDialog) {
  const UploadPlan plan = {{"/a/<a&b>.pdf", "<a&b>.pdf", "PDF文档", "1 KB", "拆弹药"},
                           {"/a/b.pdf", "b.pdf", "PDF文档", "1 KB", "覆盖旧素材"},
                           {"/a/c.pdf", "c.pdf", "PDF文档", "未知", "文件不存在，跳过"},
                           {"/a/d.pdf", "d.pdf", "PDF文档", "1 KB", ""}};
  // The total counts every entry of the plan, but an entry without an action belongs to none of
  // the three groups. That is why 4 files give 1, 1 and 1.
  EXPECT_EQ(UploadPreviewDialog::count_line(plan), "将上传 4 个文件：拆弹药 1 / 覆盖旧素材 1 / 跳过 1");
  const QString html = UploadPreviewDialog::table_html(plan);
  // The file name goes into HTML, so its special characters have to be escaped to be shown as
  // written.
  EXPECT_TRUE(html.contains("&lt;a&amp;b&gt;.pdf"));
  EXPECT_TRUE(html.contains(QStringLiteral(";color:") + T()["warn_border"] + QStringLiteral(";'>文件不存在，跳过")));
  EXPECT_TRUE(html.contains(QStringLiteral(";color:") + T()["text_gray"] + QStringLiteral(";'>覆盖旧素材")));

  UploadPreviewDialog dlg(nullptr, plan);
  // The table spans its box, its headers stand over their columns' text.
  QTextTable* table = nullptr;
  for (QTextFrame* f : dlg.table->document()->rootFrame()->childFrames())
    if (!table) table = qobject_cast<QTextTable*>(f);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->format().width(), QTextLength(QTextLength::PercentageLength, 100));
  // The alignment value can also hold vertical flags, so it is masked down to the horizontal ones
  // before it is compared.
  for (int col = 0; col < table->columns(); ++col)
    EXPECT_EQ(table->cellAt(0, col).firstCursorPosition().blockFormat().alignment() &
                  (Qt::AlignLeft | Qt::AlignHCenter | Qt::AlignRight | Qt::AlignJustify),
              Qt::AlignLeft)
        << col;
  EXPECT_EQ(dlg.windowTitle(), "上传预览");
  EXPECT_EQ(dlg.size(), QSize(780, 460));
  EXPECT_FALSE(dlg.ok);
  ModalScript script;
  // exec() blocks in its own event loop, so the click has to be arranged beforehand. ok starts as
  // false and must turn true through the confirm button.
  script.then([](QWidget* w) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("确认上传")) b->click();
    return true;
  });
  EXPECT_EQ(dlg.exec(), QDialog::Accepted);
  EXPECT_TRUE(dlg.ok);
}

// Clicks a box's or the preview's button by its caption; records the box's text.
ModalScript::Step press_button(const QString& caption, QString* seen = nullptr) {
  return [caption, seen](QWidget* w) {
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      if (seen) *seen += box->windowTitle() + QLatin1Char('|') + box->text();
      // File names stand in these texts. With plain text, characters such as & and < are shown as
      // they are.
      EXPECT_EQ(box->textFormat(), Qt::PlainText);
      box->accept();
      return true;
    }
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == caption) {
        if (seen) *seen += QStringLiteral("preview|") + qobject_cast<UploadPreviewDialog*>(w)->table->toPlainText();
        b->click();
        return true;
      }
    return false;
  };
}

TEST_F(AmmoQueueTest, TheUploadButtonRefusesChecksPreviewsAndQueues) {
  // Writes a workbook with 30 rows of company names and booth numbers, which the content check
  // takes for a list of companies and not for a material.
  const auto roster = [](const QString& path) {
    test::FixtureSheet s{QStringLiteral("S"), {{QStringLiteral("公司名称"), QStringLiteral("展位号")}}};
    for (int i = 0; i < 30; ++i) s.rows.push_back({QStringLiteral("深圳市第%1号精密机械有限公司").arg(i), QStringLiteral("A%1").arg(i)});
    test::write_workbook(path, {s});
  };
  roster(QStringLiteral("up/名单&.xlsx"));
  // The first path is not written to disk: it is refused by its name alone, before a file is
  // opened. The workbook is refused by its content, and the two text files go up.
  QStringList chosen = {"up/内部底价表.pdf", file("产品介绍.txt", "介绍"), "up/名单&.xlsx", file("重复.txt", "事实")};
  int asked = 0;
  win->choose_files = [&chosen, &asked](QWidget*) {
    ++asked;
    return chosen;
  };
  QString seen;
  ModalScript script;
  // The steps follow the order of the checks: the box for internal names, the box for company
  // lists, then the preview.
  script.then(press_button({}, &seen)).then(press_button({}, &seen)).then(press_button(QStringLiteral("确认上传"), &seen));
  win->_on_upload_clicked();
  EXPECT_TRUE(seen.startsWith(QStringLiteral("这是内部文件|检测到 1 个文件名含内部字样，已跳过：\n· 内部底价表.pdf\n\n")));
  // The click returns while the content of the remaining three files is still being checked in the
  // background. The second box and the preview come later, during the wait below.
  EXPECT_TRUE(win->upload_checking());
  EXPECT_EQ(win->lbl_status->text(), "正在检查 3 个文件…");
  win->_on_upload_clicked();
  EXPECT_EQ(asked, 1) << "ignored while the checks run";
  ASSERT_TRUE(wait_until([this] { return starts.size() == 2 && idle(); }, 30000));
  EXPECT_TRUE(seen.contains(QStringLiteral("这是名单，不是素材|检测到 1 个文件是公司名单（")));
  EXPECT_TRUE(seen.contains(QStringLiteral("）：\n· 名单&.xlsx\n\n")));
  // Cuts off what the two boxes added to seen, so the refused names are looked for in the
  // preview's table alone.
  const QString preview = seen.section(QStringLiteral("preview|"), 1);
  EXPECT_TRUE(preview.contains(QStringLiteral("产品介绍.txt"))) << seen.toStdString();
  EXPECT_FALSE(preview.contains(QStringLiteral("内部底价表")));
  EXPECT_FALSE(preview.contains(QStringLiteral("名单&")));
  EXPECT_EQ(status("产品介绍.txt"), "done");
  EXPECT_EQ(status("重复.txt"), "done");
  EXPECT_TRUE(script.done());

  // Again: the same content under other names is skipped, so nothing goes up.
  chosen = {file("副本.txt", "事实")};
  ModalScript again;
  again.then(press_button(QStringLiteral("确认上传")));
  win->_on_upload_clicked();
  ASSERT_TRUE(wait_until([this, &again] { return !win->upload_checking() && again.done(); }));
  EXPECT_EQ(win->lbl_status->text(), "全部重复/无效，未上传");

  // Cancelled preview.
  chosen = {file("新的.txt", "新")};
  ModalScript cancel;
  cancel.then(press_button(QStringLiteral("取消")));
  win->_on_upload_clicked();
  ASSERT_TRUE(wait_until([this, &cancel] { return !win->upload_checking() && cancel.done(); }));
  EXPECT_EQ(win->lbl_status->text(), "已取消上传");
  // The files are merged into the list after the confirmation, so a cancelled preview leaves no
  // row behind.
  EXPECT_TRUE(entry("新的.txt").title.isEmpty());

  // Only internal files: no preview, the status line says so.
  chosen = {"a/合同.pdf"};
  ModalScript only;
  only.then(press_button({}));
  win->_on_upload_clicked();
  // The check of names runs within the click itself, and with nothing left no background check
  // starts. So the status can be read at once, without waiting.
  EXPECT_EQ(win->lbl_status->text(), "已跳过内部文件");
  EXPECT_FALSE(win->upload_checking());
}

// After the queue has run out, the library holds what the rows the user left asked for:
// an upload or a redo taken back while it is cut stores nothing, a later upload of a title
// takes the place of all the earlier one was to replace, and a failed upload cut again
// cuts its own file.
TEST_F(AmmoQueueTest, AnUploadInFlightStoresOnlyWhatItsRowStillAsks) {
  // The two industries let 手册.txt appear once under each, which the cases need for a material with
  // two rows.
  CONFIG.set("focus_industries", ojson::array({"机械", "汽配"}));
  // These are the files a redo reads again. The mark in 价目.txt holds its redo at the gate, so a
  // case can act while it is being cut; 手册.txt is cut without waiting.
  wf.write(QStringLiteral("up/价目.txt"), "等 重拆");
  wf.write(QStringLiteral("up/手册.txt"), "手册新");
  const auto put = [this](const char* path, const char* text) {
    wf.write(QString::fromUtf8(path), text);
    return QString::fromUtf8(path);
  };
  // 价目.txt holds five facts, two of them sent; 手册.txt names two industries, so it has
  // a row under each.
  const auto reset = [this] {
    gate.close();
    ASSERT_EQ(update_ammo_library([](ojson& lib) {
                lib = ojson::object();
                ojson& show = lib["exhibitions"]["上海机床展"];
                show["sources"]["m"] = {{"title", "价目.txt"}, {"path", "up/价目.txt"}, {"blocks", {"b1", "b2", "b3", "b4", "b5"}}};
                for (int i = 1; i <= 5; ++i)
                  show["blocks"]["b" + std::to_string(i)] = {
                      {"source_id", "m"}, {"content", "旧" + std::to_string(i)}, {"dimension", "价格"}, {"industry", "机械"}};
                show["sources"]["n"] = {{"title", "手册.txt"}, {"path", "up/手册.txt"}, {"blocks", {"n1", "n2"}}};
                show["blocks"]["n1"] = {{"source_id", "n"}, {"content", "手册1"}, {"dimension", "产品"}, {"industry", "机械"}};
                show["blocks"]["n2"] = {{"source_id", "n"}, {"content", "手册2"}, {"dimension", "产品"}, {"industry", "汽配"}};
                return true;
              }),
              AmmoSave::Saved);
    // The marks b1 and b2 belong to 价目.txt and n1 to 手册.txt, so what is left of them afterwards
    // tells which material was removed or replaced.
    sql(QStringLiteral("DELETE FROM ammo_usage"));
    for (const char* id : {"b1", "b2", "n1"})
      sql(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES ('%1', 1, '2026-11-20', 'x')")
              .arg(QLatin1String(id)));
    win->_src_paths.clear();
    win->_src_status.clear();
    win->_src_fail_reason.clear();
    win->_restore_sources_from_lib();
    starts.clear();
  };
  const auto rows = [this](const QString& title) {
    QList<int> out;
    for (int i = 0; i < win->_src_paths.size(); ++i)
      if (win->_src_paths[i].title == title) out << i;
    return out;
  };
  // The first row of the title, or -1 when it has none. It is looked up at the moment of use,
  // because uploads and redraws renumber the rows.
  const auto at = [&rows](const char* title) { return rows(QString::fromUtf8(title)).value(0, -1); };
  const auto started = [this](int n) { ASSERT_TRUE(wait_until([this, n] { return starts.size() == n; }, 30000)); };
  // Answers the deletion's question, or a failure's box, with "确定".
  const auto ok = [](ModalScript& s) {
    s.then([](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (box) box->btn_ok->click();
      return box != nullptr;
    });
  };
  // One index goes through the single deletion, several through the batch one, so the cases cover
  // both ways. The script must be done afterwards, which shows that the question was really asked.
  const auto del = [&](const QList<int>& idxs) {
    ModalScript script;
    ok(script);
    if (idxs.size() == 1)
      win->_delete_source(idxs[0]);
    else
      win->_delete_source_batch(idxs);
    EXPECT_TRUE(script.done());
  };
  // The same, the question answered only once the running cut has ended behind it and
  // what it reported has reached the window.
  const auto cut_ends = [this] {
    gate.release();
    EXPECT_TRUE(wait_until(
        [this] {
          return std::none_of(win->_workers.cbegin(), win->_workers.cend(), [](const auto& t) { return t && t->isRunning(); });
        },
        30000));
    bool posted_after = false;
    QMetaObject::invokeMethod(qApp, [&posted_after] { posted_after = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(wait_until([&posted_after] { return posted_after; }));
  };
  // The cut ends inside the script's step, while the deletion's question is still open and waiting
  // for its answer. The row numbers were handed over before that, so the deletion has to cope with
  // a list that changed behind its question.
  const auto del_after_cut = [&](const QList<int>& idxs) {
    ModalScript script;
    script.then([&cut_ends](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box) return false;
      cut_ends();
      box->btn_ok->click();
      return true;
    });
    if (idxs.size() == 1)
      win->_delete_source(idxs[0]);
    else
      win->_delete_source_batch(idxs);
    EXPECT_TRUE(script.done());
  };
  // The row of `title` right-clicked, its cut ending while the menu is up; then "删除素材"
  // and its question answered.
  const auto menu_del_after_cut = [&](const char* title) {
    win->show();
    QTreeWidgetItem* item = nullptr;
    for (QTreeWidgetItem* it : iter_rows(win->list_src))
      if (row_source_title(*win, it) == QString::fromUtf8(title)) item = it;
    ASSERT_TRUE(item);
    win->list_src->scrollToItem(item);
    bool chose = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu || chose) return;
      // Set before cut_ends, which runs the event loop itself: the timer goes on ticking meanwhile
      // and would otherwise enter this block a second time.
      chose = true;
      cut_ends();
      for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("🗑  删除素材")) a->trigger();
      menu->close();
    });
    poll.start();
    ModalScript script;
    ok(script);
    win->_on_src_context_menu(win->list_src->visualItemRect(item).center());
    EXPECT_TRUE(chose);
    EXPECT_TRUE(script.done());
  };
  // An upload that fails alone, its box answered, its batch over.
  const auto fail_alone = [&](const QString& path) {
    ModalScript script;
    ok(script);
    upload({path});
    ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  };
  // The two stored materials in the form the loop builds from the library: the path, a colon, and
  // the facts in the order of the material's blocks.
  const QString M = QStringLiteral("up/价目.txt:旧1,旧2,旧3,旧4,旧5"), N = QStringLiteral("up/手册.txt:手册1,手册2");
  const struct {
    const char* what;
    std::function<void()> act;
    QStringList left;   // "file:facts" of every stored material
    QStringList usage;  // the blocks still marked as sent
    // Compared only in cases that also give a status. An empty list beside a status therefore
    // means that the tree must have no material rows left.
    QStringList listed = {};  // when given: the titles of the tree's rows, sorted
    QString status = {};      // when given: the status line at the end
  } cases[] = {
      {"a re-upload deleted while it is cut",
       [&] {
         // The row stands for the upload, not for the stored material it was to replace. Deleting
         // it takes the upload back, so the old five facts and their marks stay.
         upload({put("new/价目.txt", "等 新")});
         started(1);
         del({at("价目.txt")});
       },
       {M, N}, {"b1", "b2", "n1"}, {"价目.txt", "手册.txt", "手册.txt"}, "已删除：价目.txt"},
      {"a re-upload deleted with another material while it is cut",
       [&] {
         upload({put("new/价目.txt", "等 新")});
         started(1);
         del({at("价目.txt"), at("手册.txt")});
       },
       {M}, {"b1", "b2"}},
      {"a new upload deleted, its cut ends while the question is up",
       [&] {
         upload({put("up/新.txt", "等 新")});
         started(1);
         del_after_cut({at("新.txt")});
       },
       {M, N}, {"b1", "b2", "n1"}, {"价目.txt", "手册.txt", "手册.txt"}, "已删除：新.txt"},
      {"a new upload deleted with another material, its cut ends while the question is up",
       [&] {
         upload({put("up/新.txt", "等 新")});
         started(1);
         // The new upload may already be stored when the question is answered, and it has to go
         // again together with 手册.txt. The status still speaks of 2 materials.
         del_after_cut({at("新.txt"), at("手册.txt")});
       },
       {M}, {"b1", "b2"}, {"价目.txt"}, "已删除 2 个素材"},
      {"a re-upload deleted, its cut ends while the question is up",
       [&] {
         upload({put("new/价目.txt", "等 新")});
         started(1);
         del_after_cut({at("价目.txt")});
       },
       {M, N}, {"b1", "b2", "n1"}, {"价目.txt", "手册.txt", "手册.txt"}, "已删除：价目.txt"},
      {"a re-upload deleted with another material, its cut ends while the question is up",
       [&] {
         upload({put("new/价目.txt", "等 新")});
         started(1);
         del_after_cut({at("价目.txt"), at("手册.txt")});
       },
       {M}, {"b1", "b2"}, {"价目.txt"}, "已删除 2 个素材"},
      {"a redo deleted, its cut ends while the question is up",
       [&] {
         // A redo works on the stored material itself, so deleting its row removes the material
         // and its marks, unlike the deletion of a re-upload.
         win->_on_retry_source(at("价目.txt"));
         started(1);
         del_after_cut({at("价目.txt")});
       },
       {N}, {"n1"}, {"手册.txt", "手册.txt"}, "已删除：价目.txt"},
      {"a redo deleted with another material, its cut ends while the question is up",
       [&] {
         win->_on_retry_source(at("价目.txt"));
         started(1);
         del_after_cut({at("手册.txt"), at("价目.txt")});
       },
       {}, {}, {}, "已删除 2 个素材"},
      {"a re-upload deleted while it waits",
       [&] {
         // 先.txt takes the one reader and waits at the gate, so the job of 价目.txt is still in the
         // queue when its row is deleted. Its fact is 等, the whole text of that file.
         upload({put("up/先.txt", "等"), put("new/价目.txt", "新")});
         started(1);
         del({at("价目.txt")});
       },
       {"up/先.txt:等", M, N}, {"b1", "b2", "n1"}},
      {"a re-upload deleted with another material while it waits",
       [&] {
         upload({put("up/先.txt", "等"), put("new/价目.txt", "新")});
         started(1);
         del({at("手册.txt"), at("价目.txt")});
       },
       {"up/先.txt:等", M}, {"b1", "b2"}},
      {"a second upload of the title while the first is cut",
       [&] {
         upload({put("new/价目.txt", "等 新一")});
         started(1);
         // The second upload removes the first one's row, and the first cut must store nothing.
         // The second inherits what the first was to replace, so the old material and its marks go
         // as well; otherwise two materials of one title would be left.
         upload({put("other/价目.txt", "新二")});
       },
       {"other/价目.txt:新二", N}, {"n1"}},
      {"a second upload of the title while the first waits",
       [&] {
         upload({put("up/先.txt", "等"), put("new/价目.txt", "新一")});
         started(1);
         upload({put("other/价目.txt", "新二")});
       },
       {"up/先.txt:等", "other/价目.txt:新二", N}, {"n1"}},
      {"a re-upload cut while the tab is loaded again",
       [&] {
         upload({put("new/价目.txt", "等 新")});
         started(1);
         win->_load_tab_data();
       },
       {"new/价目.txt:等 新", N}, {"n1"}},
      {"a second upload after the tree was drawn again",
       [&] {
         upload({put("new/价目.txt", "等 新一")});
         started(1);
         // The redraw builds the rows from the library, which knows nothing of the running upload.
         // The next upload still has to take the place of both the stored material and the one
         // being cut.
         win->_restore_sources_from_lib();
         upload({put("other/价目.txt", "新二")});
       },
       {"other/价目.txt:新二", N}, {"n1"}},
      {"the row drawn again for a re-upload deleted while it is cut",
       [&] {
         upload({put("new/价目.txt", "等 新")});
         started(1);
         win->_restore_sources_from_lib();
         // After the redraw the title's row is the stored material's again, so here the deletion
         // removes the material too, and the running cut stores nothing.
         del({at("价目.txt")});
       },
       {N}, {"n1"}},
      {"a redo deleted while it is cut",
       [&] {
         win->_on_retry_source(at("价目.txt"));
         started(1);
         del({at("价目.txt")});
       },
       {N}, {"n1"}, {"手册.txt", "手册.txt"}, "已删除：价目.txt"},
      {"a redo asked from both rows of a material",
       [&] {
         // Both indices are taken before the first redo, as they belong to one material. The
         // second request must not lead to a second copy: the library ends with a single 手册新.
         const QList<int> both = rows(QStringLiteral("手册.txt"));
         ASSERT_EQ(both.size(), 2);
         win->_on_retry_source(both[0]);
         win->_on_retry_source(both[1]);
       },
       {M, "up/手册.txt:手册新"}, {"b1", "b2"}},
      {"a failed re-upload cut again after its batch ended",
       [&] {
         fail_alone(put("new/价目.txt", "坏"));
         // The file is rewritten with a text that can be cut. The retry must read new/价目.txt, not
         // the path of the stored material, and still replace that material although its batch has
         // ended.
         put("new/价目.txt", "新");
         win->_on_retry_source(at("价目.txt"));
       },
       {"new/价目.txt:新", N}, {"n1"}},
      {"a failed re-upload cut again after its material was moved to another show",
       [&] {
         fail_alone(put("new/价目.txt", "坏"));
         CONFIG.set("current_exhibition", "广州五金展");
         // The stored material now lies under another show than when the upload failed. The retry
         // has to find and replace it there.
         win->_move_source_to_current(at("价目.txt"));
         CONFIG.erase("current_exhibition");
         put("new/价目.txt", "新");
         win->_on_retry_source(at("价目.txt"));
       },
       {"new/价目.txt:新", N}, {"n1"}},
      {"a second upload of the title after the first failed",
       [&] {
         upload({put("new/价目.txt", "坏"), put("up/先.txt", "等")});
         // A second start means that the first file has already failed. 先.txt then keeps the batch
         // open, and since the batch has two files, no box appears.
         started(2);
         upload({put("other/价目.txt", "新二")});
       },
       {"up/先.txt:等", "other/价目.txt:新二", N}, {"n1"}},
      {"a re-upload deleted through the row menu, its cut ends while the menu is up",
       [&] {
         upload({put("new/价目.txt", "等 新")});
         started(1);
         menu_del_after_cut("价目.txt");
       },
       {M, N}, {"b1", "b2", "n1"}, {"价目.txt", "手册.txt", "手册.txt"}, "已删除：价目.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reset();
    c.act();
    gate.release();
    ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
    // Waits for the pending saves and then drops the library held in memory, so the check reads
    // what was really stored.
    wait_for_ammo_saves();
    forget_ammo_library();
    QStringList left;
    for (const auto& [ex, rec] : lib_member(*load_ammo_library(), "exhibitions").items()) {
      for (const auto& [sid, src] : lib_member(rec, "sources").items()) {
        QStringList facts;
        for (const ojson& bid : lib_member(src, "blocks"))
          facts << QString::fromStdString(lib_member(lib_member(lib_member(rec, "blocks"), bid.get<std::string>()), "content").get<std::string>());
        left << QString::fromStdString(src.at("path").get<std::string>()) + QLatin1Char(':') + facts.join(QLatin1Char(','));
      }
    }
    // Both lists are sorted, since the order of shows and materials is not what the case is about.
    left.sort();
    QStringList want = c.left;
    want.sort();
    EXPECT_EQ(left.join(u'|').toStdString(), want.join(u'|').toStdString());
    EXPECT_EQ(column(QStringLiteral("SELECT block_id FROM ammo_usage ORDER BY block_id")).join(u' ').toStdString(),
              c.usage.join(u' ').toStdString());
    if (!c.status.isEmpty()) {
      QStringList listed;
      // Rows without a material, such as the group nodes, give an empty title and are left out.
      for (QTreeWidgetItem* it : iter_rows(win->list_src))
        if (const QString title = row_source_title(*win, it); !title.isEmpty()) listed << title;
      listed.sort();
      EXPECT_EQ(listed.join(u'|').toStdString(), c.listed.join(u'|').toStdString());
      EXPECT_EQ(win->lbl_status->text().toStdString(), c.status.toStdString());
    }
  }
  CONFIG.erase("focus_industries");
}

// A fact's detail opened from the customer's list, its line copied and its send confirmed
// while a redo or a re-upload of its material is cut: the detail is the main window's,
// so the material window is asking nothing and the cut is stored behind the detail or the
// confirmation. The send then names the block that holds the fact when it is confirmed:
// the one shown while it is still stored, else the block of the material's new cut with
// the same text; none, with a word to the user, once no block holds it.
TEST_F(AmmoQueueTest, ASendConfirmedAfterACutOfItsMaterialNamesTheBlockThatHoldsTheFactNow) {
  const auto put = [this](const char* path, const char* text) {
    wf.write(QString::fromUtf8(path), text);
    return QString::fromUtf8(path);
  };
  const auto reset = [&] {
    gate.close();
    ASSERT_EQ(update_ammo_library([](ojson& lib) {
                lib = ojson::object();
                ojson& show = lib["exhibitions"]["上海机床展"];
                show["sources"]["m"] = {{"title", "价目.txt"}, {"path", "up/价目.txt"}, {"blocks", {"b1", "b2"}}};
                show["blocks"]["b1"] = {{"id", "b1"}, {"source_id", "m"}, {"content", "等 采购商 500 家"},
                                        {"dimension", "买家"}, {"exhibition", "上海机床展"}};
                show["blocks"]["b2"] = {{"id", "b2"}, {"source_id", "m"}, {"content", "旧2"},
                                        {"dimension", "买家"}, {"exhibition", "上海机床展"}};
                return true;
              }),
              AmmoSave::Saved);
    win->_src_paths.clear();
    win->_src_status.clear();
    win->_src_fail_reason.clear();
    win->_restore_sources_from_lib();
    starts.clear();
  };
  // Looks the row up by its title at the moment of use; the result is -1 when the title is not
  // listed.
  const auto at = [this](const char* title) { return win->_src_paths.indexOf(entry(QString::fromUtf8(title))); };
  const auto started = [this] { ASSERT_TRUE(wait_until([this] { return starts.size() == 1; }, 30000)); };
  const auto cut_ends = [this] {
    gate.release();
    EXPECT_TRUE(wait_until(
        [this] {
          return std::none_of(win->_workers.cbegin(), win->_workers.cend(), [](const auto& t) { return t && t->isRunning(); });
        },
        30000));
    bool posted_after = false;
    QMetaObject::invokeMethod(qApp, [&posted_after] { posted_after = true; }, Qt::QueuedConnection);
    EXPECT_TRUE(wait_until([&posted_after] { return posted_after; }));
  };
  // Tells whether a block of this id is still in the library, under whichever show.
  const auto stored = [](const QString& bid) {
    for (const auto& [ex, rec] : lib_member(*load_ammo_library(), "exhibitions").items())
      if (lib_member(rec, "blocks").contains(to_utf8(bid))) return true;
    return false;
  };
  // The block of the stored material of `title` that holds `content`.
  const auto holder = [](const char* title, const char* content) {
    for (const auto& [ex, rec] : lib_member(*load_ammo_library(), "exhibitions").items())
      for (const auto& [sid, src] : lib_member(rec, "sources").items())
        if (lib_member(src, "title") == title)
          for (const ojson& bid : lib_member(src, "blocks"))
            if (lib_member(lib_member(lib_member(rec, "blocks"), bid.get<std::string>()), "content") == content)
              return QString::fromStdString(bid.get<std::string>());
    return QStringLiteral("<none>");
  };
  // Says when the waiting cut is let go: not before the send, before the line is copied, or while
  // the confirmation is open.
  enum When { Never, BeforeTheCopy, WhileTheConfirmationIsUp };
  const QString replaced = QStringLiteral("这条事实已被重新拆解或删除：发送已记录，未计入这条弹药");
  const struct {
    const char* what;
    std::function<void()> start;
    When ends;
    QString block;  // "new": the block of the material's new cut that holds the fact
    QStringList toasts;
  } cases[] = {
      {"a redo still cut when the send is confirmed", [&] { win->_on_retry_source(at("价目.txt")); }, Never, "b1", {}},
      {"a redo whose cut keeps the fact ends while the confirmation is up",
       [&] {
         // The scripted reading makes the whole file text the content of the block. So this text
         // gives the new block exactly the content of b1, while the variant with 800 gives one
         // that doesn't match.
         put("up/价目.txt", "等 采购商 500 家");
         win->_on_retry_source(at("价目.txt"));
       },
       WhileTheConfirmationIsUp, "new", {}},
      {"a redo whose cut keeps the fact ends before the line is copied",
       [&] {
         put("up/价目.txt", "等 采购商 500 家");
         win->_on_retry_source(at("价目.txt"));
       },
       BeforeTheCopy, "new", {}},
      {"a redo whose cut lost the fact ends while the confirmation is up",
       [&] {
         put("up/价目.txt", "等 采购商 800 家");
         win->_on_retry_source(at("价目.txt"));
       },
       WhileTheConfirmationIsUp, "<none>", {replaced}},
      {"a re-upload that keeps the fact, its cut ends while the confirmation is up",
       [&] { upload({put("new/价目.txt", "等 采购商 500 家")}); }, WhileTheConfirmationIsUp, "new", {}},
      {"a re-upload without the fact, its cut ends while the confirmation is up",
       [&] { upload({put("new/价目.txt", "等 新价目")}); }, WhileTheConfirmationIsUp, "<none>", {replaced}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Puts the default text back, since the case before may have rewritten the file. It is done
    // before the start, because the reader takes the text from the file.
    put("up/价目.txt", "等 重拆");
    reset();
    c.start();
    started();
    // The detail as the customer's list opens it: the library's own block, for customer 42.
    std::vector<std::optional<QString>> sends;
    QStringList told;
    AmmoWindowOps dops;
    dops.show_toast = [&told](const QString& t) { told << t; };
    dops._execute_send_action = [&sends](qint64 cid, std::optional<qint64>, const std::optional<QString>& bid,
                                         const QString& text, const QString& action, const QString&) {
      EXPECT_EQ(cid, 42);
      EXPECT_EQ(text, "王总，采购商 500 家");
      EXPECT_EQ(action, "sent");
      sends.push_back(bid);
    };
    // A copy, so the dialog goes on showing b1's text after the library has lost that block.
    const ojson b1 = lib_member(lib_member(lib_member(lib_member(*load_ammo_library(), "exhibitions"), "上海机床展"), "blocks"), "b1");
    AmmoDetailDialog dlg(b1, ojson::parse(R"({"cid": 42, "name": "王总"})"), nullptr, dops);
    // The part before the three bars is the line that gets copied and sent, as the check of text
    // above expects.
    dlg._on_saying_generated(QStringLiteral("王总，采购商 500 家|||"));
    if (c.ends == BeforeTheCopy) cut_ends();
    bool gone_at_ok = false;
    {
      ModalScript script;
      script.then([&](QWidget* w) {
        if (!qobject_cast<SendConfirmDialog*>(w)) return false;
        if (c.ends == WhileTheConfirmationIsUp) cut_ends();
        // Nothing holds the queue's report while the detail's question is up.
        gone_at_ok = !stored(QStringLiteral("b1"));
        for (QPushButton* b : w->findChildren<QPushButton*>())
          if (b->text() == QStringLiteral("✅ 已发送")) b->click();
        return true;
      });
      dlg.btn_copy_saying->click();
      EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(gone_at_ok, c.ends != Never);
    // Looked up after the send, when the new cut has its final id. In the first case the expected
    // block is simply b1, since nothing has replaced it yet.
    const QString want = c.block == QLatin1String("new") ? holder("价目.txt", "等 采购商 500 家") : c.block;
    if (c.block == QLatin1String("new")) {
      EXPECT_NE(want, "<none>");
    }
    ASSERT_EQ(sends.size(), 1u);
    EXPECT_EQ(sends[0].value_or("<none>").toStdString(), want.toStdString());
    EXPECT_EQ(told, c.toasts);
    // In the case that keeps the cut waiting, this is what finally lets the reader end. In the
    // others the gate is already open and the call changes nothing.
    gate.release();
    ASSERT_TRUE(wait_until([this] { return idle(); }, 30000));
  }
}

// The program's close stops a running reader through what the window handed it, and a
// report that comes after the window is gone goes nowhere.
TEST_F(AmmoQueueTest, TheCloseStopsTheRunningReader) {
  upload({file("等.txt", "等")});
  ASSERT_TRUE(wait_until([this] { return starts.size() == 1; }));
  ASSERT_EQ(at_close.size(), 1u);
  QPointer<QThread> t = at_close[0].thread;
  ASSERT_TRUE(t && t->isRunning());
  // The window goes first and the stop is called afterwards, so the function handed over must work
  // without the window, and the reader must not be destroyed along with it.
  win.reset();
  at_close[0].stop();
  // The gate is still shut, so the reader can end in time only because the stop cancels its wait.
  // This call blocks without running the event loop, so the deletion follows in the wait below.
  ASSERT_TRUE(t->wait(QDeadlineTimer(30000)));
  EXPECT_TRUE(wait_until([&t] { return t.isNull(); })) << "deleted after it ended";
}

}  // namespace
}  // namespace vm
