/*
 * Follows an organizer's schedule from the encoded file to the one show suggested for an industry:
 * load by mode, match the industry to a key, turn the entry's events into names and dates, then
 * sort or pick by the day. Loading and the final suggestion keep their results for the whole run,
 * so their tests use the fixture, which clears them. The steps between take their JSON and their
 * day as arguments and are tested without it.
 */
#include <gtest/gtest.h>

#include "exh_fixture.h"
#include "exhibitions/org_schedules.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::ev;
using test::ExhTest;

class OrgSchedules : public ExhTest {};

TEST_F(OrgSchedules, ReadsTwinOnceAndIgnoresPlainFile) {
  ojson doc = {{"industries", {{"工业/机床展", {{"events", {ev("上海机床展", "2026.11.18-11.20")}}}}}}};
  write_twin(LANTOUR_SCHEDULE_PATH, doc);
  // Different contents under the plain name show which of the two files was read.
  write_json(LANTOUR_SCHEDULE_PATH, {{"industries", {{"plain", ojson::object()}}}});
  const ScheduleMap a = _load_org_events(QStringLiteral("industry"));
  ASSERT_TRUE(a->contains("工业/机床展"));
  EXPECT_FALSE(a->contains("plain"));
  // Changed on disk: the run keeps the first read.
  write_twin(LANTOUR_SCHEDULE_PATH, {{"industries", {{"other", ojson::object()}}}});
  // Compares addresses, not contents: the second call hands out the very map of the first.
  EXPECT_EQ(_load_org_events(QStringLiteral("industry")).get(), a.get());
  // The direct reader does not go through the cache, so it sees the new file.
  EXPECT_TRUE(_load_lantour_events_file(LANTOUR_SCHEDULE_PATH, LANTOUR_SCHEDULE_PATH + ".bin")["industries"].contains("other"));
}

TEST_F(OrgSchedules, ModesOtherThanIndustryReadTheProjectFile) {
  write_twin(QINGKE_SCHEDULE_PATH, {{"industries", {{"青机", ojson::object()}}}});
  // Mode names are compared with case, so Industry is just another name and reads the project file
  // too.
  for (const char* mode : {"project", "custom", "", "Industry"}) {
    // Forgets the result of the mode before, so each mode has to read the file itself.
    _reset_schedule_caches();
    EXPECT_TRUE(_load_org_events(QString::fromUtf8(mode))->contains("青机")) << mode;
  }
}

TEST_F(OrgSchedules, MissingEmptyAndBrokenFiles) {
  test::LogCapture log;
  // Missing twin: empty and remembered even after it appears.
  EXPECT_TRUE(_load_org_events()->empty());
  write_twin(LANTOUR_SCHEDULE_PATH, {{"industries", {{"x", ojson::object()}}}});
  EXPECT_TRUE(_load_org_events()->empty());
  // An absent file is an ordinary state and not a read failure, so nothing is logged.
  EXPECT_FALSE(log.contains("[排期读取失败]"));

  // A twin that does not decode: logged each time, never remembered.
  wf.write(QINGKE_SCHEDULE_PATH + ".bin", "%%% not base64 %%%");
  EXPECT_TRUE(_load_org_events(QStringLiteral("project"))->empty());
  EXPECT_TRUE(_load_org_events(QStringLiteral("project"))->empty());
  EXPECT_EQ(log.count("[排期读取失败] "), 2);
  // The twin decodes, so its null industries are a valid empty result. Unlike the failure above,
  // that result is kept, and the good file written next is not seen.
  write_twin(QINGKE_SCHEDULE_PATH, {{"industries", nullptr}});
  EXPECT_TRUE(_load_org_events(QStringLiteral("project"))->empty());
  write_twin(QINGKE_SCHEDULE_PATH, {{"industries", {{"x", ojson::object()}}}});
  EXPECT_TRUE(_load_org_events(QStringLiteral("project"))->empty()) << "empty industries are remembered";

  // The plain-file reader fails loudly.
  EXPECT_ANY_THROW(_load_lantour_events_file("nothing.json", "nothing.json.bin"));
  wf.write("bad.json", "{not json");
  EXPECT_ANY_THROW(_load_lantour_events_file("bad.json", "bad.json.bin"));
}

