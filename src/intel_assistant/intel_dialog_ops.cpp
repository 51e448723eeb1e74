/*
 * Owns a pool of two worker threads and deletes it only when no job is running.
 */
#include "intel_assistant/intel_dialog_ops.h"

#include <QThreadPool>

namespace vm {

IntelDialogOps::IntelDialogOps(QObject* parent) : QObject(parent), jobs_(new QThreadPool()) {
  jobs_->setMaxThreadCount(2);
}

IntelDialogOps::~IntelDialogOps() {
  // The wait is zero because deleting a busy QThreadPool would block until its jobs end.
  if (jobs_->waitForDone(0)) delete jobs_;
}

bool IntelDialogOps::shut_down(int wait_ms) { return jobs_->waitForDone(wait_ms); }

}  // namespace vm
