// Pictures of the material window for a person to compare with its layout, in each theme:
// a filled tree (status marks, a row of unfiled material just stored, a greyed ended show,
// the unfiled and this-upload nodes), a material's page with its groups, a figure to check
// and quotes, the first-use guide, and a search that hides nodes. Runs only when
// VM_SCREENSHOT_DIR names a folder, under a real display (QT_QPA_PLATFORM=xcb).
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QToolTip>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "ammo/ammo_detail_dialog.h"
#include "ammo/upload_preview_dialog.h"
#include "ammo_window_fixture.h"
#include "support/modal_helpers.h"
#include "widgets/send_confirm_dialog.h"
#include "support/screenshots.h"

namespace vm {
namespace {

using test::block;
using test::LibBuilder;

// Saves pictures of the material window and its dialogs in three themes, for a person to look at.
// Each test walks the themes, puts widgets into a wanted state and grabs their screen area into a
// PNG. No upload or text generation runs: statuses, counters and generated lines are set by hand
// or passed straight to the handlers. The checks cover only that a picture was saved and that
// scripted dialogs appeared. In the two window tests the window is destroyed at the end of a
// round, so the next theme opens a new one.
class AmmoScreenshots : public test::AmmoWindowTest {
 protected:
  // The folder is checked before the base SetUp, so a skipped run opens no window. GTEST_SKIP
  // returns from this method and keeps the test body from running.
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    test::AmmoWindowTest::SetUp();
  }
  // GoogleTest calls TearDown after a skip too, so the base TearDown may run without its SetUp.
  // The loops end on forest_green, hence the return to classic_blue.
  void TearDown() override {
    test::AmmoWindowTest::TearDown();
    pick_theme("classic_blue");
  }
  // The picture is cut from the screen, not rendered from the widget, so the window must be raised
  // or whatever covers it would be in the file. frameGeometry takes in the title bar. Theme "dark"
  // and name "search" give ammo_dark_search.png.
  void shoot(const QString& theme, const QString& name) {
    win->move(30, 30);
    win->show();
    win->raise();
    win->activateWindow();
    EXPECT_TRUE(test::save_screen_area(win->frameGeometry(), dir + "/ammo_" + theme + "_" + name + ".png"));
  }
  QString dir;
};

// Five materials under four headings, chosen so that one tree shows the different states. The
// first material has three blocks: one with a quote, one with a quote and a figure to check, and
// one with neither.
ojson filled_library() {
  ojson b1 = block("机械", "越南胡志明市机床展 2026 年预计采购商 3000 家", "买家");
  b1["quote"] = "预计吸引专业采购商3000家";
  ojson b2 = block("机械", "进口设备关税减免 5%", "政策");
  b2["need_check"] = true;
  b2["quote"] = "对进口机床设备给予关税优惠";
  ojson b3 = block("机械", "东南亚买家团 12 个", "买家");
  return LibBuilder()
      .add("2026越南国际机床展", "s1", "2026越南机床展 招展函.pdf", {b1, b2, b3})
      .add("2026越南国际机床展", "s2", "越南 展位图.png", {block("机械", "A 馆 120 个展位", "展位")})
      .add("2026泰国国际机床展", "s3", "泰国 价格表.xlsx", {block("机械", "标摊 3800 美元", "市场")})
      .add("2025印尼机床展", "s4", "印尼 展商名录.xlsx", {block("汽配", "展商 420 家", "同行")})
      .add("未归类", "s5", "行业报告.pdf", {block("化工", "市场规模 120 亿", "市场")})
      .lib;
}

TEST_F(AmmoScreenshots, TreePageGuideAndSearchInEveryTheme) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    CONFIG.set("focus_industries", ojson::array({"机械", "汽配"}));
    CONFIG.set("exhibition_schedules", {{"2026越南国际机床展", "2026.11.18-11.22"},
                                        {"2026泰国国际机床展", "2026.12.5-12.8"},
                                        {"2025印尼机床展", "2025.10.1-10.3"}});
    // An empty library must be in place before the window opens, as the guide is shown only while
    // there is nothing to list.
    install(ojson::object());
    open();
    shoot(theme, "guide");