TEST(QingkeMatch, KeysTokensAndOrder) {
  // Keys are tried in file order and the first that fits wins, however loosely: 汽车零部件 lands on
  // 新能源车 although the next key contains the whole word. An empty industry fits the first key.
  const ojson inds = ojson::parse(R"J({"新能源车": {}, "汽车零部件/售后": {}, "家居用品": {}, "工业/机床展": {}})J");
  struct Case { const char* ind; const char* key; } cases[] = {
      {"汽车零部件", "新能源车"}, {"家具", "家居用品"}, {"机床", "工业/机床展"}, {"", "新能源车"},
      {"工业/机床展（上海）", "工业/机床展"}, {"化工", nullptr}};
  for (const auto& c : cases) {
    const auto k = _match_qingke_industry_key(QString::fromUtf8(c.ind), inds);
    if (c.key) EXPECT_EQ(k.value_or("<none>"), QString::fromUtf8(c.key)) << c.ind;
    else EXPECT_FALSE(k.has_value()) << c.ind;
  }
  const ojson with_empty = ojson::parse(R"J({"食品": {}, "": {}})J");
  // An empty key fits any industry, so this is a match whose name is empty, which differs from no
  // match.
  EXPECT_EQ(_match_qingke_industry_key(QStringLiteral("化工"), with_empty).value_or("<none>"), QString());
}

TEST(QingkePairs, NamesFilterAndFallback) {
  const ojson inds = ojson::parse(R"J({
    "食品饮料": {"brand": "青食", "events": [
        {"city": "成都", "date": "2026.3.1-3.3"},
        {"name": "青食品牌联展", "city": "成都", "date": "2026.4.1"},
        {"name": "无日期展", "city": "成都"},
        {"name": "只有名字展", "date": "待定"},
        {"date": "2026.5.1"},
        {"city": "成都", "date": "2026.6.1"}]},
    "工业/机床展": {"brand": "青机 青车", "events": [{"city": "成都", "date": "2026.7.1"}]},
    "杂项": {"brand": "", "events": [{"city": "成都", "date": "2026.8.1"}]},
    "空行业": {}
  })J");
  const auto food = _nearest_qingke_pairs(QStringLiteral("食品"), inds);
  // Six events leave three pairs. 无日期展 has no date, one event has neither name nor city, and
  // 青食品牌联展, which has both, is left out as well. A show without a name is called by its city and
  // industry, and the two in 成都 are not merged though they get the same name.
  ASSERT_EQ(food.size(), 3);
  EXPECT_EQ(food[0], ShowPair("成都食品展", "2026.3.1-3.3"));
  EXPECT_EQ(food[1], ShowPair("只有名字展", "待定"));
  EXPECT_EQ(food[2].first, QStringLiteral("成都食品展"));
  // No match, and a matched but empty entry: the machine-tool chain.
  for (const char* ind : {"化工", "空行业"}) {
    const auto p = _nearest_qingke_pairs(QString::fromUtf8(ind), inds);
    ASSERT_EQ(p.size(), 1) << ind;
    EXPECT_EQ(p[0].first, QStringLiteral("成都机床展"));
  }
  EXPECT_EQ(qingke_brand_show_name("", "成都"), QStringLiteral(" 成都站"));
  EXPECT_EQ(qingke_brand_show_name("居博", "青岛"), QStringLiteral("青岛居博会"));
  // The fallback needs a machine-tool entry to fall back to; without one the list is empty.
  EXPECT_TRUE(_nearest_qingke_pairs("化工", ojson::parse(R"J({"食品": {"events": []}})J")).isEmpty());
}

TEST(LantourMatch, KeysAndTokens) {
  const ojson inds = ojson::parse(R"J({"家居软装": {}, "智能家居/安防": {}, "工业机械 (IME)": {}})J");
  // File order beats closeness here as well: the first key shares only 家居 with the industry, while
  // the second contains it whole.
  EXPECT_EQ(*_match_lantour_industry_key("智能家居", inds), QStringLiteral("家居软装"));
  EXPECT_EQ(*_match_lantour_industry_key("", inds), QStringLiteral("家居软装"));
  EXPECT_EQ(*_match_lantour_industry_key("工业机械", inds), QStringLiteral("工业机械 (IME)"));
  EXPECT_EQ(*_match_lantour_industry_key("重工业", inds), QStringLiteral("工业机械 (IME)"));
  EXPECT_FALSE(_match_lantour_industry_key("宠物", inds).has_value());
  EXPECT_FALSE(_match_lantour_industry_key("宠物", ojson::object()).has_value());
}

