/*
 * Sends chat requests to DeepSeek, with Zhipu as second vendor, and turns what happens into a
 * DsReply. _ds_call tries the Zhipu route for simple tasks, then checks the stored balance, posts
 * to DeepSeek in a retry loop and at last falls back to Zhipu. Each attempt reports whether to
 * return, retry or break off to the fallback. Failures travel as replies with a DsFailure kind,
 * not as exceptions. CONFIG is the shared state: a 402 stores a zero balance there, which makes
 * the guard refuse later DeepSeek requests. The cancel token goes along to every request and is
 * checked again after it.
 */
#include "ai/ai_gateway.h"

#include <QRegularExpression>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ai/ai_tools.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/key_protection.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/timings.h"
#include "db/write_lock.h"

namespace vm {
namespace {

const char* const DEFAULT_DEEPSEEK_BASE = "https://api.deepseek.com";
const char* const DEFAULT_ZHIPU_BASE = "https://open.bigmodel.cn";

// The result is dropped on purpose: after a cancelled pause the retry loop tests the token itself.
void pause_after_error(const CancelToken* cancel) { pause_unless_cancelled(timings().ds_error_pause, cancel); }

DsReply failed_reply(const QString& text, DsFailure kind) { return DsReply{text, QString(), kind}; }

// A call its caller stopped: one line that says so.
DsReply cancelled_reply() {
  ai_log(QStringLiteral("[DS调用] 已停止：调用方取消了本次调用"));
  return failed_reply(DS_TEXT_STOPPED, DsFailure::Stopped);
}

// Reasoning is handed over only to callers that asked for it; the others get an empty string.
DsReply reply(const QString& answer, const QString& reasoning, bool return_reasoning) {
  return DsReply{answer, return_reasoning ? reasoning : QString()};
}

// These statuses end the DeepSeek attempts at once and lead to the fallback. Another one, such as
// 401, goes on to the parser.
bool is_overload_status(int s) { return s == 429 || s == 500 || s == 502 || s == 503 || s == 504; }

// The second vendor's request, shared by the tier route and the fail-over.
HttpRequest zhipu_request(const ojson& messages, std::optional<int> max_tokens, double temperature,
                          const CancelToken* cancel) {
  ojson body = ojson::object();
  body["model"] = "glm-4-flash";
  body["messages"] = messages;
  body["temperature"] = temperature;
  // Zero counts as not set, so the field is left out and the vendor's own limit applies.
  if (max_tokens && *max_tokens != 0) body["max_tokens"] = *max_tokens;
  HttpRequest req;
  req.url = zhipu_api_base() + QStringLiteral("/api/paas/v4/chat/completions");
  req.headers = bearer_json_headers(CONFIG.get_string("zhipu_api_key"));
  req.body = body.dump();
  req.connect_timeout = req.read_timeout = timings().zhipu_timeout;
  req.cancel = cancel;
  return req;
}

// Every fence marker goes, then the text is trimmed.
QString clean_zhipu_text(QString text) {
  // The longer marker has to go first. If the bare fences were removed before it, "```json{}```"
  // would become "json{}" and no longer parse.
  text.replace(QStringLiteral("```json"), QString());
  text.replace(QStringLiteral("```"), QString());
  return py_strip(text);
}

// Zhipu's answer when it counts (status 200 with `choices`): its text, or the failure of
// an answer it did not finish; else nothing. Throws on an answer that cannot be read.
std::optional<DsReply> read_zhipu_answer(const HttpResponse& resp) {
  if (resp.status != 200) return std::nullopt;
  const ojson data = ojson::parse(resp.body);
  if (!data.is_object() || !data.contains("choices")) return std::nullopt;
  // An empty `choices` list makes at(0) throw; both callers catch that and treat it as a failed
  // request.
  const ojson& choice = data.at("choices").at(0);
  const ojson& msg = choice.at("message");
  if (!msg.is_object()) throw std::runtime_error("message is not an object");
  const QString text = clean_zhipu_text(json_text(msg.value("content", ojson())));
  if (auto cut = _ds_cut_reply(choice, text)) return cut;
  return DsReply{text, QString()};
}

// Takes a number or a numeric string, so 0.3 and " 0.3 " both give 0.3. Null or other text gives
// nothing, which the guard reads as balance unknown.
std::optional<double> balance_value(const ojson& v) {
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    bool ok = false;
    const double d = from_utf8(v.get<std::string>()).trimmed().toDouble(&ok);
    if (ok) return d;
  }
  return std::nullopt;
}

}  // namespace

