// The store's tables made on demand, older layouts brought up to date.
#include <gtest/gtest.h>

#include "ammo/ammo_fixture.h"
#include "ammo/ammo_schema.h"

namespace vm {
namespace {

class AmmoSchema : public test::AmmoDbTest {
 protected:
  // An underscore is a wildcard in LIKE, so both patterns escape it; the prefixes also leave out
  // SQLite's own sqlite_autoindex entries. The type is bound twice because the statement has two
  // placeholders.
  QStringList names(const char* type) {
    return column(QStringLiteral("SELECT name FROM sqlite_master WHERE type = ? AND name LIKE 'vm\\_%' ESCAPE '\\' "
                                 "OR type = ? AND name LIKE 'ix\\_vm\\_%' ESCAPE '\\' ORDER BY name"),
                  {QString::fromLatin1(type), QString::fromLatin1(type)});
  }
  QStringList columns(const char* table) {
    QStringList out;
    auto c = conn()->execute(QStringLiteral("PRAGMA table_info(%1)").arg(QLatin1String(table)));
    for (const DbRow& r : c.fetchall()) out << r[1].toString();
    return out;
  }
};

TEST_F(AmmoSchema, MakesTablesAndIndexesOnceAndTellsWhetherAShowIsStored) {
  auto c = conn();
  EXPECT_FALSE(has_data(*c)) << "no table yet: no data, no failure";
  ensure_schema(*c);
  EXPECT_EQ(names("table"), (QStringList{"vm_block", "vm_exhibition", "vm_exhibition_alias", "vm_source",
                                         "vm_source_resolution", "vm_source_scope"}));
  EXPECT_EQ(names("index"), (QStringList{"ix_vm_alias", "ix_vm_block_source", "ix_vm_source_ex"}));
  EXPECT_TRUE(columns("vm_source").contains("mode"));
  EXPECT_TRUE(columns("vm_block").contains("need_check"));
  const QString before = column("SELECT group_concat(sql, ';') FROM sqlite_master").join("");
  ensure_schema(*c);
  EXPECT_EQ(column("SELECT group_concat(sql, ';') FROM sqlite_master").join(""), before);
  EXPECT_FALSE(has_data(*c));

  sql("INSERT INTO vm_source (id, title) VALUES ('src-1', 't')");
  EXPECT_FALSE(has_data(*c)) << "only an exhibition row counts";
  sql("INSERT INTO vm_exhibition (name) VALUES ('展')");
  EXPECT_TRUE(has_data(*c));
}

TEST_F(AmmoSchema, AnOlderLayoutGainsTheLateColumnsAndItsRowsReadTheDefaults) {
  sql("CREATE TABLE vm_source (id TEXT PRIMARY KEY, exhibition_id INTEGER, exhibition_name TEXT DEFAULT '', "
      "title TEXT NOT NULL, path TEXT DEFAULT '', industry TEXT DEFAULT '', uploaded_at TEXT DEFAULT '', "
      "buckets_json TEXT DEFAULT '', sort_key INTEGER DEFAULT 0)");
  sql("CREATE TABLE vm_block (id TEXT PRIMARY KEY, source_id TEXT NOT NULL, exhibition_id INTEGER, "
      "exhibition_name TEXT DEFAULT '', industry TEXT DEFAULT '', dimension TEXT DEFAULT '', content TEXT DEFAULT '', "
      "product_line TEXT DEFAULT '', used_by_json TEXT DEFAULT '', reactions_json TEXT DEFAULT '', "
      "directory_ref TEXT DEFAULT '', created_at TEXT DEFAULT '')");
  sql("INSERT INTO vm_source (id, title) VALUES ('src-1', '旧资料')");
  sql("INSERT INTO vm_block (id, source_id) VALUES ('blk-1', 'src-1')");
  ensure_schema(*conn());
  // The brackets tell an empty text from NULL: joining NULL with || would make the whole result
  // NULL instead of "[]".
  EXPECT_EQ(text("SELECT '[' || mode || ']' FROM vm_source"), "[]");
  EXPECT_EQ(text("SELECT '[' || quote || ']' || need_check FROM vm_block"), "[]0");
}

// A connection that has its tables skips the checks at the next call, but not once the
// schema changed or the tables it made were rolled back with its caller's transaction.
TEST_F(AmmoSchema, AChangedOrRolledBackSchemaIsEnsuredAgain) {
  auto c = conn();
  ensure_schema(*c);
  sql("DROP TABLE vm_block");
  ensure_schema(*c);
  EXPECT_TRUE(columns("vm_block").contains("need_check"));

  sql("DROP TABLE vm_source");
  // The insert opens a transaction that stays uncommitted, so the vm_source made next belongs to
  // it. The rollback then takes the table away again, while the earlier drop stands.
  c->execute(QStringLiteral("INSERT INTO vm_exhibition (name) VALUES ('展')"));  // the caller's transaction
  ensure_schema(*c);
  EXPECT_TRUE(columns("vm_source").contains("mode"));
  c->rollback();
  EXPECT_TRUE(columns("vm_source").isEmpty());
  ensure_schema(*c);
  EXPECT_TRUE(columns("vm_source").contains("mode"));
}

}  // namespace
}  // namespace vm
