// The load sequence: working folder, database key, settings, theme, organizer name,
// the edition's schedules and dictionaries.
#include <QDir>
#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>

#include "exhibitions/dictionaries.h"
#include "app/app_main.h"
#include "app/load_sequence.h"
#include "core/settings.h"
#include "core/themes.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Runs the program's load with stub hooks and checks what it leaves in the settings file, the
// theme and the two global dictionaries. Most tests write a settings file, fill a StartupHooks
// with lambdas that record their calls, and then call run_load_sequence; one goes through run_app
// to see the exit code, and one calls load_edition_after_guide on a CONFIG set in memory. Hooks
// left unset belong to steps the test does not look at.
class LoadSequenceTest : public test::WorkFolderTest {
 protected:
  void SetUp() override { qputenv("VELMORAN_DEV_RUN", "1"); }
  // The theme and both dictionaries outlive a test, so a "dark" theme or a 冷链 category left here
  // would be seen by the next one.
  void TearDown() override {
    qunsetenv("VELMORAN_DEV_RUN");
    pick_theme(QStringLiteral("classic_blue"));
    set_MATRIX_DICT(ojson::object());
    set_INDUSTRY_DICT(empty_show_dict());
  }
  void write_config(const ojson& cfg) { wf.write(CONFIG_PATH, QByteArray::fromStdString(cfg.dump())); }
  ojson saved() const { return ojson::parse(wf.read(CONFIG_PATH).toStdString()); }
};

TEST_F(LoadSequenceTest, FirstStartWritesDefaultsAndLeavesTheEditionOpen) {
  std::vector<std::string> calls;
  StartupHooks h;
  h.get_db_key = [&]() -> std::optional<AppStop> {
    calls.push_back("key");
    EXPECT_FALSE(QFile::exists(CONFIG_PATH));  // the key comes before the settings
    return std::nullopt;
  };
  h.sync_schedules_from_qingke = [&] { calls.push_back("qingke"); };
  h.sync_schedules_from_lantour = [&] { calls.push_back("lantour"); };
  h.load_matrix_dict = [&] { calls.push_back("matrix"); return ojson::object(); };
  run_load_sequence(h);
  // With view_mode still empty no edition is chosen, so neither schedule sync nor the matrix
  // dictionary is asked for, although all three hooks are set.
  EXPECT_EQ(calls, std::vector<std::string>{"key"});
  EXPECT_TRUE(QFile::exists(CONFIG_PATH));
  EXPECT_TRUE(QDir("data").exists());
  EXPECT_TRUE(CONFIG.get_string("view_mode").isEmpty());
  EXPECT_TRUE(CONFIG.get_string("host_company_name").isEmpty());
  EXPECT_EQ((*MATRIX_DICT()), ojson::object());
  EXPECT_EQ((*INDUSTRY_DICT()), empty_show_dict());
}

TEST_F(LoadSequenceTest, LostDatabaseIdentityStopsBeforeTheSettingsAreRead) {
  StartupHooks h;
  h.get_db_key = [] { return std::optional<AppStop>(AppStop{1, "identity lost"}); };
  try {
    run_load_sequence(h);
    // Reached when run_load_sequence returns normally; without this line a sequence that ignored
    // the stop would pass the exit code check unnoticed.
    ADD_FAILURE() << "no stop";
  } catch (const AppStop& s) {
    EXPECT_EQ(s.exit_code, 1);
  }
  EXPECT_FALSE(QFile::exists(CONFIG_PATH));
}

// Before the crash handler is installed, anything thrown ends the start with 1, not an abort.
TEST_F(LoadSequenceTest, AnErrorOfAnyTypeDuringTheLoadEndsTheStartWithOne) {
  // Only the first is a std::exception; the int and the QString get past a handler that catches
  // just that type.
  std::vector<std::function<void()>> throws = {
      [] { throw std::runtime_error("broken"); },
      [] { throw 42; },
      [] { throw QStringLiteral("a string"); },
  };
  for (size_t i = 0; i < throws.size(); ++i) {
    SCOPED_TRACE(i);
    StartupHooks h;
    h.get_db_key = [&]() -> std::optional<AppStop> {
      throws[i]();
      return std::nullopt;
    };
    h.message_box = [](const QString&, const QString&, BoxIcon) {};
    int argc = 1;
    char name[] = "velmoran";
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_app(argc, argv, h), 1);
    testing::internal::GetCapturedStderr();
  }
}

