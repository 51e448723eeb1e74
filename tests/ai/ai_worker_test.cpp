// The streaming writer: stream parsing, the retry, the slow notice, the hard kill and stop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaMethod>
#include <mutex>

#include "ai/ai_gateway.h"
#include "ai/ai_worker.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
const std::string DS_PATH = "/chat/completions";

// --- the parser on its own ------------------------------------------------------------

struct Recorded {
  std::vector<std::pair<QString, QString>> pieces;
};

StreamParser make_parser(Recorded& rec, bool* stop = nullptr) {
  StreamParser::Sink sink;
  sink.thinking = [&rec](const QString& p) { rec.pieces.emplace_back("thinking", p); };
  sink.content = [&rec](const QString& p) { rec.pieces.emplace_back("content", p); };
  sink.stop_requested = [stop] { return stop && *stop; };
  sink.now = [] { return 1000.0; };
  return StreamParser(sink);
}

const std::string SAMPLE_STREAM =
    ": keep-alive comment\r\n"
    "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"想一想\"},\"finish_reason\":null}]}\r\n\r\n"
    "data:{\"choices\":[{\"delta\":{\"reasoning_content\":\"再想😀\",\"content\":\"您好\"}}]}\n\n"
    "{\"choices\":[],\"usage\":{\"completion_tokens_details\":{\"reasoning_tokens\":99}}}\r"
    "data: {\"choices\":[{\"delta\":{\"content\":\"，展会\xe2\x80\x94见\"},\"finish_reason\":\"stop\"}],"
    "\"usage\":{\"completion_tokens_details\":{\"reasoning_tokens\":12}}}\n"
    "data: not json at all\n"
    "data: {\"choices\":[{\"delta\":{},\"finish_reason\":null}],\"usage\":{\"completion_tokens_details\":"
    "{\"reasoning_tokens\":0}}}\n"
    "data: [DONE]\n"
    "data: {\"choices\":[{\"delta\":{\"content\":\"不该读到\"}}]}\n";

TEST(StreamParser, SameResultWhereverTheChunksAreCut) {
  Recorded whole_rec;
  StreamParser whole = make_parser(whole_rec);
  whole.feed(SAMPLE_STREAM.data(), SAMPLE_STREAM.size());
  whole.finish();
  const std::vector<std::pair<QString, QString>> expected = {
      {"thinking", "想一想"}, {"thinking", "再想😀"}, {"content", "您好"}, {"content", "，展会—见"}};
  EXPECT_EQ(whole_rec.pieces, expected);
  EXPECT_EQ(whole.content, "您好，展会—见");
  EXPECT_EQ(whole.reasoning, "想一想再想😀");
  EXPECT_EQ(whole.finish_reason, "stop");
  EXPECT_EQ(whole.reasoning_tokens, 12);
  EXPECT_EQ(whole.first_body_ts, 1000.0);

  for (std::size_t cut = 1; cut < SAMPLE_STREAM.size(); ++cut) {
    Recorded rec;
    StreamParser p = make_parser(rec);
    if (p.feed(SAMPLE_STREAM.data(), cut)) p.feed(SAMPLE_STREAM.data() + cut, SAMPLE_STREAM.size() - cut);
    p.finish();
    ASSERT_EQ(rec.pieces, expected) << "cut at byte " << cut;
    ASSERT_EQ(p.reasoning_tokens, 12) << cut;
  }
  // One byte at a time, too.
  Recorded rec;
  StreamParser p = make_parser(rec);
  for (char c : SAMPLE_STREAM) p.feed(&c, 1);
  EXPECT_EQ(rec.pieces, expected);
}

