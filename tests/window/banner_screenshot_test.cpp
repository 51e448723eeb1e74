// Pictures of the follow-up banner above a customer's chat: an item of each dimension,
// a pool opportunity and the four silence states, in each theme. Runs only when
// VM_SCREENSHOT_DIR names a folder, under a real display; otherwise it is skipped.
#include <QDateTime>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "banner/next_bar.h"
#include "records/records_fixture.h"
#include "support/screenshots.h"
#include "window/main_window.h"

namespace vm {
namespace {

class BannerScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    // The check comes before the base SetUp, so a skipped run prepares no database.
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
  }
  // Beijing time at minute precision, counted back in whole days: at 2026-03-06 10:15, at(5) gives
  // "2026-03-01 10:15". Callers that need only the date cut it with left(10).
  static QString at(int days_ago) {
    return get_beijing_time().addDays(-days_ago).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  }
  // created_ago and last_ago are ages in days, so the pictures show the same silence on whatever
  // day they are taken.
  qint64 customer(const QString& name, int created_ago, int last_ago, const QString& status = QStringLiteral("跟进中"),
                  const QString& temperature = QStringLiteral("温")) {
    return add_customer({{"name", name}, {"company", name + "机械"}, {"created_at", at(created_ago)},
                         {"last_interaction", at(last_ago)}, {"status", status}, {"temperature", temperature}});
  }
  // Inserts the row alone and does not set last_interaction. Callers therefore give customer() the
  // same age as the message, such as 20 and 20 for the urgent one.
  void message(qint64 cid, const QString& role, const QString& content, int ago) {
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?,?,?,?)"),
               {cid, role, content, at(ago)});
    c->commit();
  }
  // The date is today and the kind fixed; the tags are what tell one item from another.
  qint64 item(const QString& content, const QString& tags) {
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, intel_kind) "
                                                "VALUES (?,?,?,'market')"),
                                 {content, tags, at(0).left(10)})
                          .lastrowid();
    c->commit();
    return id;
  }
  // Ties an item to one customer as unread, which makes it that customer's own item rather than
  // one from the pool. The score is bound before the reason, in column order, the reverse of this
  // helper's parameters.
  void link(qint64 cid, qint64 intel_id, const QString& reason, int fit) {
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, fit_score, "
                              "fit_reason) VALUES (?,?,?,'unread',?,?)"),
               {cid, intel_id, at(0).left(10), fit, reason});
    c->commit();
  }
  QString dir;
};

