// Page text as evidence: PDF downloads, the vendor's fetch tool and the page batch.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QElapsedTimer>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <atomic>
#include <functional>
#include <thread>

#include "ai/ai_http.h"
#include "core/config_store.h"
#include "core/text.h"
#include "ai/page_fetch.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using namespace std::chrono_literals;
const std::string FETCH_PATH = "/v1/tools/fetch";

// A PDF whose page i carries the text "PAGE<i>".
std::string make_pdf(int pages) {
  QByteArray bytes;
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buf);
    writer.setPageSize(QPageSize(QPageSize::A6));
    QPainter p(&writer);
    for (int i = 1; i <= pages; ++i) {
      if (i > 1) writer.newPage();
      p.drawText(100, 200, QStringLiteral("PAGE%1").arg(i));
    }
  }
  return bytes.toStdString();
}

test::ScriptedReply pdf_reply(const std::string& body, int status = 200) {
  test::ScriptedReply r;
  r.status = status;
  r.body = body;
  r.content_type = "application/pdf";
  return r;
}

// Polls `pred` until it holds or `ms` pass; any thread.
bool eventually(const std::function<bool()>& pred, int ms = 20000) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

class FetchTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    set_loopback_downloads_allowed(true);
    ds.start();
    web.start();
    CONFIG.set("deepseek_api_key", "sk-fetch-key-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  }
  void TearDown() override {
    ds.stop();
    web.stop();
    set_loopback_downloads_allowed(false);
  }
  QString web_url(const QString& path) const { return web.base_url() + path; }
  test::FakeVendor ds, web;
};

TEST_F(FetchTest, PdfPathReadsTheFirstFivePages) {
  web.push("/files/report.PDF", pdf_reply(make_pdf(8)));
  test::LogCapture log;
  const PageText page = fetch_webpage(web_url("/files/report.PDF") + "?v=2");
  EXPECT_EQ(page.title, QString());
  for (int i = 1; i <= 5; ++i) EXPECT_TRUE(page.text.contains(QStringLiteral("PAGE%1").arg(i))) << i;
  EXPECT_FALSE(page.text.contains("PAGE6"));
  EXPECT_TRUE(log.contains("[PDF本地抓取] 发现黄金文件，正在下载："));
  EXPECT_TRUE(log.contains("[PDF本地抓取] 成功提取 "));
  const auto req = web.requests().at(0);
  EXPECT_EQ(req.method, "GET");
  EXPECT_EQ(req.header("User-Agent"), "Mozilla/5.0 (Windows NT 10.0; Win64; x64)");
  EXPECT_EQ(req.header("Authorization"), "");
  EXPECT_EQ(ds.count(), 0);
}

