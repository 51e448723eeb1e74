// The search cache: freshness by whole days of the local clock, exact keys, whole-row
// replacement, and the card run's silent read and logged write.
#include <QDateTime>
#include <future>
#include <thread>

#include "cards/search_cache.h"
#include "core/clock.h"
#include "db/write_lock.h"
#include "search_workers_fixture.h"

namespace vm::test {
namespace {

// Seeds rows in the search_cache table through the fixture's SQL helpers and checks what the cache
// functions return, store and log for them. Two clocks are in play on the reading side:
// search_cache_is_fresh and search_cache_lookup are handed LOCAL_NOW, while _try_cache goes by the
// machine's own clock, so rows it should find are stamped with local_wall_naive(). Stamps written
// by search_cache_store come from the Beijing time that SetUp pins instead.
class SearchCacheTest : public SearchDbTest {};

// Being in UTC, it has no daylight-saving jumps: addDays(-7) is exactly 7 x 24 hours on any
// machine.
const QDateTime LOCAL_NOW(QDate(2026, 3, 1), QTime(9, 30), Qt::UTC);

TEST(SearchCacheFreshness, WholeDaysOfTheLocalClockUnderSeven) {
  struct Case {
    QString stamp;
    bool fresh;
  } cases[] = {
      {stamp(LOCAL_NOW.addDays(-7).addSecs(60)), true},  // 6 d 23 h 59 min
      {stamp(LOCAL_NOW.addDays(-7)), false},             // exactly 7 d
      {stamp(LOCAL_NOW.addDays(-30)), false},
      {stamp(LOCAL_NOW), true},
      {stamp(LOCAL_NOW.addSecs(3600)), true},  // west of Beijing: in the future
      {stamp(LOCAL_NOW.addDays(40)), true},
  };
  // The limit falls between two neighbouring minutes: against 2026-03-01 09:30, a stamp of
  // 2026-02-22 09:31 is still fresh and one of 09:30 is not.
  for (const Case& c : cases) EXPECT_EQ(search_cache_is_fresh(c.stamp, LOCAL_NOW), c.fresh) << c.stamp.toStdString();
  // Malformed stamps must throw, not pass as stale: one with seconds, one with slashes, plain
  // words, and a well-formed text whose date does not exist.
  for (const QString& bad : {U("2026-03-01 09:30:00"), U("2026/03/01 09:30"), U("昨天"), U("2026-02-30 09:30")})
    EXPECT_THROW(search_cache_is_fresh(bad, LOCAL_NOW), std::invalid_argument) << bad.toStdString();
}

TEST_F(SearchCacheTest, LookupByExactKeyText) {
  cache_row(U("甲机械有限公司"), U("新资料"), stamp(LOCAL_NOW.addDays(-1)));
  cache_row(U("甲机械有限公司 "), U("带空格的键"), stamp(LOCAL_NOW.addDays(-1)));
  cache_row(U("旧公司"), U("旧资料"), stamp(LOCAL_NOW.addDays(-8)));
  cache_row(U("空结果公司"), QVariant(), stamp(LOCAL_NOW), U("DeepSeek原生"));
  cache_row(U("无时间公司"), U("x"), QString());
  cache_row(U("秒公司"), U("x"), U("2026-03-01 09:00:05"));

  EXPECT_EQ(search_cache_lookup(U("甲机械有限公司"), LOCAL_NOW), Research(U("新资料"), U("源")));
  EXPECT_EQ(search_cache_lookup(U("甲机械有限公司 "), LOCAL_NOW), Research(U("带空格的键"), U("源")));
  // The row's NULL result comes back as an empty text with its source. That is still a hit, unlike
  // the lookups below that return nothing.
  EXPECT_EQ(search_cache_lookup(U("空结果公司"), LOCAL_NOW), Research(QString(), U("DeepSeek原生")));
  EXPECT_FALSE(search_cache_lookup(U("甲机械"), LOCAL_NOW));
  EXPECT_FALSE(search_cache_lookup(U("旧公司"), LOCAL_NOW));
  // A row without a stamp is a plain miss, whereas the malformed stamp on the next line throws.
  EXPECT_FALSE(search_cache_lookup(U("无时间公司"), LOCAL_NOW));
  EXPECT_THROW(search_cache_lookup(U("秒公司"), LOCAL_NOW), std::invalid_argument);

  LogCapture log;
  EXPECT_FALSE(_try_cache(U("秒公司")).hit);  // the card run's read is silent
  EXPECT_TRUE(log.lines().isEmpty());
  cache_row(U("今天的公司"), QVariant(), stamp(local_wall_naive()), U("DeepSeek原生"));
  const CacheHit hit = _try_cache(U("今天的公司"));  // by the real local clock
  EXPECT_TRUE(hit.hit);
  EXPECT_EQ(hit.text, QString());
  EXPECT_EQ(hit.source, U("DeepSeek原生"));
}

TEST_F(SearchCacheTest, StoreReplacesTheWholeRowWithABeijingStamp) {
  cache_row(U("乙科技有限公司"), U("旧"), U("2020-01-01 00:00"), U("旧源"));
  // Kept to show below that the store puts a new row in place of the old one: an update in place
  // would leave the id as it was.
  const qint64 old_id = value(U("SELECT id FROM search_cache WHERE company = ?"), {U("乙科技有限公司")}).toLongLong();
  const QString big(10 * 1024 * 1024, QLatin1Char('x'));
  search_cache_store(U("乙科技有限公司"), big, U("多源检索"));
  // The leading space makes this a different key, so it adds a second row and leaves the big one
  // alone.
  search_cache_store(U(" 乙科技有限公司"), QString(), U("空"));

  EXPECT_EQ(value(U("SELECT COUNT(*) FROM search_cache")).toInt(), 2);
  auto row = get_connection()
                 ->execute(U("SELECT id, result, updated_at, source FROM search_cache WHERE company = ?"),
                           {U("乙科技有限公司")})
                 .fetchone();
  ASSERT_TRUE(row);
  EXPECT_NE((*row)[0].toLongLong(), old_id);
  EXPECT_EQ((*row)[1].toString().size(), big.size());
  EXPECT_EQ((*row)[2].toString(), U("2026-05-10 12:00"));
  EXPECT_EQ((*row)[3].toString(), U("多源检索"));
  EXPECT_EQ(value(U("SELECT result FROM search_cache WHERE company = ?"), {U(" 乙科技有限公司")}).toString(), QString());
}

TEST_F(SearchCacheTest, ReadsTakeNoLockAndWritesWaitForIt) {
  cache_row(U("丙有限公司"), U("资料"), stamp(local_wall_naive()));
  std::promise<void> held, release;
  std::thread holder([&] {
    WriteGuard g;
    held.set_value();
    release.get_future().wait();
  });
  // Waits until the holder really has the lock; without this the read and the write below could
  // run before it is taken.
  held.get_future().wait();
  EXPECT_TRUE(_try_cache(U("丙有限公司")).hit);
  auto write = std::async(std::launch::async, [] {
    search_cache_store(U("丙有限公司"), U("新"), U("源"));
    // The connection belongs to the thread that opened it, so the task closes it before its thread
    // ends.
    _db_pool_close_thread();
  });
  // Still unfinished after 50 ms means the store is waiting for the holder's lock.
  EXPECT_EQ(write.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  // The release has to come before join and get, which would otherwise wait for ever.
  release.set_value();
  holder.join();
  write.get();
  EXPECT_EQ(value(U("SELECT result FROM search_cache WHERE company = ?"), {U("丙有限公司")}).toString(), U("新"));
}

TEST_F(SearchCacheTest, DatabaseErrorsGiveASilentMissAndOneWriteLine) {
  exec(U("DROP TABLE search_cache"));
  LogCapture log;
  EXPECT_FALSE(_try_cache(U("丁有限公司")).hit);
  EXPECT_TRUE(log.lines().isEmpty());
  _save_cache_to_db(U("丁有限公司"), U("资料"), U("源"));
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines()[0].startsWith(U("[搜索缓存写入失败] "))) << log.lines()[0].toStdString();
  // The failed write must leave neither the lock nor a transaction behind, or later writes would
  // be blocked.
  EXPECT_FALSE(DB_WRITE_LOCK.held_by_current_thread());
  EXPECT_FALSE(get_connection()->in_transaction());
}

}  // namespace
}  // namespace vm::test
