/*
 * Drives two AI calls in a row from `run`: `_context` feeds the stored turns to `_rewrite`, whose
 * search words then go into the deep research prompt beside the original question. Both helpers
 * fall back to less input instead of failing, so a lost history or a failed rewrite still leaves a
 * question to research. The two threads share `_stop_flag`, which `run` reads between steps and
 * hands to each call as its cancel flag. Signals leave through `send`, under the mutex that `stop`
 * takes as well.
 */
#include "cards/general_search_worker.h"

#include <exception>

#include "ai/ai_gateway.h"
#include "cards/agent_search.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "records/current_customer.h"

namespace vm {
namespace {

constexpr int CID = static_cast<int>(INTEL_MODE_CID);
constexpr double REWRITE_TIMEOUT_S = 20;
constexpr double DEEP_TIMEOUT_S = 90;
const QString JAMMED = QStringLiteral("（未搜到相关情报，官方引擎可能拥堵，请重试）");

ojson user_message(const QString& text) {
  return ojson::array({ojson{{"role", "user"}, {"content", text.toStdString()}}});
}

}  // namespace

GeneralSearchWorker::GeneralSearchWorker(const QString& query_, std::optional<qint64> history_id_)
    : QThread(nullptr), query(query_), history_id(history_id_) {
  // The object frees itself through the event loop of the thread it belongs to, so a creator must
  // not delete it or use its pointer after `finished`.
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

void GeneralSearchWorker::stop() {
  {
    // Taking the mutex waits out an emission under way; a later `send` then sees the flag. It is
    // recursive, so a directly connected slot may call `stop` from inside an emission.
    std::lock_guard<std::recursive_mutex> g(_send_mutex);
    _stop_flag.store(true);
  }
  requestInterruption();
}

// The plain values are no source for deducing `Args`, so the signal's signature alone decides them
// and arguments convert to its parameter types.
template <typename... Args>
void GeneralSearchWorker::send(void (GeneralSearchWorker::*signal)(Args...), std::remove_cvref_t<Args>... args) {
  std::lock_guard<std::recursive_mutex> g(_send_mutex);
  if (!_stop_flag.load()) (this->*signal)(args...);
}

QString GeneralSearchWorker::_context() const {
  if (!history_id || *history_id == 0) return {};
  try {
    auto conn = get_connection();
    const auto rows = conn->execute(
                              QStringLiteral("SELECT role, content FROM ai_messages WHERE history_id = ? ORDER BY id DESC LIMIT 4"),
                              {*history_id})
                          .fetchall();
    conn->close();
    if (rows.empty()) return {};
    QStringList lines;
    // The query returns the newest four rows first; walking them backwards restores the order of
    // the talk, so ids 9, 8, 7, 6 are written as 6, 7, 8, 9.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) lines << (*it)[0].toString() + QStringLiteral(": ") + (*it)[1].toString();
    return QStringLiteral("【前文对话】\n") + lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
  } catch (const std::exception&) {
    return {};
  }
}

// Takes one query per line of the answer and drops lines of two characters or fewer, such as a
// lone "1.". The result is never empty: the user's own question stands in.
QStringList GeneralSearchWorker::_rewrite(const QString& prompt) const {
  try {
    DsCallOptions opt;
    opt.max_tokens = 150;
    opt.temperature = 0.2;
    opt.timeout = REWRITE_TIMEOUT_S;
    opt.cancel = &_stop_flag;
    const DsReply reply = _ds_call(user_message(prompt), opt);
    // A failed call writes no query.
    if (reply.failed()) return {query};
    QStringList out;
    for (const QString& line : reply.answer.split(QLatin1Char('\n'))) {
      const QString t = py_strip(line);
      if (cp_len(t) > 2) out << t;
    }
    return out.isEmpty() ? QStringList{query} : out;
  } catch (const std::exception&) {
    return {query};
  }
}

void GeneralSearchWorker::run() {
  try {
    if (_stop_flag.load()) return;
    send(&GeneralSearchWorker::progress, CID, QStringLiteral("🔍 正在分析您的意图并进行多语言泛化..."));
    const QString today = get_beijing_time().toString(QStringLiteral("yyyy年MM月dd日"));
    const QString exhibition = current_show();
    const QString industry = current_industry();
    const QString region = research_region(exhibition);
    const QString setting = industry + QStringLiteral(" - ") + exhibition + QStringLiteral("（目标地域：") + region +
                            QStringLiteral("）。\n");

    const QString rewrite_prompt =
        _context() + QStringLiteral("当前时间是 ") + today + QStringLiteral("。当前展会环境：") + setting +
        QStringLiteral("请结合前文对话，将用户的最新提问转化为 3-5 个最适合搜索引擎查找的精准搜索词。\n用户最新提问：") + query;
    // Lines past the fifth are dropped, so an answer of seven lines gives five search words.
    const QString query_text = _rewrite(rewrite_prompt).mid(0, 5).join(QStringLiteral("、"));
    send(&GeneralSearchWorker::progress, CID,
         QStringLiteral("🌐 已泛化搜索词：") + query_text + QStringLiteral("，正在启动官方引擎深度检索..."));
    if (_stop_flag.load()) return;

    const QString deep_prompt =
        QStringLiteral("请开启全网深度搜索。这是我要调查的行业情报：") + setting +
        QStringLiteral("请利用 deepseek_web_search 和 deepseek_read_url 工具，深入搜索并阅读以下方向的最新网页：\n参考搜索词：") +
        query_text +
        QStringLiteral("\n\n【最终任务】：请提取真实的政策、买家、竞对动作，输出一份结构化的全网搜索摘要。\n原用户提问：") + query;
    send(&GeneralSearchWorker::progress, CID, QStringLiteral("🧠 官方引擎正在全网挖掘并阅读网页，请稍候..."));
    DsCallOptions opt;
    opt.max_tokens = 2000;
    opt.temperature = 0.3;
    opt.timeout = DEEP_TIMEOUT_S;
    opt.use_thinking = true;
    opt.task_tier = QStringLiteral("deep");
    opt.cancel = &_stop_flag;
    const DsReply reply = _ds_call(user_message(deep_prompt), opt);
    if (_stop_flag.load()) return;
    // A jammed or unreachable line gives the jammed notice; the balance notice goes on as
    // the research text, as it is.
    const bool jammed = reply.failed() && reply.failure != DsFailure::Balance;
    // An empty answer counts as jammed too. The notice goes out as a normal result; `failed` is
    // kept for exceptions.
    if (jammed || reply.answer.isEmpty()) {
      send(&GeneralSearchWorker::finished_all, CID, JAMMED, QString());
      return;
    }
    send(&GeneralSearchWorker::finished_all, CID, reply.answer, QString());
  } catch (const std::exception& e) {
    send(&GeneralSearchWorker::failed, CID, error_text(e));
  }
}

}  // namespace vm