TEST(StreamParser, LinesAndBadInput) {
  {  // invalid UTF-8 bytes are dropped, a last line without its line end is read
    Recorded rec;
    StreamParser p = make_parser(rec);
    const std::string s = "data: {\"choices\":[{\"delta\":{\"content\":\"a\xff\xfe" "b\"}}]}";
    p.feed(s.data(), s.size());
    p.finish();
    EXPECT_EQ(p.content, "ab");
  }
  {  // a safety tag split over two pieces: the second piece is not emitted
    Recorded rec;
    StreamParser p = make_parser(rec);
    const std::string s =
        "data: {\"choices\":[{\"delta\":{\"content\":\"前文<ds_\"}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"safety>后\"}}]}\n"
        "data: {\"choices\":[{\"delta\":{\"content\":\"更多\"}}]}\n";
    EXPECT_FALSE(p.feed(s.data(), s.size()));
    EXPECT_TRUE(p.was_stopped);
    ASSERT_EQ(rec.pieces.size(), 1u);
    EXPECT_EQ(p.content, "前文<ds_safety>后");
  }
  {  // the stop flag is tested before every line
    Recorded rec;
    bool stop = false;
    StreamParser p = make_parser(rec, &stop);
    const std::string a = "data: {\"choices\":[{\"delta\":{\"content\":\"一\"}}]}\n";
    EXPECT_TRUE(p.feed(a.data(), a.size()));
    stop = true;
    EXPECT_FALSE(p.feed(a.data(), a.size()));
    EXPECT_TRUE(p.was_stopped);
    EXPECT_EQ(p.content, "一");
  }
  {  // an event of the wrong shape is an error for the run
    Recorded rec;
    StreamParser p = make_parser(rec);
    const std::string s = "data: {\"choices\":[{\"delta\":\"text\"}]}\n";
    EXPECT_THROW(p.feed(s.data(), s.size()), std::exception);
    const std::string s2 = "data: [1,2]\n";
    StreamParser p2 = make_parser(rec);
    EXPECT_THROW(p2.feed(s2.data(), s2.size()), std::exception);
  }
}

// --- the worker against a fake vendor -----------------------------------------------------

std::string delta_event(const char* field, const std::string& text) {
  return ojson{{"choices", ojson::array({{{"delta", {{field, text}}}}})}}.dump();
}

struct Outcome {
  std::mutex m;
  std::vector<std::tuple<QString, QString>> chunks;
  std::vector<QString> notices;
  int finished_count = 0, failed_count = 0;
  QString answer, reasoning, search_text, source, error;
  double duration = -1;
};

void watch(AIWorker& w, Outcome& o) {
  QObject::connect(&w, &AIWorker::chunk_received, &w, [&o](int, const QString& type, const QString& text) {
    std::lock_guard<std::mutex> g(o.m);
    o.chunks.emplace_back(type, text);
  }, Qt::DirectConnection);
  QObject::connect(&w, &AIWorker::slow_notice, &w, [&o](int, const QString& msg) {
    std::lock_guard<std::mutex> g(o.m);
    o.notices.push_back(msg);
  }, Qt::DirectConnection);
  QObject::connect(&w, &AIWorker::finished, &w,
                   [&o](int, const QString& a, const QString& r, const QString& s, const QString& src, double d) {
                     std::lock_guard<std::mutex> g(o.m);
                     ++o.finished_count;
                     o.answer = a;
                     o.reasoning = r;
                     o.search_text = s;
                     o.source = src;
                     o.duration = d;
                   }, Qt::DirectConnection);
  QObject::connect(&w, &AIWorker::failed, &w, [&o](int, const QString& e) {
    std::lock_guard<std::mutex> g(o.m);
    ++o.failed_count;
    o.error = e;
  }, Qt::DirectConnection);
}

class WorkerTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.stream_timeout = 3000ms;
    // The guards stay out of the way unless a test is about them.
    t.stream_slow_notice = 60s;
    t.stream_hard_kill = 60s;
    set_timings(t);
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-stream-key-000011112222");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  }
  void TearDown() override {
    ds.stop();
    set_timings(Timings{});
  }
  ojson msgs() { return ojson::array({ojson{{"role", "user"}, {"content", "写一份报告"}}}); }
  test::FakeVendor ds;
};

