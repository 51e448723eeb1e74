#pragma once
// A customer database built by the real schema run, and the process's one library and
// alias index back at their start for each test.
#include <QString>

#include <ostream>

#include "ammo/ammo_aliases.h"
#include "ammo/ammo_resolve.h"
#include "ammo/ammo_snapshot.h"
#include "core/config_store.h"
#include "records/records_fixture.h"

namespace vm {

// How test failures show an attribution.
inline void PrintTo(const Resolution& r, std::ostream* os) {
  *os << "(" << r.name.toStdString() << ", " << r.confidence << ", " << r.evidence.toStdString() << ")";
}

}  // namespace vm

namespace vm::test {

class AmmoDbTest : public RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    forget_ammo_library();
    _reset_alias_cache();
  }
  void TearDown() override {
    forget_ammo_library();
    _reset_alias_cache();
    RecordsDbTest::TearDown();
  }
  static ojson lib(const char* json) { return ojson::parse(json); }
  qint64 rows(const char* table) { return scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))); }
  // Row 1 of the snapshot table, or a null QString when there is none.
  QString snapshot_row() {
    auto c = conn()->execute(QStringLiteral("SELECT data FROM ammo_kv_store WHERE id = 1"));
    const auto row = c.fetchone();
    return row ? (*row)[0].toString() : QString();
  }
  void set_snapshot_row(const QString& data) {
    auto c = conn();
    c->execute(QStringLiteral("INSERT OR REPLACE INTO ammo_kv_store (id, data) VALUES (1, ?)"), {data});
    c->commit();
  }
  void sql(const QString& statement) {
    auto c = conn();
    c->execute(statement);
    c->commit();
  }
};

}  // namespace vm::test
