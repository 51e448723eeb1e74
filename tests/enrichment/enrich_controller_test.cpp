// The enrichment in the window: the tick with a fake deep dig that completes, fails or
// never starts, the refusal log, the probe the tick waits for, the pill with its badge
// and breathing, and the archive centre with its cards, list, links and pause.
#include <QLabel>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTcpServer>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "chat/answer_stream.h"
#include "chat/reply_controller.h"
#include "core/themes.h"
#include "enrichment/archive_centre.h"
#include "enrichment/enrich_controller.h"
#include "roster/peer_queue.h"
#include "settings/settings_fixture.h"
#include "support/lists.h"
#include "support/log_capture.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }
constexpr double kWall = 1800000000.0;

// The window's answer operations the enrichment uses, forwarding its own to it.
struct Ops : ChatWindowOps {
  EnrichController* c = nullptr;
  QStringList toasts;
  QList<qint64> opened;
  void show_toast(const QString& t) override { toasts << t; }
  void select_customer_by_id(qint64 cid) override { opened << cid; }
  void _enrich_mark(qint64 cid, bool ok, bool quality, const QString& reason, int score) override {
    c->_enrich_mark(cid, ok, quality, reason, score);
  }
  void _update_enrich_pill() override { c->_update_enrich_pill(); }
};

class EnrichControllerTest : public test::SettingsTest {
 public:
  using SettingsTest::exec;
  using SettingsTest::scalar;
  EnrichControllerTest() {
    EXPECT_TRUE(server.listen(QHostAddress::LocalHost));
    CONFIG.set("deepseek_api_base", ("http://127.0.0.1:" + QString::number(server.serverPort())).toStdString());
    CONFIG.set("deepseek_api_key", "sk-test");
    badge = new QLabel(&pill);
    EnrichHost h;
    h.answers = &answers;
    h.live = &live;
    h.ops = &ops;
    h.pill = &pill;
    h.badge = badge;
    h.deep_dig = [this](qint64 cid) {
      digs << cid;
      return dig(cid);
    };
    h.last_key_ts = [] { return 0.0; };
    h.practising = [this] { return practising; };
    h.page_in_use = [this] { return page_in_use; };
    h.clock.beijing = [this] { return now; };
    h.clock.wall = [this] { return wall; };
    c = std::make_unique<EnrichController>(std::move(h));
    ops.c = c.get();
  }
  qint64 queued(const QString& name, int priority = 1, const QString& status = {}) {
    const qint64 id = exec(S("INSERT INTO customers (name, status) VALUES (?, ?)"), {name, status});
    exec(S("INSERT INTO enrich_queue (customer_id, priority, status) VALUES (?, ?, 'pending')"), {id, priority});
    return id;
  }
  // One tick to its end (it may wait for the probe).
  void tick() {
    bool done = false;
    auto conn = QObject::connect(c.get(), &EnrichController::tick_done, [&] { done = true; });
    c->_enrich_tick();
    EXPECT_TRUE(test::wait_until([&] { return done; }));
    QObject::disconnect(conn);
  }
  QString mode() const { return pill.property("enrich_mode").toString(); }

  QTcpServer server;
  AnswerState answers;
  ChatLiveState live;
  Ops ops;
  QPushButton pill{QStringLiteral("🤖")};
  QLabel* badge = nullptr;
  QList<qint64> digs;
  std::function<bool(qint64)> dig = [](qint64) { return true; };
  bool practising = false;
  bool page_in_use = false;
  QDateTime now{QDate(2026, 12, 16), QTime(12, 30), Qt::UTC};
  double wall = kWall;
  std::unique_ptr<EnrichController> c;
};