TEST_F(FetchTest, PdfPathFailures) {
  struct Case {
    const char* name;
    test::ScriptedReply reply;
    const char* log_part;  // nullptr: no failure line
  };
  const std::vector<Case> cases = {
      {"not_found", pdf_reply("missing", 404), nullptr},
      {"not_a_pdf", pdf_reply("<html>this is no pdf</html>"), "[PDF本地抓取异常] "},
      {"no_text_layer", pdf_reply(make_pdf(0)), nullptr},
      {"fifty_megabytes", pdf_reply(std::string(50u << 20, 'x')), "[PDF本地抓取异常] "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    web.push("/doc.pdf", c.reply);
    test::LogCapture log;
    const PageText page = fetch_webpage(web_url("/doc.pdf"));
    EXPECT_EQ(page.text, QString());
    if (c.log_part) {
      EXPECT_TRUE(log.contains(c.log_part)) << log.lines().join("\n").toStdString();
    } else {
      EXPECT_FALSE(log.contains("异常"));
    }
  }
  EXPECT_EQ(ds.count(), 0);  // a failed PDF never goes to the fetch tool
}

TEST_F(FetchTest, DownloadsRefusePrivatePeersUnlessAllowed) {
  set_loopback_downloads_allowed(false);
  web.push("/doc.pdf", pdf_reply(make_pdf(1)));
  test::LogCapture log;
  EXPECT_EQ(fetch_webpage(web_url("/doc.pdf")).text, QString());
  EXPECT_EQ(web.count(), 0);
  EXPECT_TRUE(log.contains("[PDF本地抓取异常] "));
  set_loopback_downloads_allowed(true);

  // Redirects are followed within the cap, and only to http or https.
  auto redirect = [](const std::string& to) {
    test::ScriptedReply r = test::json_reply(302, "");
    r.headers = {{"Location", to}};
    return r;
  };
  web.push("/old.pdf", redirect("/doc.pdf"));
  web.push("/doc.pdf", pdf_reply(make_pdf(1)));
  EXPECT_TRUE(fetch_webpage(web_url("/old.pdf")).text.contains("PAGE1"));
  web.set_default("/loop.pdf", redirect("/loop.pdf"));
  EXPECT_EQ(fetch_webpage(web_url("/loop.pdf")).text, QString());
  EXPECT_EQ(web.count("/loop.pdf"), 1 + DOWNLOAD_MAX_REDIRECTS);
  web.push("/ftp.pdf", redirect("ftp://127.0.0.1/doc.pdf"));
  EXPECT_EQ(fetch_webpage(web_url("/ftp.pdf")).text, QString());
  EXPECT_EQ(fetch_webpage("ftp://files.example.cn/doc.pdf").text, QString());
}

TEST_F(FetchTest, FetchToolPath) {
  const std::string long_text(5000, 'a');
  ds.push(FETCH_PATH, test::json_reply(200, ojson{{"content", ""}, {"data", long_text}}.dump()));
  ds.push(FETCH_PATH, test::json_reply(200, R"({"content":"页面正文"})"));
  ds.push(FETCH_PATH, test::json_reply(403, R"({"content":"不算"})"));
  ds.push(FETCH_PATH, test::json_reply(200, "not json"));
  ds.push(FETCH_PATH, test::json_reply(200, std::string(50u << 20, ' ')));
  EXPECT_EQ(fetch_webpage("https://factory.example.cn/about").text, QString(4000, 'a'));
  EXPECT_EQ(fetch_webpage("https://factory.example.cn/about", 5).text, "页面正文");
  EXPECT_EQ(fetch_webpage("https://factory.example.cn/about").text, QString());
  test::LogCapture log;
  EXPECT_EQ(fetch_webpage("https://factory.example.cn/about").text, QString());
  EXPECT_EQ(fetch_webpage("https://factory.example.cn/about").text, QString());
  EXPECT_EQ(log.count("[官方Fetch接口异常] https://factory.example.cn/about -> "), 2);
  const auto req = ds.requests(FETCH_PATH).at(0);
  EXPECT_EQ(req.body, R"({"url":"https://factory.example.cn/about"})");
  EXPECT_EQ(req.header("Authorization"), "Bearer sk-fetch-key-00001111");

  const int before = ds.count();
  EXPECT_EQ(fetch_webpage("https://www.baidu.com/s?wd=x").text, QString());  // junk: no request
  CONFIG.set("deepseek_api_key", "");
  EXPECT_EQ(fetch_webpage("https://factory.example.cn/about").text, QString());  // no key: no request
  EXPECT_EQ(ds.count(), before);
}

TEST_F(FetchTest, BatchKeepsLongPagesInCompletionOrder) {
  // The slow page answers only once the other three have been asked for, and then after a
  // margin of seconds: the order holds at any machine speed.
  test::ScriptedReply by_url;
  by_url.body_fn = [this](const httplib::Request& r) {
    const std::string url = ojson::parse(r.body)["url"];
    if (url.find("slow") != std::string::npos) {
      eventually([&] { return ds.count(FETCH_PATH) == 4; });
      std::this_thread::sleep_for(1500ms);
      return ojson{{"content", std::string(151, 's')}}.dump();
    }
    const bool short_page = url.find("short") != std::string::npos;
    return ojson{{"content", std::string(short_page ? 150 : 200, 'f')}}.dump();
  };
  ds.set_default(FETCH_PATH, by_url);
  const std::vector<QString> urls = {"https://a.example.cn/slow", "https://b.example.cn/fast",
                                     "https://c.example.cn/short", "https://b.example.cn/fast"};
  const auto pages = fetch_pages_batch(urls, 2, 20, 60);
  ASSERT_EQ(pages.size(), 3u);
  EXPECT_EQ(pages[0].url, "https://b.example.cn/fast");
  EXPECT_EQ(pages[1].url, "https://b.example.cn/fast");
  EXPECT_EQ(pages[2].url, "https://a.example.cn/slow");
  EXPECT_EQ(cp_len(pages[2].text), 151);
  EXPECT_EQ(ds.count(FETCH_PATH), 4);
  EXPECT_TRUE(fetch_pages_batch({}).empty());
}

TEST_F(FetchTest, BatchStopsCollectingAtItsTotalTimeout) {
  // "/late" answers when the test says so; every other page at once.
  std::atomic<bool> answer_late{false};
  test::ScriptedReply by_url;
  by_url.body_fn = [&](const httplib::Request& r) {
    const std::string url = ojson::parse(r.body)["url"];
    if (url.find("/late") != std::string::npos) eventually([&] { return answer_late.load(); }, 60000);
    return ojson{{"content", std::string(200, 'q')}}.dump();
  };
  ds.set_default(FETCH_PATH, by_url);
  test::LogCapture log;

  // The late page finishes after the 1 s collection window (by seconds) and well within the
  // grace: it is dropped, and no time-out is reported.
  Timings t;
  t.batch_grace = 60000ms;
  set_timings(t);
  std::thread late([&] {
    std::this_thread::sleep_for(3000ms);  // past the window, however slow the start
    answer_late = true;
  });
  auto pages = fetch_pages_batch({"https://a.example.cn/1", "https://b.example.cn/late"}, 2, 60, 1.0);
  late.join();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].url, "https://a.example.cn/1");
  EXPECT_FALSE(log.contains("[批量抓取] 异常："));

  // Nothing more finishes within window and grace: the time-out line, pages kept so far,
  // and the call still waits for the running fetch, which is let go only after the line.
  answer_late = false;
  t.batch_grace = 200ms;
  set_timings(t);
  std::atomic<bool> released{false};
  std::thread release([&] {
    eventually([&] { return log.contains("[批量抓取] 异常："); }, 60000);
    released = true;
    answer_late = true;
  });
  pages = fetch_pages_batch({"https://a.example.cn/1", "https://b.example.cn/late"}, 2, 60, 0.3);
  const bool waited_for_the_fetch = released.load();
  release.join();
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_TRUE(log.contains("[批量抓取] 异常："));
  EXPECT_TRUE(waited_for_the_fetch);
  set_timings(Timings{});
}

}  // namespace
}  // namespace vm
