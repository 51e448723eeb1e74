// The answer stream and its completion, written through a recording page sink and window
// operations: tails shown while a stream runs, records that belong to their writer, the
// enrichment run's failure, the start of a writer and its place among the window's
// writers, and the whole road of a real writer on the streaming fake.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include "ai/ai_worker.h"
#include "chat/answer_stream.h"
#include "chat/customer_page.h"
#include "chat/handoff_controller.h"
#include "chat/page_script.h"
#include "chat/page_sink.h"
#include "chat/reply_fixtures.h"
#include "chat/reply_controller.h"
#include "core/text.h"
#include "core/timings.h"
#include "records/records_fixture.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm {
namespace {

struct RecordingSink : PageSink {
  void run_js(const QString& s) override { scripts << s; }
  void set_html(const QString& h) override { pages << h; }
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
  int count(const QString& part) const {
    int n = 0;
    for (const QString& s : scripts) n += s.contains(part) ? 1 : 0;
    return n;
  }
  QStringList scripts, pages;
};

struct RecordingOps : ChatWindowOps {
  void show_toast(const QString& t) override { toasts << t; }
  void warning(const QString& title, const QString& text) override { warnings << title + "|" + text; }
  void _enrich_mark(qint64 cid, bool ok, bool quality, const QString&, int) override {
    marks << QString::number(cid) + (ok ? "+" : "-") + (quality ? "q" : "");
  }
  int _enrich_quota() override { return quota; }
  void _refresh_tree_by_mode() override { ++tree_redraws; }
  void _refresh_ammo_list(const QString& pl, qint64 cid) override { ammo << pl + "@" + QString::number(cid); }
  void select_customer_by_id(qint64 cid) override { reopened << cid; }
  std::optional<std::vector<std::pair<QString, QList<qint64>>>> _tree_groups_cache() const override { return groups; }
  std::optional<std::vector<std::pair<QString, QList<qint64>>>> groups;
  QStringList ammo;
  QList<qint64> reopened;
  int quota = 0, tree_redraws = 0;
  void _refresh_busy_state() override { ++busy_refreshes; }
  QStringList toasts, warnings, marks;
  int busy_refreshes = 0;
};

// Runs the event loop until `done` holds; false when it never did.
template <class F>
bool wait_for(F done, int bound_ms = 10000) {
  QDeadlineTimer deadline(bound_ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class Stream : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    Timings t = timings();
    t.stream_flush = ms(40);
    t.stream_timeout = ms(3000);
    set_timings(t);
  }
  ChatLiveState s;
  AnswerState a;
  RecordingSink page;
  RecordingOps ops;
  ReplyController reply{s, page};
  AnswerStream stream{s, a, page, reply, ops};
};

TEST_F(Stream, ASteadyStreamIsShownWhileItRuns) {
  s.current_customer_id = 7;
  s._streaming[7] = StreamRecord{};
  // Pieces keep coming far closer together than the flush interval, and never pause.
  int fed = 0;
  QTimer feeder;
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    stream._on_chunk_received(7, QStringLiteral("content"), QStringLiteral("字"));
    ++fed;
  });
  feeder.start(0);
  const bool shown = wait_for([&] { return page.count(QStringLiteral("streaming-bubble-7")) > 0; });
  feeder.stop();
  EXPECT_TRUE(shown);
  // Only the new tail goes to the page each time, not the text so far.
  stream._flush_stream(7);
  const QString last = page.scripts.last();
  EXPECT_LT(last.size(), page.scripts.first().size() + 6 * fed);
}

TEST_F(Stream, PiecesOfAnotherCustomerAreBufferedOnly) {
  s.current_customer_id = 9;
  s._streaming[7] = StreamRecord{};
  s._progress_map[7] = QStringLiteral("检索中");
  stream._on_chunk_received(7, QStringLiteral("content"), QStringLiteral("甲"));
  EXPECT_EQ(s._streaming[7].content, QStringLiteral("甲"));
  EXPECT_FALSE(s._progress_map.count(7));
  EXPECT_TRUE(page.scripts.isEmpty());
}

