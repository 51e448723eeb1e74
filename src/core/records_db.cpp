/*
 * Keeps one database connection per thread, reused while it is open and the absolute path is
 * unchanged, and one recursive lock that RecordsWriteGuard holds for its lifetime.
 */
#include "core/records_db.h"

#include <QDir>
#include <map>
#include <mutex>

namespace vm {

namespace {

// Until the shared pool is on this branch: one connection per thread and absolute path.
struct ThreadConn {
  QString path;
  RecordsConn conn;
};
thread_local ThreadConn THREAD_CONN;

std::recursive_mutex WRITE_LOCK;

}  // namespace

QString records_db_path() { return QStringLiteral("data/velmoran.db"); }

RecordsConn records_connection() {
  const QString path = QDir::current().absoluteFilePath(records_db_path());
  // The path is absolute, so a changed working folder leads to another file and a new connection.
  // If opening throws, the old connection and its path both stay as they were.
  if (THREAD_CONN.conn && THREAD_CONN.path == path && !THREAD_CONN.conn->is_closed()) return THREAD_CONN.conn;
  THREAD_CONN.conn = DbConnection::open(path);
  THREAD_CONN.path = path;
  return THREAD_CONN.conn;
}

void records_pool_close(const RecordsConn& conn) {
  if (!conn) return;
  try {
    if (conn->in_transaction()) conn->rollback();
  } catch (...) {
  }
}

RecordsWriteGuard::RecordsWriteGuard() { WRITE_LOCK.lock(); }
RecordsWriteGuard::~RecordsWriteGuard() { WRITE_LOCK.unlock(); }

void _records_forget_thread_connection() {
  THREAD_CONN.conn.reset();
  THREAD_CONN.path.clear();
}

}  // namespace vm
