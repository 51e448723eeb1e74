#include "platform/single_instance.h"

#include <QDir>
#include <QLockFile>
#include <QStandardPaths>

namespace vm {

SingleInstance::SingleInstance() = default;
SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::lock_path() {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty() || !QDir(dir).exists()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir + QStringLiteral("/VelMoran_App_SingleInstance.lock");
}

SingleInstance::State SingleInstance::acquire() {
  if (lock_ && lock_->isLocked()) return State::First;
  lock_ = std::make_unique<QLockFile>(lock_path());
  // Only a holder that no longer runs counts as stale, however old its lock is.
  lock_->setStaleLockTime(0);
  if (lock_->tryLock(0)) return State::First;
  const QLockFile::LockError err = lock_->error();
  lock_.reset();
  return err == QLockFile::LockFailedError ? State::AlreadyRuns : State::Unavailable;
}

void SingleInstance::release() {
  if (lock_) lock_->unlock();
  lock_.reset();
}

bool SingleInstance::held() const { return lock_ && lock_->isLocked(); }

}  // namespace vm
