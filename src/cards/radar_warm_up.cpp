/*
 * Applies what a customer's reply changes, a warmer temperature and the release of one waiting
 * radar push, in a single transaction, and words the result for display.
 * `upgrade_customer_and_radar` fills a RadarWarmUp while it writes; `radar_warm_up_texts` turns
 * that value into messages without touching the database.
 */
#include "cards/radar_warm_up.h"

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/ex_index.h"
#include "intel/intel_records.h"
#include "records/customer_record.h"

namespace vm {

RadarWarmUp upgrade_customer_and_radar(qint64 customer_id) {
  RadarWarmUp change;
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    const PooledConnectionPtr& conn = tx.open();
    DbCursor c = conn->cursor();
    c.execute(QStringLiteral("SELECT temperature FROM customers WHERE id = ?"), {customer_id});
    const auto row = c.fetchone();
    // Only the exact value 冰 is raised, so a second run on the same customer leaves the
    // temperature alone but may still release another push.
    if (row && (*row)[0].toString() == QStringLiteral("冰")) {
      update_customer(c, customer_id, {{QStringLiteral("temperature"), QStringLiteral("凉")}});
      change.temperature_raised = true;
    }
    const QString ex = current_show();
    const QString ind = intel_industry_key(ex, current_industry());
    change.released_push = _promote_next_pending_intel(c, customer_id, ex, ind);
    tx.commit();
  } catch (const std::exception& e) {
    tx.end();
    log_line(QStringLiteral("[客户温度与雷达补位失败] ") + error_text(e));
    // The temperature flag may have been set before a later step threw. That update was not
    // committed, so the whole report is cleared.
    change = RadarWarmUp{};
  }
  return change;
}

QStringList radar_warm_up_texts(const RadarWarmUp& change) {
  QStringList texts;
  if (change.temperature_raised) texts << QStringLiteral("🔥 客户有了新回复，温度自动从「冰」升为「凉」");
  if (change.released_push) texts << QStringLiteral("📡 捕捉到客户回复，已为您自动释放下一条雷达接棒！");
  return texts;
}

}  // namespace vm
