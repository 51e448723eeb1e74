// The live progress skeleton, thinking timer, status line, progress routing, events,
// streaming updates and clean-up, written through a recording page sink.
#include <QSemaphore>
#include <QThread>
#include <gtest/gtest.h>

#include "chat/event_writer.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "records/customer_events.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

// Scripts and pages are appended in call order, so tests can assert on position and number without
// a browser. to_html keeps the callback instead of calling it, which leaves the test to decide
// when the page text arrives.
struct RecordingSink : PageSink {
  void run_js(const QString& s) override { scripts << s; }
  void set_html(const QString& h) override { pages << h; }
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)> cb) override { pending = std::move(cb); }
  // Counts the scripts that hold the text, not its occurrences: a script with the text twice adds
  // 1.
  int count(const QString& part) const {
    int n = 0;
    for (const QString& s : scripts) n += s.contains(part) ? 1 : 0;
    return n;
  }
  QStringList scripts, pages;
  std::function<void(const QString&)> pending;
};

// A worker thread that runs until released.
class Busy : public QThread {
 public:
  // The key is set before start(), so the property is in place by the time the thread counts as
  // running. An invalid QVariant leaves it unset, which makes a worker without an owner.
  explicit Busy(QVariant tmp_key = {}) {
    if (tmp_key.isValid()) setProperty("tmp_key", tmp_key);
    start();
  }
  // Destroying a QThread that still runs aborts the program, so the gate is opened and the thread
  // joined here, while the semaphore still exists.
  ~Busy() override {
    gate.release();
    wait();
  }
  // The semaphore starts at 0, so this blocks and isRunning() stays true until the destructor
  // releases it.
  void run() override { gate.acquire(); }
  QSemaphore gate;
};

class ReplyControllerTest : public test::RecordsDbTest {
 protected:
  // The clock lambda reads the fixture's `now` at each call, so a test moves time for timers and
  // throttling by changing that number; nothing has to sleep.
  ReplyControllerTest() : ctl(state, page, nullptr, [this] { return now; }) {
    // The lists are fetched at each call, so workers that a test adds or clears later count at
    // once.
    state.pipeline_threads = [this] { return pipeline_workers; };
    state.ai_threads = [this] { return ai_workers; };
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    // The customers whose runs report below: events of a customer that is gone are dropped.
    auto c = conn();
    for (int id = 1; id <= 20; ++id) c->execute(QStringLiteral("INSERT INTO customers (id, name) VALUES (?, '客户')"), {id});
    c->commit();
  }
  // `new_card`: with no customer, the new-card page rather than the welcome page.
  void open(std::optional<qint64> cid, bool new_card = false) {
    state.current_customer_id = cid;
    state.new_card_page = new_card;
  }
  // QPointer entries turn null when a Busy local to a test is destroyed, so nothing here dangles
  // during the fixture's teardown.
  QList<QPointer<QThread>> pipeline_workers, ai_workers;  // the owner's lists, read through the state
  ChatLiveState state;
  RecordingSink page;
  double now = 1'700'000'000.0;
  // Declared last: state, page and now exist before the controller is built on them, and it is
  // destroyed before they are.
  ReplyController ctl;
};

// The piece of script that gives the inserted row its id; counting it tells how many skeletons
// were put into the page.
const QString kInsert = QStringLiteral("r.id='vm-live-msg'");

