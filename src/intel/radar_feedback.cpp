/*
 * Writes one feedback row for a customer, an intel item and an action, using the caller's cursor.
 * The action is normalised first, then customer and link data are read, and both go into the
 * insert together with the salesperson's name from the settings. A standard exception on the way
 * is logged and answered with 0.
 */
#include "intel/radar_feedback.h"

#include <exception>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "intel/push_ranks.h"

namespace vm {

namespace {
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// A setting that is not a string is stored as its JSON text: the number 12 becomes "12".
QString settings_text(const std::string& key) {
  const ojson v = CONFIG.get(key);
  if (v.is_null()) return {};
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump());
}
}  // namespace

int record_radar_feedback(DbCursor& cursor, qint64 customer_id, qint64 intel_id, const QString& action,
                          const std::optional<QString>& at) {
  try {
    const QString act = _p2_norm_action(action);
    if (act.isEmpty() || customer_id == 0 || intel_id == 0) return 0;
    QString segment, cust_industry, link_ex, link_industry;
    // The item id is tested in the ON part, so a customer without a link to it still gives a row,
    // with nulls for the link; in WHERE that row would be lost.
    cursor.execute(QStringLiteral("SELECT c.segment_key, c.industry, ci.target_exhibition, ci.industry FROM customers c "
                                  "LEFT JOIN customer_intel ci ON ci.customer_id = c.id AND ci.intel_id = ? "
                                  "WHERE c.id = ? LIMIT 1"),
                   {intel_id, customer_id});
    // Without a customer row the four texts stay empty and the insert still goes ahead.
    if (const auto row = cursor.fetchone()) {
      segment = text_of((*row)[0]);
      cust_industry = text_of((*row)[1]);
      link_ex = text_of((*row)[2]);
      link_industry = text_of((*row)[3]);
    }
    const QString when = at && !at->isEmpty()
                             ? *at
                             : get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    // The link's industry goes before the customer's own, which fills in when the link has none.
    cursor.execute(QStringLiteral("INSERT OR REPLACE INTO radar_feedback (customer_id, intel_id, action, segment_key, "
                                  "sales_name, target_exhibition, industry, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {customer_id, intel_id, act, segment, settings_text("sales_name"), link_ex,
                    link_industry.isEmpty() ? cust_industry : link_industry, when});
    return 1;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[雷达反馈] 回写跳过 cid=") + QString::number(customer_id) + QStringLiteral(" iid=") +
             QString::number(intel_id) + QStringLiteral(": ") + error_text(e));
    return 0;
  }
}

}  // namespace vm