TEST_F(BannerScreenshots, EveryLookInEveryTheme) {
  // The name ends up in the picture's file name, and "2_pool" also selects the pool behaviour in
  // the loop below, so renaming that shot means changing the comparisons too.
  struct Shot {
    QString name;
    qint64 cid;
  };
  std::vector<Shot> shots;
  // The last of the three tag parts differs with each dimension. All four items share one content
  // text, so a difference between their pictures comes from the tags.
  const std::vector<std::pair<QString, QString>> dims = {
      {"buyer", "通用|需求|买家"}, {"peer", "通用|扩产|同行"}, {"policy", "通用|关税|政策"}, {"market", "通用|行情|市场"}};
  for (const auto& [name, tags] : dims) {
    const qint64 cid = customer(QStringLiteral("客户") + name, 20, 1);
    link(cid, item(QStringLiteral("越南某钣金厂新增三条激光切割产线，计划年底投产并扩大出口"), tags),
         QStringLiteral("同产品线｜目标市场越南｜跟进中阶段适合发买家信号"), 86);
    shots.push_back({"1_" + name, cid});
  }
  // The pool: an item seen today, rated high for this customer.
  const qint64 pool_cid = add_customer({{"name", "池客户"}, {"product_line", "激光"}, {"target_country", "越南"},
                                        {"status", "跟进中"}, {"created_at", at(20)}});
  {
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, intel_kind, "
                                                "signal_type, product_line, country, action) "
                                                "VALUES (?,?,?,'market','buyer','激光','越南','扩产')"),
                                 {QStringLiteral("越南激光加工厂扩产，采购光纤激光切割机"), QStringLiteral("激光|扩产|买家"),
                                  at(0).left(10)})
                          .lastrowid();
    // The item needs this row as well as its daily_intel row to stand in the pool, and last_seen
    // is set to now.
    c->execute(QStringLiteral("INSERT INTO intel_pool (intel_id, last_seen) VALUES (?, ?)"), {id, at(0)});
    c->commit();
  }
  shots.push_back({"2_pool", pool_cid});
  // The silence customers have no items, so the banner falls back to the state of the
  // conversation. They differ in who wrote last and how long ago: nobody yet, the customer today,
  // or the salesperson 20, 5 and 1 days back.
  const qint64 fresh = customer(QStringLiteral("新客户"), 0, 0);
  shots.push_back({"3_silence_new", fresh});
  const qint64 replied = customer(QStringLiteral("刚回复"), 10, 0);
  message(replied, "user", "价格能再优惠点吗？", 0);
  shots.push_back({"3_silence_yellow", replied});
  const qint64 urgent = customer(QStringLiteral("久未回"), 40, 20);
  message(urgent, "assistant", "王总，展位图发您了", 20);
  shots.push_back({"3_silence_urgent", urgent});
  const qint64 due = customer(QStringLiteral("该催了"), 30, 5);
  message(due, "assistant", "王总，资料发您了", 5);
  shots.push_back({"3_silence_due", due});
  // Besides the short wait of one day, this customer is the only one with the status 静默中 instead
  // of the default 跟进中.
  const qint64 calm = customer(QStringLiteral("等回复"), 30, 1, QStringLiteral("静默中"));
  message(calm, "assistant", "王总，资料发您了", 1);
  shots.push_back({"3_silence_calm", calm});

  for (const QString theme : {"classic_blue", "dark", "forest_green"}) {
    CONFIG.set("theme", theme.toStdString());
    pick_theme(theme);
    // The records are made once, but the window is built anew after pick_theme, so each theme is
    // drawn from its start.
    MainWindow w;
    w.resize(1400, 900);
    w.move(0, 0);
    w.show();
    for (const Shot& s : shots) {
      // Only the pool customer is offered the pool item.
      const int fit = s.name == "2_pool" ? 82 : 0;
      // Replaced before the customer is selected, because selecting draws the banner and may ask
      // for a score. A fixed 82 or 0 keeps the pictures independent of the real scoring, and 0
      // keeps the pool item away from the silence customers. The score is captured by value, since
      // the hook outlives this round of the loop.
      w.next_bar_controller().hooks.pool_score = [fit](const FitCustomerView&, const FitIntelView&, const QDate&, const QString&) {
        return IntelFit{fit, QStringLiteral("同产品线｜目标市场越南"), QStringLiteral("following")};
      };
      w.select_customer_by_id(s.cid);
      ASSERT_FALSE(w.next_bar_controller().isHidden()) << s.name.toStdString();
      if (s.name == "2_pool") {
        // A visible banner alone could be a silence nudge; this confirms that the item drawn came
        // from the pool.
        EXPECT_TRUE(w.next_bar_controller()._current_next_from_pool);
      }
      // The area starts at the bar's top left corner in screen coordinates and takes its width,
      // but the height is fixed at 160, so the pictures stay the same height whatever the bar
      // needs.
      const QRect area(w.next_bar_controller().mapToGlobal(QPoint(0, 0)), QSize(w.next_bar_controller().width(), 160));
      ASSERT_TRUE(test::save_screen_area(area, dir + "/" + theme + "_banner_" + s.name + ".png", 500));
    }
  }
  // The picked theme outlives the windows, so classic_blue is put back for tests that run later in
  // the same process.
  pick_theme("classic_blue");
}

}  // namespace
}  // namespace vm
