// Pictures of the enrichment in the three themes for a person to compare with the
// layout: the pill in its five modes with the badge, frames of its breathing, and the
// archive centre with both cards, the usage line and the grouped list. Runs only when
// VM_SCREENSHOT_DIR names a folder, under a real display; otherwise it is skipped.
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <gtest/gtest.h>

#include "chat/reply_controller.h"
#include "core/clock.h"
#include "core/themes.h"
#include "enrichment/archive_centre.h"
#include "enrichment/enrich_controller.h"
#include "settings/settings_fixture.h"
#include "support/screenshots.h"

namespace vm {
namespace {

// Fills a test database with customers, queue rows and a small roster, then builds the real
// widgets under three themes in turn and saves a picture of each stage. The theme is picked before
// any widget is built, because the style sheets read the current colours at that moment. The
// controller works through pointers to locals of the loop body, so those are declared before it
// and outlive it. Apart from saving the pictures, nothing is asserted about how they look.
QString S(const char* s) { return QString::fromUtf8(s); }

class EnrichScreenshots : public test::SettingsTest {
 protected:
  // A skip raised in SetUp keeps the test body from running, while TearDown still runs and puts
  // the theme back.
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
  }
  void TearDown() override { pick_theme(S("classic_blue")); }
  // ASSERT_TRUE leaves this helper alone, so a picture that can't be saved fails the test but the
  // following ones are still attempted.
  void shoot(QWidget* w, const QString& name) {
    ASSERT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png", 500)) << name.toStdString();
  }
  // The button owns the label. At x 18 and 16 px wide it would end at 34 on a 32 px button, so its
  // right and top edges are clipped by 2 px.
  QLabel* badge_on(QPushButton* b, const QString& text) {
    auto* l = new QLabel(text, b);
    l->setAlignment(Qt::AlignCenter);
    l->setFixedSize(16, 16);
    l->move(18, -2);
    l->setStyleSheet(S("QLabel { background:#D9534F; color:white; border:none; border-radius:8px; font-size:10px; "
                       "font-weight:bold; }"));
    // An explicit hide survives the later show of the parent, so a pill with empty text gets no
    // red dot.
    l->setVisible(!text.isEmpty());
    return l;
  }
  QString dir;
};

TEST_F(EnrichScreenshots, PillModesBreathingAndArchiveCentreInEveryTheme) {
  // The columns are name, full name, queue status and grade. Blank names, a blank grade and a name
  // holding markup are there to show how the list displays them.
  const char* rows[][4] = {{"王总", "", "pending", "A"},        {"李经理", "青岛海达机械有限公司", "pending", "B"},
                           {"", "烟台海通物流有限公司", "failed", "B"}, {"赵总", "", "quality", "A"},
                           {"<b>陈</b>", "", "running", ""}};
  for (const auto& r : rows) {
    const qint64 id = exec(S("INSERT INTO customers (name, full_name, customer_grade) VALUES (?, ?, ?)"),
                           {S(r[0]), S(r[1]), S(r[3])});
    exec(S("INSERT INTO enrich_queue (customer_id, priority, status, tries, updated_at, quality_reason, quality_score) "
           "VALUES (?, 1, ?, 2, ?, '连续三届参展，展位 36 平米', 86)"),
         {id, S(r[2]), get_beijing_time().toString(S("yyyy-MM-dd HH:mm"))});
  }
  exec(S("INSERT INTO enrich_daily (day, done) VALUES (?, 3)"), {get_beijing_time().toString(S("yyyy-MM-dd"))});
  CONFIG.set("current_exhibition", "2026 青岛机床展");
  for (const char* n : {"青岛海达贸易有限公司", "威海蓝海渔业有限公司", "济南泉城机械有限公司"})
    exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?, '2026 青岛机床展')"), {S(n)});
  // Of the three roster companies one gets a profile row, so the roster holds both a looked-up
  // company and two without a profile.
  exec(S("INSERT INTO exhibitor_profile (company_name, main_business, source) VALUES ('青岛海达贸易有限公司', '数控机床', '联网查询')"));

  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    QWidget row;
    row.setStyleSheet(S("QWidget { background:") + T()[S("bg_main")] + S("; }"));
    auto* h = new QHBoxLayout(&row);
    h->setContentsMargins(16, 12, 16, 12);
    h->setSpacing(18);
    const char* modes[][2] = {{"idle", ""}, {"run", "3"}, {"paused", ""}, {"fail", "9+"}, {"full", "1"}};
    for (const auto& m : modes) {
      auto* b = new QPushButton(S("🤖"));
      b->setFixedSize(32, 32);
      b->setStyleSheet(enrich_pill_sheet(S(m[0])));
      badge_on(b, S(m[1]));
      h->addWidget(b);
    }
    row.move(40, 40);
    row.show();
    shoot(&row, theme + "_enrich_1_pill_modes");

    AnswerState answers;
    ChatLiveState live;
    ChatWindowOps ops;
    QWidget holder;
    holder.setStyleSheet(S("QWidget { background:") + T()[S("bg_main")] + S("; }"));
    auto* hl = new QHBoxLayout(&holder);
    hl->setContentsMargins(16, 12, 16, 12);
    auto* pill = new QPushButton(S("🤖"));
    pill->setFixedSize(32, 32);
    hl->addWidget(pill);
    EnrichHost host;
    host.answers = &answers;
    host.live = &live;
    host.ops = &ops;
    host.pill = pill;
    host.badge = badge_on(pill, S("2"));
    EnrichController c(host);
    c._set_enrich_pill_style(S("run"));
    // The first row is still on screen at y 40, and shoot passes a screen rectangle, so this
    // window is placed lower to keep the two apart.
    holder.move(40, 140);
    holder.show();
    // Paused, the animation stays at the time set below; running, it would move on between setting
    // the time and taking the picture.
    c.breath()->pause();
    for (const int ms : {0, 275, 550, 825}) {
      c.breath()->setCurrentTime(ms);
      shoot(&holder, theme + QStringLiteral("_enrich_2_breath_%1ms").arg(ms));
    }

    ArchiveCentre dlg(c, 10);
    dlg.move(40, 40);
    dlg.show();
    shoot(&dlg, theme + "_enrich_3_archive_centre");
  }
}

}  // namespace
}  // namespace vm
