/*
 * These tests drive the two schedule syncs, which turn an organizer's schedule file into the show
 * list, dates, details and current show held in CONFIG. Each test sets the view mode, markets,
 * industry and today, writes the schedule file, runs the sync and reads CONFIG and the log back.
 * The project sync orders shows by market weight and focuses on one the selector lists; the
 * industry sync orders them by urgency and moves on once the current show is over. The view mode
 * has to fit the sync that is called, since the project sync does nothing in industry mode.
 */
#include <gtest/gtest.h>

#include "exh_fixture.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/markets.h"
#include "exhibitions/schedule_sync.h"
#include "support/log_capture.h"

namespace vm {
namespace {

class ScheduleSync : public test::ExhTest {
 protected:
  // The dictionaries are kept between calls, so they are reset on both sides of a test to keep
  // product lines from leaking into the next one.
  ScheduleSync() { _reset_dictionaries(); }
  ~ScheduleSync() override { _reset_dictionaries(); }
  QStringList shows() {
    QStringList out;
    for (const auto& s : CONFIG.get("exhibitions")) out << QString::fromStdString(s.get<std::string>());
    return out;
  }
};

// The machine tool block holds the awkward entries: events without a name, 青岛 twice without one, a
// date still to be announced and one event with no date at all. It is not the first block, so
// choosing it as the default cannot be confused with taking the first industry.
const char* kQingke = R"J({"industries": {
  "食品饮料": {"brand": "青食", "events": [{"city": "成都", "date": "2026.3.1"}]},
  "工业/机床展": {"brand": "青机", "events": [
      {"city": "青岛", "date": "2026.8.1-8.3", "venue": "青岛国际博览中心", "concurrent": ["青岛模具展"]},
      {"name": "越南国际机床展", "city": "胡志明", "date": "2026.7.1-7.3"},
      {"name": "上海国际机床展", "city": "上海", "date": "2027.3.1-3.4"},
      {"name": "青岛国际工业周", "city": "青岛", "date": "2026.9.1"},
      {"name": "印尼机床展", "city": "雅加达", "date": "待公布"},
      {"city": "天津", "date": "2025.5.1-5.3"},
      {"city": "青岛", "date": "2026.9.9-9.11", "venue": "新馆"},
      {"name": "无日期展", "city": "上海"}]},
  "居博会": {"brand": "居博", "events": [{"city": "广州", "date": "2026.3.1", "edition": "上一届"},
                                       {"name": "广州居博会", "city": "广州", "date": "2026.4.1", "edition": "上一届"}]}}})J";

