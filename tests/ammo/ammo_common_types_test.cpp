// The common material tag and types, read afresh from the shipped table on every call.
#include <QFile>
#include <gtest/gtest.h>

#include "ammo/ammo_common_types.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Writes one table shape after another to AMMO_COMMON_TYPES_PATH, loads each and compares the tag,
// the types and whether a read failure was logged.
class AmmoCommonTypesTest : public test::WorkFolderTest {};

TEST_F(AmmoCommonTypesTest, TableShapesGiveTagTypesOrDefaults) {
  struct Case {
    const char* file;  // nullptr: no file
    QString tag;
    QStringList types;
    // Valid JSON of the wrong shape is logged, while a missing file and unparsable text give the
    // same defaults without this message.
    bool logged;
  } cases[] = {
      {nullptr, QStringLiteral("通用"), {}, false},
      {R"({"common_tag": "", "common_types": [" 政策 ", "", "  "]})", QStringLiteral("通用"), {QStringLiteral("政策")}, false},
      {R"({"common_tag": "   "})", QString(), {}, false},
      {R"({"common_tag": " 公共 ", "common_types": ["展位", "展位", 3]})", QStringLiteral("公共"),
       {QStringLiteral("展位"), QStringLiteral("展位"), QStringLiteral("3")}, false},
      {R"(["a list"])", QStringLiteral("通用"), {}, true},
      {R"({"common_types": "not a list"})", QStringLiteral("通用"), {}, true},
      {"{ broken", QStringLiteral("通用"), {}, false},
  };
  // The default tag replaces an empty string before trimming, so "" gives 通用 but "   " ends up
  // empty. Types are trimmed and blanks dropped, yet duplicates stay and the number 3 becomes "3".
  for (const Case& c : cases) {
    QFile::remove(AMMO_COMMON_TYPES_PATH);
    if (c.file) wf.write(AMMO_COMMON_TYPES_PATH, c.file);
    test::LogCapture log;
    const AmmoCommonTypes got = load_ammo_common_types();
    EXPECT_EQ(got.tag, c.tag) << (c.file ? c.file : "no file");
    EXPECT_EQ(got.types, c.types) << (c.file ? c.file : "no file");
    EXPECT_EQ(log.contains(QStringLiteral("[通用类目] 读取失败 ")), c.logged) << (c.file ? c.file : "no file");
  }
}

}  // namespace
}  // namespace vm
