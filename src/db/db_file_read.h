#pragma once
// Reading the bytes of a database file while the process has connections open on it.
//
// Closing any descriptor of a file ends every POSIX lock the process holds on that file,
// SQLite's own included. A descriptor opened and closed beside the connections (to read
// the salt, the header, or to copy the file) would leave them holding the file without
// its locks: another process (the sqlcipher shell) then believes it is the last user,
// checkpoints, and deletes the -wal and -shm under the program's connections. These reads
// go through SQLite's own file layer, which keeps such a descriptor open until the
// process's locks on the file are released.
#include <QByteArray>
#include <QString>
#include <memory>

struct sqlite3_file;

namespace vm {

class DbFileReader {
 public:
  // Opens the file read-only; throws std::runtime_error when it cannot.
  explicit DbFileReader(const QString& path);
  ~DbFileReader();
  DbFileReader(const DbFileReader&) = delete;
  DbFileReader& operator=(const DbFileReader&) = delete;

  qint64 size() const;
  // Up to `n` bytes from `offset`: fewer at the end of the file. Throws on a read error.
  QByteArray read(qint64 offset, int n) const;

 private:
  QByteArray path_;  // kept for the life of the open file, as SQLite asks
  std::unique_ptr<char[]> storage_;
  sqlite3_file* file_ = nullptr;
};

// The first `n` bytes of the file, fewer when it is shorter; empty when it cannot be read.
QByteArray read_db_file_head(const QString& path, int n);

}  // namespace vm
