// The background enrichment's headless pieces: the gate's checks in their order, the
// allowed hours, the ranking, the outcome marks and counters, the pill's state, the
// queue list and its links, the peer top-up and the cached network probe.
#include <QTcpServer>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

#include "core/themes.h"
#include "enrichment/enrich_gate.h"
#include "enrichment/enrich_list_html.h"
#include "enrichment/enrich_queue.h"
#include "enrichment/enrich_rank.h"
#include "roster/peer_queue.h"
#include "enrichment/peer_topup.h"
#include "settings/settings_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// Checks the enrichment functions against a test database, with time supplied by the fixture
// instead of the system. Helpers insert rows directly, the tests call the function under test, and
// the results are read from return values, table columns, HTML or the captured log. Several
// expectations rely on customer ids starting at 1 and following the order of insertion. The peer
// tests replace the lookup of a shared queue that works on another thread, so they must wait for
// it to go idle before reading or tearing down. The probe test talks to a server on the local
// machine.
QString S(const char* s) { return QString::fromUtf8(s); }

// Wednesday 16 December 2026, Beijing.
QDateTime beijing(int h, int m, int day = 16) { return QDateTime(QDate(2026, 12, day), QTime(h, m), Qt::UTC); }
// Tests use this as a base for offsets in seconds, such as kWall - 59. It is independent of the
// calendar time in now, so moving one does not move the other.
constexpr double kWall = 1800000000.0;

// Shared fixture: two adjustable times, a clock that reads them, and helpers that write customers
// and queue rows without going through the code under test.
class EnrichmentTest : public test::SettingsTest {
 public:
  // The lambdas read the members through this, so assigning now or wall in a test takes effect at
  // the next clock call. The key must be non-empty or the gate would stop at its missing-key
  // check.
  EnrichmentTest() {
    clock.beijing = [this] { return now; };
    clock.wall = [this] { return wall; };
    CONFIG.set("deepseek_api_key", "sk-test");
  }
  // Returns the new id. The grade is not among the inserted columns, so a test that needs a NULL
  // grade sets it with an UPDATE.
  qint64 customer(const QString& name, const QString& status = {}, const QString& digest = {},
                  const QString& last = {}) {
    return exec(S("INSERT INTO customers (name, status, chat_digest, last_interaction) VALUES (?, ?, ?, ?)"),
                {name, status, digest, last});
  }
  void queue(qint64 cid, int priority, const QString& status = S("pending"), int tries = 0,
             const QString& updated = {}) {
    exec(S("INSERT INTO enrich_queue (customer_id, priority, status, tries, updated_at) VALUES (?, ?, ?, ?, ?)"),
         {cid, priority, status, tries, updated});
  }
  using SettingsTest::exec;
  using SettingsTest::scalar;
  // Gives an empty string when the customer has no queue row, so a comparison with an expected
  // status fails cleanly instead of dereferencing nothing.
  QString row_status(qint64 cid) {
    auto c = get_connection();
    const auto r = c->execute(S("SELECT status FROM enrich_queue WHERE customer_id = ?"), {cid}).fetchone();
    return r ? (*r)[0].toString() : QString();
  }
  // 12:30 on a weekday lies inside the midday window, so the hours do not block a test that leaves
  // the time alone.
  QDateTime now = beijing(12, 30);
  double wall = kWall;
  EnrichClock clock;
};

