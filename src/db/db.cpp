/*
 * Runs SQL on a SQLCipher database through connections that cache prepared statements and cursors
 * that borrow them. A cursor acquires a statement, begins a transaction when a data change meets
 * autocommit mode, binds, steps, and gives the statement back at the last row or on release. Rows
 * are read one step ahead of the caller. A connection belongs to the thread that opened it, and
 * its handle has no mutex of its own, so the thread check stands in for one. Commit, rollback and
 * close also run the work queued for the end of a transaction.
 */
#include "db/db.h"

#include <sqlcipher/sqlite3.h>

#include <QFileInfo>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include "core/error_text.h"
#include "core/text.h"
#include "db/derived_key.h"

namespace vm {

// ---------------------------------------------------------------- errors

DbErrorClass DbError::classify(int primary) {
  // Expects a primary code. An extended one would match no case and end up as Database, which is
  // why the constructor masks it first.
  switch (primary) {
    case SQLITE_ERROR: case SQLITE_PERM: case SQLITE_ABORT: case SQLITE_BUSY: case SQLITE_LOCKED:
    case SQLITE_READONLY: case SQLITE_INTERRUPT: case SQLITE_IOERR: case SQLITE_FULL:
    case SQLITE_CANTOPEN: case SQLITE_PROTOCOL: case SQLITE_EMPTY: case SQLITE_SCHEMA:
      return DbErrorClass::Operational;
    case SQLITE_CONSTRAINT: case SQLITE_MISMATCH:
      return DbErrorClass::Integrity;
    case SQLITE_MISUSE: case SQLITE_RANGE:
      return DbErrorClass::Interface;
    default:
      return DbErrorClass::Database;
  }
}

// The low byte is the primary code: SQLITE_CONSTRAINT_UNIQUE is 2067, and 2067 & 0xff = 19,
// SQLITE_CONSTRAINT, so the class becomes Integrity. Without a separate extended code, the
// unmasked code is kept as the extended one.
DbError::DbError(int code, QString message, int extended_code)
    : code_(code & 0xff), extended_(extended_code ? extended_code : code), message_(std::move(message)),
      class_(classify(code & 0xff)), what_(message_.toStdString()) {}

// Takes the class from the caller. The errors raised in this file as Programming carry
// SQLITE_MISUSE, which classify would turn into Interface.
DbError::DbError(DbErrorClass cls, int code, QString message)
    : code_(code & 0xff), extended_(code), message_(std::move(message)), class_(cls), what_(message_.toStdString()) {}

// SQLite reports both cases under the general SQLITE_ERROR, so the message is what tells them
// apart from a syntax error.
bool DbError::is_missing_table_or_column() const {
  return message_.startsWith(QLatin1String("no such table")) || message_.startsWith(QLatin1String("no such column"));
}

bool DbError::is_storage_failure() const { return is_storage_failure_code(code_); }

// The switch in storage_failure_text is the one list of storage failures: adding a case there also
// changes is_storage_failure and what user_failure_text shows.
bool is_storage_failure_code(int primary_code) { return !storage_failure_text(primary_code).isEmpty(); }

QString storage_failure_text(int primary_code) {
  switch (primary_code) {
    // SQLCipher gives this code for a wrong key too, since the first page then does not decrypt to
    // a database header; hence the mention of the key.
    case SQLITE_NOTADB: return QStringLiteral("数据库文件已损坏，或不是澜帆的数据库文件（也可能是本机密钥与文件不匹配）。");
    case SQLITE_CORRUPT: return QStringLiteral("数据库文件已损坏（文件内容不完整或被截断）。");
    case SQLITE_FULL: return QStringLiteral("磁盘空间已满，数据库无法写入。");
    case SQLITE_CANTOPEN: return QStringLiteral("无法打开数据库文件：数据文件夹可能不存在或没有写入权限。");
    case SQLITE_READONLY:
    case SQLITE_PERM: return QStringLiteral("数据文件夹或数据库文件没有写入权限。");
    case SQLITE_IOERR: return QStringLiteral("读写磁盘时出错（磁盘可能已满或已损坏）。");
    // Still held by another opener (a second program, a backup tool) after the busy
    // wait: every later write waits and fails the same way.
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("数据库正被其他程序占用，等待后仍无法写入。");
    default: return QString();
  }
}

QString user_failure_text(const std::exception& e) {
  if (const auto* db = dynamic_cast<const DbError*>(&e); db && db->is_storage_failure())
    return storage_failure_text(db->code());
  return error_text(e);
}

// An unknown column gives the same invalid QVariant as an SQL NULL, so a misspelt name looks like
// a null value. Of two columns with one name, the first wins.
QVariant DbRow::value(const QString& column) const {
  if (!columns_) return {};
  const qsizetype i = columns_->indexOf(column);
  return i >= 0 && i < values_.size() ? values_[i] : QVariant();
}

namespace {

[[noreturn]] void throw_programming(const char* text) {
  throw DbError(DbErrorClass::Programming, SQLITE_MISUSE, QString::fromUtf8(text));
}

// Skips white space, "-- …" and "/* … */" comments and, when asked, semicolons.
const char* skip_space_and_comments(const char* p, bool semicolons) {
  // Goes round until a pass meets neither kind of comment, so spaces and comments may alternate in
  // any number.
  for (;;) {
    while (*p && (std::isspace(static_cast<unsigned char>(*p)) || (semicolons && *p == ';'))) ++p;
    if (p[0] == '-' && p[1] == '-') {
      while (*p && *p != '\n') ++p;
    } else if (p[0] == '/' && p[1] == '*') {
      const char* end = std::strstr(p + 2, "*/");
      p = end ? end + 2 : p + std::strlen(p);
    } else {
      return p;
    }
  }
}

// Decides whether a cursor begins a transaction first and reports a row count. The first word
// alone counts: a statement that starts with WITH is no data change here, even if it goes on to
// insert.
bool starts_data_change(const char* sql) {
  const char* p = skip_space_and_comments(sql, false);
  char word[8] = {0};
  int n = 0;
  // Seven letters are enough for REPLACE, the longest keyword compared, and leave the eighth byte
  // of the buffer as its terminator.
  while (n < 7 && std::isalpha(static_cast<unsigned char>(p[n]))) {
    word[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(p[n])));
    ++n;
  }
  // An eighth letter means a longer word, whose first seven letters must not pass for a keyword.
  if (std::isalpha(static_cast<unsigned char>(p[n]))) return false;
  return !std::strcmp(word, "INSERT") || !std::strcmp(word, "UPDATE") || !std::strcmp(word, "DELETE") ||
         !std::strcmp(word, "REPLACE");
}

// Binds one value under SQLite's numbering, where the first parameter is 1. The QVariant's type
// picks the storage class, so the number 5 and the text "5" are stored differently.
void bind_value(sqlite3_stmt* h, int i, const QVariant& v) {
  int rc = SQLITE_OK;
  if (!v.isValid() || v.isNull()) {
    rc = sqlite3_bind_null(h, i);
  } else {
    switch (v.typeId()) {
      case QMetaType::Bool:
        rc = sqlite3_bind_int64(h, i, v.toBool() ? 1 : 0);
        break;
      case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
      case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
      case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        rc = sqlite3_bind_int64(h, i, v.toLongLong());
        break;
      case QMetaType::Double: case QMetaType::Float:
        rc = sqlite3_bind_double(h, i, v.toDouble());
        break;
      case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns; the local array is
        // gone by the time the statement is stepped.
        rc = sqlite3_bind_blob64(h, i, b.constData(), static_cast<sqlite3_uint64>(b.size()), SQLITE_TRANSIENT);
        break;
      }
      // Any type not listed above is stored as its string form in UTF-8.
      default: {
        const QByteArray t = v.toString().toUtf8();
        rc = sqlite3_bind_text64(h, i, t.constData(), static_cast<sqlite3_uint64>(t.size()), SQLITE_TRANSIENT,
                                 SQLITE_UTF8);
        break;
      }
    }
  }
  if (rc != SQLITE_OK) throw DbError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

void bind_all(sqlite3_stmt* h, const DbParams& params) {
  // This is the highest parameter number, not the count of question marks: "a = ?1 OR b = ?1"
  // wants one value. Without the comparison below, SQLite would take a missing value as NULL.
  const int want = sqlite3_bind_parameter_count(h);
  if (want != params.size()) {
    throw DbError(DbErrorClass::Programming, SQLITE_MISUSE,
                  QStringLiteral("Incorrect number of bindings supplied. The current statement uses %1, and there are %2 supplied.")
                      .arg(want)
                      .arg(params.size()));
  }
  for (int i = 0; i < want; ++i) bind_value(h, i + 1, params[i]);
}

// Copies the value out of the statement, so the result outlives the next step. SQL NULL becomes an
// invalid QVariant.
QVariant column_value(sqlite3_stmt* h, int i) {
  switch (sqlite3_column_type(h, i)) {
    case SQLITE_INTEGER:
      return QVariant(static_cast<qlonglong>(sqlite3_column_int64(h, i)));
    case SQLITE_FLOAT:
      return QVariant(sqlite3_column_double(h, i));
    case SQLITE_TEXT: {
      const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(h, i));
      // The length is asked for after the text pointer, so it is the byte count of the UTF-8 form
      // just fetched.
      return QVariant(from_utf8(t, sqlite3_column_bytes(h, i)));
    }
    case SQLITE_BLOB: {
      const auto* b = static_cast<const char*>(sqlite3_column_blob(h, i));
      // A zero-length blob comes with a null pointer and a size of 0. The result is an empty
      // QByteArray, still distinct from the invalid QVariant of NULL.
      return QVariant(QByteArray(b, sqlite3_column_bytes(h, i)));
    }
    default:
      return QVariant();
  }
}

}  // namespace