TEST_F(EnrichControllerTest, TickStartsOneRunAndItsEndsAreRecorded) {
  const qint64 b = queued(S("乙"), 2);
  const qint64 a = queued(S("甲"), 1);
  queued(S("合作"), 1, S("合作客户"));
  test::LogCapture log;
  tick();  // waits for the pooled probe first
  EXPECT_GT(c->probe()->checked_ts(), 0);
  ASSERT_EQ(digs, QList<qint64>{a});
  EXPECT_TRUE(answers._enrich_running);
  EXPECT_EQ(answers._enrich_current_cid, a);
  EXPECT_EQ(ops.opened, QList<qint64>{a});
  EXPECT_TRUE(log.contains(S("[自动补全] 开始 id=") + QString::number(a) + S("｜今日 0/10｜队列剩余 3")));
  EXPECT_EQ(ops.toasts.value(0), S("自动补全中：今日 0/10，队列剩余 3"));
  EXPECT_EQ(mode(), S("run"));
  ASSERT_NE(c->breath(), nullptr);
  EXPECT_EQ(c->breath()->state(), QAbstractAnimation::Running);
  EXPECT_EQ(pill.toolTip(), S("档案中心 · 正在补全 1/10"));

  // One run at a time.
  tick();
  EXPECT_EQ(digs.size(), 1);

  // The report completes: the stream's wrap-up records it.
  answers._enrich_running = false;
  answers._enrich_last_finish_ts = wall;
  ops._enrich_mark(a, true, true, S("展位大"), 90);
  c->_update_enrich_pill();
  EXPECT_EQ(mode(), S("idle"));
  EXPECT_EQ(c->breath(), nullptr);
  EXPECT_EQ(pill.graphicsEffect(), nullptr);
  EXPECT_FALSE(badge->isHidden());
  EXPECT_EQ(badge->text(), S("1"));

  // Resting after it: one log line for three refusals alike.
  log.clear();
  tick();
  tick();
  tick();
  EXPECT_EQ(log.count(S("[自动补全] 暂不启动：刚跑完一条，休息中")), 1);
  wall += 61;
  tick();
  EXPECT_EQ(digs, (QList<qint64>{a, b}));
  // Its research fails before a report: a failed try, the row waits again.
  end_enrich_run_failed(answers, ops, b);
  EXPECT_FALSE(answers._enrich_running);
  EXPECT_EQ(scalar(S("SELECT tries FROM enrich_queue WHERE customer_id = ?"), {b}), 1);
  EXPECT_EQ(scalar(S("SELECT done * 10 + failed FROM enrich_daily WHERE day = '2026-12-16'")), 11);
}

// While the user practises, no customer is opened over the practice page; while the
// enrichment is paused, no roster name goes to a web look-up either.
TEST_F(EnrichControllerTest, PracticeModeAndAPauseKeepTheTickAway) {
  const qint64 a = queued(S("甲"));
  test::LogCapture log;
  practising = true;
  tick();
  EXPECT_TRUE(digs.isEmpty());
  EXPECT_TRUE(ops.opened.isEmpty());
  EXPECT_EQ(c->last_reason(), S("正在模拟对抗"));
  EXPECT_TRUE(log.contains(S("[自动补全] 暂不启动：正在模拟对抗")));
  practising = false;
  tick();
  EXPECT_EQ(digs, QList<qint64>{a});

  std::mutex m;
  QStringList looked_up;
  PEER_QUEUE().set_lookup([&](const PeerQueue::Item& item, const CancelToken*) {
    std::lock_guard<std::mutex> g(m);
    looked_up << item.name;
  });
  CONFIG.set("current_exhibition", "2026 青岛机床展");
  exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('待查展商有限公司', '2026 青岛机床展')"));
  const auto looked = [&] {
    EXPECT_TRUE(test::wait_until([] { return PEER_QUEUE().idle(); }, 30000));
    std::lock_guard<std::mutex> g(m);
    return looked_up;
  };
  answers._enrich_paused = true;
  tick();
  EXPECT_EQ(peer_queue_size(), 0);
  EXPECT_TRUE(looked().isEmpty());
  answers._enrich_paused = false;
  tick();
  EXPECT_EQ(looked(), QStringList{S("待查展商有限公司")});
  PEER_QUEUE().set_lookup(nullptr);
}

// On the user's own page the run starts without opening its customer, and the toast
// says whose run it is.
TEST_F(EnrichControllerTest, OnTheUsersPageTheRunLeavesTheWindowAlone) {
  const qint64 a = exec(S("INSERT INTO customers (company, full_name) VALUES ('海达', '青岛海达机械有限公司')"));
  exec(S("INSERT INTO enrich_queue (customer_id, priority, status) VALUES (?, 1, 'pending')"), {a});
  page_in_use = true;
  tick();
  EXPECT_EQ(digs, QList<qint64>{a});
  EXPECT_TRUE(answers._enrich_running);
  EXPECT_TRUE(ops.opened.isEmpty());
  EXPECT_EQ(ops.toasts.value(0), S("自动补全中：今日 0/10，队列剩余 1｜后台深挖「青岛海达机械有限公司」，当前页面不变"));
}