// Runs a table of situations through the gate. A refusal is identified by its reason text, so a
// check that fires too early shows up as the wrong reason.
TEST_F(EnrichmentTest, GateChecksInOrderWithTheirReasons) {
  // One situation: set changes the state, the settings or the fixture's time, net is the answer
  // the probe will give, and reason is the expected text.
  struct Case {
    const char* name;
    std::function<void(EnrichGateState&, EnrichmentTest&)> set;
    bool net = true;
    const char* reason;  // "" when allowed
  };
  // Ten finished runs on the date of now exactly reach the default limit of 10, so the gate must
  // refuse at equality and not just above it.
  const auto full_quota = [](EnrichmentTest& t) {
    t.exec(S("INSERT INTO enrich_daily (day, done, failed) VALUES ('2026-12-16', 10, 0)"));
  };
  // The limits are tested on both sides: typing 4.9 s ago blocks and 5 s does not; a finish 59 s
  // ago blocks and 60 s does not. Zero settings fall back to the defaults, so with a rest of 0 a
  // finish 30 s ago still blocks. A finish time in the future does not block, or a clock set back
  // an hour would stall the work for that long. An unreadable number becomes a refusal carrying
  // the error text.
  const std::vector<Case> cases = {
      {"all clear", [](auto&, auto&) {}, true, ""},
      {"paused outranks a full quota and no network",
       [&](EnrichGateState& s, EnrichmentTest& t) { s.paused = true; full_quota(t); }, false, "已暂停"},
      {"quota used up", [&](auto&, EnrichmentTest& t) { full_quota(t); }, true, "今日配额已满"},
      {"zero limit means 10", [&](auto&, EnrichmentTest& t) { CONFIG.set("auto_enrich_daily", 0); full_quota(t); }, true,
       "今日配额已满"},
      {"a higher limit", [&](auto&, EnrichmentTest& t) { CONFIG.set("auto_enrich_daily", "12"); full_quota(t); }, true, ""},
      {"no key", [](auto&, auto&) { CONFIG.set("deepseek_api_key", ""); }, true, "缺少 API Key"},
      {"no network", [](auto&, auto&) {}, false, "网络不可用"},
      {"building a card", [](EnrichGateState& s, auto&) { s.creating_new_customer = true; }, true, "正在建档"},
      {"pipeline busy", [](EnrichGateState& s, auto&) { s.pipeline_busy = true; }, true, "有流水线任务在跑"},
      {"writer busy", [](EnrichGateState& s, auto&) { s.ai_busy = true; }, true, "正在出稿"},
      {"modal open", [](EnrichGateState& s, auto&) { s.modal_open = true; }, true, "有弹窗打开"},
      {"practising", [](EnrichGateState& s, auto&) { s.practising = true; }, true, "正在模拟对抗"},
      {"typed 4.9 s ago in a text field",
       [](EnrichGateState& s, auto&) { s.typing_focus = true; s.last_key_ts = kWall - 4.9; }, true, "你正在输入文字"},
      {"typed 5 s ago", [](EnrichGateState& s, auto&) { s.typing_focus = true; s.last_key_ts = kWall - 5; }, true, ""},
      {"typed a moment ago on a button", [](EnrichGateState& s, auto&) { s.last_key_ts = kWall - 0.1; }, true, ""},
      {"never typed", [](EnrichGateState& s, auto&) { s.typing_focus = true; }, true, ""},
      {"finished 59 s ago", [](EnrichGateState& s, auto&) { s.last_finish_ts = kWall - 59; }, true, "刚跑完一条，休息中"},
      {"finished 60 s ago", [](EnrichGateState& s, auto&) { s.last_finish_ts = kWall - 60; }, true, ""},
      {"zero rest means 60",
       [](EnrichGateState& s, auto&) { CONFIG.set("auto_enrich_rest_seconds", 0); s.last_finish_ts = kWall - 30; }, true,
       "刚跑完一条，休息中"},
      {"clock set back past the finish", [](EnrichGateState& s, auto&) { s.last_finish_ts = kWall + 3600; }, true, ""},
      {"outside the hours", [](auto&, EnrichmentTest& t) { t.now = beijing(13, 30); }, true, "不在允许时段"},
      {"limit no number", [](auto&, auto&) { CONFIG.set("auto_enrich_daily", "ten"); }, true,
       "检查异常 invalid literal for int() with base 10: 'ten'"},
      {"rest no number", [](auto&, auto&) { CONFIG.set("auto_enrich_rest_seconds", "soon"); }, true,
       "检查异常 could not convert string to float: 'soon'"},
  };
  for (const Case& c : cases) {
    // The cases share one database and one set of settings, so whatever an earlier case may have
    // changed is reset first. Otherwise a full quota or a blank key would decide the cases after
    // it.
    exec(S("DELETE FROM enrich_daily"));
    CONFIG.set("deepseek_api_key", "sk-test");
    CONFIG.set("auto_enrich_daily", nullptr);
    CONFIG.set("auto_enrich_rest_seconds", nullptr);
    now = beijing(12, 30);
    EnrichGateState s;
    c.set(s, *this);
    // Counts calls of the network callback, which lets the test see when the gate asked as well as
    // what it answered.
    int asked = 0;
    const EnrichVerdict v = enrich_can_run(s, clock, [&] {
      ++asked;
      return c.net;
    });
    EXPECT_EQ(v.reason, S(c.reason)) << c.name;
    // The two fields must agree: an empty reason means allowed, and a reason means refused.
    EXPECT_EQ(v.allowed, v.reason.isEmpty()) << c.name;
    const QString r = S(c.reason);
    if (r.startsWith(S("已暂停")) || r.startsWith(S("今日")) || r.startsWith(S("缺少"))) {
      EXPECT_EQ(asked, 0) << c.name;  // the probe comes only after the first three checks
    }
  }
}

