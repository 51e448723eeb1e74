#include "core/upload_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/log.h"

namespace vm {

QString uploads_folder() {
  const QString abs = QDir::current().absoluteFilePath(QStringLiteral("data/uploads"));
  const QString canonical = QFileInfo(abs).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(abs) : canonical;
}

namespace {

// The canonical path of an existing regular file inside `folder`, else empty.
QString canonical_upload(const QString& path, const QString& folder) {
  if (path.isEmpty()) return {};
  const QFileInfo info(QDir::current().absoluteFilePath(path));
  if (!info.isFile()) return {};
  const QString canonical = info.canonicalFilePath();
  if (canonical.isEmpty() || !canonical.startsWith(folder + QLatin1Char('/'))) return {};
  return canonical;
}

bool remove_inside(const QString& path, const QString& folder) {
  const QString canonical = canonical_upload(path, folder);
  return !canonical.isEmpty() && QFile::remove(canonical);
}

}  // namespace

bool is_inside_uploads(const QString& path) { return !canonical_upload(path, uploads_folder()).isEmpty(); }

bool remove_upload_file(const QString& path) { return remove_inside(path, uploads_folder()); }

int _discard_files(const QStringList& paths) {
  const QString folder = uploads_folder();
  int count = 0;
  for (const QString& path : paths) {
    if (path.isEmpty()) continue;
    const QString abs = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    if (remove_inside(abs, folder)) ++count;
    // The slices are looked for also when the image itself is gone already.
    const QFileInfo info(abs);
    const QString suffix = info.suffix();
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QString base = ext.isEmpty() ? abs : abs.left(abs.size() - ext.size());
    for (int i = 0; i < 12; ++i) {
      if (remove_inside(base + QStringLiteral("_slice_") + QString::number(i) + ext, folder)) ++count;
    }
  }
  if (count > 0) log_line(QStringLiteral("[图片清理] 已删除 ") + QString::number(count) + QStringLiteral(" 张未入库的图片"));
  return count;
}

}  // namespace vm
