#include "widgets/image_files.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QTemporaryFile>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace vm {

int screen_bound() {
  const QScreen* s = QGuiApplication::primaryScreen();
  if (!s) return 0;
  const QRect r = s->availableGeometry();
  return std::max(r.width(), r.height());
}

QImage read_image_within(const QString& path, int bound) {
  QImageReader reader(path);
  if (!reader.canRead()) return {};
  const QSize size = reader.size();
  if (size.isValid() && (size.width() > bound || size.height() > bound))
    reader.setScaledSize(size.scaled(bound, bound, Qt::KeepAspectRatio));
  return reader.read();
}

namespace {

QString errno_text() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool same_file(const QString& a, const QString& b) {
  struct stat sa {}, sb {};
  if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
  if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

QString copy_file_over(const QString& src, const QString& dst) {
  if (same_file(src, dst)) return QStringLiteral("Destination file is the same file.");
  QFile in(src);
  if (!in.open(QIODevice::ReadOnly)) return in.errorString();
  const QFileInfo target(dst);
  QTemporaryFile out(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
  if (!out.open()) return out.errorString();
  QByteArray chunk;
  while (!(chunk = in.read(1 << 20)).isEmpty()) {
    if (out.write(chunk) != chunk.size()) return out.errorString();
  }
  if (in.error() != QFileDevice::NoError) return in.errorString();
  if (!out.flush()) return out.errorString();
  out.setPermissions(in.permissions());
  out.close();
  if (std::rename(QFile::encodeName(out.fileName()).constData(), QFile::encodeName(dst).constData()) != 0)
    return errno_text();
  out.setAutoRemove(false);
  return {};
}

}  // namespace vm