// Window starts are inclusive and the midday end is exclusive: 12:00 is in, 13:29 is in, 13:30 is
// out, 18:30 is in again, and midnight is out. The 19th and 20th are a Saturday and a Sunday, when
// 03:00 and 13:45 are accepted although both are refused or outside the windows on a weekday.
TEST_F(EnrichmentTest, AllowedHours) {
  const struct {
    int day, h, m;
    bool in;
  } cases[] = {{16, 12, 0, true},  {16, 13, 29, true}, {16, 13, 30, false}, {16, 18, 29, false}, {16, 18, 30, true},
               {16, 23, 59, true}, {16, 0, 0, false},  {16, 11, 59, false}, {19, 3, 0, true},    {20, 13, 45, true}};
  for (const auto& c : cases)
    EXPECT_EQ(in_enrich_window(beijing(c.h, c.m, c.day)), c.in) << c.day << " " << c.h << ":" << c.m;
}

// A lower rank goes first. The tuple from _need_rank is compared by situation, then by grade, then
// by id.
TEST_F(EnrichmentTest, RankingBySituationThenGradeThenId) {
  const QDate today(2026, 12, 16);
  const struct {
    const char* status;
    const char* digest;
    const char* last;
    // With today at 16 December, a last contact on 30 November is 16 silent days and ranks 1,
    // while 2 December is 14 days and ranks 2. Status is trimmed before it is compared, a closed
    // customer stays at 4 despite a chat the day before, and a digest of spaces counts as no chat,
    // so that customer ranks 0 whatever the date.
    int rank;
  } cases[] = {{" 合作客户 ", "", "", 3},           {"已关闭", "聊过", "2026-12-15", 4},
               {"休眠", "", "", 4},                 {"需激活", "", "", 1},
               {"跟进中", "", "2026-11-30", 1},     {"跟进中", "", "2026-12-02", 2},
               {"待破冰", "聊过", "2026-12-20", 2},  // in the future: still being followed
               {"待破冰", "聊过", "2026/11/01", 2},  // no date form: 0 silent days
               {"待破冰", "  ", "2026-01-01", 0},   {"", "", "", 0}};
  for (const auto& c : cases) {
    const EnrichCandidate cand{7, 2, S(c.status), {}, S(c.digest), S(c.last)};
    EXPECT_EQ(std::get<0>(_need_rank(cand, today)), c.rank) << c.status << "|" << c.digest << "|" << c.last;
  }
  // A priority of 0 is ranked as 3, so a row without a usable priority goes behind 1 and 2 instead
  // of ahead of them.
  EXPECT_EQ(std::get<1>(_need_rank({7, 0, {}, {}, {}, {}}, today)), 3);

  test::LogCapture log;
  // Customer 5 was contacted 6 days ago and ranks 2. The other three have no contact and rank 0,
  // so the choice among them falls to priority and then id.
  const std::vector<EnrichCandidate> rows = {{5, 2, S("跟进中"), {}, {}, S("2026-12-10")},
                                             {9, 2, {}, {}, {}, {}},
                                             {8, 1, {}, {}, {}, {}},
                                             {3, 2, {}, {}, {}, {}}};
  EXPECT_EQ(choose_enrich_candidate(rows, today)->cid, 8);  // ice, grade A first
  EXPECT_TRUE(log.contains(S("[自动补全] 局面优先选中 id=8（局面排序后第 1 位）")));
  // Without customer 8, customers 9 and 3 tie on situation and priority, so the order of the input
  // must not decide: 9 comes first in it, yet 3 is chosen.
  EXPECT_EQ(choose_enrich_candidate({rows[0], rows[1], rows[3]}, today)->cid, 3);  // then the lower id
  EXPECT_FALSE(choose_enrich_candidate({}, today));
}

