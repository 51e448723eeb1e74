#pragma once
// A big write under DB_WRITE_LOCK commits without the journal's automatic
// checkpoint, which would copy its pages into the database file while the lock is still
// held; the pages are copied here instead, once the lock is let go. Declare it before
// the block's WriteGuard, so that it ends after the guard:
//
//   CheckpointAfterLock checkpoint(conn);
//   WriteGuard guard;
//   ... conn.commit();
#include "db/db.h"

namespace vm {

class CheckpointAfterLock {
 public:
  // Does nothing when this thread already holds the lock: the copy would then fall
  // inside the holder's block either way.
  explicit CheckpointAfterLock(DbConnection& conn);
  ~CheckpointAfterLock();
  CheckpointAfterLock(const CheckpointAfterLock&) = delete;
  CheckpointAfterLock& operator=(const CheckpointAfterLock&) = delete;

 private:
  DbConnection& conn_;
  qint64 pages_ = -1;  // the connection's automatic checkpoint, to restore
};

}  // namespace vm