// ---------------------------------------------------------------- row views

int DbRowView::size() const { return sqlite3_column_count(h_); }

// Reads the row on which the statement stands now; after the next step the same view shows the
// next row.
QVariant DbRowView::value(int i) const { return i >= 0 && i < size() ? column_value(h_, i) : QVariant(); }

// Does not convert: the text '12' or the real 12.0 gives nullopt, as do NULL and an index out of
// range.
std::optional<qint64> DbRowView::integer(int i) const {
  if (i < 0 || i >= size() || sqlite3_column_type(h_, i) != SQLITE_INTEGER) return std::nullopt;
  return sqlite3_column_int64(h_, i);
}

bool DbRowView::is_text(int i) const { return i >= 0 && i < size() && sqlite3_column_type(h_, i) == SQLITE_TEXT; }

// Converts where integer does not: a stored 42 comes back as "42". NULL and an index out of range
// both give a null string.
QString DbRowView::text(int i) const {
  if (i < 0 || i >= size()) return {};
  switch (sqlite3_column_type(h_, i)) {
    case SQLITE_NULL: return {};
    case SQLITE_TEXT:
      return from_utf8(reinterpret_cast<const char*>(sqlite3_column_text(h_, i)), sqlite3_column_bytes(h_, i));
    default: return column_value(h_, i).toString();
  }
}

