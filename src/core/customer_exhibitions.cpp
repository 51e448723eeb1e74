#include "core/customer_exhibitions.h"

#include <atomic>

#include "core/log.h"

namespace vm {

namespace {
std::atomic<CustomerExhibitionSyncFn> SYNC_FN{nullptr};
}

void set_customer_exhibition_sync(CustomerExhibitionSyncFn fn) { SYNC_FN.store(fn); }
bool customer_exhibition_sync_installed() { return SYNC_FN.load() != nullptr; }

int sync_customer_exhibitions(DbCursor& cursor, qint64 cid, const QString& exhibition_ids,
                              const QString& industry) {
  const CustomerExhibitionSyncFn fn = SYNC_FN.load();
  if (!fn) {
    log_line(QStringLiteral("[客户展会] 关系表同步跳过 cid=%1: show link writer not installed").arg(cid));
    return 0;
  }
  return fn(cursor, cid, exhibition_ids, industry);
}

}  // namespace vm