// --- helpers -------------------------------------------------------------------

bool pause_unless_cancelled(std::chrono::milliseconds d, const CancelToken* cancel) {
  // Sleeps in slices of at most 10 ms and looks at the token between them, so a stop is noticed
  // quickly even in a long pause. True means the full time passed, false that the call was
  // cancelled. The steady clock keeps the length right when the system time is changed.
  const auto until = std::chrono::steady_clock::now() + d;
  while (!is_cancelled_here(cancel)) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(10)));
  }
  return false;
}

std::chrono::milliseconds seconds_to_ms(double seconds) {
  // Rounds to the nearest millisecond but never below one: 1.5 gives 1500, while 0.0004 would
  // round to 0 and becomes 1.
  return std::chrono::milliseconds(std::max<long long>(1, std::llround(seconds * 1000.0)));
}

// Null becomes an empty string, a string comes without its quotes, and anything else is written as
// JSON, so 12 gives "12". Callers can thus read a field that is null or of another type without a
// throw.
QString json_text(const ojson& v) {
  if (v.is_null()) return QString();
  if (v.is_string()) return from_utf8(v.get<std::string>());
  return from_utf8(v.dump());
}

// For callers that prefer exceptions: a failed reply is thrown with its text as the message and
// its kind kept, so a handler can still tell a stop from a busy service.
QString DsReply::answer_or_throw() const {
  if (failed()) throw GatewayFailure(*this);
  return answer;
}

GatewayFailure::GatewayFailure(const DsReply& reply) : std::runtime_error(to_utf8(reply.answer)), kind(reply.failure) {}

QString scrub_secrets(const QString& text) {
  QString out = text;
  for (const char* key : {"deepseek_api_key", "zhipu_api_key"}) {
    const QString secret = CONFIG.get_string(key).trimmed();
    // The length test keeps an unset key, or a very short one, from matching pieces of ordinary
    // text.
    if (secret.size() >= 4 && out.contains(secret)) out.replace(secret, mask_secret(secret));
  }
  // A second pass over the whole text, for tokens that are not among the two configured keys.
  return mask_secret_tokens(out);
}

// Log lines here go through the scrubber because error texts and service answers are put into them
// as they come.
void ai_log(const QString& line) { log_line(scrub_secrets(line)); }

QString early_end_reason(const QString& finish_reason) {
  if (finish_reason == QLatin1String("length")) return QStringLiteral("回答写到了服务商的长度上限");
  if (finish_reason == QLatin1String("content_filter") || finish_reason == QLatin1String("sensitive"))
    return QStringLiteral("回答被服务商的内容审核拦下");
  if (finish_reason == QLatin1String("insufficient_system_resource")) return QStringLiteral("服务商算力不足，回答停在半路");
  return QStringLiteral("服务商提前结束了回答");
}

// Only the finish reason "stop" counts as complete; a missing one is treated as cut, too. With
// "length" after 800 characters the caller gets the notice with kind Cut, not the 800 characters,
// so a partial text cannot pass for an answer.
std::optional<DsReply> _ds_cut_reply(const ojson& choice, const QString& content) {
  const QString finish = choice.is_object() ? json_text(choice.value("finish_reason", ojson())) : QString();
  if (finish == QLatin1String("stop")) return std::nullopt;
  ai_log(QStringLiteral("[DS调用] 回答没写完（finish=%1），已收 %2 字，不当完整回答用")
             .arg(finish.isEmpty() ? QStringLiteral("-") : finish)
             .arg(cp_len(content)));
  return failed_reply(QStringLiteral("【回答没写完】") + early_end_reason(finish) + QStringLiteral("，请稍后重试。"),
                      DsFailure::Cut);
}

QString deepseek_api_base() { return service_address("deepseek_api_base", DEFAULT_DEEPSEEK_BASE); }
QString zhipu_api_base() { return service_address("zhipu_api_base", DEFAULT_ZHIPU_BASE); }

// --- the entry -------------------------------------------------------------------