TEST_F(ScheduleSync, ProjectSyncBuildsOrderedShowsAndFocus) {
  CONFIG.set("view_mode", "project");
  CONFIG.set("current_exhibition", "早已下架的展");
  CONFIG.set("custom_exhibitions", {"自定义展"});
  CONFIG.set("my_markets", {"上海国际机床展"});
  write_json(QINGKE_SCHEDULE_PATH, ojson::parse(kQingke));
  write_json("config/qingke_dicts/machine_tool.json", {{"categories", {{"金属切削机床", {"车床"}}}}});
  // With this day 天津 is over, while 上海, 越南 and 青岛 are still to come.
  set_exh_today(d("2026-06-10"));
  test::LogCapture log;
  sync_schedules_from_qingke();
  // Nameless events are listed as city plus 机床展, the part of the industry key after the slash.
  // 无日期展 has no date and is left out, whereas 印尼机床展 stays with its unreadable one. The custom show
  // comes last.
  EXPECT_EQ(shows(), (QStringList{"上海国际机床展", "印尼机床展", "越南国际机床展", "青岛机床展", "天津机床展", "自定义展"}));
  const ojson sched = CONFIG.get("exhibition_schedules");
  // Both nameless 青岛 events give the same name, so they share one entry, and the second one's date
  // and venue stand.
  EXPECT_EQ(sched["青岛机床展"], "2026.9.9-9.11");
  EXPECT_EQ(sched["自定义展"], "");
  const ojson meta = CONFIG.get("exhibition_meta");
  EXPECT_EQ(meta["青岛机床展"]["venue"], "新馆");
  EXPECT_EQ(meta["青岛机床展"]["start"], "2026-09-09");
  // A date text that cannot be read gives an empty start and puts the show on the pending list.
  EXPECT_EQ(meta["印尼机床展"]["start"], "");
  // A custom show has no schedule to draw on, so its date is empty and its details are an empty
  // object.
  EXPECT_EQ(meta["自定义展"], ojson::object());
  EXPECT_EQ(CONFIG.get("exhibition_pending"), ojson({"印尼机床展"}));
  // Market weight goes before closeness: 上海 in March 2027 is chosen although 越南 opens in July
  // 2026.
  EXPECT_EQ(CONFIG.get("current_exhibition"), "上海国际机床展");
  EXPECT_TRUE(log.contains("[排期:项目] 🎯 自动聚焦重点市场：上海国际机床展"));
  EXPECT_TRUE(log.contains("[排期:项目] 成功载入 6 个有效展会（上海/越南已置顶）！"));
  EXPECT_EQ(PRODUCT_LINES(), QStringList{"金属切削机床"});
  EXPECT_TRUE((*INDUSTRY_DICT())["categories"].contains("金属切削机床"));
  // The sync reads the user's markets but must not rewrite them.
  EXPECT_EQ(CONFIG.get("my_markets"), ojson({"上海国际机床展"}));

  // A listed current show stays, even a custom one (which its registration lists among the
  // markets too); no focus line.
  CONFIG.set("my_markets", {"上海国际机床展", "自定义展"});
  CONFIG.set("current_exhibition", "自定义展");
  log.clear();
  sync_schedules_from_qingke();
  EXPECT_EQ(CONFIG.get("current_exhibition"), "自定义展");
  EXPECT_FALSE(log.contains("自动聚焦"));
}

// A show the salesperson renamed is listed under the name given it, and the focus that
// lands on it takes that name too: the show worked under is always a listed show.
TEST_F(ScheduleSync, ProjectSyncFocusesARenamedShowUnderItsNewName) {
  CONFIG.set("view_mode", "project");
  CONFIG.set("current_exhibition", "手动加的展");
  CONFIG.set("my_markets", {"2027上海机床展", "手动加的展"});
  // The key is the organizer's name and the value the user's. The hand-added current show is in
  // the markets too, yet gives way because they also hold a show of the organizer's.
  CONFIG.set("exhibition_renames", {{"上海国际机床展", "2027上海机床展"}});
  write_json(QINGKE_SCHEDULE_PATH, ojson::parse(kQingke));
  set_exh_today(d("2026-06-10"));
  test::LogCapture log;
  sync_schedules_from_qingke();
  EXPECT_EQ(shows().first(), QStringLiteral("2027上海机床展"));
  EXPECT_FALSE(shows().contains(QStringLiteral("上海国际机床展")));
  EXPECT_EQ(CONFIG.get("current_exhibition"), "2027上海机床展");
  EXPECT_TRUE(log.contains("[排期:项目] 🎯 自动聚焦重点市场：2027上海机床展"));
}

