// The facts ledger: normalised writes once each, retries on a locked database, the
// pending file (queue, drain, cap, races), reads and the facts of a finished report.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <functional>
#include <future>
#include <thread>
#include <unistd.h>

#include "records/facts_ledger.h"
#include "core/timings.h"
#include "records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;

// Fixture for the ledger tests. Customers 1 to 20 exist because a fact for an unknown customer is
// neither written nor queued, so a test that uses another id is testing that case. The helpers
// look at both places a fact can end up: the customer_facts table and the raw lines of the pending
// file.
class RecordsFacts : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    Timings t = timings();
    // A short pause between attempts on a locked database keeps the tests that run into the lock
    // quick. The other timings stay as they were, since the current set is copied, changed and put
    // back.
    t.facts_locked_retry_pause = ms(20);
    set_timings(t);
    // The customers the facts below are about.
    auto c = conn();
    for (int id = 1; id <= 20; ++id) c->execute(QStringLiteral("INSERT INTO customers (id, name) VALUES (?, '客户')"), {id});
    // Without this commit the pooled connection would keep SQLite's write lock, and the second
    // connections opened below could not begin their own write transaction.
    c->commit();
  }
  qint64 facts() { return scalar(QStringLiteral("SELECT COUNT(*) FROM customer_facts")); }
  QList<QByteArray> pending() {
    QFile f(_pending_facts_path());
    // A missing file and an unreadable one both give an empty list, so tests that need the file to
    // be gone check QFile::exists as well.
    if (!f.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> out;
    for (const QByteArray& l : f.readAll().split('\n'))
      if (!l.isEmpty()) out << l;
    return out;
  }
  void write_pending(const QList<QByteArray>& lines) {
    QFile f(_pending_facts_path());
    // ASSERT_TRUE returns from this helper only; the calling test is marked as failed but runs on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (const auto& l : lines) f.write(l + "\n");
  }
  // Another connection holds the write lock of the file until `release` is called.
  struct Blocker {
    std::shared_ptr<DbConnection> c;
    explicit Blocker(const QString& path) : c(test::DbTest::open_file(path, true)) {
      // BEGIN IMMEDIATE takes the write lock at once, without changing a row, so the rollback in
      // release() leaves no trace in the data.
      c->execute(QStringLiteral("BEGIN IMMEDIATE"));
    }
    void release() { c->rollback(); }
  };
};

TEST_F(RecordsFacts, NormalisesAndWritesOnce) {
  // Ids that are zero, negative or null, and keys or values that are blank after trimming, are
  // refused outright. They are not queued either, because a later replay could not make them
  // valid. The ideographic space U+3000 counts as blank.
  EXPECT_FALSE(record_fact(0, "phone", "1"));
  EXPECT_FALSE(record_fact(-3, "phone", "1"));
  EXPECT_FALSE(record_fact(nullptr, "phone", "1"));
  EXPECT_FALSE(record_fact(5, "  ", "1"));
  EXPECT_FALSE(record_fact(5, "phone", "\u3000"));
  EXPECT_TRUE(pending().isEmpty());

  EXPECT_TRUE(record_fact(5, QStringLiteral("  Phone\u3000"), QStringLiteral(" 138 "), QStringLiteral("CUSTOMER"),
                          QStringLiteral(" 截图识别 "), QStringLiteral("HIGH")));
  // Key and value lose their outer spaces; key, owner and confidence become lower case. The source
  // keeps its spaces, which is why they appear in the expected text.
  EXPECT_EQ(text(QStringLiteral("SELECT key||'|'||value||'|'||owner||'|'||source||'|'||confidence FROM customer_facts")),
            QStringLiteral("phone|138|customer| 截图识别 |high"));
  // Same identity with another owner and confidence: one row, the first one's.
  EXPECT_TRUE(record_fact("5", "phone", "138", "sales", "", "low"));
  // Customer, key and value make up the identity, and the text id "5" means the same customer as
  // the number 5. The repeat still returns true: the fact is in the ledger.
  EXPECT_EQ(facts(), 1);
  EXPECT_TRUE(record_fact(5, "phone", "139"));
  EXPECT_EQ(facts(), 2);

  const QString v250(250, QChar(u'值'));
  EXPECT_TRUE(record_fact(6, "note", v250, "boss", QString(150, QChar(u'源')), "medium"));
  // The value is cut to 200 characters before it is compared, so the same 250-character text finds
  // the row already stored instead of adding a second one.
  EXPECT_TRUE(record_fact(6, "note", v250));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_facts WHERE customer_id = 6")), 1);
  // The owner "boss" is not accepted and becomes "unknown", "medium" becomes "mid", and the
  // 150-character source is cut to 120.
  EXPECT_EQ(text(QStringLiteral("SELECT owner||confidence||length(value)||'/'||length(source) FROM customer_facts "
                                "WHERE customer_id = 6")),
            QStringLiteral("unknownmid200/120"));
  EXPECT_TRUE(record_fact(7, "k", "v", ""));
  EXPECT_EQ(text(QStringLiteral("SELECT owner FROM customer_facts WHERE customer_id = 7")), QStringLiteral("unknown"));
}