DsReply _ds_call(ojson& messages, const DsCallOptions& opt) {
  try {
    const bool rr = opt.return_reasoning;
    if (is_cancelled_here(opt.cancel)) return cancelled_reply();
    // Without a Zhipu key a simple task goes on to DeepSeek, where the tier still selects the
    // simple model.
    if (opt.task_tier == QLatin1String("simple") && !CONFIG.get_string("zhipu_api_key").isEmpty()) {
      RouteResult routed = _ds_simple_route(messages, opt.max_tokens, opt.temperature, rr, opt.cancel);
      // Tested before the result is used, so a stop during the request wins even over an answer
      // that arrived.
      if (is_cancelled_here(opt.cancel)) return cancelled_reply();
      if (routed.handled) return routed.value;
    }
    // Comes after the simple route because the balance concerns DeepSeek alone: a low one does not
    // keep Zhipu from answering a simple task.
    if (auto refused = _ds_balance_guard(rr)) return *refused;
    DsRequest req = _ds_build_request(messages, opt.max_tokens, opt.temperature, opt.use_thinking, opt.task_tier);
    // The request body holds its own copy of the messages, while this pointer reaches the caller's
    // list. That list must therefore outlive the request, which it does for the length of this
    // call.
    req.caller_messages = &messages;
    req.cancel = opt.cancel;
    RouteResult posted = _ds_post_with_retries(req, opt.max_retries, opt.timeout, rr);
    if (is_cancelled_here(opt.cancel)) return cancelled_reply();
    if (posted.handled) return posted.value;
    // Reached both when an attempt broke off and when the retries were used up.
    return _ds_fallback(messages, opt.max_tokens, opt.temperature, rr, opt.cancel);
  } catch (const std::exception& e) {
    // Nothing above is meant to throw; a failure of our own still ends as the busy text.
    ai_log(QStringLiteral("[DS调用] 网络或解析失败：") + error_text(e));
    return failed_reply(DS_TEXT_BUSY, DsFailure::Busy);
  }
}

DsReply _ds_call(const ojson& messages, const DsCallOptions& opt) {
  // Changes made to the list during the call stay in this copy; a caller who wants to see them
  // needs the overload above.
  ojson copy = messages;
  return _ds_call(copy, opt);
}

// --- request and attempts ----------------------------------------------------------

DsRequest _ds_build_request(const ojson& messages, std::optional<int> max_tokens, double temperature,
                            bool use_thinking, const QString& task_tier) {
  DsRequest req;
  req.url = deepseek_api_base() + QStringLiteral("/chat/completions");
  req.headers = bearer_json_headers(CONFIG.get_string("deepseek_api_key"));
  const bool simple = task_tier == QLatin1String("simple");
  // The simple tier overrides use_thinking, so the cheap model is not asked to reason.
  const bool thinking = simple ? false : use_thinking;
  const QString model = simple ? CONFIG.get_string("model_simple", QStringLiteral("deepseek-chat"))
                               : CONFIG.get_string("model_deep", QStringLiteral("deepseek-reasoner"));
  ojson& b = req.body;
  b = ojson::object();
  b["model"] = model.toStdString();
  b["messages"] = messages;
  b["stream"] = false;
  b["temperature"] = temperature;
  b["thinking"] = ojson{{"type", thinking ? "enabled" : "disabled"}};
  // The search covers the whole list as written JSON, keys as well as texts, so one mention in an
  // older message is enough to attach the web tools. dump() leaves Chinese characters unescaped by
  // default, which lets the two Chinese terms match.
  const std::string written = messages.dump();
  if (written.find("tools") != std::string::npos || written.find("联网搜索") != std::string::npos ||
      written.find("搜索引擎") != std::string::npos)
    b["tools"] = ds_web_tools();
  if (thinking) {
    // 16384 is a floor when thinking is on: no limit or 4000 gives 16384, and 20000 stays 20000.
    b["max_tokens"] = std::max(max_tokens.value_or(0), 16384);
    b["reasoning_effort"] = "high";
  } else if (max_tokens && *max_tokens != 0) {
    b["max_tokens"] = *max_tokens;
  }
  return req;
}

RouteResult _ds_post_with_retries(DsRequest& req, int max_retries, double timeout, bool return_reasoning) {
  // max_retries is the total number of posts, not the extra ones: 3 allows three, and 0 sends
  // nothing and goes straight to the fallback.
  for (int i = 0; i < max_retries && !is_cancelled_here(req.cancel); ++i) {
    AttemptOutcome out = _ds_attempt(req, timeout, return_reasoning);
    if (out.kind == AttemptKind::Return) return RouteResult{true, out.value};
    if (out.kind == AttemptKind::Break) break;
  }
  return RouteResult{};
}

