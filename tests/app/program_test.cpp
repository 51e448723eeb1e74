// The real program, started in a temporary working folder.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "support/modal_helpers.h"

namespace vm {
namespace {

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    QDir(tmp.path()).mkpath("appdata/VelMoran/config");
    QDir(tmp.path()).mkpath("rt");
    QFile::setPermissions(tmp.path() + "/rt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile cfg(tmp.path() + "/appdata/VelMoran/config/config.json");
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(R"({"legal_accepted_v1": true, "view_mode": "industry", "focus_industries": ["工业机械"],
                  "deepseek_api_key": "sk-test-ds", "zhipu_api_key": "zp-test"})");
  }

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
    QDirIterator it(tmp.path() + "/appdata", QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QFileInfo fi(it.next());
      out << fi.filePath() + "|" + QString::number(fi.size()) + "|" +
                 QString::number(fi.lastModified().toMSecsSinceEpoch());
    }
    out.sort();
    return out;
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
  EXPECT_FALSE(QFile::exists(tmp.path() + "/appdata/VelMoran/crash_log.txt"));
}

TEST_F(ProgramTest, ASecondInstanceSaysSoEndsWithZeroAndWritesNothing) {
  QProcess first;
  start(first);
  QString out;
  ASSERT_TRUE(wait_for_output(first, QStringLiteral("主界面已显示"), out)) << out.toStdString();
  // The first instance's own background writes (schema run, backup) end first.
  QStringList before = snapshot();
  for (int i = 0; i < 40; ++i) {
    test::wait_until([] { return false; }, 250);
    const QStringList now = snapshot();
    if (now == before) break;
    before = now;
  }
  QProcess second;
  start(second);
  ASSERT_TRUE(second.waitForFinished(30000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(second.readAllStandardError()).contains(QStringLiteral("澜帆已经在运行，请勿重复打开。")));
  EXPECT_EQ(snapshot().join('\n').toStdString(), before.join('\n').toStdString());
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
  test::wait_until([] { return false; }, 300);
  p.terminate();
  ASSERT_TRUE(p.waitForFinished(20000));
  EXPECT_EQ(p.exitCode(), 0);
  out += QString::fromUtf8(p.readAllStandardOutput());
  EXPECT_FALSE(out.contains(QStringLiteral("开始构建主界面")));
  QFile cfg(tmp.path() + "/appdata/VelMoran/config/config.json");
  ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));  // the defaults of a first start
  EXPECT_FALSE(cfg.readAll().contains("legal_accepted_v1"));
}

TEST_F(ProgramTest, ADatabaseWhoseIdentityIsLostStopsWithOneBeforeTheSettings) {
  QFile::remove(tmp.path() + "/appdata/VelMoran/config/config.json");
  QDir(tmp.path()).mkpath("appdata/VelMoran/data");
  QFile db(tmp.path() + "/appdata/VelMoran/data/velmoran.db");
  ASSERT_TRUE(db.open(QIODevice::WriteOnly));
  db.write("an old customer database");
  db.close();
  QProcess p;
  start(p);
  ASSERT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 1);
  EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("检测到旧数据库，但本机密钥丢失！")));
  EXPECT_FALSE(QFile::exists(tmp.path() + "/appdata/VelMoran/config/config.json"));
  EXPECT_FALSE(QFile::exists(tmp.path() + "/appdata/VelMoran/data/.machine_id"));
}

}  // namespace
}  // namespace vm