TEST(LantourExtract, RealDatesPendingAndRepeats) {
  const ojson inds = ojson::parse(R"J({
    "A": {"events": [{"name": "越南展", "date": "2026.11.18-11.20"},
                     {"name": "印尼展", "date": "2026年待定"},
                     {"name": "泰国展", "date": "待公布"},
                     {"name": "", "date": "2026.1.1"},
                     {"name": "越南展", "date": "2026.12.1-12.3"}]},
    "B": {"events": [{"name": "X展", "date": "待定"}, {"name": "Y展"}, {"name": "Z展", "date": ""}, {"date": "2026.1.1"}]},
    "C": {"events": []}
  })J");
  const LantourEvents a = _extract_lantour_events(QStringLiteral("A"), inds);
  // 待公布 counts as a pending date and keeps 泰国展, but 2026年待定 drops 印尼展. The repeated 越南展 stays
  // twice in the list, while the maps below have one entry for it, taken from the later event.
  EXPECT_EQ(a.exhibitions, (QStringList{"越南展", "泰国展", "越南展"}));
  EXPECT_EQ(a.schedules["越南展"], "2026.12.1-12.3");
  EXPECT_EQ(a.meta["越南展"]["start"], "2026-12-01");
  EXPECT_EQ(a.meta["泰国展"]["start"], "");
  EXPECT_EQ(a.meta["泰国展"]["concurrent"], ojson::array());

  // No named show here has a real or pending date, so all the named ones are listed instead: a
  // missing date becomes 待定, an empty one stays empty, and no facts are made. The event with a
  // real date has no name and does not count.
  const LantourEvents b = _extract_lantour_events(QStringLiteral("B"), inds);
  EXPECT_EQ(b.exhibitions, (QStringList{"X展", "Y展", "Z展"}));
  EXPECT_EQ(b.schedules["Y展"], "待定");
  EXPECT_EQ(b.schedules["Z展"], "");
  EXPECT_TRUE(b.meta.empty());

  // An entry without events, no key and an unknown key all end in the same placeholder, so the
  // list still has one show.
  for (const std::optional<QString>& key : {std::optional<QString>("C"), std::optional<QString>(), std::optional<QString>("missing")}) {
    const LantourEvents c = _extract_lantour_events(key, inds);
    EXPECT_EQ(c.exhibitions, QStringList{"展会待定"});
    EXPECT_EQ(c.schedules, ojson({{"展会待定", "待定"}}));
    EXPECT_TRUE(c.meta.empty());
  }
}

TEST(LantourSort, UrgencyOrder) {
  const ojson sched = ojson::parse(R"J({"A": "2026.06.08-06.12", "B": "2026.06.20-06.22", "C": "2026.05.01-05.03",
      "D": "2026.03.01-03.03", "E": "待定", "F": "2026.06.10", "G": "2026.06.09", "H": "2026.06.20-06.21"})J");
  // The key is a group and then days. Group 0 is running or ahead, counted to the start: A began
  // on 06.08, which gives -2. Group 1 is over, counted from the end: C ended on 05.03, 38 days
  // before. Group 2 has no readable date. A show on its last day, like F, is still in group 0.
  const QDate now(2026, 6, 10);
  EXPECT_EQ(_lantour_sort_key("A", sched, now), (LantourSortKey{0, -2}));
  EXPECT_EQ(_lantour_sort_key("B", sched, now), (LantourSortKey{0, 10}));
  EXPECT_EQ(_lantour_sort_key("C", sched, now), (LantourSortKey{1, 38}));
  EXPECT_EQ(_lantour_sort_key("D", sched, now), (LantourSortKey{1, 99}));
  EXPECT_EQ(_lantour_sort_key("E", sched, now), (LantourSortKey{2, 0}));
  EXPECT_EQ(_lantour_sort_key("F", sched, now), (LantourSortKey{0, 0}));
  EXPECT_EQ(_lantour_sort_key("G", sched, now), (LantourSortKey{1, 1}));
  EXPECT_EQ(_lantour_sort_key("missing", sched, now), (LantourSortKey{2, 0}));
  QStringList names = {"E", "D", "C", "H", "B", "A", "missing"};
  // H and B both have the key {0, 10} and keep the order they came in, as do E and missing; the
  // sort must stay stable.
  EXPECT_EQ(_sort_lantour_exhibitions(names, sched, now), (QStringList{"A", "H", "B", "C", "D", "E", "missing"}));
}