AttemptOutcome _ds_attempt(DsRequest& req, double timeout, bool return_reasoning) {
  HttpRequest http;
  http.url = req.url;
  http.headers = req.headers;
  http.body = req.body.dump();
  http.connect_timeout = http.read_timeout = seconds_to_ms(timeout);
  http.cancel = req.cancel;
  const HttpResponse resp = http_send(http);
  // Has to precede the error handling below, which would otherwise log a stop as a network failure
  // and pause for a retry.
  if (resp.error == HttpResponse::Error::Cancelled) return AttemptOutcome{AttemptKind::Break, {}};
  // ok() says that an HTTP answer arrived, whatever its status, so 402 and 503 are both sorted out
  // inside this branch.
  if (resp.ok()) {
    if (resp.status == 402) {
      ai_log(QStringLiteral("[严重错误] DeepSeek 余额不足，请去官网充值！"));
      {
        const WriteGuard guard;  // the database write lock first, then the settings lock
        // The stored zero makes _ds_balance_guard refuse the next calls without asking the
        // service, until another balance is set.
        CONFIG.set("deepseek_balance", 0.0);
        save_config(CONFIG);  // reports its own failure
      }
      return AttemptOutcome{AttemptKind::Return, failed_reply(DS_TEXT_BALANCE_402, DsFailure::Balance)};
    }
    if (is_overload_status(resp.status)) {
      ai_log(QStringLiteral("[DS调用] 触发限流或服务器异常(%1)，准备尝试灾备...").arg(resp.status));
      return AttemptOutcome{AttemptKind::Break, {}};
    }
    return _ds_parse_response(resp, req, timeout, return_reasoning);
  }
  if (resp.error == HttpResponse::Error::Connect) return _ds_on_connection_error(return_reasoning, req.cancel);
  ai_log(QStringLiteral("[DS调用] 网络或解析失败：") + from_utf8(resp.error_text));
  // Other transport errors, such as a timeout, are worth another try after a pause; only a failed
  // connection starts the network probe.
  pause_after_error(req.cancel);
  return AttemptOutcome{AttemptKind::Retry, {}};
}

AttemptOutcome _ds_parse_response(const HttpResponse& resp, DsRequest& req, double timeout, bool return_reasoning) {
  try {
    const ojson data = ojson::parse(resp.body);
    if (!data.is_object()) throw std::runtime_error("answer is not a JSON object");
    // A readable answer without `choices`, for instance an error object, uses up one attempt and
    // is posted again.
    if (!data.contains("choices")) return AttemptOutcome{AttemptKind::Retry, {}};
    const ojson& choice = data.at("choices").at(0);
    const ojson& message = choice.at("message");
    if (!message.is_object()) throw std::runtime_error("message is not an object");
    // Tool calls must be looked at before the finish reason: such an answer ends with "tool_calls"
    // rather than "stop", and _ds_cut_reply would take it for a cut one. An empty or null list
    // counts as no tool call.
    auto tc = message.find("tool_calls");
    if (tc != message.end() && json_truthy(*tc)) {
      if (!tc->is_array()) throw std::runtime_error("tool_calls is not a list");
      return AttemptOutcome{AttemptKind::Return,
                            _ds_execute_tool_calls(req, message, *tc, timeout, return_reasoning)};
    }
    const QString content = json_text(message.value("content", ojson()));
    if (auto cut = _ds_cut_reply(choice, content)) return AttemptOutcome{AttemptKind::Return, *cut};
    return AttemptOutcome{AttemptKind::Return,
                          reply(content, json_text(message.value("reasoning_content", ojson())), return_reasoning)};
  } catch (const std::exception& e) {
    // Malformed JSON, missing fields and anything thrown while the tool calls are carried out all
    // end here and become a retry.
    ai_log(QStringLiteral("[DS调用] 网络或解析失败：") + error_text(e));
    pause_after_error(req.cancel);
    return AttemptOutcome{AttemptKind::Retry, {}};
  }
}

// --- routing, guard and fail-over -----------------------------------------------------

