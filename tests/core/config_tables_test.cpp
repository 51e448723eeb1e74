/*
 * Checks the codec that turns a JSON table into its twin text, the reader that chooses between a
 * plain table and its .bin twin, the loaders that keep their result, and the theme table. Plain
 * files, twins and reader meet through relative config/ paths in the fixture's working folder. Bad
 * input shows in two ways: the codec throws std::runtime_error, while the table reader returns an
 * empty object and logs a line.
 */
#include <gtest/gtest.h>

#include <QFile>

#include "core/config_tables.h"
#include "core/themes.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

using namespace vm;
using vm::test::LogCapture;
using vm::test::WorkFolderTest;

TEST_F(WorkFolderTest, TwinCodecRoundTrips) {
  // The emoji takes two UTF-16 units, so the round trip also shows that the reversal inside the
  // codec keeps such a pair whole.
  const QString json = QStringLiteral("{\"名\": \"😀 show\"}");
  EXPECT_EQ(decode_cfg_twin(encode_cfg_twin(json)), json);
  EXPECT_THROW(decode_cfg_twin(QStringLiteral("*not base64*")), std::runtime_error);
}

TEST(TwinCodec, SkipForeignReadingDropsOtherCharactersAndWantsPadding) {
  // "AB" reversed is "BA", whose Base64 is "QkE=".
  struct Case {
    const char* twin;
    const char* text;  // nullptr: an error
  };
  // Padding has to complete the last group: "Qk=" has two data characters and would need two
  // signs, "QkE" has three and lacks its one. What follows complete padding is ignored, as in
  // "QkE=trailing".
  const Case cases[] = {
      {"QkE=", "AB"},
      {"Qk\r\nE=\n", "AB"},
      {"\xEF\xBB\xBF QkE=", "AB"},
      {"QkE=trailing", "AB"},
      {"QkE", nullptr},
      {"Qk=", nullptr},
      {"Q", nullptr},
      {"", ""},
      {"/w==", nullptr},  // decodes to a byte that is not UTF-8
  };
  for (const Case& c : cases) {
    const QString twin = QString::fromUtf8(c.twin);
    if (c.text) {
      EXPECT_EQ(decode_cfg_twin(twin, TwinBase64::SkipForeign), QString::fromUtf8(c.text)) << c.twin;
    } else {
      EXPECT_THROW(decode_cfg_twin(twin, TwinBase64::SkipForeign), std::runtime_error) << c.twin;
    }
  }
  // The strict reading of the tables stays as it was.
  EXPECT_THROW(decode_cfg_twin(QStringLiteral("Qk\nE="), TwinBase64::Strict), std::runtime_error);
}

TEST_F(WorkFolderTest, ReadTablePrefersTheTwin) {
  struct Case {
    const char* plain;  // nullptr: no plain file
    const char* twin;   // nullptr: no twin; "!" a broken twin
    ojson expected;
    bool logs;
  };
  // A broken twin does not fall back to the plain file: the fourth row has a good plain table, yet
  // expects an empty object and a log line. A table holding null or [] comes back as that value
  // without a report, while a byte order mark before the braces counts as a read error.
  const Case cases[] = {
      {nullptr, nullptr, ojson::object(), false},
      {R"({"a": 1})", nullptr, ojson{{"a", 1}}, false},
      {R"({"a": 1})", R"({"b": 2})", ojson{{"b", 2}}, false},
      {R"({"a": 1})", "!", ojson::object(), true},
      {"null", nullptr, nullptr, false},
      {"[]", nullptr, ojson::array(), false},
      {"\xEF\xBB\xBF{}", nullptr, ojson::object(), true},
      {"{bad", nullptr, ojson::object(), true},
  };
  for (const Case& c : cases) {
    // Both go first, because a twin left by the previous row would win over this row's plain
    // table.
    QFile::remove("config/t.json");
    QFile::remove("config/t.json.bin");
    if (c.plain) wf.write("config/t.json", c.plain);
    if (c.twin)
      wf.write("config/t.json.bin", QByteArray(c.twin) == "!" ? QByteArray("%%%")
                                                               : ("  " + encode_cfg_twin(c.twin).toLatin1() + "\n"));
    LogCapture log;
    EXPECT_EQ(_read_cfg_json("config/t.json"), c.expected) << (c.plain ? c.plain : "-");
    EXPECT_EQ(log.count("[配置表读取失败] t.json: "), c.logs ? 1 : 0) << (c.plain ? c.plain : "-");
  }
  LogCapture log;
  _read_cfg_json("config\\sub\\u.json");
  wf.write("config/w.json", "{bad");
  _read_cfg_json("config/w.json");
  EXPECT_TRUE(log.contains("[配置表读取失败] w.json: "));
}

TEST_F(WorkFolderTest, PlaybookIsReadOncePerRun) {
  wf.write("config/playbook.json", R"({"playbooks": {"x": 1}})");
  const ojson first = load_playbook();
  // With the file gone, the second load can only match if it comes from memory.
  QFile::remove("config/playbook.json");
  EXPECT_EQ(load_playbook(), first);
  EXPECT_EQ(first.at("playbooks").at("x"), 1);
  // A missing table is cached as empty too.
  EXPECT_EQ(load_show_prices(), ojson::object());
  // Written after the first load, so its row must stay unseen.
  wf.write("config/show_prices.json", R"({"p": 1})");
  EXPECT_EQ(load_show_prices(), ojson::object());
}

TEST(Themes, TableAndPick) {
  ASSERT_EQ(THEMES().size(), 3);
  for (const Theme& t : THEMES()) EXPECT_EQ(t.entries.size(), 21);
  EXPECT_EQ(THEMES()[1].key, QStringLiteral("dark"));
  // T() and status_color() both follow the picked theme, so the dark colours below hold only after
  // this call; an unknown status gets a default colour.
  pick_theme(QStringLiteral("dark"));
  EXPECT_EQ(T()[QStringLiteral("bg_main")], QStringLiteral("#121316"));
  EXPECT_EQ(status_color(QStringLiteral("跟进中")), QStringLiteral("#10B981"));
  EXPECT_EQ(status_color(QStringLiteral("未知")), QStringLiteral("#E3E2E6"));
  pick_theme(QStringLiteral("classic_blue"));
  EXPECT_EQ(T()[QStringLiteral("name")], QStringLiteral("经典蓝"));
}
