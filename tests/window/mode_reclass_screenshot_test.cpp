// Pictures of the re-filing in the three themes for a person to compare with the layout:
// the summary box of the automatic run, the tree's unclassified group after
// "去未分类看看", the preview with classifiable and unclassifiable lines, and the question
// when the copy fails. Runs only when VM_SCREENSHOT_DIR names a folder, under a real
// display (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/themes.h"
#include "db/backup.h"
#include "exhibitions/dictionaries.h"
#include "reclass/mode_reclass_dialogs.h"
#include "reclass/mode_reclass_runner.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/msg_box.h"
#include "window/main_window.h"

namespace vm {
namespace {

class ReclassScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
    QDir().mkpath(QStringLiteral("config"));
  }
  void TearDown() override {
    if (dir.isEmpty()) return;
    _reset_dictionaries();
    pick_theme(QStringLiteral("classic_blue"));
    RecordsDbTest::TearDown();
  }
  void shoot(QWidget* w, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 600)) << name.toStdString();
  }
  QString dir;
};

TEST_F(ReclassScreenshots, SummaryTreePreviewAndCopyQuestionInEveryTheme) {
  set_MATRIX_DICT(ojson::parse(R"({"industries": {
      "照明": {"categories": {"户外照明": ["路灯", "庭院灯"], "商业照明": ["筒灯", "射灯"]}},
      "五金": {"categories": {"灯具配件": ["灯罩", "铝型材"]}}}})"));
  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_industry", "照明");
  CONFIG.set("focus_industries", ojson::array({"照明", "五金"}));
  const QStringList notes = {"主营路灯和庭院灯", "商场筒灯", "灯罩加工", "做射灯", "铝型材", "做路灯工程",
                             "出口灯罩", "", "主营服装", "日用品"};
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    CONFIG.set("last_mode_migrated", "project");
    pick_theme(theme);
    auto c = conn();
    c->execute(QStringLiteral("DELETE FROM customers"));
    c->execute(QStringLiteral("DELETE FROM customer_facts"));
    c->commit();
    for (int i = 0; i < notes.size(); ++i)
      add_customer({{"full_name", QStringLiteral("样本客户%1有限公司").arg(i + 1)},
                    {"company", QStringLiteral("样本客户%1").arg(i + 1)},
                    {"industry", "灯具"},
                    {"product_line", "室内灯饰"},
                    {"note", notes[i]}});
    MainWindow w;
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 30000));

    test::ModalScript summary;
    summary.then([&](QWidget* d) {
      auto* box = qobject_cast<QMessageBox*>(d);
      if (!box) return false;
      shoot(box, theme + "_reclass_1_summary");
      for (QAbstractButton* b : box->buttons())
        if (b->text() == QStringLiteral("去未分类看看")) b->click();
      return true;
    });
    w._auto_migrate_on_mode_change();
    ASSERT_TRUE(test::wait_until([&] { return summary.done() && !w.auto_migrating(); }, 30000));
    shoot(&w, theme + "_reclass_2_tree_unclassified");

    // Two more customers with words beside the three left: both kinds in the preview.
    add_customer({{"full_name", "新到客户甲有限公司"}, {"company", "新到客户甲"}, {"industry", "灯具"}, {"note", "庭院灯"}});
    add_customer({{"full_name", "新到客户乙有限公司"}, {"company", "新到客户乙"}, {"note", "射灯"}});
    QDir(BACKUP_DIR).removeRecursively();
    QFile blocker(BACKUP_DIR);  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    test::ModalScript preview;
    preview
        .then([&](QWidget* d) {
          auto* dlg = qobject_cast<ReclassPreviewDialog*>(d);
          if (!dlg) return false;
          shoot(dlg, theme + "_reclass_3_preview");
          dlg->btn_apply->click();
          return true;
        })
        .then([&](QWidget* d) {
          auto* box = qobject_cast<MsgBox*>(d);
          if (!box) return false;
          shoot(box, theme + "_reclass_4_copy_failed_question");
          box->btn_cancel->click();
          return true;
        });
    w._open_mode_reclass();
    ASSERT_TRUE(test::wait_until([&] { return preview.done() && !w.reclass_runner().busy(); }, 30000));
    QFile::remove(BACKUP_DIR);
    w.stop_and_wait_for_threads();
  }
}

}  // namespace
}  // namespace vm
