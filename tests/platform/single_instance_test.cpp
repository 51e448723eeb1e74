// The single-instance lock of the user's runtime folder.
#include <QDir>
#include <QFile>
#include <QSysInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/single_instance.h"

namespace vm {
namespace {

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = qgetenv("XDG_RUNTIME_DIR");
    had_ = qEnvironmentVariableIsSet("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", dir_.path().toUtf8());
  }
  void TearDown() override {
    if (had_) qputenv("XDG_RUNTIME_DIR", old_);
    else qunsetenv("XDG_RUNTIME_DIR");
  }
  QTemporaryDir dir_;
  QByteArray old_;
  bool had_ = false;
};

TEST_F(SingleInstanceTest, OneHolderAtATimeAndTheLockGoesWithTheHolder) {
  EXPECT_EQ(SingleInstance::lock_path(), dir_.path() + "/VelMoran_App_SingleInstance.lock");
  SingleInstance first, second;
  EXPECT_EQ(first.acquire(), SingleInstance::State::First);
  EXPECT_TRUE(first.held());
  EXPECT_EQ(second.acquire(), SingleInstance::State::AlreadyRuns);
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_FALSE(QFile::exists(SingleInstance::lock_path()));
  EXPECT_EQ(second.acquire(), SingleInstance::State::First);
}

TEST_F(SingleInstanceTest, ALockLeftByADeadProcessIsTakenOver) {
  QFile f(SingleInstance::lock_path());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // pid, program name, host name: the form the lock file keeps.
  f.write("2147480000\nvelmoran\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  f.close();
  SingleInstance s;
  EXPECT_EQ(s.acquire(), SingleInstance::State::First);
}

}  // namespace
}  // namespace vm
