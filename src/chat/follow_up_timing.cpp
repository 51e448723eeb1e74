#include "chat/follow_up_timing.h"

#include <QDate>

#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_rules.h"
#include "records/customer_tables.h"

namespace vm {

int silent_days_since(const QString& last_interaction) {
  if (last_interaction.isEmpty()) return 0;
  const QDate d = QDate::fromString(cp_left(last_interaction, 10), QStringLiteral("yyyy-MM-dd"));
  if (!d.isValid()) return 0;
  return static_cast<int>(d.daysTo(get_beijing_time().date()));
}

void _finalize_write_time_logic(qint64 customer_id) {
  std::optional<DbRow> row;
  {
    ReadLease lease;
    auto c = lease.cursor();
    c.execute(QStringLiteral("SELECT status, temperature, chat_digest, time_window, last_interaction FROM customers "
                             "WHERE id=?"),
              {customer_id});
    row = c.fetchone();
  }
  if (!row) return;
  if (!py_strip((*row)[3].toString()).isEmpty()) return;
  const int silent = silent_days_since((*row)[4].toString());
  const bool has_chat = !py_strip((*row)[2].toString()).isEmpty();
  const Situation& info =
      situation_info(compute_situation((*row)[0].toString(), (*row)[1].toString(), silent, has_chat));
  {
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    conn->execute(QStringLiteral("UPDATE customers SET time_window=?, time_logic=?, time_logic_at=? WHERE id=?"),
                  {QString::number(info.next_days) + QStringLiteral(" 天内跟进"),
                   info.name + QStringLiteral("局面：") + info.action,
                   get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm")), customer_id});
    tx.commit();
  }
  log_line(QStringLiteral("[时机推演] 按") + info.name + QStringLiteral("局面给出：") + QString::number(info.next_days) +
           QStringLiteral(" 天内跟进"));
}

}  // namespace vm
