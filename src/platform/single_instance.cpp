/*
 * Takes up to two QLockFile locks for one working folder and tells whether this process is the
 * first. acquire makes the folder, then tries the runtime lock and the folder lock; a busy one
 * means another instance, while a failed one is tolerated as long as the other is held. The two
 * lock pointers are the whole lock state: try_lock fills or clears them, held reads them and
 * release empties them.
 */
#include "platform/single_instance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

#include "platform/app_paths.h"

namespace vm {
namespace {

enum class Try { Held, Busy, Failed };

// One lock attempt; `lock` keeps the lock when it was taken.
Try try_lock(const QString& path, std::unique_ptr<QLockFile>& lock, QString& why) {
  lock = std::make_unique<QLockFile>(path);
  // Only a holder that no longer runs counts as stale, however old its lock is.
  lock->setStaleLockTime(0);
  if (lock->tryLock(0)) return Try::Held;
  const QLockFile::LockError err = lock->error();
  lock.reset();
  if (err == QLockFile::LockFailedError) return Try::Busy;
  why = path + (err == QLockFile::PermissionError ? QStringLiteral("（没有写入权限）")
                                                  : QStringLiteral("（无法创建文件）"));
  return Try::Failed;
}

QString folder_key(const QString& folder) {
  const QFileInfo fi(folder);
  // Links are resolved, so two paths to one folder give one key. The result is empty for a folder
  // that does not exist, and the cleaned absolute path serves instead.
  const QString canonical = fi.canonicalFilePath();
  const QString path = canonical.isEmpty() ? QDir::cleanPath(fi.absoluteFilePath()) : canonical;
  return QString::fromLatin1(
      QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha256).toHex().left(16));
}

}  // namespace

SingleInstance::SingleInstance(QString working_folder) : folder_(std::move(working_folder)) {}
// Defined where QLockFile is a complete type, which the unique_ptr members need to delete it.
SingleInstance::~SingleInstance() { release(); }

QString SingleInstance::lock_path(const QString& working_folder) {
  QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir + QStringLiteral("/VelMoran_App_SingleInstance_") + folder_key(working_folder) + QStringLiteral(".lock");
}

QString SingleInstance::folder_lock_path(const QString& working_folder) {
  return working_folder + QStringLiteral("/.VelMoran_App_SingleInstance.lock");
}

SingleInstance::State SingleInstance::acquire() {
  if (held()) return State::First;
  reason_.clear();
  // Must come before lock_path, whose hash uses the canonical path only when the folder exists.
  make_private_dirs(folder_);
  QString runtime_why, folder_why;
  const Try runtime = try_lock(lock_path(folder_), runtime_lock_, runtime_why);
  if (runtime == Try::Busy) return State::AlreadyRuns;
  const Try folder = try_lock(folder_lock_path(folder_), folder_lock_, folder_why);
  if (folder == Try::Busy) {
    // Gives back the runtime lock that may have been taken just above, so a refused start holds
    // nothing.
    release();
    return State::AlreadyRuns;
  }
  if (runtime == Try::Failed && folder == Try::Failed) {
    reason_ = QStringLiteral("无法创建运行锁文件：") + runtime_why + QStringLiteral("；") + folder_why;
    return State::Unavailable;
  }
  return State::First;
}

void SingleInstance::release() {
  if (folder_lock_) folder_lock_->unlock();
  folder_lock_.reset();
  if (runtime_lock_) runtime_lock_->unlock();
  runtime_lock_.reset();
}

bool SingleInstance::held() const {
  return (runtime_lock_ && runtime_lock_->isLocked()) || (folder_lock_ && folder_lock_->isLocked());
}

}  // namespace vm
