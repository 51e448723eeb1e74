// The welcome controller: which page the window's state asks for, the one rotation timer
// and its ticks, the morning report and the chips read off the GUI thread, and outside
// text shown as text on every page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <stdexcept>

#include "core/timings.h"
#include "welcome/welcome_controller.h"
#include "welcome/welcome_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

const QString kBadName = QStringLiteral("<img src=x onerror=alert(1)>");
const QString kBadItem = QStringLiteral("\"'><script>alert(2)</script>");

QStringList chip_ids(const QString& html) {
  static const QRegularExpression re(QStringLiteral("__VM__chip_search__(intel_\\d+)'"));
  QStringList out;
  for (auto it = re.globalMatch(html); it.hasNext();) out << it.next().captured(1);
  return out;
}

class Welcome : public test::WelcomeDbTest {
 protected:
  void SetUp() override {
    WelcomeDbTest::SetUp();
    ctl = std::make_unique<WelcomeController>(WelcomeState{[this] { return mode; }, tab, roleplay, cid, logo, last_body,
                                                           target_cid, target_name, [this] { return db_ok; },
                                                           [this] { return welcome_page; }});
    ctl->hooks.write_page = [this](const QString& body) {
      pages << body;
      last_body = body;
    };
    ctl->hooks.greeting = [] { return QStringLiteral("早！今天想跟谁聊聊？"); };
  }
  void TearDown() override {
    ctl.reset();
    set_timings(Timings{});
    WelcomeDbTest::TearDown();
  }
  // The page of the window's state, and the morning report's or the chips' once their
  // read has ended.
  void show() {
    ctl->_show_welcome();
    wait_reads();
  }
  void wait_reads() {
    ASSERT_TRUE(test::wait_until([this] { return !ctl->reads_pending(); }, 60000));
  }
  // "report", "opponents" or "greeting": the kind of the last page written.
  QString last_kind() const {
    if (pages.isEmpty()) return {};
    const QString& p = pages.back();
    if (p.contains(QStringLiteral("max-width:820px"))) return QStringLiteral("report");
    if (p.contains(QStringLiteral("__VM__pick_opponent__"))) return QStringLiteral("opponents");
    if (p.contains(QStringLiteral("welcome-title"))) return QStringLiteral("greeting");
    return QStringLiteral("other");
  }

  int mode = 0;
  QString tab = QStringLiteral("all");
  bool roleplay = false;
  CustomerId cid = NO_CUSTOMER;
  QString logo;
  QString last_body;
  std::optional<qint64> target_cid;
  std::optional<QString> target_name;
  bool db_ok = true;
  bool welcome_page = true;  // the page on screen is the welcome page (the window's page rule)
  QStringList pages;
  std::unique_ptr<WelcomeController> ctl;
};

TEST_F(Welcome, ThePageByModeTabAndRolePlay) {
  struct Case {
    int mode;
    const char* tab;
    bool roleplay;
    const char* kind;
  };
  const Case cases[] = {
      {0, "todo", false, "report"},    {0, "todo", true, "report"},     {0, "all", false, "greeting"},
      {0, "pin", false, "greeting"},   {0, "coop", false, "greeting"},  {0, "all", true, "opponents"},
      {1, "todo", false, "greeting"},  {1, "all", true, "opponents"},
  };
  for (const Case& c : cases) {
    mode = c.mode;
    tab = QString::fromLatin1(c.tab);
    roleplay = c.roleplay;
    show();
    EXPECT_EQ(last_kind(), QString::fromLatin1(c.kind)) << c.mode << c.tab << c.roleplay;
  }
  // Before the database can be read: the greeting without chips, on the to-do tab too.
  add_intel({QStringLiteral("今日一条"), "", 0});
  db_ok = false;
  mode = 0;
  tab = QStringLiteral("todo");
  roleplay = false;
  show();
  EXPECT_EQ(last_kind(), QStringLiteral("greeting"));
  EXPECT_FALSE(pages.back().contains(QStringLiteral("chip_search")));
  db_ok = true;
  tab = QStringLiteral("all");
  show();
  EXPECT_TRUE(pages.back().contains(QStringLiteral("chip_search")));
  // Only greeting pages made the timer, and only one.
  ASSERT_NE(ctl->_welcome_rotate_timer(), nullptr);
  EXPECT_EQ(ctl->findChildren<QTimer*>().size(), 1);
  EXPECT_EQ(ctl->_welcome_rotate_timer()->interval(), 7200000);
  EXPECT_TRUE(ctl->_welcome_rotate_timer()->isActive());
}

TEST_F(Welcome, NoTimerBeforeTheFirstGreetingPage) {
  tab = QStringLiteral("todo");
  show();
  roleplay = true;
  tab = QStringLiteral("all");
  show();
  EXPECT_EQ(ctl->_welcome_rotate_timer(), nullptr);
}

