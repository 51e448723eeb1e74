#pragma once
// A read beside a writer: on the calling thread's pooled connection, in one read
// transaction whose snapshot is fixed before `read` runs, so what it reads is what stood
// when `fixed` was kept, whatever the writer commits afterwards.
#include <exception>
#include <future>
#include <optional>

#include "db/write_transaction.h"

namespace vm {

// What fails before the snapshot is fixed is thrown to both `fixed` and the caller.
template <class Read>
auto read_on_fixed_snapshot(std::promise<void>& fixed, Read read) {
  std::optional<ReadLease> lease;
  std::optional<ReadSnapshot> one_view;
  try {
    lease.emplace();
    one_view.emplace(lease->conn().raw());
    // The first read of a transaction fixes the snapshot that every later read of it sees.
    lease->conn().execute(QStringLiteral("SELECT count(*) FROM sqlite_master")).fetchall();
  } catch (...) {
    one_view.reset();
    lease.reset();
    fixed.set_exception(std::current_exception());
    throw;
  }
  fixed.set_value();
  return read(lease->conn().raw());
}

}  // namespace vm
