/*
 * Decides whether the database file is handled as plain SQLite or as SQLCipher, and converts a
 * plain file to an encrypted one in place. The driver probe has to succeed first, because both the
 * mode chosen for a missing file and the migration depend on the flag it sets. The mode is worked
 * out once from the file's first bytes and then cached, so the migration overwrites the cache
 * after swapping the files. Until that swap the plain database stays at its path, and a failed
 * migration step is logged rather than thrown.
 */
#include "db/db_driver.h"

#include <sqlcipher/sqlite3.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/error_text.h"
#include "db/db.h"
#include "db/db_file_read.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "core/log.h"
#include "core/timings.h"

namespace vm {
namespace {

// Stays Plain until the probe in `load_sqlcipher_driver` succeeds.
std::atomic<DbDriver> g_active{DbDriver::Plain};
// 0 undecided, 1 plain, 2 enc.
std::atomic<int> g_mode{0};
// Serialises the first decision in `_db_mode` and the overwrite after a migration.
std::mutex g_mode_mutex;

// The header that starts every unencrypted SQLite 3 file; its terminating zero is the sixteenth
// byte and is compared too.
const char kSignature[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

void remove_quietly(const QString& path) { QFile::remove(path); }

qint64 count_rows(DbConnection& conn, const QString& table) {
  auto row = conn.execute(QStringLiteral("SELECT count(*) FROM ") + quote_identifier(table)).fetchone();
  return row ? (*row)[0].toLongLong() : -1;
}

}  // namespace

QString sqlite_library_mismatch() {
  if (sqlite3_libversion_number() != SQLITE_VERSION_NUMBER || std::strcmp(sqlite3_sourceid(), SQLITE_SOURCE_ID) != 0) {
    return QStringLiteral("built against SQLite %1 (%2), running with %3 (%4)")
        .arg(QString::fromLatin1(SQLITE_VERSION), QString::fromLatin1(SQLITE_SOURCE_ID),
             QString::fromLatin1(sqlite3_libversion()), QString::fromLatin1(sqlite3_sourceid()));
  }
  return {};
}

bool load_sqlcipher_driver() {
  if (!sqlite_library_mismatch().isEmpty()) return false;
  try {
    auto probe = DbConnection::open(QStringLiteral(":memory:"));
    auto row = probe->execute(QStringLiteral("PRAGMA cipher_version")).fetchone();
    const bool ok = row && !(*row)[0].toString().isEmpty();
    probe->close();
    if (!ok) return false;
  } catch (const std::exception&) {
    return false;
  }
  g_active = DbDriver::SqlCipher;
  return true;
}

DbDriver active_driver() { return g_active.load(); }
bool sqlcipher_available() { return g_active.load() == DbDriver::SqlCipher; }

// A file shorter than 16 bytes, an empty one included, does not count as plain, so `_db_mode`
// reports "enc" for it.
bool _db_is_plaintext(const QString& path) {
  const QByteArray head = read_db_file_head(path, 16);
  return head.size() == 16 && std::memcmp(head.constData(), kSignature, 16) == 0;
}

QString _db_mode() {
  int m = g_mode.load(std::memory_order_acquire);
  if (m == 0) {
    std::lock_guard<std::mutex> g(g_mode_mutex);
    // Another thread may have decided while this one waited for the lock, so the value is read
    // again.
    m = g_mode.load();
    if (m == 0) {
      if (QFileInfo::exists(DB_PATH)) {
        m = _db_is_plaintext(DB_PATH) ? 1 : 2;
      } else {
        // With no file yet, the mode follows what the loaded driver can create.
        m = sqlcipher_available() ? 2 : 1;
      }
      g_mode.store(m, std::memory_order_release);
    }
  }
  return m == 1 ? QStringLiteral("plain") : QStringLiteral("enc");
}

void _reset_db_mode_for_tests() { g_mode = 0; }
void _set_active_driver_for_tests(DbDriver d) { g_active = d; }

// Builds an encrypted copy beside the plain file, verifies it, then renames it over the original.
// Pooled connections are closed first, even when there turns out to be nothing to migrate.
void _ensure_db_encrypted() {
  _db_pool_close_all();
  if (!sqlcipher_available()) return;
  if (!QFileInfo::exists(DB_PATH) || !_db_is_plaintext(DB_PATH)) return;

  const QString target = DB_PATH + QStringLiteral(".enc_tmp");
  // Leftovers of an interrupted run would make the O_EXCL creation below fail.
  for (const QString& p : {target, target + QStringLiteral("-wal"), target + QStringLiteral("-shm")}) remove_quietly(p);

  std::shared_ptr<DbConnection> src;
  std::shared_ptr<DbConnection> check;
  try {
    DbOpenOptions plain;
    plain.busy_timeout_ms = static_cast<int>(timings().db_verify_busy_timeout.count());
    plain.create = false;
    src = DbConnection::open(DB_PATH, plain);
    // Everything of the plain file into its main file first, so nothing lives only in its log.
    src->execute(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")).fetchall();

    std::vector<std::pair<QString, qint64>> counts;
    // Counts are taken before the export, to be compared with the copy.
    for (const DbRow& r : src->execute(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name")).fetchall()) {
      const QString name = r[0].toString();
      counts.emplace_back(name, count_rows(*src, name));
    }

    // The new file is the user's alone from its first byte.
    {
      const int fd = ::open(QFile::encodeName(target).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
    }
    // Path and key go in as bound values: no SQL text carries the key.
    src->execute(QStringLiteral("ATTACH DATABASE ? AS vm_enc KEY ?"), {target, DB_KEY});
    src->execute(QStringLiteral("SELECT sqlcipher_export('vm_enc')")).fetchall();
    src->execute(QStringLiteral("DETACH DATABASE vm_enc"));
    src->close();
    src.reset();

    DbOpenOptions enc;
    enc.busy_timeout_ms = static_cast<int>(timings().db_verify_busy_timeout.count());
    enc.key = DB_KEY;
    enc.create = false;
    // Reopening with the key through a fresh connection proves that the file on disk can be
    // decrypted, before it replaces the original.
    check = DbConnection::open(target, enc);
    auto ic = check->execute(QStringLiteral("PRAGMA integrity_check")).fetchone();
    // A missing result row gives an empty verdict, which fails the check like any reported
    // problem.
    const QString verdict = ic ? (*ic)[0].toString().trimmed() : QString();
    if (verdict.toLower() != QLatin1String("ok")) {
      throw std::runtime_error(QStringLiteral("新库完整性检查不通过：%1").arg(verdict).toStdString());
    }
    for (const auto& [name, n] : counts) {
      const qint64 got = count_rows(*check, name);
      // A table counted at 120 rows that has 119 in the copy aborts the migration, with the plain
      // file still in place.
      if (got != n) {
        throw std::runtime_error(
            QStringLiteral("新库表 %1 行数不符：%2 ≠ %3").arg(name).arg(got).arg(n).toStdString());
      }
    }
    check->close();
    check.reset();

    // A log of the plain file that still holds pages must not sit beside the new file.
    const QString wal = DB_PATH + QStringLiteral("-wal");
    if (QFileInfo(wal).exists() && QFileInfo(wal).size() > 0) {
      throw std::runtime_error("明文库的 -wal 仍有未写回的内容");
    }
    // Both names share a directory, so the rename replaces the database in one step: an opener
    // finds either the old file or the complete new one.
    if (std::rename(QFile::encodeName(target).constData(), QFile::encodeName(DB_PATH).constData()) != 0) {
      throw std::runtime_error(QStringLiteral("[Errno %1] %2").arg(errno).arg(QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    }
    remove_quietly(wal);
    remove_quietly(DB_PATH + QStringLiteral("-shm"));
    {
      std::lock_guard<std::mutex> g(g_mode_mutex);
      // An earlier `_db_mode` call may have cached 1 for the plain file.
      g_mode = 2;
    }
    log_line(QStringLiteral("[数据库] 已迁移为 SQLCipher 加密库"));
  } catch (const std::exception& e) {
    // Clean-up after the failure logged below: the plain database stays in use, so a close
    // that fails as well loses nothing.
    try { if (src) src->close(); } catch (...) {}
    try { if (check) check->close(); } catch (...) {}
    log_line(QStringLiteral("[数据库] 加密迁移失败，继续用明文库：") + error_text(e));
    for (const QString& p : {target, target + QStringLiteral("-wal"), target + QStringLiteral("-shm")}) remove_quietly(p);
  }
}

}  // namespace vm
