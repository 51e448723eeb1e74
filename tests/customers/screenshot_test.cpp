// Pictures of the profile card (full and empty), the reasoning popup and the 360° dialog
// in each theme. Runs only when VM_SCREENSHOT_DIR names a folder, under a real display
// (xvfb-run with QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QDir>
#include <QFormLayout>
#include <QGuiApplication>
#include <QLabel>
#include <gtest/gtest.h>

#include "core/clock.h"
#include "core/themes.h"
#include "customers/profile_panel.h"
#include "customers/time_logic_dialog.h"
#include "customers/timeline_dialog.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/auto_fit_label.h"

namespace vm {
namespace {

// Fills a test database, drives the profile panel over it and saves what the widgets look like as
// PNG files, once per theme. The rows go in first and are committed; then for each theme a fresh
// frame, its labels and a panel are built, the card is shot for both customers, and the two
// dialogs are shot by scripted steps while they are open. The folder name read in SetUp is shared
// state: it prefixes every file name, and when empty it tells TearDown that the database was never
// set up.
class ProfileScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    // The skip returns before the base SetUp, yet gtest still calls TearDown, so TearDown must
    // test the same condition.
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    RecordsDbTest::SetUp();
    // Noon is later than every date stored below, the latest being 10:00 the same day.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
  }
  void TearDown() override {
    _reset_time_offset();
    if (!dir.isEmpty()) RecordsDbTest::TearDown();
  }
  // The predicate is never true, so the wait runs to its full limit before the grab. A failed
  // ASSERT returns from this helper only; the calling test goes on with the next picture.
  void shoot(QWidget* w, const QString& name) {
    test::wait_until([] { return false; }, 300);
    ASSERT_TRUE(w->grab().save(dir + "/" + name + ".png")) << name.toStdString();
  }
  QString dir;
};

TEST_F(ProfileScreenshots, CardPopupAndTimelineInEveryTheme) {
  const qint64 full = add_customer({{QStringLiteral("name"), QStringLiteral("王经理")}, {QStringLiteral("full_name"), QStringLiteral("宁波甲机械有限公司")},
                                    {QStringLiteral("phone"), QStringLiteral("13800000000")}, {QStringLiteral("status"), QStringLiteral("跟进中")},
                                    {QStringLiteral("last_interaction"), QStringLiteral("2026-03-07 11:00")}, {QStringLiteral("customer_grade"), QStringLiteral("A")},
                                    {QStringLiteral("product_subline"), QStringLiteral("数控机床、刀具")}, {QStringLiteral("exhibition_ids"), QStringLiteral("乙展")},
                                    {QStringLiteral("registration"), QStringLiteral("浙江省宁波市（来源：公开资料）")}, {QStringLiteral("focus"), QStringLiteral("交期")},
                                    {QStringLiteral("note"), QStringLiteral("月底回访")}, {QStringLiteral("time_window"), QStringLiteral("立即跟进")},
                                    {QStringLiteral("time_logic"), QStringLiteral("客户刚询价，展位只剩两个角位，趁热推进。")},
                                    {QStringLiteral("time_basis"), QStringLiteral("询价;角位紧张;竞品未报价;预算已批;决策人在线;展期临近;多余一条")},
                                    {QStringLiteral("time_logic_at"), QStringLiteral("2026-03-09 10:00")}, {QStringLiteral("created_at"), QStringLiteral("2026-03-01 09:00")},
                                    {QStringLiteral("history_summary"), QStringLiteral("客户关注交期与价格，已两次询价。")}});
  const qint64 empty = add_customer({});
  auto c = conn();
  // The roster row carries no customer id: it shares only the company name and the show with the
  // full customer.
  c->execute(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('宁波甲机械有限公司', '乙展')"));
  c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'user', '价格能再优惠吗', '2026-03-10 10:00')"), {full});
  c->execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?, '截图导入', 'x', '2026-03-10 09:00'), "
                            "(?, '全称锁定', 'x', '2026-03-10 09:01'), (?, '合作达成', '丁展', '2026-02-01 09:00')"),
             {full, full, full});
  c->commit();
  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(theme);
    QWidget frame;
    // The colour is copied into the style text here, so the theme has to be picked before the
    // frame is built.
    frame.setStyleSheet(QStringLiteral("background:") + T()["bg_main"] + QStringLiteral(";"));
    auto* form = new QFormLayout(&frame);
    QHash<QString, AutoFitLabel*> labels;
    for (const char* key : {"name", "full_name", "phone", "grade", "product_line", "status", "time_window", "focus", "registration", "note"}) {
      auto* l = new AutoFitLabel(QStringLiteral("—"), 0);
      l->setTextFormat(Qt::PlainText);
      labels.insert(QString::fromLatin1(key), l);
      // addRow hands the parentless label to the frame, which deletes it when it goes out of
      // scope.
      form->addRow(QString::fromLatin1(key), l);
    }
    auto* top = new QLabel();
    form->addRow(top);
    CustomerId current;
    // Declared after the frame, the id and the labels, so it is destroyed before them.
    ProfilePanel panel(&frame, current, labels, top, nullptr);
    frame.resize(300, 380);
    frame.show();
    // Full comes before empty on the same panel, so a value left over from the first would show in
    // the second picture. A name comes out as profile_card_full_dark.png.
    for (const auto& [cid, name] : {std::pair{full, QStringLiteral("full")}, std::pair{empty, QStringLiteral("empty")}}) {
      panel._update_profile_panel_ui(*panel._fetch_customer(cid));
      shoot(&frame, QStringLiteral("profile_card_%1_%2").arg(name, theme));
    }
    // The loop ended on the empty customer; the dialogs are shot with the full one on the card.
    panel._update_profile_panel_ui(*panel._fetch_customer(full));
    test::ModalScript script;
    // Steps are queued before any dialog opens, in the order of the two calls below. Each turns
    // down a window of another class and must accept its own, or the dialog would stay open.
    script.then([&](QWidget* w) {
      if (!qobject_cast<TimeLogicDialog*>(w)) return false;
      shoot(w, QStringLiteral("time_logic_popup_") + theme);
      static_cast<QDialog*>(w)->accept();
      return true;
    });
    script.then([&](QWidget* w) {
      if (!qobject_cast<TimelineDialog*>(w)) return false;
      shoot(w, QStringLiteral("timeline_dialog_") + theme);
      static_cast<QDialog*>(w)->accept();
      return true;
    });
    panel._show_time_logic_popup();
    panel._show_customer_timeline();
    // Without this check a dialog that never opened would only mean a missing picture.
    EXPECT_TRUE(script.done());
  }
}

}  // namespace
}  // namespace vm
