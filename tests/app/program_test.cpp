// The real program, started in a temporary working folder.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "support/modal_helpers.h"

namespace vm {
namespace {

// Runs the real binary in a temporary folder prepared with valid settings and follows whole runs:
// start to window, a second instance, refused consent and a lost identity. Each test adjusts the
// folder before start and then judges the process by its output, its exit code and the files on
// disk. The second-instance test also freezes the first process family through helpers that read
// /proc, which ties this code to Linux.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    // The settings folder exists before the program runs, and the file below carries consent, a
    // mode and keys. Tests of a first start remove that file again.
    QDir(tmp.path()).mkpath("appdata/VelMoran/config");
    QDir(tmp.path()).mkpath("rt");
    QFile::setPermissions(tmp.path() + "/rt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile cfg(tmp.path() + "/appdata/VelMoran/config/config.json");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(R"({"legal_accepted_v1": true, "view_mode": "industry", "focus_industries": ["工业机械"],
                  "deepseek_api_key": "sk-test-ds", "zhipu_api_key": "zp-test",
                  "deepseek_api_base": "http://127.0.0.1:9", "zhipu_api_base": "http://127.0.0.1:9"})");
  }

  // Points the settings, runtime and configuration folders into the temporary folder, so a run
  // touches neither the user's own data nor the lock of a running copy.
  void start(QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("APPDATA", tmp.path() + "/appdata");
    env.insert("XDG_RUNTIME_DIR", tmp.path() + "/rt");
    env.insert("XDG_CONFIG_HOME", tmp.path() + "/xdg");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("VELMORAN_DEV_RUN");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(tmp.path());
    p.start(QStringLiteral(VM_APP_BINARY), {});
    ASSERT_TRUE(p.waitForStarted(10000));
  }

  // Output already read is gone from the process, so out must be kept between calls. An exit ends
  // the wait early, and the final contains decides whether the text had come by then.
  static bool wait_for_output(QProcess& p, const QString& part, QString& out, int ms = 60000) {
    return test::wait_until(
        [&] {
          out += QString::fromUtf8(p.readAllStandardOutput());
          return out.contains(part) || p.state() == QProcess::NotRunning;
        },
        ms) &&
           out.contains(part);
  }

  // Every file of the working folders with its size and time of change.
  QStringList snapshot() const {
    QStringList out;
    // Hidden entries are included so that a dot file such as .machine_id cannot appear unnoticed;
    // folders are listed too.
    QDirIterator it(tmp.path() + "/appdata", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo fi(it.next());
      out << fi.filePath() + "|" + QString::number(fi.size()) + "|" +
                 QString::number(fi.lastModified().toMSecsSinceEpoch());
    }
    // The iterator promises no order, so two unsorted lists of the same folder could differ.
    out.sort();
    return out;
  }

  // The process and every process below it.
  static std::vector<pid_t> family_of(pid_t root) {
    // Works level by level: with 100 the parent of 101 and 101 the parent of 102, the list grows
    // from 100 to 100, 101 and then 100, 101, 102. The loop goes by index because push_back may
    // move the vector's storage, and it ends when the last entry has no children.
    std::vector<pid_t> out{root};
    for (std::size_t i = 0; i < out.size(); ++i) {
      for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        // /proc also holds folders such as self that are no process numbers; the conversion flag
        // filters them out.
        bool is_pid = false;
        const pid_t pid = name.toInt(&is_pid);
        if (is_pid && parent_of(pid) == out[i]) out.push_back(pid);
      }
    }
    return out;
  }

  // Field 4 of /proc/<pid>/stat is the parent, field 3 the state; the name in
  // parentheses before them may hold spaces.
  static QStringList stat_fields(pid_t pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QString text = QString::fromUtf8(f.readAll());
    // Searching for the last parenthesis copes with a name that contains one itself. From "42 (my
    // app) S 7 1" the text after it is "S 7 1", so index 0 is the state and index 1 the parent, 7.
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
  }
  static pid_t parent_of(pid_t pid) {
    const QStringList f = stat_fields(pid);
    // A process that ended between listing and reading yields no fields; -1 matches no number in
    // the family list.
    return f.size() > 1 ? static_cast<pid_t>(f[1].toInt()) : -1;
  }
  static bool all_stopped(const std::vector<pid_t>& pids) {
    for (pid_t pid : pids) {
      const QStringList f = stat_fields(pid);
      if (!f.isEmpty() && f[0] != QStringLiteral("T")) return false;  // gone counts as still
    }
    return true;
  }

