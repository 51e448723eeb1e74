/*
 * Hands out readers for the customer database, made by the provider that was set or, without one,
 * over the pooled connection. A pooled reader holds its lease for as long as it lives.
 */
#include "exhibitions/exh_db.h"

#include <mutex>
#include <stdexcept>

#include "db/db_pool.h"
#include "db/write_transaction.h"

namespace vm {
namespace {
std::mutex provider_lock;
ExhDbProvider provider;

class PooledReader : public ExhDbReader {
 public:
  std::vector<Row> query(const QString& sql, const QVariantList& params) override {
    std::vector<Row> rows;
    for (const DbRow& r : lease_->execute(sql, params).fetchall()) {
      Row row;
      for (const QVariant& v : r.values()) {
        // NULL is tested before the conversion because toString would turn it into an empty text.
        if (v.isNull()) row.push_back(std::nullopt);
        else row.push_back(v.toString());
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

 private:
  ReadLease lease_;
};
}  // namespace

void set_exh_db_provider(ExhDbProvider p) {
  std::lock_guard<std::mutex> g(provider_lock);
  provider = std::move(p);
}

std::unique_ptr<ExhDbReader> pooled_exh_db_reader() { return std::make_unique<PooledReader>(); }

std::unique_ptr<ExhDbReader> exh_db_connection() {
  // The provider is copied under the lock but called outside it, so a slow connection blocks
  // nobody and a provider may itself call set_exh_db_provider.
  ExhDbProvider p;
  {
    std::lock_guard<std::mutex> g(provider_lock);
    p = provider;
  }
  auto conn = p ? p() : pooled_exh_db_reader();
  if (!conn) throw std::runtime_error("database connection unavailable");
  return conn;
}

}  // namespace vm
