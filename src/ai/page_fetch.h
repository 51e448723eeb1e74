#pragma once
// Readable text of web pages as research evidence: PDF files are downloaded and read
// here, other pages through the first vendor's fetch tool.
#include <QString>
#include <vector>

#include "ai/ai_http.h"

namespace vm {

struct PageText {
  QString title;  // always empty: neither path reports a title
  QString text;   // at most 4000 characters; empty when nothing usable was found
};

// Never fails outward; logs one line at most. `cancel` ends a fetch in flight soon after
// it is set (nothing comes back).
PageText fetch_webpage(const QString& url, double timeout = 15, const CancelToken* cancel = nullptr);

struct FetchedPage {
  QString url;
  QString title;
  QString text;
};

// Several pages side by side on `max_workers` threads; the pages with more than 150
// characters of text, in the order their fetches finished. Collection stops after
// `total_timeout` seconds; the call returns once every submitted fetch has ended.
std::vector<FetchedPage> fetch_pages_batch(const std::vector<QString>& urls, int max_workers = 2,
                                           double per_timeout = 10, double total_timeout = 25,
                                           const CancelToken* cancel = nullptr);

// Caps of what a page download may bring.
inline constexpr std::size_t PDF_MAX_BYTES = 32u << 20;
inline constexpr std::size_t FETCH_ANSWER_MAX_BYTES = 8u << 20;
inline constexpr int DOWNLOAD_MAX_REDIRECTS = 5;

}  // namespace vm
