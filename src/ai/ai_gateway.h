#pragma once
// The one entry for whole (not streamed) chat completions: `_ds_call`.
// Road of a call: the "simple" tier goes to the second vendor's fast model first, then
// the balance guard, then the first vendor's request with its attempts (and the model's
// tool calls), then the fail-over to the second vendor. Nothing here raises to callers:
// a failure comes back as a reply that names its kind beside its fixed bracketed text.
//
// Every function blocks its calling thread for its requests; any number of calls may run
// at once on different threads. They share only the settings, which they read afresh.
#include <QString>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ai/ai_http.h"
#include "core/config_store.h"

namespace vm {

// The fixed texts of failed calls, as they are shown and logged.
inline const QString DS_TEXT_BALANCE_GUARD =
    QStringLiteral("【API余额不足】当前余额低于0.5元，已触发保护熔断。请前往设置页面充值后再试。");
inline const QString DS_TEXT_BALANCE_402 = QStringLiteral("【API余额不足】请立即前往设置页面充值！");
inline const QString DS_TEXT_NETWORK_DOWN = QStringLiteral("【网络连接异常】请检查您的Wi-Fi或网线是否断开。");
// Both lines gave up: time-outs, overload answers or answers that could not be read.
inline const QString DS_TEXT_BUSY = QStringLiteral("【AI服务繁忙】主备线路均无可用回答，请稍后重试。");
inline const QString DS_TEXT_STOPPED = QStringLiteral("【已停止】本次 AI 调用已取消。");
// The streaming writer's refusals for load (it has no second line to fall over to): the
// vendor rate-limited the request (429), or its server failed it (5xx).
inline const QString DS_TEXT_RATE_LIMITED = QStringLiteral("【AI服务限流】请求太频繁，服务商暂时拒绝，请稍等一分钟再试。");
inline const QString DS_TEXT_SERVER_ERROR = QStringLiteral("【AI服务器异常】服务商暂时出错，请稍后重试。");

// Why a call brought no answer. A failed reply's text is the fixed text of its kind, which
// must never become a query, evidence or a value; callers tell failures from answers by
// this kind alone, whatever an answer's text looks like.
enum class DsFailure {
  None,
  Balance,      // refused by the balance guard, or the vendor answered 402
  NetworkDown,  // the vendor could not be reached and the local network is down
  Busy,         // both lines gave up
  Stopped,      // the caller cancelled the call
  Cut,          // the vendor ended the answer before it was finished (its token cap, its filter)
};

// Retired or wrong vision model names of the first vendor and their replacement.
inline const std::map<QString, QString> DS_VISION_ALIASES = {
    {QString(), QStringLiteral("deepseek-flash")},
    {QStringLiteral("deepseek-vision-exp"), QStringLiteral("deepseek-flash")},
    {QStringLiteral("deepseek-ocr"), QStringLiteral("deepseek-flash")},
    {QStringLiteral("deepseek-vision"), QStringLiteral("deepseek-flash")},
    {QStringLiteral("deepseek-vl"), QStringLiteral("deepseek-flash")},
};

// The answer of a call. Without `return_reasoning` the reasoning stays empty; every fixed
// failure text and every second-vendor answer comes with an empty reasoning.
struct DsReply {
  QString answer;  // on a failure: the fixed text of its kind
  QString reasoning;
  DsFailure failure = DsFailure::None;