// Covers the order, the cut at the requested number, and the difference between the rows returned
// and the count of what remains.
TEST_F(EnrichmentTest, CandidatesComeFromTheQueueFewestTriesFirst) {
  // Ids 1 to 65 get one failed try and ids 66 to 70 get none, so sorting by id alone would give a
  // different first row.
  for (int i = 0; i < 70; ++i) queue(customer(S("客户%1").arg(i)), 2, S("pending"), i < 65 ? 1 : 0);
  const qint64 partner = customer(S("合作"), S("合作客户"));
  queue(partner, 1);
  queue(999999, 1);                                // a deleted customer
  queue(customer(S("丙类")), 3);                   // never processed
  queue(customer(S("做完")), 1, S("done"));
  const EnrichCandidates c = read_enrich_candidates(60);
  ASSERT_EQ(c.rows.size(), 60u);
  EXPECT_EQ(c.rows[0].cid, 66);  // the five without a failed try come first
  // The partner and the deleted customer's row also have zero tries and would sort ahead of id 1,
  // so finding id 1 straight after the first five shows that neither is listed.
  EXPECT_EQ(c.rows[5].cid, 1);
  // 70 ordinary rows plus the partner and the deleted customer's row make 72. The priority 3 row
  // and the finished one are left out.
  EXPECT_EQ(c.remaining, 72);  // the partner and the deleted customer's row count too
}


// Follows enrich_mark through a quality result, a plain success and repeated failures, checking
// the queue row and the day's counters after them.
TEST_F(EnrichmentTest, MarksAndCountersLiveInTheDatabase) {
  const qint64 a = customer(S("甲")), b = customer(S("乙")), f = customer(S("丙"));
  queue(a, 1);
  queue(b, 2);
  // NULL plus one is NULL in SQL, so the tries must be counted from zero here or this row would
  // never reach the limit of three.
  exec(S("INSERT INTO enrich_queue (customer_id, priority, status, tries) VALUES (?, 1, 'pending', NULL)"), {f});
  EXPECT_EQ(enrich_quota(S("2026-12-16")), 0);  // no row for the day
  enrich_mark(a, true, true, S("展位大，预算足"), 88, clock);
  enrich_mark(b, true, false, S("一般"), 40, clock);
  EXPECT_EQ(row_status(a), S("quality"));
  EXPECT_EQ(scalar(S("SELECT quality_seen FROM enrich_queue WHERE customer_id = ?"), {a}), 0);
  EXPECT_EQ(row_status(b), S("done"));
  // One sum checks two columns: seen 1 plus score 40. A plain success is stored as already seen,
  // unlike the quality result above, which waits at 0.
  EXPECT_EQ(scalar(S("SELECT quality_seen + quality_score FROM enrich_queue WHERE customer_id = ?"), {b}), 41);
  EXPECT_EQ(enrich_quota(S("2026-12-16")), 2);  // a restart reads the same

  // Failed runs: back in the queue twice, out of it after the third.
  for (const char* expected : {"pending", "pending", "failed"}) {
    enrich_mark(f, false, false, {}, 0, clock);
    EXPECT_EQ(row_status(f), S(expected));
  }
  EXPECT_EQ(scalar(S("SELECT tries FROM enrich_queue WHERE customer_id = ?"), {f}), 3);
  EXPECT_EQ(scalar(S("SELECT failed FROM enrich_daily WHERE day = '2026-12-16'")), 3);
  enrich_mark(424242, true, false, {}, 0, clock);  // no queue row: the day still counts it
  // The three are a, b and the customer without a queue row. The three failures are kept in their
  // own column and use up none of the quota.
  EXPECT_EQ(enrich_quota(S("2026-12-16")), 3);
  // A NULL counter must read as 0, the same as a missing day.
  exec(S("UPDATE enrich_daily SET done = NULL"));
  EXPECT_EQ(enrich_quota(S("2026-12-16")), 0);

  // Seen marks cover earlier days too.
  exec(S("UPDATE enrich_queue SET updated_at = '2026-12-01 10:00', quality_seen = 0 WHERE customer_id = ?"), {b});
  exec(S("UPDATE enrich_queue SET status = 'quality' WHERE customer_id = ?"), {b});
  EXPECT_TRUE(enrich_mark_seen());
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM enrich_queue WHERE quality_seen = 0 AND status = 'quality'")), 0);
}

