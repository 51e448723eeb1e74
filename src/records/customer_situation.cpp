/*
 * Loads four fields of one customer, derives the silent days and the chat flag from them, and lets
 * compute_situation name the situation. A zero id, an absent row and a standard exception all end
 * in "all". No phase is passed on, so "dormant" can come from the status alone here.
 */
#include "records/customer_situation.h"

#include "core/clock.h"
#include "db/db.h"
#include "db/db_pool.h"
#include "db/write_lock.h"
#include "records/records_rules.h"
#include "core/text.h"

namespace vm {

QString situation_for_customer(qint64 cid, std::optional<QDate> today) {
  if (cid == 0) return QStringLiteral("all");
  try {
    PooledConnectionPtr conn = get_connection();
    std::optional<DbRow> row;
    {
      DbCursor cur = conn->cursor();
      cur.execute(QStringLiteral("SELECT COALESCE(status,''), COALESCE(temperature,''), COALESCE(chat_digest,''), "
                                 "COALESCE(last_interaction,'') FROM customers WHERE id = ?"),
                  {cid});
      row = cur.fetchone();
    }
    if (!row) return QStringLiteral("all");
    const QString status = (*row)[0].toString();
    const QString temperature = (*row)[1].toString();
    const QString digest = (*row)[2].toString();
    const QString last = (*row)[3].toString();

    int silent_days = 0;
    if (!last.isEmpty()) {
      const QDate d = parse_ymd_date(cp_left(last, 10));
      const QDate t = today ? *today : get_beijing_time().date();
      // A blank or unreadable date leaves 0 silent days, which counts as recent contact; a future
      // date gives a negative number with the same effect.
      if (d.isValid() && t.isValid()) silent_days = static_cast<int>(d.daysTo(t));
    }
    const bool has_chat = !py_strip(digest).isEmpty();
    return compute_situation(status, temperature, silent_days, has_chat);
  } catch (const std::exception&) {
    return QStringLiteral("all");
  }
}

}  // namespace vm