  bool failed() const { return failure != DsFailure::None; }
  // The answer; throws `GatewayFailure` for a failed call, for callers whose failure path
  // is their catch.
  QString answer_or_throw() const;
  bool operator==(const DsReply&) const = default;
};

// A failed call as an exception: `what()` is the failure's fixed text.
class GatewayFailure : public std::runtime_error {
 public:
  explicit GatewayFailure(const DsReply& reply);
  DsFailure kind;
};

// The defaults callers leave out.
struct DsCallOptions {
  int max_retries = 2;  // the total number of attempts at the first vendor
  std::optional<int> max_tokens;
  double temperature = 0.3;
  double timeout = 45;  // seconds: connect and each wait, every first-vendor request
  bool use_thinking = false;
  bool return_reasoning = false;
  QString task_tier = QStringLiteral("deep");
  // When set: the call ends soon after it is set, as stopped, and is neither tried again
  // nor handed to the second vendor.
  const CancelToken* cancel = nullptr;
};

// The caller's message list is extended in place when the model calls tools.
DsReply _ds_call(ojson& messages, const DsCallOptions& opt = {});
DsReply _ds_call(const ojson& messages, const DsCallOptions& opt = {});

// --- the steps of the road -------------------------------------------------

// Base addresses of the services (settings with defaults, outside the defaults table).
// The network-probe site is the clock's (`network_probe_url`, core/clock.h).
QString deepseek_api_base();
QString zhipu_api_base();

// The first vendor's chat-completion request.
struct DsRequest {
  QString url;
  std::vector<std::pair<std::string, std::string>> headers;
  ojson body;
  // The caller's own list, extended together with the body's by the tool pass.
  ojson* caller_messages = nullptr;
  // The caller's cancel flag, handed to every request of the call.
  const CancelToken* cancel = nullptr;
};

enum class AttemptKind { Return, Break, Retry };
struct AttemptOutcome {
  AttemptKind kind = AttemptKind::Retry;
  DsReply value;
};
struct RouteResult {
  bool handled = false;
  DsReply value;
};

DsRequest _ds_build_request(const ojson& messages, std::optional<int> max_tokens, double temperature,
                            bool use_thinking, const QString& task_tier);
RouteResult _ds_post_with_retries(DsRequest& req, int max_retries, double timeout, bool return_reasoning);
AttemptOutcome _ds_attempt(DsRequest& req, double timeout, bool return_reasoning);
AttemptOutcome _ds_parse_response(const HttpResponse& resp, DsRequest& req, double timeout, bool return_reasoning);

RouteResult _ds_simple_route(const ojson& messages, std::optional<int> max_tokens, double temperature,
                             bool return_reasoning, const CancelToken* cancel = nullptr);
std::optional<DsReply> _ds_balance_guard(bool return_reasoning);
DsReply _ds_fallback(const ojson& messages, std::optional<int> max_tokens, double temperature,
                     bool return_reasoning, const CancelToken* cancel = nullptr);
DsReply _ds_zhipu_fallback(const ojson& messages, std::optional<int> max_tokens, double temperature,
                           bool return_reasoning, const CancelToken* cancel = nullptr);
AttemptOutcome _ds_on_connection_error(bool return_reasoning, const CancelToken* cancel = nullptr);
bool _ds_network_ok(const CancelToken* cancel = nullptr);

// --- shared helpers of the gateway ---------------------------------------------

// Why a vendor ended an answer before it was finished, as the user reads it: its token
// cap, its content filter, its lack of capacity, or no reason it named.
QString early_end_reason(const QString& finish_reason);
// A one-piece answer is whole only when its choice's finish reason is "stop": for any
// other reason, or none, the failed reply that says so (logged, with the length of the
// `content` that came); none for a whole answer.
std::optional<DsReply> _ds_cut_reply(const ojson& choice, const QString& content);

// A log line of the gateway, with every known API key and bearer token masked.
void ai_log(const QString& line);
// The text with the configured API keys, "Bearer …" and "sk-…" tokens masked.
QString scrub_secrets(const QString& text);
// The text form of a JSON value: a string itself, null or absent empty, else JSON text.
QString json_text(const ojson& v);
// Sleeps for `d`, or less when the cancel flag is set meanwhile; false when cancelled.
bool pause_unless_cancelled(std::chrono::milliseconds d, const CancelToken* cancel);
// Seconds of the callers' time-outs as a duration.
std::chrono::milliseconds seconds_to_ms(double seconds);

}  // namespace vm
