// The daily snapshot: taken, verified and put in place; today's good snapshot kept;
// rotation of daily files only; verification verdicts.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <thread>

#include "db/backup.h"
#include "core/clock.h"
#include "db/schema.h"
#include "db/write_lock.h"
#include "db_test_fixture.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

class DbBackupTest : public DbTest {
 protected:
  ~DbBackupTest() override { _reset_time_offset(); }
  // A fixed noon as "today", so the day cannot change while a test runs.
  static void set_today(const QDate& d) { _set_beijing_time_for_tests(QDateTime(d, QTime(12, 0), Qt::UTC)); }
  static QString daily_name(const QDate& d) { return QStringLiteral("velmoran_") + d.toString(Qt::ISODate) + QStringLiteral(".db"); }
  QString today() const {
    return BACKUP_DIR + QStringLiteral("/velmoran_") + get_beijing_time().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".db");
  }
  void add_customers(int n) {
    WriteGuard g;
    auto c = get_connection();
    for (int i = 0; i < n; ++i) c->execute(QStringLiteral("INSERT INTO customers (name) VALUES (?)"), {QStringLiteral("客户%1").arg(i)});
    c->commit();
    c->close();
  }
};

TEST_F(DbBackupTest, NoDatabaseNoSnapshot) {
  LogCapture log;
  auto_backup();
  EXPECT_FALSE(QFileInfo::exists(BACKUP_DIR));
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(DbBackupTest, EncryptedSnapshotIsTakenVerifiedAndKeptOnceCurrent) {
  init_db();
  add_customers(120);
  LogCapture log;
  auto_backup();
  const QString target = today();
  ASSERT_EQ(log.lines().size(), 1) << log.lines().join('\n').toStdString();
  EXPECT_EQ(log.lines()[0], QStringLiteral("[备份成功] 今日数据库已安全备份至：") + target + QStringLiteral("（customers=120 条）"));
  EXPECT_FALSE(_db_is_plaintext(target));
  EXPECT_EQ(QFileInfo(target).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
  EXPECT_EQ(_verify_backup_file(target), std::make_pair(true, QStringLiteral("customers=120 条")));
  // The live database still works after the export closed this thread's connection.
  EXPECT_EQ(get_connection()->execute(QStringLiteral("SELECT count(*) FROM customers")).fetchone()->values()[0].toInt(), 120);

  // Current and verifying: nothing is written, nothing printed.
  log.clear();
  const QDateTime stamp = QFileInfo(target).lastModified();
  QThread::msleep(20);
  auto_backup();
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join('\n').toStdString();
  EXPECT_EQ(QFileInfo(target).lastModified(), stamp);

  // After new writes the day's snapshot is taken again.
  QThread::msleep(20);
  add_customers(1);
  auto_backup();
  EXPECT_EQ(log.count(QStringLiteral("（customers=121 条）")), 1) << log.lines().join('\n').toStdString();
}

TEST_F(DbBackupTest, FailedSnapshotNeverReplacesTodaysGoodOne) {
  init_db();
  add_customers(3);
  auto_backup();
  const QString target = today();
  const QByteArray good = wf.read(target);
  ASSERT_FALSE(good.isEmpty());
  QThread::msleep(20);
  add_customers(1);
  // The export fails: the temporary name is taken by a folder.
  QDir().mkpath(target + QStringLiteral(".tmp"));
  LogCapture log;
  auto_backup();
  EXPECT_TRUE(log.contains(QStringLiteral("[备份失败] "))) << log.lines().join('\n').toStdString();
  EXPECT_EQ(wf.read(target), good);
  EXPECT_EQ(_verify_backup_file(target), std::make_pair(true, QStringLiteral("customers=3 条")));
}

// A disk that fills in the middle of the export: the half-written copy holds the schema
// and some rows and would pass the integrity check on its own.
TEST_F(DbBackupTest, ExportFailingMidwayNeverReplacesTodaysGoodSnapshot) {
  init_db();
  add_customers(3000);
  auto_backup();
  const QString target = today();
  const QByteArray good = wf.read(target);
  ASSERT_EQ(_verify_backup_file(target), std::make_pair(true, QStringLiteral("customers=3000 条")));
  QThread::msleep(20);
  add_customers(10);
  {
    WriteGuard g;
    auto c = get_connection();
    c->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
    c->close();
  }
  _db_pool_close_all();

  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old_limit{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  rlimit cap = old_limit;
  cap.rlim_cur = static_cast<rlim_t>(QFileInfo(DB_PATH).size() / 2);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cap), 0);
  LogCapture log;
  auto_backup();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  EXPECT_TRUE(log.contains(QStringLiteral("[备份核心操作失败] "))) << log.lines().join('\n').toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("[备份成功]"))) << log.lines().join('\n').toStdString();
  EXPECT_EQ(wf.read(target), good);
  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));

  // With room again the day's snapshot is taken with every row.
  log.clear();
  auto_backup();
  EXPECT_TRUE(log.contains(QStringLiteral("（customers=3010 条）"))) << log.lines().join('\n').toStdString();
}

