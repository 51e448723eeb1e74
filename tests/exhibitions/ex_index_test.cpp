// The organizer exhibition index and the intel industry key of the project edition.
#include <gtest/gtest.h>

#include "exhibitions/dictionaries.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/exh_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::ev;

class ExIndexTest : public test::ExhTest {
 protected:
  void schedule(const ojson& industries) {
    write_twin(QINGKE_SCHEDULE_PATH, ojson{{"industries", industries}});
    _reset_schedule_caches();
  }
  // A schedule in which one show is listed under two industries.
  void usual_schedule() {
    schedule({{" 工业/机床展 ", {{"events", {ev("第十二届中国（上海）国际机床展览会", "2027.3.10-3.13"),
                                          ev("越南国际机床展", "2027.7.7-7.9")}}}},
              {"食品饮料展", {{"events", {ev("上海国际食品饮料展", "2027.5.1-5.3"),
                                         ev("中国（上海）国际机床展览会", "2027.3.10-3.13")}}}},
              {"家居建材展", {{"events", {ev("无日期家具展", ""), ev("", "2027.1.1-1.2")}}}}});
  }
};

TEST_F(ExIndexTest, IndexKeepsScheduleOrderAndSkipsEventsWithoutNameOrDate) {
  const ojson org = {{"A", {{"events", {ev(" 上海机床展 ", " 2027.3.1-3.3 "), ev("无日期", ""), ev("", "2027.1.1")}}}},
                     {"B", ojson::object()},
                     {"C", {{"brand", "x"}}},
                     {"D", {{"events", {ev("上海机床展", "2027.3.1-3.3"), {{"name", 0}, {"date", "2027.1.1"}}}}}}};
  const ExIndex idx = _radar_ex_index(org);
  ASSERT_EQ(idx.size(), 2u);
  EXPECT_EQ(idx[0].industry, QStringLiteral("A"));
  EXPECT_EQ(idx[0].name, QStringLiteral("上海机床展"));
  EXPECT_EQ(idx[0].date, QStringLiteral("2027.3.1-3.3"));
  EXPECT_EQ(idx[0].norm, QStringLiteral("上海机床展"));
  EXPECT_EQ(idx[0].grams, _ex_grams(QStringLiteral("上海机床展")));
  EXPECT_EQ(idx[1].industry, QStringLiteral("D"));
  EXPECT_TRUE(_radar_ex_index(ojson()).empty());
  EXPECT_TRUE(_radar_ex_index(ojson::object()).empty());
}

TEST_F(ExIndexTest, MalformedSchedulesMakeTheIndexFail) {
  const std::vector<ojson> bad = {
      {{"A", "not a node"}},
      {{"A", {{"events", "not a list"}}}},
      {{"A", {{"events", {1, 2}}}}},
      {{"A", {{"events", {ojson()}}}}},
      {{"A", {{"events", {{{"name", 5}, {"date", "2027.1.1"}}}}}}},
      {{"A", {{"events", {{{"name", "展"}, {"date", ojson::array({1})}}}}}}},
      ojson::array({1}),
  };
  for (const ojson& org : bad) EXPECT_THROW(_radar_ex_index(org), std::runtime_error) << org.dump();
}

