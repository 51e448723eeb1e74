// The follow-up banner in the window: opening a customer draws it above the chat, the
// page actions on intel links reach it, the send paths credit only the item drawn for
// their customer, and the timing popup's write button leads to the banner's write action.
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/prompt_context.h"
#include "core/clock.h"
#include "customers/profile_panel.h"
#include "banner/next_bar.h"
#include "records/records_fixture.h"
#include "window/action_wiring.h"
#include "window/answer_wiring.h"
#include "window/composer_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

class BannerWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
    WindowHooks h;
    h._show_welcome = [] {};
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  qint64 linked_item(qint64 cid) {
    const QString today = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd"));
    auto c = conn();
    const qint64 item = c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date) VALUES (?,?,?)"),
                                   {QStringLiteral("同行扩产新线"), QStringLiteral("通用|扩产|同行"), today})
                            .lastrowid();
    c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, fit_score) "
                              "VALUES (?,?,?,'unread',80)"),
               {cid, item, today});
    c->commit();
    return item;
  }
  QString link_status(qint64 cid, qint64 item) {
    return text(QStringLiteral("SELECT status FROM customer_intel WHERE customer_id=? AND intel_id=?"), {cid, item});
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(BannerWindow, OpeningACustomerDrawsItsBannerAndThePageActionsReachIt) {
  const qint64 a = add_customer({{"name", "王总"}});
  const qint64 b = add_customer({{"name", "李总"}});
  const qint64 item_a = linked_item(a);
  const qint64 item_b = linked_item(b);
  w->select_customer_by_id(a);
  EXPECT_EQ(w->centre_column().findChild<NextBar*>(), &w->next_bar_controller());
  EXPECT_FALSE(w->next_bar_controller().isHidden());
  EXPECT_EQ(w->next_bar_controller()._current_next_intel_id, item_a);
  EXPECT_EQ(w->window_answers().ops._current_intel_id(a), item_a);
  EXPECT_EQ(w->window_answers().ops._current_intel_id(b), 0) << "drawn for another customer";

  w->window_actions().dispatcher._on_chat_action(QStringLiteral("complete_intel"), QString::number(item_a));
  EXPECT_EQ(link_status(a, item_a), QStringLiteral("sent"));

  w->select_customer_by_id(b);
  EXPECT_EQ(w->next_bar_controller()._current_next_intel_id, item_b);
  w->window_actions().dispatcher._on_chat_action(QStringLiteral("ignore_intel"), QString::number(item_b));
  EXPECT_EQ(link_status(b, item_b), QStringLiteral("ignored"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT ignored_count FROM customers WHERE id=?"), {b}), 1);
  EXPECT_FALSE(w->next_bar_controller().isHidden()) << "the silence nudge now";
  EXPECT_FALSE(w->next_bar_controller()._current_next_has_intel);
}

TEST_F(BannerWindow, TheTimingPopupsWriteButtonLeadsToTheWriteAction) {
  ASSERT_TRUE(w->profile_controller().hooks._on_next_go);
  const qint64 cid = add_customer({{"name", "王总"}});
  w->select_customer_by_id(cid);
  w->centre_column().btn_search->setChecked(false);
  w->profile_controller().hooks._on_next_go();
  EXPECT_TRUE(w->centre_column().btn_search->isChecked()) << "the write action turned the toggles on";
  EXPECT_TRUE(w->centre_column().btn_think->isChecked());
}

}  // namespace
}  // namespace vm
