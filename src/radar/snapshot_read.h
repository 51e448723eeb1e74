#pragma once
// A read beside a writer: on the calling thread's pooled connection, in one read
// transaction whose snapshot is fixed before `read` runs, so what it reads is what stood
// when `fixed` was kept, whatever the writer commits afterwards.
#include <exception>
#include <future>

#include "db/db_pool.h"

namespace vm {

// What fails before the snapshot is fixed is thrown to both `fixed` and the caller.
template <class Read>
auto read_on_fixed_snapshot(std::promise<void>& fixed, Read read) {
  PooledConnectionPtr conn;
  try {
    conn = get_connection();
    // The first read of a transaction fixes the snapshot that every later read of it sees.
    conn->execute(QStringLiteral("BEGIN"));
    conn->execute(QStringLiteral("SELECT count(*) FROM sqlite_master")).fetchall();
  } catch (...) {
    if (conn) conn->close();
    fixed.set_exception(std::current_exception());
    throw;
  }
  fixed.set_value();
  struct EndRead {
    PooledConnection& c;
    ~EndRead() { c.close(); }  // ends the read transaction
  } end{*conn};
  return read(conn->raw());
}

}  // namespace vm
