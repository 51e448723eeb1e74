// The balance request against a fake vendor on 127.0.0.1: the result texts, the size cap,
// the time-out, the refusal of a key over plain http, and no key in the log.
#include <QString>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>

#include "core/config_store.h"
#include "core/timings.h"
#include "settings/balance_query.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// The fetches all use this one key, so a search of the log for it finds a leak wherever it was
// written.
const QString KEY = QStringLiteral("sk-test-4f1c2a9d8e7b6c5a");

// The server's handler runs on another thread than the test. The mutex, the condition variable and
// released_ let it hold back an answer until the fixture goes away.
class BalanceQueryTest : public test::WorkFolderTest {
 protected:
  BalanceQueryTest() {
    // 300 ms keeps the test with no answer short; the other timings have their defaults.
    Timings t;
    t.balance_query_timeout = ms(300);
    set_timings(t);
  }
  // A handler may still be waiting on cv_. It is let go before stop(), which could otherwise wait
  // for a handler that never returns. The inner block gives up the lock before the notify, so the
  // woken handler can take it at once.
  ~BalanceQueryTest() override {
    {
      std::lock_guard<std::mutex> g(m_);
      released_ = true;
    }
    cv_.notify_all();
    server_.stop();
    set_timings(Timings{});
  }

  // Serves /user/balance with `status` and `body`; a status of 0 answers only after the
  // test has ended (the request must give up first).
  void serve(int status, std::string body, std::string type = "application/json") {
    // status, body and type are copied into the handler, because it runs after serve() has
    // returned and its parameters are gone.
    server_.http().Get("/user/balance", [this, status, body, type](const httplib::Request& req, httplib::Response& res) {
      auth_ = req.get_header_value("Authorization");
      if (status == 0) {
        std::unique_lock<std::mutex> g(m_);
        // The condition covers both a wake-up without cause and a release that came before the
        // wait.
        cv_.wait(g, [this] { return released_; });
        return;
      }
      res.status = status;
      res.set_content(body, type);
    });
    // The route is in place before the server starts, and the config gets the address after that.
    server_.start();
    CONFIG.set("deepseek_balance_base", server_.base_url().toStdString());
  }

  test::LoopbackServer server_;
  // Written by the handler and read by the test once the fetch has returned, when the answer shows
  // that the handler is past this write.
  std::string auth_;
  std::mutex m_;
  std::condition_variable cv_;
  bool released_ = false;
};

struct Case {
  const char* name;
  int status;
  std::string body;
  QString result;
  bool logged;  // the catch-all path writes "[余额查询失败] "
};

// balance_result gives no value for an answer it cannot read, and the test reads that as
// NET_ERROR. FORMAT_ERROR is a value, so it does not count as logged.
TEST_F(BalanceQueryTest, EachAnswerGivesItsResultText) {
  // Apart from 401, the body decides and not the status: a 500 with a balance still gives "¥|2.5",
  // a 403 without one gives FORMAT_ERROR. Only the first entry counts, "110.00" is shortened to
  // 110, and CNY becomes ¥ while USD stays as it is.
  const std::vector<Case> cases = {
      {"401", 401, R"({"error":"bad key"})", "INVALID", false},
      {"CNY text", 200, R"({"is_available":true,"balance_infos":[{"currency":"CNY","total_balance":"110.00"}]})", "¥|110", false},
      {"USD number, second entry ignored", 200,
       R"({"balance_infos":[{"currency":"USD","total_balance":3.456},{"currency":"CNY","total_balance":"9"}]})",
       "USD|3.456", false},
      {"empty list", 200, R"({"balance_infos":[]})", "FORMAT_ERROR", false},
      {"403 with JSON", 403, R"({"error":{"message":"forbidden"}})", "FORMAT_ERROR", false},
      {"500 with a balance", 500, R"({"balance_infos":[{"currency":"CNY","total_balance":"2.5"}]})", "¥|2.5", false},
      {"not JSON", 502, "<html>Bad Gateway</html>", "NET_ERROR", true},
      {"amount not numeric", 200, R"({"balance_infos":[{"currency":"CNY","total_balance":"lots"}]})", "NET_ERROR", true},
      {"currency missing", 200, R"({"balance_infos":[{"total_balance":"1"}]})", "NET_ERROR", true},
  };
  for (const Case& c : cases) {
    QString why;
    const std::optional<QString> r = balance_result(c.status, c.body, &why);
    EXPECT_EQ(r.value_or(QStringLiteral("NET_ERROR")), c.result) << c.name;
    EXPECT_EQ(!r.has_value(), c.logged) << c.name;
  }
  // One real exchange: the key goes as bearer, and the log never holds it.
  test::LogCapture log;
  serve(200, cases[1].body);
  // The blanks around the key must be gone from the header, as they would make it a different
  // bearer token.
  EXPECT_EQ(fetch_deepseek_balance(QStringLiteral("  ") + KEY + QStringLiteral(" ")), QStringLiteral("¥|110"));
  EXPECT_EQ(auth_, "Bearer " + KEY.toStdString());
  EXPECT_FALSE(log.contains(KEY));
}

