/*
 * Moves a test into a temporary folder by changing process-wide state: the current directory and
 * two environment variables. The constructor saves the old values before it changes them and the
 * destructor puts them back, so overlapping instances must end in reverse order. The fixture adds
 * a reset of the global config, timings and show renames.
 */
#include "support/work_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include "core/config_store.h"
#include "core/show_renames.h"
#include "core/timings.h"

namespace vm::test {

WorkFolder::WorkFolder() {
  old_cwd_ = QDir::currentPath();
  // The flag tells an unset variable from one set to empty text; the saved bytes compare equal for
  // both.
  had_appdata_ = qEnvironmentVariableIsSet("APPDATA");
  old_appdata_ = qgetenv("APPDATA");
  had_xdg_ = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
  old_xdg_ = qgetenv("XDG_CONFIG_HOME");
  QDir().mkpath(work());
  QDir().mkpath(appdata());
  QDir().mkpath(xdg_config());
  qputenv("APPDATA", appdata().toUtf8());
  qputenv("XDG_CONFIG_HOME", xdg_config().toUtf8());
  QDir::setCurrent(work());
}

WorkFolder::~WorkFolder() {
  // Leaves the folder first: dir_ removes it after this body has run.
  QDir::setCurrent(old_cwd_);
  if (had_appdata_) qputenv("APPDATA", old_appdata_); else qunsetenv("APPDATA");
  if (had_xdg_) qputenv("XDG_CONFIG_HOME", old_xdg_); else qunsetenv("XDG_CONFIG_HOME");
}

void WorkFolder::write(const QString& path, const QByteArray& bytes) const {
  const QString full = QFileInfo(path).isAbsolute() ? path : work() + QLatin1Char('/') + path;
  QDir().mkpath(QFileInfo(full).absolutePath());
  QFile f(full);
  // On failure ASSERT_TRUE returns from the function, which is why write must return void.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << full.toStdString();
  f.write(bytes);
}

QByteArray WorkFolder::read(const QString& path) const {
  const QString full = QFileInfo(path).isAbsolute() ? path : work() + QLatin1Char('/') + path;
  QFile f(full);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QString WorkFolder::copy_shipped_config() const {
  QString root = qEnvironmentVariable("VM_SOURCE_DIR");
  if (root.isEmpty()) root = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../..");
  const QString src = QDir::cleanPath(root + QStringLiteral("/resources/config"));
  QDirIterator it(src, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString f = it.next();
    QFile in(f);
    if (in.open(QIODevice::ReadOnly)) write(QStringLiteral("config/") + QDir(src).relativeFilePath(f), in.readAll());
  }
  return src;
}

WorkFolderTest::WorkFolderTest() {
  // The member wf is already built here, so these resets run inside the temporary folder.
  CONFIG.replace(ojson::object());
  set_timings(Timings{});
  _forget_show_renames();
}

WorkFolderTest::~WorkFolderTest() { CONFIG.replace(ojson::object()); }

}  // namespace vm::test
