#include "db/write_transaction.h"

#include <sqlcipher/sqlite3.h>

#include <exception>
#include <utility>

#include "core/error_text.h"
#include "core/log.h"

namespace vm {

namespace {

// Read snapshots open on the thread: no write transaction opens while one is.
thread_local int t_snapshots = 0;

// Names of savepoints, unique on the thread (a connection belongs to one thread).
QString next_savepoint_name() {
  thread_local quint64 next = 0;
  return QStringLiteral("vm_part_%1").arg(++next);
}

void log_savepoint_failure(const std::exception& e) noexcept {
  try {
    log_line(QStringLiteral("[数据库] 保存点回滚失败：") + error_text(e));
  } catch (...) {
  }
}

}  // namespace

ConnectionSource held_connection(DbConnection& conn) {
  return [&conn] { return std::make_shared<PooledConnection>(conn.shared_from_this()); };
}

Savepoint::Savepoint(DbConnection& conn) : conn_(&conn), name_(next_savepoint_name()) {
  if (!conn.in_transaction()) conn.execute(QStringLiteral("BEGIN"));
  conn.execute(QStringLiteral("SAVEPOINT ") + name_);
}

void Savepoint::release() {
  if (!conn_) return;
  conn_->execute(QStringLiteral("RELEASE ") + name_);
  conn_ = nullptr;
}

void Savepoint::rollback() noexcept {
  // A transaction that has ended (a failed disk rolls it back whole) has nothing left to undo.
  if (!conn_ || !conn_->in_transaction()) return;
  try {
    conn_->execute(QStringLiteral("ROLLBACK TO ") + name_);
  } catch (const std::exception& e) {
    log_savepoint_failure(e);
  }
}

void Savepoint::end() noexcept {
  if (!conn_) return;
  rollback();
  DbConnection* conn = std::exchange(conn_, nullptr);
  if (!conn->in_transaction()) return;
  try {
    conn->execute(QStringLiteral("RELEASE ") + name_);
  } catch (const std::exception& e) {
    log_savepoint_failure(e);
  }
}

WriteTransaction::WriteTransaction(const ConnectionSource& connect, TimedWriteLock& lock) : lock_(&lock) {
  lock_->lock();
  try {
    take(connect());
  } catch (...) {
    lock_->unlock();
    lock_ = nullptr;
    throw;
  }
}

WriteTransaction::WriteTransaction(LockOnly, TimedWriteLock& lock) : lock_(&lock) { lock_->lock(); }

const PooledConnectionPtr& WriteTransaction::open(const ConnectionSource& connect) {
  take(connect());
  settled_ = false;
  return conn_;
}

void WriteTransaction::take(PooledConnectionPtr conn) {
  // A write inside a snapshot would end the snapshot's one view in its first statement,
  // or fail at once with "busy" when another thread has committed since it began.
  if (t_snapshots > 0)
    throw DbError(DbErrorClass::Programming, SQLITE_MISUSE,
                  QStringLiteral("a write transaction cannot open inside a read snapshot of its thread: end the "
                                 "snapshot first"));
  DbConnection& raw = conn->raw();
  DbConnection::Scopes& scopes = raw.scopes();
  // Another write transaction of the thread holds the connection and has not committed
  // yet, or has written since its commit: this one is a part of it.
  if (scopes.uncommitted > 0 || (scopes.writes > 0 && raw.in_transaction())) {
    part_.emplace(raw);
    nested_ = true;
  } else {
    uncommitted_ = true;
    ++scopes.uncommitted;
    rollbacks_seen_ = raw.rollbacks();
  }
  conn_ = std::move(conn);
  ++scopes.writes;
}

void WriteTransaction::check_not_rolled_back() const {
  DbConnection& raw = conn_->raw();
  if (raw.rollbacks() == rollbacks_seen_) return;
  // What ended it: a full disk or an I/O error tells the user what it means.
  const int cause = raw.last_failure_code();
  throw DbError(cause ? cause : SQLITE_ABORT,
                QStringLiteral("事务已在中途被数据库整体回滚，这次写入的内容都没有保存"));
}

void WriteTransaction::commit() {
  if (nested_) {
    // A savepoint that the whole transaction's rollback took with it fails to release.
    if (part_) part_->release();
    // What is written after the commit is a part of its own again.
    part_.emplace(conn_->raw());
  } else {
    check_not_rolled_back();
    conn_->commit();
    rollbacks_seen_ = conn_->raw().rollbacks();
    if (uncommitted_) {
      uncommitted_ = false;
      --conn_->raw().scopes().uncommitted;
    }
  }
  settled_ = true;
}

void WriteTransaction::rollback() noexcept {
  if (nested_) {
    if (part_) part_->rollback();
    return;
  }
  // After a commit only what was written since is still open.
  if (!conn_ || rollback_failed_ || (settled_ && !conn_->in_transaction())) return;
  settled_ = true;
  try {
    conn_->rollback();
    // What comes after it is a transaction of its own.
    rollbacks_seen_ = conn_->raw().rollbacks();
  } catch (const std::exception& e) {
    rollback_failed_ = true;
    log_line(QStringLiteral("[数据库] 写事务回滚失败：") + error_text(e));
  } catch (...) {
    rollback_failed_ = true;
    log_line(QStringLiteral("[数据库] 写事务回滚失败"));
  }
}

void WriteTransaction::end() noexcept {
  if (conn_) {
    DbConnection::Scopes& scopes = conn_->raw().scopes();
    if (nested_) {
      // The outer transaction ends what is open: the connection stays with it.
      part_.reset();
      --scopes.writes;
    } else {
      rollback();
      if (uncommitted_) {
        uncommitted_ = false;
        --scopes.uncommitted;
      }
      --scopes.writes;
      conn_->close();
    }
    conn_.reset();
  }
  if (lock_) {
    lock_->unlock();
    lock_ = nullptr;
  }
}

void ReadLease::end() noexcept {
  if (!conn_) return;
  if (!inside_ && !conn_->raw().transaction_held()) conn_->close();
  conn_.reset();
}

ReadSnapshot::ReadSnapshot(DbConnection& conn) {
  // Under a write transaction's lock nothing changes the data: one view needs no begin.
  if (conn.in_transaction() || conn.scopes().writes > 0) return;
  conn.execute(QStringLiteral("BEGIN"));
  conn_ = &conn;
  ++conn.scopes().snapshots;
  ++t_snapshots;
}

void ReadSnapshot::end() noexcept {
  DbConnection* conn = std::exchange(conn_, nullptr);
  if (!conn) return;
  --conn->scopes().snapshots;
  --t_snapshots;
  if (!conn->in_transaction()) return;
  try {
    conn->rollback();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[数据库] 读事务结束失败：") + error_text(e));
  } catch (...) {
    log_line(QStringLiteral("[数据库] 读事务结束失败"));
  }
}

}  // namespace vm