TEST_F(LoadSequenceTest, ProjectEditionFixesTheOrganizerAndLoadsTheCurrentIndustry) {
  write_config({{"view_mode", "project"}, {"theme", "dark"}, {"host_company_name", ""},
                {"current_industry", ""}, {"focus_industries", {"食品展", "车展"}}});
  std::vector<std::string> calls;
  StartupHooks h;
  h.sync_schedules_from_qingke = [&] {
    calls.push_back("qingke");
    // Puts a "synced" category in place before the dictionary is loaded, which shows that the
    // later load has the last word.
    set_INDUSTRY_DICT(ojson{{"categories", {{"synced", ojson::array()}}}});
  };
  h.load_industry_dict = [&](const QString& name) {
    calls.push_back("dict:" + name.toStdString());
    return ojson{{"categories", {{"冷链", ojson::array({"冷库"})}}}};
  };
  run_load_sequence(h);
  // current_industry is empty, so the first of focus_industries, 食品展, is the name asked for; the
  // sync comes before it.
  EXPECT_EQ(calls, (std::vector<std::string>{"qingke", "dict:食品展"}));
  EXPECT_EQ(T().key, QStringLiteral("dark"));
  EXPECT_EQ(saved()["host_company_name"], "青柯集团");
  EXPECT_TRUE((*INDUSTRY_DICT())["categories"].contains("冷链"));
  EXPECT_EQ((*MATRIX_DICT()), ojson::object());
}

TEST_F(LoadSequenceTest, AUserOrganizerNameIsKeptAndNothingIsSaved) {
  write_config({{"view_mode", "industry"}, {"host_company_name", "我的会展公司"}, {"theme", "no_such"}});
  const QByteArray before = wf.read(CONFIG_PATH);
  StartupHooks h;
  int lantour = 0;
  h.sync_schedules_from_lantour = [&] { ++lantour; };
  h.load_matrix_dict = [] { return ojson{{"industries", {{"工业机械", ojson::object()}}}}; };
  run_load_sequence(h);
  // Compared byte for byte: the unknown theme "no_such" falls back to classic_blue in memory, but
  // the file keeps its own value.
  EXPECT_EQ(wf.read(CONFIG_PATH), before);
  EXPECT_EQ(lantour, 1);
  EXPECT_EQ(T().key, QStringLiteral("classic_blue"));
  EXPECT_TRUE((*MATRIX_DICT())["industries"].contains("工业机械"));
  EXPECT_EQ((*INDUSTRY_DICT()), empty_show_dict());
}

TEST_F(LoadSequenceTest, ProjectEditionWithNoIndustryEndsWithEmptyCategories) {
  write_config({{"view_mode", "project"}, {"host_company_name", "青柯集团"}});
  StartupHooks h;
  // The sync leaves a category behind, so the empty result at the end must come from the
  // dictionary hook's answer replacing it.
  h.sync_schedules_from_qingke = [] { set_INDUSTRY_DICT(ojson{{"categories", {{"synced", 1}}}}); };
  h.load_industry_dict = [](const QString& name) {
    EXPECT_TRUE(name.isEmpty());
    return empty_show_dict();
  };
  run_load_sequence(h);
  EXPECT_EQ((*INDUSTRY_DICT()), empty_show_dict());
}

TEST_F(LoadSequenceTest, AfterTheGuideTheProjectIndustryIsTheFirstFocusIndustry) {
  CONFIG.replace(default_config());
  CONFIG.set("view_mode", "project");
  CONFIG.set("focus_industries", ojson::array());
  StartupHooks h;
  // Starts as a non-empty word so that an empty value afterwards proves the hook was called with
  // an empty name, not that it was skipped.
  QString asked = "unset";
  h.load_industry_dict = [&](const QString& name) {
    asked = name;
    return empty_show_dict();
  };
  // A leftover from another edition; loading the project edition has to clear it to an empty
  // object.
  set_MATRIX_DICT(ojson{{"x", 1}});
  load_edition_after_guide(h);
  EXPECT_EQ(asked, QString());
  EXPECT_EQ(CONFIG.get_string("current_industry", "unset"), QString());
  EXPECT_EQ((*INDUSTRY_DICT()), empty_show_dict());
  EXPECT_EQ((*MATRIX_DICT()), ojson::object());
}

}  // namespace
}  // namespace vm