    install(filled_library());
    // The window opened on an empty library, so these two entries take rows 0 and 1, the indexes
    // used for their statuses below. They are added before the stored materials are restored into
    // the tree.
    win->_src_paths << SourceEntry{{}, "新上传 报价单.pdf", "/u/新上传 报价单.pdf", {}, {}}
                    << SourceEntry{{}, "读不出.pdf", "/u/读不出.pdf", {}, {}};
    win->_src_status[0] = "running";
    win->_src_status[1] = "failed";
    win->_src_fail_reason[1] = "文件损坏";
    win->_restore_sources_from_lib();
    // The unfiled material as a finished upload paints it.
    const int unfiled = row_index(_get(row_of("行业报告.pdf"), Qt::UserRole)).value();
    win->_update_src_item_display(unfiled);
    QTreeWidgetItem* page = row_of("2026越南机床展 招展函.pdf");
    // Selecting the row alone does not stand for a click, so the click handler is called as well
    // to open the material's page.
    win->list_src->setCurrentItem(page);
    win->_on_source_clicked(page);
    shoot(theme, "tree_and_page");

    win->search_src->setText("泰国");
    shoot(theme, "search");
    win.reset();
  }
}

TEST_F(AmmoScreenshots, UploadRowsBarPreviewBoxesAndSummaryInEveryTheme) {
  const auto take = [this](QWidget* w, const QString& theme, const QString& name) {
    EXPECT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/ammo_upload_" + theme + "_" + name + ".png"));
  };
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    CONFIG.set("focus_industries", ojson::array({"机械", "汽配"}));
    install(filled_library());
    open();
    const int unfiled = row_index(_get(row_of("行业报告.pdf"), Qt::UserRole)).value();
    win->_update_src_item_display(unfiled);  // "❓": stored, attributed to no show
    // The merge gives back the row of each path in the order passed, so rows[0] to rows[2] match
    // the three names. The angle brackets in the last one show whether a name is displayed as
    // plain text or taken for markup.
    const QList<int> rows = win->_merge_source_paths({"/u/待拆 手册.pdf", "/u/拆解中 报价.pdf", "/u/失败 <扫描件>.pdf"});
    win->_src_status[rows[0]] = "pending";
    win->_src_status[rows[1]] = "running";
    win->_src_status[rows[2]] = "failed";
    win->_src_fail_reason[rows[2]] = "读不出文字";
    for (const int r : rows) win->_update_src_item_display(r);
    win->prog_bar->setRange(0, 0);  // a reader runs: busy
    win->prog_bar->show();
    win->lbl_status->setText("拆解中 2/3 · 拆解中 报价.pdf");
    shoot(theme, "upload_rows_busy_bar");
    QTreeWidgetItem* failed = row_of("失败 <扫描件>.pdf");
    const QRect r = win->list_src->visualItemRect(failed);
    // No mouse hovers over the row, so the tooltip is put up by hand at the row's centre, and
    // hidden after the picture so that it stays out of the next one.
    QToolTip::showText(win->list_src->viewport()->mapToGlobal(r.center()), failed->toolTip(0), win->list_src);
    shoot(theme, "upload_failure_tooltip");
    QToolTip::hideText();

    win->_batch_total = 3;
    win->_batch_done = 2;
    win->_refresh_progress_bar();
    shoot(theme, "upload_bar_66");

    // One row for each outcome: taken, replacing older material, already stored, repeated within
    // this upload, and file not found, where the size is unknown too.
    const UploadPlan plan = {{"/u/手册.pdf", "手册.pdf", "PDF文档", "2.4 MB", "拆弹药"},
                             {"/u/展位图.png", "展位图.png", "展位图", "812 KB", "覆盖旧素材"},
                             {"/u/手册副本.pdf", "手册副本.pdf", "PDF文档", "2.4 MB", "重复，跳过"},
                             {"/u/手册2.pdf", "手册2.pdf", "PDF文档", "2.4 MB", "本次重复，跳过"},
                             {"/u/a<b>&c.docx", "a<b>&c.docx", "Word文档", "未知", "文件不存在，跳过"}};
    {
      UploadPreviewDialog preview(win.get(), plan);
      preview.show();
      take(&preview, theme, "preview");
    }

    test::ModalScript boxes;
    const auto shoot_box = [&](const QString& name) {
      // Returning false tells the script that the widget is not the expected box. The name is
      // captured by value because shoot_box has returned by the time the handler runs. Accepting
      // the box ends its modal loop; without that the call that opened it would not return.
      return [&, name](QWidget* w) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box) return false;
        take(box, theme, name);
        box->accept();
        return true;
      };
    };
    // The handlers are queued first because the two reject calls below block inside their boxes,
    // the internal one before the roster one.
    boxes.then(shoot_box("internal_box")).then(shoot_box("roster_box"));
    win->_reject_internal_uploads({"内部底价.pdf", "返点表.xlsx", "合同A.pdf", "合同B.pdf", "保密 <1>.pdf", "提成.xlsx", "成本价.pdf"});
    UploadChecks roster;
    RosterVerdict v;
    v.is_roster = true;
    v.kind = "展商名单";
    roster.refused = {{"2026 展商名单.xlsx", v}, {"保护名单.xlsx", v}};
    win->_reject_roster_uploads(roster);
    EXPECT_TRUE(boxes.done());

    win->_batch_total = 3;
    win->_batch_done = 3;
    win->_process_next_worker();  // the queue is empty: the summary
    shoot(theme, "upload_summary");
    win.reset();
  }
}

