#pragma once
// What the customer records need of the database layer: the calling thread's pooled
// connection, handing it back, and the one process-wide write lock.
//
// The records code reaches the pool and the lock only through these few names, so the
// pool can change underneath without touching the records.
#include <QString>
#include <memory>

#include "core/db.h"

namespace vm {

using RecordsConn = std::shared_ptr<DbConnection>;

// The calling thread's pooled connection (opened on first use). A failure to open
// reaches the caller.
RecordsConn records_connection();

// The pool's `close`: rolls back what is uncommitted on the thread's connection; the
// connection stays with the thread. Never fails.
void records_pool_close(const RecordsConn& conn);

// Handing a connection back after a read: nothing is committed or rolled back.
inline void records_hand_back(const RecordsConn&) {}

// Scoped hold of the process-wide, re-entrant database write lock.
class RecordsWriteGuard {
 public:
  RecordsWriteGuard();
  ~RecordsWriteGuard();
  RecordsWriteGuard(const RecordsWriteGuard&) = delete;
  RecordsWriteGuard& operator=(const RecordsWriteGuard&) = delete;
};

// The database file, relative to the working folder.
QString records_db_path();

// Test access: forget the calling thread's connection.
void _records_forget_thread_connection();

}  // namespace vm
