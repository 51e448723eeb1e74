/*
 * Settles which company a card belongs to, gathers what is known about it and ends the run with a
 * signal of the worker. The first method picks a query, confirms the name through a search agent
 * and hands a match to the second, which tries the sources in turn and stops at the first usable
 * one. The agent must be in the worker before that hand-over, since the second method takes it
 * from there. A stop is looked at after the confirmation and again after the research, and each
 * time it takes precedence over their outcome.
 */
#include "cards/card_search.h"

#include <memory>

#include "cards/agent_search.h"
#include "cards/card_archive.h"
#include "cards/lead_files.h"
#include "cards/pipeline_worker.h"
#include "cards/research_prefetch.h"
#include "cards/search_cache.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_record.h"

namespace vm {

namespace {
QString S(const char* utf8) { return QString::fromUtf8(utf8); }
}  // namespace

void CardSearch::_execute_search_pipeline(qint64 cid, const QString& full_name_arg) {
  // The most specific hint wins: full name, then company, then the person's name.
  const QString query = !w_.full_name_hint.isEmpty() ? w_.full_name_hint
                        : !w_.company_hint.isEmpty() ? w_.company_hint
                                                     : w_.name_hint;
  // Nothing to search for is no failure: the run finishes with empty text and passes back the full
  // name it was given.
  if (query.isEmpty()) {
    Q_EMIT w_.finished_all(cid, QString(), QString(), full_name_arg);
    return;
  }
  AgentSearchOptions opts;
  opts.name_hint = w_.name_hint;
  opts.full_name_hint = w_.full_name_hint;
  // The callback captures the worker and not `this`, so it does not depend on how long this object
  // lives.
  PipelineWorker* worker = &w_;
  opts.progress_callback = [worker, cid](const QString& msg) { Q_EMIT worker->progress(cid, msg); };
  // The company hint goes first here, unlike in `query`; the full name reaches the agent through
  // the options.
  auto agent = std::make_shared<AgentSearch>(!w_.company_hint.isEmpty() ? w_.company_hint : query, opts);
  w_._agent = agent;
  w_._attach_agent(agent);

  ConfirmResult r;
  // The length is in characters, not bytes: a hint of 5 still goes through `confirm_company`, one
  // of 6 is taken as confirmed.
  if (!w_.full_name_hint.isEmpty() && cp_len(w_.full_name_hint) >= 6) {
    r.status = CONF_MATCH;
    r.full_name = w_.full_name_hint;
    Q_EMIT w_.progress(cid, S("✅ 已有全称：") + r.full_name);
  } else {
    r = agent->confirm_company();
  }
  // Tested before the status is looked at, so a run stopped while confirming does not ask the user
  // to choose a company.
  if (w_.stop_requested()) {
    Q_EMIT w_.failed(cid, S("已停止"));
    return;
  }
  if (r.status == CONF_MATCH) {
    // `search_details` is called without a name, so the confirmed one is set on the agent first.
    agent->full_name = r.full_name;
    _process_match_status(cid, r.full_name);
  } else if (r.status == CONF_AMBIGUOUS) {
    _update_search_status(cid, S("ambiguous"));
    Q_EMIT w_.confirm_needed(cid, CONF_AMBIGUOUS, QString(), candidates_json(r.candidates), agent->get_confirm_log());
  } else {
    _update_search_status(cid, S("not_found"));
    Q_EMIT w_.confirm_needed(cid, CONF_NOT_FOUND, QString(), QString(), agent->get_confirm_log());
  }
}

void CardSearch::_process_match_status(qint64 cid, const QString& full_name) {
  AgentSearch& agent = *w_._agent;
  auto [lead_hit, lead_text] = _try_local_leads(full_name);
  // Measured after trimming: 49 characters are thrown away as no real lead, 50 are used.
  if (lead_hit && cp_len(py_strip(lead_text)) < 50) {
    log_line(S("[资产库拦截] 发现无效的历史资产库(%1字)，已强制废弃，启动全网搜索！").arg(cp_len(lead_text)));
    lead_hit = false;
  }
  if (lead_hit) {
    Q_EMIT w_.progress(cid, S("⚡ 已命中本地企业资产库，0.1秒极速建档！"));
    // The lead text is put in the search cache as well, and the run ends here without touching the
    // early research.
    _save_cache_to_db(full_name, lead_text, S("本地资产库"));
    Q_EMIT w_.finished_all(cid, lead_text, S("本地资产库"), full_name);
    return;
  }
  CacheHit cached = _try_cache(full_name);
  // A blank text or one with this marker is no usable evidence; clearing the flag sends the run
  // into the research branch below.
  if (cached.hit && (py_strip(cached.text).isEmpty() || cached.text.contains(S("<ds_safety>")))) {
    log_line("[缓存拦截] 发现无效的旧缓存，强制清除并重新全网搜索");
    cached.hit = false;
  }
  QString text, source;
  bool research_failed = false;
  if (cached.hit) {
    Q_EMIT w_.progress(cid, CACHE_HIT_LINE);
    text = cached.text;
    source = cached.source;
  } else {
    ResearchPrefetch& prefetch = *w_._prefetch;
    // The wait is bounded. If the early research is still not done after it, there is no result
    // and a new research starts.
    if (prefetch.running()) {
      Q_EMIT w_.progress(cid, S("⚡ 正在收尾提前抓取的证据…"));
      prefetch.wait_for(timings().pipeline_prefetch_wait);
    }
    const std::optional<PrefetchResult> early = prefetch.result();
    // The early research ran before the name was settled, so its result counts only when it was
    // made for exactly this company.
    const bool early_fits = early && early->full_name == full_name;
    if (early_fits && early->failed) {
      // The early research has just failed: the run tells it rather than trying again now.
      research_failed = true;
    } else if (early_fits && !early->text.isEmpty()) {
      Q_EMIT w_.progress(cid, S("⚡ 已命中提前抓取的证据，直接成稿"));
      text = early->text;
      source = early->source.isEmpty() ? S("并行预取") : early->source;
    } else {
      std::tie(text, source) = agent.search_details();
      research_failed = agent.research_failed();
    }
  }
  // A stop ends the research however it came out: it is told as the stop alone.
  if (w_.stop_requested()) {
    Q_EMIT w_.failed(cid, S("已停止"));
    return;
  }
  // Failure is tested before emptiness, so a research that broke down is not told as a company
  // without news. A cached text cannot be blank here, as such a hit was refused above.
  if (research_failed) {
    Q_EMIT w_.progress(cid, RESEARCH_FAILED_LINE);
    text = RESEARCH_FAILED_TEXT;
    source = S("系统兜底");
  } else if (!cached.hit && py_strip(text).isEmpty()) {
    text = NO_NEWS_TEXT;
    source = S("系统兜底");
  }
  _save_company_dict(full_name, w_.company_hint);
  const QString final_text = agent.get_confirm_log() + S("\n\n") + text;
  // A reused text goes back unchanged: the row must not grow by one log per reuse. A
  // failed research is no research: the next card of the company researches afresh.
  if (research_failed)
    log_line(S("[搜索缓存] 本次检索失败，不写入缓存：") + full_name);
  else
    _save_cache_to_db(full_name, cached.hit ? cached.text : final_text, source);
  Q_EMIT w_.finished_all(cid, final_text, source, full_name);
}

void CardSearch::_update_search_status(qint64 cid, const QString& status) {
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    const PooledConnectionPtr& conn = tx.open();
    DbCursor cur = conn->cursor();
    update_customer(cur, cid, {{S("search_confidence"), status}});
    tx.commit();
  } catch (const std::exception& e) {
    // A failure is only logged: the request to confirm, which the caller emits next, goes out all
    // the same.
    tx.end();
    log_line(S("[更新匹配状态失败] ") + error_text(e));
  }
}

}  // namespace vm
