// Pictures of the practice review in the three themes: the tactic capsule grey, lit and
// cooling down, a played card bubble, the review history with starred rows and its menu,
// and a review's detail dialog. Runs only when VM_SCREENSHOT_DIR names a folder, under a
// real display; otherwise it is skipped.
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config_store.h"
#include "core/themes.h"
#include "roleplay/roleplay_controller.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "window/main_window.h"

namespace vm {
namespace {

class RoleplayReviewScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
  }
  void TearDown() override {
    if (dir.isEmpty()) return;
    pick_theme(QStringLiteral("classic_blue"));
    RecordsDbTest::TearDown();
  }
  void shoot(const QRect& area, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(area, dir + "/" + name + ".png", 1500)) << name.toStdString();
  }
  static QRect on_screen(QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }
  QString dir;
};

TEST_F(RoleplayReviewScreenshots, CapsuleCardHistoryMenuAndDetailInEveryTheme) {
  // Nothing answers: the pictures show the page, not a model.
  CONFIG.set("deepseek_api_base", "http://127.0.0.1:9");
  CONFIG.set("zhipu_api_base", "http://127.0.0.1:9");
  CONFIG.set("current_industry", "机械");
  {
    auto c = conn();
    const char* review = "### 总体评价\n开场稳，报价偏早。\n### 致命失误\n1. 没问预算就报价\n２. 名额说得含糊\n### 改进建议\n- 先算 ROI 再谈价";
    const struct {
      const char* title;
      QVariant score;
      int starred;
    } rows[] = {{"价格谈崩", 58, 1}, {"名额卡住", 71, 0}, {"<b>参展预算</b>", QVariant(), 1}, {"越南展拿下", 86, 0}};
    for (const auto& r : rows)
      c->execute(QStringLiteral("INSERT INTO roleplay_sessions (title, score, created_at, is_starred, summary, result) "
                                "VALUES (?, ?, '2026-05-20 09:30:00', ?, ?, '已复盘')"),
                 {QString::fromUtf8(r.title), r.score, r.starred, QString::fromUtf8(review)});
    c->commit();
  }
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    MainWindow w;
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    w.left_column().btn_mode_intel->click();
    w.centre_column().btn_roleplay->click();
    w.roleplay_controller()._start_roleplay_match(QStringLiteral("cold"));
    RoleplayController& c = w.roleplay_controller();
    shoot(on_screen(&w), "roleplay_capsule_grey_" + theme);
    c._current_roleplay_tactic_content = QStringLiteral("越南展往届买家 62% 回头下单，展位 ROI 约 1:7（2025 届数据）。");
    c._activate_roleplay_tactic(QStringLiteral("ROI算账底牌"));
    shoot(on_screen(&w), "roleplay_capsule_lit_" + theme);
    w.centre_column().btn_roleplay_tactic->click();
    shoot(on_screen(&w), "roleplay_card_bubble_" + theme);
    // Lit again, then played with no material left: the capsule cools down and no turn goes out.
    c._activate_roleplay_tactic(QStringLiteral("ROI算账底牌"));
    c._current_roleplay_tactic_content.clear();
    w.centre_column().btn_roleplay_tactic->click();
    shoot(on_screen(&w), "roleplay_capsule_cooling_" + theme);

    // The history and its menu over the first row, then a review's detail, each from a
    // one-shot timer inside the dialog's own loop.
    qint64 detail_id = 0;
    bool history_shot = false;
    QTimer::singleShot(300, &w, [&] {
      QWidget* dlg = QApplication::activeModalWidget();
      auto* list = dlg ? dlg->findChild<QListWidget*>() : nullptr;
      if (!list) return;
      dlg->move(60, 60);
      shoot(dlg->frameGeometry(), "roleplay_history_" + theme);
      c.hooks.menu_choice = [&, dlg](QWidget* parent, const QStringList& entries, const QPoint& at) {
        QMenu menu(parent);
        for (const QString& e : entries) e.isEmpty() ? (void)menu.addSeparator() : (void)menu.addAction(e);
        menu.popup(at);
        test::wait_until([&] { return menu.isVisible(); });
        shoot(dlg->frameGeometry().united(menu.geometry()), "roleplay_history_menu_" + theme);
        menu.close();
        return QString();
      };
      c._show_replay_context_menu(list->visualItemRect(list->item(0)).center(), list);
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->text() == QStringLiteral("名额卡住")) detail_id = list->item(i)->data(Qt::UserRole).toLongLong();
      history_shot = true;
      qobject_cast<QDialog*>(dlg)->accept();
    });
    c._show_replay_history_dialog();
    ASSERT_TRUE(history_shot);
    bool detail_shot = false;
    QTimer::singleShot(300, &w, [&] {
      QWidget* detail = QApplication::activeModalWidget();
      if (!detail || detail->objectName() != QLatin1String("replay_detail")) return;
      detail->move(100, 60);
      shoot(detail->frameGeometry(), "roleplay_detail_" + theme);
      detail_shot = true;
      qobject_cast<QDialog*>(detail)->accept();
    });
    c._show_replay_detail(detail_id);
    ASSERT_TRUE(detail_shot);
    c.hooks.menu_choice = nullptr;
    w.centre_column().btn_roleplay->setChecked(false);
    c._toggle_roleplay_mode();
  }
}

}  // namespace
}  // namespace vm
