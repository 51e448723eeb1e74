// The welcome controller: which page the window's state asks for, the one rotation timer
// and its ticks, a failing morning report, and outside text shown as text on every page.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QTimer>
#include <stdexcept>

#include "core/timings.h"
#include "radar/welcome_controller.h"
#include "radar/welcome_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Both strings carry markup, so a page that writes them unescaped would hold a live tag. The
// second one also opens with both quote characters.
const QString kBadName = QStringLiteral("<img src=x onerror=alert(1)>");
const QString kBadItem = QStringLiteral("\"'><script>alert(2)</script>");

// Reads the intel ids out of the chips' click markers in page order, so a comparison checks both
// which chips are shown and their order.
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
    // The tests change these members after SetUp and expect the next page to follow, so the
    // controller has to see their current values and not those at construction.
    ctl = std::make_unique<WelcomeController>(WelcomeState{[this] { return mode; }, tab, roleplay, cid, logo,
                                                           target_cid, target_name, [this] { return db_ok; }});
    ctl->hooks.write_page = [this](const QString& body) { pages << body; };
    ctl->hooks.greeting = [] { return QStringLiteral("早！今天想跟谁聊聊？"); };
  }
  void TearDown() override {
    // The controller goes first: its timer and its callbacks, which capture the fixture, must be
    // gone before the base class tears down. The default timings are then put back, so the short
    // interval one test sets does not reach the next.
    ctl.reset();
    set_timings(Timings{});
    WelcomeDbTest::TearDown();
  }
  // "report", "opponents" or "greeting": the kind of the last page written.
  QString last_kind() const {
    // Tells the kind by a marker in the HTML. The first marker found decides, so the order of
    // these checks matters for a page that holds more than one. An empty string means no page was
    // written.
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
  std::optional<qint64> target_cid;
  QString target_name = QStringLiteral("该客户");
  bool db_ok = true;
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
    ctl->_show_welcome();
    EXPECT_EQ(last_kind(), QString::fromLatin1(c.kind)) << c.mode << c.tab << c.roleplay;
  }
  // Before the database can be read: the greeting without chips, whatever the state.
  add_intel({QStringLiteral("今日一条"), "", 0});
  // Role play is still on from the last case. With a readable database this state would give the
  // report, as in the second case, so the greeting below comes from db_ok alone.
  db_ok = false;
  mode = 0;
  tab = QStringLiteral("todo");
  ctl->_show_welcome();
  EXPECT_EQ(last_kind(), QStringLiteral("greeting"));
  EXPECT_FALSE(pages.back().contains(QStringLiteral("chip_search")));
  db_ok = true;
  tab = QStringLiteral("all");
  roleplay = false;
  ctl->_show_welcome();
  // The intel row was there all along, so its chip now shows that the earlier page left chips out
  // because of db_ok and not for want of intel.
  EXPECT_TRUE(pages.back().contains(QStringLiteral("chip_search")));
  // Only greeting pages made the timer, and only one.
  ASSERT_NE(ctl->_welcome_rotate_timer(), nullptr);
  // Several greeting pages were written above, so a count of one shows that later pages reuse the
  // first timer. The default interval below is two hours in milliseconds.
  EXPECT_EQ(ctl->findChildren<QTimer*>().size(), 1);
  EXPECT_EQ(ctl->_welcome_rotate_timer()->interval(), 7200000);
  EXPECT_TRUE(ctl->_welcome_rotate_timer()->isActive());
}

TEST_F(Welcome, NoTimerBeforeTheFirstGreetingPage) {
  // A report page and then an opponents page are written, and neither may create the timer.
  tab = QStringLiteral("todo");
  ctl->_show_welcome();
  roleplay = true;
  tab = QStringLiteral("all");
  ctl->_show_welcome();
  EXPECT_EQ(ctl->_welcome_rotate_timer(), nullptr);
}