TEST_F(Stream, AnOlderWritersSignalsLeaveTheNewerAnswerAlone) {
  const qint64 cid = add_customer({{"name", "王总"}});
  s.current_customer_id = cid;
  AIWorker old_writer(int(cid), ojson::array(), false), new_writer(int(cid), ojson::array(), false);
  stream.connect_writer(&old_writer);
  stream.connect_writer(&new_writer);
  StreamRecord rec;
  rec.writer = &new_writer;
  s._streaming[cid] = rec;

  Q_EMIT old_writer.chunk_received(int(cid), QStringLiteral("content"), QStringLiteral("旧"));
  Q_EMIT old_writer.failed(int(cid), QStringLiteral("已停止"));
  ASSERT_TRUE(s._streaming.count(cid));
  EXPECT_TRUE(s._streaming[cid].content.isEmpty());

  Q_EMIT new_writer.chunk_received(int(cid), QStringLiteral("content"), QStringLiteral("新"));
  EXPECT_EQ(s._streaming[cid].content, QStringLiteral("新"));

  qint64 done_cid = 0, stored = 0;
  QObject::connect(&stream, &AnswerStream::completion_done, [&](qint64 c, qint64 m) { done_cid = c, stored = m; });
  Q_EMIT old_writer.finished(int(cid), QStringLiteral("旧答案（已停止）"), {}, {}, {}, 1.0);
  ASSERT_TRUE(wait_for([&] { return done_cid == cid; }));
  EXPECT_GT(stored, 0);
  EXPECT_TRUE(s._streaming.count(cid)) << "the newer answer still streams";

  done_cid = 0;
  Q_EMIT new_writer.finished(int(cid), QStringLiteral("新答案"), {}, {}, {}, 2.0);
  ASSERT_TRUE(wait_for([&] { return done_cid == cid; }));
  EXPECT_FALSE(s._streaming.count(cid));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id=?", {cid}), 2);
  EXPECT_TRUE(ops.warnings.isEmpty());
}

TEST_F(Stream, AFailureEndsTheEnrichmentRunOnlyForItsCustomer) {
  a._enrich_running = true;
  a._enrich_current_cid = 5;
  s.current_customer_id = 9;
  stream.fail_current(9, QStringLiteral("网络错误"));
  EXPECT_TRUE(a._enrich_running);
  EXPECT_TRUE(ops.marks.isEmpty());
  EXPECT_EQ(ops.warnings.size(), 1);
  stream.fail_current(5, QStringLiteral("网络错误"));
  EXPECT_FALSE(a._enrich_running);
  EXPECT_EQ(ops.marks, QStringList{QStringLiteral("5-")});
  EXPECT_EQ(ops.warnings.size(), 1) << "no box for a customer off screen";
}

TEST_F(Stream, TheEnrichmentRunsAnswerEndsTheRun) {
  const qint64 cid = add_customer({{"name", "王总"}});
  a._enrich_running = true;
  a._enrich_current_cid = cid + 1;
  a._enrich_consec_fail = 1;
  stream._finalize_enrich_wrapup(cid, std::nullopt);
  EXPECT_TRUE(a._enrich_running) << "another customer's answer";
  EXPECT_TRUE(ops.toasts.isEmpty());

  a._enrich_current_cid = cid;
  ops.quota = 1;
  CONFIG.set("auto_enrich_daily", 0);
  stream._finalize_enrich_wrapup(cid, std::nullopt);  // a failed store still counts as done
  EXPECT_FALSE(a._enrich_running);
  EXPECT_EQ(a._enrich_consec_fail, 0);
  EXPECT_EQ(ops.marks, QStringList{QString::number(cid) + "+"});
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("自动补全完成：今日 1/10，队列剩余 0")});
  CONFIG.erase("auto_enrich_daily");
}

TEST_F(Stream, TheFollowUpWindowIsGivenOnlyWhenThereIsNone) {
  Timings t = timings();
  t.follow_up_delay = ms(1);
  set_timings(t);
  const qint64 fresh = add_customer({{"name", "甲"}, {"status", "待破冰"}, {"time_window", "  "}});
  const qint64 kept = add_customer({{"name", "乙"}, {"time_window", "7 天内跟进"}});
  QList<qint64> done;
  QObject::connect(&stream, &AnswerStream::time_logic_done, [&](qint64 c) { done << c; });
  test::LogCapture log;
  stream._finalize_schedule_time_logic(fresh);
  stream._finalize_schedule_time_logic(kept);
  ASSERT_TRUE(wait_for([&] { return done.size() == 2; }));
  EXPECT_EQ(text("SELECT time_window FROM customers WHERE id=?", {fresh}), QStringLiteral("3 天内跟进"));
  EXPECT_TRUE(text("SELECT time_logic FROM customers WHERE id=?", {fresh}).startsWith(QStringLiteral("待破冰局面：")));
  EXPECT_EQ(text("SELECT time_window FROM customers WHERE id=?", {kept}), QStringLiteral("7 天内跟进"));
  EXPECT_EQ(log.count(QStringLiteral("[时机推演] 按")), 1);
}

