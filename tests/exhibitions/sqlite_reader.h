/*
 * Gives tests a throwaway SQLite database and a reader that queries it through ExhDbReader.
 * MemoryDb owns the connection, and its data is gone once it closes. MemoryReader only borrows it,
 * so the database must outlive its readers.
 */
#pragma once
// An in-memory database behind the reader interface of the exhibitions area.
#include <sqlcipher/sqlite3.h>

#include <QString>
#include <QVariant>
#include <stdexcept>

#include "exhibitions/exh_db.h"

namespace vm::test {

class MemoryDb {
 public:
  MemoryDb() { sqlite3_open(":memory:", &db_); }
  ~MemoryDb() { sqlite3_close(db_); }
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      // The message is copied before the free, because err points to memory that SQLite allocated.
      std::string m = err ? err : "exec failed";
      sqlite3_free(err);
      throw std::runtime_error(m);
    }
  }
  sqlite3* handle() const { return db_; }
  int queries = 0;  // statements run through readers

 private:
  sqlite3* db_ = nullptr;
};

class MemoryReader : public ExhDbReader {
 public:
  // A caller that passes closed can see when the reader is destroyed; the flag must outlive the
  // reader.
  explicit MemoryReader(MemoryDb& db, bool* closed = nullptr) : db_(db), closed_(closed) {}
  ~MemoryReader() override {
    if (closed_) *closed_ = true;
  }
  std::vector<Row> query(const QString& sql, const QVariantList& params) override {
    ++db_.queries;
    sqlite3_stmt* st = nullptr;
    const QByteArray s = sql.toUtf8();
    if (sqlite3_prepare_v2(db_.handle(), s.constData(), -1, &st, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_.handle()));
    // SQLite numbers parameters from 1, hence i + 1.
    for (int i = 0; i < params.size(); ++i) {
      if (params[i].typeId() == QMetaType::QString) {
        const QByteArray v = params[i].toString().toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, as v is gone before the statement runs.
        sqlite3_bind_text(st, i + 1, v.constData(), v.size(), SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(st, i + 1, params[i].toLongLong());
      }
    }
    std::vector<Row> rows;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      Row r;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        // NULL stays distinct from empty text; other types are read as text, so 42 arrives as
        // "42".
        if (sqlite3_column_type(st, c) == SQLITE_NULL) r.push_back(std::nullopt);
        else r.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c))));
      }
      rows.push_back(std::move(r));
    }
    // Finalized before the check, so the throw cannot leak the statement.
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_.handle()));
    return rows;
  }

 private:
  MemoryDb& db_;
  bool* closed_;
};

}  // namespace vm::test
