#pragma once
// A working folder with the database ground ready: SQLCipher active, a fixed key,
// no decided mode, an empty pool and short waits.
#include <QDir>

#include "db/db.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "core/timings.h"
#include "support/work_folder.h"

namespace vm::test {

inline const QString kTestKey = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");

class DbTest : public WorkFolderTest {
 protected:
  DbTest() {
    _db_pool_close_all();
    load_sqlcipher_driver();
    _reset_db_mode_for_tests();
    DB_KEY = kTestKey;
    Timings t;
    t.db_open_retry_pause = ms(5);
    t.db_connect_busy_timeout = ms(200);
    t.db_busy_timeout = ms(200);
    set_timings(t);
    QDir().mkpath(QStringLiteral("data"));
  }
  ~DbTest() override {
    _db_pool_close_all();
    _reset_db_mode_for_tests();
    _set_active_driver_for_tests(DbDriver::SqlCipher);
  }

  // A connection of this thread outside the pool, keyed when asked.
  static std::shared_ptr<DbConnection> open_file(const QString& path, bool keyed) {
    DbOpenOptions o;
    if (keyed) o.key = kTestKey;
    return DbConnection::open(path, o);
  }
};

}  // namespace vm::test
