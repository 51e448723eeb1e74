/*
 * Sends queries to the search tool and turns the JSON hits into text blocks that end in a source
 * line. The parallel search splits a page budget over its queries, runs each through the single
 * search on a small pool and gathers the replies in query order. Failures travel as a flag in the
 * reply rather than as exceptions, so one failed query does not stop the others. The source lines
 * double as the count of results in the budget log. Apart from these, a label reader pulls single
 * values out of a model's answer and keeps its patterns in a cache behind a mutex.
 */
#include "ai/web_search.h"

#include <QFuture>
#include <QRegularExpression>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QHash>
#include <cmath>
#include <mutex>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "ai/ai_http.h"
#include "ai/ai_tools.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/text.h"
#include "core/timings.h"

namespace vm {
namespace {

bool is_line_boundary(char16_t c) {
  switch (c) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x1C: case 0x1D: case 0x1E:
    case 0x85: case 0x2028: case 0x2029:
      return true;
    default:
      return false;
  }
}

}  // namespace

int _count_search_pages(const QString& text) {
  static const QString marker = QStringLiteral("来源：");
  int n = 0;
  for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
    // The start of the text counts as a line start: "来源：a\n来源：b" gives 2, while "见来源：a" gives 0.
    const char16_t before = at == 0 ? u'\n' : text.at(at - 1).unicode();
    if (is_line_boundary(before)) ++n;
  }
  return n;
}

// The missing key and an already set cancel flag are answered before any request is built. Later
// errors are thrown inside the try block and end in the one handler, which logs them; a status
// other than 200 returns its code without a log line.
WebSearchReply search_deepseek_reply(const QString& query, int count, const CancelToken* cancel) {
  const auto failed = [](const QString& why) { return WebSearchReply{QString(), true, why}; };
  const QString key = CONFIG.get_string("deepseek_api_key");
  if (key.isEmpty()) return failed(QStringLiteral("未配置 API Key"));
  if (is_cancelled(cancel)) return failed(QStringLiteral("已停止"));
  try {
    ojson body = ojson::object();
    body["query"] = query.toStdString();
    body["max_results"] = count;
    HttpRequest req;
    req.url = deepseek_api_base() + QStringLiteral("/v1/tools/search");
    req.headers = bearer_json_headers(key);
    req.body = body.dump();
    req.connect_timeout = req.read_timeout = timings().web_search_timeout;
    req.max_body_bytes = 8u << 20;
    req.cancel = cancel;
    const HttpResponse resp = http_send(req);
    if (!resp.ok()) throw std::runtime_error(resp.error_text);
    if (resp.status != 200) return failed(QStringLiteral("HTTP %1").arg(resp.status));
    const ojson data = ojson::parse(resp.body);
    if (!data.is_object()) throw std::runtime_error("search answer is not an object");
    // A filled "data" goes before "results"; an empty or null "data" falls through to "results" if
    // that is there.
    ojson hits;
    if (data.contains("data") && json_truthy(data["data"]))
      hits = data["data"];
    else if (data.contains("results"))
      hits = data["results"];
    // No hits is a miss, not a failure: the reply is empty with `failed` left false.
    if (!json_truthy(hits)) return {};
    if (!hits.is_array()) throw std::runtime_error("search hits are not a list");
    QStringList blocks;
    // Caps the hits even if the answer holds more than were asked for; a negative count becomes 0
    // and so gives no blocks.
    const std::size_t limit = std::min<std::size_t>(hits.size(), std::size_t(std::max(count, 0)));
    for (std::size_t i = 0; i < limit; ++i) {
      const ojson& h = hits[i];
      // One malformed hit fails the whole search, and the blocks gathered before it are dropped.
      if (!h.is_object()) throw std::runtime_error("search hit is not an object");
      const QString title = json_text(h.value("title", ojson()));
      const QString url = json_text(h.value("url", ojson()));
      QString content = json_text(h.value("content", ojson()));
      if (content.isEmpty()) content = json_text(h.value("snippet", ojson()));
      // Skipped hits still use up the limit: with a count of 5 and two junk addresses among the
      // first five, at most three blocks come back.
      if (_looks_like_junk(url)) continue;
      if (title.isEmpty() && content.isEmpty()) continue;
      blocks << QStringLiteral("【") + title + QStringLiteral("】\n") + content + QStringLiteral("\n来源：") + url;
    }
    return {blocks.join(QStringLiteral("\n\n")), false, {}};
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[DeepSeek官方搜索异常] ") + error_text(e));
    return failed(error_text(e));
  }
}

QString _search_deepseek(const QString& query, int count, const CancelToken* cancel) {
  return search_deepseek_reply(query, count, cancel).text;
}

