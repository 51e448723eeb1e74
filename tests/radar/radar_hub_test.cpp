// The radar hub (its recent runs and its three cards) and the preview of pasted intel,
// driven as a user would through their modal loops.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "core/clock.h"
#include "core/text.h"
#include "radar/manual_intel_preview.h"
#include "radar/radar_controller.h"
#include "radar/radar_hub.h"
#include "radar_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

// findChildren searches the whole tree, so labels nested inside cards are included.
QStringList label_texts(QWidget* w) {
  QStringList out;
  for (QLabel* l : w->findChildren<QLabel*>()) out << l->text();
  return out;
}

// The caption must match exactly. With no match the result is null, and the test below clicks the
// result directly.
QPushButton* button(QWidget* w, const QString& text) {
  for (QPushButton* b : w->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

// Runs the controller with hooks that record instead of opening real dialogs, so a test can
// compare what was called and in which state.
class RadarHubTest : public test::RadarTest {
 protected:
  void SetUp() override {
    RadarTest::SetUp();
    // Pins the clock to the fixture's day, so rows dated with day(0) count as today's. TearDown
    // has to reset it, or the offset would carry over into later tests.
    _set_beijing_time_for_tests(QDateTime(kToday, QTime(10, 0), Qt::UTC));
    RadarControllerHooks h;
    h.show_toast = [this](const QString& s) { toasts << s; };
    // modal_name() is evaluated when the hook runs, so the recorded string shows whether a dialog
    // was still open at that moment.
    h.open_manual_intel_dialog = [this] { opened << "paste:" + modal_name(); };
    h.show_recommended_sources = [this] { opened << "sources:" + modal_name(); };
    radar = new RadarController(&window, nullptr, h);
  }
  void TearDown() override {
    // The controller goes first, while the window, the fake vendor and the database it was built
    // around are still there.
    delete radar;
    _reset_time_offset();
    RadarTest::TearDown();
  }
  // What is modal while a command runs: nothing, once the hub has closed.
  static QString modal_name() {
    // A modal widget that is already hidden counts as none.
    QWidget* w = QApplication::activeModalWidget();
    return w && w->isVisible() ? w->metaObject()->className() : QStringLiteral("none");
  }
  // Adds n identical rows, which the hub should fold into one run with a count of n.
  void intel(const QString& date, const QString& show, const QString& ind, int n = 1) {
    auto c = conn();
    for (int i = 0; i < n; ++i)
      c->execute("INSERT INTO daily_intel (content, intel_date, target_exhibition, industry) VALUES ('x', ?, ?, ?)",
                 {date, show, ind});
    c->commit();
  }

  QWidget window;
  RadarController* radar = nullptr;
  QStringList toasts, opened;
  test::LogCapture log;
};

TEST_F(RadarHubTest, RecentRunsAreTheSixLatestGroupsOfThreeDays) {
  EXPECT_TRUE(radar_hub_recent_runs(conn()->raw(), day(-2)).isEmpty());
  // One day before the cutoff day(-2), so this group must not appear.
  intel(day(-3), "太早的展", "行业");
  intel(day(-2), "展A", "行业", 2);
  intel(day(-1), "展B", "行业");
  intel(day(0), "展C", "行业");
  intel(day(0), "展D", "行业");
  intel(day(0), "展E", "行业");
  intel(day(0), "展F", "行业");
  intel(day(0), "展C", "行业");  // C's newest row comes last today
  // The cutoff is inclusive: day(-2), day(-1) and day(0) make the three days. Later dates come
  // first, and within a day the group with the newest row leads, so the second 展C row lifts it
  // above 展F and brings its count to 2.
  const auto runs = radar_hub_recent_runs(conn()->raw(), day(-2));
  QStringList shows;
  for (const RadarHubRun& r : runs) shows << r.exhibition;
  EXPECT_EQ(shows, (QStringList{"展C", "展F", "展E", "展D", "展B", "展A"}));
  EXPECT_EQ(runs[0].count, 2);
  // Long names are cut to keep the line short: the 20-character exhibition to its first 14, the
  // 11-character industry to its first 9.
  EXPECT_EQ(radar_hub_run_line({day(0), QStringLiteral("二零二六越南胡志明市国际机床及金属加工展"), QStringLiteral("工业机械与金属加工设备"), 7}),
            day(0) + "  二零二六越南胡志明市国际机床 · 工业机械与金属加工 · 7 条");
}

TEST_F(RadarHubTest, EachCardClosesTheHubThenRunsItsCommand) {
  intel(day(0), "展C", "行业");
  const struct {
    const char* card;
    QString want;
  } cases[] = {{"parse", "paste:none"}, {"recommend", "sources:none"}, {"escape", ""}};
  for (const auto& c : cases) {
    // Cleared per case, so a command left from the previous card cannot satisfy this one.
    opened.clear();
    QStringList seen_labels;
    test::ModalScript script;
    script.then([&](QWidget* w) {
      auto* hub = qobject_cast<RadarHubDialog*>(w);
      if (!hub) return false;
      // Read before the click, because the click closes the hub.
      seen_labels = label_texts(hub);
      if (QString::fromLatin1(c.card) == "parse") hub->parse_card->click();
      if (QString::fromLatin1(c.card) == "recommend") hub->recommend_card->click();
      if (QString::fromLatin1(c.card) == "escape") {
        // Sent straight to the dialog, so the test does not depend on the window having keyboard
        // focus.
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(hub, &esc);
      }
      return true;
    });
    radar->_open_radar_hub();
    EXPECT_TRUE(script.done()) << c.card;
    // Escape must run no command at all, hence an empty list and not a list holding an empty
    // string.
    EXPECT_EQ(opened, c.want.isEmpty() ? QStringList() : QStringList{c.want}) << c.card;
    EXPECT_TRUE(seen_labels.contains("最近 3 天跑过的"));
    EXPECT_TRUE(seen_labels.contains(day(0) + "  展C · 行业 · 1 条"));
    EXPECT_TRUE(seen_labels.contains("📡  自动深度扫描全网"));
  }
}

TEST_F(RadarHubTest, TheHeadingSitsRightAboveTheCardsWithOrWithoutRecentRuns) {
  // The recent runs add content to the same fixed-size dialog, so the spacing is checked in both
  // states.
  for (const bool with_runs : {false, true}) {
    QList<RadarHubRun> runs;
    if (with_runs) runs << RadarHubRun{day(0), QStringLiteral("展C"), QStringLiteral("行业"), 3};
    RadarHubDialog hub(runs, &window);
    hub.show();
    QLabel* heading = nullptr;
    for (QLabel* l : hub.findChildren<QLabel*>())
      if (l->text() == QStringLiteral("请选择您的指令：")) heading = l;
    ASSERT_NE(heading, nullptr);
    // The spare height of the fixed size stays below everything, not around the heading.
    EXPECT_EQ(heading->height(), heading->sizeHint().height()) << with_runs;
    // QRect::bottom() is the last row inside the rectangle, so 1 is added before the 12-pixel gap.
    // A heading at y 100 with height 20 has bottom 119, which puts the card at 132.
    EXPECT_EQ(hub.scan_card->y(), heading->geometry().bottom() + 1 + 12) << with_runs;
    EXPECT_EQ(hub.parse_card->y(), hub.scan_card->geometry().bottom() + 1 + 12) << with_runs;
  }
}

TEST_F(RadarHubTest, TheScanCardAsksBeforeTheForcedRefresh) {
  QString title;
  test::ModalScript script;
  script
      .then([](QWidget* w) {
        auto* hub = qobject_cast<RadarHubDialog*>(w);
        if (!hub) return false;
        hub->scan_card->click();
        return true;
      })
      .then([&](QWidget* w) {
        auto* box = qobject_cast<MsgBox*>(w);
        if (!box) return false;
        title = box->windowTitle();
        // Declining the prompt must leave the worker idle, as checked below.
        box->reject();
        return true;
      });
  radar->_open_radar_hub();
  EXPECT_TRUE(script.done());
  EXPECT_EQ(title, "⚡️ 算力消耗提醒");
  EXPECT_FALSE(radar->worker_running());
}

// ---------------------------------------------------------------- the preview

ojson items(int n) {
  ojson out = ojson::array();
  for (int i = 0; i < n; ++i) {
    ojson o = ojson::object();
    o["content"] = "<b>越南某厂扩产</b>" + std::to_string(i);
    o["detail_content"] = "📰细节";
    o["tags"] = "机床||同行";
    o["pub_date_str"] = "未知";
    o["geo_str"] = "越南";
    o["src_str"] = "工贸部";
    out.push_back(o);
  }
  return out;
}

TEST_F(RadarHubTest, ThePreviewPassesTheTickedItemsInOrder) {
  ManualIntelPreview all(items(3), &window);
  all.do_save();
  EXPECT_EQ(all.result(), QDialog::Accepted);
  // Nothing was unticked, so this also shows that items start out ticked.
  EXPECT_EQ(all.selection(), items(3));

  ManualIntelPreview some(items(3), &window);
  some.checkboxes[1].first->setChecked(false);
  EXPECT_EQ(some.selection(), ojson::array({items(3)[0], items(3)[2]}));
  const QStringList labels = label_texts(&some);
  EXPECT_TRUE(labels.contains("标签：机床|同行 | 地域：越南 | 来源：工贸部"));
  // Plain text keeps tags such as <b> in pasted content from being rendered as markup.
  for (QLabel* l : some.findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText);

  // Nothing ticked: a warning, and the preview stays as it was.
  ManualIntelPreview none(items(2), &window);
  // Shown first, so that the visibility check at the end can tell that the preview stayed open.
  none.show();
  for (auto& [box, item] : none.checkboxes) box->setChecked(false);
  QString warning;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    warning = box->windowTitle() + "|" + label_texts(box).join("");
    box->accept();
    return true;
  });
  // The script is set up beforehand because the warning blocks here until it is dismissed.
  none.do_save();
  EXPECT_TRUE(warning.startsWith("提示|"));
  EXPECT_TRUE(warning.contains("请至少勾选一条情报！"));
  EXPECT_TRUE(none.isVisible());
  EXPECT_EQ(none.checkboxes.size(), 2);
}

