#include "db/write_transaction.h"

#include <exception>
#include <utility>

#include "core/error_text.h"
#include "core/log.h"

namespace vm {

ConnectionSource held_connection(DbConnection& conn) {
  return [&conn] { return std::make_shared<PooledConnection>(conn.shared_from_this()); };
}

WriteTransaction::WriteTransaction(const ConnectionSource& connect, TimedWriteLock& lock) : lock_(&lock) {
  lock_->lock();
  try {
    conn_ = connect();
  } catch (...) {
    lock_->unlock();
    lock_ = nullptr;
    throw;
  }
}

WriteTransaction::WriteTransaction(LockOnly, TimedWriteLock& lock) : lock_(&lock) { lock_->lock(); }

const PooledConnectionPtr& WriteTransaction::open(const ConnectionSource& connect) {
  conn_ = connect();
  settled_ = false;
  return conn_;
}

void WriteTransaction::commit() {
  conn_->commit();
  settled_ = true;
}

void WriteTransaction::rollback() noexcept {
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
    rollback();
    conn_->close();
    conn_.reset();
  }
  if (lock_) {
    lock_->unlock();
    lock_ = nullptr;
  }
}

void ReadLease::end() noexcept {
  if (!conn_) return;
  conn_->close();
  conn_.reset();
}

ReadSnapshot::ReadSnapshot(DbConnection& conn) {
  if (conn.in_transaction()) return;
  conn.execute(QStringLiteral("BEGIN"));
  conn_ = &conn;
}

void ReadSnapshot::end() noexcept {
  DbConnection* conn = std::exchange(conn_, nullptr);
  if (!conn || !conn->in_transaction()) return;
  try {
    conn->rollback();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[数据库] 读事务结束失败：") + error_text(e));
  } catch (...) {
    log_line(QStringLiteral("[数据库] 读事务结束失败"));
  }
}

}  // namespace vm