RouteResult _ds_simple_route(const ojson& messages, std::optional<int> max_tokens, double temperature,
                             bool return_reasoning, const CancelToken* cancel) {
  try {
    const HttpResponse resp = http_send(zhipu_request(messages, max_tokens, temperature, cancel));
    // Returned as not handled and without a log line; _ds_call tests the token next and gives the
    // stopped reply.
    if (resp.error == HttpResponse::Error::Cancelled) return RouteResult{};
    if (!resp.ok()) throw std::runtime_error(resp.error_text);
    // An answer it did not finish is no answer: the first vendor is asked instead.
    if (auto answer = read_zhipu_answer(resp); answer && !answer->failed()) return RouteResult{true, *answer};
    ai_log(QStringLiteral("[算力路由] 智谱响应异常，自动降级至 DeepSeek"));
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[算力路由] 智谱请求失败(") + error_text(e) +
           QStringLiteral(")，无缝切回 DeepSeek"));
  }
  (void)return_reasoning;
  return RouteResult{};
}

std::optional<DsReply> _ds_balance_guard(bool) {
  const ojson bal = CONFIG.get("deepseek_balance");
  const auto v = balance_value(bal);
  // 0.49 is refused and 0.5 passes. An unknown balance passes as well, so a setting that was never
  // filled in does not block calls.
  if (!v || !(*v < 0.5)) return std::nullopt;
  ai_log(QStringLiteral("[拦截] 当前余额 ") + json_text(bal) + QStringLiteral(" 元，低于 0.5 元底线，拒绝调用 API！"));
  return failed_reply(DS_TEXT_BALANCE_GUARD, DsFailure::Balance);
}

DsReply _ds_fallback(const ojson& messages, std::optional<int> max_tokens, double temperature,
                     bool return_reasoning, const CancelToken* cancel) {
  if (is_cancelled_here(cancel)) return cancelled_reply();
  ai_log(QStringLiteral("[系统调度] 主线路拥堵或异常，启动智谱影子网关..."));
  DsReply r = _ds_zhipu_fallback(messages, max_tokens, temperature, return_reasoning, cancel);
  if (is_cancelled_here(cancel)) return cancelled_reply();
  // An empty reply from the helper means that Zhipu gave nothing usable, and it becomes the busy
  // text. A cut reply carries its notice as the answer and is passed on.
  if (!r.answer.isEmpty() || !r.reasoning.isEmpty()) return r;
  return failed_reply(DS_TEXT_BUSY, DsFailure::Busy);
}

DsReply _ds_zhipu_fallback(const ojson& messages, std::optional<int> max_tokens, double temperature, bool,
                           const CancelToken* cancel) {
  // The empty reply tells _ds_fallback that there is no second line to try.
  if (CONFIG.get_string("zhipu_api_key").isEmpty()) return {};
  try {
    HttpRequest req = zhipu_request(messages, max_tokens, temperature, cancel);
    ai_log(QStringLiteral("[灾备触发] 正在无缝切换至智谱专线..."));
    const HttpResponse resp = http_send(req);
    if (!resp.ok()) throw std::runtime_error(resp.error_text);
    // Unlike the simple route, this hands on a cut reply too, since no further vendor is left to
    // ask.
    if (auto answer = read_zhipu_answer(resp)) return *answer;
    if (resp.status != 200) ai_log(QStringLiteral("[灾备失败] 智谱线路也挂了：HTTP %1").arg(resp.status));
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[灾备失败] 智谱线路也挂了：") + error_text(e));
  }
  return {};
}

AttemptOutcome _ds_on_connection_error(bool, const CancelToken* cancel) {
  ai_log(QStringLiteral("[网络诊断] 连接中断，正在探测本地网络..."));
  const bool up = _ds_network_ok(cancel);
  // Checked before the probe's result is used: a cancelled probe also comes back as not ok, and
  // the stop would be reported as a dead network.
  if (is_cancelled_here(cancel)) return AttemptOutcome{AttemptKind::Break, {}};
  if (!up) return AttemptOutcome{AttemptKind::Return, failed_reply(DS_TEXT_NETWORK_DOWN, DsFailure::NetworkDown)};
  ai_log(QStringLiteral("[网络诊断] 本地网络正常，判定为官方服务异常，准备灾备..."));
  // The local network works, so the fault is taken to lie with the service; the remaining retries
  // are skipped in favour of Zhipu.
  return AttemptOutcome{AttemptKind::Break, {}};
}

bool _ds_network_ok(const CancelToken* cancel) {
  HttpRequest req;
  req.cancel = cancel;
  // HEAD asks for no body, which is enough because any HTTP answer, even an error status, shows
  // that the network is up.
  req.method = "HEAD";
  req.url = network_probe_url();
  req.connect_timeout = req.read_timeout = timings().net_probe_timeout;
  return http_send(req).ok();
}

}  // namespace vm