TEST_F(Welcome, ATickMovesTheChipsOnOnlyWhileTheGreetingIsShown) {
  QStringList ids;
  for (int i = 1; i <= 5; ++i) ids << "intel_" + QString::number(add_intel({QStringLiteral("第%1条：越南新厂").arg(i), "", 0}));
  std::reverse(ids.begin(), ids.end());
  Timings t;
  t.welcome_rotate = ms(20);
  set_timings(t);
  show();
  EXPECT_EQ(chip_ids(pages.back()), QStringList({ids[0], ids[1], ids[2]}));

  // Two hours later the timer's tick shows items 4, 5 and 1.
  at_hour(2);
  const qsizetype before = pages.size();
  QDeadlineTimer deadline(15000);
  while (pages.size() == before && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_GT(pages.size(), before);
  EXPECT_EQ(chip_ids(pages.back()), QStringList({ids[3], ids[4], ids[0]}));
  ctl->_welcome_rotate_timer()->stop();

  // A customer open, intel mode, role play, the dashboard or the new-card page (its hint, a
  // card being made or its question, with no customer open): the tick changes nothing.
  const auto quiet = [&](const char* why) {
    const qsizetype n = pages.size();
    ctl->_rotate_welcome_chips();
    EXPECT_EQ(pages.size(), n) << why;
  };
  cid = 12;
  quiet("customer");
  cid = INTEL_MODE_CID;
  quiet("intel mode");
  cid = NO_CUSTOMER;
  roleplay = true;
  quiet("role play");
  roleplay = false;
  tab = QStringLiteral("todo");
  quiet("dashboard");
  tab = QStringLiteral("all");
  welcome_page = false;
  quiet("new-card page");
  welcome_page = true;
  ctl->_rotate_welcome_chips();
  EXPECT_EQ(last_kind(), QStringLiteral("greeting"));
}

TEST_F(Welcome, AFailingMorningReportKeepsThePageOnScreen) {
  tab = QStringLiteral("todo");
  ctl->hooks.dashboard.weekly = [](DbConnection&) { return ojson{{"active", 4}, {"covered", 1}}; };
  show();
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("｜本周覆盖 1/4")));
  conn()->execute(QStringLiteral("DROP TABLE daily_intel"));
  conn()->commit();
  test::LogCapture log;
  EXPECT_NO_THROW(show());
  EXPECT_EQ(pages.size(), 1);
  EXPECT_EQ(log.count(QStringLiteral("[晨报渲染失败] ")), 1);
  EXPECT_EQ(ctl->_radar_dashboard, (ojson{{"active", 4}, {"covered", 1}}));
}

TEST_F(Welcome, TheMorningReportIsReadOffTheGuiThreadAndALateOneNeverCoversANewerPage) {
  std::atomic<int> reads = 0;
  std::atomic<bool> on_gui = false;
  std::atomic<int> next_id = 0;
  ctl->hooks.dashboard.todo = [&](DbConnection&, const QString&, const QString&, int) {
    on_gui = on_gui || QThread::currentThread() == qApp->thread();
    ++reads;
    return QList<DashboardRow>{{700 + next_id.load(), QStringLiteral("王总"), QString(), QStringLiteral("跟进中"),
                                QStringLiteral("A"), QString(), QStringLiteral("扩产")}};
  };
  tab = QStringLiteral("todo");
  show();
  EXPECT_FALSE(on_gui);
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("__VM__todo_click__700")));

  // A burst while a read runs: one more read after it, and only that one is drawn.
  reads = 0;
  next_id = 1;
  ctl->_show_welcome();
  next_id = 2;
  ctl->_show_welcome();
  ctl->_show_welcome();
  wait_reads();
  EXPECT_LE(reads, 2);
  ASSERT_EQ(pages.size(), 2);
  EXPECT_TRUE(pages[1].contains(QStringLiteral("__VM__todo_click__702")));

  // The read ends after the state moved on: nothing is written over the newer state.
  const struct {
    const char* why;
    std::function<void()> move_on, back;
  } cases[] = {
      {"customer opened", [&] { cid = 12; }, [&] { cid = NO_CUSTOMER; }},
      {"another tab", [&] { tab = QStringLiteral("all"); }, [&] { tab = QStringLiteral("todo"); }},
      {"intel mode", [&] { mode = 1; }, [&] { mode = 0; }},
      {"another page written", [&] { ctl->_show_new_customer_hint(); }, [] {}},
  };
  for (const auto& c : cases) {
    ctl->_show_welcome();
    c.move_on();
    const qsizetype n = pages.size();
    wait_reads();
    EXPECT_EQ(pages.size(), n) << c.why;
    c.back();
  }
  EXPECT_TRUE(ctl->wait_for_jobs(std::chrono::milliseconds(60000)));
}