// Writers go on while the snapshot is taken, and their rows reach the file at once: the
// snapshot holds the rows of one moment, all of them.
TEST_F(DbBackupTest, SnapshotTakenBesideAWriterHoldsOneMomentWhole) {
  init_db();
  add_customers(3000);
  int stored = 3000;
  // However soon after the snapshot's moment the writer commits (a single row lands in
  // the same tick of the file system's clock), the snapshot holds none of its rows and
  // the next backup holds them all.
  for (const int rows : {1, 500}) {
    QFile::remove(today());
    int checkpointed = -1;
    _set_backup_copy_hook_for_tests([&] {
      std::thread([&] {
        add_customers(rows);
        auto c = get_connection();
        checkpointed = c->execute(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")).fetchone()->values()[2].toInt();
        c->close();
        _db_pool_close_thread();
      }).join();
    });
    LogCapture log;
    auto_backup();
    _set_backup_copy_hook_for_tests({});
    const QString before = QStringLiteral("customers=%1 条").arg(stored);
    EXPECT_GE(checkpointed, 0) << rows;
    EXPECT_TRUE(log.contains(QStringLiteral("（") + before + QStringLiteral("）"))) << log.lines().join('\n').toStdString();
    EXPECT_EQ(_verify_backup_file(today()), std::make_pair(true, before)) << rows;
    stored += rows;
    log.clear();
    auto_backup();
    EXPECT_TRUE(log.contains(QStringLiteral("（customers=%1 条）").arg(stored))) << rows << ": "
                                                                                 << log.lines().join('\n').toStdString();
  }
}

TEST_F(DbBackupTest, StaleTemporarySnapshotsOfEarlierDaysAreRemoved) {
  const QDate day(2027, 3, 9);
  set_today(day);
  init_db();
  add_customers(2);
  const QString stale = BACKUP_DIR + QLatin1Char('/') + daily_name(day.addDays(-2)) + QStringLiteral(".tmp");
  const QString other = BACKUP_DIR + QStringLiteral("/velmoran_before_reclass_20270301_101010.db.tmp");
  wf.write(stale, QByteArray(4096, 'x'));
  wf.write(other, QByteArray("x"));
  auto_backup();
  EXPECT_FALSE(QFileInfo::exists(stale));
  EXPECT_TRUE(QFileInfo::exists(other));
  EXPECT_TRUE(QFileInfo::exists(BACKUP_DIR + QLatin1Char('/') + daily_name(day)));
}

// The exit stops the backup: nothing new is put in place of today's good snapshot and no
// temporary file stays.
TEST_F(DbBackupTest, AStoppedBackupLeavesTodaysSnapshotAsItWas) {
  init_db();
  add_customers(3);
  auto_backup();
  const QString target = today();
  const QByteArray good = wf.read(target);
  ASSERT_FALSE(good.isEmpty());
  QThread::msleep(20);
  add_customers(1);
  stop_auto_backup();
  LogCapture log;
  auto_backup();
  _reset_backup_stop();
  EXPECT_TRUE(log.contains(QStringLiteral("[备份] 程序退出，备份已停止，今日快照保持原样。"))) << log.lines().join('\n').toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("[备份成功]")));
  EXPECT_EQ(wf.read(target), good);
  EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral(".tmp")));
  // Without a stop the next backup takes the day's snapshot again.
  auto_backup();
  EXPECT_EQ(_verify_backup_file(target), std::make_pair(true, QStringLiteral("customers=4 条")));
}

TEST_F(DbBackupTest, PlainModeSnapshotVerifiesWithoutAKey) {
  _set_active_driver_for_tests(DbDriver::Plain);
  _reset_db_mode_for_tests();
  init_db();
  add_customers(2);
  ASSERT_TRUE(_db_is_plaintext(DB_PATH));
  LogCapture log;
  auto_backup();
  EXPECT_TRUE(log.contains(QStringLiteral("（customers=2 条）"))) << log.lines().join('\n').toStdString();
  EXPECT_TRUE(_db_is_plaintext(today()));
  _set_active_driver_for_tests(DbDriver::SqlCipher);
  EXPECT_EQ(_verify_backup_file(today()).first, true);  // the fallback to the plain driver
}

