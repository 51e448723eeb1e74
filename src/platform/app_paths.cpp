/*
 * Finds folders from the environment, the home folder and the running executable, and creates
 * private ones. The lookups keep nothing between calls; only make_private_dirs changes the file
 * system.
 */
#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <sys/stat.h>

namespace vm {

QString app_data_dir() {
  const QString v = qEnvironmentVariable("APPDATA");
  if (!v.isEmpty()) return v;
  return QDir::homePath();
}

QString install_dir() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  // Before the application object exists: the executable's own link.
  const QFileInfo exe(QStringLiteral("/proc/self/exe"));
  return exe.canonicalFilePath().isEmpty() ? QDir::currentPath() : QFileInfo(exe.canonicalFilePath()).absolutePath();
}

QString user_secret_dir() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty()) base = QDir::homePath() + QStringLiteral("/.config");
  return base + QStringLiteral("/VelMoran");
}

bool make_private_dirs(const QString& path) {
  // cleanPath drops a trailing slash, so "/a/b/" gets the parent "/a" and not "/a/b" again.
  const QString abs = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (QFileInfo(abs).isDir()) return true;
  const QString parent = QFileInfo(abs).absolutePath();
  // Parents come first; the root is its own parent, which ends the recursion. The result of mkdir
  // is ignored because the isDir check after it decides.
  if (parent != abs && !make_private_dirs(parent)) return false;
  ::mkdir(QFile::encodeName(abs).constData(), 0700);  // EEXIST from a racing creator is fine
  return QFileInfo(abs).isDir();
}

}  // namespace vm
