#pragma once
// The database wrapper: one SQLCipher connection with the semantics every caller
// relies on. `execute` runs exactly one statement; a statement that changes data
// (INSERT, UPDATE, DELETE, REPLACE) opens a transaction when none is open;
// `commit` and `rollback` do nothing without one. Values are always bound.
// A connection belongs to the thread that opened it; any other thread is refused.
// Errors are typed and carry SQLite's result code and message.
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace vm {

// How callers tell failures apart, by SQLite's primary result code.
enum class DbErrorClass {
  Operational,  // ERROR, PERM, ABORT, BUSY, LOCKED, READONLY, INTERRUPT, IOERR, FULL, CANTOPEN, PROTOCOL, EMPTY, SCHEMA
  Integrity,    // CONSTRAINT, MISMATCH
  Interface,    // MISUSE, RANGE
  Programming,  // our own refusals: several statements, wrong bindings, wrong thread, closed connection
  Database,     // everything else: NOTADB (wrong key or not a database), CORRUPT, NOMEM, TOOBIG, INTERNAL
};

class DbError : public std::exception {
 public:
  DbError(int code, QString message, int extended_code = 0);
  DbError(DbErrorClass cls, int code, QString message);

  int code() const { return code_; }  // primary result code
  int extended_code() const { return extended_; }
  const QString& message() const { return message_; }
  DbErrorClass error_class() const { return class_; }
  bool is_operational() const { return class_ == DbErrorClass::Operational; }
  // SQLite's texts for BUSY and LOCKED say "locked".
  bool is_locked() const { return message_.toLower().contains(QLatin1String("locked")); }
  bool is_missing_table_or_column() const;
  // A failure of the file or the disk rather than of one statement (see below).
  bool is_storage_failure() const;
  const char* what() const noexcept override { return what_.c_str(); }

  static DbErrorClass classify(int primary_code);

 private:
  int code_ = 0;
  int extended_ = 0;
  QString message_;
  DbErrorClass class_;
  std::string what_;
};

// Failures of the file or the disk rather than of one statement: full, unreadable,
// read-only, not opened, damaged, or held by another opener past the busy wait. Every
// later write fails the same way.
bool is_storage_failure_code(int primary_code);
// What such a failure means for the user ("磁盘空间已满，数据库无法写入。"); empty for other codes.
QString storage_failure_text(int primary_code);
// The text a user is shown for a failure: the meaning above for a failure of the file or
// the disk, else the failure's own text.
QString user_failure_text(const std::exception& e);

using DbParams = QVariantList;

// One result row: values by position or by column name.
class DbRow {
 public:
  DbRow() = default;
  DbRow(QVariantList values, std::shared_ptr<const QStringList> columns)
      : values_(std::move(values)), columns_(std::move(columns)) {}
  int size() const { return static_cast<int>(values_.size()); }
  QVariant operator[](int i) const { return i >= 0 && i < values_.size() ? values_[i] : QVariant(); }
  // The value of the first column of that name; an invalid QVariant when there is none.
  QVariant value(const QString& column) const;
  const QVariantList& values() const { return values_; }
  QStringList columns() const { return columns_ ? *columns_ : QStringList(); }

 private:
  QVariantList values_;
  std::shared_ptr<const QStringList> columns_;
};

// The current row of a streaming read (`DbCursor::execute_each`), read straight from the
// statement: only the columns asked for are decoded. Valid only inside the callback.
class DbRowView {
 public:
  int size() const;
  // The value as a DbRow holds it.
  QVariant value(int i) const;
  // The value when the column holds an integer; none for any other type.
  std::optional<qint64> integer(int i) const;
  bool is_text(int i) const;
  // The value as text, as `value(i).toString()` gives it: a null reads as empty.
  QString text(int i) const;
  // The UTF-8 bytes of a text value, valid until the next row; a null view for other types.
  QByteArrayView utf8(int i) const;

 private:
  explicit DbRowView(sqlite3_stmt* h) : h_(h) {}
  sqlite3_stmt* h_;
  friend class DbCursor;
};

struct DbOpenOptions {
  int busy_timeout_ms = 5000;
  std::optional<QString> key;  // passphrase, handed to sqlite3_key; none opens a plain file
  bool create = true;          // false: a missing file is an error
  bool read_only = false;      // opens the file read-only and never creates it
  bool uri = false;            // the path is a "file:" URI
};

class DbConnection;

class DbCursor {
 public:
  explicit DbCursor(std::shared_ptr<DbConnection> conn);
  ~DbCursor();
  DbCursor(DbCursor&&) noexcept;
  DbCursor& operator=(DbCursor&&) noexcept;
  DbCursor(const DbCursor&) = delete;
  DbCursor& operator=(const DbCursor&) = delete;

  DbCursor& execute(const QString& sql, const DbParams& params = {});
  DbCursor& executemany(const QString& sql, const std::vector<DbParams>& rows);
  // Runs one statement as `execute` does and hands each result row to `fn` as it is
  // stepped, without buffering it; the cursor holds no row afterwards. `fn` must not use
  // this cursor. An error of `fn` ends the read and reaches the caller.
  DbCursor& execute_each(const QString& sql, const DbParams& params, const std::function<void(const DbRowView&)>& fn);
  std::optional<DbRow> fetchone();
  std::vector<DbRow> fetchall();
  // Rows changed by the last data-changing statement(s); -1 after a query.
  qint64 rowcount() const { return rowcount_; }
  qint64 lastrowid() const { return lastrowid_; }
  QStringList description() const;
  void close();
  // The connection it runs on.
  DbConnection& connection() const { return *conn_; }

 private:
  struct Stmt;
  void release();
  // Resets the cursor and takes the statement of `sql`; false for a text without one.
  bool start_statement(const QString& sql);
  void step_into_buffer();

  std::shared_ptr<DbConnection> conn_;
  std::shared_ptr<Stmt> stmt_;
  std::optional<DbRow> pending_;
  std::shared_ptr<const QStringList> columns_;
  qint64 rowcount_ = -1;
  qint64 lastrowid_ = 0;
  friend class DbConnection;
};

class DbConnection : public std::enable_shared_from_this<DbConnection> {
 public:
  // Opens (and by default creates) the file. With a key the file is an SQLCipher file.
  static std::shared_ptr<DbConnection> open(const QString& path, const DbOpenOptions& options = {});
  ~DbConnection();
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  DbCursor cursor();
  DbCursor execute(const QString& sql, const DbParams& params = {});
  DbCursor executemany(const QString& sql, const std::vector<DbParams>& rows);
  void commit();
  void rollback();
  bool in_transaction() const;
  // Runs `fn` once the open transaction has ended (after commit or rollback, or in
  // `close`), at once when none is open. Work that must not join the caller's
  // transaction, such as an audit row that survives its rollback. `fn` must not throw.
  void after_transaction(std::function<void(DbConnection&)> fn);
  // Really closes the connection; later use fails with a Programming error.
  void close();
  bool is_closed() const { return db_ == nullptr; }
  void set_busy_timeout(int ms);

  // Our own write transactions and read snapshots open on this connection now
  // (db/write_transaction.h). While one is, the open transaction is its to end.
  struct Scopes {
    int writes = 0;
    int snapshots = 0;
    int uncommitted = 0;  // of the writes, those on their own that have not committed yet
  };
  Scopes& scopes() { return scopes_; }
  bool transaction_held() const { return scopes_.writes > 0 || scopes_.snapshots > 0; }
  // How many open transactions have ended in a rollback so far: asked for, or made by
  // SQLite itself inside a failing statement (a full disk, an I/O error, ON CONFLICT
  // ROLLBACK), which leaves the connection outside any transaction without a word to its
  // owner.
  quint64 rollbacks() const { return rollbacks_; }
  // The result code of the latest failing statement (0 before any): what most likely
  // ended a transaction that was rolled back behind its owner's back.
  int last_failure_code() const { return last_failure_code_; }

  const QString& path() const { return path_; }
  std::thread::id owner() const { return owner_; }
  // The SQLite handle for the few library calls the wrapper does not cover (online
  // backup). Only the owning thread may use it.
  sqlite3* handle();
  // Throws the Programming error when called from another thread or after close.
  void check_usable() const;

 private:
  DbConnection(sqlite3* db, QString path);
  friend class DbCursor;
  using StmtPtr = std::shared_ptr<DbCursor::Stmt>;
  StmtPtr acquire(const QString& sql);
  void give_back(const StmtPtr& s);
  void exec_simple(const char* sql);
  [[noreturn]] void throw_last(int rc);
  void run_after_transaction() noexcept;
  void end_for_close() noexcept;

  static void on_rollback_hook(void* self);

  sqlite3* db_ = nullptr;
  std::vector<std::function<void(DbConnection&)>> after_tx_;
  Scopes scopes_;
  quint64 rollbacks_ = 0;
  int last_failure_code_ = 0;
  QString path_;
  std::thread::id owner_;
  std::unordered_map<QString, std::vector<StmtPtr>> cache_;
};

// Copies every page of `src` into `dst` with SQLite's online backup (plain files).
void db_online_backup(DbConnection& src, DbConnection& dst);

// SQL text of an identifier in double quotes, inner quotes doubled.
QString quote_identifier(const QString& name);

}  // namespace vm
