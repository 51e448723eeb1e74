#pragma once
// Web evidence through the first vendor's search tool: one search as titled blocks with
// their source lines, and several searches side by side under a page budget.
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "ai/ai_http.h"

namespace vm {

// One search: blocks "【title】\nbody\n来源：url" joined by an empty line, and whether the
// search itself failed (no key, no connection, an error status, an answer that could not be
// read, a cancel) rather than found nothing. A failure's text is empty and `error` says why
// (one log line at most); a search that found nothing is no failure.
// `cancel` ends a search in flight soon after it is set (a failure).
struct WebSearchReply {
  QString text;
  bool failed = false;
  QString error;
};
WebSearchReply search_deepseek_reply(const QString& query, int count = 10, const CancelToken* cancel = nullptr);
// The text of `search_deepseek_reply`: empty for a miss and for a failure alike.
QString _search_deepseek(const QString& query, int count = 10, const CancelToken* cancel = nullptr);

// The results of a search text: its lines that begin with "来源：" at their very first
// character; lines break at LF, CR, VT, FF, U+001C..U+001E, NEL, U+2028 and U+2029.
int _count_search_pages(const QString& text);

struct SearchHit {
  QString text;         // the search text, empty for a miss
  QString source;       // "DeepSeek原生" or "未命中"
  bool failed = false;  // the search failed: its "未命中" is no miss
  bool operator==(const SearchHit&) const = default;
};
// In the order of the queries that were run; a query given twice holds one entry.
using SearchResults = std::vector<std::pair<QString, SearchHit>>;
const SearchHit* find_hit(const SearchResults& results, const QString& query);

// Several searches on a pool of 3 threads. `total_budget` caps the result pages all
// queries may ask for together; it is in force only as a whole number above 0.
SearchResults search_web_parallel(const std::vector<QString>& queries, int count = 10,
                                  std::optional<double> total_budget = 18.0, const CancelToken* cancel = nullptr);

// One labelled value ("主营=…") out of a model's short profile answer; empty for
// placeholders such as "未知".
QString _pick(const QString& res, const QString& key);

}  // namespace vm