// The greeting page is drawn at once with the chips read last; the row read now replaces
// them when it comes and differs, unless another page was written meanwhile.
TEST_F(Welcome, TheChipRowIsReadOffTheGuiThreadAndALateOneNeverCoversANewerPage) {
  QSemaphore answer;
  std::atomic<bool> on_gui = false;
  std::atomic<int> row = 1;
  ctl->hooks.chip_row = [&] {
    on_gui = on_gui || QThread::currentThread() == qApp->thread();
    // Bounded only so that a read on the GUI thread fails the test instead of hanging it.
    if (!answer.tryAcquire(1, 30000)) return QString();
    return QStringLiteral("<div>row %1</div>").arg(row.load());
  };
  const auto answered = [&] {
    answer.release();
    wait_reads();
  };
  ctl->_show_welcome();
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(last_kind(), QStringLiteral("greeting"));
  EXPECT_FALSE(pages[0].contains(QStringLiteral("row ")));
  answered();
  EXPECT_FALSE(on_gui);
  ASSERT_EQ(pages.size(), 2);
  EXPECT_TRUE(pages[1].contains(QStringLiteral("<div>row 1</div>")));

  // The same row again: nothing is drawn twice.
  ctl->_show_welcome();
  answered();
  EXPECT_EQ(pages.size(), 2);
  // A new row replaces the old one.
  row = 2;
  ctl->_show_welcome();
  EXPECT_EQ(pages.size(), 2);
  answered();
  ASSERT_EQ(pages.size(), 3);
  EXPECT_TRUE(pages[2].contains(QStringLiteral("<div>row 2</div>")));

  // Another page written while the read runs: it stays; the next greeting shows the row.
  row = 3;
  ctl->_show_welcome();
  ctl->_show_new_customer_hint();
  const qsizetype n = pages.size();
  answered();
  EXPECT_EQ(pages.size(), n);
  EXPECT_FALSE(pages.back().contains(QStringLiteral("row 3")));
  ctl->_show_welcome();
  ASSERT_EQ(last_kind(), QStringLiteral("greeting"));
  EXPECT_TRUE(pages.back().contains(QStringLiteral("<div>row 3</div>")));
  answered();
  EXPECT_TRUE(ctl->wait_for_jobs(std::chrono::milliseconds(60000)));
}

TEST_F(Welcome, OutsideTextShowsAsTextOnEveryPage) {
  add_customer(kBadName, "A", "跟进中", QVariant());
  add_intel({kBadItem, QStringLiteral("买家"), 0});
  auto c = conn();
  const qint64 target = c->execute(QStringLiteral("INSERT INTO customers (name, product_line, customer_grade) "
                                                  "VALUES (?, ?, ?)"),
                                   {kBadName, kBadItem, kBadName})
                            .lastrowid();
  c->commit();

  tab = QStringLiteral("todo");
  show();  // the silent customer
  tab = QStringLiteral("all");
  show();  // the chip
  ctl->_show_new_customer_hint();
  roleplay = true;
  target_cid = target;
  target_name = kBadName;
  ctl->hooks.build_customer_roleplay_copy = [](const QString& name, const OpponentCopyDetail& d) {
    return OpponentCopy{name, d.product_line, name, name, d.customer_grade};
  };
  show();  // the opponents of that customer
  // The greeting twice: at once, with no outside text yet, then with its chip.
  ASSERT_EQ(pages.size(), 5);
  EXPECT_FALSE(pages[1].contains(QStringLiteral("chip_search")));
  pages.removeAt(1);
  for (const QString& p : pages) {
    EXPECT_FALSE(p.contains(QStringLiteral("<img src=x"))) << p.toStdString();
    EXPECT_FALSE(p.contains(QStringLiteral("<script"))) << p.toStdString();
    EXPECT_TRUE(p.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")) ||
                p.contains(QStringLiteral("\"'&gt;&lt;script&gt;")))
        << p.toStdString();
  }
  // The placeholder cards of intel without customers carry 0.
  conn()->execute(QStringLiteral("DELETE FROM customer_exhibitions"));
  conn()->commit();
  roleplay = false;
  tab = QStringLiteral("todo");
  show();
  EXPECT_TRUE(pages.back().contains(QStringLiteral("console.log('__VM__todo_click__0')")));
  EXPECT_TRUE(pages.back().contains(QStringLiteral("雷达触发：\"'&gt;&lt;script&gt;alert(2)&lt;/script&gt;...")));
}

}  // namespace
}  // namespace vm