// Checks the pill's mode and text from plain values, then the counts that are read from the
// database.
TEST_F(EnrichmentTest, PillStateAndBadge) {
  const struct {
    bool net, paused, running;
    // The rows show which state wins: no network, then paused, then running, then the idle states.
    // While running, the text shows done plus one, held at the quota: 2 of 10 gives 3/10 and 10
    // gives 10/10. Failures set the mode when nothing is pending; one pending row turns three
    // failures into idle. A finished day shows the true count, even 12/10.
    int done, quota, pending, failed;
    const char* mode;
    const char* text;
  } cases[] = {{false, true, true, 2, 10, 0, 0, "fail", "网络异常"},
               {true, true, true, 2, 10, 0, 0, "paused", "已暂停"},
               {true, false, true, 2, 10, 0, 0, "run", "正在补全 3/10"},
               {true, false, true, 10, 10, 0, 0, "run", "正在补全 10/10"},
               {true, false, false, 4, 10, 0, 3, "fail", "有 3 个失败"},
               {true, false, false, 4, 10, 1, 3, "idle", "空闲，待跑 1"},
               {true, false, false, 10, 10, 0, 0, "full", "今日已完成 10/10"},
               {true, false, false, 12, 10, 0, 0, "full", "今日已完成 12/10"}};
  for (const auto& c : cases) {
    const EnrichPillState st = enrich_pill_state(c.net, c.paused, c.running, c.done, c.quota, {c.pending, 0, c.failed});
    EXPECT_EQ(st.mode, S(c.mode)) << c.text;
    EXPECT_EQ(st.text, S(c.text));
  }
  EXPECT_EQ(enrich_badge_text(0), QString());
  EXPECT_EQ(enrich_badge_text(7), S("7"));
  EXPECT_EQ(enrich_badge_text(9), S("9"));
  // Two digits would not fit the small badge, so anything from 10 upwards is tested as 9+ while 9
  // is still shown exactly.
  EXPECT_EQ(enrich_badge_text(10), S("9+"));

  for (int i = 0; i < 3; ++i) queue(customer(S("新优质")), 1, S("quality"), 0, S("2026-12-16 09:00"));
  queue(customer(S("旧优质")), 1, S("quality"), 0, S("2026-12-15 09:00"));
  queue(customer(S("看过")), 1, S("quality"), 0, S("2026-12-16 09:00"));
  // Id 5 is the fifth customer inserted in this test, so adding a customer above this line would
  // mark the wrong one.
  exec(S("UPDATE enrich_queue SET quality_seen = 1 WHERE customer_id = 5"));
  queue(customer(S("待跑")), 2);
  queue(customer(S("丙类")), 3);
  queue(customer(S("失败")), 2, S("failed"), 3);
  const EnrichPillCounts n = read_pill_counts(S("2026-12-16"));
  // The result from the day before and the seen one are left out, which leaves the three inserted
  // in the loop.
  EXPECT_EQ(n.new_quality, 3);
  // The queue holds two pending rows, but the one with priority 3 is not counted, matching the
  // candidates, which leave it out as well.
  EXPECT_EQ(n.pending, 1);
  EXPECT_EQ(n.failed, 1);
}