TEST_F(DbBackupTest, VerificationVerdicts) {
  EXPECT_EQ(_verify_backup_file(QStringLiteral("nope.db")), std::make_pair(false, QStringLiteral("文件不存在")));
  wf.write(QStringLiteral("small.db"), QByteArray(1023, 'x'));
  EXPECT_EQ(_verify_backup_file(QStringLiteral("small.db")), std::make_pair(false, QStringLiteral("文件过小（疑似残缺）")));
  wf.write(QStringLiteral("junk.db"), QByteArray(4096, 'x'));
  EXPECT_TRUE(_verify_backup_file(QStringLiteral("junk.db")).second.startsWith(QStringLiteral("校验异常：")));
  {
    auto c = open_file(QStringLiteral("other.db"), true);
    c->execute(QStringLiteral("CREATE TABLE t (x)"));
    c->execute(QStringLiteral("INSERT INTO t VALUES (zeroblob(2000))"));
    c->commit();
  }
  EXPECT_EQ(_verify_backup_file(QStringLiteral("other.db")), std::make_pair(false, QStringLiteral("校验异常：no such table: customers")));
}

TEST_F(DbBackupTest, RotationKeepsTheSevenNewestDailyFilesOnly) {
  QStringList names;
  for (int d = 1; d <= 9; ++d) names << QStringLiteral("velmoran_2026-12-%1.db").arg(d, 2, 10, QLatin1Char('0'));
  names << QStringLiteral("velmoran_before_reclass_20261201_101010.db") << QStringLiteral("notes.txt")
        << QStringLiteral("velmoran_2026-12-10.db.tmp");
  std::reverse(names.begin(), names.end());
  EXPECT_EQ(_backup_rotation_plan(names), (QStringList{"velmoran_2026-12-01.db", "velmoran_2026-12-02.db"}));
  EXPECT_TRUE(_backup_rotation_plan(names.mid(0, 8)).isEmpty());
  EXPECT_TRUE(_backup_rotation_plan({}).isEmpty());
  EXPECT_FALSE(_is_daily_backup(QStringLiteral("velmoran_2026-12-1.db")));
  EXPECT_FALSE(_is_daily_backup(QStringLiteral("xvelmoran_2026-12-01.db")));
  EXPECT_FALSE(_is_daily_backup(QString()));
}

// auto_backup rotates the folder around "today" and leaves other files alone. Cases:
// the days of the stored snapshots relative to today, and which of them must be gone.
TEST_F(DbBackupTest, AutoBackupRotatesAroundToday) {
  struct Case {
    const char* what;
    QList<int> stored;  // days from today
    QList<int> gone;
  };
  const QList<Case> cases = {
      {"nine earlier days: today counts among the seven", {-9, -8, -7, -6, -5, -4, -3, -2, -1}, {-9, -8, -7}},
      {"clock gone back: every stored day is later", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2}},
  };
  const QDate day(2027, 3, 9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_today(day);
    _db_pool_close_all();
    QDir(QStringLiteral("data")).removeRecursively();
    QDir().mkpath(QStringLiteral("data"));
    _reset_db_mode_for_tests();
    init_db();
    for (int d : c.stored) wf.write(BACKUP_DIR + QLatin1Char('/') + daily_name(day.addDays(d)), QByteArray("x"));
    wf.write(BACKUP_DIR + QStringLiteral("/velmoran_before_reclass_20270301_101010.db"), QByteArray("x"));
    wf.write(BACKUP_DIR + QStringLiteral("/notes.txt"), QByteArray("x"));
    auto_backup();
    const QStringList left = QDir(BACKUP_DIR).entryList(QDir::Files);
    EXPECT_TRUE(left.contains(daily_name(day))) << left.join(' ').toStdString();
    for (int d : c.stored) EXPECT_EQ(left.contains(daily_name(day.addDays(d))), !c.gone.contains(d)) << d;
    EXPECT_TRUE(left.contains(QStringLiteral("velmoran_before_reclass_20270301_101010.db")));
    EXPECT_TRUE(left.contains(QStringLiteral("notes.txt")));
    EXPECT_EQ(left.size(), 7 + 2);
  }
}

}  // namespace
}  // namespace vm::test