// The view points into SQLite's own buffer and ends with the next step, reset or finalize of the
// statement, so bytes to be kept must be copied. A value that is not text gives an empty view.
QByteArrayView DbRowView::utf8(int i) const {
  if (!is_text(i)) return {};
  // An empty text has a pointer too; only a failed allocation gives none.
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(h_, i));
  if (!t) throw DbError(SQLITE_NOMEM, QString::fromUtf8(sqlite3_errstr(SQLITE_NOMEM)));
  return QByteArrayView(t, sqlite3_column_bytes(h_, i));
}

// ---------------------------------------------------------------- statements

struct DbCursor::Stmt {
  // Null when the SQL holds nothing but spaces or comments, and again once the connection has
  // finalized the statement, which a cursor may still be holding.
  sqlite3_stmt* h = nullptr;
  bool data_change = false;
  // Set while a cursor holds the statement. A second cursor running the same SQL meanwhile gets a
  // statement of its own.
  bool in_use = false;
  // Shared with the rows handed out, so their column names stay valid after the statement is gone.
  std::shared_ptr<const QStringList> columns;

  // The column names, read once per prepared statement.
  const std::shared_ptr<const QStringList>& names() {
    if (!columns) {
      auto cols = std::make_shared<QStringList>();
      for (int i = 0; i < sqlite3_column_count(h); ++i) cols->push_back(QString::fromUtf8(sqlite3_column_name(h, i)));
      columns = std::move(cols);
    }
    return columns;
  }
};

