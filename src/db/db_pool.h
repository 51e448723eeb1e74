#pragma once
// One long-lived connection per thread to the customer database. A thread's first
// request opens it (keyed in "enc" mode, WAL journal, synchronous NORMAL, 1500 ms busy
// wait, a page cache of DB_POOL_CACHE_KIB, no automatic checkpoint: see
// wal_checkpointer.h); every later request tests it with
// "SELECT 1". `close` on the pooled connection only rolls back what its user left open.
// A thread's connection is closed when the thread ends.
//
// Writers use a `WriteTransaction` (DB_WRITE_LOCK, then the connection; rolled back and
// handed back unless committed), readers a `ReadLease` (db/write_transaction.h).
#include <memory>

#include "db/db.h"

namespace vm {

// Page cache of a pooled connection, in KiB. SQLite's default of 2 MB holds too few pages
// of a large customer table, so every full read (the customer tree) decrypts the table
// again; the cache only grows as far as pages are read.
inline constexpr int DB_POOL_CACHE_KIB = 32768;

class PooledConnection {
 public:
  explicit PooledConnection(std::shared_ptr<DbConnection> conn) : _conn(std::move(conn)) {}

  DbCursor cursor() { return _conn->cursor(); }
  DbCursor execute(const QString& sql, const DbParams& params = {}) { return _conn->execute(sql, params); }
  DbCursor executemany(const QString& sql, const std::vector<DbParams>& rows) { return _conn->executemany(sql, rows); }
  void commit() { _conn->commit(); }
  void rollback() { _conn->rollback(); }
  bool in_transaction() const { return _conn->in_transaction(); }

  // Does not close: rolls back a transaction still open, unless one of the thread's write
  // transactions or read snapshots holds it (a fault of the caller, caught in a debug
  // build and logged in any other; the holder ends it); the connection stays for the
  // thread's next request. Never fails.
  void close() noexcept;
  // Really closes the wrapped connection. Never fails.
  void hard_close() noexcept;

  DbConnection& raw() { return *_conn; }
  const std::shared_ptr<DbConnection>& raw_ptr() const { return _conn; }

 private:
  std::shared_ptr<DbConnection> _conn;
};

using PooledConnectionPtr = std::shared_ptr<PooledConnection>;

// The calling thread's pooled connection. Fails only when a new one must be opened
// and opening fails; that error reaches the caller unchanged.
PooledConnectionPtr get_connection();

// Opens and sets up one raw connection (up to three attempts). Only get_connection uses it.
std::shared_ptr<DbConnection> _open_raw_connection();

// Throws away a broken connection of the calling thread.
void _db_pool_drop(const PooledConnectionPtr& proxy) noexcept;
// Really closes the calling thread's connection; its next request opens a new one.
void _db_pool_close_thread() noexcept;
// Really closes every registered connection and the checkpointer's (start-up maintenance,
// before other threads exist; the exit).
void _db_pool_close_all() noexcept;

// Tests: the number of registered connections and whether one is registered.
std::size_t _db_pool_count();
bool _db_pool_contains(const PooledConnectionPtr& proxy);

}  // namespace vm