TEST_F(AmmoScreenshots, TheBlockDialogInEveryState) {
  const auto take = [this](QWidget* w, const QString& theme, const QString& name) {
    w->move(30, 30);
    w->show();
    w->raise();
    EXPECT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/ammo_block_" + theme + "_" + name + ".png"));
  };
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    const ojson info = {{"cid", 3}, {"name", "王总"}, {"company", "华拓电子"}, {"product_line", "工业屏"}};
    AmmoDetailDialog checked(ojson{{"id", "b1"}, {"dimension", "政策"}, {"content", "进口设备关税减免 5%"},
                                   {"quote", "对进口机床设备给予关税优惠"}, {"need_check", true}},
                             info);
    take(&checked, theme, "check_quote");
    checked.hide();

    AmmoDetailDialog plain(ojson{{"id", "b2"}, {"dimension", "买家"}, {"content", "东南亚买家团 12 个<br>含越南、泰国"}},
                           info);
    take(&plain, theme, "no_quote");
    // The text before "|||" is the line to send and the text after it the reasoning, which the
    // toggle button opens. Passing an empty string afterwards gives the failed state.
    plain._on_saying_generated(QStringLiteral("王总，这届有 12 个东南亚买家团，越南泰国都在，给您留个靠前的位？|||"
                                              "客户做工业屏，东南亚是增量市场，先抛买家数量再约展位。"));
    plain.btn_toggle_think->click();
    take(&plain, theme, "line_and_reasoning");
    plain._on_saying_generated(QString());
    take(&plain, theme, "failed");
    plain.hide();

    test::ModalScript script;
    // The copy button blocks in the confirm dialog, so its handler is set up before the click.
    // Rejecting it answers no and lets click() return; done() then proves that the question was
    // asked.
    script.then([&](QWidget* w) {
      if (!qobject_cast<SendConfirmDialog*>(w)) return false;
      take(w, theme, "send_question");
      static_cast<QDialog*>(w)->reject();
      return true;
    });
    plain._on_saying_generated(QStringLiteral("王总，给您留个位？|||"));
    plain.btn_copy_saying->click();
    EXPECT_TRUE(script.done());
  }
}

}  // namespace
}  // namespace vm
