// The window's answer operations reach the window: what the answer stream asks for at
// the end of an answer (temperatures, the tree's groups, the ammo list) and what the send record asks for
// (the follow-up banner) is done by the window, not dropped.
#include <QListWidget>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/prompt_context.h"
#include "customers/customer_tree_controller.h"
#include "customers/temperature_recalc.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "window/answer_wiring.h"
#include "banner/next_bar.h"
#include "window/main_window.h"

namespace vm {
namespace {

class AnswerOpsWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_prompt_jobs_stop();
  }
  void TearDown() override {
    w.reset();
    RecordsDbTest::TearDown();
  }
  MainWindow& make(WindowHooks h = {}) {
    h._show_welcome = [] {};
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
    return *w;
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(AnswerOpsWindow, TheAnswerEndsOperationsReachTheWindow) {
  qint64 banner = 0;
  WindowHooks h;
  h._refresh_next_bar = [&banner](qint64 cid) { banner = cid; };
  MainWindow& win = make(h);
  const qint64 cid = add_customer({{"name", "王总"}});
  ChatWindowOps& ops = win.window_answers().ops;

  ASSERT_TRUE(win.temperature_job());
  int recalcs = 0;
  QObject::connect(win.temperature_job(), &TemperatureRecalc::recalc_done, [&recalcs](int) { ++recalcs; });
  ops._recalc_temperatures(cid);
  EXPECT_TRUE(test::wait_until([&] { return recalcs > 0; }, 20000)) << "the temperatures are worked out";

  win.right_column().ammo_list->clear();
  ops._refresh_ammo_list(QStringLiteral("展台搭建"), cid);
  EXPECT_GT(win.right_column().ammo_list->count(), 0) << "the ammo list is drawn again";

  EXPECT_FALSE(ops._tree_groups_cache()) << "nothing drawn yet";
  GroupEntry entry;
  entry.cid = cid;
  win.tree_controller()._tree_groups_cache[QStringLiteral("展台搭建")] << entry;
  const auto groups = ops._tree_groups_cache();
  ASSERT_TRUE(groups);
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ(groups->front().first, QStringLiteral("展台搭建"));
  EXPECT_EQ(groups->front().second, QList<qint64>{cid});

  ops._refresh_next_bar(cid);
  EXPECT_EQ(banner, cid);
  // The banner's item counts only for the customer it was drawn for.
  win.next_bar_controller()._render_intel_banner(BannerIntel{42, QStringLiteral("情报"), {}, {}, 0}, cid);
  EXPECT_EQ(ops._current_intel_id(cid), 42);
  EXPECT_EQ(ops._current_intel_id(cid + 1), 0);
}

}  // namespace
}  // namespace vm
