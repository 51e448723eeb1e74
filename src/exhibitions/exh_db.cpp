#include "exhibitions/exh_db.h"

#include <mutex>
#include <stdexcept>

namespace vm {
namespace {
std::mutex provider_lock;
ExhDbProvider provider;
}  // namespace

void set_exh_db_provider(ExhDbProvider p) {
  std::lock_guard<std::mutex> g(provider_lock);
  provider = std::move(p);
}

std::unique_ptr<ExhDbReader> exh_db_connection() {
  ExhDbProvider p;
  {
    std::lock_guard<std::mutex> g(provider_lock);
    p = provider;
  }
  if (!p) throw std::runtime_error("no database connection provider is set");
  auto conn = p();
  if (!conn) throw std::runtime_error("database connection unavailable");
  return conn;
}

}  // namespace vm
