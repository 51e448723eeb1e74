/*
 * Finds or creates the installation's identity and hashes it with the salt into the database key.
 * get_db_key takes the copy under data first, then the mirror, and makes a new identity only when
 * it has none and no database exists. The file helpers throw on failure, and get_db_key turns what
 * they throw into a fatal result. It returns the key without setting DB_KEY.
 */
#include "db/db_key.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "core/error_text.h"
#include "db/db_driver.h"
#include "core/install_settings.h"
#include "core/text.h"
#include "core/uuid.h"
#include "platform/app_paths.h"

namespace vm {

QString DB_KEY;

namespace {

const QString kIdentityFile = QStringLiteral("data/.machine_id");


// Folders of the identity are the user's alone: a folder made here is 0700.
void make_private_dir(const QString& path) {
  if (QFileInfo(path).isDir()) return;
  make_private_dirs(QFileInfo(path).absolutePath());
  // EEXIST passes because another process may have made the folder since the test above. It also
  // covers a plain file of that name, which the check below rejects.
  if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST) {
    throw std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'")
                                 .arg(errno)
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)), path)
                                 .toStdString());
  }
  if (!QFileInfo(path).isDir()) {
    throw std::runtime_error(QStringLiteral("[Errno 17] File exists: '%1'").arg(path).toStdString());
  }
}

QString read_identity(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    throw std::runtime_error(QStringLiteral("%1: '%2'").arg(f.errorString(), path).toStdString());
  }
  const QByteArray bytes = f.readAll();
  // readAll can return part of the file when a read fails, and a cut-off identity would derive a
  // different key.
  if (f.error() != QFileDevice::NoError) {
    throw std::runtime_error(QStringLiteral("%1: '%2'").arg(f.errorString(), path).toStdString());
  }
  return py_strip(QString::fromUtf8(bytes));
}

// Replaces the whole file with the identity, mode 0600.
void write_identity(const QString& path, const QString& identity) {
  const QByteArray name = QFile::encodeName(path);
  // The mode given to open counts only when the file is created; the fchmod below is for a file
  // that already existed.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  auto fail = [&](int err) {
    throw std::runtime_error(QStringLiteral("[Errno %1] %2: '%3'")
                                 .arg(err)
                                 .arg(QString::fromLocal8Bit(std::strerror(err)), path)
                                 .toStdString());
  };
  if (fd < 0) fail(errno);
  ::fchmod(fd, 0600);
  const QByteArray bytes = identity.toUtf8();
  qsizetype done = 0;
  // write may take fewer bytes than asked: if 20 of 36 were written, the next call sends the last
  // 16.
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close may overwrite errno.
      const int err = errno;
      ::close(fd);
      fail(err);
    }
    done += n;
  }
  // An error that shows up only at the flush or the close counts as a failed write too.
  if (::fsync(fd) != 0 || ::close(fd) != 0) fail(errno);
}

}  // namespace

QString machine_id_mirror_path() {
  // An APPDATA that is set but empty counts as unset, as for the working folder.
  return app_data_dir() + QStringLiteral("/VelMoran/.machine_id");
}

QString derive_db_key(const QString& identity) {
  const QString salt = install_setting(QString::fromLatin1(DB_KEY_SALT_SETTING), QString::fromLatin1(DB_KEY_SALT_DEFAULT));
  // Identity and salt are joined without a separator, so "ab" and "c" hash the bytes "abc". The
  // 32-byte digest becomes 64 hex digits. Changing the order, the encoding or either value gives a
  // key that cannot open existing databases.
  const QByteArray digest = QCryptographicHash::hash((identity + salt).toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(digest.toHex());
}

DbKeyResult get_db_key() {
  DbKeyResult result;
  try {
    make_private_dir(QStringLiteral("data"));
    const QString mirror = machine_id_mirror_path();
    make_private_dir(QFileInfo(mirror).absolutePath());

    QString identity;
    if (QFileInfo::exists(kIdentityFile)) {
      identity = read_identity(kIdentityFile);
    } else if (QFileInfo::exists(mirror)) {
      identity = read_identity(mirror);
      write_identity(kIdentityFile, identity);
    }

    // Empty means that neither file exists or that the one read held no identity.
    if (!identity.isEmpty()) {
      if (!QFileInfo::exists(mirror)) write_identity(mirror, identity);
    } else {
      // Tested before either file is written, so this stop leaves no new identity behind.
      if (QFileInfo::exists(DB_PATH)) {
        result.fatal = FatalError{QStringLiteral("澜帆安全拦截"),
                                  QStringLiteral("检测到旧数据库，但本机密钥丢失！\n为了防止客户数据被覆盖，系统已停止运行。\n请找回 data/.machine_id 文件后重试。"),
                                  1};
        return result;
      }
      identity = new_uuid4();
      write_identity(kIdentityFile, identity);
      write_identity(mirror, identity);
    }
    // Set as the last step, so the key is empty whenever fatal is set.
    result.key = derive_db_key(identity);
  } catch (const std::exception& e) {
    result.fatal = FatalError{QStringLiteral("澜帆错误"),
                              QStringLiteral("数据库密钥读取异常：无法读写本机密钥文件 data/.machine_id。\n系统提示：") +
                                  error_text(e) +
                                  QStringLiteral("\n为保护数据，系统已停止。"),
                              1};
  }
  return result;
}

}  // namespace vm