TEST_F(ExIndexTest, IndustryKeyFollowsTheProjectSchedule) {
  usual_schedule();
  struct Case {
    const char* mode;  // nullptr: no setting
    std::optional<QString> ex, ind;
    QString want;
  };
  const std::vector<Case> cases = {
      {"industry", "中国国际机床展览会", " 五金 ", "五金"},
      {"custom", "中国国际机床展览会", "五金", "五金"},
      {"", "中国国际机床展览会", "五金", "五金"},  // an empty mode is another edition
      {" Project ", "中国国际机床展览会", "五金", "工业/机床展"},
      {nullptr, "中国国际机床展览会", "五金", "工业/机床展"},
      {"project", "", " 五金 ", "五金"},
      {"project", "   ", "五金", "五金"},
      // Listed under two industries with the same score: the first in schedule order.
      {"project", "上海国际机床展览会", "x", "工业/机床展"},
      {"project", "上海食品饮料展", "x", "食品饮料展"},
      {"project", "完全无关的名字", " 五金 ", "五金"},
      {"project", "完全无关的名字", "", ""},
      {"project", "无日期家具展", "五金", "五金"},
  };
  CONFIG.set("current_industry", "设置里的行业");
  for (const Case& c : cases) {
    if (c.mode) CONFIG.set("view_mode", c.mode);
    else CONFIG.erase("view_mode");
    EXPECT_EQ(intel_industry_key(c.ex, c.ind), c.want) << (c.mode ? c.mode : "(none)") << " " << c.ex->toStdString();
  }
  // Places differ: no match however many trade words are shared.
  schedule({{"工业/机床展", {{"events", {ev("越南国际机床展", "2027.7.7-7.9")}}}}});
  CONFIG.set("view_mode", "project");
  EXPECT_EQ(intel_industry_key(QStringLiteral("印尼国际机床展"), QStringLiteral("五金")), QStringLiteral("五金"));
  EXPECT_EQ(intel_industry_key(QStringLiteral("越南机床展"), QStringLiteral("五金")), QStringLiteral("工业/机床展"));
}

// A show's customers meet the rows filed under a key when their own industry is that key
// or maps to it with the show: every industry of a scheduled show in the project
// edition, the key alone elsewhere.
TEST_F(ExIndexTest, CustomersMeetTheKeyTheirIndustryMapsTo) {
  usual_schedule();
  struct Case {
    const char* mode;
    const char* ex;
    const char* key;
    const char* industry;
    bool meets;
  };
  const Case cases[] = {
      {"project", "中国国际机床展览会", "工业/机床展", "工业/机床展", true},
      {"project", "中国国际机床展览会", "工业/机床展", "青机展（工业机床）", true},  // the window's own words
      {"project", "中国国际机床展览会", "工业/机床展", "", true},
      // The show's rows filed under another key than the show's own: only that key.
      {"project", "中国国际机床展览会", "食品饮料展", "食品饮料展", true},
      {"project", "中国国际机床展览会", "食品饮料展", "青机展（工业机床）", false},
      // Not in the schedule: the rows are filed under the working industry itself.
      {"project", "完全无关的名字", "青机展（工业机床）", "青机展（工业机床）", true},
      {"project", "完全无关的名字", "青机展（工业机床）", "工业/机床展", false},
      {"industry", "中国国际机床展览会", "工业机械 (IME)", "工业机械 (IME)", true},
      {"industry", "中国国际机床展览会", "工业机械 (IME)", "工业/机床展", false},
      // The industry edition's two names of one focus industry meet each other's rows.
      {"industry", "中国国际机床展览会", "工业机械", "工业机械 (IME)", true},
      {"industry", "中国国际机床展览会", "工业机械 (IME)", "工业机械", true},
      {"industry", "中国国际机床展览会", "工业机械", " 工业机械 (IME) ", true},
      {"industry", "中国国际机床展览会", "工业机械", "电力新能源 (PNE)", false},
      {"industry", "中国国际机床展览会", "工业机械", "", false},
  };
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"电力新能源 (PNE)": {}, "工业机械 (IME)": {}}})J"));
  CONFIG.set("focus_industries", ojson::array({"工业机械"}));
  for (const Case& c : cases) {
    CONFIG.set("view_mode", c.mode);
    IntelIndustryMatch match(QString::fromUtf8(c.ex), QString::fromUtf8(c.key));
    // Asked twice: the second answer comes from what the first decided.
    for (int round = 0; round < 2; ++round)
      EXPECT_EQ(match.accepts(QString::fromUtf8(c.industry)), c.meets) << c.mode << " " << c.ex << " " << c.key << " "
                                                                        << c.industry;
  }
  _reset_dictionaries();
}

