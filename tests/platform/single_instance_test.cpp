// The single-instance lock: one in the user's runtime folder named after the working
// folder, one inside the working folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
    QDir(dir_.path()).mkpath("rt");
    QDir(dir_.path()).mkpath("rt2");
    use_runtime(dir_.path() + "/rt");
    work_ = dir_.path() + "/work";
    // A regular file: nothing can be made under it, not even by root.
    QFile blocker(dir_.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  void TearDown() override {
    if (had_) qputenv("XDG_RUNTIME_DIR", old_);
    else qunsetenv("XDG_RUNTIME_DIR");
  }
  static void use_runtime(const QString& dir) { qputenv("XDG_RUNTIME_DIR", dir.toUtf8()); }
  QString unusable() const { return dir_.path() + "/file/sub"; }

  QTemporaryDir dir_;
  QString work_;
  QByteArray old_;
  bool had_ = false;
};

TEST_F(SingleInstanceTest, OneHolderAtATimeAndTheLockGoesWithTheHolder) {
  EXPECT_TRUE(SingleInstance::lock_path(work_).startsWith(dir_.path() + "/rt/VelMoran_App_SingleInstance_"));
  SingleInstance first(work_), second(work_);
  EXPECT_EQ(first.acquire(), SingleInstance::State::First);
  EXPECT_TRUE(first.held());
  EXPECT_TRUE(QFileInfo(work_).isDir());
  EXPECT_EQ(QFileInfo(work_).permissions() & 0x0077, 0);  // the made folder is the user's alone
  EXPECT_TRUE(QFile::exists(SingleInstance::folder_lock_path(work_)));
  EXPECT_EQ(second.acquire(), SingleInstance::State::AlreadyRuns);
  EXPECT_FALSE(second.held());
  first.release();
  EXPECT_FALSE(QFile::exists(SingleInstance::lock_path(work_)));
  EXPECT_FALSE(QFile::exists(SingleInstance::folder_lock_path(work_)));
  EXPECT_EQ(second.acquire(), SingleInstance::State::First);
}

TEST_F(SingleInstanceTest, ALockLeftByADeadProcessIsTakenOver) {
  for (const QString& path : {SingleInstance::lock_path(work_), SingleInstance::folder_lock_path(work_)}) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // pid, program name, host name: the form the lock file keeps.
    f.write("2147480000\nvelmoran\n" + QSysInfo::machineHostName().toUtf8() + "\n");
  }
  SingleInstance s(work_);
  EXPECT_EQ(s.acquire(), SingleInstance::State::First);
}

// Where each start finds its runtime folder and its working folder, and what the second
// start is told.
TEST_F(SingleInstanceTest, TwoStartsOnOneWorkingFolderMeetWhereverTheirLocksCanBeMade) {
  struct Case {
    const char* what;
    bool first_runtime_usable;
    bool second_runtime_usable;
    bool second_on_other_runtime;
  };
  const Case cases[] = {
      {"same runtime folder", true, true, false},
      {"different runtime folders", true, true, true},
      {"the first cannot write its runtime folder", false, true, false},
      {"the second cannot write its runtime folder", true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    use_runtime(c.first_runtime_usable ? dir_.path() + "/rt" : unusable());
    SingleInstance first(work_);
    ASSERT_EQ(first.acquire(), SingleInstance::State::First);
    use_runtime(!c.second_runtime_usable ? unusable()
                : c.second_on_other_runtime ? dir_.path() + "/rt2"
                                            : dir_.path() + "/rt");
    SingleInstance second(work_);
    EXPECT_EQ(second.acquire(), SingleInstance::State::AlreadyRuns);
    // Another working folder is another program's business.
    SingleInstance other(dir_.path() + "/other");
    EXPECT_EQ(other.acquire(), SingleInstance::State::First);
  }
}

TEST_F(SingleInstanceTest, NoPlaceForALockRefusesTheStartWithAReason) {
  use_runtime(unusable());
  SingleInstance s(unusable() + "/work");
  EXPECT_EQ(s.acquire(), SingleInstance::State::Unavailable);
  EXPECT_FALSE(s.held());
  EXPECT_TRUE(s.reason().startsWith(QStringLiteral("无法创建运行锁文件：")));
  EXPECT_TRUE(s.reason().contains(unusable()));
}

}  // namespace
}  // namespace vm
