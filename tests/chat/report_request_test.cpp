// The report request's system messages: the merge, the show line and the identity.
#include <gtest/gtest.h>

#include "chat/report_request.h"
#include "core/config_store.h"
#include "support/log_capture.h"

namespace vm {
namespace {

ojson sys(const char* c) { return {{"role", "system"}, {"content", c}}; }
ojson user(const char* c) { return {{"role", "user"}, {"content", c}}; }

TEST(MergeSystemMessages, FoldsEverySystemMessageToTheFront) {
  struct Case {
    const char* name;
    ojson in, out;
  };
  const std::vector<Case> cases = {
      {"single system kept as is", ojson::array({sys("  A  "), user("q")}), ojson::array({sys("  A  "), user("q")})},
      {"blank one left out", ojson::array({sys(" A "), sys("   "), user("q")}), ojson::array({sys("A"), user("q")})},
      {"late system moved", ojson::array({sys("A"), sys("B"), user("q"), sys("C")}),
       ojson::array({sys("A\n\nB\n\nC"), user("q")})},
      {"all blank", ojson::array({sys(" "), sys("")}), ojson::array({sys("")})},
      {"empty list", ojson::array(), ojson::array()},
  };
  for (const Case& c : cases) EXPECT_EQ(_merge_system_messages(c.in), c.out) << c.name;

  test::LogCapture log;
  const ojson odd = ojson::array({sys("A"), 42, sys("B")});
  EXPECT_EQ(_merge_system_messages(odd), odd);
  EXPECT_TRUE(log.contains(QStringLiteral("[system合并跳过] ")));
}

TEST(FactShowLine, FollowsTheShowInFocus) {
  struct Case {
    ojson show, schedules;
    QString line;
  };
  const std::vector<Case> cases = {
      {nullptr, nullptr, QStringLiteral("5. 本届展会名称：未定｜档期：待公布（可写“待公布”，不准推算）\n")},
      {"雅加达机床展", ojson::object(),
       QStringLiteral("5. 本届展会名称：雅加达机床展｜档期：待公布（可写“待公布”，不准推算）\n")},
      {"雅加达机床展", {{"雅加达机床展", ""}},
       QStringLiteral("5. 本届展会名称：雅加达机床展｜档期：待公布（可写“待公布”，不准推算）\n")},
      {"雅加达机床展", {{"雅加达机床展", "10月8-11日"}},
       QStringLiteral("5. 本届展会名称与档期（以此为准，不得改写）：雅加达机床展｜档期：10月8-11日\n")},
  };
  for (const Case& c : cases) {
    CONFIG.set("current_exhibition", c.show);
    CONFIG.set("exhibition_schedules", c.schedules);
    EXPECT_EQ(_pipeline_fact_show_line(), c.line);
  }
  CONFIG.erase("current_exhibition");
  CONFIG.erase("exhibition_schedules");
}

TEST(Identity, NamesOrganizerAndSalesperson) {
  struct Case {
    QString organizer;
    ojson sales;
    QString line;
  };
  const std::vector<Case> cases = {
      {QString(), nullptr, QStringLiteral("主办方简称：展会主办方")},
      {QStringLiteral("  澜帆 "), "   ", QStringLiteral("主办方简称：澜帆")},
      {QStringLiteral("澜帆"), "小李", QStringLiteral("主办方简称：澜帆｜销售：小李")},
  };
  for (const Case& c : cases) {
    CONFIG.set("sales_name", c.sales);
    ojson list = ojson::array({sys("prompt"), user("q")});
    _pipeline_inject_identity(list, c.organizer);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], sys("prompt"));
    const QString text = QString::fromStdString(list[1]["content"].get<std::string>());
    EXPECT_EQ(text.split('\n').value(1), c.line);
  }
  CONFIG.erase("sales_name");
  ojson empty = ojson::array();
  _pipeline_inject_identity(empty, {});
  EXPECT_EQ(empty.size(), 1u);
}

}  // namespace
}  // namespace vm
