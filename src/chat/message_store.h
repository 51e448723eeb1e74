#pragma once
// One message of a customer stored now, with the customer's last interaction, in one
// transaction of its own under the write lock. Throws what the database threw; nothing
// of it stays then.
#include <QString>

namespace vm {

struct StoredMessage {
  qint64 id = 0;
  QString created_at;  // "%Y-%m-%d %H:%M"
};
StoredMessage store_message_now(qint64 cid, const QString& role, const QString& content);

}  // namespace vm
