/*
 * Decides whether a date lies in the early-open window. The policy is read anew on each call, with
 * built-in name and dates standing in for absent values, and the date is then compared as a month
 * and day pair, so the window recurs yearly.
 */
#include "exhibitions/early_open.h"

#include <QStringList>

#include "core/app_env.h"
#include "core/config_tables.h"
#include "core/text.h"
#include "exhibitions/exh_clock.h"

namespace vm {

namespace {

QString policy_text(const ojson& pol, const char* key, const QString& fallback) {
  auto it = pol.find(key);
  if (it == pol.end() || it->is_null()) return fallback;
  // A value that is not text is used in its JSON form, so the number 5 reads as "5".
  QString v = it->is_string() ? from_utf8(it->get<std::string>()) : from_utf8(it->dump());
  return v.isEmpty() ? fallback : v;
}

// Month and day of "MM-DD"; parts after the second are ignored.
std::optional<std::pair<int, int>> month_day(const QString& text) {
  const QStringList parts = text.split(QLatin1Char('-'));
  if (parts.size() < 2) return std::nullopt;
  bool ok_m = false, ok_d = false;
  const int m = py_strip(parts[0]).toInt(&ok_m, 10);
  const int d = py_strip(parts[1]).toInt(&ok_d, 10);
  if (!ok_m || !ok_d) return std::nullopt;
  return std::make_pair(m, d);
}

}  // namespace

std::pair<bool, QString> _radar_early_open(std::optional<QDate> today) {
  ojson pol = ojson::object();
  try {
    const ojson doc = _read_cfg_json(get_resource_path(QStringLiteral("config/playbook.json")));
    if (doc.is_object()) {
      auto it = doc.find("radar_policy");
      if (it != doc.end() && it->is_object()) pol = *it;
    }
  } catch (const std::exception&) {
    pol = ojson::object();
  }
  const QString name = policy_text(pol, "name", QStringLiteral("开门红"));
  auto from = month_day(policy_text(pol, "from", QStringLiteral("12-01")));
  auto to = month_day(policy_text(pol, "to", QStringLiteral("01-20")));
  // One unreadable end replaces both, so a configured end is never paired with a default one.
  if (!from || !to) {
    from = std::make_pair(12, 1);
    to = std::make_pair(1, 20);
  }
  const QDate d = today ? *today : exh_beijing_today();
  const std::pair<int, int> md{d.month(), d.day()};
  // Both ends are inclusive. A start after the end wraps over New Year: with 12-01 to 01-20, 12-15
  // passes the first test, 01-10 the second, 03-01 neither.
  const bool inside = *from > *to ? (md >= *from || md <= *to) : (md >= *from && md <= *to);
  return {inside, name};
}

}  // namespace vm
