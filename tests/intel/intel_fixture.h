#pragma once
// A customer database built by the real schema run in the test's working folder, on the
// thread's pooled connection, with Beijing's today pinned.
#include <QDate>
#include <QDir>
#include <QString>

#include "db/db_pool.h"
#include "db/db_test_fixture.h"
#include "db/schema.h"
#include "exhibitions/exh_clock.h"

namespace vm::test {

class IntelDbTest : public DbTest {
 protected:
  static inline const QDate kToday{2026, 5, 20};

  void SetUp() override {
    set_exh_today(kToday);
    _db_pool_close_thread();
    _clear_schema_registrations();
    init_db();
  }
  void TearDown() override {
    _db_pool_close_thread();
    set_exh_today(std::nullopt);
  }

  PooledConnectionPtr conn() { return get_connection(); }
  qint64 scalar(const QString& sql, const DbParams& params = {}) {
    DbCursor cur = conn()->execute(sql, params);
    auto row = cur.fetchone();
    return row ? (*row)[0].toLongLong() : 0;
  }
  QString text(const QString& sql, const DbParams& params = {}) {
    DbCursor cur = conn()->execute(sql, params);
    auto row = cur.fetchone();
    return row ? (*row)[0].toString() : QString();
  }
  static QString day(int offset) { return kToday.addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); }
};

}  // namespace vm::test
