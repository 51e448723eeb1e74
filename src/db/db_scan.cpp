/*
 * Hands table rows to a callback by registering a temporary aggregate function and running one
 * SELECT that passes it the columns. SQLite calls scan_step for each row and scan_final at the
 * end, so the stepping loop sees only the aggregate's result. A Scan on the stack carries the
 * callback, the views and any exception between them, so the function is unregistered before it
 * goes.
 */
#include "db/db_scan.h"

#include <sqlcipher/sqlite3.h>

#include <exception>
#include <vector>

namespace vm {

namespace {

// The name is fixed, so a callback that starts another scan of as many columns on the same
// connection gets a DbError: SQLite refuses to redefine a function while a statement runs.
constexpr const char* SCAN_FN = "vm_scan_text_rows";

struct Scan {
  void (*fn)(void*, const QByteArrayView*);
  void* ctx;
  std::vector<QByteArrayView> cols;
  std::exception_ptr error;
};

// The aggregate's step sees each row's values where the row decoder left them; a blob
// read of a text needs no terminating copy, which a text read would make.
void scan_step(sqlite3_context* context, int argc, sqlite3_value** argv) {
  auto* scan = static_cast<Scan*>(sqlite3_user_data(context));
  if (scan->error) return;
  for (int i = 0; i < argc; ++i) {
    // Tested first, because asking a number for its bytes would convert it to text.
    if (sqlite3_value_type(argv[i]) != SQLITE_TEXT) {
      scan->cols[size_t(i)] = QByteArrayView();
      continue;
    }
    const int n = sqlite3_value_bytes(argv[i]);
    const auto* t = static_cast<const char*>(sqlite3_value_blob(argv[i]));
    // Empty text gets a non-null pointer, so isNull() is false for '' and true for NULL.
    scan->cols[size_t(i)] = n > 0 ? QByteArrayView(t, n) : QByteArrayView("", 0);
  }
  try {
    scan->fn(scan->ctx, scan->cols.data());
  } catch (...) {
    // The exception must not unwind through SQLite's C frames, so it is parked here.
    scan->error = std::current_exception();
    sqlite3_result_error(context, "scan ended by its reader", -1);
  }
}

void scan_final(sqlite3_context* context) {
  auto* scan = static_cast<Scan*>(sqlite3_user_data(context));
  if (scan->error) sqlite3_result_error(context, "scan ended by its reader", -1);
}

// Call it straight after the failure: the message belongs to the latest call on db.
[[noreturn]] void fail(sqlite3* db, int rc) {
  throw DbError(rc, QString::fromUtf8(sqlite3_errmsg(db)), sqlite3_extended_errcode(db));
}

}  // namespace

void scan_text_rows(DbConnection& conn, const QStringList& columns, const QString& from,
                    void (*fn)(void* ctx, const QByteArrayView* cols), void* ctx) {
  if (columns.isEmpty()) return;
  sqlite3* db = conn.handle();
  Scan scan{fn, ctx, std::vector<QByteArrayView>(size_t(columns.size())), nullptr};
  int rc = sqlite3_create_function_v2(db, SCAN_FN, int(columns.size()), SQLITE_UTF8, &scan, nullptr, &scan_step,
                                      &scan_final, nullptr);
  if (rc != SQLITE_OK) fail(db, rc);
  struct Unregister {
    sqlite3* db;
    int n;
    ~Unregister() { sqlite3_create_function_v2(db, SCAN_FN, n, SQLITE_UTF8, nullptr, nullptr, nullptr, nullptr, nullptr); }
  } unregister{db, int(columns.size())};
  // Each entry of columns must be one expression, since their number is the function's argument
  // count.
  const QByteArray sql = QStringLiteral("SELECT %1(%2) %3")
                             .arg(QLatin1String(SCAN_FN), columns.join(QStringLiteral(", ")), from)
                             .toUtf8();
  sqlite3_stmt* st = nullptr;
  rc = sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &st, nullptr);
  if (rc != SQLITE_OK) fail(db, rc);
  // Declared after unregister and so destroyed first: the statement must be gone before the
  // function is removed.
  struct Finalize {
    sqlite3_stmt* st;
    ~Finalize() { sqlite3_finalize(st); }
  } finalize{st};
  if (!sqlite3_stmt_readonly(st))
    throw DbError(DbErrorClass::Programming, SQLITE_MISUSE, QStringLiteral("a scan only reads"));
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
  }
  // Checked before rc, which would otherwise hide the callback's own exception behind a general
  // SQLite error.
  if (scan.error) std::rethrow_exception(scan.error);
  if (rc != SQLITE_DONE) fail(db, rc);
}

}  // namespace vm