TEST_F(Stream, TheTreeFollowsAChangedProductLine) {
  const qint64 cid = add_customer({{"name", "王总"}, {"product_line", " 食品 "}});
  struct Case {
    std::optional<std::vector<std::pair<QString, QList<qint64>>>> groups;
    int redraws;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 0},
      {std::vector<std::pair<QString, QList<qint64>>>{{"机械", {cid}}}, 1},
      {std::vector<std::pair<QString, QList<qint64>>>{{"食品", {cid}}}, 0},
      {std::vector<std::pair<QString, QList<qint64>>>{{"机械", {cid + 1}}}, 0},
  };
  for (const Case& c : cases) {
    ops.groups = c.groups;
    ops.tree_redraws = 0;
    stream._finalize_tree_follow(cid);
    EXPECT_EQ(ops.tree_redraws, c.redraws);
  }
}

TEST_F(Stream, AReportFromARealWriterIsStoredAndShownInPlace) {
  test::FakeVendor ds;
  ds.start();
  CONFIG.set("deepseek_api_key", "sk-stream-key-000011112222");
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  auto piece = [](const char* field, const std::string& text) {
    return ojson{{"choices", ojson::array({{{"delta", {{field, text}}}}})}}.dump();
  };
  ds.push("/chat/completions", test::sse_reply({piece("reasoning_content", "先想"), piece("content", "### 决策人\n"),
                                                piece("content", "对接人：李娜（采购）\n正文"), test::sse_finish(), "[DONE]"}));
  const qint64 cid = add_customer({{"name", "旧名"}});
  s.current_customer_id = cid;
  HandoffController handoff(s, a, page, reply, stream, ops);
  qint64 stored = 0;
  QObject::connect(&stream, &AnswerStream::completion_done, [&](qint64, qint64 m) { stored = m; });
  handoff._pipeline_start_ai_worker(cid, ojson::array({{{"role", "user"}, {"content", "写"}}}), true,
                                    QStringLiteral("证据"), QStringLiteral("来源"));
  EXPECT_TRUE(stream.draft_timeout_armed(cid));
  EXPECT_TRUE(ops.toasts.isEmpty());  // told once the report is stored, not when its writer starts
  ASSERT_TRUE(wait_for([&] { return stored > 0; }));
  EXPECT_FALSE(stream.draft_timeout_armed(cid));
  EXPECT_FALSE(s._streaming.count(cid));
  EXPECT_EQ(text("SELECT name FROM customers WHERE id=?", {cid}), QStringLiteral("李娜"));
  EXPECT_EQ(text("SELECT search_source FROM messages WHERE id=?", {stored}), QStringLiteral("来源"));
  EXPECT_GT(page.count(QStringLiteral("msg-") + QString::number(stored)), 0);
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("✅ 建档完成，报告已生成")});
  stream.shut_down(5000);
  ds.stop();
}


