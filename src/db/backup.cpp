#include "db/backup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlcipher/sqlite3.h>

#include <cerrno>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "core/clock.h"
#include "db/db.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "db/write_lock.h"
#include "platform/app_paths.h"

namespace vm {
namespace {

QString err_text(const std::exception& e) { return QString::fromUtf8(e.what()); }

// A stop asked for by the exit: checked between the steps; an export in progress is
// interrupted through its connection.
struct StopState {
  std::mutex m;
  bool requested = false;
  sqlite3* running = nullptr;  // the connection of an export in progress
};
StopState& stop_state() {
  static StopState s;
  return s;
}
bool stop_requested() {
  std::lock_guard<std::mutex> g(stop_state().m);
  return stop_state().requested;
}
// Makes an export's connection reachable for a stop while it runs.
class RunningExport {
 public:
  explicit RunningExport(sqlite3* db) {
    std::lock_guard<std::mutex> g(stop_state().m);
    stop_state().running = db;
    if (stop_state().requested) sqlite3_interrupt(db);
  }
  ~RunningExport() {
    std::lock_guard<std::mutex> g(stop_state().m);
    stop_state().running = nullptr;
  }
  RunningExport(const RunningExport&) = delete;
  RunningExport& operator=(const RunningExport&) = delete;
};

int verify_timeout() { return static_cast<int>(timings().db_verify_busy_timeout.count()); }

// The newer of the database and its log: writes since the last checkpoint live in the
// log. An empty log (just opened, or checkpointed) holds no change.
QDateTime database_mtime() {
  QDateTime t = QFileInfo(DB_PATH).lastModified();
  const QFileInfo wal(DB_PATH + QStringLiteral("-wal"));
  if (wal.exists() && wal.size() > 0 && wal.lastModified() > t) t = wal.lastModified();
  return t;
}

bool snapshot_is_current(const QString& target) {
  const QFileInfo fi(target);
  if (!fi.exists() || fi.size() < 1024) return false;
  const QDateTime tt = fi.lastModified(), dt = database_mtime();
  if (!tt.isValid() || !dt.isValid() || tt < dt) return false;
  return _verify_backup_file(target).first;
}

void make_private_file(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'").arg(errno).arg(QString::fromLocal8Bit(std::strerror(errno)), path).toStdString());
  }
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

// Writes the live database into `path`, an empty file of ours. True only when the
// copy finished and holds as many rows in every table as the source did at that moment.
bool export_snapshot(const QString& path) {
  PooledConnectionPtr conn;
  std::shared_ptr<DbConnection> target;
  bool ok = false;
  try {
    {
      // Only the checkpoint runs under the lock; the copy runs beside the writers.
      WriteGuard lock;
      conn = get_connection();
      conn->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();
    }
    if (_db_mode() == QLatin1String("enc")) {
      try {
        // Path and key go in as bound values: no SQL text carries the key.
        conn->execute(QStringLiteral("ATTACH DATABASE ? AS vm_bak KEY ?"), {path, DB_KEY});
        // One read transaction: the counts and the copy see the same rows.
        conn->execute(QStringLiteral("BEGIN"));
        const TableCounts source = table_counts(conn->raw(), QStringLiteral("main"));
        {
          RunningExport running(conn->raw().handle());
          conn->execute(QStringLiteral("SELECT sqlcipher_export('vm_bak')")).fetchall();
        }
        check_counts(source, table_counts(conn->raw(), QStringLiteral("vm_bak"), &source));
        conn->execute(QStringLiteral("COMMIT"));
        conn->execute(QStringLiteral("DETACH DATABASE vm_bak"));
      } catch (...) {
        conn.reset();
        _db_pool_close_thread();  // ends the attachment and flushes the snapshot file
        throw;
      }
      conn.reset();
      _db_pool_close_thread();
    } else {
      DbOpenOptions o;
      o.busy_timeout_ms = verify_timeout();
      target = DbConnection::open(path, o);
      conn->execute(QStringLiteral("BEGIN"));
      const TableCounts source = table_counts(conn->raw(), QStringLiteral("main"));
      RunningExport running(conn->raw().handle());
      db_online_backup(conn->raw(), *target);
      conn->rollback();
      check_counts(source, table_counts(*target, QStringLiteral("main"), &source));
    }
    ok = true;
  } catch (const std::exception& e) {
    if (!stop_requested()) log_line(QStringLiteral("[备份核心操作失败] ") + err_text(e));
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
      // Not under our key: a snapshot taken in plain mode.
      try { v->close(); } catch (...) {}
      DbOpenOptions plain;
      plain.busy_timeout_ms = verify_timeout();
      plain.create = false;
      v = DbConnection::open(path, plain);
    }
    auto ic = v->execute(QStringLiteral("PRAGMA integrity_check")).fetchone();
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
    try { v->close(); } catch (...) {}
  }
  return verdict;
}

void stop_auto_backup() {
  std::lock_guard<std::mutex> g(stop_state().m);
  stop_state().requested = true;
  if (stop_state().running) sqlite3_interrupt(stop_state().running);
}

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
    if (!QFileInfo(BACKUP_DIR).isDir()) {
      make_private_dirs(QFileInfo(BACKUP_DIR).absolutePath());
      if (::mkdir(QFile::encodeName(BACKUP_DIR).constData(), 0700) != 0 && errno != EEXIST) {
        throw std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'").arg(errno).arg(QString::fromLocal8Bit(std::strerror(errno)), BACKUP_DIR).toStdString());
      }
    }
    const QDateTime now = get_beijing_time();
    if (!now.isValid()) throw std::runtime_error("北京时间不可用");
    const QString target = BACKUP_DIR + QStringLiteral("/velmoran_") + now.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".db");

    if (!snapshot_is_current(target)) {
      const QString tmp = target + QStringLiteral(".tmp");
      QFile::remove(tmp);
      make_private_file(tmp);
      const bool exported = export_snapshot(tmp);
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
