#pragma once
// The first vendor's account balance, headless: the request, the result text the
// settings dialog shows, and the addresses of the vendors' pages. Every address is a
// setting with a default, so tests point them at 127.0.0.1.
#include <QString>
#include <cstddef>
#include <optional>
#include <string>

namespace vm {

// Settings, beside `deepseek_api_base`.
QString deepseek_balance_base();  // `deepseek_balance_base`, "https://api.deepseek.com"
QString deepseek_console_url();   // `deepseek_console_url`, "https://platform.deepseek.com"
QString deepseek_top_up_url();    // the console's "/top_up"
QString zhipu_platform_url();     // `zhipu_platform_url`, "https://open.bigmodel.cn"

// Answers past this size are not a balance.
inline constexpr std::size_t BALANCE_MAX_BODY = 256u * 1024u;

// The result text of one answer: "INVALID" (401), "FORMAT_ERROR" (JSON without a
// non-empty `balance_infos`), currency mark "|" amount, or nullopt when the answer is
// not usable (not JSON, a field missing or not numeric); `why` then says why.
std::optional<QString> balance_result(int status, const std::string& body, QString* why = nullptr);

// One GET of "/user/balance" with the key as bearer; blocks, so it runs on a worker.
// Every failure on the way logs "[余额查询失败] …" and gives "NET_ERROR".
QString fetch_deepseek_balance(const QString& key);

// A real balance out of a result text; nullopt for the error texts.
struct BalanceValue {
  QString currency;
  double amount = 0.0;
};
std::optional<BalanceValue> parse_balance_result(const QString& result_str);

// The balance line's colour: "success_border" from 10, "warn_border" from 0.5, else
// "danger_border"; the top-up button shows below 10.
QString balance_color_key(double amount);
inline bool balance_wants_top_up(double amount) { return amount < 10.0; }

// Stores a real balance as `deepseek_balance` and saves the settings (result ignored).
void store_balance(double amount);

}  // namespace vm
