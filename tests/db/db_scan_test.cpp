// Whole-table scans hand each row's texts over as views, and leave the connection as
// they found it whatever ends them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "db/db_scan.h"
#include "db_test_fixture.h"

namespace vm::test {
namespace {

class DbScanTest : public DbTest {
 protected:
  std::shared_ptr<DbConnection> table() {
    auto c = open_file(QStringLiteral("data/scan.db"), false);
    c->execute(QStringLiteral("CREATE TABLE t (a, b)"));
    c->executemany(QStringLiteral("INSERT INTO t (a, b) VALUES (?, ?)"),
                   {{QStringLiteral("广东省"), QStringLiteral("")},
                    {QVariant(), 42},
                    {QByteArray("\x01\x02", 2), 1.5},
                    {QStringLiteral("a\u0000b"), QStringLiteral("  ")}});
    c->commit();
    return c;
  }
};

TEST_F(DbScanTest, TextsAsViewsAndEverythingElseAsNullViewsInRowOrder) {
  auto c = table();
  std::vector<std::pair<QByteArray, QByteArray>> seen;
  std::vector<std::pair<bool, bool>> nulls;
  scan_text_rows(*c, {QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("FROM t ORDER BY rowid"),
                 [&](const QByteArrayView* row) {
                   seen.emplace_back(row[0].toByteArray(), row[1].toByteArray());
                   nulls.emplace_back(row[0].isNull(), row[1].isNull());
                 });
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].first, QStringLiteral("广东省").toUtf8());
  // An empty text is a text: an empty view, not a null one.
  EXPECT_EQ(nulls[0], std::make_pair(false, false));
  EXPECT_EQ(nulls[1], std::make_pair(true, true));  // NULL and an integer
  EXPECT_EQ(nulls[2], std::make_pair(true, true));  // a blob and a real
  EXPECT_EQ(seen[3].first, QByteArray("a\0b", 3));  // the whole stored text, past a NUL
  EXPECT_EQ(seen[3].second, QByteArray("  "));
}

TEST_F(DbScanTest, AnErrorOfTheReaderOrOfTheStatementReachesTheCallerAndTheConnectionStaysUsable) {
  auto c = table();
  int calls = 0;
  EXPECT_THROW(scan_text_rows(*c, {QStringLiteral("a")}, QStringLiteral("FROM t"),
                              [&](const QByteArrayView*) {
                                if (++calls == 2) throw std::runtime_error("stop");
                              }),
               std::runtime_error);
  EXPECT_EQ(calls, 2);  // the read ended at the throw
  EXPECT_THROW(scan_text_rows(*c, {QStringLiteral("no_such_column")}, QStringLiteral("FROM t"),
                              [](const QByteArrayView*) {}),
               DbError);
  // The scan's helper function is gone again, and the connection reads and writes as before.
  EXPECT_THROW(c->execute(QStringLiteral("SELECT vm_scan_text_rows(a) FROM t")), DbError);
  c->execute(QStringLiteral("INSERT INTO t (a) VALUES ('x')"));
  c->commit();
  int rows = 0;
  scan_text_rows(*c, {QStringLiteral("a")}, QStringLiteral("FROM t"), [&](const QByteArrayView*) { ++rows; });
  EXPECT_EQ(rows, 5);
}

}  // namespace
}  // namespace vm::test