TEST_F(OrgSchedules, NearestShowPickAndCache) {
  write_twin(LANTOUR_SCHEDULE_PATH, ojson::parse(R"J({"industries": {
    "工业/机床展": {"events": [
        {"name": "昨天结束", "date": "2026.06.07-06.09"},
        {"name": "", "date": "2026.06.10"},
        {"name": "明天开始", "date": "2026.06.11-06.13"},
        {"name": "今天结束", "date": "2026.06.08-06.10"},
        {"name": "同日后者", "date": "2026.06.08-06.12"},
        {"name": "待定展", "date": "待定"}]},
    "家居软装展": {"events": [{"name": "家居展", "date": "2026.07.01"}]}}})J"));
  set_exh_today(d("2026-06-10"));
  // A show on its last day still counts. 同日后者 began on the same day, so the one listed first wins.
  EXPECT_EQ(nearest_exhibition_for("机床"), QStringLiteral("今天结束"));
  // One text must contain the other here. 机床 lies inside its key and 上海工业/机床展专区 contains it, but
  // 家居用品 merely shares 家居 with 家居软装展.
  EXPECT_EQ(nearest_exhibition_for("家居用品"), QString());
  EXPECT_EQ(nearest_exhibition_for(""), QString());
  EXPECT_EQ(nearest_exhibition_for("上海工业/机床展专区"), QStringLiteral("今天结束"));
  // Cached for the run, even on a later day.
  set_exh_today(d("2027-01-01"));
  EXPECT_EQ(nearest_exhibition_for("机床"), QStringLiteral("今天结束"));
  // Another mode is another key; "Project" is not the project mode.
  EXPECT_EQ(nearest_exhibition_for("机床", "Project"), QString());
}

TEST(NearestPick, RunningBeforeUpcomingAndSingleDays) {
  const QDate today(2026, 12, 31);
  // 跨年 ends on 2027-01-05, so it is running today and beats the show that starts tomorrow.
  EXPECT_EQ(_nearest_pick({{"明天", "2027.1.1"}, {"跨年", "2026.12.28-1.5"}}, today), QStringLiteral("跨年"));
  EXPECT_EQ(_nearest_pick({{"昨天", "2026.12.30"}, {"今天", "2026.12.31"}}, today), QStringLiteral("今天"));
  // Both start on the same day and the first in the list wins; the length of a show plays no part.
  EXPECT_EQ(_nearest_pick({{"甲", "2027.2.1"}, {"乙", "2027.2.1-2.3"}}, today), QStringLiteral("甲"));
  // A show whose date cannot be read is passed over, which leaves no pick.
  EXPECT_EQ(_nearest_pick({{"坏", "2027/2/1"}}, today), QString());
}

TEST_F(OrgSchedules, NearestProjectModeUsesBrandNames) {
  write_twin(QINGKE_SCHEDULE_PATH, ojson::parse(R"J({"industries": {
    "工业/机床展": {"brand": "青机", "events": [{"city": "青岛", "date": "2026.8.1-8.3"}, {"city": "上海", "date": "2026.7.1-7.3"},
                                            {"name": "青岛国际工业周", "city": "青岛", "date": "2026.6.20"}]}}})J"));
  set_exh_today(d("2026-06-10"));
  // 化工 has no entry and takes the machine-tool one. There 上海 on 7.1 beats 青岛 on 8.1 although it is
  // listed later, and the named 青岛国际工业周 on 6.20 is not considered.
  EXPECT_EQ(nearest_exhibition_for("化工", "project"), QStringLiteral("上海机床展"));
  // Under the name the user has for the show: a rename's new name, asked at every call, or
  // the old name once it is a show of its own again.
  CONFIG.set("exhibition_renames", {{"上海机床展", "2026申城机床展"}});
  EXPECT_EQ(nearest_exhibition_for("化工", "project"), QStringLiteral("2026申城机床展"));
  CONFIG.set("my_markets", ojson::array({"2026申城机床展", "上海机床展"}));
  EXPECT_EQ(nearest_exhibition_for("化工", "project"), QStringLiteral("上海机床展"));
}

}  // namespace
}  // namespace vm
