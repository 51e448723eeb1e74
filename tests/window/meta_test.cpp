// The signals other code connects to across threads or by name.
#include <QMetaObject>
#include <gtest/gtest.h>

#include "window/main_window.h"

namespace vm {
namespace {

TEST(WindowMeta, SignalsAreDeclaredWithTheirArguments) {
  EXPECT_GE(DbSetupThread::staticMetaObject.indexOfSignal("setup_done(bool)"), 0);
  EXPECT_GE(MainWindow::staticMetaObject.indexOfSignal("db_setup_finished(bool)"), 0);
}

}  // namespace
}  // namespace vm