TEST_F(WorkerTest, StreamsPiecesAndFinishes) {
  ds.push(DS_PATH, test::sse_reply({delta_event("reasoning_content", "想"), delta_event("content", "您好"),
                                    delta_event("content", "，再见  "), test::sse_finish(), "[DONE]"}));
  AIWorker w(7, msgs(), true, "证据", "DeepSeek原生");
  Outcome o;
  watch(w, o);
  test::LogCapture log;
  w.start();
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(o.finished_count, 1);
  EXPECT_EQ(o.failed_count, 0);
  EXPECT_EQ(o.answer, "您好，再见  ");
  EXPECT_EQ(o.reasoning, "想");
  EXPECT_EQ(o.search_text, "证据");
  EXPECT_EQ(o.source, "DeepSeek原生");
  EXPECT_GE(o.duration, 0.0);
  EXPECT_EQ(o.chunks.size(), 3u);
  EXPECT_TRUE(o.notices.empty());
  const auto req = ds.requests(DS_PATH).at(0);
  EXPECT_EQ(req.body, ojson({{"model", "deepseek-reasoner"}, {"messages", msgs()}, {"stream", true},
                             {"max_tokens", 8000}, {"thinking", {{"type", "enabled"}}}}).dump());
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-stream-key-000011112222");
  EXPECT_TRUE(log.contains("[出稿] cid=7 finish=stop 首轮思考=1字 最终思考=1字/0t 首正文="));
  EXPECT_TRUE(log.contains("重试=False"));
}

TEST_F(WorkerTest, ReasoningOnlyIsRetriedOnceWithThinkingOff) {
  ds.push(DS_PATH, test::sse_reply({delta_event("reasoning_content", "只想不写"), "[DONE]"}));
  ds.push(DS_PATH, test::sse_reply({"[DONE]"}));
  AIWorker w(3, msgs(), false);
  Outcome o;
  watch(w, o);
  test::LogCapture log;
  w.start();
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(o.failed_count, 1);
  EXPECT_EQ(o.error, "模型两次都没写出正文，请稍后重试或把黑窗日志发我。");
  EXPECT_EQ(o.notices, (std::vector<QString>{"模型只思考没出正文，已关思考自动重试…"}));
  EXPECT_TRUE(log.contains("[出稿重试] 思考 4 字但正文为空 → 关思考重试一次"));
  ASSERT_EQ(ds.count(DS_PATH), 2);
  EXPECT_EQ(ojson::parse(ds.requests(DS_PATH)[1].body)["thinking"]["type"], "disabled");
  EXPECT_TRUE(w.retried());
}

TEST_F(WorkerTest, FailuresOfTheRequest) {
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    QString error;
  };
  std::string long_body(1000, 'x');
  const std::vector<Case> cases = {
      {"balance", test::json_reply(402, "{}"), "DeepSeek 余额不足，请去官网充值！"},
      // The vendor's refusals for load are told in Chinese; its own message, when it sent
      // one, is one detail line, never the raw body.
      {"rate_limited", test::json_reply(429, R"({"error":{"message":"Rate limit reached","type":"rate_limit"}})"),
       DS_TEXT_RATE_LIMITED + "\n服务商说明：Rate limit reached"},
      {"server_error", test::json_reply(500, long_body), DS_TEXT_SERVER_ERROR},
      {"server_busy", test::json_reply(503, R"({"error":{"message":"Server overloaded\nretry"}})"),
       DS_TEXT_SERVER_ERROR + "\n服务商说明：Server overloaded retry"},
      {"safety", test::sse_reply({delta_event("content", "<ds_safety>")}), "DeepSeek 触发安全风控，未搜到有效信息，请稍后重试。"},
      {"bad_event", test::sse_reply({R"({"choices":[{"delta":[1]}]})"}), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.push(DS_PATH, c.reply);
    const int before = ds.count(DS_PATH);
    AIWorker w(1, msgs(), true);
    Outcome o;
    watch(w, o);
    w.start();
    ASSERT_TRUE(w.wait(5000));
    EXPECT_EQ(o.failed_count, 1);
    EXPECT_EQ(o.finished_count, 0);
    if (!c.error.isEmpty()) {
      EXPECT_EQ(o.error, c.error);
    }
    EXPECT_EQ(ds.count(DS_PATH) - before, 1);  // no retry after a failure
    if (std::string(c.name) != "safety") {
      EXPECT_TRUE(o.chunks.empty());
    }
  }
  // A refused connection is a network failure.
  CONFIG.set("deepseek_api_base", QStringLiteral("http://127.0.0.1:%1").arg(test::closed_port()).toStdString());
  AIWorker w(1, msgs(), true);
  Outcome o;
  watch(w, o);
  w.start();
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(o.error, "网络连接超时或中断，请检查网络！");
}

