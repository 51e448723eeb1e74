#include "db/write_transaction.h"

#include <exception>
#include <utility>

#include "core/error_text.h"
#include "core/log.h"

namespace vm {

namespace {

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
  DbConnection::Scopes& scopes = conn->raw().scopes();
  // Another write transaction of the thread holds the connection with work not committed
  // yet: this one is a part of it. Before that one wrote, or once it has committed, there
  // is nothing to be a part of, and this one commits on its own.
  if (scopes.writes > 0 && conn->in_transaction()) {
    part_.emplace(conn->raw());
    nested_ = true;
  }
  conn_ = std::move(conn);
  ++scopes.writes;
}

void WriteTransaction::commit() {
  if (nested_) {
    // What is written after the commit is a part of its own again.
    if (part_) part_->release();
    part_.emplace(conn_->raw());
  } else {
    conn_->commit();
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
    if (nested_) {
      // The outer transaction ends what is open: the connection stays with it.
      part_.reset();
      --conn_->raw().scopes().writes;
    } else {
      rollback();
      --conn_->raw().scopes().writes;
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
}

void ReadSnapshot::end() noexcept {
  DbConnection* conn = std::exchange(conn_, nullptr);
  if (!conn) return;
  --conn->scopes().snapshots;
  // A write transaction that began inside the snapshot holds its transaction now.
  if (!conn->in_transaction() || conn->transaction_held()) return;
  try {
    conn->rollback();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[数据库] 读事务结束失败：") + error_text(e));
  } catch (...) {
    log_line(QStringLiteral("[数据库] 读事务结束失败"));
  }
}

}  // namespace vm