TEST_F(ReplyControllerTest, SkeletonForACustomerNotOnScreenIsNotDrawnThere) {
  open(9);
  ctl._show_live_skeleton(7);  // a queued task of customer 7 starts while 9 is open
  EXPECT_EQ(page.count(kInsert), 0);
  EXPECT_FALSE(ctl.live_skeleton_ready());
  // From here the count is cumulative, as the scripts are not cleared: an unchanged number means
  // that the call was refused.
  ctl._show_live_skeleton(9);
  EXPECT_EQ(page.count(kInsert), 1);
  // A new card (negative key) belongs to the new-card page, not to the welcome page.
  open(std::nullopt);
  ctl._show_live_skeleton(-4);
  EXPECT_EQ(page.count(kInsert), 1);
  open(std::nullopt, true);
  ctl._show_live_skeleton(-4);
  EXPECT_EQ(page.count(kInsert), 2);
  open(12);
  ctl._show_live_skeleton(-4);
  EXPECT_EQ(page.count(kInsert), 2);
  ctl._show_live_skeleton();  // without a customer: the page on screen
  EXPECT_EQ(page.count(kInsert), 3);
}

TEST_F(ReplyControllerTest, ThinkingCountStopsAndALaterRebuildDoesNotCountFromIt) {
  open(7);
  ctl._start_think_block();
  EXPECT_TRUE(page.scripts.last().contains(QStringLiteral("\\u5df2\\u601d\\u8003\\uff080 \\u79d2\\uff09")));  // 已思考（0 秒）
  EXPECT_TRUE(ctl.think_timer_running());
  // 61.9 seconds show as 61: the count is cut, not rounded.
  now += 61.9;
  ctl._tick_think_elapsed();
  EXPECT_TRUE(page.scripts.last().contains(QStringLiteral("\\uff0861 \\u79d2")));
  // A rebuilt skeleton works out the time from the same start, so a redraw in the middle of
  // thinking does not fall back to 0.
  EXPECT_TRUE(ctl._live_skeleton_html(7).contains(QStringLiteral("已思考（61 秒）")));
  ctl.set_think_generating(true);
  // 61.9 + 13.1 makes 75 seconds since the start of the block; the generating flag only adds words
  // after the count.
  now += 13.1;
  ctl._tick_think_elapsed();
  EXPECT_TRUE(page.scripts.last().contains(QStringLiteral("75 \\u79d2\\uff0c\\u6b63\\u5728\\u751f\\u6210")));
  // A second block replaces the timer and counts from 0 again.
  ctl._start_think_block();
  EXPECT_TRUE(page.scripts.last().contains(QStringLiteral("\\uff080 \\u79d2")));
  ctl._cleanup_chat_after_finish(7, 42);
  EXPECT_FALSE(ctl.think_timer_running());
  const int sent = page.scripts.size();
  // A tick that arrives after the clean-up must send no script, or it would address a box that is
  // gone.
  ctl._tick_think_elapsed();
  EXPECT_EQ(page.scripts.size(), sent);
  // A start kept from the second block would give 500 seconds here; the clean-up has forgotten it,
  // so the rebuild shows the form without a number.
  now += 500;
  EXPECT_TRUE(ctl._live_skeleton_html(7).contains(QStringLiteral("已思考（进行中…）")));
  // A start in the future (the clock was set back) counts 0.
  ctl._start_think_block();
  // The start now lies 30 seconds ahead; the difference of -30 is held at 0.
  now -= 30;
  EXPECT_TRUE(ctl._live_skeleton_html(7).contains(QStringLiteral("已思考（0 秒）")));
  // Clearing the skeleton is the second way to end the timer, besides the clean-up after a finish.
  ctl._clear_live_skeleton();
  EXPECT_FALSE(ctl.think_timer_running());
}

