/*
 * Asks for the account balance over HTTP and folds the answer into one result string, which is
 * split again when a number is needed. fetch_deepseek_balance sends the request and hands status
 * and body to balance_result; parse_balance_result reverses the mark, bar and amount form written
 * there, so the two must change together. Three fixed words stand for failures in that same
 * string. The other functions build addresses, pick a colour for an amount and store it.
 */
#include "settings/balance_query.h"

#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>

#include "ai/ai_http.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/timings.h"

namespace vm {
namespace {

// A vendor page the user opens in the browser: the setting, else the vendor's own page.
QString page_address(const char* key, const char* fallback) {
  QString v = CONFIG.get_string(key).trimmed();
  // A setting of nothing but spaces counts as unset, because the trim comes first.
  if (v.isEmpty()) v = QString::fromLatin1(fallback);
  while (v.endsWith(QLatin1Char('/'))) v.chop(1);
  // With the trailing slashes gone, deepseek_top_up_url can append its own path without doubling
  // the slash.
  return v;
}

// A number, or a text that reads as one; nullopt otherwise.
std::optional<double> as_amount(const nlohmann::json& v) {
  // Booleans, null, arrays and objects are not numbers here and end in nullopt, as does a text
  // with anything besides the number, such as "12 CNY".
  double d = 0.0;
  if (v.is_number()) {
    d = v.get<double>();
  } else if (v.is_string()) {
    bool ok = false;
    d = QString::fromStdString(v.get<std::string>()).trimmed().toDouble(&ok);
    if (!ok) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

}  // namespace

QString deepseek_balance_base() { return service_address("deepseek_balance_base", "https://api.deepseek.com"); }
QString deepseek_console_url() { return page_address("deepseek_console_url", "https://platform.deepseek.com"); }
QString deepseek_top_up_url() { return deepseek_console_url() + QStringLiteral("/top_up"); }
QString zhipu_platform_url() { return page_address("zhipu_platform_url", "https://open.bigmodel.cn"); }

std::optional<QString> balance_result(int status, const std::string& body, QString* why) {
  // Ends a branch that has no result text: the reason goes to the caller's string if there is one.
  const auto fail = [why](const QString& text) -> std::optional<QString> {
    if (why) *why = text;
    return std::nullopt;
  };
  if (status == 401) return QStringLiteral("INVALID");
  // Only 401 is told apart: any other status is read for a balance like a 200.
  const nlohmann::json data = nlohmann::json::parse(body, nullptr, false);
  if (data.is_discarded()) return fail(QStringLiteral("HTTP ") + QString::number(status) + QStringLiteral(" 返回内容不是 JSON"));
  if (!data.is_object() || !data.contains("balance_infos")) return QStringLiteral("FORMAT_ERROR");
  const nlohmann::json& infos = data["balance_infos"];
  // The empty list is handled before infos[0] is read below, since indexing an empty array is
  // undefined.
  if (infos.is_array() && infos.empty()) return QStringLiteral("FORMAT_ERROR");
  if (!infos.is_array() || !infos[0].is_object()) return fail(QStringLiteral("balance_infos 不是列表"));
  const nlohmann::json& first = infos[0];
  if (!first.contains("total_balance")) return fail(QStringLiteral("缺少 total_balance"));
  if (!first.contains("currency")) return fail(QStringLiteral("缺少 currency"));
  const std::optional<double> amount = as_amount(first["total_balance"]);
  if (!amount) return fail(QStringLiteral("total_balance 不是数字"));
  const nlohmann::json& cur = first["currency"];
  // A currency that is not a text is kept as its JSON form, so null becomes "null".
  const QString currency = cur.is_string() ? QString::fromStdString(cur.get<std::string>()) : QString::fromStdString(cur.dump());
  const QString mark = currency == QLatin1String("CNY") ? QStringLiteral("¥") : currency;
  // 17 significant digits bring back the same double in parse_balance_result. CNY with "110.50"
  // gives "¥|110.5".
  return mark + QLatin1Char('|') + QString::number(*amount, 'g', 17);
}

QString fetch_deepseek_balance(const QString& key) {
  try {
    HttpRequest req;
    req.method = "GET";
    req.url = deepseek_balance_base() + QStringLiteral("/user/balance");
    req.headers = {{"Accept", "application/json"}, {"Authorization", "Bearer " + key.trimmed().toStdString()}};
    req.connect_timeout = timings().balance_query_timeout;
    req.read_timeout = timings().balance_query_timeout;
    req.max_body_bytes = BALANCE_MAX_BODY;
    const HttpResponse resp = http_send(req);
    QString why;
    // Either the transport failed or balance_result refused the answer; both leave their reason in
    // why for the one log line below.
    if (!resp.ok()) {
      why = QString::fromLatin1(resp.error_kind_name()) + QStringLiteral(": ") + QString::fromStdString(resp.error_text);
    } else if (std::optional<QString> result = balance_result(resp.status, resp.body, &why)) {
      return *result;
    }
    log_line(QStringLiteral("[余额查询失败] ") + why);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[余额查询失败] ") + error_text(e));
  }
  return QStringLiteral("NET_ERROR");
}

std::optional<BalanceValue> parse_balance_result(const QString& result_str) {
  if (result_str == QLatin1String("INVALID") || result_str == QLatin1String("NET_ERROR") ||
      result_str == QLatin1String("FORMAT_ERROR"))
    return std::nullopt;
  // The amount never holds "|": a currency that does stays whole.
  const qsizetype bar = result_str.lastIndexOf(QLatin1Char('|'));
  // For "¥|110.5" the bar is at index 1: the left part is "¥" and the rest reads as 110.5.
  if (bar < 0) return std::nullopt;
  bool ok = false;
  const double amount = result_str.mid(bar + 1).toDouble(&ok);
  if (!ok || !std::isfinite(amount)) return std::nullopt;
  return BalanceValue{result_str.left(bar), amount};
}

QString balance_color_key(double amount) {
  if (amount >= 10.0) return QStringLiteral("success_border");
  if (amount >= 0.5) return QStringLiteral("warn_border");
  return QStringLiteral("danger_border");
}

void store_balance(double amount) {
  CONFIG.set("deepseek_balance", amount);
  (void)save_config(CONFIG);
}

}  // namespace vm