TEST_F(BalanceQueryTest, FailuresOnTheWayAreNetErrorsWithALogLineAndNoKey) {
  test::LogCapture log;
  serve(502, "<html>Bad Gateway</html>", "text/html");
  EXPECT_EQ(fetch_deepseek_balance(KEY), QStringLiteral("NET_ERROR"));
  EXPECT_TRUE(log.contains(QStringLiteral("[余额查询失败] ")));
  EXPECT_FALSE(log.contains(KEY));
}

// The handler holds its answer until the fixture is destroyed, so only the time-out can end this
// fetch. Exactly one log line is expected for it.
TEST_F(BalanceQueryTest, AnAnswerThatNeverComesIsANetError) {
  test::LogCapture log;
  serve(0, "");
  EXPECT_EQ(fetch_deepseek_balance(KEY), QStringLiteral("NET_ERROR"));
  EXPECT_EQ(log.count(QStringLiteral("[余额查询失败] ")), 1);
}

TEST_F(BalanceQueryTest, AHugeBodyIsCutOff) {
  server_.http().Get("/user/balance", [](const httplib::Request&, httplib::Response& res) {
    // One hundred pieces of 1 MiB would make a 100 MiB body if the client read it all.
    const std::string chunk(1 << 20, ' ');
    // The count is shared because the provider is stored as a copyable function, and a plain int
    // would be counted separately in each copy.
    auto sent = std::make_shared<int>(0);
    res.set_chunked_content_provider("application/json", [chunk, sent](size_t, httplib::DataSink& sink) {
      if ((*sent)++ >= 100) {
        sink.done();
        return true;
      }
      // Returns false once the client has hung up, which ends the transfer early.
      return sink.write(chunk.data(), chunk.size());
    });
  });
  server_.start();
  CONFIG.set("deepseek_balance_base", server_.base_url().toStdString());
  test::LogCapture log;
  EXPECT_EQ(fetch_deepseek_balance(KEY), QStringLiteral("NET_ERROR"));
  // A time-out or a body that is not JSON would give NET_ERROR too, so the log line is what shows
  // that the size cap ended it.
  EXPECT_TRUE(log.contains(QStringLiteral("TooLarge")));
}

TEST_F(BalanceQueryTest, TheKeyIsNotSentOverPlainHttpToAnotherHost) {
  test::LogCapture log;
  // Names under .invalid never resolve, so NET_ERROR alone would prove little; the word Refused in
  // the log shows that the request was turned down. The other tests use plain http on the loopback
  // address and are let through.
  CONFIG.set("deepseek_balance_base", "http://balance.example.invalid");
  EXPECT_EQ(fetch_deepseek_balance(KEY), QStringLiteral("NET_ERROR"));
  EXPECT_TRUE(log.contains(QStringLiteral("Refused")));
  EXPECT_FALSE(log.contains(KEY));
}

TEST(BalanceColourTest, ThresholdsAreInclusiveFromBelow) {
  const std::vector<std::pair<double, const char*>> cases = {
      {10.0, "success_border"}, {9.99, "warn_border"}, {0.5, "warn_border"}, {0.49, "danger_border"}, {-3.0, "danger_border"}};
  for (const auto& [amount, key] : cases) {
    EXPECT_EQ(balance_color_key(amount), QString::fromLatin1(key)) << amount;
    // A top-up is suggested for all amounts below 10, so at 9.99 as well as at 0.49: the warning
    // and the danger colour both go with it.
    EXPECT_EQ(balance_wants_top_up(amount), amount < 10.0) << amount;
  }
  // The result text reads back; a currency holding "|" stays whole.
  const auto v = parse_balance_result(QStringLiteral("A|B|12.5"));
  ASSERT_TRUE(v);
  // The text is split at its last "|", so "A|B|12.5" gives "A|B" and 12.5.
  EXPECT_EQ(v->currency, QStringLiteral("A|B"));
  EXPECT_DOUBLE_EQ(v->amount, 12.5);
  // The three error words have no "|", "¥|" has no amount, and "nan" is refused although it can be
  // read as a floating-point value.
  for (const char* err : {"INVALID", "NET_ERROR", "FORMAT_ERROR", "¥|nan", "¥|"})
    EXPECT_FALSE(parse_balance_result(QString::fromUtf8(err))) << err;
}

}  // namespace
}  // namespace vm
