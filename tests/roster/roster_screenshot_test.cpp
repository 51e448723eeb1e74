// Pictures of the exhibitor roster in the three themes for a person to compare with the
// layout: the settings dialog's roster row with its count in the success, grey and
// danger colours, the browser with its head line, the detail dialog and the batch button
// while the queue works ("排队查询中（剩 n 家）"). Runs only when VM_SCREENSHOT_DIR names a
// folder, under a real display; otherwise it is skipped.
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "core/themes.h"
#include "roster/peer_queue.h"
#include "roster/roster_browser.h"
#include "settings/settings_dialog.h"
#include "settings/settings_fixture.h"
#include "support/screenshots.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

class RosterScreenshots : public test::SettingsTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    PEER_QUEUE().set_lookup([this](const PeerQueue::Item&, const CancelToken* cancel) {
      while (hold && !is_cancelled(cancel)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    CONFIG.set("current_exhibition", "2026 青岛机床展");
    const char* rows[][3] = {{"青岛海达贸易有限公司", "2025", "数控机床、加工中心"}, {"烟台海通物流有限公司", "", ""},
                             {"济南泉城机械有限公司", "2024", ""}, {"威海蓝海渔业有限公司", "", "渔业设备"}};
    for (const auto& r : rows)
      exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name, session_year) VALUES (?, '2026 青岛机床展', ?)"),
           {S(r[0]), S(r[1])});
    exec(S("INSERT INTO exhibitor_profile (company_name, norm_name, main_business, scale, overseas, source, updated_at) VALUES "
           "('青岛海达贸易有限公司', 'A', '数控机床、加工中心', '员工约 300 人', '东南亚、中东', '联网查询', '2026-12-16 10:20')"));
  }
  void TearDown() override {
    hold = false;
    test::wait_until([] { return PEER_QUEUE().idle(); }, 30000);
    PEER_QUEUE().set_lookup(nullptr);
    pick_theme(S("classic_blue"));
  }
  void shoot(QWidget* w, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 500)) << name.toStdString();
  }
  QString dir;
  std::atomic<bool> hold{false};
};

TEST_F(RosterScreenshots, RosterRowBrowserDetailAndBatchInEveryTheme) {
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    SettingsDialog dlg;
    dlg.move(40, 40);
    dlg.show();
    const std::pair<const char*, const char*> counts[] = {
        {"已导入 4 家", "success_border"}, {"未导入", "text_gray"}, {"失败", "danger_border"}};
    for (const auto& [text, key] : counts) {
      dlg.lbl_exhibitor_count->setText(S(text));
      dlg.lbl_exhibitor_count->setStyleSheet(S("color: ") + T()[S(key)] + S("; font-size: 12px; margin-right: 10px;"));
      shoot(&dlg, theme + "_roster_1_count_" + key);
    }

    RosterBrowser b(dlg);
    b.move(60, 60);
    b.show();
    shoot(&b, theme + "_roster_2_browser");

    test::ModalScript detail;
    detail.then([&](QWidget* w) {
      if (w->windowTitle() != S("青岛海达贸易有限公司")) return false;
      w->move(100, 100);
      shoot(w, theme + "_roster_3_detail");
      qobject_cast<QDialog*>(w)->reject();
      return true;
    });
    b._show_detail(S("青岛海达贸易有限公司"));

    hold = true;
    test::ModalScript yes;
    answer_box(yes);
    b._start_batch(20);
    ASSERT_TRUE(test::wait_until([] { return peer_queue_size() == 2; }, 30000));
    b._tick();
    ASSERT_EQ(b.btn_batch->text(), S("排队查询中（剩 2 家）"));
    shoot(&b, theme + "_roster_4_batch_queued");
    hold = false;
    ASSERT_TRUE(test::wait_until([&] { return b.btn_batch->isEnabled(); }, 30000));
  }
}

}  // namespace
}  // namespace vm