DbConnection::DbConnection(sqlite3* db, QString path)
    : db_(db), path_(std::move(path)), owner_(std::this_thread::get_id()) {
  // SQLite keeps the bare pointer to this object and passes it to on_rollback_hook, so the object
  // must stay at its address while the handle is open.
  sqlite3_rollback_hook(db_, &DbConnection::on_rollback_hook, this);
}

void DbConnection::on_rollback_hook(void* self) {
  auto* conn = static_cast<DbConnection*>(self);
  // Only a transaction that was open ends here: a statement of its own in autocommit
  // mode is rolled back too when it fails, or when SQLite prepares it again after a
  // change of the schema, and leaves nobody's work behind.
  if (!sqlite3_get_autocommit(conn->db_)) ++conn->rollbacks_;
}

// Runs when the last holder lets go, which may be a cursor, since cursors share ownership of the
// connection. Unlike close, it does not check the thread.
DbConnection::~DbConnection() {
  // Work still queued is dropped: a connection being destroyed can hand out no cursor.
  // `close` runs it.
  for (auto& [sql, list] : cache_) {
    for (auto& s : list) {
      if (s->h) sqlite3_finalize(s->h);
      s->h = nullptr;
    }
  }
  // Closing the handle rolls back a transaction that is still open.
  if (db_) sqlite3_close_v2(db_);
}

namespace {

// Opens the file and hands it `key` (a passphrase or a raw key); a failure closes it.
sqlite3* open_handle(const QByteArray& file, int flags, const DbOpenOptions& options, const QByteArray* key) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.constData(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle, which carries the message and has to be closed.
    // Both error values are read before that happens.
    const QString msg = QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    const int ext = db ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw DbError(rc, msg, ext);
  }
  sqlite3_busy_timeout(db, options.busy_timeout_ms);
  if (key) {
    // This does not test the key: a wrong one shows up at the first read, as SQLITE_NOTADB. The
    // key has to be set before anything reads the file.
    rc = sqlite3_key(db, key->constData(), static_cast<int>(key->size()));
    if (rc != SQLITE_OK) {
      const QString msg = QString::fromUtf8(sqlite3_errmsg(db));
      sqlite3_close_v2(db);
      throw DbError(rc, msg);
    }
  }
  return db;
}

// A keyed file opened with the key derived before: the first page must read under it,
// else (a file replaced meanwhile, a busy file) the connection is opened again with the
// passphrase and behaves as it always did.
sqlite3* open_with_derived_key(const QString& path, const QByteArray& file, int flags, const DbOpenOptions& options) {
  // Failures on this path end in a null result rather than an exception, which tells open to go on
  // with the passphrase.
  std::optional<QByteArray> raw;
  try {
    raw = raw_db_key(path, *options.key);
  } catch (const std::exception&) {
  }
  if (!raw) return nullptr;
  sqlite3* db = nullptr;
  try {
    db = open_handle(file, flags, options, &*raw);
  } catch (const DbError&) {
  }
  // Wiped here, after the attempt, so the buffer is cleared whether or not the handle opened.
  raw->fill('\0');
  if (!db) return nullptr;
  // Reading the schema forces the first page to be decrypted, which proves the key before the
  // handle is given out.
  if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK) return db;
  // SQLITE_NOTADB is the one result that speaks against the key. A busy file or a read error also
  // falls back to the passphrase, but the derived key is not forgotten for it.
  if ((sqlite3_errcode(db) & 0xff) == SQLITE_NOTADB) forget_db_key(path, *options.key);
  sqlite3_close_v2(db);
  return nullptr;
}

}  // namespace

