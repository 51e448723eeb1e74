// A many-row write in slices: a page bound cuts it into more slices without losing an
// item, and the run, whole or failed, leaves no transaction open on the connection (the
// pauses between slices hold one).
#include <gtest/gtest.h>

#include <stdexcept>

#include "db/db_pool.h"
#include "db/write_slices.h"
#include "db_test_fixture.h"

namespace vm::test {
namespace {

class WriteSlicesTest : public DbTest {
 protected:
  void SetUp() override {
    auto c = get_connection();
    c->execute(QStringLiteral("CREATE TABLE t (item INTEGER, body TEXT)"));
    c->commit();
  }
  void TearDown() override { _db_pool_close_thread(); }
  qint64 scalar(const QString& sql) {
    auto c = get_connection();
    const qint64 v = (*c->execute(sql).fetchone())[0].toLongLong();
    c->close();
    return v;
  }
};

TEST_F(WriteSlicesTest, APageBoundCutsSlicesAndWritesEveryItem) {
  const QString body(3000, QLatin1Char('x'));  // a few pages a row
  struct Case {
    std::size_t pages;
    bool several;
  };
  for (const Case c : {Case{0, false}, Case{30, true}}) {
    SCOPED_TRACE(c.pages);
    int slices = 0;
    std::size_t committed = 0;
    const std::size_t done = write_in_slices(
        60,
        [&](DbCursor& cur, std::size_t from, std::size_t to) {
          if (!get_connection()->in_transaction()) ++slices;  // a slice's first call
          for (std::size_t i = from; i < to; ++i) cur.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {qint64(i), body});
        },
        WriteSlices{std::chrono::milliseconds(100000), 1, c.pages}, nullptr, &committed);
    EXPECT_EQ(done, 60u);
    EXPECT_EQ(committed, 60u);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT item) FROM t")), 60);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM t")), 60);
    EXPECT_EQ(slices > 3, c.several) << slices;
    EXPECT_FALSE(get_connection()->in_transaction());
    auto conn = get_connection();
    conn->execute(QStringLiteral("DELETE FROM t"));
    conn->commit();
  }

  // A slice that fails rolls back whole.
  EXPECT_THROW(write_in_slices(
                   10,
                   [&](DbCursor& cur, std::size_t from, std::size_t) {
                     cur.execute(QStringLiteral("INSERT INTO t VALUES (?, ?)"), {qint64(from), body});
                     if (from == 7) throw std::runtime_error("refused");
                   },
                   WriteSlices{std::chrono::milliseconds(100000), 1, 30}),
               std::runtime_error);
  EXPECT_FALSE(get_connection()->in_transaction());
  const qint64 kept = scalar(QStringLiteral("SELECT COUNT(*) FROM t"));
  EXPECT_LT(kept, 8);
  EXPECT_EQ(scalar(QStringLiteral("SELECT MAX(item) FROM t")), kept - 1);  // whole slices, in order
}

}  // namespace
}  // namespace vm::test
