// The signals other code connects to across threads.
#include <QMetaObject>
#include <gtest/gtest.h>

#include "exhibitions/schedule_check_worker.h"

namespace vm {
namespace {

TEST(ExhibitionsMeta, TheScheduleCheckReportsItsOutcome) {
  const QMetaObject& w = ScheduleCheckWorker::staticMetaObject;
  EXPECT_GE(w.indexOfSignal("finished(bool,QString)"), 0);
  // The thread's own end, which the owner's clean-up takes, stays reachable.
  EXPECT_GE(w.indexOfSignal("finished()"), 0);
}

}  // namespace
}  // namespace vm