// Builds a queue with awkward rows, reads it, and checks the order, the totals, the HTML and
// finally the links against the same rows.
TEST_F(EnrichmentTest, QueueListReadAndHtml) {
  EXPECT_EQ(_enrich_rows_html({}, 0), S("<div style='color:") + T()["text_gray"] +
                                          S("; font-size:13px; margin-top:12px;'>暂无待补全客户。</div>"));
  queue(7777, 1);  // its customer is gone: counted, not listed
  EXPECT_TRUE(_enrich_rows_html({}, 1).contains(S("共 1 条\u3000点击任意客户可直接跳转")));

  const qint64 q1 = customer(S("<script>alert(1)</script>"));
  exec(S("UPDATE customers SET customer_grade = NULL WHERE id = ?"), {q1});
  const qint64 q2 = exec(S("INSERT INTO customers (name, full_name, customer_grade) VALUES ('', ?, 'A')"),
                         {S("青岛海达机械设备制造有限公司上海分公司华东区")});
  const qint64 fail = customer(S("失败客户"));
  // With neither a name nor a full name the row must still be clickable, so the list shows the
  // word for customer followed by the id.
  const qint64 blank = exec(S("INSERT INTO customers (name) VALUES ('')"));
  queue(q1, 1, S("quality"), 0, S("2026-12-16 10:00"));
  exec(S("UPDATE enrich_queue SET quality_score = 60, quality_reason = '<b>多展</b>' WHERE customer_id = ?"), {q1});
  queue(q2, 1, S("quality"), 0, S("2026-12-16 11:00"));
  exec(S("UPDATE enrich_queue SET quality_score = 90 WHERE customer_id = ?"), {q2});
  queue(fail, 2, S("failed"), 2);
  queue(blank, 2, S("running"));
  queue(customer(S("昨天优质")), 1, S("quality"), 0, S("2026-12-15 10:00"));
  queue(customer(S("空时间优质")), 1, S("quality"));
  // Gives one quality row a NULL time. Like the one from the day before, it is not from today and
  // must stay out of both the list and the total.
  exec(S("UPDATE enrich_queue SET updated_at = NULL WHERE status = 'quality' AND updated_at = ''"));
  queue(customer(S("丙类")), 3);
  // Together with the running, failed and two quality rows this makes 403 that could be listed,
  // enough to go over the limit of 400.
  for (int i = 0; i < 399; ++i) queue(customer(S("排队%1").arg(i)), 2);

  const EnrichQueueRead r = enrich_read_queue(clock);
  EXPECT_EQ(r.quota, 10);
  // The list is cut at 400 while total keeps the full count, so the heading shows 404 and not the
  // number of rows drawn.
  ASSERT_EQ(r.rows.size(), 400u);
  EXPECT_EQ(r.total, 404);  // 399 pending, running, failed, two quality and the lost customer
  // Running comes first, then quality by falling score (90 before 60), then the pending rows. The
  // insertion order was different, so the order comes from the query.
  EXPECT_EQ(r.rows[0].cid, blank);
  EXPECT_EQ(r.rows[1].cid, q2);  // the higher score first
  EXPECT_EQ(r.rows[2].cid, q1);
  EXPECT_EQ(r.rows[3].status, S("pending"));

  const QString html = _enrich_rows_html(r.rows, r.total);
  const qsizetype run = html.indexOf(S("正在跑")), qual = html.indexOf(S("参展优质（建议跟进）")),
                  pend = html.indexOf(S("自动队列（A/B 类）"));
  EXPECT_TRUE(run >= 0 && run < qual && qual < pend);
  // Names and reasons come from stored data and go into rich text, so markup in them must appear
  // as characters and not as tags.
  EXPECT_FALSE(html.contains(S("<script>")));
  EXPECT_TRUE(html.contains(S("&lt;script&gt;alert(1)&lt;/script&gt;")));
  EXPECT_TRUE(html.contains(S("优质 60 分：&lt;b&gt;多展&lt;/b&gt;</div>")));
  EXPECT_TRUE(html.contains(S("共 404 条")));
  EXPECT_TRUE(html.contains(S("客户 ") + QString::number(blank) + S("<span")));

  const QString fn = S("青岛海达机械设备制造有限公司上海分公司华东区");
  // Without a name the full name takes the title's place, and it is also shown in the grey text
  // after it.
  const QString row = _enrich_row_html(S("quality"), 0, q2, {}, {}, fn, S("A"), {}, 90);
  EXPECT_TRUE(row.startsWith(S("<a href='vm://c/") + QString::number(q2) + S("'")));
  EXPECT_TRUE(row.contains(S("[A]</span> ") + fn + S("<span")));
  EXPECT_TRUE(row.contains(S("\u3000") + fn.left(24) + S("</span>")));
  EXPECT_FALSE(row.contains(S("margin-left:22px")));  // no reason: no quality line
  // The second argument is the number of failed tries. It is shown in a failed row but not in a
  // pending one, although both calls pass 2. An empty grade is displayed as [B].
  EXPECT_TRUE(_enrich_row_html(S("failed"), 2, 5, S("甲"), {}, {}, {}, {}, 0).contains(S("\u3000已失败 2 次</span>")));
  EXPECT_TRUE(_enrich_row_html(S("pending"), 2, 5, S("甲"), {}, {}, {}, S("理由"), 9).contains(S("[B]")));
  EXPECT_FALSE(_enrich_row_html(S("pending"), 2, 5, S("甲"), {}, {}, {}, S("理由"), 9).contains(S("已失败")));

  // Links: only the digits of a listed row.
  EXPECT_EQ(enrich_link_customer(S("vm://c/") + QString::number(q1), r.rows), q1);
  EXPECT_FALSE(enrich_link_customer(S("vm://c/abc"), r.rows));
  EXPECT_FALSE(enrich_link_customer(S("vm://c/7777"), r.rows));
  EXPECT_FALSE(enrich_link_customer(S("vm://c/") + QString::number(q1) + S("/../1"), r.rows));
  EXPECT_FALSE(enrich_link_customer(S("https://example.com/") + QString::number(q1), r.rows));
}

