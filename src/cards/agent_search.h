#pragma once
// The company research agent: one agent for one company, used on the thread that made it.
//
// The confirmation (`confirm_company`) turns a short company name and a contact's chat
// name into a registered full name, a short list for the user, or "not found": AI-written
// queries, one budgeted pass of parallel web searches, the name rules of
// company_name_rules.h, an AI judge, and an evidence gate that refuses a name the search
// text does not hold. The deep dig (`search_details`) then gathers the evidence on the
// confirmed company for the AI report.
//
// Threads: every operation runs on the caller's thread and calls the progress callback
// there. `stop` alone may come from any thread; it only sets an atomic flag, read at the
// dig's fixed points. The time budget runs on a monotonic clock from construction.
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "ai/page_fetch.h"

namespace vm {

// Statuses of a confirmation; the texts travel to the window, so their values are fixed.
inline const QString CONF_MATCH = QStringLiteral("MATCH");
inline const QString CONF_AMBIGUOUS = QStringLiteral("AMBIGUOUS");
inline const QString CONF_NOT_FOUND = QStringLiteral("NOT_FOUND");

struct ConfirmResult {
  QString status;
  QString full_name;       // with MATCH only
  QStringList candidates;  // with an AMBIGUOUS of the judge only
  QString evidence;        // what the status rests on
  bool operator==(const ConfirmResult&) const = default;
};

// One search of the confirmation or of the dig, as logged.
struct SearchLogEntry {
  QString query;
  QString results;  // "（无结果）" when the search brought nothing
  QString source;   // "未命中" when the search brought nothing
  bool operator==(const SearchLogEntry&) const = default;
};

// Evidence text and its source label; both empty when nothing usable was found (or when
// the research failed: see `AgentSearch::research_failed`).
using Research = std::pair<QString, QString>;

// What a research road tells when the research failed, and the fixed evidence that takes
// its place in a card's report: the research failed, which is not "nothing found".
inline const QString RESEARCH_FAILED_LINE =
    QStringLiteral("⚠️ 联网检索失败（搜索与 AI 服务均未返回结果），本次不写入情报缓存，下次会重新检索");
inline const QString RESEARCH_FAILED_TEXT = QStringLiteral(
    "【企业动态】本次联网检索失败（搜索与 AI 服务均未返回结果），未能获取该企业的近期动态，并非该企业没有动态。"
    "建议稍后重新深挖，或结合展会现场与企业老板直接沟通。");

using ProgressCallback = std::function<void(const QString&)>;

// What callers give after the company hint.
struct AgentSearchOptions {
  QString name_hint;
  QString full_name_hint;
  QString depth = QStringLiteral("normal");  // accepted; every depth researches alike
  ProgressCallback progress_callback;        // none: messages are dropped
  bool dynamic_only = false;                 // the dig asks only for recent activity
};

class AgentSearch {
 public:
  explicit AgentSearch(const QString& company_hint, AgentSearchOptions options = {});

  // The confirmation, at most once per agent. A full name of 6 or more characters is
  // taken as it is; otherwise one search pass and at most two AI requests decide.
  ConfirmResult confirm_company();
  // "【确认公司阶段的搜索记录】" and one block per query; empty before any search.
  QString get_confirm_log() const;
  // The deep dig on `full_name`, at most once per agent.
  Research search_details();
  // After `search_details`: the research failed. No search brought evidence and the AI
  // service gave no answer in its place (it failed, or the dig stopped before it), so the
  // result is empty and says nothing about the company. Callers tell the failure, store
  // nothing of it and never take it for "nothing found".
  bool research_failed() const { return _research_failed; }

  // From any thread: the dig ends at its next check.
  void stop();
  // True after `stop`, or once the budget is spent (reported on every such call).
  bool _should_stop();

  // --- steps of the confirmation
  QStringList _generate_queries();
  QString _confirm_collect(const QStringList& queries);
  std::optional<ConfirmResult> _confirm_rule_fallback(const QString& combined);
  std::optional<ConfirmResult> _confirm_unique_hit(const QString& cand, const QString& combined);
  std::optional<ConfirmResult> _confirm_anchor_hit(const QStringList& cands, const QString& combined,
                                                   const QString& core);
  ConfirmResult _confirm_llm_gate(const QString& combined);
  ConfirmResult _llm_judge(const QString& search_text);
  ConfirmResult _confirm_finish(const QString& status, const QString& full_name, const QStringList& candidates,
                                const QString& evidence) const;

  // --- steps of the dig
  // (search summary, source of its first block) of `detail_log`.
  std::pair<QString, QString> _combine_detail() const;

  QString company_hint;
  QString name_hint;
  QString full_name;  // callers write the confirmed name here before the dig
  QString depth;
  ProgressCallback progress;
  bool dynamic_only = false;
  std::vector<SearchLogEntry> log;
  std::vector<SearchLogEntry> detail_log;
  std::vector<FetchedPage> pages_fetched;

 private:
  QStringList _generate_dig_queries(const QString& environment);
  Research _execute_local_backup(const QStringList& queries, const QString& view_mode);
  // The deep research text; nothing when the call failed, or when it answered nothing
  // usable while the searches brought no evidence either.
  std::optional<QString> _try_official_search(const QStringList& queries);
  void report(const QString& message) const;
  // Some search of the dig brought a usable hit, or a page was read.
  bool _dig_has_evidence() const;
  // The empty result of a failed research, marked as failed.
  Research _failed_research();

  std::atomic<bool> _stop_flag{false};
  bool _confirm_searches_failed = false;  // a search of the confirmation failed
  int _dig_usable_hits = 0;
  bool _research_failed = false;
  std::chrono::steady_clock::time_point _start_ts;
  std::chrono::milliseconds _total_budget;
};

// The place of the working exhibition ("上海", "越南" …) that stands first in its name,
// else "全国".
QString research_region(const QString& exhibition);

}  // namespace vm
