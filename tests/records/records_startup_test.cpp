// The start-up work the records register with the schema run: show links for stored
// show lists, and the replay of pending facts.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>

#include "db/db_pool.h"
#include "records/facts_ledger.h"
#include "records_fixture.h"
#include "db/schema.h"
#include "records/upsert_customer.h"
#include "records/customer_exhibition_links.h"
#include "support/log_capture.h"

namespace vm {
namespace {

class RecordsStartup : public test::DbTest {
 protected:
  ~RecordsStartup() override { _clear_schema_registrations(); }
  qint64 scalar(const QString& sql) {
    return get_connection()->execute(sql).fetchone()->values()[0].toLongLong();
  }
};

TEST_F(RecordsStartup, SchemaRunFillsLinksAndReplaysPendingFacts) {
  init_db();
  {
    auto c = get_connection();
    c->execute(QStringLiteral("INSERT INTO customers (name, exhibition_ids) VALUES ('甲', 'A展,B展')"));
    c->commit();
  }
  QFile f(_pending_facts_path());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write("{\"customer_id\": 1, \"key\": \"phone\", \"value\": \"138\"}\n");
  f.close();

  install_customer_exhibition_links();
  install_records_startup();
  test::LogCapture log;
  init_db();
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_exhibitions WHERE customer_id = 1")), 2);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_facts")), 1);
  EXPECT_FALSE(QFile::exists(_pending_facts_path()));
  EXPECT_TRUE(log.contains(QStringLiteral("[P2回填] 客户展会关系表补 2 行")));
  // The dedupe lookup's change log is ready.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'customer_key_log%'")), 4);
}

// The file's bytes once every connection has let go of it.
QByteArray settled_file_hash() {
  _db_pool_close_all();
  QFile f(QStringLiteral("data/velmoran.db"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST_F(RecordsStartup, ARepeatedSchemaRunWritesNothing) {
  install_customer_exhibition_links();
  install_records_startup();
  init_db();
  {
    auto c = get_connection();
    c->execute(QStringLiteral("INSERT INTO customers (name, exhibition_ids) VALUES ('甲', 'A展,B展')"));
    c->commit();
  }
  init_db();  // adds the links
  const QByteArray before = settled_file_hash();
  ASSERT_FALSE(before.isEmpty());
  init_db();
  // An unchanged file keeps the day's snapshot fresh instead of forcing a new one.
  EXPECT_EQ(settled_file_hash(), before);
}

}  // namespace
}  // namespace vm
