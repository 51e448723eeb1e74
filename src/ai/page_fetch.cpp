/*
 * Fetches the readable text of web pages, one at a time or as a batch under a common time limit.
 * fetch_webpage picks the route: PDF links are downloaded and read locally through Poppler, other
 * links go to the service's fetch endpoint. fetch_pages_batch runs it on a pool of its own, where
 * jobs push their results into a queue guarded by a mutex and the calling thread takes them out.
 * Pages therefore come back in the order they finished, not in the order of the URLs.
 */
#include "ai/page_fetch.h"

#include <poppler-qt6.h>

#include <QFuture>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "ai/ai_http.h"
#include "ai/ai_tools.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"

namespace vm {
namespace {

constexpr int PAGE_TEXT_LIMIT = 4000;
constexpr int PDF_PAGES_READ = 5;

// The text of the first pages of a PDF held in memory; throws when it is not a PDF.
QString pdf_text(const QByteArray& bytes) {
  std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(bytes);
  if (!doc || doc->isLocked()) throw std::runtime_error("not a readable PDF document");
  QStringList parts;
  // A 3-page document is read whole, a 40-page one only up to its fifth page.
  const int pages = std::min(doc->numPages(), PDF_PAGES_READ);
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<Poppler::Page> page = doc->page(i);
    if (!page) continue;
    // A null rectangle asks Poppler for the text of the whole page.
    const QString t = page->text(QRectF());
    if (!t.isEmpty()) parts << t;
  }
  return parts.join(QLatin1Char('\n'));
}

PageText fetch_pdf(const QString& url, double timeout, const CancelToken* cancel) {
  ai_log(QStringLiteral("[PDF本地抓取] 发现黄金文件，正在下载：") + url);
  try {
    HttpRequest req;
    req.method = "GET";
    req.url = url;
    req.headers = {{"User-Agent", "Mozilla/5.0 (Windows NT 10.0; Win64; x64)"}};
    req.connect_timeout = req.read_timeout = seconds_to_ms(timeout);
    // This request goes straight to the host the URL names and on to wherever it redirects, so it
    // carries limits on redirects, body size and private peers that the tool route does not set.
    req.max_redirects = DOWNLOAD_MAX_REDIRECTS;
    req.max_body_bytes = PDF_MAX_BYTES;
    req.refuse_private_peers = true;
    req.cancel = cancel;
    const HttpResponse resp = http_send(req);
    if (!resp.ok()) throw std::runtime_error(resp.error_text);
    if (resp.status != 200) return {};
    const QString text = pdf_text(QByteArray::fromStdString(resp.body));
    // A PDF made only of scanned images has no text layer and ends here as an empty result.
    if (py_strip(text).isEmpty()) return {};
    ai_log(QStringLiteral("[PDF本地抓取] 成功提取 %1 字").arg(cp_len(text)));
    return PageText{QString(), cp_left(text, PAGE_TEXT_LIMIT)};
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[PDF本地抓取异常] ") + url + QStringLiteral(" -> ") + error_text(e));
    return {};
  }
}

PageText fetch_through_tool(const QString& url, double timeout, const CancelToken* cancel) {
  const QString key = CONFIG.get_string("deepseek_api_key");
  if (key.isEmpty()) return {};
  try {
    HttpRequest req;
    req.url = deepseek_api_base() + QStringLiteral("/v1/tools/fetch");
    req.headers = bearer_json_headers(key);
    req.body = ojson{{"url", url.toStdString()}}.dump();
    req.connect_timeout = req.read_timeout = seconds_to_ms(timeout);
    req.max_body_bytes = FETCH_ANSWER_MAX_BYTES;
    req.cancel = cancel;
    const HttpResponse resp = http_send(req);
    if (!resp.ok()) throw std::runtime_error(resp.error_text);
    if (resp.status != 200) return {};
    const ojson data = ojson::parse(resp.body);
    if (!data.is_object()) throw std::runtime_error("fetch answer is not an object");
    // The text is looked for under "content" first and under "data" when that gives nothing; an
    // absent key reads as null instead of throwing.
    QString text = json_text(data.value("content", ojson()));
    if (text.isEmpty()) text = json_text(data.value("data", ojson()));
    if (text.isEmpty()) return {};
    return PageText{QString(), cp_left(text, PAGE_TEXT_LIMIT)};
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[官方Fetch接口异常] ") + url + QStringLiteral(" -> ") + error_text(e));
    return {};
  }
}

}  // namespace