// Adds a recording lookup to the shared peer queue, so a top-up can be judged by what reaches the
// lookup without any real query.
class PeerTopupTest : public EnrichmentTest {
 protected:
  PeerTopupTest() {
    // Runs on the queue's worker thread. While hold is set it keeps the current item busy, but a
    // cancel still ends the wait. It records the item and writes no profile, so a company that was
    // looked up still counts as waiting afterwards.
    PEER_QUEUE().set_lookup([this](const PeerQueue::Item& item, const CancelToken* cancel) {
      while (hold && !is_cancelled(cancel)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard<std::mutex> g(m);
      looked_up << item.name + "|" + item.cust_line + "|" + item.cust_main;
    });
    CONFIG.set("current_exhibition", "2026 青岛机床展");
    Timings t = timings();
    // The pause between two lookups is cut to a millisecond so that draining several items does
    // not slow the test.
    t.peer_queue_pause = ms(1);
    set_timings(t);
  }
  // The order matters: hold is released first or the worker would not finish, and the queue must
  // be idle before the lookup is removed, because that lookup uses this object's mutex and list.
  ~PeerTopupTest() override {
    hold = false;
    test::wait_until([] { return PEER_QUEUE().idle(); }, 30000);
    PEER_QUEUE().set_lookup(nullptr);
  }
  // The default exhibition is the one set as current in the constructor; another name makes a
  // company the top-up must ignore.
  void roster(const QString& name, const QString& ex = S("2026 青岛机床展")) {
    exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?, ?)"), {name, ex});
  }
  // Stores the name unchanged as the normalised name too. The source text matters, since it
  // separates online lookups from other origins.
  void profile(const QString& name, const QString& source, const QString& updated = {}, const QString& main = {}) {
    exec(S("INSERT INTO exhibitor_profile (company_name, norm_name, source, updated_at, main_business) VALUES (?, ?, ?, ?, ?)"),
         {name, name, source, updated, main});
  }
  // Waits for the worker, then takes and clears the record under the lock, so the next call
  // returns just the lookups made since this one.
  QStringList drained() {
    EXPECT_TRUE(test::wait_until([] { return PEER_QUEUE().idle(); }, 30000));
    std::lock_guard<std::mutex> g(m);
    QStringList out = looked_up;
    looked_up.clear();
    return out;
  }
  // Written by the test and read by the worker, hence atomic.
  std::atomic<bool> hold{false};
  std::mutex m;
  QStringList looked_up;
};

// Walks one roster through the quota rules step by step. Later steps depend on the profiles and
// the date left by earlier ones.
TEST_F(PeerTopupTest, QueuesWithinTheDayQuotaForTheExhibitionInFocus) {
  // Nothing on the roster: nothing queued, nothing logged, a dash on the card.
  {
    test::LogCapture log;
    _peer_daily_topup(clock, std::nullopt);
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_EQ(_enrich_peer_text(), std::make_pair(S("—"), S("本展无名单 · 排队 0 家")));
  }
  // Fifteen lookups from 08:00 to 08:14 today. These companies are not on the roster, yet they use
  // up the day's quota.
  for (int i = 0; i < 15; ++i) profile(S("今日%1").arg(i), S("联网查询"), S("2026-12-16 08:%1").arg(i, 2, 10, QChar('0')));
  // A lookup without a result is not among the 15 counted in the log, but it does keep the company
  // from being queued again.
  profile(S("今日空"), S("联网查询（无结果）"), S("2026-12-16 09:00"));
  roster(S("今日空"));
  roster(S("别展已查"));
  // An online profile found in November is enough: the company is on this roster too, but it is
  // not looked up again.
  profile(S("别展已查"), S("联网查询"), S("2026-11-01 09:00"), S("数控机床"));
  for (int i = 0; i < 7; ++i) roster(S("待查%1").arg(i));
  // This profile does not come from an online lookup, so the company still counts as waiting and
  // the total stays at seven.
  profile(S("待查0"), S("模型查询"), {}, S("机床"));
  roster(S("别展公司"), S("别的展"));
  const qint64 cid = exec(S("INSERT INTO customers (name, product_line) VALUES ('王总', '机床')"));

  test::LogCapture log;
  _peer_daily_topup(clock, cid);
  const QStringList got = drained();
  EXPECT_EQ(got.size(), 5);  // 20 a day, 15 looked up today
  // The customer's product line and name travel with the item. value(0) gives an empty string on
  // an empty list, so a failure here is reported instead of crashing.
  EXPECT_TRUE(got.value(0).endsWith(S("|机床|王总")));
  for (const QString& g : got) EXPECT_TRUE(g.startsWith(S("待查"))) << g.toStdString();
  EXPECT_TRUE(log.contains(S("[同行档案] 今日已查 15 家，本次排队 5 家（每日额度 20）")));

  // A waiting queue gets nothing more.
  hold = true;
  peer_enqueue({S("占位一"), S("占位二")});
  // The worker holds the first placeholder and the second one waits, so the size is 1. Waiting for
  // that makes the check after the top-up independent of thread timing.
  ASSERT_TRUE(test::wait_until([] { return peer_queue_size() == 1; }, 30000));
  _peer_daily_topup(clock, std::nullopt);
  EXPECT_EQ(peer_queue_size(), 1);
  hold = false;
  drained();

  // The quota used up: none; a negative quota: none; the card counts this show only.
  for (int i = 15; i < 20; ++i) profile(S("今日%1").arg(i), S("联网查询"), S("2026-12-16 10:00"));
  _peer_daily_topup(clock, std::nullopt);
  CONFIG.set("auto_peer_daily", -3);
  // The new day has no lookups yet, so the negative setting alone must stop this top-up.
  now = beijing(12, 0, 17);
  _peer_daily_topup(clock, std::nullopt);
  EXPECT_TRUE(drained().isEmpty());
  // A blank setting falls back to 20, which is more than the seven waiting companies, so the
  // roster sets the number this time.
  CONFIG.set("auto_peer_daily", "");
  _peer_daily_topup(clock, std::nullopt);  // a new day: 20 again, 7 still waiting
  EXPECT_EQ(drained().size(), 7);
  // The nine companies on this roster split into two with an online lookup, one of them without a
  // result, and seven still waiting.
  EXPECT_EQ(_enrich_peer_text(), std::make_pair(S("2 家"), S("本展待查 7 家 · 排队 0 家")));
  CONFIG.set("auto_peer_daily", "lots");
  // A setting that is no number must end in a log line and not in an exception, which would fail
  // the test here.
  _peer_daily_topup(clock, std::nullopt);
  EXPECT_TRUE(log.contains(S("[同行档案自动排队失败] ")));
}

