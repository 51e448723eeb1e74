/*
 * Writes the message row and the customer's last interaction through one cursor, both stamped from
 * a single clock reading so that the two times agree.
 */
#include "chat/message_store.h"

#include "core/clock.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_record.h"

namespace vm {

StoredMessage store_message_now(qint64 cid, const QString& role, const QString& content) {
  const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  StoredMessage stored;
  WriteTransaction tx;
  const PooledConnectionPtr& conn = tx.connection();
  auto c = conn->cursor();
  c.execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, ?, ?)"),
            {cid, role, content, now});
  // Taken before update_customer gets the cursor, while the id is still that of the INSERT.
  stored = StoredMessage{c.lastrowid(), now};
  update_customer(c, cid, {{QStringLiteral("last_interaction"), now}});
  c.close();
  tx.commit();
  return stored;
}

}  // namespace vm