// A customer without a registered full name makes the dig ask for one in a modal box:
// only over the welcome page. On the user's own page the tick passes over such a customer
// to the next one, or starts nothing, and the customer passed over keeps its tries.
TEST_F(EnrichControllerTest, ACustomerWithoutAFullNameIsAskedForOnlyOverTheWelcomePage) {
  const qint64 nameless = queued(S("缺全称"), 1);  // ranks first
  const qint64 named = exec(S("INSERT INTO customers (name, company) VALUES ('乙', '青岛海达机械有限公司')"));
  exec(S("INSERT INTO enrich_queue (customer_id, priority, status) VALUES (?, 2, 'pending')"), {named});
  const struct {
    const char* name;
    bool in_use, named_queued;
    QList<qint64> dug;
  } cases[] = {
      {"the welcome page", false, true, {nameless}},
      {"the user's page", true, true, {named}},
      {"the user's page, only a customer without a full name", true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    exec(S("UPDATE enrich_queue SET status = ? WHERE customer_id = ?"),
         {c.named_queued ? S("pending") : S("done"), named});
    answers._enrich_running = false;
    digs.clear();
    page_in_use = c.in_use;
    tick();
    EXPECT_EQ(test::as_vector(digs), test::as_vector(c.dug));
    EXPECT_EQ(answers._enrich_running, !c.dug.isEmpty());
    EXPECT_EQ(scalar(S("SELECT COALESCE(tries, 0) FROM enrich_queue WHERE customer_id = ?"), {nameless}), 0);
    EXPECT_FALSE(answers._enrich_paused);
  }
}

TEST_F(EnrichControllerTest, ResearchThatNeverStartsEndsTheRunAtOnce) {
  const qint64 a = queued(S("缺全称甲"));
  const qint64 b = queued(S("缺全称乙"));
  dig = [](qint64) { return false; };  // a dig already running, or the full-name question cancelled
  test::LogCapture log;
  tick();
  EXPECT_FALSE(answers._enrich_running);
  EXPECT_EQ(scalar(S("SELECT tries FROM enrich_queue WHERE customer_id = ?"), {a}), 1);
  tick();  // the next tick is not stuck (the ranking picks the same customer again)
  EXPECT_EQ(digs, (QList<qint64>{a, a}));
  EXPECT_TRUE(answers._enrich_paused);  // two failures in a row
  EXPECT_TRUE(log.contains(S("[自动补全] 连续失败 2 次，已自动暂停")));
  EXPECT_EQ(mode(), S("paused"));
  tick();
  EXPECT_EQ(c->last_reason(), S("已暂停"));
  // After the third failed try a row leaves the queue.
  for (int i = 0; i < 4; ++i) {
    answers._enrich_paused = false;
    answers._enrich_consec_fail = 0;
    tick();
  }
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM enrich_queue WHERE status = 'failed'")), 2);
  answers._enrich_paused = false;
  tick();
  EXPECT_EQ(digs, (QList<qint64>{a, a, a, b, b, b}));  // nothing left to pick
  EXPECT_EQ(mode(), S("fail"));
  EXPECT_EQ(pill.toolTip(), S("档案中心 · 有 2 个失败"));
}

TEST_F(EnrichControllerTest, EmptyQueueClosedPortAndBadSettings) {
  test::LogCapture log;
  tick();
  EXPECT_TRUE(digs.isEmpty());
  EXPECT_TRUE(log.lines().filter(S("[自动补全]")).isEmpty());
  EXPECT_EQ(pill.toolTip(), S("档案中心 · 空闲，待跑 0"));

  server.close();
  wall += 120;
  queued(S("甲"));
  tick();
  EXPECT_EQ(c->last_reason(), S("网络不可用"));
  EXPECT_TRUE(digs.isEmpty());
  c->_update_enrich_pill();
  EXPECT_EQ(mode(), S("fail"));
  EXPECT_EQ(pill.toolTip(), S("档案中心 · 网络异常"));

  CONFIG.set("auto_enrich_daily", "ten");
  c->_update_enrich_pill();
  EXPECT_TRUE(log.contains(S("[胶囊刷新失败] ")));
  EXPECT_EQ(pill.toolTip(), S("档案中心 · 网络异常"));  // unchanged
  tick();
  EXPECT_TRUE(c->last_reason().startsWith(S("检查异常 ")));
}

TEST_F(EnrichControllerTest, PillStyleBreathAndBadge) {
  c->_set_enrich_pill_style(S("run"));
  QPropertyAnimation* first = c->breath();
  c->_set_enrich_pill_style(S("run"));
  EXPECT_EQ(c->breath(), first);  // not restarted
  EXPECT_EQ(first->duration(), 1100);
  EXPECT_EQ(first->loopCount(), -1);
  EXPECT_EQ(first->keyValueAt(0.5).toDouble(), 0.25);
  EXPECT_TRUE(pill.styleSheet().contains(T()[S("primary_light")]));
  c->_set_enrich_pill_style(S("no such mode"));
  EXPECT_EQ(mode(), S("idle"));
  EXPECT_EQ(c->breath(), nullptr);
  c->_stop_enrich_breath();  // stopping while still: nothing
  EXPECT_EQ(pill.graphicsEffect(), nullptr);

  for (int i = 0; i < 12; ++i) {
    const qint64 id = queued(S("优质%1").arg(i));
    exec(S("UPDATE enrich_queue SET status = 'quality', updated_at = '2026-12-16 09:00' WHERE customer_id = ?"), {id});
  }
  c->_update_enrich_pill();
  EXPECT_EQ(badge->text(), S("9+"));
  EXPECT_FALSE(badge->isHidden());
  c->_enrich_mark_seen();
  EXPECT_TRUE(badge->isHidden());
  c->_update_enrich_pill();
  EXPECT_TRUE(badge->isHidden());

  // Before the pill exists nothing happens.
  EnrichHost bare;
  bare.answers = &answers;
  bare.live = &live;
  bare.ops = &ops;
  EnrichController none(bare);
  test::LogCapture log;
  none._update_enrich_pill();
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(EnrichControllerTest, ArchiveCentreCardsListLinksAndPause) {
  const qint64 a = queued(S("<b>甲</b>"));
  const qint64 q = queued(S("优质客户"));
  exec(S("UPDATE enrich_queue SET status = 'quality', updated_at = '2026-12-16 09:00', quality_reason = '多展', "
         "quality_score = 80 WHERE customer_id = ?"),
       {q});
  exec(S("INSERT INTO enrich_daily (day, done) VALUES ('2026-12-16', 3)"));
  c->_enrich_mark_seen();
  ArchiveCentre dlg(*c, 10);
  EXPECT_EQ(dlg.windowTitle(), S("档案中心"));
  EXPECT_GE(dlg.width(), 880);
  EXPECT_EQ(dlg._c_big->text(), S("3/10"));
  EXPECT_EQ(dlg._c_small->text(), S("A/B 自动 · 每天最多 10 家"));
  EXPECT_EQ(dlg._p_big->text(), S("—"));
  EXPECT_EQ(dlg._p_small->text(), S("本展无名单 · 排队 0 家"));
  EXPECT_EQ(dlg._pill->text(), S("空闲"));
  ASSERT_NE(dlg._ptimer, nullptr);
  EXPECT_EQ(dlg._ptimer->interval(), 1500);
  const QString plain = dlg._tb->toPlainText();
  EXPECT_TRUE(plain.contains(S("参展优质（建议跟进）")));
  EXPECT_TRUE(plain.contains(S("<b>甲</b>")));  // shown as text, not markup
  auto* usage = dlg.findChild<QLabel*>(S("enrich_usage"));
  ASSERT_NE(usage, nullptr);
  EXPECT_EQ(usage->text(), S("今日用量：深挖报告 0 次\u3000·\u3000识图 0 张\u3000·\u3000已缓存 0 张（重复图不再计费）"));

  test::LogCapture log;
  dlg._toggle_pause();
  EXPECT_TRUE(answers._enrich_paused);
  EXPECT_EQ(dlg._pill->text(), S("已暂停"));
  EXPECT_EQ(mode(), S("paused"));
  EXPECT_TRUE(log.contains(S("[自动补全] 已暂停")));
  dlg._toggle_pause();
  EXPECT_TRUE(log.contains(S("[自动补全] 已继续")));

  dlg._on_anchor(QUrl(S("https://example.com")));
  dlg._on_anchor(QUrl(S("vm://c/abc")));
  dlg._on_anchor(QUrl(S("vm://c/4242")));
  EXPECT_EQ(log.count(S("[队列跳转失败] ")), 2);
  EXPECT_EQ(dlg.result(), 0);
  EXPECT_TRUE(ops.opened.isEmpty());
  dlg._on_anchor(QUrl(S("vm://c/") + QString::number(a)));
  EXPECT_EQ(dlg.result(), int(QDialog::Accepted));
  EXPECT_EQ(ops.opened, QList<qint64>{a});

  // The theme test: only the dark theme has a main background darker than the left one.
  for (const char* theme : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(S(theme));
    ArchiveCentre d(*c, 10);
    EXPECT_EQ(d.dark(), QString(S(theme)) == S("dark")) << theme;
  }
  pick_theme(S("classic_blue"));
  EXPECT_THROW(ArchiveCentre::_lum(S("white")), std::exception);
  EXPECT_THROW(ArchiveCentre::_lum(S("#fff")), std::exception);

  // A quota setting that is no number: no dialog, the seen marks still made.
  exec(S("UPDATE enrich_queue SET quality_seen = 0"));
  CONFIG.set("auto_enrich_daily", "many");
  c->_open_enrich_queue();
  EXPECT_TRUE(log.contains(S("[队列弹窗失败] ")));
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM enrich_queue WHERE quality_seen = 0 AND status = 'quality'")), 0);
}

}  // namespace
}  // namespace vm
