/*
 * Checks that the market list, the synced show list and the dates and facts kept under each name
 * stay in step when names are cleaned, custom shows are merged in or shows are renamed. Each test
 * plants JSON in CONFIG, runs one step and compares what CONFIG holds afterwards; comparing dump()
 * makes the order of keys part of the check. Several steps run again at every start, so the tests
 * repeat them and expect the same result.
 */
#include <gtest/gtest.h>

#include "exh_fixture.h"
#include "exhibitions/markets.h"
#include "support/log_capture.h"

namespace vm {
namespace {

class Markets : public test::ExhTest {};

TEST_F(Markets, MyMarketsFallBackToExhibitions) {
  EXPECT_TRUE(get_my_markets().isEmpty());
  CONFIG.set("exhibitions", ojson::parse(R"J(["A", "", "B"])J"));
  EXPECT_EQ(get_my_markets(), (QStringList{"A", "B"}));
  // A list of nothing but empty names counts as no list, so the fallback still applies.
  CONFIG.set("my_markets", ojson::parse(R"J(["", ""])J"));
  EXPECT_EQ(get_my_markets(), (QStringList{"A", "B"}));
  CONFIG.set("my_markets", ojson::parse(R"J(["上海展", "", "越南展"])J"));
  EXPECT_EQ(get_my_markets(), (QStringList{"上海展", "越南展"}));
}

TEST_F(Markets, MigrationCleansSavesOnceAndIsIdempotent) {
  // Cleaning can make two names equal: the first entry becomes 上海展, which is already listed, and
  // only one is kept.
  CONFIG.set("my_markets", ojson::parse(R"J(["上海展（2025.3.12-14）", "上海展", " 越南展 "])J"));
  // A name that is all date has nothing to be cleaned to and stays as it is.
  CONFIG.set("exhibitions", ojson::parse(R"J(["（2025.3.12）", "越南展(2025.11.5)"])J"));
  CONFIG.set("current_exhibition", "越南展（待公布）");
  // Both 越南展 keys clean to one name, so the entries meet: one remains, in the first place and with
  // count 2. A count of 0 is no reason to drop 泰国展.
  CONFIG.set("temp_markets", ojson::parse(R"J({"越南展（待公布）": {"count": 1}, "越南展": {"count": 2}, "泰国展": {"count": 0}})J"));
  test::LogCapture log;
  migrate_market_names();
  EXPECT_EQ(CONFIG.get("my_markets"), ojson::parse(R"J(["上海展", "越南展"])J"));
  EXPECT_EQ(CONFIG.get("exhibitions"), ojson::parse(R"J(["（2025.3.12）", "越南展"])J"));
  EXPECT_EQ(CONFIG.get("current_exhibition"), "越南展");
  EXPECT_EQ(CONFIG.get("temp_markets").dump(), R"J({"越南展":{"count":2},"泰国展":{"count":0}})J");
  EXPECT_EQ(log.count("[市场名迁移] 已把带日期的旧市场名清洗为干净名字"), 1);
  // The cleaned names are also written to disk, not just held in memory.
  EXPECT_TRUE(QFile::exists("config/config.json"));
  log.clear();
  // With clean names the second run has nothing to report, so the log stays empty.
  migrate_market_names();
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(Markets, MigrationFailureIsLogged) {
  // A string where a list belongs makes the migration fail; the failure ends in the log and does
  // not reach the caller.
  CONFIG.set("my_markets", "not a list");
  test::LogCapture log;
  migrate_market_names();
  EXPECT_TRUE(log.contains("[市场名迁移失败] "));
}

TEST_F(Markets, CustomShowsFollowTheSyncedShows) {
  CONFIG.set("exhibitions", ojson::parse(R"J(["A", "B"])J"));
  CONFIG.set("exhibition_schedules", ojson::parse(R"J({"A": "2026.1.1", "B": "待定"})J"));
  // The empty name is skipped, C goes behind the synced shows, and A is not listed twice.
  CONFIG.set("custom_exhibitions", ojson::parse(R"J(["", "C", "A"])J"));
  _merge_custom_exhibitions();
  EXPECT_EQ(CONFIG.get("exhibitions"), ojson::parse(R"J(["A", "B", "C"])J"));
  // A show without a date gets an empty one, while A keeps the date it had.
  EXPECT_EQ(CONFIG.get("exhibition_schedules").dump(), R"J({"A":"2026.1.1","B":"待定","C":""})J");
  // Both custom shows get a facts entry, A too although it is synced; B, which is only synced,
  // gets none.
  EXPECT_EQ(CONFIG.get("exhibition_meta").dump(), R"J({"C":{},"A":{}})J");
  const ojson before = CONFIG.snapshot();
  _merge_custom_exhibitions();
  EXPECT_EQ(CONFIG.snapshot(), before);

  CONFIG.replace(ojson::object());
  CONFIG.set("exhibitions", ojson::parse(R"J(["A"])J"));
  _merge_custom_exhibitions();
  // With no custom shows the merge does not even create the settings it would fill.
  EXPECT_FALSE(CONFIG.contains("exhibition_schedules"));
}

// A rename's move of the settings: the renamed show's own date and facts go to the new name,
// in their place, over what already stands under it (an empty entry a material's upload
// made for that name); after a start's sync, which lists the show under the organizer's
// name again, the same.
TEST_F(Markets, ARenamedShowKeepsItsOwnDatesAndFacts) {
  CONFIG.set("exhibition_schedules", ojson::parse(R"J({"X": "待定", "A": "2027.3.10-3.13", "B": ""})J"));
  CONFIG.set("exhibition_meta", ojson::parse(R"J({"B": {}, "A": {"city": "上海", "venue": "国家会展中心"}})J"));
  remember_exhibition_rename(QStringLiteral("A"), QStringLiteral("B"));
  // B takes over A's place behind X, and its own empty entry at the end is gone.
  EXPECT_EQ(CONFIG.get("exhibition_schedules").dump(), R"J({"X":"待定","B":"2027.3.10-3.13"})J");
  EXPECT_EQ(CONFIG.get("exhibition_meta").dump(), R"J({"B":{"city":"上海","venue":"国家会展中心"}})J");

  // The sync has listed A again. The rename saved by the call above is still in CONFIG, and the
  // next step applies it.
  CONFIG.set("exhibitions", ojson::parse(R"J(["A", "X", "B"])J"));
  CONFIG.set("exhibition_schedules", ojson::parse(R"J({"A": "2027.3.10-3.13", "X": "待定", "B": ""})J"));
  CONFIG.set("exhibition_meta", ojson::parse(R"J({"A": {"city": "上海"}, "X": {}, "B": {}})J"));
  _apply_exhibition_renames();
  // A turns into B where it stands, and the later B is dropped as a repeat.
  EXPECT_EQ(CONFIG.get("exhibitions"), ojson::parse(R"J(["B", "X"])J"));
  EXPECT_EQ(CONFIG.get("exhibition_schedules").dump(), R"J({"B":"2027.3.10-3.13","X":"待定"})J");
  EXPECT_EQ(CONFIG.get("exhibition_meta").dump(), R"J({"B":{"city":"上海"},"X":{}})J");
}

// Renames saved as the selector saves them, then a start's sync: every show keeps the old
// name it was once, with the date and facts the organizer lists under it, also where two of
// the user's shows were once one name, and a show renamed again takes its own old names along.
TEST_F(Markets, EveryRenamedShowKeepsTheNameItWasOnce) {
  // The organizer's own file, with the same two shows and dates that the start below puts into
  // CONFIG.
  write_twin(QINGKE_SCHEDULE_PATH,
             {{"industries", {{"机床", {{"events", {test::ev("A机床展", "2027.3.1-3.3"), test::ev("X机床展", "2027.5.1-5.3")}}}}}}});
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> steps;  // old -> new; "+" adds a show to the markets
    // An old name maps to a string while it stands for one show, and to an array once two shows
    // were called that.
    const char* renames;
    QStringList listed;
    QStringList dates;  // of the listed shows
  };
  const QString a = QStringLiteral("2027.3.1-3.3"), x = QStringLiteral("2027.5.1-5.3");
  // A rename follows the show that bears the name at that moment. In the second case A becomes B,
  // X becomes A, and A becomes D: the last step moves X, so X maps to D while A still maps to B.
  // Renaming twice moves every earlier name along, so A and B both lead to C. Renaming back leaves
  // just B leading to A, as a name need not lead to itself.
  const Case cases[] = {
      {"added again under its old name and renamed",
       {{"A机床展", "B机床展"}, {"+", "A机床展"}, {"A机床展", "C机床展"}},
       R"J({"A机床展":["B机床展","C机床展"]})J",
       {"B机床展", "C机床展", "X机床展"},
       {a, a, x}},
      {"another show renamed onto the old name, then renamed",
       {{"A机床展", "B机床展"}, {"X机床展", "A机床展"}, {"A机床展", "D机床展"}},
       R"J({"A机床展":"B机床展","X机床展":"D机床展"})J",
       {"B机床展", "D机床展"},
       {a, x}},
      {"a show of the user's own renamed onto the old name, then renamed",
       {{"A机床展", "B机床展"}, {"+", "自建展"}, {"自建展", "A机床展"}, {"A机床展", "D机床展"}},
       R"J({"A机床展":["B机床展","D机床展"],"自建展":"D机床展"})J",
       {"B机床展", "D机床展", "X机床展"},
       {a, a, x}},
      {"renamed twice", {{"A机床展", "B机床展"}, {"B机床展", "C机床展"}}, R"J({"A机床展":"C机床展","B机床展":"C机床展"})J",
       {"C机床展", "X机床展"}, {a, x}},
      {"renamed back", {{"A机床展", "B机床展"}, {"B机床展", "A机床展"}}, R"J({"B机床展":"A机床展"})J", {"A机床展", "X机床展"},
       {a, x}},
  };
  // Plays one start: the sync puts the organizer's names and dates back, then the saved renames
  // are applied over them.
  const auto start = [] {
    CONFIG.set("exhibitions", ojson::parse(R"J(["A机床展", "X机床展"])J"));
    CONFIG.set("exhibition_schedules", ojson::parse(R"J({"A机床展": "2027.3.1-3.3", "X机床展": "2027.5.1-5.3"})J"));
    CONFIG.set("exhibition_meta", ojson::parse(R"J({"A机床展": {}, "X机床展": {}})J"));
    _apply_exhibition_renames();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the renames of the case before, which start() would otherwise apply here.
    CONFIG.replace(ojson::object());
    start();
    CONFIG.set("my_markets", ojson::parse(R"J(["A机床展", "X机床展"])J"));
    for (const auto& [from, to] : c.steps) {
      ojson markets = CONFIG.get("my_markets");
      if (std::string(from) == "+") {
        markets.push_back(to);
      } else {
        for (ojson& m : markets)
          if (m == from) m = to;
        // Runs while CONFIG still holds the market list with the old name; the changed copy is
        // stored after it. Swapping the two would show the function a different list.
        remember_exhibition_rename(QString::fromUtf8(from), QString::fromUtf8(to));
      }
      CONFIG.set("my_markets", markets);
      // A start after each step, so the next step meets lists in which the earlier renames already
      // stand.
      start();
    }
    EXPECT_EQ(CONFIG.get("exhibition_renames"), ojson::parse(c.renames));
    // The first round checks the lists as the last step left them, the second after one more
    // start, so a result that drifts from start to start fails.
    for (int again = 0; again < 2; ++again, start()) {
      QStringList listed;
      QStringList dates;
      for (const ojson& n : CONFIG.get("exhibitions")) {
        listed << QString::fromStdString(n.get<std::string>());
        // A listed show without a date entry reads as empty text here and then fails against the
        // wanted dates.
        dates << QString::fromStdString(CONFIG.get("exhibition_schedules").value(n.get<std::string>(), std::string()));
      }
      EXPECT_EQ(listed, c.listed);
      EXPECT_EQ(dates, c.dates);
    }
  }
}

}  // namespace
}  // namespace vm
