/*
 * Checks how a start prepares the program's working folder and how resource paths are resolved.
 * Tests put shipped files into an install folder, call init_app_env with that folder, then compare
 * the disk, the current folder and the log. The first argument decides whether anything is
 * released: with false the current folder stays and no base folder appears.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/app_env.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::LogCapture;

namespace {

class AppEnvTest : public vm::test::WorkFolderTest {
 protected:
  QString install() const { return wf.root() + "/install"; }
  // Has to equal the folder init_app_env moves into, since tests compare it with the current path.
  QString base() const { return wf.appdata() + "/VelMoran"; }
  void ship(const QString& rel, const QByteArray& content) const { wf.write(install() + "/" + rel, content); }
};

}  // namespace

TEST_F(AppEnvTest, DevelopmentRunChangesNothing) {
  ship("config/playbook.json", "{}");
  init_app_env(false, install());
  EXPECT_EQ(QDir::currentPath(), wf.work());
  EXPECT_FALSE(QFileInfo::exists(base()));
}

TEST_F(AppEnvTest, FirstStartReleasesWholeFoldersSilently) {
  ship("config/playbook.json", "{\"a\": 1}");
  ship("config/company_dicts/x.json", "[]");
  QDir().mkpath(install() + "/config/empty_dir");
  ship("assets/logo_classic_blue.png", "png");
  LogCapture log;
  init_app_env(true, install());
  EXPECT_EQ(QDir::currentPath(), base());
  EXPECT_EQ(wf.read(base() + "/config/playbook.json"), "{\"a\": 1}");
  EXPECT_TRUE(QFileInfo(base() + "/config/empty_dir").isDir());
  EXPECT_TRUE(QFileInfo::exists(base() + "/assets/logo_classic_blue.png"));
  // A folder that was not shipped is not created empty either.
  EXPECT_FALSE(QFileInfo::exists(base() + "/public_data_hub"));
  EXPECT_FALSE(log.contains("[资源升级] 新增文件: "));
}

TEST_F(AppEnvTest, LaterStartsAddOnlyMissingFiles) {
  ship("config/playbook.json", "shipped v1");
  init_app_env(true, install());
  // The user's edit and the newer shipped copy now both differ from v1, so an overwrite would
  // show.
  wf.write(base() + "/config/playbook.json", "changed by the user");
  ship("config/playbook.json", "shipped v2");
  ship("config/company_dicts/new.json", "new");
  ship("config/removed.json", "back");
  // Capturing begins after the first start, so the count covers the second alone.
  LogCapture log;
  init_app_env(true, install());
  EXPECT_EQ(wf.read(base() + "/config/playbook.json"), "changed by the user");
  EXPECT_EQ(wf.read(base() + "/config/company_dicts/new.json"), "new");
  EXPECT_TRUE(log.contains("[资源升级] 新增文件: company_dicts/new.json"));
  EXPECT_TRUE(log.contains("[资源升级] 新增文件: removed.json"));
  // Two, not three: playbook.json exists already and is neither replaced nor logged.
  EXPECT_EQ(log.count("[资源升级] 新增文件: "), 2);
}

TEST_F(AppEnvTest, EmptyAppDataMeansTheHomeFolder) {
  qputenv("APPDATA", "");
  const QByteArray home = qgetenv("HOME");
  // HOME belongs to the whole process, so the old value is put back below.
  qputenv("HOME", wf.root().toUtf8());
  EXPECT_EQ(working_folder(), wf.root() + "/VelMoran");
  qputenv("HOME", home);
}

TEST_F(AppEnvTest, ResourcePaths) {
  qputenv("VELMORAN_DEV_RUN", "1");
  EXPECT_EQ(get_resource_path("config/playbook.json"), wf.work() + "/config/playbook.json");
  EXPECT_EQ(get_resource_path("/abs/file"), "/abs/file");
  // Without the variable, a relative path no longer resolves against the current work folder.
  qunsetenv("VELMORAN_DEV_RUN");
  EXPECT_TRUE(get_resource_path("config/playbook.json").endsWith("/config/playbook.json"));
  EXPECT_FALSE(get_resource_path("config/playbook.json").startsWith(wf.work()));
}
