// The real program on a machine where something is wrong: what the user is told.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/modal_helpers.h"

namespace vm {
namespace {

// Starts the real binary in a temporary folder where something is broken and checks its exit code,
// its output and the files it leaves. Tests set appdata and runtime, call start, which turns them
// into the environment of the new process, then wait for a line of output or for the end. Because
// the paths are read at each start, two processes in one test can get different folders. Runs that
// reach the window need write_settings first; without it the program behaves as on a first start.
class ProgramFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    QDir(tmp.path()).mkpath("rt");
    // Limits the folder to its owner, as the XDG convention requires of a runtime folder.
    QFile::setPermissions(tmp.path() + "/rt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A regular file: nothing can be made under it, not even by root.
    QFile blocker(tmp.path() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    // Only the path is set; the folder is not created, so the program has to make it and its
    // permissions can be tested.
    appdata = tmp.path() + "/appdata";
    runtime = tmp.path() + "/rt";
  }

  QString work() const { return appdata + "/VelMoran"; }
  QString unusable() const { return tmp.path() + "/file/sub"; }

  // Records consent, a mode and both keys, so a start goes on to the main window instead of
  // stopping at a first-start dialog. Both API bases point at the local machine, which keeps
  // requests to them off the network.
  void write_settings() const {
    QDir().mkpath(work() + "/config");
    QFile cfg(work() + "/config/config.json");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(R"({"legal_accepted_v1": true, "view_mode": "industry", "focus_industries": ["工业机械"],
                  "deepseek_api_key": "sk-test-ds", "zhipu_api_key": "zp-test",
                  "deepseek_api_base": "http://127.0.0.1:9", "zhipu_api_base": "http://127.0.0.1:9"})");
  }

  // Builds the environment from that of the test run and overrides what decides folders and
  // platform. A failed ASSERT in here ends only this helper, not the test that called it.
  void start(QProcess& p, const QString& platform = QStringLiteral("offscreen")) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", appdata);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("XDG_CONFIG_HOME", tmp.path() + "/xdg");
    env.insert("QT_QPA_PLATFORM", platform);
    // A value inherited from the developer's shell would otherwise reach the program.
    env.remove("VELMORAN_DEV_RUN");
    if (platform != QLatin1String("offscreen")) {
      // Without these two variables a platform such as xcb has no display to connect to, even when
      // the tests run on a desktop.
      env.remove("DISPLAY");
      env.remove("WAYLAND_DISPLAY");
    }
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(tmp.path());
    p.start(QStringLiteral(VM_APP_BINARY), {});
    ASSERT_TRUE(p.waitForStarted(10000));
  }

  // Each read takes the output out of the process, so the text is gathered in out, and a test has
  // to pass the same string to later waits. The wait also ends when the process exits; the last
  // contains then tells success from an early death.
  static bool wait_for_output(QProcess& p, const QString& part, QString& out, int ms = 60000) {
    return test::wait_until(
               [&] {
                 out += QString::fromUtf8(p.readAllStandardOutput());
                 return out.contains(part) || p.state() == QProcess::NotRunning;
               },
               ms) &&
           out.contains(part);
  }

  // On Unix terminate sends SIGTERM, so an exit code of 0 shows that the program handled the
  // request and left in order.
  static void stop(QProcess& p) {
    p.terminate();
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitCode(), 0);
  }

  QTemporaryDir tmp;
  QString appdata, runtime;
};

TEST_F(ProgramFaultTest, EveryFolderTheProgramMakesIsTheUsersAlone) {
  QProcess p;
  start(p);
  QString out;
  // A first start: the folders are made before the consent is asked for.
  ASSERT_TRUE(wait_for_output(p, QStringLiteral("[中文化] 弹窗标准按钮已切换为中文"), out)) << out.toStdString();
  stop(p);
  for (const QString& dir : {appdata, work(), work() + "/config", work() + "/data"}) {
    SCOPED_TRACE(dir.toStdString());
    ASSERT_TRUE(QFileInfo(dir).isDir());
    // Masks the group and other bits, which must all be clear. A folder with mode 0755, for
    // example, would leave read and execute for both and fail.
    EXPECT_EQ(QFileInfo(dir).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                              QFile::ReadOther | QFile::WriteOther | QFile::ExeOther),
              QFile::Permissions());
  }
}