// A wrong passphrase goes unnoticed here, and the first statement fails instead.
// _verify_backup_file counts on that order: it opens with the key, runs a query, and on a DbError
// opens the file again without one.
std::shared_ptr<DbConnection> DbConnection::open(const QString& path, const DbOpenOptions& options) {
  const QByteArray file = path.toUtf8();
  // Files with customer data are the user's alone: make a new file 0600 before
  // SQLite opens it (its -wal and -shm companions take the same mode).
  const bool create = options.create && !options.read_only;
  // A URI, an empty path and ":memory:" name no plain file that could be created beforehand or
  // looked up for a derived key.
  const bool plain_path = !options.uri && !path.isEmpty() && path != QLatin1String(":memory:");
  if (create && plain_path && !QFileInfo::exists(path)) {
    // O_EXCL leaves a file alone that appeared since the check above. A failure is passed over,
    // because SQLite then opens the path itself and reports the reason.
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  const int flags = (options.read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) |
                    (create ? SQLITE_OPEN_CREATE : 0) | (options.uri ? SQLITE_OPEN_URI : 0) | SQLITE_OPEN_NOMUTEX;
  // Stays null without a key, without a plain path, or when the derived key did not work; the
  // passphrase is used in the last case.
  sqlite3* db = options.key && plain_path ? open_with_derived_key(path, file, flags, options) : nullptr;
  if (!db) {
    QByteArray k = options.key ? options.key->toUtf8() : QByteArray();
    try {
      db = open_handle(file, flags, options, options.key ? &k : nullptr);
    } catch (...) {
      k.fill('\0');
      throw;
    }
    k.fill('\0');
  }
  return std::shared_ptr<DbConnection>(new DbConnection(db, path));
}

// The thread is compared first, so a foreign thread is turned away before db_ is read, which the
// owner may be changing in close.
void DbConnection::check_usable() const {
  if (std::this_thread::get_id() != owner_) {
    throw_programming("SQLite objects created in a thread can only be used in that same thread.");
  }
  if (!db_) throw_programming("Cannot operate on a closed database.");
}

// The connection goes on owning the handle: callers must not close it or use it after close.
sqlite3* DbConnection::handle() {
  check_usable();
  return db_;
}

// Has to follow the failing call directly, since SQLite keeps the message of its latest call
// alone.
void DbConnection::throw_last(int rc) {
  last_failure_code_ = rc & 0xff;
  throw DbError(rc, QString::fromUtf8(sqlite3_errmsg(db_)), sqlite3_extended_errcode(db_));
}

// Lends a statement for this SQL, a cached idle one if there is one, otherwise a new one. It stays
// marked in use until give_back.
DbConnection::StmtPtr DbConnection::acquire(const QString& sql) {
  check_usable();
  // This creates an empty entry for a new text; the error paths below erase it again, unless
  // statements of the same text are still out on loan.
  auto& list = cache_[sql];
  for (auto& s : list) {
    if (!s->in_use && s->h) {
      s->in_use = true;
      return s;
    }
  }
  const QByteArray text = sql.toUtf8();
  sqlite3_stmt* h = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, text.constData(), static_cast<int>(text.size()) + 1, &h, &tail);
  if (rc != SQLITE_OK) {
    if (list.empty()) cache_.erase(sql);
    throw_last(rc);
  }
  // "SELECT 1; -- done" passes, while "SELECT 1; SELECT 2" is refused before either part has run.
  if (tail && *skip_space_and_comments(tail, true) != '\0') {
    sqlite3_finalize(h);
    if (list.empty()) cache_.erase(sql);
    throw_programming("You can only execute one statement at a time.");
  }
  auto s = std::make_shared<DbCursor::Stmt>();
  s->h = h;
  s->data_change = h && starts_data_change(text.constData());
  s->in_use = true;
  // A bounded cache: past a few hundred texts, idle statements are dropped.
  if (cache_.size() > 256) {
    // The new text's entry already counts, so the sweep starts with the 257th text. It drops the
    // idle statements of all texts, not just the oldest, and keeps those in use, so the cache can
    // stay above the limit.
    for (auto it = cache_.begin(); it != cache_.end();) {
      auto& l = it->second;
      for (auto jt = l.begin(); jt != l.end();) {
        if (!(*jt)->in_use) {
          if ((*jt)->h) sqlite3_finalize((*jt)->h);
          (*jt)->h = nullptr;
          jt = l.erase(jt);
        } else {
          ++jt;
        }
      }
      it = (l.empty() && it->first != sql) ? cache_.erase(it) : std::next(it);
    }
  }
  cache_[sql].push_back(s);
  return s;
}