// The show worked on after a sync is one the selector lists (the user's markets, else the
// shows): one it lists stays; any other gives way to the first upcoming show by market
// weight that it lists; where it lists none of the organizer's, the one worked on stays if
// it lists that, else its first show is worked on.
TEST_F(ScheduleSync, ProjectSyncKeepsTheCurrentShowOneTheSelectorLists) {
  CONFIG.set("view_mode", "project");
  write_json(QINGKE_SCHEDULE_PATH, ojson::parse(kQingke));
  set_exh_today(d("2026-06-10"));
  struct Case {
    const char* name;
    QStringList markets;
    const char* current;
    const char* want;  // nullptr: stays, no focus line
  };
  // In the first two cases the current show is in the markets but not among the organizer's shows,
  // so it gives way. The second market list leaves 青岛机床展 as the only match. With hand-added shows
  // alone there is nothing to move to, so the current one is kept if listed and otherwise replaced
  // by the first.
  const Case cases[] = {
      {"a show added by hand", {"越南国际机床展", "2027 VietMach 河内机床展"}, "2027 VietMach 河内机床展", "越南国际机床展"},
      {"a renamed show the organizer no longer lists under it", {"2027上海机床展", "青岛机床展"}, "2027上海机床展", "青岛机床展"},
      {"a show in no list", {"青岛机床展"}, "早已下架的展", "青岛机床展"},
      {"an organizer's show the selector does not list", {"越南国际机床展"}, "上海国际机床展", "越南国际机床展"},
      {"only shows added by hand", {"自建展甲", "自建展乙"}, "早已下架的展", "自建展甲"},
      {"only shows added by hand, one worked on", {"自建展甲", "自建展乙"}, "自建展乙", nullptr},
      {"no markets: the organizer's shows", {}, "早已下架的展", "上海国际机床展"},
      {"listed", {"越南国际机床展", "青岛机床展"}, "青岛机床展", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ojson markets = ojson::array();
    for (const QString& m : c.markets) markets.push_back(m.toStdString());
    CONFIG.set("my_markets", markets);
    CONFIG.set("current_exhibition", c.current);
    test::LogCapture log;
    sync_schedules_from_qingke();
    const QString want = QString::fromUtf8(c.want ? c.want : c.current);
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), want);
    // get_my_markets falls back to the synced shows when the stored markets are empty, so this
    // check holds for that case as well.
    EXPECT_TRUE(get_my_markets().contains(want));
    EXPECT_EQ(log.contains("自动聚焦"), c.want != nullptr);
    EXPECT_EQ(CONFIG.get("my_markets"), markets);
  }
}

TEST_F(ScheduleSync, ProjectSyncNamesAndFallbacks) {
  CONFIG.set("view_mode", "project");
  write_json(QINGKE_SCHEDULE_PATH, ojson::parse(kQingke));
  // Every dated show lies in the past here, so the choice cannot rest on an upcoming one.
  set_exh_today(d("2030-01-01"));
  CONFIG.set("current_industry", "居博会");
  sync_schedules_from_qingke();
  // Two events of this industry lead to the same name, which must appear once.
  EXPECT_EQ(shows(), QStringList{"广州居博会"});
  // Every show started before today: the first by weight becomes current.
  CONFIG.set("current_industry", "化工");
  CONFIG.set("current_exhibition", "");
  sync_schedules_from_qingke();
  EXPECT_EQ(shows().first(), QStringLiteral("上海国际机床展"));
  EXPECT_EQ(CONFIG.get("current_exhibition"), "上海国际机床展");
}

TEST_F(ScheduleSync, ProjectSyncFailuresChangeNothing) {
  test::LogCapture log;
  CONFIG.set("view_mode", "industry");
  write_json(QINGKE_SCHEDULE_PATH, ojson::parse(kQingke));
  // In industry mode the project sync returns without creating the list.
  sync_schedules_from_qingke();
  EXPECT_FALSE(CONFIG.contains("exhibitions"));
  CONFIG.set("view_mode", "project");
  // A damaged twin fails the sync even with readable JSON beside it. The old list must survive, so
  // nothing may be stored before the file has been read.
  wf.write(QINGKE_SCHEDULE_PATH + ".bin", "damaged twin");
  CONFIG.set("exhibitions", {"old"});
  sync_schedules_from_qingke();
  EXPECT_EQ(CONFIG.get("exhibitions"), ojson({"old"}));
  EXPECT_TRUE(log.contains("[排期同步失败] "));
}

// The first industry mixes running, coming, finished and undated shows; the second has no readable
// date at all, which changes how undated shows are treated.
const char* kLantour = R"J({"industries": {
  "工业机械 (IME)": {"events": [
      {"name": "P", "date": "2026.5.8-5.12"}, {"name": "Q", "date": "2026.6.1-6.3"},
      {"name": "R", "date": "2026.4.1-4.3"}, {"name": "S", "date": "2026.9.1-9.5"},
      {"name": "T", "date": "待定"}, {"name": "U", "date": "2026.5.9-5.10"}]},
  "宠物用品 (PTE)": {"events": [{"name": "X", "date": "待定"}, {"name": "Y"}]}}})J";

