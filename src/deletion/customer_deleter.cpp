#include "deletion/customer_deleter.h"

#include <QPointer>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/timings.h"
#include "db/db_pool.h"
#include "deletion/customer_deletion.h"

namespace vm {

CustomerDeleter::CustomerDeleter(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

CustomerDeleter::~CustomerDeleter() { wait_for_jobs(timings().window_close_wait); }

void CustomerDeleter::start(const QList<qint64>& ids, bool bulk) {
  ++running_;
  QPointer<CustomerDeleter> self = this;
  pool_.start([self, ids, bulk] {
    int deleted = 0;
    try {
      deleted = int(delete_customers(ids, bulk).deleted.size());
    } catch (const std::exception& e) {
      log_line((bulk ? QStringLiteral("[批量删除落库失败] ") : QStringLiteral("[删除客户落库失败] ")) + error_text(e));
    }
    _db_pool_close_thread();
    if (self)
      QMetaObject::invokeMethod(
          self.data(),
          [self, ids, deleted, bulk] {
            if (!self) return;
            --self->running_;
            Q_EMIT self->deletion_done(ids, deleted, bulk, QString());
          },
          Qt::QueuedConnection);
  });
}

bool CustomerDeleter::wait_for_jobs(std::chrono::milliseconds bound) { return pool_.waitForDone(int(bound.count())); }

}  // namespace vm