// The lock that keeps a second window off the same database holds wherever it can be made.
TEST_F(ProgramFaultTest, ASecondStartIsRefusedWhenTheRuntimeFolderCannotHoldTheLock) {
  write_settings();
  // One row per way in which the runtime folder cannot bring the two starts together: in the first
  // neither process can use it, in the second each has a working one that the other does not
  // share.
  struct Case {
    const char* what;
    bool first_unusable;
    bool second_unusable;
    bool second_elsewhere;
  };
  const Case cases[] = {
      {"no runtime folder for either", true, true, false},
      {"each with its own runtime folder", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    runtime = c.first_unusable ? unusable() : tmp.path() + "/rt";
    QProcess first;
    start(first);
    QString out;
    ASSERT_TRUE(wait_for_output(first, QStringLiteral("主界面已显示"), out)) << out.toStdString();
    // The first process keeps the environment it was started with, so changing the member now
    // affects only the second.
    runtime = c.second_unusable ? unusable() : c.second_elsewhere ? tmp.path() + "/rt2" : tmp.path() + "/rt";
    QDir().mkpath(tmp.path() + "/rt2");
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(30000));
    // Being the second instance is no error: the code is 0, while a lock that cannot be made at
    // all gives 1 in the next test.
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("澜帆已经在运行，请勿重复打开。")));
    EXPECT_EQ(first.state(), QProcess::Running);
    stop(first);
  }
}

TEST_F(ProgramFaultTest, NoPlaceForTheLockRefusesTheStartAndSaysWhy) {
  // With both places unusable the lock can be made nowhere. The start must then be refused, as the
  // program cannot tell whether another window is open.
  appdata = unusable();
  runtime = unusable();
  QProcess p;
  start(p);
  ASSERT_TRUE(p.waitForFinished(30000));
  // Checked before the code, because exitCode means something only after a normal exit and not
  // after a crash.
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("澜帆错误: 澜帆无法确认是否已有另一个窗口在运行。"))) << err.toStdString();
  EXPECT_TRUE(err.contains(QStringLiteral("无法创建运行锁文件：")));
}

TEST_F(ProgramFaultTest, AWorkingFolderThatCannotBeMadeIsToldWithTheFolderAndTheReason) {
  // The runtime folder stays usable here, so the complaint is about the working folder and no
  // longer about the lock.
  appdata = unusable();
  QProcess p;
  start(p);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 1);
  const QString err = QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(err.contains(QStringLiteral("澜帆错误: 无法创建或进入工作文件夹：") + unusable() + "/VelMoran\n系统提示："))
      << err.toStdString();
  EXPECT_FALSE(err.contains(QStringLiteral("Traceback")));
}

// Random bytes and a file cut in half: the window comes up, the user is told, the file stays.
TEST_F(ProgramFaultTest, ADatabaseThatDoesNotOpenIsToldAndLeftAsItWas) {
  QByteArray garbage(64 * 1024, '\0');
  // The bytes look random but repeat on every run: i = 0 gives 13, i = 1 gives 7932 % 251 = 151.
  for (int i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<char>((i * 7919 + 13) % 251);
  write_settings();
  // The first start makes the identity and a real database; then the file is damaged.
  {
    QProcess p;
    start(p);
    QString out;
    ASSERT_TRUE(wait_for_output(p, QStringLiteral("[备份"), out)) << out.toStdString();
    stop(p);
  }
  const QString db = work() + "/data/velmoran.db";
  QFile f(db);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Read only after the program has stopped, so the copy is not taken in the middle of a write.
  const QByteArray whole = f.readAll();
  f.close();
  // The two variants differ in kind: the first is nowhere a database, the second begins like a
  // real one and lacks its later half.
  const QByteArray variants[] = {garbage, whole.left(whole.size() / 2)};
  for (const QByteArray& bytes : variants) {
    // SQLite looks at a log left beside the database and could write its pages into the file, so
    // the damage under test would no longer be the bytes written here.
    QFile::remove(db + "-wal");
    QFile::remove(db + "-shm");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    f.close();
    QProcess p;
    start(p);
    QString out;
    ASSERT_TRUE(wait_for_output(p, QStringLiteral("[启动] 客户数据库未能打开，跳过建档统计与主办方同步。"), out))
        << out.toStdString();
    ASSERT_TRUE(wait_for_output(p, QStringLiteral("主界面已显示"), out)) << out.toStdString();
    stop(p);
    // Collects what was printed up to the exit, so the counts below cover the whole run: the
    // failure is told exactly once, not once per attempt to open.
    out += QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_EQ(out.count(QStringLiteral("[数据库初始化失败]")), 1) << out.toStdString();
    EXPECT_EQ(out.count(QStringLiteral("🔥🔥🔥 严重警告：数据库并发模式配置失败！")), 0) << out.toStdString();
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), bytes);
    f.close();
  }
}

// Without a display Qt gives up with a fatal message: it must reach the output first.
TEST_F(ProgramFaultTest, NoDisplayEndsWithTheReasonInTheOutput) {
  write_settings();
  QProcess p;
  start(p, QStringLiteral("xcb"));
  ASSERT_TRUE(p.waitForFinished(30000));
  // Both streams are joined, as the test does not depend on which of them carries the message.
  const QString out = QString::fromUtf8(p.readAllStandardOutput()) + QString::fromUtf8(p.readAllStandardError());
  EXPECT_TRUE(out.contains(QStringLiteral("could not connect to display")) ||
              out.contains(QStringLiteral("Could not load the Qt platform plugin")))
      << out.toStdString();
}

}  // namespace
}  // namespace vm