// The names a read of intel rows binds for the working industry, and how it compares one
// row's: the industry edition's both names of a focus industry, every other edition (and
// a name that is no focus industry's) the name alone.
TEST_F(ExIndexTest, IntelReadsTakeTheIndustryByEachOfItsNamesInTheIndustryEditionOnly) {
  struct Case {
    const char* mode;
    const char* working;
    const char* names;  // of(working), joined by "|"
    const char* stored;
    bool same;
  };
  const Case cases[] = {
      {"industry", "工业机械", "工业机械|工业机械 (IME)", "工业机械 (IME)", true},
      {"industry", "工业机械 (IME)", "工业机械|工业机械 (IME)", "工业机械", true},
      {"industry", "工业机械", "工业机械|工业机械 (IME)", "电力新能源 (PNE)", false},
      {"industry", "宠物用品", "宠物用品", "宠物用品", true},
      {"industry", "", "", "工业机械", false},
      // The project edition as before, focus industries or not.
      {"project", "工业机械", "工业机械", "工业机械 (IME)", false},
      {"project", "工业机械 (IME)", "工业机械 (IME)", "工业机械", false},
      {"project", "工业/机床展", "工业/机床展", "工业/机床展", true},
      {"", "工业机械", "工业机械", "工业机械 (IME)", false},
  };
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"电力新能源 (PNE)": {}, "工业机械 (IME)": {}}})J"));
  CONFIG.set("focus_industries", ojson::array({"工业机械"}));
  for (const Case& c : cases) {
    CONFIG.set("view_mode", c.mode);
    const IntelIndustryNames names;
    const QString working = QString::fromUtf8(c.working);
    EXPECT_EQ(names.of(working).join(u'|'), QString::fromUtf8(c.names)) << c.mode << " " << c.working;
    EXPECT_EQ(names.same(QString::fromUtf8(c.stored), working), c.same) << c.mode << " " << c.working << " " << c.stored;
    QVariantList params{1};
    const QString sql = names.sql_in(QStringLiteral("ci.industry"), working, params);
    EXPECT_EQ(sql, QStringLiteral("ci.industry IN (") +
                       QStringList(names.of(working).size(), QStringLiteral("?")).join(QStringLiteral(", ")) + u')');
    EXPECT_EQ(params.size(), 1 + names.of(working).size());
  }
  _reset_dictionaries();
}

TEST_F(ExIndexTest, MissingArgumentsReadTheSettings) {
  usual_schedule();
  CONFIG.set("view_mode", "project");
  CONFIG.set("current_exhibition", " 越南国际机床展 ");
  CONFIG.set("current_industry", " 机床 ");
  EXPECT_EQ(intel_industry_key(), QStringLiteral("工业/机床展"));
  EXPECT_EQ(intel_industry_key(QString()), QStringLiteral("机床"));
  CONFIG.set("current_exhibition", ojson());
  EXPECT_EQ(intel_industry_key(), QStringLiteral("机床"));
  CONFIG.erase("current_industry");
  EXPECT_EQ(intel_industry_key(std::nullopt, std::nullopt), QString());
}

TEST_F(ExIndexTest, AMalformedScheduleLogsAndGivesTheIndustry) {
  schedule({{"工业/机床展", {{"events", {ev("上海机床展", "2027.3.1-3.3"), {{"name", 2027}, {"date", "2027.1.1"}}}}}},
            {"坏节点", ojson::array({"x"})}});
  CONFIG.set("view_mode", "project");
  test::LogCapture log;
  EXPECT_EQ(intel_industry_key(QStringLiteral("上海机床展"), QStringLiteral(" 机床 ")), QStringLiteral("机床"));
  EXPECT_EQ(log.count(QStringLiteral("[行业口径] 映射失败，按当前行业查：")), 1);

  // A missing schedule file is an empty schedule: no match and no line here.
  QFile::remove(QINGKE_SCHEDULE_PATH + QStringLiteral(".bin"));
  _reset_schedule_caches();
  log.clear();
  EXPECT_EQ(intel_industry_key(QStringLiteral("上海机床展"), QStringLiteral("机床")), QStringLiteral("机床"));
  EXPECT_FALSE(log.contains(QStringLiteral("[行业口径]")));
}

}  // namespace
}  // namespace vm
