// The window's working context in the industry edition: the tab row in the top bar, the
// recorded radar requests, and the profile capsule whose release (not its press) opens
// the country picker. Offscreen, dialogs driven by a script.
#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/config_store.h"
#include "core/config_tables.h"
#include "customers/country_pick_dialog.h"
#include "customers/industry_tabs.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/org_schedules.h"
#include "support/modal_helpers.h"
#include "records/records_fixture.h"
#include "window/left_column.h"
#include "customers/context_row.h"
#include "window/main_window.h"

namespace vm {
namespace {

// Runs a real MainWindow over a small seeded world: two industries, one batch with one exhibition,
// one scheduled event and a fixed today. The fixture puts these into the configuration, the
// dictionaries and the schedule file before a test builds its window, and takes the process-wide
// parts back afterwards. The tests then click or send mouse events and read the outcome from the
// configuration, the recorded requests and the widgets. Each waits for the window's database setup
// before its local window is destroyed.
QString Q(const char* s) { return QString::fromUtf8(s); }

// Sends a lone release to the widget's centre, with no press before it. The held-buttons argument
// is NoButton because a release leaves none down, and sendEvent returns after the handlers have
// run, so callers can check results at once.
void release(QWidget* w, Qt::MouseButton button) {
  const QPointF local(w->width() / 2.0, w->height() / 2.0);
  QMouseEvent ev(QEvent::MouseButtonRelease, local, w->mapToGlobal(local), button, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(w, &ev);
}

class WorkingContextWindowTest : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    // Chromium refuses to start as root with its sandbox on, so the variable must be set before
    // the first web page is created.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    CONFIG.set("view_mode", "industry");
    CONFIG.set("current_industry", "家居建材");
    set_MATRIX_DICT({{"industries", {{"家居建材", ojson::object()}, {"机械", ojson::object()}}},
                     {"exhibition_batches", {{{"batch_name", "一波"}, {"countries", {{{"country", "越南"},
                                                                                     {"exhibition_name", "2026越南家居展"}}}}}}}});
    wf.write(LANTOUR_SCHEDULE_PATH + QStringLiteral(".bin"),
             encode_cfg_twin(Q(R"({"industries": {"家居建材": {"events": [
               {"name": "2026越南家居展", "date": "2026.05.10-05.12"}]}}})"))
                 .toUtf8());
    // Dropped after the file is written, so that a schedule cached by an earlier test cannot hide
    // this one.
    _reset_schedule_caches();
    // The seeded event starts on 10 May, 39 days after this date, so it stays upcoming whatever
    // the real date is.
    set_exh_today(QDate(2026, 4, 1));
  }
  void TearDown() override {
    set_exh_today(std::nullopt);
    _reset_schedule_caches();
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
};

TEST_F(WorkingContextWindowTest, TabsStandInTheTopBarAndASwitchAsksTheRadar) {
  MainWindow w;
  w._setup_matrix_mode_ui();
  ASSERT_TRUE(w.industry_tab_controller().matrix_tabs_container);
  // indexOf gives -1 for a widget outside the layout, so a tab row that was never inserted fails
  // here too.
  EXPECT_EQ(w.top_row().top_bar_layout->indexOf(w.industry_tab_controller().matrix_tabs_container),
            w.top_row().top_bar_layout->indexOf(w.top_row().top_title_label) + 1);
  auto* second = qobject_cast<QPushButton*>(w.industry_tab_controller().matrix_tabs_layout->itemAt(1)->widget());
  ASSERT_TRUE(second);
  second->click();
  EXPECT_EQ(CONFIG.get_string("current_industry"), Q("机械"));
  // last() must not be called on an empty list, hence the ASSERT.
  ASSERT_FALSE(w.radar_requests().isEmpty());
  EXPECT_EQ(w.radar_requests().last().force_ind, Q("机械"));
  // The schedule has no event under 机械; the expected name is the one exhibition in the seeded
  // batch.
  EXPECT_EQ(w.radar_requests().last().force_ex, Q("2026越南家居展"));
  w._on_mode_changed(1);
  // The window is never shown, so isVisible() would be false in both modes; isHidden() tells
  // whether the row itself was hidden.
  EXPECT_TRUE(w.industry_tab_controller().matrix_tabs_container->isHidden());
  w._on_mode_changed(0);
  EXPECT_FALSE(w.industry_tab_controller().matrix_tabs_container->isHidden());
  test::wait_until([&] { return !w.db_setup_running(); });
}

TEST_F(WorkingContextWindowTest, TheCapsulesReleaseOpensThePickerItsPressNothing) {
  const qint64 id = add_customer({{Q("name"), Q("客户")}, {Q("industry"), Q("家居建材")}});
  MainWindow w;
  set_customer(w.window_state(), QVariant(id));
  w.context_row_controller()._render_profile_exhibition(id);
  EXPECT_EQ(w.right_column().lbl_current_exhibition->text(), Q("未挂国家"));
  EXPECT_FALSE(w.right_column().matrix_country_widget->isHidden());
  int pickers = 0;
  test::ModalScript script;
  // Counts country pickers and no other dialog, and rejects each one so that it closes without a
  // choice.
  script.then([&](QWidget* d) {
    if (!qobject_cast<CountryPickDialog*>(d)) return false;
    ++pickers;
    static_cast<QDialog*>(d)->reject();
    return true;
  });
  test::press(w.right_column().lbl_current_exhibition, Qt::LeftButton);
  EXPECT_EQ(pickers, 0);
  release(w.right_column().lbl_current_exhibition, Qt::RightButton);
  EXPECT_EQ(pickers, 0);
  // The left press and the right release before this left the count at 0, so the one picker comes
  // from this event.
  release(w.right_column().lbl_current_exhibition, Qt::LeftButton);
  EXPECT_EQ(pickers, 1);

  // The exhibition form: the press goes to the binding hook again, a release does nothing.
  CONFIG.set("view_mode", "project");
  // The mode was changed in the configuration alone, so the capsule is rendered again to take its
  // other form.
  w.context_row_controller()._render_profile_exhibition(id);
  EXPECT_TRUE(w.right_column().matrix_country_widget->isHidden());
  release(w.right_column().lbl_current_exhibition, Qt::LeftButton);
  // Still the one picker from the industry form.
  EXPECT_EQ(pickers, 1);
  test::wait_until([&] { return !w.db_setup_running(); });
}

}  // namespace
}  // namespace vm
