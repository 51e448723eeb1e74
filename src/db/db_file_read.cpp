/*
 * Reads raw bytes of a database file through SQLite's default file layer, with no connection and
 * no decryption. The constructor either opens the file or throws, so size and read use file_
 * unchecked, and read_db_file_head turns those exceptions into an empty result.
 */
#include "db/db_file_read.h"

#include <QFile>
#include <algorithm>
#include <stdexcept>
#include <string>

#include <sqlcipher/sqlite3.h>

namespace vm {

namespace {

std::runtime_error failure(const char* what, const QByteArray& path, int rc) {
  return std::runtime_error(std::string(what) + " " + path.toStdString() + ": " + sqlite3_errstr(rc));
}

}  // namespace

DbFileReader::DbFileReader(const QString& path) : path_(QFile::encodeName(path)) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (!vfs) throw std::runtime_error("no SQLite file layer");
  // The name ends in two zero bytes, as the names SQLite hands its file layer do.
  path_.append('\0');
  // The file layer says how many bytes its file object needs. make_unique zeroes them, so pMethods
  // is null if xOpen fails before setting it.
  storage_ = std::make_unique<char[]>(static_cast<size_t>(vfs->szOsFile));
  auto* file = reinterpret_cast<sqlite3_file*>(storage_.get());
  int out_flags = 0;
  const int rc = vfs->xOpen(vfs, path_.constData(), file, SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_READONLY, &out_flags);
  if (rc != SQLITE_OK) {
    // A failed xOpen that set pMethods still needs its xClose, and the destructor does not run
    // when the constructor throws.
    if (file->pMethods) file->pMethods->xClose(file);
    throw failure("cannot open", path_, rc);
  }
  file_ = file;
}

DbFileReader::~DbFileReader() {
  if (file_) file_->pMethods->xClose(file_);
}

qint64 DbFileReader::size() const {
  sqlite3_int64 n = 0;
  const int rc = file_->pMethods->xFileSize(file_, &n);
  if (rc != SQLITE_OK) throw failure("cannot size", path_, rc);
  return n;
}

QByteArray DbFileReader::read(qint64 offset, int n) const {
  const qint64 left = size() - offset;
  if (left <= 0 || n <= 0) return {};
  // Clamped because xRead reports a short read as an error: in a file of 100 bytes, read(90, 16)
  // asks for 10.
  QByteArray out(static_cast<int>(std::min<qint64>(n, left)), '\0');
  const int rc = file_->pMethods->xRead(file_, out.data(), out.size(), offset);
  if (rc != SQLITE_OK) throw failure("cannot read", path_, rc);
  return out;
}

QByteArray read_db_file_head(const QString& path, int n) {
  try {
    return DbFileReader(path).read(0, n);
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace vm
