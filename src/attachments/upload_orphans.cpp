/*
 * Builds the set of file names still needed, from the database and from `keep`, then goes through
 * the uploads folder once and deletes the old images outside that set. The set must be complete
 * before the first deletion: an exception while it is built ends in the catch with every file
 * still in place.
 */
#include "attachments/upload_orphans.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/error_text.h"
#include "core/log.h"
#include "core/upload_files.h"
#include "records/upload_uses.h"

namespace vm {

namespace {

bool is_image_file(const QString& name) {
  static const QStringList exts = {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
                                   QStringLiteral("webp"), QStringLiteral("bmp")};
  return exts.contains(QFileInfo(name).suffix().toLower());
}

// "a_slice_3.png" is a slice of "a.png": the image's name, else empty.
QString sliced_image(const QString& name) {
  static const QLatin1String mark("_slice_");
  const qsizetype at = name.lastIndexOf(mark);
  if (at <= 0) return {};
  qsizetype end = at + mark.size();
  const qsizetype digits = end;
  while (end < name.size() && name[end].isDigit()) ++end;
  // "a_slice_.png" has no digits and "a_slice_3b.png" has a letter after them, so neither is a
  // slice; "a_slice_3.png" yields "a" + ".png".
  if (end == digits || (end < name.size() && name[end] != QLatin1Char('.'))) return {};
  return name.left(at) + name.mid(end);
}

}  // namespace

int _cleanup_upload_orphans(int days, const QStringList& keep, std::optional<QDateTime> now) {
  try {
    const QString folder = uploads_folder();
    if (!QFileInfo(folder).isDir()) return 0;
    QSet<QString> referenced = upload_names_in_use();
    for (const QString& path : keep) {
      const QString name = upload_name_of(path);
      if (!name.isEmpty()) referenced.insert(name);
    }
    // With 7 days the cutoff lies 604800 seconds back; a file modified exactly then already counts
    // as old.
    const qint64 cutoff = (now ? *now : QDateTime::currentDateTime()).toSecsSinceEpoch() - qint64(days) * 86400;
    int count = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
      const QString name = entry.fileName();
      if (!entry.isFile() || !is_image_file(name)) continue;
      if (referenced.contains(name)) continue;
      const QString image = sliced_image(name);
      // A slice lives as long as its image, even if nothing names the slice itself.
      if (!image.isEmpty() && referenced.contains(image)) continue;
      const QDateTime modified = entry.lastModified();
      if (!modified.isValid() || modified.toSecsSinceEpoch() > cutoff) continue;
      if (QFile::remove(entry.absoluteFilePath())) ++count;
    }
    if (count > 0)
      log_line(QStringLiteral("[上传目录] 已清理 ") + QString::number(count) + QStringLiteral(" 张无引用的旧图片（超过 ") +
               QString::number(days) + QStringLiteral(" 天）"));
    return count;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[上传目录清理失败] ") + error_text(e));
    return 0;
  }
}

}  // namespace vm
