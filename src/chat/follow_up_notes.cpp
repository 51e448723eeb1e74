#include "chat/follow_up_notes.h"

#include <exception>

#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_lock.h"
#include "records/customer_record.h"

namespace vm {

namespace {
const QString TAGS[] = {QStringLiteral("#跟进"), QStringLiteral("#电话"), QStringLiteral("#拜访")};
}

bool is_offline_note(const QString& trimmed_text) {
  for (const QString& tag : TAGS)
    if (trimmed_text.startsWith(tag)) return true;
  return false;
}

QString offline_note_text(const QString& text) {
  QString note = text;
  for (const QString& tag : TAGS) note.remove(tag);
  return py_strip(note);
}

bool store_offline_note(qint64 cid, const QString& note_text) {
  const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  const QString content = QStringLiteral("【线下跟进记录】") + note_text;
  WriteGuard guard;
  PooledConnectionPtr conn;
  try {
    conn = get_connection();
    auto c = conn->cursor();
    c.execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, ?, ?)"),
              {cid, QStringLiteral("system"), content, now});
    update_customer(c, cid, {{QStringLiteral("last_interaction"), now}});
    c.close();
    conn->commit();
    conn->close();
    return true;
  } catch (const std::exception& e) {
    if (conn) conn->close();  // rolls back what is still open
    log_line(QStringLiteral("[线下跟进记录保存失败] ") + QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace vm
