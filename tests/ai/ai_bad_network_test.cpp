// The gateway on a bad network: name lookups that hang, connections that never open,
// stops while a request is in flight, huge answers, odd addresses and pasted keys.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "ai/ai_gateway.h"
#include "ai/ai_http.h"
#include "ai/ai_worker.h"
#include "ai/page_fetch.h"
#include "ai/vision_race.h"
#include "ai/web_search.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
const std::string DS_PATH = "/chat/completions";
const std::string ZP_PATH = "/api/paas/v4/chat/completions";
const std::string SEARCH_PATH = "/v1/tools/search";
// Tests search the log for this key's tail, "0123456789abcdef", to show that it is not printed; a
// changed key needs those searches changed too.
const char* DS_KEY = "sk-badnet-ds-0123456789abcdef";

// Polls `pred` until it holds or `ms` pass; any thread.
bool eventually(const std::function<bool()>& pred, int ms = 20000) {
  // The steady clock keeps the limit independent of changes to the system time. The condition is
  // tested before the limit, so one that already holds succeeds even with ms = 0.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The test's own name resolver: names ending in ".stall" hang until the test ends, names
// in `answers` resolve to their addresses, every other name is unknown.
struct TestResolver {
  // Held through a shared pointer that the installed resolver copies: a lookup still hanging on a
  // thread of the code under test can outlast the TestResolver, and its mutex and condition
  // variable must live as long as it does.
  struct State {
    std::mutex m;
    std::condition_variable cv;
    bool released = false;
    std::map<std::string, std::vector<std::string>> answers;
    // Counts the lookups that began to hang and never goes down, so tests compare it with a rising
    // threshold. It is atomic because tests read it without the mutex.
    std::atomic<int> stalled{0};
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  TestResolver() {
    set_name_resolver([s = state](const std::string& host) {
      NameLookup out;
      // Needs at least one character before the suffix: "api.stall" hangs, a bare ".stall" is
      // treated as an ordinary unknown name.
      if (host.size() > 6 && host.compare(host.size() - 6, 6, ".stall") == 0) {
        // Counted before the wait, so a test that sees the number rise knows the lookup is under
        // way.
        ++s->stalled;
        std::unique_lock<std::mutex> lk(s->m);
        // The wait gives up the mutex, so other names still resolve meanwhile. Testing the flag
        // also lets a lookup that arrives after the release return at once.
        s->cv.wait(lk, [&] { return s->released; });
        out.error = "released";
        return out;
      }
      std::lock_guard<std::mutex> g(s->m);
      auto it = s->answers.find(host);
      if (it == s->answers.end()) out.error = "Name or service not known";
      else out.addresses = it->second;
      return out;
    });
  }
  ~TestResolver() {
    // The order matters: the resolver is taken out first so that new lookups no longer come here,
    // then the hanging ones are let go. The flag is set under the mutex, or a lookup about to
    // sleep could miss the wake-up and hang for good.
    set_name_resolver(nullptr);
    {
      std::lock_guard<std::mutex> g(state->m);
      state->released = true;
    }
    state->cv.notify_all();
  }
  void answer(const std::string& host, std::vector<std::string> addresses) {
    std::lock_guard<std::mutex> g(state->m);
    state->answers[host] = std::move(addresses);
  }
};

ojson user_messages() { return ojson::array({ojson{{"role", "user"}, {"content", "你好"}}}); }

// Runs `fn` on a thread of its own; false when it has not returned within `ms` (the
// stalls of these tests last until the test ends, so a wait that follows them shows).
bool returns_within(const std::function<void()>& fn, int ms, qint64* elapsed = nullptr) {
  QElapsedTimer clock;
  clock.start();
  // The promise is shared with the thread because that thread may finish long after this function
  // has given up. A detached thread is used since the future of std::async would wait for `fn` in
  // its destructor and hide the very hang being looked for.
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> f = done->get_future();
  std::thread([fn, done] {
    fn();
    done->set_value();
  }).detach();
  const bool ok = f.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready;
  // Filled in on failure too, where it is about `ms`. `fn` then goes on running, so what it uses
  // has to stay alive.
  if (elapsed) *elapsed = clock.elapsed();
  return ok;
}

// Runs the gateway against two local vendors and the test's own resolver. The resolver is a
// member, so it is in place before SetUp and lets hanging lookups go only after TearDown; during a
// test body they do not end by themselves.
class BadNetworkTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    // Time-outs are cut to a fraction of a second so that a wait which respects them is easily
    // told from one that hangs. A test that must rule out a time-out as the reason for an early
    // end raises it to 60 s.
    t.ds_error_pause = 5ms;
    t.net_probe_timeout = 300ms;
    t.zhipu_timeout = 300ms;
    t.web_search_timeout = 300ms;
    t.tool_search_timeout = 300ms;
    t.stream_timeout = 300ms;
    t.vision_head_start = 50ms;
    t.vision_race_wait = 300ms;
    t.vision_zhipu_timeout = 300ms;
    t.vision_ds_timeout = 300ms;
    set_timings(t);
    ds.start();
    zp.start();
    CONFIG.set("deepseek_api_key", DS_KEY);
    // The second vendor starts without a key; tests that need it in play set one themselves.
    CONFIG.set("zhipu_api_key", "");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    CONFIG.set("zhipu_api_base", zp.base_url().toStdString());
    // The probe's host hangs as well, so the probe cannot succeed by its name lookup in these
    // tests.
    CONFIG.set("network_probe_url", "http://probe.stall/");
  }
  void TearDown() override {
    ds.release();
    zp.release();
    ds.stop();
    zp.stop();
    // The timings are shared by the whole process, so the defaults go back for the tests that
    // follow.
    set_timings(Timings{});
  }
  TestResolver resolver;
  test::FakeVendor ds, zp;
};

