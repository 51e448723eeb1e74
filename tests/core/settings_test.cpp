/*
 * Checks loading and saving of the settings file against real files in a work folder. Some tests
 * write raw bytes to CONFIG_PATH, call load_config and compare what it returns with default_config
 * or with the stored values. Others fill the shared CONFIG object, call save_config and read the
 * file back. load_config hands back a value, so a test passes it to CONFIG.replace before it reads
 * or saves through CONFIG. CONFIG outlives a single test, which is why the tests that save begin
 * by replacing its content.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <csignal>
#include <sys/resource.h>
#include <thread>

#include "core/config_store.h"
#include "core/settings.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::LogCapture;
using vm::test::WorkFolderTest;

namespace {

// Searched for as part of a log line and must match the logged wording exactly. If the two drift
// apart, the checks that count it fail, but the ones that expect its absence would pass without
// testing anything.
const char* const LOAD_FAILED = "[配置读取失败] 可能是你刚才手动改 config.json 弄坏了语法：";

// Keeps the iteration order of the object, which the tests on key order take as the order in the
// file.
std::vector<std::string> keys_of(const ojson& o) {
  std::vector<std::string> k;
  for (const auto& [key, v] : o.items()) k.push_back(key);
  return k;
}

class SettingsTest : public WorkFolderTest {
 protected:
  SettingsTest() { QDir().mkpath("config"); }
  // Reads from disk at every call and shows API keys in their stored form, not the plain one. A
  // missing or malformed file makes the parse throw, which fails the test.
  ojson file_json() const { return ojson::parse(wf.read(CONFIG_PATH).toStdString()); }
};

}  // namespace

// No file exists here, so load_config itself has to create it, quietly and with the full set of
// defaults.
TEST_F(SettingsTest, FirstStartWritesTheDefaultsInTableOrder) {
  LogCapture log;
  const ojson cfg = load_config();
  EXPECT_EQ(cfg, default_config());
  const std::vector<std::string> expected = {
      "zhipu_api_key", "deepseek_api_key", "ammo_path", "prompt_path", "remind_days", "theme", "view_mode",
      "current_industry", "current_exhibition", "exhibitions", "last_schedule_check_month", "exhibition_schedules",
      "host_company_name", "model_simple", "model_deep", "model_ocr", "model_vision", "custom_exhibitions",
      "use_system_proxy"};
  EXPECT_EQ(keys_of(file_json()), expected);
  const QByteArray text = wf.read(CONFIG_PATH);
  // The exact bytes are fixed: two spaces of indent, empty containers on one line and no line feed
  // after the last brace.
  EXPECT_TRUE(text.startsWith("{\n  \"zhipu_api_key\": \"\",\n"));
  EXPECT_TRUE(text.contains("\"exhibitions\": [],"));
  EXPECT_TRUE(text.contains("\"exhibition_schedules\": {},"));
  EXPECT_TRUE(text.endsWith("}"));
  EXPECT_TRUE(log.lines().isEmpty());
  // The file can hold API keys, so neither the group nor other users may have the read bit.
  EXPECT_EQ(QFileInfo(CONFIG_PATH).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
}

TEST_F(SettingsTest, LoadMergesDefaultsAndKeepsStoredValues) {
  struct Case {
    const char* file;
    const char* key;
    ojson expected;
  };
  // An unknown theme name, a number and a null fall back to the default theme, while a null under
  // exhibitions is kept as null. Unknown keys such as my_extra survive the merge.
  const Case cases[] = {
      {"{}", "theme", "classic_blue"},
      {R"({"theme": "dark", "my_extra": [1, 2]})", "theme", "dark"},
      {R"({"theme": "dark", "my_extra": [1, 2]})", "my_extra", ojson::array({1, 2})},
      {R"({"theme": "purple"})", "theme", "classic_blue"},
      {R"({"theme": 7})", "theme", "classic_blue"},
      {R"({"theme": null})", "theme", "classic_blue"},
      {R"({"exhibitions": null})", "exhibitions", nullptr},
      {R"({"exhibition_schedules": {"A": "2026.1.1-1.3"}})", "exhibition_schedules", ojson{{"A", "2026.1.1-1.3"}}},
      {R"({"deepseek_api_key": ""})", "deepseek_api_key", ""},
      // Saved by an editor that marks UTF-8 with a byte-order mark.
      {"\xEF\xBB\xBF{\"view_mode\": \"industry\", \"theme\": \"dark\"}", "view_mode", "industry"},
  };
  for (const Case& c : cases) {
    wf.write(CONFIG_PATH, c.file);
    LogCapture log;
    const ojson cfg = load_config();
    EXPECT_EQ(cfg.at(c.key), c.expected) << c.file;
    // Stored keys that are also defaults must not be counted twice: the 19 defaults stay 19, and
    // my_extra makes them 20.
    EXPECT_EQ(cfg.size(), default_config().size() + (QByteArray(c.file).contains("my_extra") ? 1 : 0)) << c.file;
    EXPECT_FALSE(log.contains(LOAD_FAILED)) << c.file;
    // Reading a file that parses must not write it, even when the merge changed a value or added
    // defaults.
    EXPECT_EQ(wf.read(CONFIG_PATH), QByteArray(c.file)) << "the load rewrote " << c.file;
  }
}

TEST_F(SettingsTest, StoredKeysComeFirstThenMissingDefaults) {
  wf.write(CONFIG_PATH, R"({"my_extra": 1, "theme": "dark"})");
  CONFIG.replace(load_config());
  CONFIG.set("added_later", true);
  ASSERT_TRUE(save_config());
  const auto keys = keys_of(file_json());
  EXPECT_EQ(keys[0], "my_extra");
  EXPECT_EQ(keys[1], "theme");
  // The file order wins for my_extra and theme. The missing defaults follow in table order, so
  // zhipu_api_key comes third, and theme is not repeated at its place in the table. A key set
  // later goes to the end.
  EXPECT_EQ(keys[2], "zhipu_api_key");
  EXPECT_EQ(keys.back(), "added_later");
}

TEST_F(SettingsTest, BrokenFilesArePutAsideNeverLost) {
  // Besides syntax errors these hold valid JSON that is no object, files without content, a byte
  // that is not UTF-8, and a theme that is a list or an object. Unlike a theme of 7, such a theme
  // condemns the whole file.
  const QByteArray broken[] = {"[1, 2]", "", "\xEF\xBB\xBF", "{\"theme\": ", R"({"theme": ["dark"]})",
                               R"({"theme": {"a": 1}})", "{\"a\": \"\xff\"}"};
  for (const QByteArray& content : broken) {
    // Frees the name for this round; with the file of the round before still there, the next one
    // would get a numbered name.
    QFile::remove(CONFIG_PATH + ".corrupted");
    wf.write(CONFIG_PATH, content);
    LogCapture log;
    EXPECT_EQ(load_config(), default_config()) << content.toStdString();
    EXPECT_EQ(log.count(LOAD_FAILED), 1) << content.toStdString();
    EXPECT_FALSE(QFileInfo::exists(CONFIG_PATH)) << "nothing is written on the failure path";
    EXPECT_EQ(wf.read(CONFIG_PATH + ".corrupted"), content);
  }
}

TEST_F(SettingsTest, AnOlderPutAsideFileIsKeptAndTheNewOneGetsAFreeName) {
  wf.write(CONFIG_PATH + ".corrupted", "older");
  wf.write(CONFIG_PATH + ".corrupted.1", "older still");
  wf.write(CONFIG_PATH, "{broken");
  EXPECT_EQ(load_config(), default_config());
  EXPECT_EQ(wf.read(CONFIG_PATH + ".corrupted"), "older");
  EXPECT_EQ(wf.read(CONFIG_PATH + ".corrupted.1"), "older still");
  // The plain name and .1 are taken, so the search goes on to .2 and overwrites neither.
  EXPECT_EQ(wf.read(CONFIG_PATH + ".corrupted.2"), "{broken");
}

TEST_F(SettingsTest, SaveWritesTheFileFormatAndModeSource) {
  CONFIG.replace(default_config());
  CONFIG.set("current_industry", "汽配");
  CONFIG.set("config_mode_source", "project");
  ASSERT_TRUE(save_config());
  EXPECT_EQ(file_json().at("config_mode_source"), "project") << "an empty view_mode keeps the source";
  EXPECT_TRUE(wf.read(CONFIG_PATH).contains("\"current_industry\": \"汽配\""));

  CONFIG.set("view_mode", "industry");
  ASSERT_TRUE(save_config());
  // The save updates the source in CONFIG as well as in the file, so memory and disk agree
  // afterwards.
  EXPECT_EQ(CONFIG.get("config_mode_source"), "industry");
  EXPECT_EQ(file_json().at("config_mode_source"), "industry");
}

TEST_F(SettingsTest, ApiKeysArePlainInMemoryAndProtectedInTheFile) {
  CONFIG.replace(default_config());
  CONFIG.set("deepseek_api_key", "sk-live-1234567890abcdef");
  CONFIG.set("zhipu_api_key", "");
  LogCapture log;
  ASSERT_TRUE(save_config());
  const QByteArray text = wf.read(CONFIG_PATH);
  EXPECT_FALSE(text.contains("sk-live-1234567890abcdef"));
  // An empty key stays an empty string and gets no protected form.
  EXPECT_EQ(file_json().at("zhipu_api_key"), "");
  EXPECT_EQ(CONFIG.get("deepseek_api_key"), "sk-live-1234567890abcdef");
  // Looks for the middle of the key, so a line that shows just a part of it is caught too.
  for (const QString& l : log.lines()) EXPECT_FALSE(l.contains("1234567890"));
  EXPECT_EQ(load_config().at("deepseek_api_key"), "sk-live-1234567890abcdef");
}

// A start without the vault key (its folder moved aside) must not cost the saved keys:
// the stored form is written back on every save until the vault is there again.
TEST_F(SettingsTest, KeysThatCannotBeOpenedKeepTheirStoredForm) {
  CONFIG.replace(default_config());
  CONFIG.set("deepseek_api_key", "sk-live-1234567890abcdef");
  ASSERT_TRUE(save_config());
  const ojson stored = file_json().at("deepseek_api_key");
  ASSERT_TRUE(QString::fromStdString(stored.get<std::string>()).startsWith("vault:"));

  const QString vault = wf.xdg_config() + "/VelMoran";
  ASSERT_TRUE(QDir().rename(vault, vault + ".aside"));
  {
    LogCapture log;
    CONFIG.replace(load_config());
    EXPECT_EQ(CONFIG.get("deepseek_api_key"), "");
    ASSERT_TRUE(save_config());
    // The second save shows that the first did not use up the kept form: CONFIG holds an empty key
    // all the while, and writing that would lose the stored one.
    ASSERT_TRUE(save_config());
    EXPECT_EQ(file_json().at("deepseek_api_key"), stored);
    // One load and two saves together may mention the key in one line only.
    EXPECT_EQ(log.count("deepseek_api_key"), 1) << log.lines().join("\n").toStdString();
    for (const QString& l : log.lines()) EXPECT_FALSE(l.contains(QString::fromStdString(stored.get<std::string>())));
  }
  // A vault folder may have been made anew in the meantime, and a rename onto an existing folder
  // would fail.
  QDir(vault).removeRecursively();
  ASSERT_TRUE(QDir().rename(vault + ".aside", vault));
  CONFIG.replace(load_config());
  EXPECT_EQ(CONFIG.get("deepseek_api_key"), "sk-live-1234567890abcdef");

  // A key typed in afterwards replaces the kept form.
  QDir().rename(vault, vault + ".aside");
  CONFIG.replace(load_config());
  CONFIG.set("deepseek_api_key", "sk-new-abcdefghijklmn");
  ASSERT_TRUE(save_config());
  CONFIG.replace(load_config());
  EXPECT_EQ(CONFIG.get("deepseek_api_key"), "sk-new-abcdefghijklmn");
}

TEST_F(SettingsTest, HandWrittenFilesThatParseBadlyOrOddly) {
  // Nested far deeper than any settings file: refused as broken, never a crash.
  std::string deep = "{\"a\": ";
  for (int i = 0; i < 100000; ++i) deep += '[';
  for (int i = 0; i < 100000; ++i) deep += ']';
  deep += "}";
  wf.write(CONFIG_PATH, QByteArray::fromStdString(deep));
  {
    LogCapture log;
    EXPECT_EQ(load_config(), default_config());
    EXPECT_EQ(log.count(LOAD_FAILED), 1);
    EXPECT_TRUE(QFileInfo::exists(CONFIG_PATH + ".corrupted"));
  }
  // A plain key in a file that does not parse is masked in the failure line.
  wf.write(CONFIG_PATH, R"({"deepseek_api_key": "sk-live-1234567890abcdef)");
  {
    LogCapture log;
    EXPECT_EQ(load_config(), default_config());
    ASSERT_EQ(log.count(LOAD_FAILED), 1);
    for (const QString& l : log.lines()) EXPECT_FALSE(l.contains("1234567890")) << l.toStdString();
  }
  // A key written as a number is taken as its text and saves again.
  wf.write(CONFIG_PATH, R"({"deepseek_api_key": 12345678, "zhipu_api_key": "plain-zhipu-key"})");
  CONFIG.replace(load_config());
  EXPECT_EQ(CONFIG.get("deepseek_api_key"), "12345678");
  EXPECT_EQ(CONFIG.get("zhipu_api_key"), "plain-zhipu-key");
  ASSERT_TRUE(save_config());
  CONFIG.replace(load_config());
  EXPECT_EQ(CONFIG.get("deepseek_api_key"), "12345678");
}

TEST_F(SettingsTest, FailedSaveKeepsTheOldFileAndTheNextSaveSucceeds) {
  CONFIG.replace(default_config());
  ASSERT_TRUE(save_config());
  const QByteArray before = wf.read(CONFIG_PATH);
  // A folder where the temporary file must go refuses the write, also for root.
  QDir().mkpath(CONFIG_PATH + ".tmp");
  CONFIG.set("theme", "dark");
  LogCapture log;
  EXPECT_FALSE(save_config());
  EXPECT_TRUE(log.contains("🔥🔥🔥 严重警告：配置文件保存失败！"));
  EXPECT_EQ(wf.read(CONFIG_PATH), before);
  QDir().rmdir(CONFIG_PATH + ".tmp");
  // A stale temporary file, unlike a folder of that name, must be overwritten and not block the
  // save.
  wf.write(CONFIG_PATH + ".tmp", "leftover");
  EXPECT_TRUE(save_config());
  // The theme was set before the failed save and is not set again, so CONFIG must have kept it.
  EXPECT_EQ(file_json().at("theme"), "dark");
}

TEST_F(SettingsTest, ASaveOnAFullDiskLeavesNoTemporaryFile) {
  CONFIG.replace(default_config());
  ASSERT_TRUE(save_config());
  const QByteArray before = wf.read(CONFIG_PATH);
  // A file-size limit stands in for a full disk: the write fails part-way.
  struct rlimit old_limit {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error that
  // save_config can handle.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = old_limit;
  // Lowers the soft limit alone, since a lowered hard limit could not be raised again without
  // privileges. 64 bytes is far less than the settings text.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  CONFIG.set("theme", "dark");
  const bool saved = save_config();
  // The limit holds for the whole process, so it is lifted before any check can print or write.
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(wf.read(CONFIG_PATH), before);
  EXPECT_FALSE(QFileInfo::exists(CONFIG_PATH + ".tmp"));
}

TEST_F(SettingsTest, SaveOfAnInvalidValueFailsCleanly) {
  CONFIG.replace(default_config());
  ASSERT_TRUE(save_config());
  const QByteArray before = wf.read(CONFIG_PATH);
  // These bytes are not UTF-8 and the JSON library throws when it writes them out; the save has to
  // turn that into false and leave the old file as it was.
  CONFIG.set("bad", std::string("\xff\xfe"));
  EXPECT_FALSE(save_config());
  EXPECT_EQ(wf.read(CONFIG_PATH), before);
}

TEST_F(SettingsTest, ConcurrentSavesAreSerialised) {
  CONFIG.replace(default_config());
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([i] {
      for (int j = 0; j < 20; ++j) {
        CONFIG.set("counter_" + std::to_string(i), j);
        EXPECT_TRUE(save_config());
      }
    });
  for (auto& t : threads) t.join();
  const ojson saved = file_json();
  // Each thread sets its counter before it saves, so the last file written must hold 19 for all
  // eight. A save that took its copy of CONFIG early and wrote it late would put an older number
  // back.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(saved.at("counter_" + std::to_string(i)), 19);
}
