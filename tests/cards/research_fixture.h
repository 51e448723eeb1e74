/*
 * Runs a research agent against one local FakeVendor that plays the AI service, the web search and
 * the page fetch, told apart by request path. A test scripts its data with hits, page and answer,
 * builds an agent, runs it, then reads back what was asked through searched, fetched, prompt_of
 * and body_of. Requests and progress lines can arrive on other threads, so the scripted maps and
 * the recorded progress share the mutex m. SetUp changes the global timings and settings, so the
 * agent must be created after it.
 */
#pragma once
// A research agent against fake vendors: AI answers by prompt marker, web search by
// query and page fetch by address, so nothing is resolved or sent out.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cards/agent_search.h"
#include "core/config_store.h"
#include "core/timings.h"
#include "qstring_print.h"
#include "support/fake_ai_vendors.h"
#include "support/work_folder.h"

namespace vm {
// GoogleTest finds this printer by the namespace of its argument, so it has to stay in vm and not
// move to vm::test.
inline void PrintTo(const ConfirmResult& r, std::ostream* os) {
  *os << "{" << r.status.toStdString() << ", " << r.full_name.toStdString() << ", ["
      << r.candidates.join("|").toStdString() << "], " << r.evidence.left(60).toStdString() << "}";
}
}  // namespace vm