TEST_F(WorkerTest, StreamCutMidEventKeepsWhatCameBefore) {
  test::ScriptedReply r = test::sse_reply({delta_event("content", "完整的一段")});
  r.pieces.emplace_back(0ms, "data: {\"choices\":[{\"delta\":{\"content\":\"半");  // the connection ends here
  ds.push(DS_PATH, r);
  AIWorker w(2, msgs(), false);
  Outcome o;
  watch(w, o);
  w.start();
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(o.finished_count, 1);
  EXPECT_EQ(o.answer, "完整的一段\n\n" + ANSWER_CUT_MARK);
  EXPECT_EQ(ds.count(DS_PATH), 1);
}

// Only a stream whose vendor said "stop" holds a whole answer. Any other finish reason (its
// token cap, its content filter, its lack of capacity), an end marker without a reason, or
// a connection the server closes before either: what came is kept, marked with why.
TEST_F(WorkerTest, OnlyAStopEndsTheAnswer) {
  using test::sse_finish;
  struct Case {
    const char* name;
    std::vector<std::string> events;
    QString answer;  // empty: the run fails
    AnswerEnd end;
  };
  const QString text = QStringLiteral("成交量多四成。");
  const std::vector<Case> cases = {
      {"stop, end marker", {delta_event("content", "全文。"), sse_finish(), "[DONE]"}, "全文。", AnswerEnd::Whole},
      {"stop without the end marker", {delta_event("content", "全文。"), sse_finish()}, "全文。", AnswerEnd::Whole},
      {"token cap", {delta_event("content", "成交量多四成。"), sse_finish("length"), "[DONE]"},
       text + "\n\n（回答写到了服务商的长度上限，没写完，请点「重新生成」）", AnswerEnd::Cut},
      {"content filter", {delta_event("content", "成交量多四成。"), sse_finish("content_filter"), "[DONE]"},
       text + "\n\n（回答被服务商的内容审核拦下，没写完，请点「重新生成」）", AnswerEnd::Cut},
      {"no capacity", {delta_event("content", "成交量多四成。"), sse_finish("insufficient_system_resource"), "[DONE]"},
       text + "\n\n（服务商算力不足，回答停在半路，没写完，请点「重新生成」）", AnswerEnd::Cut},
      {"end marker without a reason", {delta_event("content", "成交量多四成。"), "[DONE]"},
       text + "\n\n（服务商提前结束了回答，没写完，请点「重新生成」）", AnswerEnd::Cut},
      {"closed mid-number", {delta_event("content", "成交量多四成。"), delta_event("content", "128  ")},
       "成交量多四成。128\n\n" + ANSWER_CUT_MARK, AnswerEnd::Cut},
      {"closed while only thinking", {delta_event("reasoning_content", "想")}, QString(), AnswerEnd::Cut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ds.push(DS_PATH, test::sse_reply(c.events));
    const int before = ds.count(DS_PATH);
    AIWorker w(6, msgs(), true);
    Outcome o;
    watch(w, o);
    test::LogCapture log;
    w.start();
    ASSERT_TRUE(w.wait(5000));
    EXPECT_EQ(ds.count(DS_PATH) - before, 1) << "an answer with text is not asked again";
    if (c.answer.isEmpty()) {
      EXPECT_EQ(o.failed_count, 1);
      EXPECT_EQ(o.error, "网络连接超时或中断，请检查网络！");
      continue;
    }
    EXPECT_EQ(o.finished_count, 1);
    EXPECT_EQ(o.answer, c.answer);
    EXPECT_EQ(answer_end(o.answer), c.end);
    if (c.end == AnswerEnd::Cut) {
      EXPECT_EQ(answer_end_mark(o.answer), c.answer.mid(c.answer.lastIndexOf(QStringLiteral("（"))));
      EXPECT_EQ(answer_before_end_mark(o.answer), c.answer.left(c.answer.indexOf(QStringLiteral("\n\n（"))).trimmed());
    }
    EXPECT_EQ(log.contains("[出稿中断] cid=6"), c.end == AnswerEnd::Cut);
  }
}

TEST_F(WorkerTest, ConnectionBrokenMidAnswerIsANetworkFailure) {
  // The pieces before the break stay shown; the run ends with the network message, not
  // with the HTTP client's own wording.
  test::ScriptedReply r = test::sse_reply({delta_event("content", "写了一半")});
  r.cut_after_pieces = true;
  ds.push(DS_PATH, r);
  AIWorker w(4, msgs(), false);
  Outcome o;
  watch(w, o);
  w.start();
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(o.finished_count, 0);
  EXPECT_EQ(o.failed_count, 1);
  EXPECT_EQ(o.error, "网络连接超时或中断，请检查网络！");
  EXPECT_EQ(o.chunks.size(), 1u);
  EXPECT_EQ(ds.count(DS_PATH), 1);
}

TEST_F(WorkerTest, MinorTagMarksTheAnswerStopped) {
  ds.push(DS_PATH, test::sse_reply({delta_event("content", "前文"), delta_event("content", "用户未成年"),
                                    delta_event("content", "后文")}));
  AIWorker w(1, msgs(), true);
  Outcome o;
  watch(w, o);
  w.start();
  ASSERT_TRUE(w.wait(5000));
  EXPECT_EQ(o.finished_count, 1);
  EXPECT_EQ(o.answer, "前文用户未成年\n\n（已停止）");
  EXPECT_EQ(o.chunks.size(), 1u);
}

TEST_F(WorkerTest, SlowNoticeThenHardKillWhileOnlyReasoningArrives) {
  Timings t = timings();
  t.stream_slow_notice = 150ms;
  t.stream_hard_kill = 2000ms;  // seconds after the notice, at any machine speed
  set_timings(t);
  test::ScriptedReply r;
  r.streamed = true;
  r.content_type = "text/event-stream";
  for (int i = 0; i < 3000; ++i) r.pieces.emplace_back(20ms, "data: " + delta_event("reasoning_content", "想") + "\n\n");
  ds.push(DS_PATH, r);
  AIWorker w(5, msgs(), true);
  Outcome o;
  watch(w, o);
  test::LogCapture log;
  QElapsedTimer clock;
  clock.start();
  w.start();
  ASSERT_TRUE(w.wait(30000));
  EXPECT_LT(clock.elapsed(), 30000);  // ended by the kill, not by the minute-long stream
  EXPECT_EQ(o.failed_count, 1);
  EXPECT_EQ(o.error, "出稿超时：模型 120 秒没有出字，已强制中断，请重试");
  ASSERT_EQ(o.notices.size(), 1u);
  EXPECT_EQ(o.notices[0], "模型已思考 0 秒，还没开始写正文…");
  EXPECT_TRUE(log.contains("[出稿慢] cid=5 模型已思考 0 秒"));
  EXPECT_TRUE(log.contains("[出稿超时] cid=5 等首字超过 120 秒，强制掐断连接"));
  EXPECT_TRUE(w.hard_killed());
  EXPECT_EQ(ds.count(DS_PATH), 1);
}

TEST_F(WorkerTest, HardKillWhileTheServiceIsSilent) {
  Timings t = timings();
  t.stream_hard_kill = 300ms;
  set_timings(t);
  test::ScriptedReply hang;
  hang.hang = true;
  ds.push(DS_PATH, hang);
  AIWorker w(5, msgs(), true);
  Outcome o;
  watch(w, o);
  w.start();
  ASSERT_TRUE(w.wait(30000));
  EXPECT_EQ(o.error, "出稿超时：模型 120 秒没有出字，已强制中断，请重试");
  ds.release();
}

TEST_F(WorkerTest, AnswerTextDisarmsTheGuards) {
  // The first text comes at once; the rest after both guards' times, with seconds between.
  Timings t = timings();
  t.stream_slow_notice = 2000ms;
  t.stream_hard_kill = 3000ms;
  t.stream_timeout = 60s;
  set_timings(t);
  test::ScriptedReply r = test::sse_reply({delta_event("content", "很快")});
  r.pieces.emplace_back(5000ms, "data: " + delta_event("content", "写完") + "\n\ndata: " + test::sse_finish() + "\n\ndata: [DONE]\n\n");
  ds.push(DS_PATH, r);
  AIWorker w(5, msgs(), true);
  Outcome o;
  watch(w, o);
  w.start();
  ASSERT_TRUE(w.wait(30000));
  EXPECT_EQ(o.finished_count, 1);
  EXPECT_EQ(o.answer, "很快写完");
  EXPECT_TRUE(o.notices.empty());
  EXPECT_FALSE(w.hard_killed());
}

TEST_F(WorkerTest, StopEndsAtOnceWithWhatWasWritten) {
  Timings t = timings();
  t.stream_slow_notice = 10s;
  t.stream_hard_kill = 10s;
  set_timings(t);
  for (bool before_any_text : {false, true}) {
    SCOPED_TRACE(before_any_text ? "silent service" : "after some text");
    test::ScriptedReply r;
    if (before_any_text) {
      r.hang = true;
    } else {
      r = test::sse_reply({delta_event("content", "写到一半  ")});
      r.pieces.emplace_back(5000ms, "data: " + delta_event("content", "太晚") + "\n\n");
    }
    test::FakeVendor vendor;
    vendor.start();
    vendor.push(DS_PATH, r);
    CONFIG.set("deepseek_api_base", vendor.base_url().toStdString());
    AIWorker w(9, msgs(), true);
    Outcome o;
    watch(w, o);
    w.start();
    QElapsedTimer clock;
    clock.start();
    while (vendor.count(DS_PATH) == 0 && clock.elapsed() < 3000) QThread::msleep(5);
    while (!before_any_text && clock.elapsed() < 3000) {
      {
        std::lock_guard<std::mutex> g(o.m);
        if (!o.chunks.empty()) break;
      }
      QThread::msleep(5);
    }
    QElapsedTimer stop_clock;
    stop_clock.start();
    w.stop();
    EXPECT_LT(stop_clock.elapsed(), 2000);  // does not wait for the call, which would take 5 s or more
    ASSERT_TRUE(w.wait(4000));
    EXPECT_EQ(o.finished_count, 1);
    EXPECT_EQ(o.answer, before_any_text ? QString("（已停止）") : QString("写到一半\n\n（已停止）"));
    EXPECT_TRUE(w.was_stopped());
    EXPECT_EQ(vendor.count(DS_PATH), 1);
    w.stop();  // a second stop after the end does nothing
    vendor.release();
  }
}

TEST_F(WorkerTest, SignalsReachTheGuiThreadQueued) {
  ds.push(DS_PATH, test::sse_reply({delta_event("content", "一"), delta_event("content", "二"), test::sse_finish(), "[DONE]"}));
  auto* w = new AIWorker(11, msgs(), false);
  QObject receiver;
  QStringList seen;
  bool done = false;
  QObject::connect(w, &AIWorker::chunk_received, &receiver, [&](int cid, const QString& type, const QString& text) {
    EXPECT_EQ(QThread::currentThread(), receiver.thread());
    seen << QString::number(cid) + type + text;
  });
  QObject::connect(w, &AIWorker::finished, &receiver,
                   [&](int, const QString& answer, const QString&, const QString&, const QString&, double) {
                     EXPECT_EQ(QThread::currentThread(), receiver.thread());
                     seen << answer;
                     done = true;
                   });
  w->start();
  QElapsedTimer clock;
  clock.start();
  while (!done && clock.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(seen, (QStringList{"11content一", "11content二", "一二"}));
  w->wait();
  delete w;
}

TEST(AIWorkerDeclaration, CrossThreadSignalsInTheMetaObject) {
  const QMetaObject& mo = AIWorker::staticMetaObject;
  for (const char* sig : {"finished(int,QString,QString,QString,QString,double)", "failed(int,QString)",
                          "chunk_received(int,QString,QString)", "slow_notice(int,QString)", "jump_to_customer(int)"}) {
    const int index = mo.indexOfSignal(QMetaObject::normalizedSignature(sig));
    ASSERT_GE(index, 0) << sig;
    EXPECT_EQ(mo.method(index).methodType(), QMetaMethod::Signal);
  }
  AIWorker w(1, ojson::array(), false);
  EXPECT_EQ(w.search_text, QString());
  EXPECT_EQ(w.source, QString());
}

}  // namespace
}  // namespace vm