TEST_F(RecordsFacts, LockedDatabaseIsRetriedThenQueued) {
  Blocker b(DB_PATH);
  LogCapture log;
  EXPECT_FALSE(record_fact(8, QStringLiteral(" Product "), QStringLiteral("数控机床"), "customer", "报告", "high"));
  // However many attempts the lock defeats, the failure is logged once.
  EXPECT_EQ(log.count(QStringLiteral("[事实台账写入失败] ")), 1);
  const auto lines = pending();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_EQ(QString::fromUtf8(lines[0]),
            QStringLiteral("{\"customer_id\": 8, \"key\": \"product\", \"value\": \"数控机床\", \"owner\": \"customer\", "
                           "\"source\": \"报告\", \"confidence\": \"high\"}"));
  EXPECT_TRUE(log.contains(QStringLiteral("[事实台账待补] 已入队：cid=8 product=数控机床（共 1 条待补）")));
  // The file holds customer details, so neither the group nor other users may read it.
  EXPECT_EQ(QFileInfo(_pending_facts_path()).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
  b.release();
  // The next direct write replays the queue before it returns.
  log.clear();
  EXPECT_TRUE(record_fact(9, "phone", "1"));
  // Two rows: the replayed fact of customer 8 and the direct one of customer 9. With nothing left
  // to replay, the pending file is removed rather than left empty.
  EXPECT_EQ(facts(), 2);
  EXPECT_FALSE(QFile::exists(_pending_facts_path()));
  EXPECT_TRUE(log.contains(QStringLiteral("[事实台账待补] 已补回 1 条，剩 0 条")));
}

// A thread of its own holds the file's write lock for `hold_ms`; returns once it holds it.
std::thread hold_lock_for(int hold_ms, std::function<void()> meanwhile = {}) {
  // The promise tells the caller that the lock is really held. Without that wait the test could
  // write before the thread has begun its transaction, and would pass without meeting a lock.
  std::promise<void> held;
  auto ready = held.get_future();
  std::thread t([hold_ms, meanwhile, p = std::move(held)]() mutable {
    DbOpenOptions o;
    o.key = test::kTestKey;
    // The thread opens a connection of its own, because the lock must belong to a different
    // connection from the one the code under test writes with.
    auto c = DbConnection::open(DB_PATH, o);
    c->execute(QStringLiteral("BEGIN IMMEDIATE"));
    p.set_value();
    // `meanwhile` runs with the lock held and before the sleep, so the lock lasts for the
    // callback's time plus `hold_ms`.
    if (meanwhile) meanwhile();
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    c->rollback();
  });
  ready.wait();
  // The caller has to join the returned thread; destroying a std::thread that is still joinable
  // ends the program.
  return t;
}

TEST_F(RecordsFacts, LockThatClearsBeforeTheLastAttempt) {
  // The lock is dropped after 300 ms, while record_fact is still trying, so the write succeeds and
  // neither the failure log nor the queue is touched.
  std::thread t = hold_lock_for(300);
  LogCapture log;
  EXPECT_TRUE(record_fact(8, "phone", "1"));
  t.join();
  EXPECT_FALSE(log.contains(QStringLiteral("[事实台账写入失败]")));
  EXPECT_TRUE(pending().isEmpty());
}

TEST_F(RecordsFacts, OtherFailureIsQueuedAtOnce) {
  // With the table renamed the write fails for a reason other than a lock. The fact must still end
  // up in the queue, with one failure logged.
  conn()->execute(QStringLiteral("ALTER TABLE customer_facts RENAME TO gone"));
  conn()->commit();
  LogCapture log;
  EXPECT_FALSE(record_fact(3, "phone", "1"));
  EXPECT_EQ(log.count(QStringLiteral("[事实台账写入失败] ")), 1);
  EXPECT_EQ(pending().size(), 1);
  // An id that is not a number: the raw fact is queued.
  EXPECT_FALSE(record_fact("abc", " Key ", " v "));
  // The id stays a JSON string, and key and value keep their spaces, since normalising stopped at
  // the id. Owner, source and confidence still get their defaults.
  EXPECT_EQ(QString::fromUtf8(pending().back()),
            QStringLiteral("{\"customer_id\": \"abc\", \"key\": \" Key \", \"value\": \" v \", \"owner\": \"unknown\", "
                           "\"source\": \"\", \"confidence\": \"mid\"}"));
}

TEST_F(RecordsFacts, QueueKeepsTheNewest5000) {
  QList<QByteArray> lines;
  // The values 0 to 4999 number the lines by age, so the test can tell which one was dropped.
  for (int i = 0; i < 5000; ++i) lines << QByteArray("{\"customer_id\": \"x\", \"key\": \"k\", \"value\": \"") +
                                              QByteArray::number(i) + "\"}";
  write_pending(lines);
  EXPECT_TRUE(_queue_pending_fact({{"customer_id", 1}, {"key", "k"}, {"value", "new"}}));
  const auto now = pending();
  ASSERT_EQ(now.size(), 5000);
  EXPECT_TRUE(now.front().contains("\"1\""));
  EXPECT_TRUE(now.back().contains("new"));
}

TEST_F(RecordsFacts, DrainCases) {
  EXPECT_EQ(drain_pending_facts(), 0);  // no file
  // A file with nothing but blank lines is removed without a log line.
  write_pending({"  ", ""});
  LogCapture log;
  EXPECT_EQ(drain_pending_facts(), 0);
  EXPECT_FALSE(QFile::exists(_pending_facts_path()));
  EXPECT_TRUE(log.lines().isEmpty());

  write_pending({"not json", "[1, 2]", "{\"customer_id\": 4, \"key\": \"phone\", \"value\": \"5\"}",
                 "{\"customer_id\": \"x\", \"key\": \"k\", \"value\": \"v\"}"});
  // Of the four lines, the broken one and the array are dropped for good, the fact of customer 4
  // is written, and the one with id "x" fails and stays queued. Only the written one is counted.
  EXPECT_EQ(drain_pending_facts(), 1);
  EXPECT_EQ(text(QStringLiteral("SELECT owner||confidence FROM customer_facts")), QStringLiteral("unknownmid"));
  EXPECT_EQ(pending(), QList<QByteArray>{"{\"customer_id\": \"x\", \"key\": \"k\", \"value\": \"v\"}"});
  EXPECT_TRUE(log.contains(QStringLiteral("[事实台账待补] 已补回 1 条，剩 1 条")));
  // Replayed twice: still one row.
  write_pending({"{\"customer_id\": 4, \"key\": \"phone\", \"value\": \"5\"}"});
  // A replay that finds its row already there still counts as done; otherwise the line would stay
  // in the file for good.
  EXPECT_EQ(drain_pending_facts(), 1);
  EXPECT_EQ(facts(), 1);
}

// A customer deleted before its facts arrive gets none: neither written nor queued, and
// a queued one of it leaves the pending file when the drain comes to it.
TEST_F(RecordsFacts, ACustomerThatIsGoneGetsNoFact) {
  const qint64 gone = 99;
  LogCapture log;
  EXPECT_FALSE(record_fact(gone, "phone", "13800000000"));
  EXPECT_EQ(facts(), 0);
  EXPECT_TRUE(pending().isEmpty()) << "nothing to write later";
  write_pending({"{\"customer_id\": 99, \"key\": \"phone\", \"value\": \"1\"}",
                 "{\"customer_id\": 4, \"key\": \"phone\", \"value\": \"5\"}"});
  // The result is 1, not 2: the line of customer 99 is dropped without being counted as replayed.
  EXPECT_EQ(drain_pending_facts(), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_facts WHERE customer_id = 99")), 0);
  EXPECT_EQ(facts(), 1);
  EXPECT_TRUE(pending().isEmpty());
}

TEST_F(RecordsFacts, FactQueuedDuringADrainIsKept) {
  write_pending({"{\"customer_id\": 4, \"key\": \"phone\", \"value\": \"5\"}"});
  // A blocked database makes the replay wait; meanwhile another thread queues a fact.
  Timings t = timings();
  // The replay has to outlast the lock, which is held for about 550 ms: 150 in the callback and
  // then 400 more.
  t.db_busy_timeout = ms(1500);
  set_timings(t);
  std::thread other = hold_lock_for(400, [] {
    // The pause lets the main thread start its drain and read the file first, so the new fact
    // arrives after that read.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    _queue_pending_fact({{"customer_id", 11}, {"key", "k"}, {"value", "queued meanwhile"}});
    EXPECT_EQ(drain_pending_facts(), 0);  // one drain at a time
  });
  EXPECT_EQ(drain_pending_facts(), 1);
  other.join();
  // The drain had read only the fact of customer 4. When it finishes it must take away just what
  // it read, or the fact queued in between would be lost.
  const auto lines = pending();
  ASSERT_EQ(lines.size(), 1);
  EXPECT_TRUE(lines[0].contains("queued meanwhile"));
}

TEST_F(RecordsFacts, UnreadablePendingFileIsNotOverwritten) {
  // Root can read the file whatever its permission bits say, so the failure this test needs would
  // not happen.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  write_pending({"{\"customer_id\": 4, \"key\": \"phone\", \"value\": \"old\"}"});
  QFile::setPermissions(_pending_facts_path(), QFileDevice::WriteOwner);
  LogCapture log;
  EXPECT_EQ(drain_pending_facts(), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("[事实台账补写异常] ")));
  // Queueing must work without reading the old lines. If an unreadable file were taken for an
  // empty one and written anew, the old fact would be gone.
  EXPECT_TRUE(_queue_pending_fact({{"customer_id", 5}, {"key", "k"}, {"value", "new"}}));
  // Read permission has to come back first, because pending() reports an unreadable file as empty.
  QFile::setPermissions(_pending_facts_path(), QFileDevice::WriteOwner | QFileDevice::ReadOwner);
  EXPECT_EQ(pending().size(), 2);
}

TEST_F(RecordsFacts, ReadsInConfidenceOrder) {
  EXPECT_TRUE(get_facts(0).empty());
  EXPECT_TRUE(get_facts(-3).empty());
  EXPECT_TRUE(get_facts("").empty());
  LogCapture log;
  EXPECT_TRUE(get_facts("abc").empty());
  EXPECT_EQ(log.count(QStringLiteral("[事实台账读取失败] ")), 1);
  auto c = conn();
  // The value repeats the confidence, so the order of the values shows how the rows were ranked.
  for (const char* conf : {"low", "", "HIGH", "mid", "high"})
    c->execute(QStringLiteral("INSERT INTO customer_facts (customer_id, key, value, owner, confidence) "
                              "VALUES (1, 'product', ?, 'customer', ?)"),
               {QString::fromUtf8(conf), QString::fromUtf8(conf)});
  c->execute(QStringLiteral("INSERT INTO customer_facts (customer_id, key, value, owner) VALUES (1, 'phone', 'p', 'sales')"));
  c->commit();
  QStringList order;
  for (const FactRow& r : get_facts(1, QStringLiteral("Product"), QStringLiteral("CUSTOMER"))) order << r.value;
  // Ranking ignores case and puts an empty confidence level with "mid". Equal ranks keep the order
  // of insertion: "HIGH" before "high", and the empty one before "mid".
  EXPECT_EQ(order, QStringList({"HIGH", "high", "", "mid", "low"}));
  EXPECT_EQ(get_facts(1, {}, QStringLiteral("sales")).size(), 1u);
  EXPECT_EQ(get_facts(1).size(), 6u);
}

TEST_F(RecordsFacts, CustomerProducts) {
  record_fact(2, "product", "激光切割机", "customer", "截图识别", "mid");
  record_fact(2, "product", "数控机床", "customer", "报告", "high");
  // After trimming this is the same fact as the line before, so that row and its "high" remain.
  record_fact(2, "product", " 数控机床 ", "customer", "x", "mid");
  record_fact(2, "product", "折弯机", "sales");
  record_fact(2, "product", "冲床", "customer", "", "low");
  // Three products belong to the customer; the one owned by "sales" is left out. Ranked by
  // confidence, the default limit and 0 both give the first two, -1 still gives one, and 8 gives
  // all three.
  EXPECT_EQ(customer_products(2), QStringList({"数控机床", "激光切割机"}));
  EXPECT_EQ(customer_products(2, 0), QStringList({"数控机床", "激光切割机"}));
  EXPECT_EQ(customer_products(2, -1), QStringList({"数控机床"}));
  EXPECT_EQ(customer_products(2, 8), QStringList({"数控机床", "激光切割机", "冲床"}));
}

TEST_F(RecordsFacts, ReportFacts) {
  EXPECT_EQ(record_report_facts(3, QStringLiteral("没有那一行")), 0);
  // The bold marks around the label are ignored, and the Chinese list comma, the full-width comma
  // and the ASCII comma all separate names. Four parts less the noise word 无 leave 3.
  EXPECT_EQ(record_report_facts(3, QStringLiteral("**产品线**：数控机床、激光切割机，折弯机,无")), 3);
  EXPECT_EQ(customer_products(3, 8), QStringList({"数控机床", "激光切割机", "折弯机"}));
  EXPECT_EQ(text(QStringLiteral("SELECT source||confidence FROM customer_facts LIMIT 1")), QStringLiteral("报告high"));
  LogCapture log;
  EXPECT_EQ(record_report_facts(4, QStringLiteral("产品线：暂无")), 0);
  EXPECT_TRUE(log.contains(QStringLiteral("[报告事实过滤] 丢弃噪声值：暂无")));
  EXPECT_EQ(record_report_facts(4, QStringLiteral("产品线：待定、数控机床；")), 1);
  // When the label's own line is empty, the names are taken from the next line that has text.
  EXPECT_EQ(record_report_facts(5, QStringLiteral("产品线：\n\n数控机床、折弯机")), 2);
  // A name of 24 characters is kept and one of 25 is not, so 1 is counted.
  EXPECT_EQ(record_report_facts(6, QStringLiteral("产品线: ") + QString(25, QChar(u'长')) + QStringLiteral("、") +
                                       QString(24, QChar(u'短'))),
            1);
  QStringList twelve;
  for (int i = 0; i < 12; ++i) twelve << QStringLiteral("产品%1").arg(i);
  // At most 8 products of one report are recorded, so the last four of the twelve are left out.
  EXPECT_EQ(record_report_facts(7, QStringLiteral("产品线：") + twelve.join(QStringLiteral("、"))), 8);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_facts WHERE customer_id = 7")), 8);
  EXPECT_EQ(record_report_facts(3, QStringLiteral("产品线：数控机床")), 1);  // already there: counted, no row
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_facts WHERE customer_id = 3")), 3);
}

}  // namespace
}  // namespace vm