TEST_F(ScheduleSync, IndustrySyncUrgencyOrderAndFocus) {
  CONFIG.set("view_mode", "industry");
  CONFIG.set("config_mode_source", "industry");
  CONFIG.set("current_industry", "工业机械");
  CONFIG.set("custom_exhibitions", {"自定义展"});
  write_twin(LANTOUR_SCHEDULE_PATH, ojson::parse(kLantour));
  set_exh_today(d("2026-05-10"));
  test::LogCapture log;

  CONFIG.set("current_exhibition", "Q");
  sync_schedules_from_lantour();
  // On 05-10 the running shows come first by start (P on 5.8, U on 5.9), then the coming Q and S,
  // then the finished R. The undated T is dropped because its industry has dated shows. The custom
  // show ends the list and is counted in the 6.
  EXPECT_EQ(shows(), (QStringList{"P", "U", "Q", "S", "R", "自定义展"}));
  EXPECT_EQ(CONFIG.get("exhibition_meta")["Q"], ojson::parse(R"J({"city":"","venue":"","concurrent":[],"start":"2026-06-01","end":"2026-06-03"})J"));
  EXPECT_EQ(CONFIG.get("current_exhibition"), "Q");
  EXPECT_FALSE(log.contains("自动聚焦"));
  EXPECT_TRUE(log.contains("[排期:行业] 成功载入 6 个有效展会（当前行业：工业机械 (IME)）！"));

  // R ended on 4.3, so the focus moves to the first show in order of urgency, and the log names
  // the one it replaces.
  CONFIG.set("current_exhibition", "R");
  sync_schedules_from_lantour();
  EXPECT_EQ(CONFIG.get("current_exhibition"), "P");
  EXPECT_TRUE(log.contains("[排期:行业] 🎯 自动聚焦当前行业最紧迫项目：P（原「R」已结束）"));

  // A show ending today is not over; a custom show never is.
  CONFIG.set("current_exhibition", "U");
  sync_schedules_from_lantour();
  EXPECT_EQ(CONFIG.get("current_exhibition"), "U");
  CONFIG.set("current_exhibition", "自定义展");
  sync_schedules_from_lantour();
  EXPECT_EQ(CONFIG.get("current_exhibition"), "自定义展");
}

TEST_F(ScheduleSync, IndustrySyncAfterAnotherEditionAndFallbacks) {
  CONFIG.set("view_mode", "industry");
  // The stored lists come from the project mode, so the focus is chosen afresh and logged even
  // though it lands on X again. The sync then records industry as the source.
  CONFIG.set("config_mode_source", "project");
  CONFIG.set("current_industry", "宠物");
  CONFIG.set("current_exhibition", "X");
  write_json(LANTOUR_SCHEDULE_PATH, ojson::parse(kLantour));
  set_exh_today(d("2026-05-10"));
  test::LogCapture log;
  sync_schedules_from_lantour();
  // With no dated show in the industry the undated ones are kept, and Y, which has no date field,
  // gets 待定. The short name 宠物 is enough to find 宠物用品 (PTE).
  EXPECT_EQ(shows(), (QStringList{"X", "Y"}));
  EXPECT_EQ(CONFIG.get("exhibition_schedules")["Y"], "待定");
  EXPECT_EQ(CONFIG.get("current_exhibition"), "X");
  EXPECT_TRUE(log.contains("[排期:行业] 🎯 自动聚焦当前行业最紧迫项目：X"));
  EXPECT_EQ(CONFIG.get_string("config_mode_source"), QStringLiteral("industry"));

  // An industry that matches no block does not borrow another's shows: the list gets one
  // placeholder so that it is not empty.
  CONFIG.set("current_industry", "美妆");
  sync_schedules_from_lantour();
  EXPECT_EQ(shows(), QStringList{"展会待定"});
  EXPECT_TRUE(log.contains("（当前行业：默认兜底）！"));

  // A document without industries ends in the same placeholder instead of failing.
  write_json(LANTOUR_SCHEDULE_PATH, ojson::object());
  sync_schedules_from_lantour();
  EXPECT_EQ(shows(), QStringList{"展会待定"});
}

}  // namespace
}  // namespace vm
