/*
 * Keeps one row per task key in `build_tasks` and reads it back. The setter brings the customer id
 * to a whole number and replaces the row inside one write transaction. The getter answers "no
 * mark" for whatever it cannot read, so a caller cannot tell a failure from a missing mark.
 */
#include "records/resume_marks.h"

#include <stdexcept>

#include "core/clock.h"
#include "core/error_text.h"
#include "db/db.h"
#include "db/db_pool.h"
#include "core/log.h"
#include "core/text.h"
#include "db/write_transaction.h"

namespace vm {

namespace {

// Null and blank text give 0, fractions are cut toward zero (3.9 gives 3), and true gives 1. Text
// that is no whole number throws.
qint64 cid_of(const ojson& v) {
  if (v.is_null()) return 0;
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) return static_cast<qint64>(v.get<double>());
  if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
  if (v.is_string()) {
    const QString s = py_strip(QString::fromStdString(v.get<std::string>()));
    if (s.isEmpty()) return 0;
    bool ok = false;
    const qint64 n = s.toLongLong(&ok);
    if (ok) return n;
  }
  throw std::invalid_argument("invalid literal for int(): " + v.dump());
}

}  // namespace

std::optional<BuildMark> build_task_get(const QString& key) {
  if (key.isEmpty()) return std::nullopt;
  try {
    PooledConnectionPtr conn = get_connection();
    DbCursor cur = conn->cursor();
    cur.execute(QStringLiteral("SELECT stage, cid FROM build_tasks WHERE task_key = ?"), {key});
    const std::optional<DbRow> row = cur.fetchone();
    if (!row) return std::nullopt;
    BuildMark m;
    m.stage = (*row)[0].toString();
    const QVariant cid = (*row)[1];
    // A NULL or empty cid leaves the default 0 with a valid stage; text that is no number voids
    // the whole mark.
    if (cid.isValid() && !cid.isNull() && !cid.toString().isEmpty()) {
      bool ok = false;
      m.cid = cid.toString().toLongLong(&ok);
      if (!ok) return std::nullopt;
    }
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void build_task_set(const QString& key, const QString& stage, const ojson& cid) {
  if (key.isEmpty()) return;
  try {
    WriteTransaction tx;
    // This may throw, and it runs before the first statement, so a bad id leaves the stored row
    // untouched.
    const qint64 id = cid_of(cid);
    const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    DbCursor cur = tx.cursor();
    // No ON CONFLICT … DO UPDATE in this SQLite: update the row, insert it when there is none.
    cur.execute(QStringLiteral("UPDATE build_tasks SET stage = ?, cid = ?, updated_at = ? WHERE task_key = ?"),
                {stage, id, now, key});
    if (cur.rowcount() == 0)
      cur.execute(QStringLiteral("INSERT INTO build_tasks (task_key, stage, cid, updated_at) VALUES (?, ?, ?, ?)"),
                  {key, stage, id, now});
    tx.commit();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[任务状态写入失败] ") + error_text(e));
  }
}

}  // namespace vm
