#include "platform/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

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

}  // namespace vm