namespace vm::test {

using namespace std::chrono_literals;

// The prompt markers of the agent's four AI requests.
inline const std::string CONFIRM_QUERIES = "请为公司【";
inline const std::string JUDGE = "任务：确认用户想找的是哪家公司。";
inline const std::string DIG_QUERIES = "你是顶级的商业情报调查员。";
// The marker stops at the opening bracket, so it matches whatever name follows in the prompt.
inline const std::string DEEP = "请帮我调查企业【";
inline const std::string CHAT = "/chat/completions";
inline const std::string SEARCH = "/v1/tools/search";
inline const std::string FETCH = "/v1/tools/fetch";

struct WebHit {
  std::string title, url, content;
};

class ResearchTest : public WorkFolderTest {
 protected:
  void SetUp() override {
    Timings t;
    t.ds_error_pause = 1ms;
    t.web_search_timeout = 10000ms;
    t.research_query_timeout = 10000ms;
    t.research_judge_timeout = 10000ms;
    t.research_deep_timeout = 10000ms;
    t.research_page_timeout = 10000ms;
    t.research_pages_total = 10000ms;
    t.batch_grace = 1000ms;
    set_timings(t);
    ds.start();
    // The settings come after ds.start(), since the address they point to belongs to the running
    // server.
    CONFIG.set("deepseek_api_key", "sk-research-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    // Unscripted AI requests fail over to a second vendor without a key: "【AI服务繁忙】…".
    ds.set_default(CHAT, json_reply(500, "{}"));
    ScriptedReply search;
    // The handler looks up the scripted hits when a request arrives, so a test may call hits after
    // SetUp has installed it; the same holds for page and the fetch handler.
    search.body_fn = [this](const httplib::Request& req) { return search_answer(req); };
    ds.set_default(SEARCH, search);
    ScriptedReply fetch;
    fetch.body_fn = [this](const httplib::Request& req) { return fetch_answer(req); };
    ds.set_default(FETCH, fetch);
  }
  void TearDown() override {
    ds.release();
    // The server must stop before the fixture is destroyed: its handlers use web and pages, which
    // are declared after ds and therefore destroyed before it.
    ds.stop();
    set_timings(Timings{});
  }

  // The hits the search tool gives for a query (cut to the request's max_results).
  void hits(const QString& query, std::vector<WebHit> list) {
    std::lock_guard<std::mutex> g(m);
    // The key is the exact query text, and a second call for the same query replaces the earlier
    // list.
    web[query.toStdString()] = std::move(list);
  }
  void page(const std::string& url, const QString& text) {
    std::lock_guard<std::mutex> g(m);
    pages[url] = text.toStdString();
  }
  // A request whose marker has no answer set gets the 500 reply from SetUp.
  void answer(const std::string& marker, const QString& text) {
    ds.set_default_for("", marker, chat_reply(text.toStdString()));
  }
  int asked(const std::string& marker) const { return ds.count_for("", marker); }
  // The queries the search tool was asked, with the result count each asked for.
  std::vector<std::pair<QString, int>> searched() const {
    std::vector<std::pair<QString, int>> out;
    for (const auto& r : ds.requests(SEARCH)) {
      const auto b = nlohmann::json::parse(r.body);
      out.emplace_back(QString::fromStdString(b["query"].get<std::string>()), b["max_results"].get<int>());
    }
    return out;
  }
  QStringList fetched() const {
    QStringList out;
    for (const auto& r : ds.requests(FETCH))
      out << QString::fromStdString(nlohmann::json::parse(r.body)["url"].get<std::string>());
    // Sorting makes the result independent of the order in which fetches arrive; an address
    // fetched twice still appears twice.
    out.sort();
    return out;
  }
  // Only the first matching request is returned, and an empty text if there was none; body_of
  // works alike and gives a null value.
  std::string prompt_of(const std::string& marker) const {
    for (const auto& r : ds.requests(CHAT))
      if (r.prompt.find(marker) != std::string::npos) return r.prompt;
    return {};
  }
  ojson body_of(const std::string& marker) const {
    for (const auto& r : ds.requests(CHAT))
      if (r.prompt.find(marker) != std::string::npos) return ojson::parse(r.body);
    return {};
  }

  // An agent whose progress lines are recorded, each with the thread it came on.
  AgentSearch agent(const QString& company, const QString& name = {}, const QString& full = {},
                    bool dynamic_only = false) {
    AgentSearchOptions o;
    o.name_hint = name;
    o.full_name_hint = full;
    o.dynamic_only = dynamic_only;
    // The callback holds a pointer to this fixture, so an agent must not report progress after the
    // test has ended.
    o.progress_callback = [this](const QString& msg) {
      std::lock_guard<std::mutex> g(m);
      progress << msg;
      // Pushed under the same lock as the message, so the thread at index i belongs to the
      // progress line at index i.
      progress_threads.push_back(std::this_thread::get_id());
    };
    return AgentSearch(company, o);
  }
  bool reported(const QString& part) const {
    std::lock_guard<std::mutex> g(m);
    for (const QString& p : progress)
      if (p.contains(part)) return true;
    return false;
  }

  FakeVendor ds;
  // Mutable because const readers such as reported have to lock it too.
  mutable std::mutex m;
  QStringList progress;
  std::vector<std::thread::id> progress_threads;

 private:
  std::string search_answer(const httplib::Request& req) {
    const auto b = nlohmann::json::parse(req.body);
    const std::string q = b["query"].get<std::string>();
    const std::size_t limit = b["max_results"].get<std::size_t>();
    nlohmann::json data = nlohmann::json::array();
    std::lock_guard<std::mutex> g(m);
    // An unscripted query is a successful search with an empty data list, not a failure. With five
    // scripted hits and max_results 3, the first three are sent.
    if (auto it = web.find(q); it != web.end())
      for (std::size_t i = 0; i < it->second.size() && i < limit; ++i)
        data.push_back({{"title", it->second[i].title}, {"url", it->second[i].url}, {"content", it->second[i].content}});
    return nlohmann::json{{"data", data}}.dump();
  }
  std::string fetch_answer(const httplib::Request& req) {
    const std::string url = nlohmann::json::parse(req.body)["url"].get<std::string>();
    std::lock_guard<std::mutex> g(m);
    const auto it = pages.find(url);
    // An address without a scripted page likewise gets a normal reply with empty content.
    return nlohmann::json{{"content", it == pages.end() ? std::string() : it->second}}.dump();
  }
  std::map<std::string, std::vector<WebHit>> web;
  std::map<std::string, std::string> pages;
};

inline QString S(const char* s) { return QString::fromUtf8(s); }

}  // namespace vm::test