// The reset ends the read that an unfinished SELECT holds open. Clearing the bindings frees the
// bound values and keeps them from reaching the next borrower.
void DbConnection::give_back(const StmtPtr& s) {
  if (!s) return;
  if (s->h) {
    sqlite3_reset(s->h);
    sqlite3_clear_bindings(s->h);
  }
  s->in_use = false;
}

void DbConnection::exec_simple(const char* sql) {
  auto s = acquire(QString::fromUtf8(sql));
  const int rc = sqlite3_step(s->h);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
    // The error is built while the handle still describes the failed step, before the statement is
    // reset.
    const DbError err(rc, QString::fromUtf8(sqlite3_errmsg(db_)), sqlite3_extended_errcode(db_));
    last_failure_code_ = rc & 0xff;
    give_back(s);
    throw err;
  }
  give_back(s);
}

DbCursor DbConnection::cursor() {
  check_usable();
  // shared_from_this needs a connection held by a shared_ptr, as open returns it. The cursor then
  // keeps the connection alive.
  return DbCursor(shared_from_this());
}

DbCursor DbConnection::execute(const QString& sql, const DbParams& params) {
  DbCursor c = cursor();
  c.execute(sql, params);
  return c;
}

DbCursor DbConnection::executemany(const QString& sql, const std::vector<DbParams>& rows) {
  DbCursor c = cursor();
  c.executemany(sql, rows);
  return c;
}

bool DbConnection::in_transaction() const { return db_ && !sqlite3_get_autocommit(db_); }

// Outside a transaction this just runs queued work. If COMMIT fails, for instance on a busy
// database, the exception skips the queue, which is kept.
void DbConnection::commit() {
  check_usable();
  if (!sqlite3_get_autocommit(db_)) exec_simple("COMMIT");
  run_after_transaction();
}

// May be called with no transaction open, so clean-up code can call it again after a rollback that
// already happened.
void DbConnection::rollback() {
  check_usable();
  if (!sqlite3_get_autocommit(db_)) exec_simple("ROLLBACK");
  run_after_transaction();
}

// Inside a transaction the work waits for commit or rollback and runs after either one; it is not
// told which. Outside a transaction it runs before this call returns.
void DbConnection::after_transaction(std::function<void(DbConnection&)> fn) {
  check_usable();
  if (!fn) return;
  after_tx_.push_back(std::move(fn));
  run_after_transaction();
}

void DbConnection::run_after_transaction() noexcept {
  // Work queued by the hooks themselves waits for the next end of a transaction.
  while (db_ && sqlite3_get_autocommit(db_) && !after_tx_.empty()) {
    // The queue is emptied before its work runs: a hook that commits comes back into this function
    // and must not find the same work again.
    auto pending = std::move(after_tx_);
    after_tx_.clear();
    // The write transaction whose transaction ended may still be in scope: the work is no
    // part of it and writes on its own.
    const Scopes held = std::exchange(scopes_, Scopes{});
    for (auto& fn : pending) {
      try {
        // A throwing hook neither stops the ones behind it nor reaches the caller, whose
        // transaction is already over.
        fn(*this);
      } catch (...) {
      }
    }
    scopes_ = held;
  }
}

// Closing rolls back what is open; queued work runs after that, before the handle goes.
void DbConnection::end_for_close() noexcept {
  // With nothing queued the rollback is left to SQLite, which does it as the handle closes.
  if (after_tx_.empty()) return;
  try {
    if (!sqlite3_get_autocommit(db_)) exec_simple("ROLLBACK");
  } catch (...) {
  }
  run_after_transaction();
  // Drops what could not run, for instance because the rollback failed and the transaction is
  // still open.
  after_tx_.clear();
}

void DbConnection::set_busy_timeout(int ms) {
  check_usable();
  sqlite3_busy_timeout(db_, ms);
}

