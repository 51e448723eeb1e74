#pragma once
// One write to the customer database and one read of it, each with its pooled connection.
//
//   { WriteTransaction tx;          // DB_WRITE_LOCK, then the thread's connection
//     tx->execute(...);
//     tx.commit(); }                // not committed: rolled back when it goes out of scope
//
//   { ReadLease lease;              // the thread's connection, handed back at scope end
//     lease->execute(...); }
//
//   { ReadSnapshot one_view(lease->raw());   // several reads that see one state
//     ... }
//
// A write transaction that ends without commit rolls back (a failed rollback is logged
// once), hands its connection back (`PooledConnection::close`) and then releases the
// lock. Everything the scope does, it does under the lock.
//
// They nest, and a write is all or nothing with its caller until the caller commits. A
// write transaction opened while another of the thread's on the same connection is open
// and has not committed yet (whether or not it has written) is a part of that one (a
// savepoint): its end without commit undoes only what it wrote, its commit hands its rows
// to the outer one, which still commits or undoes them. Once the outer one has committed,
// and has written nothing since, a write opened inside it commits on its own. When SQLite
// rolls the whole transaction back inside a part whose failure the caller caught (a full
// disk, an I/O error, ON CONFLICT ROLLBACK), the outer one's commit throws: what it wrote
// before is gone, so nothing it writes after is kept either. A write transaction never
// opens inside a read snapshot of its thread: the constructor throws (a Programming
// error) rather than commit the snapshot's reads or meet a newer state. A lease or a
// snapshot never ends a transaction that was open when it began or that a write
// transaction holds.
#include <QString>
#include <functional>
#include <optional>

#include "db/db_pool.h"
#include "db/write_lock.h"

namespace vm {

// Where a write or a read gets its connection; tests hand in their own.
using ConnectionSource = std::function<PooledConnectionPtr()>;

// A source that hands out `conn`, a connection the caller already holds (handed back as
// any pooled one: what is left open is rolled back).
ConnectionSource held_connection(DbConnection& conn);

// A part of the connection's open transaction that can be undone alone: `release` keeps
// what it wrote in that transaction, its end without release undoes it. It opens the
// transaction when none is open; ending that is the caller's. It takes no lock: it runs
// inside its caller's hold of DB_WRITE_LOCK.
class Savepoint {
 public:
  explicit Savepoint(DbConnection& conn);
  ~Savepoint() { end(); }
  Savepoint(const Savepoint&) = delete;
  Savepoint& operator=(const Savepoint&) = delete;

  // A failed release throws; the savepoint then undoes its part when it ends.
  void release();
  // Undoes what was written since it began, and stays. Never fails: a failure is logged.
  void rollback() noexcept;
  // Ends now: undoes its part unless released. Never fails: a failure is logged.
  void end() noexcept;

 private:
  DbConnection* conn_;  // none once released or ended
  QString name_;
};

class WriteTransaction {
 public:
  struct LockOnly {};
  // Only takes the lock; `open` takes the connection later, under it.
  static constexpr LockOnly lock_only{};

  // Takes the lock, then the connection. When no connection comes, the lock is released
  // and the error reaches the caller unchanged.
  WriteTransaction() : WriteTransaction(get_connection) {}
  explicit WriteTransaction(const ConnectionSource& connect, TimedWriteLock& lock = DB_WRITE_LOCK);
  explicit WriteTransaction(LockOnly, TimedWriteLock& lock = DB_WRITE_LOCK);
  ~WriteTransaction() { end(); }
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Takes the connection of a transaction made with `lock_only`. Its error reaches the
  // caller; the lock stays held until the transaction ends.
  const PooledConnectionPtr& open(const ConnectionSource& connect = get_connection);
  bool is_open() const { return conn_ != nullptr; }
  // Whether it is a part of an outer write transaction's open work.
  bool is_nested() const { return nested_; }

  PooledConnection* operator->() const { return conn_.get(); }
  PooledConnection& conn() const { return *conn_; }
  const PooledConnectionPtr& connection() const { return conn_; }
  DbCursor cursor() { return conn_->cursor(); }

  // A failed commit throws; the transaction then rolls back when it ends. A nested one's
  // commit hands its rows to the outer transaction. Throws as well, and keeps nothing,
  // when SQLite has rolled the transaction back since it began or was last committed.
  void commit();
  // Rolls back what is open now (never fails: a failure is logged once). After a commit
  // only what was written since is rolled back.
  void rollback() noexcept;
  // Ends now: rolls back what is not committed, hands the connection back, releases the lock.
  void end() noexcept;

 private:
  void take(PooledConnectionPtr conn);

  // Throws when SQLite rolled back what this one wrote since it began or last committed.
  void check_not_rolled_back() const;

  TimedWriteLock* lock_;
  PooledConnectionPtr conn_;
  bool nested_ = false;
  bool uncommitted_ = false;  // counted in the connection's Scopes::uncommitted
  quint64 rollbacks_seen_ = 0;  // the connection's rollbacks when this one last began afresh
  std::optional<Savepoint> part_;  // a nested one's rows since its last commit
  bool settled_ = false;
  bool rollback_failed_ = false;
};

class ReadLease {
 public:
  // The connection; its error reaches the caller.
  ReadLease() : ReadLease(get_connection) {}
  explicit ReadLease(const ConnectionSource& connect) : conn_(connect()), inside_(conn_->in_transaction()) {}
  ~ReadLease() { end(); }
  ReadLease(const ReadLease&) = delete;
  ReadLease& operator=(const ReadLease&) = delete;

  PooledConnection* operator->() const { return conn_.get(); }
  PooledConnection& conn() const { return *conn_; }
  const PooledConnectionPtr& connection() const { return conn_; }
  DbCursor cursor() { return conn_->cursor(); }

  // Hands the connection back now: rolls back what its user left open, unless that is
  // the transaction the lease began inside or one a write transaction holds. Never fails.
  void end() noexcept;

 private:
  PooledConnectionPtr conn_;
  bool inside_;  // began inside an open transaction
};

// Several reads of one connection as one read transaction: one view of the data, and the
// database's file locks taken once rather than once a statement. Begun unless the
// connection is inside a transaction already or a write transaction holds it (then it
// does nothing); ended at scope end. While one it began is open, no write transaction
// opens on its thread.
class ReadSnapshot {
 public:
  explicit ReadSnapshot(DbConnection& conn);
  ~ReadSnapshot() { end(); }
  ReadSnapshot(const ReadSnapshot&) = delete;
  ReadSnapshot& operator=(const ReadSnapshot&) = delete;

  // Ends the read transaction now. Never fails: a failure is logged.
  void end() noexcept;

 private:
  DbConnection* conn_ = nullptr;  // set while the read transaction is this one's
};

}  // namespace vm
