// Units written in slices without a savepoint each: a failing unit is left out whole (its
// slice is written again without it), the others go on or the run ends after the units
// before it, as the caller says; a stop ends the run between slices.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "db/db_pool.h"
#include "db/write_slices.h"
#include "db_test_fixture.h"

namespace vm::test {
namespace {

class WriteUnits : public DbTest {
 protected:
  void SetUp() override {
    auto c = get_connection();
    c->execute(QStringLiteral("CREATE TABLE t (unit INTEGER, part INTEGER)"));
    c->commit();
  }
  void TearDown() override { _db_pool_close_thread(); }
  // Each unit writes two rows; the failing ones throw between them.
  UnitsWritten run(const std::set<std::size_t>& failing, bool go_on, std::chrono::milliseconds budget,
                   const std::atomic_bool* stop = nullptr) {
    WriteSlices s;
    s.budget = budget;
    s.step = 1;
    return write_units_in_slices(
        10,
        [&](DbCursor& cur, std::size_t u) {
          cur.execute(QStringLiteral("INSERT INTO t VALUES (?, 1)"), {qint64(u)});
          if (failing.count(u)) throw std::runtime_error("unit failed");
          cur.execute(QStringLiteral("INSERT INTO t VALUES (?, 2)"), {qint64(u)});
        },
        [&](std::size_t, const std::exception& e) {
          EXPECT_STREQ(e.what(), "unit failed");
          return go_on;
        },
        s, stop);
  }
  QStringList units() {
    QStringList out;
    auto c = get_connection();
    for (const DbRow& r : c->execute(QStringLiteral("SELECT unit, count(*) FROM t GROUP BY unit ORDER BY unit")).fetchall())
      out << r[0].toString() + QLatin1Char('x') + r[1].toString();
    c->execute(QStringLiteral("DELETE FROM t"));
    c->commit();
    return out;
  }
};

TEST_F(WriteUnits, AFailingUnitGoesWholeAndTheRestGoOnOrEnd) {
  for (const auto budget : {std::chrono::milliseconds(0), std::chrono::milliseconds(100000)}) {
    SCOPED_TRACE(budget.count());
    UnitsWritten w = run({3, 7}, true, budget);
    EXPECT_EQ(w.reached, 10u);
    EXPECT_EQ(w.failed, (std::vector<std::size_t>{3, 7}));
    EXPECT_FALSE(w.commit_error);
    EXPECT_TRUE(w.committed(2) && !w.committed(3) && w.committed(9));
    EXPECT_EQ(units(), (QStringList{"0x2", "1x2", "2x2", "4x2", "5x2", "6x2", "8x2", "9x2"}));

    w = run({4, 7}, false, budget);
    EXPECT_EQ(w.reached, 5u);
    EXPECT_EQ(w.failed, (std::vector<std::size_t>{4}));
    EXPECT_EQ(units(), (QStringList{"0x2", "1x2", "2x2", "3x2"}));

    w = run({0}, false, budget);
    EXPECT_EQ(w.reached, 1u);
    EXPECT_TRUE(units().isEmpty());
  }
  std::atomic_bool stop{true};
  const UnitsWritten w = run({}, true, std::chrono::milliseconds(0), &stop);
  EXPECT_EQ(w.reached, 0u);
  EXPECT_TRUE(units().isEmpty());
}

}  // namespace
}  // namespace vm::test
