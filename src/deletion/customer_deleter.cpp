#include "deletion/customer_deleter.h"

#include <QPointer>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/timings.h"
#include "db/db.h"
#include "db/db_pool.h"
#include "deletion/customer_deletion.h"

namespace vm {

namespace {

// The customers that stay named to the user: at most this many, then "等".
constexpr int NAMED_AT_MOST = 5;

// What the user is told of a deletion in which customers stayed; "" when none did.
// `deleted` counts the customers that went; one already gone when the deletion ran (it
// went while the question was up) is neither deleted by it nor staying.
QString failure_text(const QList<qint64>& staying, int deleted, const QString& reason, bool bulk) {
  if (staying.isEmpty()) return {};
  const QString why = reason.isEmpty() ? QStringLiteral("原因未知") : reason;
  if (!bulk || (staying.size() == 1 && deleted == 0))
    return QStringLiteral("客户「") + deletion_label(staying.first()) + QStringLiteral("」没有删除：") + why +
           QStringLiteral("\n客户和资料都原样保留，可以稍后再删。");
  if (deleted == 0)
    return QStringLiteral("选中的 ") + QString::number(staying.size()) + QStringLiteral(" 个客户都没有删除：") + why +
           QStringLiteral("\n客户和资料都原样保留，可以稍后再删。");
  QStringList names;
  for (const qint64 id : staying.mid(0, NAMED_AT_MOST)) names << deletion_label(id);
  return QStringLiteral("已删除 ") + QString::number(deleted) + QStringLiteral(" 个客户，另有 ") +
         QString::number(staying.size()) + QStringLiteral(" 个没有删除（") + names.join(QStringLiteral("、")) +
         (staying.size() > NAMED_AT_MOST ? QStringLiteral("等") : QString()) + QStringLiteral("）：") + why +
         QStringLiteral("\n没删除的客户和资料都原样保留，可以稍后再删。");
}

}  // namespace

CustomerDeleter::CustomerDeleter(QObject* parent) : QObject(parent) { pool_.setMaxThreadCount(1); }

CustomerDeleter::~CustomerDeleter() { wait_for_jobs(timings().window_close_wait); }

void CustomerDeleter::start(const QList<qint64>& ids, bool bulk) {
  ++running_;
  QPointer<CustomerDeleter> self = this;
  pool_.start([self, ids, bulk] {
    int deleted = 0;
    QString failure;
    try {
      const CustomerDeletionResult r = delete_customers(ids, bulk);
      deleted = deleted_count(r);
      failure = failure_text(r.not_deleted, deleted, r.error, bulk);
    } catch (const std::exception& e) {
      log_line((bulk ? QStringLiteral("[批量删除落库失败] ") : QStringLiteral("[删除客户落库失败] ")) + error_text(e));
      failure = failure_text(ids, 0, user_failure_text(e), bulk);
    }
    _db_pool_close_thread();
    if (self)
      QMetaObject::invokeMethod(
          self.data(),
          [self, ids, deleted, bulk, failure] {
            if (!self) return;
            --self->running_;
            Q_EMIT self->deletion_done(ids, deleted, bulk, failure);
          },
          Qt::QueuedConnection);
  });
}

void CustomerDeleter::remove_leftovers() {
  pool_.start([] {
    remove_uploads_of_cut_deletions();
    _db_pool_close_thread();
  });
}

bool CustomerDeleter::wait_for_jobs(std::chrono::milliseconds bound) { return pool_.waitForDone(int(bound.count())); }

}  // namespace vm