// The whole answer streamed onto the page, then its store failed (the disk filled): the
// user is told, the answer stays on the page of its customer marked as not saved, the
// page is not drawn again without it, and nothing says it was stored: a chat reply, a
// one-line answer and a new card's report alike. A reply of a customer not on screen is
// told in a toast that names him, and waits for his page: drawn there marked not saved
// when he is opened, on every drawing until the user leaves his page.
TEST_F(Stream, AnAnswerWhoseStoreFailedIsToldAndStaysOnThePageMarkedNotSaved) {
  test::FakeVendor ds;
  ds.start();
  CONFIG.set("deepseek_api_key", "sk-stream-key-000011112222");
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  const QString answer = QStringLiteral("王总您好，越南新线的模具我们可以先报个价。");
  ds.set_default("/chat/completions",
                 test::sse_reply({ojson{{"choices", ojson::array({{{"delta", {{"content", to_utf8(answer)}}}}})}}.dump(),
                                  test::sse_finish(), "[DONE]"}));
  {
    auto c = conn();
    c->execute(QStringLiteral("CREATE TRIGGER full_disk BEFORE INSERT ON messages BEGIN "
                              "SELECT RAISE(ABORT, 'database or disk is full'); END"));
    c->commit();
  }
  const auto shown = [&](const QString& text) { return page.count(js_string(text).mid(1).chopped(1)) > 0; };
  enum class Road { Reply, Line, CardReport };
  const struct {
    const char* name;
    Road road;
    bool on_screen;
    bool keep_refused;  // the disk refuses the reply's keeping for his page too
  } cases[] = {
      {"chat reply", Road::Reply, true, false},
      {"one-line answer", Road::Line, true, false},
      {"new card's report", Road::CardReport, true, false},
      {"reply of a customer not on screen", Road::Reply, false, false},
      {"reply of a customer not on screen, its keeping refused", Road::Reply, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto db = conn();
      db->execute(c.keep_refused ? QStringLiteral("CREATE TRIGGER refuse_kept BEFORE INSERT ON page_drafts BEGIN "
                                                  "SELECT RAISE(ABORT, 'database or disk is full'); END")
                                 : QStringLiteral("DROP TRIGGER IF EXISTS refuse_kept"));
      db->commit();
    }
    const qint64 cid = add_customer({{"name", "王总"}});
    const qint64 other = add_customer({{"name", "李总"}});
    s.current_customer_id = c.on_screen ? cid : other;
    page.scripts.clear();
    ops.toasts.clear();
    ops.reopened.clear();
    bool ended = false;
    qint64 stored = -1;
    const auto done = QObject::connect(&stream, &AnswerStream::completion_done, [&](qint64 id, qint64 m) {
      if (id == cid) ended = true, stored = m;
    });
    HandoffController handoff(s, a, page, reply, stream, ops);
    const ojson ask = ojson::array({{{"role", "user"}, {"content", "写"}}});
    if (c.road == Road::CardReport) {
      handoff._pipeline_start_ai_worker(cid, ask, false, QStringLiteral("证据"), QStringLiteral("来源"));
    } else {
      StreamRecord rec;
      if (c.road == Road::Line) rec.mode = QStringLiteral("quick");
      s._streaming[cid] = rec;
      stream.start_writer(cid, ask, false, {}, {});
    }
    ASSERT_TRUE(wait_for([&] { return ended; }));
    QObject::disconnect(done);
    EXPECT_EQ(stored, 0);
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM messages WHERE customer_id=?", {cid}), 0);
    ASSERT_EQ(ops.toasts.size(), 1) << ops.toasts.join("\n").toStdString();
    EXPECT_TRUE(ops.toasts.first().contains(QStringLiteral("未能保存"))) << ops.toasts.first().toStdString();
    EXPECT_TRUE(ops.toasts.first().contains(QStringLiteral("database or disk is full")));
    EXPECT_TRUE(ops.reopened.isEmpty()) << "the page is not drawn again without the answer";
    EXPECT_EQ(shown(answer), c.on_screen);
    EXPECT_EQ(shown(QStringLiteral("这条回复未能保存")), c.on_screen);
    EXPECT_FALSE(s._streaming.count(cid));
    // 王总's page is drawn (opened by the user, or drawn again while he stays on it): the
    // reply is on every drawing; once he has been on another page, it is not drawn again.
    QStringList bodies;
    CustomerPageSteps steps;
    steps.live = live_page_parts(s, reply);
    steps.keep_body = [&](const QString& body, bool) { bodies << body; };
    steps.set_html = [&](const QString&) { s.page_customer_id = cid; };  // as the window marks its page
    s.current_customer_id = cid;
    s.page_customer_id = c.on_screen ? cid : other;
    render_customer_chat_area(cid, QStringLiteral("未分类"), steps);
    render_customer_chat_area(cid, QStringLiteral("未分类"), steps);
    s.page_customer_id.reset();  // the welcome page in between
    render_customer_chat_area(cid, QStringLiteral("未分类"), steps);
    ASSERT_EQ(bodies.size(), 3);
    for (int i : {0, 1}) {
      EXPECT_TRUE(bodies[i].contains(answer)) << i;
      EXPECT_TRUE(bodies[i].contains(QStringLiteral("这条回复未能保存（database or disk is full）"))) << i;
    }
    EXPECT_FALSE(bodies[2].contains(answer)) << "gone once the user has left his page";
    if (!c.on_screen) {
      EXPECT_TRUE(ops.toasts.first().contains(QStringLiteral("「王总」"))) << ops.toasts.first().toStdString();
      EXPECT_EQ(ops.toasts.first().contains(QStringLiteral("未能存盘")), c.keep_refused) << ops.toasts.first().toStdString();
    }
  }
  stream.shut_down(5000);
  ds.stop();
}

