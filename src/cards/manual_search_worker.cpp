/*
 * Runs one customer's deep search on its own thread: the given full name is stored first, an agent
 * then searches the web, alone or to supplement a pasted page, and the text is cached and reported
 * by signal. `run` drives these steps in order, and a failed name write, name check or cache write
 * is logged without ending it. `stop` comes from another thread, so the two sides share an atomic
 * flag and an agent pointer guarded by the mutex. The flag is read again after the research,
 * before anything is cached.
 */
#include "cards/manual_search_worker.h"

#include <exception>

#include "cards/search_cache.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_record.h"
#include "records/full_name_lookup.h"

namespace vm {
namespace {

constexpr qsizetype PAGE_MIN = 800;        // a shorter pasted page is ignored
constexpr qsizetype PAGE_WITH_DYN = 9000;  // page text kept before a supplement
// Cap on the supplement itself: page and supplement together carry at most 9000 + 8000 = 17000
// characters, plus headings.
constexpr qsizetype DYN_CUT = 8000;
constexpr qsizetype PAGE_ALONE = 12000;
const QString PAGE_HEAD = QStringLiteral("【探迹页面原文｜静态底牌，逐条可溯源】\n\n");

QString err(const std::exception& e) { return error_text(e); }

}  // namespace

ManualSearchWorker::ManualSearchWorker(int customer_id_, const QString& company_hint_, const QString& name_hint_,
                                       const QString& full_name_, const QString& raw_text_)
    : QThread(nullptr),
      customer_id(customer_id_),
      company_hint(company_hint_),
      name_hint(name_hint_),
      full_name(full_name_),
      raw_text(raw_text_) {
  // With no parent to free it, the object deletes itself through the event loop of the thread it
  // lives in, not in the worker. A pointer kept elsewhere is dangling after that.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void ManualSearchWorker::stop() {
  // The flag goes up before the mutex is taken, while `_make_agent` stores the agent and then
  // reads the flag under that mutex. Whichever side comes second therefore sees the other, and the
  // stop reaches the agent in either order.
  _stop_flag.store(true);
  try {
    std::lock_guard<std::mutex> g(_agent_mutex);
    if (_agent) _agent->stop();
  } catch (const std::exception& e) {
    log_error_detail(QStringLiteral("ManualSearchWorker.stop: ") + err(e));
  }
  requestInterruption();
}

std::shared_ptr<AgentSearch> ManualSearchWorker::_make_agent(int cid, bool dynamic_only) {
  AgentSearchOptions o;
  o.name_hint = name_hint;
  o.full_name_hint = full_name;
  o.dynamic_only = dynamic_only;
  // `cid` is captured by value because the callback is used after this call has returned; `this`
  // must outlive the agent's search.
  o.progress_callback = [this, cid](const QString& msg) { Q_EMIT progress(cid, msg); };
  auto agent = std::make_shared<AgentSearch>(company_hint.isEmpty() ? full_name : company_hint, std::move(o));
  agent->full_name = full_name;
  std::lock_guard<std::mutex> g(_agent_mutex);
  _agent = agent;
  if (_stop_flag.load()) agent->stop();  // a stop that came before the agent existed
  return agent;
}

Research ManualSearchWorker::_research(int cid) {
  const QString page = py_strip(raw_text);
  // The stripped text is measured, so padding does not help a short page: 799 characters lead to a
  // full search, 800 to the page with a supplement.
  if (cp_len(page) < PAGE_MIN) return _make_agent(cid, false)->search_details();

  Q_EMIT progress(cid, QStringLiteral("⚡ 探迹底牌已就绪，正在补充全网动态信息…"));
  const auto agent = _make_agent(cid, true);
  Research dyn;
  // An exception costs only the supplement: `dyn` is emptied and the page still gives the run
  // something to report.
  try {
    dyn = agent->search_details();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[探迹动态补充失败] ") + err(e));
    dyn = {};
  }
  if (_stop_flag.load()) return {};  // the run tells the stop
  // Tested before the findings, so a failed search gives the page alone even if `dyn` holds some
  // text. `run` asks the same agent again and then skips the cache.
  if (agent->research_failed()) {
    Q_EMIT progress(cid, QStringLiteral("⚠️ 动态补充联网检索失败，仅用探迹底牌成稿（报告中会标注未获取），本次不写入情报缓存"));
    return {PAGE_HEAD + cp_left(page, PAGE_ALONE), QStringLiteral("探迹页面")};
  }
  // Findings of nothing but whitespace count as none. Real ones shorten the page from 12000 to
  // 9000 characters.
  if (!py_strip(dyn.first).isEmpty()) {
    const QString label = dyn.second.isEmpty() ? QStringLiteral("多源检索") : dyn.second;
    return {PAGE_HEAD + cp_left(page, PAGE_WITH_DYN) + QStringLiteral("\n\n") + QString(20, QChar(0x2501)) +
                QStringLiteral("\n\n【全网动态补充｜") + label + QStringLiteral("】\n\n") + cp_left(dyn.first, DYN_CUT),
            QStringLiteral("探迹页面 + 全网动态")};
  }
  Q_EMIT progress(cid, QStringLiteral("⚠️ 动态补充未抓到，仅用探迹底牌成稿（报告中会标注未获取）"));
  return {PAGE_HEAD + cp_left(page, PAGE_ALONE), QStringLiteral("探迹页面")};
}

void ManualSearchWorker::run() {
  const int cid = customer_id;
  try {
    Q_EMIT progress(cid, QStringLiteral("✅ 已指定全称：") + full_name);
    // Stored before the research, so the name stays on the customer even when the search fails or
    // is stopped. When this gives false the later rename check is skipped: a different stored name
    // would then not show that someone changed it.
    const bool written = _update_full_name_db(cid);
    Q_EMIT full_name_found(cid, full_name);
    const auto [text, source] = _research(cid);
    if (_stop_flag.load()) {
      Q_EMIT failed(cid, QStringLiteral("已停止"));
      return;
    }
    // The salesperson changed the name by hand meanwhile: the findings are of another
    // company and are filed nowhere (the cache below keeps them under the name searched).
    const bool renamed = written && _full_name_changed(cid);
    // A failed research is never cached: the next research of the company starts afresh.
    // Without a pasted page it leaves nothing to write from, so the run fails with it.
    if (research_failed()) {
      log_line(QStringLiteral("[深挖缓存] 本次检索失败，不写入缓存：") + full_name);
      if (text.isEmpty()) {
        Q_EMIT failed(cid, QStringLiteral("联网检索失败：搜索与 AI 服务均未返回结果，请稍后重试"));
        return;
      }
    } else {
      _save_cache_db(text, source);
    }
    if (renamed) {
      log_line(QStringLiteral("[深挖] 客户 id=%1 的公司全称已被手动修改，「%2」的深挖结果不入档").arg(cid).arg(full_name));
      Q_EMIT failed(cid, QStringLiteral("公司全称已修改，按原全称「%1」的深挖结果未写入档案").arg(full_name));
      return;
    }
    Q_EMIT finished_all(cid, text, source, full_name);
  } catch (const std::exception& e) {
    // An exception must not leave a thread's `run`, as that would terminate the program; it
    // becomes a `failed` signal instead.
    log_error_detail(QStringLiteral("ManualSearchWorker.run: ") + err(e));
    Q_EMIT failed(cid, err(e));
  }
}

bool ManualSearchWorker::research_failed() {
  std::lock_guard<std::mutex> g(_agent_mutex);
  return _agent && _agent->research_failed();
}

bool ManualSearchWorker::_update_full_name_db(int cid) {
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    const PooledConnectionPtr& conn = tx.open();
    DbCursor cur = conn->cursor();
    const int found = update_customer(
        cur, cid, {{QStringLiteral("full_name"), full_name}, {QStringLiteral("search_confidence"), QStringLiteral("high")}});
    tx.commit();
    // A `found` of zero is still committed and gives false without a log line.
    return found > 0;
  } catch (const std::exception& e) {
    tx.end();
    log_line(QStringLiteral("[指定全称写库失败] ") + err(e));
    return false;
  }
}

bool ManualSearchWorker::_full_name_changed(int cid) {
  try {
    const std::optional<QString> stored = stored_full_name(cid);
    return stored && *stored != full_name;  // a customer deleted meanwhile is the hand-off's to tell
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[深挖] 读取当前全称失败：") + err(e));
    // A failed read counts as unchanged, so the findings are still reported through
    // `finished_all`.
    return false;
  }
}

void ManualSearchWorker::_save_cache_db(const QString& search_txt, const QString& search_src) {
  try {
    search_cache_store(full_name, search_txt, search_src);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[深挖缓存写库失败] ") + err(e));
  }
}

}  // namespace vm
