/*
 * Runs the library load at most once per object on one worker thread, then reports through the
 * object's event loop.
 */
#include "ammo/ammo_startup_load.h"

#include "ammo/ammo_snapshot.h"
#include "db/db_pool.h"

namespace vm {

AmmoStartupLoad::AmmoStartupLoad(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

AmmoStartupLoad::~AmmoStartupLoad() { pool_.waitForDone(); }

void AmmoStartupLoad::start() {
  if (started_) return;
  started_ = true;
  pool_.start([this] {
    load_ammo_library();
    _db_pool_close_thread();
    QMetaObject::invokeMethod(this, [this] { Q_EMIT loaded(); }, Qt::QueuedConnection);
  });
}

// True can come before `loaded` is emitted, since that still needs a turn of this object's event
// loop.
bool AmmoStartupLoad::wait(int ms) { return pool_.waitForDone(ms); }

}  // namespace vm