// A report that did not reach its end, because the vendor's stream broke off, the vendor
// ended it at its token cap, or the user stopped it, is stored only as what it is: the
// text that came, then its mark.
// Nothing is taken from it (no self-check ending, no grade, no card field), and its page
// row offers nothing to copy or translate as if it were whole.
TEST_F(Stream, AReportThatDidNotFinishIsStoredMarkedAndTakenForNothing) {
  test::FakeVendor ds;
  ds.start();
  CONFIG.set("deepseek_api_key", "sk-stream-key-000011112222");
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  Timings t = timings();
  t.stream_timeout = ms(60000);
  set_timings(t);
  const QString report = test::full_report();
  const QString until = QStringLiteral("雅加达展上周刚有三家同行");  // inside the phone script
  const QString written = report.left(report.indexOf(until) + until.size());
  auto piece = [](const QString& text) {
    return ojson{{"choices", ojson::array({{{"delta", {{"content", to_utf8(text)}}}}})}}.dump();
  };
  enum class End { Whole, BrokenOff, Capped, Stopped };
  struct Case {
    const char* name;
    End end;
  };
  for (const Case& c : {Case{"whole", End::Whole}, Case{"broken off", End::BrokenOff}, Case{"token cap", End::Capped},
                        Case{"stopped", End::Stopped}}) {
    SCOPED_TRACE(c.name);
    test::ScriptedReply r;
    if (c.end == End::Whole) {
      r = test::sse_reply({piece(written), piece(report.mid(written.size())), test::sse_finish(), "[DONE]"});
    } else if (c.end == End::Capped) {  // the vendor's token cap: a finish reason, then the end marker
      r = test::sse_reply({piece(written.left(40)), piece(written.mid(40)), test::sse_finish("length"), "[DONE]"});
    } else {
      r = test::sse_reply({piece(written.left(40)), piece(written.mid(40))});  // the server closes here
      if (c.end == End::Stopped) r.pieces.emplace_back(ms(60000), "data: " + piece(QStringLiteral("太晚")) + "\n\n");
    }
    ds.push("/chat/completions", r);
    const qint64 cid = add_customer({{"name", "王总"}, {"company", "青岛某机械"}});
    s.current_customer_id = cid;
    const auto card = [&] {
      QStringList fields;
      const std::optional<DbRow> row = conn()->execute("SELECT * FROM customers WHERE id=?", {cid}).fetchone();
      for (const QVariant& v : row->values()) fields << v.toString();
      return fields.join(QLatin1Char('|')).toStdString();
    };
    const std::string card_before = card();
    s._streaming[cid] = StreamRecord{};
    qint64 stored = 0;
    const auto done =
        QObject::connect(&stream, &AnswerStream::completion_done, [&](qint64 id, qint64 m) { stored = id == cid ? m : 0; });
    test::LogCapture log;
    page.scripts.clear();
    AIWorker* w = stream.start_writer(cid, ojson::array({{{"role", "user"}, {"content", "写"}}}), false, {}, {});
    if (c.end == End::Stopped) {
      ASSERT_TRUE(wait_for([&] { return s._streaming.count(cid) && s._streaming[cid].content.contains(until); }));
      w->stop();  // as the stop button does
      s._streaming.clear();
    }
    ASSERT_TRUE(wait_for([&] { return stored > 0; }));
    QObject::disconnect(done);
    const QString content = text("SELECT content FROM messages WHERE id=?", {stored});
    const QString row = page.scripts.filter(QStringLiteral("msg-") + QString::number(stored)).join("");
    const QString copy = QStringLiteral("__VM__copy__") + QString::number(stored);
    const QString translate = QStringLiteral("__VM__translate__") + QString::number(stored);
    EXPECT_TRUE(row.contains(QStringLiteral("__VM__regenerate__") + QString::number(stored)));
    if (c.end == End::Whole) {
      EXPECT_TRUE(log.contains(QStringLiteral("[等级判定]")));
      EXPECT_TRUE(row.contains(copy) && row.contains(translate));
      continue;
    }
    const QString mark = c.end == End::Stopped  ? QStringLiteral("（已停止）")
                         : c.end == End::Capped ? QStringLiteral("（回答写到了服务商的长度上限，没写完，请点「重新生成」）")
                                                : ANSWER_CUT_MARK;
    EXPECT_TRUE(content.endsWith(until + QStringLiteral("\n\n") + mark)) << content.right(80).toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("[出稿自检]")));
    EXPECT_FALSE(log.contains(QStringLiteral("[等级判定]")));
    EXPECT_EQ(card(), card_before) << "the card is as it was";
    EXPECT_FALSE(row.contains(copy) || row.contains(translate));
    EXPECT_TRUE(row.contains(js_string(mark).mid(1).chopped(1))) << "the row says how the answer ended";
  }
  stream.shut_down(5000);
  ds.stop();
}

