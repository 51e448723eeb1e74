/*
 * Answers the tool calls of a model and then fetches the closing answer built on them. The model's
 * own message goes into the request first, then one tool message per call, and the second round
 * posts the extended list with an instruction added to a copy. A failed search becomes text in its
 * tool message, which the model reads, while a malformed call throws to the caller. The request's
 * cancel flag is handed to the searches and looked at between the steps. Apart from that flow, two
 * helpers cut the host out of an address and match it against the junk domains.
 */
#include "ai/ai_tools.h"

#include <QRegularExpression>
#include <QStringList>
#include <stdexcept>

#include "core/error_text.h"
#include "core/text.h"
#include "core/timings.h"

namespace vm {

ojson ds_web_tools() {
  // The parameter named by `prop` is the sole property and also the required one, so a tool built
  // here takes exactly one string.
  auto tool = [](const char* name, const char* description, const char* prop) {
    ojson params = ojson::object();
    params["type"] = "object";
    params["properties"] = ojson::object();
    params["properties"][prop] = ojson{{"type", "string"}};
    params["required"] = ojson::array({prop});
    ojson fn = ojson::object();
    fn["name"] = name;
    fn["description"] = description;
    fn["parameters"] = params;
    ojson t = ojson::object();
    t["type"] = "function";
    t["function"] = fn;
    return t;
  };
  return ojson::array({tool("deepseek_web_search", "全网搜索实时信息", "query"),
                       tool("deepseek_read_url", "阅读网页内容", "url")});
}

QString ds_second_round_instruction() {
  static const QStringList lines = {
      QStringLiteral("🚨【最高级别交卷指令】：系统已经为你完成了搜索！立刻停止调用任何工具！"),
      QStringLiteral("请立刻根据你刚刚搜到的真实网页结果，提取商业情报。"),
      QStringLiteral("【绝对死律】："),
      QStringLiteral("1. [来源] 后面必须原样复制你搜到的真实网页 http 链接！绝不准写“未知”或留空！"),
      QStringLiteral("2. 🚨【时间与年份死律】：必须提取真实的 YYYY-MM-DD 日期！如果网页里实在没写日期，[发布] "
                     "只能填“未知”或留空！"),
      QStringLiteral("3. 🚨【绝对禁止伪造日期】：如果提取的是早于去年（即前年或更早）的旧闻，或者无法确认是哪一年"
                     "的旧闻，直接打 0 分并丢弃！绝对不准为了凑数把没日期的旧闻填入今天的日期！"),
      QStringLiteral("4. 必须严格按照 [摘要] [发布] [标签] [分数] [来源] 然后加上四大版块的格式输出！"),
      QStringLiteral("如果你不按格式输出，或者不带链接，或者伪造了今天的时间，系统将判定你彻底失败！"),
  };
  return lines.join(QLatin1Char('\n'));
}

namespace {

// The search behind one `deepseek_web_search` call, written as the tool's answer text.
QString run_tool_search(const QString& query, const CancelToken* cancel) {
  // Whatever goes wrong inside, from the transfer to the shape of the hits, ends as text for the
  // model and does not break off the tool round.
  try {
    ojson body = ojson::object();
    body["query"] = query.toStdString();
    body["max_results"] = 5;
    HttpRequest req;
    req.url = deepseek_api_base() + QStringLiteral("/v1/tools/search");
    req.headers = bearer_json_headers(CONFIG.get_string("deepseek_api_key"));
    req.body = body.dump();
    req.connect_timeout = req.read_timeout = timings().tool_search_timeout;
    req.cancel = cancel;
    const HttpResponse resp = http_send(req);
    if (!resp.ok()) throw std::runtime_error(resp.error_text);
    // A refused or failed search (401, 429, 500 …) found nothing out: the model is told it
    // failed, never that there were no hits.
    if (resp.status < 200 || resp.status >= 300) throw std::runtime_error("HTTP " + std::to_string(resp.status));
    const ojson data = ojson::parse(resp.body);
    if (!data.is_object()) throw std::runtime_error("search answer is not an object");
    ojson hits;
    // A truthy `data` wins; when it is missing or falsy the hits come from `results`, and with
    // neither `hits` stays null.
    if (data.contains("data") && json_truthy(data["data"]))
      hits = data["data"];
    else if (data.contains("results"))
      hits = data["results"];
    // Asked before the list check: a falsy value of another type would fail that check and be told
    // as an error, not as zero results.
    if (!json_truthy(hits)) return QStringLiteral("搜索引擎返回了0条结果。");
    if (!hits.is_array()) throw std::runtime_error("search hits are not a list");
    QStringList blocks;
    for (const ojson& h : hits) {
      // One malformed hit gives up the whole search, the blocks already built included.
      if (!h.is_object()) throw std::runtime_error("search hit is not an object");
      blocks << QStringLiteral("标题: ") + json_text(h.value("title", ojson())) + QStringLiteral("\n摘要: ") +
                    json_text(h.value("content", ojson())) + QStringLiteral("\n网址: ") +
                    json_text(h.value("url", ojson()));
    }
    return blocks.join(QStringLiteral("\n\n"));
  } catch (const std::exception& e) {
    return QStringLiteral("搜索接口异常: ") + scrub_secrets(error_text(e));
  }
}

// The returned reference points into `call`, which must outlive it. The type of `name` is not
// checked here.
const ojson& tool_function(const ojson& call) {
  if (!call.is_object() || !call.contains("function") || !call["function"].is_object())
    throw std::runtime_error("tool call without function");
  const ojson& fn = call["function"];
  if (!fn.contains("name")) throw std::runtime_error("tool call without name");
  return fn;
}

}  // namespace

ojson _ds_run_one_tool(const ojson& tool_call, const CancelToken* cancel) {
  const ojson& fn = tool_function(tool_call);
  const QString name = json_text(fn["name"]);
  ojson args = ojson::object();
  if (fn.contains("arguments") && fn["arguments"].is_string()) {
    // The arguments arrive as JSON inside a string. Text that does not parse leaves an empty
    // object, so the search runs with whatever a null query turns into; `[1]` does parse and makes
    // the web search throw below.
    try {
      args = ojson::parse(fn["arguments"].get<std::string>());
    } catch (const std::exception&) {
      args = ojson::object();
    }
  }
  QString content = QStringLiteral("搜索失败");
  if (name == QLatin1String("deepseek_web_search")) {
    if (!args.is_object()) throw std::runtime_error("tool arguments are not an object");
    const QString query = json_text(args.value("query", ojson()));
    ai_log(QStringLiteral("[DS全家桶] 正在真实联网搜索: ") + query);
    content = run_tool_search(query, cancel);
  }
  if (!tool_call.contains("id")) throw std::runtime_error("tool call without id");
  ojson msg = ojson::object();
  msg["role"] = "tool";
  msg["tool_call_id"] = tool_call["id"];
  msg["content"] = content.toStdString();
  return msg;
}

DsReply _ds_execute_tool_calls(DsRequest& req, const ojson& cur_message, const ojson& t_calls, double t_timeout,
                               bool return_reasoning) {
  QStringList names;
  // This loop checks `function` and `name` of all calls before anything is appended, so a call
  // malformed in that way throws with both message lists unchanged.
  for (const ojson& call : t_calls) names << QLatin1Char('\'') + json_text(tool_function(call)["name"]) + QLatin1Char('\'');
  ai_log(QStringLiteral("[DS全家桶] 模型请求调用工具: [") + names.join(QStringLiteral(", ")) + QLatin1Char(']'));
  // Keeps the request's list and the caller's in step. A missing list is created in the request,
  // while the caller's is extended only if it already is one.
  auto append = [&req](const ojson& m) {
    if (!req.body.contains("messages") || !req.body["messages"].is_array()) req.body["messages"] = ojson::array();
    req.body["messages"].push_back(m);
    if (req.caller_messages && req.caller_messages->is_array()) req.caller_messages->push_back(m);
  };
  // A stop ends the step as stopped: what the tools brought so far is no answer.
  const DsReply stopped{DS_TEXT_STOPPED, QString(), DsFailure::Stopped};
  // The message that made the calls must come before their answers, which refer to it by call id.
  append(cur_message);
  for (const ojson& call : t_calls) {
    if (is_cancelled(req.cancel)) return stopped;
    append(_ds_run_one_tool(call, req.cancel));
  }
  // A stop during the last search comes back as an ordinary tool message with error text; this
  // check keeps the closing request from being sent after it.
  if (is_cancelled(req.cancel)) return stopped;
  return _ds_second_round(req, t_timeout, return_reasoning);
}

DsReply _ds_second_round(const DsRequest& req, double t_timeout, bool return_reasoning) {
  try {
    ojson body = req.body;  // a deep copy: the closing instruction stays out of the caller's list
    if (body.contains("messages") && body["messages"].is_array()) {
      ojson sys = ojson::object();
      sys["role"] = "system";
      sys["content"] = ds_second_round_instruction().toStdString();
      body["messages"].push_back(sys);
    }
    HttpRequest http;
    http.url = req.url;
    http.headers = req.headers;
    http.body = body.dump();
    // The same limit bounds the connection and, separately, each wait for data, so the whole call
    // may take longer than `t_timeout`.
    http.connect_timeout = http.read_timeout = seconds_to_ms(t_timeout);
    http.cancel = req.cancel;
    const HttpResponse resp = http_send(http);
    if (!resp.ok()) throw std::runtime_error(resp.error_text);
    const ojson data = ojson::parse(resp.body);
    if (!data.is_object() || !data.contains("choices"))
      throw std::runtime_error(QStringLiteral("HTTP %1，回答里没有 choices").arg(resp.status).toStdString());
    // `at` throws on an empty list or a missing key, and the handler below turns that into a
    // failed call.
    const ojson& choice = data.at("choices").at(0);
    const ojson& message = choice.at("message");
    if (!message.is_object()) throw std::runtime_error("message is not an object");
    const QString content = json_text(message.value("content", ojson()));
    // A reply returned by this check goes out as it stands, in place of the content and reasoning
    // below.
    if (auto cut = _ds_cut_reply(choice, content)) return *cut;
    const QString reasoning = json_text(message.value("reasoning_content", ojson()));
    return DsReply{content, return_reasoning ? reasoning : QString()};
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[DS二次收网网络异常]: ") + error_text(e));
    // A failed closing request is a failed call: its callers must not take it for an empty answer.
    return DsReply{DS_TEXT_SERVER_ERROR, QString(), DsFailure::Busy};
  }
}

QString _domain_of(const QString& url) {
  static const QRegularExpression netloc(QStringLiteral("^(?:[A-Za-z][A-Za-z0-9+.\\-]*:)?//([^/?#]*)"));
  const auto m = netloc.match(url);
  if (!m.hasMatch()) return QString();
  QString host = m.captured(1).toLower();
  if (host.contains(QLatin1Char('[')) != host.contains(QLatin1Char(']'))) return QString();
  host.remove(QLatin1String("www."));  // every occurrence, not only a leading one
  return host;
}

bool _looks_like_junk(const QString& url) {
  const std::string host = _domain_of(url).toStdString();
  if (host.empty()) return true;
  for (const std::string& d : JUNK_DOMAINS) {
    if (host == d) return true;
    // The dot before the suffix is what makes a subdomain. `tieba.baidu.com` has one in front of
    // `baidu.com` and matches; `notbaidu.com` has a `t` there and does not.
    if (host.size() > d.size() + 1 && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
        host[host.size() - d.size() - 1] == '.')
      return true;
  }
  return false;
}

}  // namespace vm
