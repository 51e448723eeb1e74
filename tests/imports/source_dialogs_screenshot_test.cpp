// Pictures of the intel source hub (six recommendation cards and the rotating followed
// source), its manager dialog and the two paste-in windows, in each theme. Runs only when
// VM_SCREENSHOT_DIR names a folder, under a real display; otherwise it is skipped.
#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "core/themes.h"
#include "intel_assistant/followed_sources.h"
#include "intel_assistant/intel_hub_dialog.h"
#include "imports/paste_window.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "support/work_folder.h"
#include "intel_assistant/source_dialogs_fixture.h"

namespace vm {
namespace {

class SourceDialogScreenshots : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    // The server has to run before its base_url is read into the settings.
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-source-shots-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("current_industry", "数控机床 (C342)");
    CONFIG.set("current_exhibition", "2026 越南河内国际机床展");
    ds.set_default_for("", "请推荐 6 个该行业最值得关注的微信公众号", test::chat_reply(R"([
      {"type": "竞品", "name": "海天精工", "reason": "龙头新品动态"},
      {"type": "竞品", "name": "DMG MORI 德马吉森精机", "reason": "海外渠道布局"},
      {"type": "协会", "name": "中国机床工具工业协会", "reason": "获取官方红头文件"},
      {"type": "协会", "name": "越南机械工业协会", "reason": "当地政策与补贴"},
      {"type": "媒体", "name": "机床商务网", "reason": "行业新闻聚合"},
      {"type": "媒体", "name": "MM 现代制造", "reason": "展会资讯"}])"));
    prepare_followed_sources_file();
    // Saved under 数控机床, without the bracketed code that current_industry carries.
    save_followed_sources(FOLLOWED_SOURCES_FILE, QStringLiteral("数控机床"),
                          {QStringLiteral("越南工贸部官方发布平台"), QStringLiteral("海天精工")});
  }
  void TearDown() override {
    // GoogleTest runs TearDown even after a skip in SetUp, and in that case nothing was started
    // that needs stopping.
    if (dir.isEmpty()) return;
    // Dialog work is shut down while the fake vendor is still up, so a request in flight does not
    // lose its server.
    ops.shut_down(30000);
    // The theme is process-wide state and would otherwise carry over into later tests.
    pick_theme("classic_blue");
    ds.stop();
  }
  // Copies a screen area, so the window must be visible and uncovered; frameGeometry takes in the
  // title bar and borders as well.
  static bool shoot(QWidget& w, const QString& path) {
    return test::save_screen_area(w.frameGeometry(), path, 600);
  }
  QString dir;
  test::FakeVendor ds;
  test::RecordingDialogOps ops;
};

TEST_F(SourceDialogScreenshots, TheHubItsManagerAndBothPasteWindowsInEachTheme) {
  ops.frame = QRect(0, 0, 1400, 900);
  ops.w = 1400;
  ops.h = 900;
  for (const char* theme : {"classic_blue", "dark", "forest_green"}) {
    SCOPED_TRACE(theme);
    // Chosen before the windows are built, so each pass creates them under the new theme.
    pick_theme(theme);
    const QString tag = QString::fromLatin1(theme);
    IntelHubDialog hub(&ops);
    hub.show();
    // The recommendations arrive asynchronously; a picture taken while loading_lbl still exists
    // would show the waiting state.
    ASSERT_TRUE(test::wait_until([&] { return hub.loading_lbl == nullptr; }, 60000));
    ASSERT_TRUE(shoot(hub, dir + "/source_hub_" + tag + ".png"));

    // Declared after its parent, so it is destroyed first and the hub does not try to delete a
    // stack object.
    ManageSourcesDialog manager(&hub, hub.clean_ind, hub.my_sources);
    manager.show();
    ASSERT_TRUE(shoot(manager, dir + "/source_manager_" + tag + ".png"));
    // Hidden windows cannot cover the next one in a screen picture.
    manager.hide();
    hub.hide();

    TungeeDialog page(&ops);
    page.show();
    ASSERT_TRUE(shoot(page, dir + "/tungee_paste_" + tag + ".png"));
    page.hide();
    ManualIntelDialog article(&ops);
    article.text_edit->setPlainText(QStringLiteral("【竞对动态】某德系品牌宣布在越南北宁设立装配中心，"
                                                   "首批五轴机床将于下季度交付……"));
    article.show();
    ASSERT_TRUE(shoot(article, dir + "/manual_intel_" + tag + ".png"));
  }
}

}  // namespace
}  // namespace vm
