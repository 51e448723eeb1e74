#include "db/backup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <sqlcipher/sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "core/clock.h"
#include "core/error_text.h"
#include "db/db.h"
#include "db/db_driver.h"
#include "db/db_file_read.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "db/wal_checkpointer.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "db/write_lock.h"
#include "platform/app_paths.h"

namespace vm {
namespace {

QString err_text(const std::exception& e) { return error_text(e); }

// A stop asked for by the exit: checked between the steps and between the slices of
// the copy.
struct StopState {
  std::mutex m;
  bool requested = false;
};
StopState& stop_state() {
  static StopState s;
  return s;
}
std::function<void()>& copy_hook() {
  static std::function<void()> hook;
  return hook;
}

bool stop_requested() {
  std::lock_guard<std::mutex> g(stop_state().m);
  return stop_state().requested;
}

int verify_timeout() { return static_cast<int>(timings().db_verify_busy_timeout.count()); }

qint64 nanoseconds(const timespec& t) { return qint64(t.tv_sec) * 1000000000 + t.tv_nsec; }

// The newer stamp of the database and its log, to the nanosecond (stat opens no
// descriptor of them): writes since the last checkpoint live in the log. An empty log
// (just opened, or checkpointed) holds no change. 0 without a database file.
qint64 database_stamp() {
  struct stat db {}, wal {};
  if (::stat(QFile::encodeName(DB_PATH).constData(), &db) != 0) return 0;
  qint64 t = nanoseconds(db.st_mtim);
  if (::stat(QFile::encodeName(DB_PATH + QStringLiteral("-wal")).constData(), &wal) == 0 && wal.st_size > 0)
    t = std::max(t, nanoseconds(wal.st_mtim));
  return t;
}

// The snapshot's moment on the clock the file system stamps files with, past every stamp
// that the database's files carry now: a write after the moment is stamped no earlier
// than it, every write before it earlier. A finer clock, or stamps read to the
// millisecond, would take a write in the moment's tick for one the snapshot holds. Waits
// a tick of that clock at most (50 ms for a clock set back).
timespec moment_past(qint64 stamp) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  timespec now{};
  for (;;) {
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    if (nanoseconds(now) > stamp || std::chrono::steady_clock::now() >= until) return now;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Current while the database's files carry no stamp from the snapshot's moment on.
bool snapshot_is_current(const QString& target) {
  struct stat st {};
  if (::stat(QFile::encodeName(target).constData(), &st) != 0 || st.st_size < 1024) return false;
  const qint64 dt = database_stamp();
  if (dt <= 0 || nanoseconds(st.st_mtim) <= dt) return false;
  return _verify_backup_file(target).first;
}

void throw_errno(const QString& path) {
  const int err = errno;
  throw std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'").arg(err).arg(QString::fromLocal8Bit(std::strerror(err)), path).toStdString());
}

void make_private_file(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw_errno(path);
  ::fchmod(fd, 0600);
  ::close(fd);
}

using TableCounts = std::vector<std::pair<QString, qint64>>;

// Row counts of every table of `schema` ("main" or an attached name), read through `conn`.
TableCounts table_counts(DbConnection& conn, const QString& schema, const TableCounts* names = nullptr) {
  TableCounts out;
  QStringList tables;
  if (names) {
    for (const auto& [t, n] : *names) tables << t;
  } else {
    for (const DbRow& r : conn.execute(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type = 'table' AND "
                                                      "name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY name"))
                              .fetchall())
      tables << r[0].toString();
  }
  for (const QString& t : tables) {
    auto row = conn.execute(QStringLiteral("SELECT count(*) FROM ") + quote_identifier(schema) + QLatin1Char('.') +
                            quote_identifier(t))
                   .fetchone();
    out.emplace_back(t, row ? (*row)[0].toLongLong() : -1);
  }
  return out;
}

// Throws when the copy does not hold every row of the source.
void check_counts(const TableCounts& source, const TableCounts& copy) {
  for (size_t i = 0; i < source.size(); ++i) {
    if (i >= copy.size() || copy[i].second != source[i].second) {
      throw std::runtime_error(QStringLiteral("备份表 %1 行数不符：%2 ≠ %3")
                                   .arg(source[i].first)
                                   .arg(i < copy.size() ? copy[i].second : -1)
                                   .arg(source[i].second)
                                   .toStdString());
    }
  }
}

void throw_stopped() { throw std::runtime_error("备份已停止"); }

// Copies the database file byte for byte into `to` and flushes it to disk. Valid only
// while a read transaction begun on a fully checkpointed log is open: no checkpoint can
// write into the file before it ends, so the bytes are the pages of that moment, keyed
// as the live file is. The live file is read through SQLite's file layer, so the
// connections keep their locks on it.
void copy_file_bytes(const QString& from, const QString& to) {
  const DbFileReader in(from);
  const int out = ::open(QFile::encodeName(to).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0) throw_errno(to);
  struct Fd {
    int fd;
    ~Fd() { ::close(fd); }
  } guard{out};
  constexpr int kSlice = 1 << 20;
  const qint64 size = in.size();
  for (qint64 at = 0; at < size;) {
    if (stop_requested()) throw_stopped();
    const QByteArray chunk = in.read(at, kSlice);
    if (chunk.isEmpty()) break;
    for (qsizetype done = 0; done < chunk.size();) {
      const ssize_t w = ::write(out, chunk.constData() + done, static_cast<size_t>(chunk.size() - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) throw_errno(to);
      done += w;
    }
    at += chunk.size();
  }
  if (::fsync(out) != 0) throw_errno(to);
}

// Copies the pages of `src` into `dst`, a slice at a time so a stop ends the copy
// between two slices. Both are keyed alike (or both plain).
void copy_pages(DbConnection& src, DbConnection& dst) {
  sqlite3* d = dst.handle();
  sqlite3_backup* b = sqlite3_backup_init(d, "main", src.handle(), "main");
  if (!b) throw DbError(sqlite3_errcode(d), QString::fromUtf8(sqlite3_errmsg(d)));
  int rc = SQLITE_OK;
  while (rc == SQLITE_OK && !stop_requested()) rc = sqlite3_backup_step(b, 4096);
  sqlite3_backup_finish(b);
  if (rc == SQLITE_OK) throw_stopped();
  if (rc != SQLITE_DONE) throw DbError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

std::shared_ptr<DbConnection> open_snapshot(const QString& path) {
  DbOpenOptions o;
  o.busy_timeout_ms = verify_timeout();
  if (_db_mode() == QLatin1String("enc")) o.key = DB_KEY;
  return DbConnection::open(path, o);
}

// Writes the live database into `path`, an empty file of ours. True only when the
// copy finished and holds as many rows in every table as the source did at that moment,
// which `taken_at` receives: the snapshot carries it as its time, so a write that lands
// while the copy runs makes the day's snapshot out of date.
bool export_snapshot(const QString& path, timespec& taken_at, QString* why = nullptr) {
  PooledConnectionPtr conn;
  std::shared_ptr<DbConnection> target;
  bool ok = false;
  try {
    bool whole_file = false;
    conn = get_connection();
    // The journal's pages go into the file before the lock, and the log is emptied under
    // it only when that copy left nothing to copy: a checkpoint that copies syncs, and no
    // writer waits for a sync. A user's commit in between has its pages copied the same
    // way, a few times at most; then the copy below reads them from the log.
    for (int attempt = 0;; ++attempt) {
      checkpoint_and_wait();
      // Under the lock only the emptying of the log, the snapshot's moment and the start
      // of one read transaction, which the counts and the copy share while the writers
      // go on.
      WriteGuard lock;
      const WalIndex log = _read_wal_index(conn->raw());
      const bool copied = log.ok && log.frames == log.backfilled;
      if (!copied && attempt < 2) continue;
      const CheckpointResult ck = copied ? checkpoint_and_wait(CheckpointMode::Truncate) : CheckpointResult{};
      taken_at = moment_past(database_stamp());
      // An empty log after a finished checkpoint means the file alone holds every
      // committed page; the read transaction then keeps any checkpoint out of the file
      // until the copy has ended.
      whole_file = ck.complete() && ck.log_frames == 0;
      conn->execute(QStringLiteral("BEGIN"));
      conn->execute(QStringLiteral("SELECT count(*) FROM sqlite_master")).fetchall();
      break;
    }
    const TableCounts source = table_counts(conn->raw(), QStringLiteral("main"));
    if (copy_hook()) copy_hook()();
    if (whole_file) {
      copy_file_bytes(DB_PATH, path);
    } else {
      // Pages still in the log (a reader kept the checkpoint from finishing): the pager
      // copies them page by page.
      target = open_snapshot(path);
      copy_pages(conn->raw(), *target);
    }
    conn->rollback();
    if (!target) target = open_snapshot(path);
    check_counts(source, table_counts(*target, QStringLiteral("main"), &source));
    ok = true;
  } catch (const std::exception& e) {
    if (why) *why = err_text(e);
    if (!stop_requested()) log_line(QStringLiteral("[备份核心操作失败] ") + err_text(e));
  }
  // Clean-up of a finished or failed copy, whose outcome is decided and logged above: the
  // read transaction and the snapshot hold nothing to keep.
  if (conn) {
    try { conn->rollback(); } catch (...) {}
  }
  if (target) {
    try { target->close(); } catch (...) {}
  }
  if (conn) {
    try { conn->close(); } catch (...) {}
  }
  return ok;
}

// A temporary snapshot a crash left behind: a full copy of the customers.
bool is_daily_temporary(const QString& name) {
  static const QRegularExpression re = uregex(QStringLiteral("^velmoran_\\d{4}-\\d{2}-\\d{2}\\.db\\.tmp$"));
  return re.match(name).hasMatch();
}

}  // namespace

bool _is_daily_backup(const QString& name) {
  static const QRegularExpression re = uregex(QStringLiteral("^velmoran_\\d{4}-\\d{2}-\\d{2}\\.db\\z"));
  return re.match(name).hasMatch();
}

QStringList _backup_rotation_plan(const QStringList& names, int keep) {
  QStringList daily;
  for (const QString& n : names)
    if (_is_daily_backup(n)) daily << n;
  daily.sort();
  if (daily.size() <= keep) return {};
  return daily.mid(0, daily.size() - keep);
}

std::pair<bool, QString> _verify_backup_file(const QString& path, qint64 min_bytes) {
  const QFileInfo fi(path);
  if (!fi.exists()) return {false, QStringLiteral("文件不存在")};
  if (fi.size() < min_bytes) return {false, QStringLiteral("文件过小（疑似残缺）")};
  std::shared_ptr<DbConnection> v;
  std::pair<bool, QString> verdict;
  try {
    DbOpenOptions o;
    o.busy_timeout_ms = verify_timeout();
    o.create = false;
    if (sqlcipher_available()) o.key = DB_KEY;
    v = DbConnection::open(path, o);
    try {
      v->execute(QStringLiteral("SELECT count(*) FROM sqlite_master")).fetchall();
    } catch (const DbError&) {
      // Not under our key: a snapshot taken in plain mode (it was only read).
      try { v->close(); } catch (...) {}
      DbOpenOptions plain;
      plain.busy_timeout_ms = verify_timeout();
      plain.create = false;
      v = DbConnection::open(path, plain);
    }
    auto ic = v->execute(QStringLiteral("PRAGMA quick_check")).fetchone();
    const QString first = ic ? (*ic)[0].toString() : QString();
    if (py_strip(first).toLower() != QLatin1String("ok")) {
      QString shown = first;
      shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
      verdict = {false, QStringLiteral("完整性检查不通过：('%1',)").arg(shown)};
    } else {
      auto n = v->execute(QStringLiteral("SELECT count(*) FROM customers")).fetchone();
      verdict = {true, QStringLiteral("customers=%1 条").arg(n ? (*n)[0].toLongLong() : 0)};
    }
  } catch (const std::exception& e) {
    verdict = {false, QStringLiteral("校验异常：") + err_text(e)};
  }
  if (v) {
    try { v->close(); } catch (...) {}  // the snapshot was only read; the verdict stands
  }
  return verdict;
}

void make_backup_dir() {
  if (QFileInfo(BACKUP_DIR).isDir()) return;
  make_private_dirs(QFileInfo(BACKUP_DIR).absolutePath());
  if (::mkdir(QFile::encodeName(BACKUP_DIR).constData(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'").arg(errno).arg(QString::fromLocal8Bit(std::strerror(errno)), BACKUP_DIR).toStdString());
  }
}

void export_verified_copy(const QString& target) {
  const QString tmp = target + QStringLiteral(".tmp");
  QFile::remove(tmp);
  make_private_file(tmp);
  timespec taken_at{};
  QString failure;
  const bool exported = export_snapshot(tmp, taken_at, &failure);
  const auto [ok, why] = exported ? _verify_backup_file(tmp) : std::make_pair(false, failure);
  if (!ok) {
    QFile::remove(tmp);
    throw std::runtime_error(why.toStdString());
  }
  if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData()) != 0) {
    const int err = errno;
    QFile::remove(tmp);
    throw std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'").arg(err).arg(QString::fromLocal8Bit(std::strerror(err)), target).toStdString());
  }
}

void stop_auto_backup() {
  std::lock_guard<std::mutex> g(stop_state().m);
  stop_state().requested = true;
}

void _set_backup_copy_hook_for_tests(std::function<void()> hook) { copy_hook() = std::move(hook); }

void _reset_backup_stop() {
  std::lock_guard<std::mutex> g(stop_state().m);
  stop_state().requested = false;
}

void auto_backup() {
  const QString stopped = QStringLiteral("[备份] 程序退出，备份已停止，今日快照保持原样。");
  try {
    if (!QFileInfo::exists(DB_PATH)) return;
    if (stop_requested()) {
      log_line(stopped);
      return;
    }
    make_backup_dir();
    const QDateTime now = get_beijing_time();
    if (!now.isValid()) throw std::runtime_error("北京时间不可用");
    const QString target = BACKUP_DIR + QStringLiteral("/velmoran_") + now.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".db");

    if (!snapshot_is_current(target)) {
      const QString tmp = target + QStringLiteral(".tmp");
      QFile::remove(tmp);
      make_private_file(tmp);
      timespec taken_at{};
      const bool exported = export_snapshot(tmp, taken_at);
      if (stop_requested()) {
        QFile::remove(tmp);
        log_line(stopped);
        return;
      }
      const auto [ok, why] = exported ? _verify_backup_file(tmp)
                                      : std::make_pair(false, QStringLiteral("导出未完成"));
      if (ok && stop_requested()) {
        QFile::remove(tmp);
        log_line(stopped);
        return;
      }
      if (ok) {
        const timespec times[2] = {taken_at, taken_at};
        ::utimensat(AT_FDCWD, QFile::encodeName(tmp).constData(), times, 0);
        if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(target).constData()) != 0) {
          const int err = errno;
          QFile::remove(tmp);
          throw std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'").arg(err).arg(QString::fromLocal8Bit(std::strerror(err)), target).toStdString());
        }
        log_line(QStringLiteral("[备份成功] 今日数据库已安全备份至：") + target + QStringLiteral("（") + why + QStringLiteral("）"));
      } else {
        log_line(QStringLiteral("[备份警告] 备份无效（") + why + QStringLiteral("），已删除：") + tmp);
        QFile::remove(tmp);
      }
    }

    // Today's snapshot is always kept, also when the clock has gone back behind the
    // dates of older ones: it and the six newest others make the seven.
    const QString today_name = QFileInfo(target).fileName();
    QStringList names = QDir(BACKUP_DIR).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& n : names)
      if (is_daily_temporary(n)) QFile::remove(BACKUP_DIR + QLatin1Char('/') + n);
    const int keep = names.removeAll(today_name) > 0 ? 6 : 7;
    for (const QString& n : _backup_rotation_plan(names, keep)) QFile::remove(BACKUP_DIR + QLatin1Char('/') + n);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[备份失败] ") + err_text(e));
  }
}

}  // namespace vm
