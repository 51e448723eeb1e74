/*
 * Turns a connection's automatic checkpoint off for the object's lifetime, then restores the saved
 * setting and runs a passive checkpoint when no transaction is open.
 */
#include "db/checkpoint_after_lock.h"

#include "db/write_lock.h"

namespace vm {

CheckpointAfterLock::CheckpointAfterLock(DbConnection& conn) : conn_(conn) {
  if (DB_WRITE_LOCK.held_by_current_thread()) return;
  try {
    const auto row = conn_.execute(QStringLiteral("PRAGMA wal_autocheckpoint")).fetchone();
    if (!row) return;
    pages_ = (*row)[0].toLongLong();
    conn_.execute(QStringLiteral("PRAGMA wal_autocheckpoint=0")).fetchall();
  } catch (const std::exception&) {
    // With pages_ at -1 the destructor does nothing, so a failed switch-off also brings no
    // checkpoint.
    pages_ = -1;
  }
}

CheckpointAfterLock::~CheckpointAfterLock() {
  if (pages_ < 0) return;
  try {
    conn_.execute(QStringLiteral("PRAGMA wal_autocheckpoint=%1").arg(pages_)).fetchall();
    // A checkpoint left for later costs time, not data; an open transaction keeps it.
    if (!conn_.in_transaction()) conn_.execute(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")).fetchall();
  } catch (const std::exception&) {
  }
}

}  // namespace vm