TEST_F(RadarHubTest, TheWindowsPreviewStartsTheSaveOrOpensNothing) {
  // Truncated JSON must be logged and end there; no script is waiting to close a dialog.
  radar->_show_manual_intel_preview(QStringLiteral("[{\"content\": 1"));
  EXPECT_TRUE(log.contains("[情报预览] 解析结果无法读取："));

  // Marks "no signal yet"; 0 would not do, since it is the result expected below.
  int outcome = -2;
  QObject::connect(radar, &RadarController::manual_parse_success, [&](int n) { outcome = n; });
  // Discard runs first, so the single toast and single row at the end can only come from the save.
  for (const char* pressed : {"全部丢弃", "入库并分发"}) {
    test::ModalScript script;
    script.then([&](QWidget* w) {
      auto* preview = qobject_cast<ManualIntelPreview*>(w);
      if (!preview) return false;
      button(preview, QString::fromUtf8(pressed))->click();
      return true;
    });
    radar->_show_manual_intel_preview(QString::fromStdString(items(1).dump()));
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(toasts, QStringList{"正在入库并分发情报，请稍候..."});
  // The save reports through a signal after the call has returned, so the test waits for it before
  // reading the table.
  ASSERT_TRUE(test::wait_until([&] { return outcome != -2; }, 30000));
  EXPECT_EQ(outcome, 0);  // nobody bound to the show
  // The item is stored even though it was distributed to nobody.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM daily_intel"), 1);
}

}  // namespace
}  // namespace vm