const SearchHit* find_hit(const SearchResults& results, const QString& query) {
  for (const auto& [q, hit] : results)
    if (q == query) return &hit;
  return nullptr;
}

SearchResults search_web_parallel(const std::vector<QString>& queries, int count, std::optional<double> total_budget,
                                  const CancelToken* cancel) {
  SearchResults out;
  if (queries.empty()) return out;
  const long long n = (long long)queries.size();
  // A budget that is absent, zero, negative or fractional (such as 18.5) is ignored: every query
  // then runs with the full `count`.
  const bool budget_on = total_budget && *total_budget > 0 && std::floor(*total_budget) == *total_budget;
  std::vector<QString> run = queries;
  int per_query = count;
  if (budget_on) {
    const long long budget = (long long)*total_budget;
    // The whole-number share of the budget, at least 1 and otherwise no more than `count`: 4
    // queries with a budget of 18 and a count of 10 get 18 / 4 = 4 each, 16 pages in all.
    per_query = int(std::max<long long>(1, std::min<long long>(count, budget / n)));
    // With more queries than pages only the first ones run: 20 queries on a budget of 18 leave 18
    // with one page each, and the last 2 get no entry in the results.
    if (n > budget) {
      run.resize(std::size_t(budget));
      per_query = 1;
    }
    const long long skipped = n - (long long)run.size();
    const QString note = skipped ? QStringLiteral("；%1 条查询因预算不足未发起").arg(skipped) : QString();
    ai_log(QStringLiteral("[搜索预算] %1 条查询 × 每条最多 %2 条 = 上限 %3 条（预算 %4%5）")
               .arg(run.size())
               .arg(per_query)
               .arg((long long)run.size() * per_query)
               .arg(budget)
               .arg(note));
  }

  // The tasks use the caller's `cancel` pointer, so the pool must be done before this function
  // returns; the token has to live that long.
  QThreadPool pool;
  pool.setMaxThreadCount(3);
  std::vector<QFuture<WebSearchReply>> tasks;
  tasks.reserve(run.size());
  for (const QString& q : run)  // fetch_one: one search with the per-query limit
    tasks.push_back(
        QtConcurrent::run(&pool, [q, per_query, cancel] { return search_deepseek_reply(q, per_query, cancel); }));
  for (std::size_t i = 0; i < run.size(); ++i) {
    // Waits for this query's task, so the entries follow the order of the queries, whichever
    // search ends first.
    const WebSearchReply reply = tasks[i].result();
    const QString& text = reply.text;
    const SearchHit hit{text, text.isEmpty() ? QStringLiteral("未命中") : QStringLiteral("DeepSeek原生"), reply.failed};
    bool placed = false;
    // A repeated query was searched again and took its own share of the budget; its later reply
    // replaces the earlier one, which keeps its place in the list.
    for (auto& [q, h] : out) {
      if (q == run[i]) {
        h = hit;
        placed = true;
        break;
      }
    }
    if (!placed) out.emplace_back(run[i], hit);
    if (budget_on)
      ai_log(QStringLiteral("[搜索预算] 「") + cp_left(run[i], 24) + QStringLiteral("」实得 ") +
             QString::number(_count_search_pages(text)) + QStringLiteral(" 条"));
  }
  pool.waitForDone();
  return out;
}

QString _pick(const QString& res, const QString& key) {
  static std::mutex cache_mutex;
  static QHash<QString, QRegularExpression> cache;  // one pattern per label
  QRegularExpression re;
  {
    std::lock_guard<std::mutex> g(cache_mutex);
    auto it = cache.find(key);
    if (it == cache.end())
      it = cache.insert(key, uregex(key + QStringLiteral("\\s*[=＝:：]\\s*([^\\n]{1,60})")));
    // Copied while the lock is held, because another thread's insert may move the cache's entries;
    // the matching then runs on the copy without the lock.
    re = *it;
  }
  const auto m = re.match(res);
  if (!m.hasMatch()) return QString();
  QString v = py_strip(m.captured(1));
  for (const QChar c : {QChar(u'<'), QChar(u'>'), QChar(u'《'), QChar(u'》'), QChar(u'"'), QChar(u'\''), QChar(u'`')})
    v.remove(c);
  // Trimmed a second time because removing the marks can lay spaces bare: "《 未知 》" becomes " 未知 ",
  // then "未知", which counts as a placeholder. Only a whole value is compared, so "未知品牌" is kept.
  v = py_strip(v);
  static const QStringList placeholders = {QStringLiteral("未知"), QStringLiteral("无"),     QStringLiteral("不详"),
                                           QStringLiteral("未提及"), QStringLiteral("-"), QStringLiteral("未查询")};
  return placeholders.contains(v) ? QString() : v;
}

}  // namespace vm
