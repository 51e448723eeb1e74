/*
 * Moves a packaged run into its own working folder, fills that folder from the install folder, and
 * finds the paths of shipped files. init_app_env makes and enters the folder before it releases
 * anything; a failure there throws, while a failed first copy of a shipped folder is only logged.
 * A folder the working copy lacks is copied whole, and one already there goes through the merge.
 * In a packaged run get_resource_path points at the install folder, not at the released copy.
 */
#include "core/app_env.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/error_text.h"
#include "core/install_settings.h"
#include "core/log.h"
#include "platform/app_paths.h"

namespace vm {
namespace {

const char* const SHIPPED_FOLDERS[] = {"config", "assets", "public_data_hub"};

// Copies a file with its time stamps.
bool copy_with_times(const QString& from, const QString& to) {
  // QFile::copy refuses an existing target, so false can also mean that the file is already there.
  // Only the copy decides the result: when the target cannot be opened for the time stamps, it
  // still counts as copied.
  if (!QFile::copy(from, to)) return false;
  QFile dst(to);
  const QFileInfo src(from);
  if (dst.open(QIODevice::ReadWrite)) {
    dst.setFileTime(src.lastModified(), QFileDevice::FileModificationTime);
    dst.setFileTime(src.lastRead(), QFileDevice::FileAccessTime);
  }
  return true;
}

// First release: the whole tree, empty folders included. Throws on the first failure.
void copy_tree(const QString& from, const QString& to) {
  if (!make_private_dirs(to)) throw std::runtime_error("cannot create " + to.toStdString());
  const QDir src(from);
  // Without QDir::Hidden the dot files would be left behind.
  for (const QFileInfo& fi : src.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                                               QDir::Name)) {
    const QString dst = to + QLatin1Char('/') + fi.fileName();
    if (fi.isDir()) {
      copy_tree(fi.filePath(), dst);
    } else if (!copy_with_times(fi.filePath(), dst)) {
      throw std::runtime_error("cannot copy " + fi.filePath().toStdString());
    }
  }
}

// Later starts: add the files the working copy lacks, never replace one.
void merge_tree(const QString& from, const QString& to) {
  const QDir src_root(from);
  QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  QStringList files;
  while (it.hasNext()) files << it.next();
  // The iterator promises no order; sorting makes the files arrive, and the log read, in the same
  // order each time.
  files.sort();
  for (const QString& file : files) {
    const QString rel = src_root.relativeFilePath(file);
    const QString dst = to + QLatin1Char('/') + rel;
    // A file edited in the working copy survives an upgrade this way, but a newer shipped version
    // of it does not arrive either.
    if (QFileInfo::exists(dst)) continue;
    const QString dst_dir = QFileInfo(dst).absolutePath();
    if (!make_private_dirs(dst_dir)) throw std::runtime_error("cannot create " + dst_dir.toStdString());
    if (copy_with_times(file, dst)) log_line(QStringLiteral("[资源升级] 新增文件: ") + rel);
  }
}

// Reads errno, so the caller clears it beforehand and asks straight after the failing call; 0
// gives "unknown error".
QString system_reason() {
  return errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("unknown error");
}

}  // namespace

// The base message is built before the members, so moving the arguments into them afterwards is
// fine.
WorkingFolderError::WorkingFolderError(QString folder_, QString reason_)
    : std::runtime_error("cannot use the working folder " + folder_.toStdString() + ": " + reason_.toStdString()),
      folder(std::move(folder_)),
      reason(std::move(reason_)) {}

// Anything but exactly "1", a missing setting included, counts as packaged.
bool is_packaged() { return install_setting(QStringLiteral("dev_run"), QString()) != QLatin1String("1"); }

QString working_folder() { return app_data_dir() + QStringLiteral("/VelMoran"); }

void init_app_env() { init_app_env(is_packaged(), install_dir()); }

void init_app_env(bool packaged, const QString& install_folder) {
  if (!packaged) return;
  const QString base = working_folder();
  // Successful calls do not reset errno, so an older error could otherwise be reported as the
  // reason.
  errno = 0;
  if (!make_private_dirs(base)) throw WorkingFolderError(base, system_reason());
  if (!QDir::setCurrent(base)) throw WorkingFolderError(base, system_reason());
  for (const char* name : SHIPPED_FOLDERS) {
    const QString src = install_folder + QLatin1Char('/') + QLatin1String(name);
    const QString dst = base + QLatin1Char('/') + QLatin1String(name);
    if (!QFileInfo(src).isDir()) continue;
    if (!QFileInfo::exists(dst)) {
      try {
        // Whatever a failed release left in place makes the folder exist, so the next start merges
        // and adds the missing files.
        copy_tree(src, dst);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("首次释放 ") + QLatin1String(name) + QStringLiteral(" 失败: ") + error_text(e));
      }
    } else {
      merge_tree(src, dst);
    }
  }
}

QString get_resource_path(const QString& relative_path) {
  if (QFileInfo(relative_path).isAbsolute()) return relative_path;
  const QString root = is_packaged() ? install_dir() : QDir::currentPath();
  return root + QLatin1Char('/') + relative_path;
}

}  // namespace vm
