#pragma once
// Web evidence moved into prompts: the page-block text of fetched pages, the addresses of
// a search text, the prompt digest and exhibition filter of an evidence text, and the page
// outline of the search panel. Pure functions: no state, no log lines.
#include <QString>
#include <QStringList>
#include <vector>

#include "ai/page_fetch.h"

namespace vm {

// One block a page, numbered from 1, joined by an empty line:
//   ━━━ 网页N：title ━━━   (the URL when the title is empty)
//   URL：url
//   正文：
//   the first 2500 characters of the text
// The first block that would bring the blocks past `max_total` characters ends the list.
QString format_pages_for_prompt(const std::vector<FetchedPage>& pages, int max_total = 14000);
// The addresses in input order, each once, at most `per_domain` a host key; addresses
// without a host are dropped.
QStringList dedup_urls(const QStringList& urls, int per_domain = 1);
// The address behind every "来源：http…" of a search text, up to the next white space.
QStringList extract_urls_from_text(const QString& text);
// Registry and business lines of each page (at most 12 a page, each at most 400
// characters), within about `limit` characters.
QString digest_evidence_for_prompt(const QString& text, int limit = 4000);
// The sentences that can open a talk about exhibiting: registry and site noise dropped,
// sentences with an action word or of more than 20 characters kept, one a line.
QString clean_search_text_for_exhibition(const QString& text);
// "共 P 页 · 原文 M 字", then "网页i：title" for the first `max_pages` page headers, or a
// notice that no page header was found.
QString search_evidence_outline(const QString& text, int max_pages = 8);

}  // namespace vm