TEST_F(ReplyControllerTest, StatusTextsBufferUntilASkeletonAndThenGoToTheRecord) {
  ctl._set_live_status(QStringLiteral("正在识别截图、核验公司全称…"));
  ctl._set_live_status(QStringLiteral("正在识别截图、核验公司全称…"));
  ctl._set_live_status(QString());
  // The current text follows the last call, even an empty one, while the buffer keeps a single
  // entry: neither the repeat nor the empty text is added.
  EXPECT_EQ(ctl.live_status_text(), QString());
  EXPECT_EQ(ctl.live_status_buffer().size(), 1);
  EXPECT_TRUE(page.scripts.isEmpty());
  ctl._show_live_skeleton();
  EXPECT_TRUE(ctl.live_status_buffer().isEmpty());
  // The first script inserts the skeleton and the second replays the one buffered text. The buffer
  // is emptied, so a later skeleton does not show it again.
  ASSERT_EQ(page.scripts.size(), 2);
  EXPECT_TRUE(page.scripts[1].contains(QStringLiteral("if(false&&")));  // replayed without the streaming test
  ctl._set_live_status(QStringLiteral("✍️ 正在撰写建档报告（约 30-60 秒）…"));
  ASSERT_EQ(page.scripts.size(), 3);
  // A live text passes true, which leaves the page to test for a running stream; false
  // short-circuits that test for replayed lines.
  EXPECT_TRUE(page.scripts[2].contains(QStringLiteral("if(true&&")));
  EXPECT_TRUE(ctl.live_status_buffer().isEmpty());
  ctl._clear_live_skeleton();
  // With the skeleton cleared there is no record to write to, so texts are buffered again.
  ctl._set_live_status(QStringLiteral("🔎 已识别主体"));
  EXPECT_EQ(ctl.live_status_buffer(), QStringList{QStringLiteral("🔎 已识别主体")});
}

TEST_F(ReplyControllerTest, RunningRuleAndRebuiltHistory) {
  EXPECT_FALSE(ctl._live_running());
  state.is_creating_new_customer = true;
  EXPECT_TRUE(ctl._live_running());
  open(7);
  // The creating flag is still true, but it counts only while no customer is open. An open
  // customer needs a progress entry and a running worker, added below one at a time.
  EXPECT_FALSE(ctl._live_running());  // no progress entry
  state._progress_map[7] = QStringLiteral("正在抓取官网");
  EXPECT_FALSE(ctl._live_running());  // no running worker
  Busy w;
  ai_workers << &w;
  EXPECT_TRUE(ctl._live_running());

  // History from the pipeline log when the customer has no events.
  state._pipeline_log = {QStringLiteral("识别截图"), QString(), QStringLiteral("正在抓取官网"), QStringLiteral("核验全称")};
  const QString html = ctl._live_skeleton_html(7);
  EXPECT_TRUE(html.startsWith(QStringLiteral("<div class='row ai' id='vm-live-msg'>")));
  EXPECT_EQ(html.count(QStringLiteral("margin:2px 0;")), 3);
  EXPECT_LT(html.indexOf(QStringLiteral("核验全称")), html.indexOf(QStringLiteral("正在抓取官网")));
  EXPECT_TRUE(html.contains(QStringLiteral(">正在准备…</div>")));
  // History from stored events: the current text once, last; at most six before it.
  for (int i = 1; i <= 8; ++i) log_message_event(7, QStringLiteral("phase"), QStringLiteral("事件%1").arg(i));
  log_message_event(7, QStringLiteral("phase"), QStringLiteral("正在抓取官网"));
  const QString rebuilt = ctl._live_skeleton_html(7);
  // Nine events are stored. The current text is taken out and put last, and of the other eight the
  // newest six stay, 3 to 8: 6 + 1 = 7 lines.
  EXPECT_EQ(rebuilt.count(QStringLiteral("margin:2px 0;")), 7);
  // The "<" after the text ties the match to the end of a line's content.
  EXPECT_FALSE(rebuilt.contains(QStringLiteral("事件2<")));
  EXPECT_TRUE(rebuilt.contains(QStringLiteral("事件3<")));
  EXPECT_EQ(rebuilt.count(QStringLiteral("正在抓取官网")), 1);
  EXPECT_GT(rebuilt.indexOf(QStringLiteral("正在抓取官网")), rebuilt.indexOf(QStringLiteral("事件8")));

  page.scripts.clear();
  // Customer 7 and its progress entry remain; the missing worker alone makes the run count as
  // over, so the re-render writes nothing.
  ai_workers.clear();
  state.is_creating_new_customer = false;
  ctl._rerender_with_progress();
  EXPECT_TRUE(page.scripts.isEmpty());
}