  QTemporaryDir tmp;
};

TEST_F(ProgramTest, ReachesTheShownMainWindowAndQuitsWithZeroWhenAsked) {
  QProcess p;
  start(p);
  QString out;
  ASSERT_TRUE(wait_for_output(p, QStringLiteral("====== [启动诊断] 主界面已显示 ======"), out)) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("[中文化] 弹窗标准按钮已切换为中文")));
  EXPECT_TRUE(out.contains(QStringLiteral("====== [启动诊断] 主界面构建完成，耗时: ")));
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0);
  // A normal exit with 0 is not enough: the run must not have written a crash log either.
  EXPECT_FALSE(QFile::exists(tmp.path() + "/appdata/VelMoran/crash_log.txt"));
}

TEST_F(ProgramTest, ASecondInstanceSaysSoEndsWithZeroAndWritesNothing) {
  QProcess first;
  start(first);
  QString out;
  ASSERT_TRUE(wait_for_output(first, QStringLiteral("主界面已显示"), out)) << out.toStdString();
  // The first instance and its helper processes are held still while the second one
  // runs, so whatever changes in the folder meanwhile is the second instance's doing.
  const std::vector<pid_t> held = family_of(static_cast<pid_t>(first.processId()));
  for (pid_t pid : held) ::kill(pid, SIGSTOP);
  // kill returns once the signal is sent, not once the target has stopped. A snapshot taken too
  // early could still miss a write by the first instance.
  ASSERT_TRUE(test::wait_until([&] { return all_stopped(held); }, 30000));
  const QStringList before = snapshot();
  QProcess second;
  start(second);
  // The first instance is frozen and cannot answer, so the second has to notice it without any
  // reply and still end by itself.
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("澜帆已经在运行，请勿重复打开。")));
  EXPECT_EQ(snapshot().join('\n').toStdString(), before.join('\n').toStdString());
  // A stopped process does not act on SIGTERM until it is continued, so this must come before
  // terminate.
  for (pid_t pid : held) ::kill(pid, SIGCONT);
  EXPECT_EQ(first.state(), QProcess::Running);  // the running instance is not disturbed
  first.terminate();
  ASSERT_TRUE(first.waitForFinished(20000));
  EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(ProgramTest, ConsentNotGivenEndsWithZeroAndSavesNothing) {
  QFile::remove(tmp.path() + "/appdata/VelMoran/config/config.json");
  QProcess p;
  start(p);
  QString out;
  // The consent dialog is up once the look is set; being asked to quit answers it with a refusal.
  ASSERT_TRUE(wait_for_output(p, QStringLiteral("[中文化] 弹窗标准按钮已切换为中文"), out)) << out.toStdString();
  // The condition is never true, so this is a plain pause of 300 ms that gives the dialog time to
  // open after the line was printed.
  test::wait_until([] { return false; }, 300);
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 0);
  out += QString::fromUtf8(p.readAllStandardOutput());
  // The output was read to the end first, so the missing line means the main window was never
  // begun, not that it was still to be read.
  EXPECT_FALSE(out.contains(QStringLiteral("开始构建主界面")));
  QFile cfg(tmp.path() + "/appdata/VelMoran/config/config.json");
  // The file was deleted at the start of the test, so the program wrote it anew; what counts is
  // that the refusal left no consent in it.
  ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));  // the defaults of a first start
  EXPECT_FALSE(cfg.readAll().contains("legal_accepted_v1"));
}

TEST_F(ProgramTest, ADatabaseWhoseIdentityIsLostStopsWithOneBeforeTheSettings) {
  QFile::remove(tmp.path() + "/appdata/VelMoran/config/config.json");
  QDir(tmp.path()).mkpath("appdata/VelMoran/data");
  QFile db(tmp.path() + "/appdata/VelMoran/data/velmoran.db");
  ASSERT_TRUE(db.open(QIODevice::WriteOnly));
  // The content need not be a real database: the file being there while .machine_id is missing is
  // enough to stop the start.
  db.write("an old customer database");
  db.close();
  QProcess p;
  start(p);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("检测到旧数据库，但本机密钥丢失！")));
  // The test removed this file itself. Its absence shows that the stop came before default
  // settings were written, and the next line that no new identity was made for the old data.
  EXPECT_FALSE(QFile::exists(tmp.path() + "/appdata/VelMoran/config/config.json"));
  EXPECT_FALSE(QFile::exists(tmp.path() + "/appdata/VelMoran/data/.machine_id"));
}

}  // namespace
}  // namespace vm
