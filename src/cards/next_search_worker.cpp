/*
 * Runs one cache-first web search for a customer on its own thread and reports it by signals. The
 * run looks up the key, builds a research agent on a miss, and stores and emits what it found. The
 * stop flag and the mutex-guarded agent pointer are all that stop() and the run share for
 * cancelling.
 */
#include "cards/next_search_worker.h"

#include <exception>

#include "cards/search_cache.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"

namespace vm {
namespace {

QString err(const std::exception& e) { return error_text(e); }

}  // namespace

NextSearchWorker::NextSearchWorker(int cid_, const QString& name_, const QString& company_, const QString& full_name_)
    : QThread(nullptr), cid(cid_), name(name_), company(company_), full_name(full_name_) {
  // The object goes once the thread ends, so a raw pointer held elsewhere dangles after that.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void NextSearchWorker::stop() {
  // The flag is raised before the lock is taken. Either the agent is already published and gets
  // stopped here, or the run sees the flag when it publishes the agent.
  _stop_flag.store(true);
  {
    std::lock_guard<std::mutex> g(_agent_mutex);
    if (_agent) _agent->stop();
  }
  requestInterruption();
}

std::optional<Research> NextSearchWorker::_read_cache(const QString& key) {
  try {
    auto hit = search_cache_lookup(key);
    // A dig that found nothing caches an empty text: that is no material to write from.
    if (hit && py_strip(hit->first).isEmpty()) return std::nullopt;
    return hit;
  } catch (const std::exception& e) {
    log_error_detail(QStringLiteral("NextSearchWorker._read_cache: ") + err(e));
    // A failed read counts as a miss, so the research still runs.
    return std::nullopt;
  }
}

void NextSearchWorker::_write_cache(const QString& key, const QString& text, const QString& source) {
  try {
    search_cache_store(key, text, source);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[自动检索缓存写入失败] ") + err(e));
  }
}

void NextSearchWorker::run() {
  try {
    const QString key = !full_name.isEmpty() ? full_name : !company.isEmpty() ? company : name;
    if (key.isEmpty()) {
      Q_EMIT done(cid, {}, {});
      return;
    }
    if (const auto hit = _read_cache(key)) {
      Q_EMIT done(cid, hit->first, hit->second);
      return;
    }
    if (_stop_flag.load()) {
      Q_EMIT done(cid, {}, {});
      return;
    }
    AgentSearchOptions o;
    o.name_hint = name;
    o.full_name_hint = full_name;
    o.progress_callback = [this](const QString& msg) { Q_EMIT progress(cid, msg); };
    auto agent = std::make_shared<AgentSearch>(company.isEmpty() ? key : company, std::move(o));
    // Missing names fall back to the key: with only the contact name "王工", both the company and
    // the full name are "王工".
    agent->full_name = full_name.isEmpty() ? key : full_name;
    {
      std::lock_guard<std::mutex> g(_agent_mutex);
      _agent = agent;
      if (_stop_flag.load()) agent->stop();
    }
    // The mutex is free during the research, so stop() can reach the agent without waiting for it
    // to end.
    const auto [text, source] = agent->search_details();
    // A failed research is never cached: its empty result tells the banner the search failed.
    if (_stop_flag.load() || text.isEmpty() || agent->research_failed()) {
      if (!_stop_flag.load() && agent->research_failed()) log_line(QStringLiteral("[自动检索] 本次检索失败，不写入缓存：") + key);
      Q_EMIT done(cid, {}, {});
      return;
    }
    _write_cache(key, text, source);
    Q_EMIT done(cid, text, source);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[搜索后台异常] ") + err(e));
    Q_EMIT fail(cid, err(e));
  }
}

}  // namespace vm