TEST_F(ReplyControllerTest, WorkerProgressRouting) {
  QStringList marks;
  ctl.set_activity_mark([&](const QString& t) { marks << t; });
  // Progress with id 0 names no customer. The owner is looked up from this property of the running
  // worker, so the text ends up under -3.
  Busy card(QVariant::fromValue<qint64>(-3));
  pipeline_workers << &card;
  struct Case {
    const char* name;
    std::optional<qint64> open;
    qint64 cid;
    bool drawn;
    bool new_card_page = false;
  } cases[] = {
      {"own customer", 7, 7, true},          {"other customer open", 9, 7, false},
      {"nobody open", std::nullopt, 7, false}, {"intel mode", -1, 7, false},
      {"new card, its page open", std::nullopt, 0, true, true}, {"new card, customer open", 12, 0, false},
      {"new card, the welcome page open", std::nullopt, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.open, c.new_card_page);
    page.scripts.clear();
    ctl._on_worker_progress(c.cid, QStringLiteral("抓取<官网>"));
    EXPECT_EQ(page.count(QStringLiteral("vm-live-search-body")) > 0, c.drawn);
    // The map is written whether or not the customer is on screen, so a later visit can rebuild
    // the progress.
    if (c.cid > 0) {
      EXPECT_EQ(state._progress_map[7], QStringLiteral("抓取<官网>"));
    }
    // The skeleton is put back only for the customer on screen.
    EXPECT_EQ(page.count(kInsert) > 0, c.cid > 0 && c.drawn);
  }
  EXPECT_EQ(state._progress_map[-3], QStringLiteral("抓取<官网>"));
  // The log keeps the newest three texts, so five more push out all that the table left there.
  for (int i = 0; i < 5; ++i) ctl._on_worker_progress(0, QString::number(i));
  EXPECT_EQ(state._pipeline_log, (QStringList{"2", "3", "4"}));
  // The general search replaces the thinking box text, as plain text.
  page.scripts.clear();
  ctl._on_worker_progress(-1, QStringLiteral("<b>搜</b>"));
  ASSERT_EQ(page.scripts.size(), 1);
  // The text is assigned as textContent with its "<" and ">" escaped, so it cannot turn into
  // markup.
  EXPECT_TRUE(page.scripts[0].contains(QStringLiteral("e.textContent=\"\\u003cb\\u003e")));
  EXPECT_EQ(marks.last(), QStringLiteral("进度:<b>搜</b>"));
  // The activity mark takes the first 24 characters: 30 go in, 24 come out after the prefix.
  ctl._on_worker_progress(5, QString(30, QLatin1Char('x')));
  EXPECT_EQ(marks.last(), QStringLiteral("进度:") + QString(24, QLatin1Char('x')));
  // A first running worker without an owner key: drawn wherever, no map entry.
  pipeline_workers.clear();
  Busy plain;
  pipeline_workers << &plain;
  open(12);
  page.scripts.clear();
  // A copy of the whole map, so that a new key or a changed text would both show in the
  // comparison.
  const auto before = state._progress_map;
  ctl._on_worker_progress(0, QStringLiteral("无主"));
  EXPECT_EQ(page.count(QStringLiteral("vm-live-search-body")), 1);
  EXPECT_EQ(state._progress_map, before);
}

