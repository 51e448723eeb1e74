// The directory window's reads off the GUI thread: a full page shows before its count,
// a page or count that a newer click overtook is never drawn, and the filter options are
// read again once the file has changed.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "hub_window_fixture.h"
#include "public_hub/hub_page.h"

namespace vm::test {
namespace {

using hub::PublicHubWindow;

// Holds the first read of one kind whose query chooses a province, once it has its result,
// until released.
class HeldRead {
 public:
  explicit HeldRead(const char* kind) : released_(release_.get_future().share()) {
    hub_db::_set_read_gate([this, kind](const char* read, const hub_db::ListQuery& q) {
      if (qstrcmp(read, kind) != 0 || q.provinces.isEmpty() || held_.exchange(true)) return;
      released_.wait();
    });
  }
  ~HeldRead() {
    release();
    hub_db::_set_read_gate(nullptr);
  }
  bool held() const { return held_; }
  void release() {
    if (!done_.exchange(true)) release_.set_value();
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_;
  std::atomic<bool> held_{false}, done_{false};
};

class HubWindowReadsTest : public HubWindowTest {
 protected:
  // 800 companies, every other one in 浙江, so every page is full and its count follows.
  void make_many() {
    std::vector<HubRow> rows;
    for (int i = 0; i < 800; ++i) {
      rows.push_back({{"company_name", QStringLiteral("企业%1").arg(i, 3, 10, QLatin1Char('0'))},
                      {"province", i % 2 ? QStringLiteral("浙江省") : QStringLiteral("江苏")},
                      {"identity_type", QStringLiteral("生产厂家")}});
    }
    make(hub_full_layout(), rows);
  }
  QString count_text() const { return win->lbl_count->text(); }
};

TEST_F(HubWindowReadsTest, AnOvertakenCountIsNeverDrawn) {
  make_many();
  PublicHubWindow& w = open();
  EXPECT_EQ(count_text(), "共 800 家 · 本页 300 家");
  HeldRead held("count");
  button("浙江省")->click();
  ASSERT_TRUE(wait_until([&] { return held.held(); }, 20000));
  // The page is drawn; its count is on its way.
  EXPECT_EQ(rows().first(), "⛔ 企业001");
  EXPECT_EQ(count_text(), "正在读取…");
  EXPECT_TRUE(w.reload_pending());

  button("浙江省")->click();  // the breadcrumb lets the province go again
  ASSERT_TRUE(wait_until([&] { return count_text() == QStringLiteral("共 800 家 · 本页 300 家"); }, 20000));
  held.release();
  settle();
  EXPECT_EQ(count_text(), "共 800 家 · 本页 300 家");
  EXPECT_EQ(rows().first(), "⛔ 企业000");
}

TEST_F(HubWindowReadsTest, AnOvertakenPageIsNeverDrawn) {
  make_many();
  PublicHubWindow& w = open();
  HeldRead held("page");
  int drawn = 0;
  QObject::connect(&w, &PublicHubWindow::page_drawn, [&drawn] { ++drawn; });
  button("浙江省")->click();
  ASSERT_TRUE(wait_until([&] { return held.held(); }, 20000));
  EXPECT_EQ(count_text(), "正在读取…");

  button("浙江省")->click();
  ASSERT_TRUE(wait_until([&] { return count_text() == QStringLiteral("共 800 家 · 本页 300 家"); }, 20000));
  held.release();
  settle();
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(rows().first(), "⛔ 企业000");
  EXPECT_EQ(count_text(), "共 800 家 · 本页 300 家");
}

TEST_F(HubWindowReadsTest, FilterOptionsFollowAChangedFile) {
  open();
  EXPECT_NE(button("贸易商"), nullptr);
  make(hub_full_layout(), {{{"company_name", QStringLiteral("新公司")}, {"identity_type", QStringLiteral("区域代理商")}}});
  click("海外");  // the panel built for the click still shows what was read before
  const QList<QStringList> p = panel();
  EXPECT_TRUE(std::any_of(p.begin(), p.end(),
                          [](const QStringList& r) { return r == QStringList{"企业性质", "全部", "代理商"}; }));
  EXPECT_EQ(button("贸易商"), nullptr);
}

}  // namespace
}  // namespace vm::test