// A started writer is the writer of its record and one of the window's writers before it
// runs; the starter's choices of watches hold; the close stops and waits for every writer.
TEST_F(Stream, AStartedWriterIsRegisteredWatchedAsAskedAndStoppedAtTheClose) {
  test::FakeVendor ds;
  ds.start();
  test::ScriptedReply hang;
  hang.hang = true;
  ds.set_default("/chat/completions", hang);
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  Timings t = timings();
  t.stream_timeout = ms(60000);  // only the close ends these writers
  set_timings(t);
  struct Case {
    const char* name;
    bool report;  // both watches, as a report asks
  };
  QList<QPointer<AIWorker>> started;
  for (const Case& c : {Case{"reply", false}, Case{"report", true}}) {
    const qint64 cid = add_customer({{"name", c.name}});
    s.current_customer_id = cid;
    StreamRecord rec;
    rec.start_ts = 1.0;
    s._streaming[cid] = rec;
    WriterStart how;
    how.slow_notice = how.draft_guard = c.report;
    int hooked = 0;
    how.before_run = [&](AIWorker& w) {
      ++hooked;
      EXPECT_FALSE(w.isRunning()) << c.name;
      EXPECT_EQ(s._streaming[cid].writer.data(), &w) << c.name;
      EXPECT_TRUE(s.answer_ai_workers.contains(QPointer<QThread>(&w))) << c.name;
      EXPECT_EQ(stream.draft_timeout_armed(cid), c.report) << c.name;
    };
    AIWorker* w = stream.start_writer(cid, ojson::array({{{"role", "user"}, {"content", "写"}}}), false,
                                      QStringLiteral("证据"), QStringLiteral("来源"), how);
    ASSERT_TRUE(w) << c.name;
    started << w;
    EXPECT_EQ(hooked, 1) << c.name;
    EXPECT_EQ(w->customer_id, cid) << c.name;
    EXPECT_EQ(w->search_text, QStringLiteral("证据")) << c.name;
    EXPECT_EQ(w->source, QStringLiteral("来源")) << c.name;
    EXPECT_EQ(s._streaming[cid].start_ts, 1.0) << c.name << ": the starter's record is kept";
    ASSERT_TRUE(wait_for([&] { return ds.count("/chat/completions") == started.size(); })) << c.name;
    EXPECT_TRUE(w->isRunning()) << c.name;
    Q_EMIT w->slow_notice(int(cid), QStringLiteral("还在写"));
    EXPECT_EQ(ops.toasts.contains(QStringLiteral("还在写")), c.report) << c.name;
    ops.toasts.clear();
  }
  EXPECT_EQ(s.answer_ai_workers.size(), 2);

  EXPECT_TRUE(stream.shut_down(10000));
  for (const QPointer<AIWorker>& w : started) {
    ASSERT_TRUE(w);
    EXPECT_TRUE(w->isFinished());
    EXPECT_TRUE(w->stop_requested());
  }
  ds.stop();
}