// Every wait of the gateway ends within its time-out (plus a margin) whatever the name
// lookup does; the lookups of this test hang until it ends.
TEST_F(BadNetworkTest, EveryWaitEndsWithinItsTimeOutWhileTheNameLookupHangs) {
  CONFIG.set("deepseek_api_base", "https://api.stall");  // a key goes only over https
  struct Case {
    const char* what;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"a request with a 300 ms connect time-out",
       [] {
         HttpRequest req;
         req.method = "GET";
         req.url = QStringLiteral("http://files.stall/doc");
         req.connect_timeout = 300ms;
         const HttpResponse r = http_send(req);
         // A lookup that outlasts the connect time-out is reported as a connection failure, the
         // same kind as a connection that never opens.
         EXPECT_EQ(r.error, HttpResponse::Error::Connect);
       }},
      {"the network probe", [] { EXPECT_FALSE(_ds_network_ok()); }},
      {"a chat call with a 0.3 s time-out",
       [] {
         DsCallOptions o;
         // This time-out is in seconds, unlike the millisecond durations of HttpRequest: 0.3 here
         // equals 300 ms there.
         o.timeout = 0.3;
         EXPECT_EQ(_ds_call(user_messages(), o).answer, DS_TEXT_NETWORK_DOWN);
       }},
      {"a web search", [] { EXPECT_EQ(_search_deepseek(QStringLiteral("某公司")), QString()); }},
      {"a PDF download", [] { EXPECT_EQ(fetch_webpage(QStringLiteral("http://files.stall/a.pdf"), 0.3).text, QString()); }},
      {"a page through the fetch tool",
       [] { EXPECT_EQ(fetch_webpage(QStringLiteral("http://files.stall/a.html"), 0.3).text, QString()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    qint64 ms = 0;
    // Two limits with different jobs: 20 s keeps a real hang from blocking the test run, and 5 s
    // below is the actual requirement.
    ASSERT_TRUE(returns_within(c.run, 20000, &ms));
    EXPECT_LT(ms, 5000);  // the time-outs above and a wide margin, far below the stall
  }
  // Shows that the hanging resolver was really reached; without this the cases could pass because
  // they failed early for some other reason.
  EXPECT_GT(resolver.state->stalled.load(), 0);
}

// The screenshot race: while the second vendor's name lookup hangs, its head start still
// runs out on time and the first vendor's answer wins.
TEST_F(BadNetworkTest, TheFirstVendorJoinsTheRaceWhileTheSecondOnesLookupHangs) {
  Timings t = timings();
  // With the second vendor's own limits at 60 s, an end within 5 s can only come from the first
  // vendor, which joins after the 50 ms head start set in SetUp.
  t.vision_zhipu_timeout = 60000ms;
  t.vision_race_wait = 60000ms;
  set_timings(t);
  CONFIG.set("zhipu_api_key", "zp-badnet-0123456789");
  CONFIG.set("zhipu_api_base", "https://zp.stall");
  ds.push(DS_PATH, test::chat_reply("深度识别结果"));
  test::LogCapture log;
  // Shared and captured by value, so the thread still has a valid place for its result if the wait
  // is given up.
  auto res = std::make_shared<std::optional<ojson>>();
  qint64 ms = 0;
  ASSERT_TRUE(returns_within([res] { *res = _ocr_engines(user_messages(), "fields"); }, 20000, &ms));
  EXPECT_LT(ms, 5000);
  ASSERT_TRUE(*res);
  EXPECT_TRUE(log.contains("[OCR竞速] deepseek 先返回，采用结果"));
  // The second vendor's lookup must have begun, or the first would have won without a race.
  EXPECT_GT(resolver.state->stalled.load(), 0);
}

TEST_F(BadNetworkTest, AConnectionThatNeverOpensEndsAtTheConnectTimeOut) {
  test::SilentListener silent;
  HttpRequest req;
  req.method = "GET";
  req.url = silent.base_url() + "/";
  req.connect_timeout = 300ms;
  // Far above the 5 s limit, so an end in time is owed to the connect time-out and not to the read
  // time-out.
  req.read_timeout = 60000ms;
  qint64 ms = 0;
  HttpResponse r;
  ASSERT_TRUE(returns_within([&] { r = http_send(req); }, 20000, &ms));
  EXPECT_EQ(r.error, HttpResponse::Error::Connect);
  EXPECT_LT(ms, 5000);
}

TEST_F(BadNetworkTest, AnUnknownNameIsAConnectionFailure) {
  HttpRequest req;
  req.method = "GET";
  req.url = QStringLiteral("http://nowhere.test/");
  const HttpResponse r = http_send(req);
  EXPECT_EQ(r.error, HttpResponse::Error::Connect);
  // The caller gets the transport's wording for a failed lookup, not the resolver's own "Name or
  // service not known".
  EXPECT_NE(r.error_text.find("Couldn't resolve host name"), std::string::npos) << r.error_text;
}

// A stop cuts the call in flight short: the answer it waited for never comes, nothing is
// tried again and nothing goes to the second vendor.
TEST_F(BadNetworkTest, AStopEndsACallInFlightAndNothingIsRetriedOrFailedOver) {
  // With a key the second vendor could be asked, which gives the final check that it received
  // nothing its meaning.
  CONFIG.set("zhipu_api_key", "zp-badnet-0123456789");
  test::ScriptedReply hang;
  hang.hang = true;
  ds.set_default(DS_PATH, hang);
  ds.set_default(SEARCH_PATH, hang);
  ds.set_default("/v1/tools/fetch", hang);
  set_loopback_downloads_allowed(true);
  struct Case {
    const char* what;
    std::string path;
    std::function<void(const CancelToken*)> run;
  };
  const Case cases[] = {
      {"chat call", DS_PATH,
       [](const CancelToken* c) {
         DsCallOptions o;
         // 60 s is well past the 5 s limit below, so the call can only end in time through the
         // stop.
         o.timeout = 60;
         o.cancel = c;
         test::LogCapture log;
         EXPECT_EQ(_ds_call(user_messages(), o), (DsReply{DS_TEXT_STOPPED, {}, DsFailure::Stopped}));
         EXPECT_TRUE(log.contains("[DS调用] 已停止：调用方取消了本次调用"));  // a stop, not a failure of the lines
         EXPECT_FALSE(log.contains("网络或解析失败"));
       }},
      {"web search", SEARCH_PATH,
       [](const CancelToken* c) { EXPECT_EQ(_search_deepseek(QStringLiteral("某公司"), 10, c), QString()); }},
      {"page fetch", "/v1/tools/fetch",
       [](const CancelToken* c) { EXPECT_EQ(fetch_webpage(QStringLiteral("https://example.cn/a"), 60, c).text, QString()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fake vendor serves all cases and its count keeps growing, so each case is measured from
    // its own start: the chat call goes from 0 to 1, the search from 1 to 2, the fetch from 2 to
    // 3.
    const int before = ds.count();
    CancelToken cancel{false};
    std::thread stopper([&] {
      // The stop is raised only once this case's request has arrived, so it hits a call in flight
      // and not one that has yet to start.
      eventually([&] { return ds.count(c.path) > 0 && ds.count() > before; });
      cancel = true;
    });
    qint64 ms = 0;
    const bool ended = returns_within([&] { c.run(&cancel); }, 20000, &ms);
    // Joined before the assertion: a failed ASSERT leaves the function, and destroying a thread
    // that is still joinable ends the whole program.
    stopper.join();
    ASSERT_TRUE(ended);
    EXPECT_LT(ms, 5000);
    EXPECT_EQ(ds.count(), before + 1);  // asked once, never again
  }
  EXPECT_EQ(zp.count(), 0);
  set_loopback_downloads_allowed(false);
}

TEST_F(BadNetworkTest, AStoppedWriterEndsWhileItsNameLookupHangs) {
  CONFIG.set("deepseek_api_base", "https://api.stall");  // a key goes only over https
  Timings t = timings();
  // Keeps the stream's own time-out out of play, so the writer can end within 5 s only because of
  // stop().
  t.stream_timeout = 60000ms;
  set_timings(t);
  auto w = std::make_unique<AIWorker>(1, user_messages(), false);
  w->start();
  ASSERT_TRUE(eventually([&] { return resolver.state->stalled.load() > 0; }));
  w->stop();
  EXPECT_TRUE(w->wait(5000));
  // A running worker that is deleted stops first; the deleting thread is not held.
  auto w2 = std::make_unique<AIWorker>(2, user_messages(), false);
  w2->start();
  // The first writer's lookup is still in the count, hence more than 1 for the second.
  ASSERT_TRUE(eventually([&] { return resolver.state->stalled.load() > 1; }));
  qint64 ms = 0;
  // Qt aborts the program when a running QThread object is destroyed, so the worker's destructor
  // has to deal with the hanging thread itself, and without waiting for the lookup.
  ASSERT_TRUE(returns_within([&] { w2.reset(); }, 20000, &ms));
  EXPECT_LT(ms, 5000);
}

// Answers of every size a real service never sends end as failures, not as memory use.
TEST_F(BadNetworkTest, AnswersPastTheirCapEndAsFailures) {
  // 50 << 20 is 52,428,800 bytes, or 50 MiB.
  const std::string huge(50u << 20, 'x');
  CONFIG.set("zhipu_api_key", "zp-badnet-0123456789");
  ds.set_default(DS_PATH, test::json_reply(200, huge));
  ds.set_default(SEARCH_PATH, test::json_reply(200, huge));
  zp.set_default(ZP_PATH, test::json_reply(200, huge));
  test::LogCapture log;
  EXPECT_EQ(_ds_call(user_messages()).answer, DS_TEXT_BUSY);
  EXPECT_TRUE(log.contains("[DS调用] 网络或解析失败：answer too large"));
  EXPECT_EQ(_search_deepseek(QStringLiteral("某公司")), QString());
  // Both vendors have a key and an oversized answer, so neither can supply a result and the read
  // comes back empty.
  EXPECT_FALSE(_ocr_engines(ojson::array({ojson{{"type", "text"}, {"text", "识别"}}}), "fields"));
  // The stream: one line that never ends.
  test::ScriptedReply endless;
  endless.streamed = true;
  endless.content_type = "text/event-stream";
  // No line break ever arrives, so a reader that checks sizes only on complete lines would go on
  // collecting; the limit has to cover the unfinished line too.
  endless.pieces = {{0ms, "data: " + huge}};
  ds.push(DS_PATH, endless);
  AIWorker w(5, user_messages(), false);
  QString error;
  // A direct connection runs the lambda in the worker's thread. A queued one would need this
  // thread's event loop, which is blocked in wait(). Once wait() has returned, `error` can be read
  // without a lock.
  QObject::connect(&w, &AIWorker::failed, &w, [&](int, const QString& e) { error = e; }, Qt::DirectConnection);
  w.start();
  ASSERT_TRUE(w.wait(20000));
  EXPECT_EQ(error, QStringLiteral("网络连接超时或中断，请检查网络！"));
}

TEST_F(BadNetworkTest, AddressesAreSentInTheirEncodedForm) {
  set_loopback_downloads_allowed(true);
  test::FakeVendor web;
  web.start();
  // A 404 is enough, since only the address that was asked for is checked.
  web.set_default("/files/annual report.pdf", test::json_reply(404, ""));
  web.set_default("/files/年报.pdf", test::json_reply(404, ""));
  test::LogCapture log;
  fetch_webpage(web.base_url() + QStringLiteral("/files/annual report.pdf"));
  fetch_webpage(web.base_url() + QStringLiteral("/files/年报.pdf"));
  const auto reqs = web.requests();
  // Must stop here on a mismatch because the lines below index the list; the log is printed to
  // show why a request was not made.
  ASSERT_EQ(reqs.size(), 2u) << log.lines().join('\n').toStdString();
  EXPECT_EQ(reqs[0].target, "/files/annual%20report.pdf");
  // The two characters are six bytes in UTF-8, E5 B9 B4 and E6 8A A5, and each byte is escaped on
  // its own. The space above becomes %20.
  EXPECT_EQ(reqs[1].target, "/files/%E5%B9%B4%E6%8A%A5.pdf");
  EXPECT_FALSE(log.contains("bad/illegal format"));
  set_loopback_downloads_allowed(false);
}

TEST_F(BadNetworkTest, KeysAreTrimmedAndAKeyWithALineBreakIsNeverSent) {
  ds.set_default(DS_PATH, test::chat_reply("答"));
  // Blanks in front and a line end behind, as a pasted key may have. The header must then hold
  // exactly the bare key.
  CONFIG.set("deepseek_api_key", std::string("  ") + DS_KEY + "\r\n");
  EXPECT_EQ(_ds_call(user_messages()).answer, QStringLiteral("答"));
  ASSERT_EQ(ds.count(DS_PATH), 1);
  EXPECT_EQ(ds.requests(DS_PATH).at(0).header("Authorization"), std::string("Bearer ") + DS_KEY);

  // This line break is inside the value, where trimming does not reach; sent as it stands, it
  // would begin a second header line.
  const std::string injected = std::string(DS_KEY) + "\r\nX-Injected: yes";
  CONFIG.set("deepseek_api_key", injected);
  test::LogCapture log;
  EXPECT_EQ(_ds_call(user_messages()).answer, DS_TEXT_BUSY);
  EXPECT_EQ(ds.count(DS_PATH), 1);  // nothing more reached the service
  for (const QString& line : log.lines()) EXPECT_FALSE(line.contains("0123456789abcdef")) << line.toStdString();
}

// A download goes to the addresses the rule allows; it is refused only when none is left.
TEST_F(BadNetworkTest, ADownloadIsRefusedOnlyWhenNoAllowedAddressIsLeft) {
  set_loopback_downloads_allowed(true);
  test::FakeVendor web;
  web.start();
  web.set_default("/doc", test::json_reply(200, "正文"));
  resolver.answer("mixed.test", {"10.255.255.1", "127.0.0.1"});
  resolver.answer("private.test", {"10.255.255.1", "192.168.1.9"});
  const QString port = QString::number(web.port());
  HttpRequest req;
  req.method = "GET";
  req.refuse_private_peers = true;
  req.connect_timeout = 3000ms;
  req.url = "http://mixed.test:" + port + "/doc";
  HttpResponse r = http_send(req);
  EXPECT_EQ(r.error, HttpResponse::Error::None) << r.error_text;
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "正文");
  req.url = "http://private.test:" + port + "/doc";
  r = http_send(req);
  EXPECT_EQ(r.error, HttpResponse::Error::Refused);
  // Still the one request for mixed.test; the refused download did not reach the server.
  EXPECT_EQ(web.count(), 1);
  set_loopback_downloads_allowed(false);
}

TEST(PrivateAddresses, TheRangesThatNeverLeaveTheSite) {
  const std::pair<const char*, bool> cases[] = {
      {"8.8.8.8", false},        {"10.1.2.3", true},        {"127.0.0.1", true},       {"172.16.0.1", true},
      {"172.32.0.1", false},     {"192.168.0.1", true},     {"169.254.1.1", true},     {"100.64.0.1", true},
      {"192.0.0.8", true},       {"192.0.2.1", false},      {"198.18.0.1", true},      {"198.19.255.255", true},
      {"198.20.0.1", false},     {"224.0.0.1", true},       {"::1", true},             {"fc00::1", true},
      {"fe80::1", true},         {"fec0::1", true},         {"feff::1", true},         {"ff02::1", true},
      {"::ffff:10.0.0.1", true}, {"64:ff9b::a00:1", true},  {"64:ff9b::c0a8:101", true}, {"64:ff9b::808:808", false},
      {"2001:4860::8888", false},
  };
  for (const auto& [address, is_private] : cases) EXPECT_EQ(is_private_address(address), is_private) << address;
}

TEST_F(BadNetworkTest, OnlyKeysAreMaskedNotWordsThatHoldSk) {
  // "risk-", "desk-" and "task-" all contain "sk-", but with a letter in front, so they stay
  // whole. A real key keeps its first and last four characters after the prefix: abcdefghijklmnop
  // becomes abcd****mnop.
  const std::pair<QString, QString> cases[] = {
      {"…/risk-assessment-2024.pdf", "…/risk-assessment-2024.pdf"},
      {"desk-top-organizer-2024 and task-management-suite", "desk-top-organizer-2024 and task-management-suite"},
      {"key sk-abcdefghijklmnop end", "key sk-abcd****mnop end"},
      {"(sk-abcdefghijklmnop)", "(sk-abcd****mnop)"},
      {"Bearer abcdefghijklmnop", "Bearer abcd****mnop"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(scrub_secrets(in), out) << in.toStdString();
  // The configured key is masked wherever it stands.
  EXPECT_FALSE(scrub_secrets(QStringLiteral("x") + DS_KEY).contains("0123456789abcdef"));
}

TEST_F(BadNetworkTest, AContentListThatCannotBeWrittenIsAFailedReadNotAnError) {
  // The bytes FF and FE occur nowhere in valid UTF-8, so the request body cannot be written as
  // JSON. That error has to end inside the call as an empty result and a log line.
  const ojson bad = ojson::array({ojson{{"type", "text"}, {"text", std::string("\xff\xfe broken")}}});
  test::LogCapture log;
  std::optional<ojson> res;
  EXPECT_NO_THROW(res = _ocr_engines(bad, "fields"));
  EXPECT_FALSE(res);
  EXPECT_TRUE(log.contains("[OCR全线崩溃] 双引擎均失败"));
}

}  // namespace
}  // namespace vm