// Probes a local server first while it listens and then after it has closed, checking the delivery
// of the answer and how long it stays valid.
TEST_F(EnrichmentTest, ProbeRunsOffTheGuiThreadAndIsKeptAMinute) {
  QTcpServer server;
  // No port is given, so the system picks a free one, and the address setting below is built from
  // it.
  ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
  const quint16 port = server.serverPort();
  CONFIG.set("deepseek_api_base", ("http://127.0.0.1:" + QString::number(port)).toStdString());
  EXPECT_EQ(enrich_probe_target(), std::make_pair(S("127.0.0.1"), int(port)));
  NetworkProbe probe;
  // Before the first probe the network is assumed to be up, but the answer is not fresh, so a
  // caller can tell that a probe is still due.
  EXPECT_TRUE(probe.net_ok());
  EXPECT_FALSE(probe.fresh(kWall));
  std::optional<bool> got;
  probe.probe(kWall, [&](bool ok) { got = ok; });
  EXPECT_TRUE(probe.in_flight());
  EXPECT_FALSE(got);  // the answer comes later, on this thread
  // The callback arrives on this thread, so the test has to wait in a way that lets events be
  // handled.
  ASSERT_TRUE(test::wait_until([&] { return got.has_value(); }));
  EXPECT_TRUE(*got);
  // The answer holds for less than 60 s: at 59 it is fresh and at 60 it is not.
  EXPECT_TRUE(probe.fresh(kWall + 59));
  EXPECT_FALSE(probe.fresh(kWall + 60));
  EXPECT_FALSE(probe.fresh(kWall - 1));  // a clock set back probes again

  server.close();
  test::LogCapture log;
  // Without the reset the old answer would satisfy the wait at once and the second result would
  // not be awaited.
  got.reset();
  probe.probe(kWall + 60, [&](bool ok) { got = ok; });
  ASSERT_TRUE(test::wait_until([&] { return got.has_value(); }));
  EXPECT_FALSE(*got);
  EXPECT_FALSE(probe.net_ok());
  EXPECT_TRUE(log.contains(S("[网络] 连接 127.0.0.1 失败，自动补全暂停启动")));
  CONFIG.set("deepseek_api_base", "https://api.example.com");
  // An address without a port gets 443 for https, while the one above kept its explicit port.
  EXPECT_EQ(enrich_probe_target(), std::make_pair(S("api.example.com"), 443));
}

}  // namespace
}  // namespace vm