// A writer that has ended stays listed while its own end is handled (its thread may still
// be winding down) and leaves the list at the end of the next answer.
TEST_F(Stream, AnEndedWriterLeavesTheWritersAtTheNextEnd) {
  test::FakeVendor ds;
  ds.start();
  CONFIG.set("deepseek_api_key", "sk-start-key-000011112222");
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  const std::string answer =
      ojson{{"choices", ojson::array({{{"delta", {{"content", "好的，明天联系"}}}}})}}.dump();
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    bool fails;
  };
  const std::vector<Case> cases = {
      {"finished", test::sse_reply({answer, test::sse_finish(), "[DONE]"}), false},
      {"failed", test::json_reply(500, R"({"error":"boom"})"), true},
  };
  for (const Case& c : cases) {
    ds.set_default("/chat/completions", c.reply);
    const qint64 cid = add_customer({{"name", c.name}});
    s.current_customer_id = cid;
    ops.warnings.clear();
    QList<QPointer<AIWorker>> writers;
    for (int round = 0; round < 2; ++round) {
      s._streaming[cid] = StreamRecord{};
      bool ended = false;
      WriterStart how;
      how.before_run = [&](AIWorker& w) {
        // The caller's slot runs once the stream has handled the end.
        QObject::connect(&w, &AIWorker::failed, &stream, [&] {
          EXPECT_FALSE(s._streaming.count(cid)) << c.name;
          ended = true;
        });
      };
      const auto completed =
          QObject::connect(&stream, &AnswerStream::completion_done, [&](qint64 done, qint64) { ended |= done == cid; });
      writers << stream.start_writer(cid, ojson::array({{{"role", "user"}, {"content", "在吗"}}}), false, {}, {}, how);
      const bool in_time = wait_for([&] { return ended; });
      QObject::disconnect(completed);
      ASSERT_TRUE(in_time) << c.name << " round " << round;
      EXPECT_TRUE(s.answer_ai_workers.contains(QPointer<QThread>(writers.last().data())))
          << c.name << ": the writer whose end is handled is kept";
      EXPECT_EQ(ops.warnings.size(), c.fails ? round + 1 : 0) << c.name;
      ASSERT_TRUE(wait_for([&] { return writers.last()->isFinished(); })) << c.name;
    }
    EXPECT_EQ(s.answer_ai_workers, QList<QPointer<QThread>>{writers.last().data()})
        << c.name << ": the first writer has left";
  }
  ds.stop();
}

// The timeline counts reports: a chat reply of the customer on screen logs no report event.
TEST_F(Stream, OnlyAReportLogsTheReportEvent) {
  const qint64 cid = add_customer({{"name", "王总"}});
  s.current_customer_id = cid;
  int done = 0;
  QObject::connect(&stream, &AnswerStream::completion_done, [&done](qint64, qint64) { ++done; });
  const QString reports = QStringLiteral("SELECT COUNT(*) FROM customer_events WHERE customer_id=? AND event_type='AI建档报告'");
  struct Case {
    const char* name;
    QString answer;
    int events;
  };
  for (const Case& c : {Case{"chat reply", test::chat_reply(), 0}, Case{"chat reply again", test::chat_reply(), 0},
                        Case{"report", test::full_report(), 1}}) {
    AIWorker w(int(cid), ojson::array(), false);
    stream.connect_writer(&w);
    StreamRecord rec;
    rec.writer = &w;
    s._streaming[cid] = rec;
    const int before = done;
    Q_EMIT w.finished(int(cid), c.answer, {}, {}, {}, 1.0);
    ASSERT_TRUE(wait_for([&] { return done > before; })) << c.name;
    EXPECT_EQ(scalar(reports, {cid}), c.events) << c.name;
  }
}
}  // namespace
}  // namespace vm

namespace vm {
namespace {

// The kept bubble text equals the text cleaned whole, after every piece of every way of
// cutting an answer that has every kind of mark in it.
TEST(StreamBubble, GrowingTextMatchesTheWholeCleaning) {
  const QString answer = QStringLiteral(
      "  \n### 📌 企业底牌\n- 主营：**五轴**加工中心\n\n* 出口越南\n###\n\n标题后空行\n"
      "```json\n{\"a\": \"}\"}\n```\n正文{约200人}继续\n}多余的括号\n{\n  \"main_product\": \"车床\",\n"
      "  \"x\": {\"y\": 1},\n  \"time_logic\": \"下周\"\n}\n"
      "+ 列表\n-\n尾行`代码`{\n未闭合的括号\n```\n未闭合围栏\n行二\n");
  for (int seed = 1; seed <= 200; ++seed) {
    StreamBubbleText text;
    qsizetype at = 0;
    unsigned r = seed * 2654435761u;
    while (at < answer.size()) {
      r = r * 1103515245u + 12345u;
      at = std::min(answer.size(), at + 1 + qsizetype((r >> 16) % 9));
      const QString so_far = answer.left(at);
      const QString& got = text.update(so_far);
      ASSERT_EQ(got.toStdString(), stream_bubble_text(so_far).toStdString()) << "seed " << seed << " at " << at;
      ASSERT_LE(text.unchanged_before(), got.size());
    }
  }
}

}  // namespace
}  // namespace vm