TEST_F(ReplyControllerTest, EventsAreThrottledAndWrittenInOrderOffTheGuiThread) {
  test::LogCapture log;
  // Stored at 0 s, dropped at 1.5 s, stored at 2.5 s. The gap runs from the last stored event;
  // measured from the dropped one it would be 1.0 s and the third would be lost as well.
  ctl._ev(7, QStringLiteral("progress"), QStringLiteral("一"));
  now += 1.5;
  ctl._ev(7, QStringLiteral("progress"), QStringLiteral("二"));  // within 2 s: not stored
  now += 1.0;
  ctl._ev(7, QStringLiteral("progress"), QStringLiteral("三"));
  // Comes at the same instant as the stored progress event and is kept: the throttle does not hold
  // back this kind.
  ctl._ev(7, QStringLiteral("phase"), QStringLiteral("搜索完成，进入思考"));
  ctl._ev(7, QStringLiteral("artifact"), QString(60, QChar(0x5B57)));
  for (qint64 bad : {0, -3}) ctl._ev(bad, QStringLiteral("progress"), QStringLiteral("无"));
  // The rows are written on another thread, so the queue must drain before the SELECT.
  ctl.wait_for_events();
  EXPECT_EQ(column(QStringLiteral("SELECT payload FROM message_events WHERE customer_id = 7 ORDER BY id")),
            (QStringList{"一", "三", "搜索完成，进入思考", QString(60, QChar(0x5B57))}));
  // A throttled event still leaves its line in the log.
  EXPECT_EQ(log.count(QStringLiteral("[事件] cid=7 kind=progress payload=二")), 1);
  EXPECT_EQ(log.count(QStringLiteral("[事件] cid=7 kind=artifact payload=") + QString(40, QChar(0x5B57))), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM message_events WHERE customer_id <= 0")), 0);
}

TEST_F(ReplyControllerTest, ABoundedEventWaitGivesUpAndTheWriterEndsWithoutWaiting) {
  const QString count = QStringLiteral("SELECT COUNT(*) FROM message_events WHERE customer_id = 8");
  auto writer = std::make_unique<EventWriter>();
  DB_WRITE_LOCK.lock();  // a thread that never lets go, as far as the writer can tell
  writer->post(8, QStringLiteral("phase"), QStringLiteral("收尾"), 0);
  // The held lock keeps the row from being written, so the wait runs out after its 20 ms and
  // returns false.
  EXPECT_FALSE(writer->wait(20));
  writer.reset();  // returns although the row still waits for the lock
  EXPECT_EQ(scalar(count), 0);
  // The writer object is gone by now, so there is nothing left to wait on; the test polls the
  // table instead.
  DB_WRITE_LOCK.unlock();
  // The row is stored once the lock frees.
  EXPECT_TRUE(test::wait_until([&] { return scalar(count) == 1; }));
}

TEST_F(ReplyControllerTest, StreamUpdatesWriteOnlyWhatGrew) {
  ctl._append_stream_to_dom(3, QStringLiteral("无记录"));
  EXPECT_EQ(page.scripts, QStringList{QStringLiteral("var p = document.getElementById('ai-placeholder'); if(p) p.remove();")});
  state._streaming[3] = StreamRecord{};
  ctl._append_stream_to_dom(3, QStringLiteral("你好😀"));
  ctl._append_stream_to_dom(3, QStringLiteral("你好😀"));
  // One script from the call without a record, then three from two calls with the same text: the
  // repeat writes less than the first.
  EXPECT_EQ(page.scripts.size(), 4);
  // Three characters, although the emoji takes two of the string's four UTF-16 units: the length
  // counts code points.
  EXPECT_EQ(state._streaming[3].rendered_len, 3);
  EXPECT_TRUE(page.scripts[2].contains(QStringLiteral("bid=\"streaming-bubble-3\",rid=\"streaming-row-3\"")));
}

TEST_F(ReplyControllerTest, ConfirmCardAndEvidenceBarReadTheCustomer) {
  const qint64 id = add_customer({{"name", QStringLiteral("王五")}, {"company", QStringLiteral("甬力机床")},
                                  {"full_name", QStringLiteral("宁波甬力机床有限公司")},
                                  {"search_confidence", QStringLiteral("high")}});
  // Without a confirm state for the customer there is no card.
  EXPECT_EQ(ctl._render_confirm_card(id), QString());
  state._confirm_states[id] = ConfirmState{QStringLiteral("AMBIGUOUS"), {}, {QStringLiteral("宁波甬力机床有限公司")}, {}};
  EXPECT_TRUE(ctl._render_confirm_card(id).contains(QStringLiteral("candidate matched")));
  EXPECT_TRUE(ctl._render_evidence_bar(id).contains(QStringLiteral("✅ 高置信")));
  EXPECT_EQ(ctl._render_evidence_bar(id + 100), QString());
  // A database error: logged, the card still drawn, no bar.
  conn()->raw().execute(QStringLiteral("ALTER TABLE customers RENAME TO customers_gone"));
  conn()->commit();
  test::LogCapture log;
  // The confirm state lives in memory, so the card needs the database only for its hints; the
  // contact falls back to a dash.
  EXPECT_TRUE(ctl._render_confirm_card(id).contains(QStringLiteral("联系人：<strong>—</strong>")));
  EXPECT_EQ(ctl._render_evidence_bar(id), QString());
  EXPECT_EQ(log.count(QStringLiteral("[确认卡片查库失败] ")), 1);
  EXPECT_EQ(log.count(QStringLiteral("[凭据条查库失败] ")), 1);
}

TEST_F(ReplyControllerTest, DebugDumpOnlyWhenSwitchedOnAndOnlyForTheUser) {
  // Only "1" switches the dump on, after trimming: " 1 " below works, "11" does not.
  for (const char* off : {"", "0", "11"}) {
    qputenv("VM_DUMP_HTML", off);
    ctl._dump_chat_html();
    EXPECT_FALSE(page.pending);
    EXPECT_FALSE(QDir(QStringLiteral("data/debug")).exists());
  }
  qputenv("VM_DUMP_HTML", " 1 ");
  test::LogCapture log;
  // The clean-up itself asks for the dump. The message id is left out and becomes 0, as the
  // selector and the log line show.
  ctl._cleanup_chat_after_finish(5);
  ASSERT_TRUE(page.pending);
  EXPECT_TRUE(page.scripts.last().contains(QStringLiteral("[id=\"msg-0\"]")));
  EXPECT_EQ(log.count(QStringLiteral("[渲染] 成稿收尾清理已执行（cid=5 msg=0）")), 1);
  // The test answers in place of the page. 6 + 1 + 7 characters make the 14 in the log line.
  page.pending(QStringLiteral("<html>页</html>"));
  const QString path = QDir::current().absoluteFilePath(QStringLiteral("data/debug/last_chat.html"));
  EXPECT_EQ(log.count(QStringLiteral("[诊断] 聊天页已存盘 ") + path + QStringLiteral("｜页面 14 字符")), 1);
  // Customer data: nobody but the user reads the folder or the file.
  constexpr auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                          QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
  EXPECT_FALSE(QFile::permissions(path) & others);
  EXPECT_FALSE(QFile::permissions(QStringLiteral("data/debug")) & others);
  // A file in the way of the folder: the dump goes to the temporary folder.
  QDir(QStringLiteral("data/debug")).removeRecursively();
  // A plain file now has the folder's name, so the folder cannot be created. The real one had to
  // be removed first.
  wf.write(QStringLiteral("data/debug"), "x");
  const QString tmp = wf.root() + QStringLiteral("/tmp");
  QDir().mkpath(tmp);
  // Points the temporary folder into the test's own work folder, so the fallback file can be
  // checked and stays out of the system's.
  qputenv("TMPDIR", tmp.toUtf8());
  ctl._dump_chat_html();
  page.pending(QString());
  EXPECT_TRUE(QFile::exists(tmp + QStringLiteral("/vm_debug/last_chat.html")));
  // The environment belongs to the whole process; left set, both variables would reach later
  // tests.
  qunsetenv("TMPDIR");
  qunsetenv("VM_DUMP_HTML");
}

}  // namespace
}  // namespace vm