PageText fetch_webpage(const QString& url, double timeout, const CancelToken* cancel) {
  if (_looks_like_junk(url) || is_cancelled(cancel)) return {};
  // The match ignores case and may sit anywhere in the URL, so a link ending in "/a.PDF?x=1" takes
  // the PDF route too.
  if (url.toLower().contains(QLatin1String(".pdf"))) return fetch_pdf(url, timeout, cancel);
  return fetch_through_tool(url, timeout, cancel);
}

std::vector<FetchedPage> fetch_pages_batch(const std::vector<QString>& urls, int max_workers, double per_timeout,
                                           double total_timeout, const CancelToken* cancel) {
  std::vector<FetchedPage> out;
  if (urls.empty()) return out;
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();

  struct Done {
    // Position in urls, needed to find the URL again because results arrive out of order.
    std::size_t index;
    PageText page;
    QString error;
  };
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::deque<Done> done;
  };
  // Each job holds its own reference, so the queue lives as long as the last job that may still
  // push to it.
  auto shared = std::make_shared<Shared>();

  QThreadPool pool;
  pool.setMaxThreadCount(std::max(1, max_workers));
  for (std::size_t i = 0; i < urls.size(); ++i) {
    const QString url = urls[i];
    (void)QtConcurrent::run(&pool, [shared, i, url, per_timeout, cancel] {
      Done d{i, {}, {}};
      // A standard exception is carried back as text, so the job still pushes a result; the
      // collector counts results and would otherwise wait for this one until the deadline.
      try {
        d.page = fetch_webpage(url, per_timeout, cancel);
      } catch (const std::exception& e) {
        d.error = error_text(e);
      }
      std::lock_guard<std::mutex> g(shared->m);
      shared->done.push_back(std::move(d));
      shared->cv.notify_all();
    });
  }

  // Two deadlines apply. With a total of 10 s and a grace of 2 s, the collector sleeps until
  // second 12 at the latest, but a page taken out at second 11 is past the first deadline and ends
  // the loop unused.
  const auto collect_until = start + seconds_to_ms(total_timeout);
  const auto wait_until = collect_until + timings().batch_grace;
  std::size_t taken = 0;
  while (taken < urls.size()) {
    Done d;
    {
      std::unique_lock<std::mutex> lk(shared->m);
      // The predicate covers both spurious wakeups and results queued before the wait began; false
      // means the queue was still empty at the deadline.
      if (!shared->cv.wait_until(lk, wait_until, [&] { return !shared->done.empty(); })) {
        ai_log(QStringLiteral("[批量抓取] 异常：等待超时，%1 个页面未完成").arg(urls.size() - taken));
        break;
      }
      d = std::move(shared->done.front());
      shared->done.pop_front();
    }
    // Counted before the page is judged, so failed and short pages also bring the loop to its end.
    ++taken;
    if (Clock::now() > collect_until) break;  // this page and every later one are dropped
    if (!d.error.isEmpty()) {
      log_error_detail(QStringLiteral("page fetch failed: ") + d.error);
      continue;
    }
    // Failed fetches come back with empty text and are dropped here along with pages of 150
    // characters or fewer.
    if (cp_len(d.page.text) > 150) out.push_back(FetchedPage{urls[d.index], d.page.title, d.page.text});
  }
  // Jobs still queued or running are waited for even after the loop gave up, so the call can
  // outlast total_timeout. No job uses the caller's cancel token after the return.
  pool.waitForDone();
  return out;
}

}  // namespace vm