TEST_F(Welcome, ATickMovesTheChipsOnOnlyWhileTheGreetingIsShown) {
  QStringList ids;
  for (int i = 1; i <= 5; ++i) ids << "intel_" + QString::number(add_intel({QStringLiteral("第%1条：越南新厂").arg(i), "", 0}));
  // The ids were collected in the order added. Reversed, ids[0] is the newest item, which is the
  // order the chips are expected in.
  std::reverse(ids.begin(), ids.end());
  Timings t;
  // Has to be set before the first greeting page, since that page creates the timer with its
  // interval.
  t.welcome_rotate = ms(20);
  set_timings(t);
  ctl->_show_welcome();
  EXPECT_EQ(chip_ids(pages.back()), QStringList({ids[0], ids[1], ids[2]}));

  // Two hours later the timer's tick shows items 4, 5 and 1.
  at_hour(2);
  const qsizetype before = pages.size();
  // Timer ticks are delivered only while events are processed, so the loop pumps them until a page
  // arrives. The deadline turns a missing tick into a failed assertion instead of a hang.
  QDeadlineTimer deadline(15000);
  while (pages.size() == before && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ASSERT_GT(pages.size(), before);
  // Three chips are shown out of five, and the second group starts at index 3. It wraps past the
  // end: 3, 4, then 0.
  EXPECT_EQ(chip_ids(pages.back()), QStringList({ids[3], ids[4], ids[0]}));
  // From here the ticks are direct calls, and the stopped timer cannot add a page of its own to
  // the counts.
  ctl->_welcome_rotate_timer()->stop();

  // A customer open, intel mode, role play or the dashboard: the tick changes nothing.
  const auto quiet = [&](const char* why) {
    const qsizetype n = pages.size();
    ctl->_rotate_welcome_chips();
    EXPECT_EQ(pages.size(), n) << why;
  };
  cid = 12;
  quiet("customer");
  cid = INTEL_MODE_CID;
  quiet("intel mode");
  // Each condition is put back before the next is set, so every quiet tick is explained by one
  // cause.
  cid = NO_CUSTOMER;
  roleplay = true;
  quiet("role play");
  roleplay = false;
  tab = QStringLiteral("todo");
  quiet("dashboard");
  tab = QStringLiteral("all");
  ctl->_rotate_welcome_chips();
  EXPECT_EQ(last_kind(), QStringLiteral("greeting"));
}

TEST_F(Welcome, AFailingMorningReportKeepsThePageOnScreen) {
  tab = QStringLiteral("todo");
  // Fixed figures stand behind the "1/4" checked below: covered over active.
  ctl->hooks.dashboard.weekly = [](DbConnection&) { return ojson{{"active", 4}, {"covered", 1}}; };
  ctl->_show_welcome();
  ASSERT_EQ(pages.size(), 1);
  EXPECT_TRUE(pages[0].contains(QStringLiteral("｜本周覆盖 1/4")));
  // Without this table the next report cannot be built. The failure must be caught and logged
  // once, with no page written, so the first one stays on screen.
  conn()->execute(QStringLiteral("DROP TABLE daily_intel"));
  conn()->commit();
  test::LogCapture log;
  EXPECT_NO_THROW(ctl->_show_welcome());
  EXPECT_EQ(pages.size(), 1);
  EXPECT_EQ(log.count(QStringLiteral("[晨报渲染失败] ")), 1);
  EXPECT_EQ(ctl->_radar_dashboard, (ojson{{"active", 4}, {"covered", 1}}));
}

TEST_F(Welcome, OutsideTextShowsAsTextOnEveryPage) {
  add_customer(kBadName, "A", "跟进中", QVariant());
  add_intel({kBadItem, QStringLiteral("买家"), 0});
  auto c = conn();
  // This customer carries outside text in its line and grade as well as its name, so the opponents
  // page receives it through the detail too.
  const qint64 target = c->execute(QStringLiteral("INSERT INTO customers (name, product_line, customer_grade) "
                                                  "VALUES (?, ?, ?)"),
                                   {kBadName, kBadItem, kBadName})
                            .lastrowid();
  c->commit();

  tab = QStringLiteral("todo");
  ctl->_show_welcome();  // the silent customer
  tab = QStringLiteral("all");
  ctl->_show_welcome();  // the chip
  ctl->_show_new_customer_hint();
  roleplay = true;
  target_cid = target;
  target_name = kBadName;
  // The hook hands the text on unescaped, so the escaping has to happen when the page is built.
  ctl->hooks.build_customer_roleplay_copy = [](const QString& name, const OpponentCopyDetail& d) {
    return OpponentCopy{name, d.product_line, name, name, d.customer_grade};
  };
  ctl->_show_welcome();  // the opponents of that customer
  ASSERT_EQ(pages.size(), 4);
  for (const QString& p : pages) {
    EXPECT_FALSE(p.contains(QStringLiteral("<img src=x"))) << p.toStdString();
    EXPECT_FALSE(p.contains(QStringLiteral("<script"))) << p.toStdString();
    // Absence of the raw tags would also hold for a page that dropped the text, so each page must
    // show an escaped form of one of the two strings. The quotes stay as they are in the expected
    // text.
    EXPECT_TRUE(p.contains(QStringLiteral("&lt;img src=x onerror=alert(1)&gt;")) ||
                p.contains(QStringLiteral("\"'&gt;&lt;script&gt;")))
        << p.toStdString();
  }
  // The placeholder cards of intel without customers carry 0.
  conn()->execute(QStringLiteral("DELETE FROM customer_exhibitions"));
  conn()->commit();
  roleplay = false;
  tab = QStringLiteral("todo");
  ctl->_show_welcome();
  EXPECT_TRUE(pages.back().contains(QStringLiteral("console.log('__VM__todo_click__0')")));
  EXPECT_TRUE(pages.back().contains(QStringLiteral("雷达触发：\"'&gt;&lt;script&gt;alert(2)&lt;/script&gt;...")));
}

}  // namespace
}  // namespace vm