// Calling it a second time throws, as does calling it from another thread.
void DbConnection::close() {
  check_usable();
  end_for_close();
  for (auto& [sql, list] : cache_) {
    for (auto& s : list) {
      if (s->h) sqlite3_finalize(s->h);
      // A cursor may still hold this statement. The null handle makes its next step throw instead
      // of touching a finalized statement.
      s->h = nullptr;
    }
  }
  cache_.clear();
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

// ---------------------------------------------------------------- cursor

DbCursor::DbCursor(std::shared_ptr<DbConnection> conn) : conn_(std::move(conn)) {}
DbCursor::~DbCursor() { release(); }
// The moved-from cursor is left without a statement, so its destructor does not give the same one
// back a second time.
DbCursor::DbCursor(DbCursor&& o) noexcept
    : conn_(std::move(o.conn_)), stmt_(std::move(o.stmt_)), pending_(std::move(o.pending_)),
      columns_(std::move(o.columns_)), rowcount_(o.rowcount_), lastrowid_(o.lastrowid_) {}
DbCursor& DbCursor::operator=(DbCursor&& o) noexcept {
  if (this != &o) {
    // Without this the old statement would stay marked in use in the cache and never be lent
    // again.
    release();
    conn_ = std::move(o.conn_);
    stmt_ = std::move(o.stmt_);
    pending_ = std::move(o.pending_);
    columns_ = std::move(o.columns_);
    rowcount_ = o.rowcount_;
    lastrowid_ = o.lastrowid_;
  }
  return *this;
}

void DbCursor::release() {
  pending_.reset();
  if (stmt_) {
    // Giving a statement back resets it; only the owning thread may touch it.
    if (conn_ && conn_->db_ && std::this_thread::get_id() == conn_->owner_) conn_->give_back(stmt_);
    // On a foreign thread the pointer is dropped without a reset: the statement stays marked in
    // use until the connection finalizes it.
    stmt_.reset();
  }
}

void DbCursor::close() { release(); }

// Keeps one row ahead of the caller. For three rows, execute steps once and each fetchone steps
// once more; the fourth step reports the end and gives the statement back while the third row is
// being handed out.
void DbCursor::step_into_buffer() {
  if (!stmt_->h || !conn_->db_) throw_programming("Cannot operate on a closed database.");
  sqlite3_stmt* h = stmt_->h;
  const int rc = sqlite3_step(h);
  if (rc == SQLITE_ROW) {
    const int n = sqlite3_column_count(h);
    columns_ = stmt_->names();
    QVariantList values;
    values.reserve(n);
    for (int i = 0; i < n; ++i) values.push_back(column_value(h, i));
    pending_ = DbRow(std::move(values), columns_);
    return;
  }
  if (rc == SQLITE_DONE) {
    // sqlite3_changes still holds the count of an earlier change after a SELECT, so other
    // statements leave rowcount_ at -1.
    if (stmt_->data_change) rowcount_ = sqlite3_changes(conn_->db_);
    lastrowid_ = sqlite3_last_insert_rowid(conn_->db_);
    release();
    return;
  }
  const DbError err(rc, QString::fromUtf8(sqlite3_errmsg(conn_->db_)), sqlite3_extended_errcode(conn_->db_));
  conn_->last_failure_code_ = rc & 0xff;
  release();
  throw err;
}

// The old statement goes back first, so running the same SQL again can reuse it. Returns false for
// a text without any SQL, and the callers then finish with no rows.
bool DbCursor::start_statement(const QString& sql) {
  if (!conn_) throw_programming("Cannot operate on a closed cursor.");
  conn_->check_usable();
  release();
  rowcount_ = -1;
  columns_.reset();
  stmt_ = conn_->acquire(sql);
  if (stmt_->h) return true;
  release();
  return false;
}

DbCursor& DbCursor::execute(const QString& sql, const DbParams& params) {
  if (!start_statement(sql)) return *this;
  try {
    // BEGIN comes before the binding, so a wrong number of values already leaves a transaction
    // open. Ending it is up to the caller.
    if (stmt_->data_change && sqlite3_get_autocommit(conn_->db_)) conn_->exec_simple("BEGIN");
    bind_all(stmt_->h, params);
  } catch (...) {
    release();
    throw;
  }
  step_into_buffer();
  return *this;
}

DbCursor& DbCursor::executemany(const QString& sql, const std::vector<DbParams>& rows) {
  if (!start_statement(sql)) return *this;
  auto s = stmt_;
  qint64 total = 0;
  try {
    // An empty list of rows still begins the transaction and ends with a row count of 0.
    if (s->data_change && sqlite3_get_autocommit(conn_->db_)) conn_->exec_simple("BEGIN");
    for (const DbParams& p : rows) {
      // SQLite refuses to bind to a statement that has been stepped and not reset.
      sqlite3_reset(s->h);
      bind_all(s->h, p);
      int rc;
      while ((rc = sqlite3_step(s->h)) == SQLITE_ROW) {
      }
      if (rc != SQLITE_DONE) conn_->throw_last(rc);
      // sqlite3_changes covers the latest run alone: three runs that change two rows each add up
      // to 6.
      if (s->data_change) total += sqlite3_changes(conn_->db_);
    }
  } catch (...) {
    release();
    throw;
  }
  if (s->data_change) rowcount_ = total;
  lastrowid_ = sqlite3_last_insert_rowid(conn_->db_);
  release();
  return *this;
}

// Streams the rows without buffering or copying them. The view is valid during the call of fn, and
// fn must not close this cursor or run SQL on it, since that resets the statement being stepped.
DbCursor& DbCursor::execute_each(const QString& sql, const DbParams& params,
                                  const std::function<void(const DbRowView&)>& fn) {
  if (!start_statement(sql)) return *this;
  const auto s = stmt_;
  try {
    if (s->data_change && sqlite3_get_autocommit(conn_->db_)) conn_->exec_simple("BEGIN");
    bind_all(s->h, params);
    const DbRowView row(s->h);
    int rc;
    while ((rc = sqlite3_step(s->h)) == SQLITE_ROW) {
      if (!columns_) columns_ = s->names();
      fn(row);
    }
    if (rc != SQLITE_DONE) conn_->throw_last(rc);
  } catch (...) {
    release();
    throw;
  }
  if (s->data_change) rowcount_ = sqlite3_changes(conn_->db_);
  lastrowid_ = sqlite3_last_insert_rowid(conn_->db_);
  release();
  return *this;
}

std::optional<DbRow> DbCursor::fetchone() {
  // Reading on steps the statement: only the connection's own thread may do that.
  if (conn_ && std::this_thread::get_id() != conn_->owner_) {
    throw_programming("SQLite objects created in a thread can only be used in that same thread.");
  }
  if (!pending_) return std::nullopt;
  DbRow row = std::move(*pending_);
  pending_.reset();
  // Reads the following row before this one is returned, so an error in that step is thrown
  // instead of returning the row.
  if (stmt_) step_into_buffer();
  return row;
}

// After some calls of fetchone this returns the rows that remain.
std::vector<DbRow> DbCursor::fetchall() {
  std::vector<DbRow> rows;
  while (auto r = fetchone()) rows.push_back(std::move(*r));
  return rows;
}

// The names are taken from the first row, so a query that found none gives an empty list. They
// outlast the release of the statement.
QStringList DbCursor::description() const { return columns_ ? *columns_ : QStringList(); }

// ---------------------------------------------------------------- helpers

void db_online_backup(DbConnection& src, DbConnection& dst) {
  sqlite3* s = src.handle();
  sqlite3* d = dst.handle();
  sqlite3_backup* b = sqlite3_backup_init(d, "main", s, "main");
  if (!b) throw DbError(sqlite3_errcode(d), QString::fromUtf8(sqlite3_errmsg(d)));
  // -1 copies all pages in one step. A busy or locked database is not retried and ends in the
  // exception below; copy_pages in backup.cpp goes in slices so that it can be stopped.
  const int rc = sqlite3_backup_step(b, -1);
  // Called before the result is looked at, so the backup object is freed on failure too.
  sqlite3_backup_finish(b);
  if (rc != SQLITE_DONE) throw DbError(rc, QString::fromUtf8(sqlite3_errstr(rc)));
}

// Doubling the inner quotes keeps the name one identifier: a"b becomes "a""b".
QString quote_identifier(const QString& name) {
  QString q = name;
  q.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + q + QLatin1Char('"');
}

}  // namespace vm
