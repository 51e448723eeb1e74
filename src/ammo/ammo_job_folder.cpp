#include "ammo/ammo_job_folder.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>
#include <sys/stat.h>

#include "core/text.h"
#include "core/uuid.h"

namespace vm {

AmmoJobFolder::AmmoJobFolder() {
  QDir root(QDir::current().absoluteFilePath(AMMO_TMP_ROOT));
  if (!root.mkpath(QStringLiteral(".")))
    throw std::runtime_error("cannot make " + to_utf8(root.path()));
  const QString name = QStringLiteral("job-") + new_uuid4();
  if (::mkdir(QFile::encodeName(root.filePath(name)).constData(), 0700) != 0)
    throw std::runtime_error("cannot make " + to_utf8(root.filePath(name)));
  path_ = root.filePath(name);
}

AmmoJobFolder::~AmmoJobFolder() {
  if (!path_.isEmpty()) QDir(path_).removeRecursively();
}

QString AmmoJobFolder::file_for(const QString& source, const QString& suffix) const {
  // Only the base name of the user's file, so no part of its path leads out of the folder.
  QString base = QFileInfo(source).completeBaseName();
  base.replace(QLatin1Char('/'), QLatin1Char('_'));
  if (base.isEmpty() || base == QLatin1String(".") || base == QLatin1String("..")) base = QStringLiteral("image");
  return QDir(path_).filePath(base + suffix);
}

}  // namespace vm
