/*
 * Checks the id under which the radar groups shows, and the search for a show by country and date
 * in a text. The id is `start|end|country` when dates are found and `ex|name|country` when they
 * are not, or when the project edition asks. Dates come from the two schedule twins or from the
 * `exhibition_schedules` setting, so each test writes those first and then asks for ids. Shows
 * with equal ids fall into one group, which is why several checks compare two names with each
 * other.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include "exh_fixture.h"
#include "exhibitions/cluster_id.h"
#include "core/log.h"

namespace vm {
namespace {

class ClusterId : public test::ExhTest {};

TEST_F(ClusterId, ProjectModeKeysByName) {
  CONFIG.set("view_mode", "project");
  // A date is configured to show that project mode leaves it out of the key.
  CONFIG.set("exhibition_schedules", ojson::parse(R"J({"上海 五金展": "2026.11.18-11.20"})J"));
  EXPECT_EQ(radar_cluster_id("上海 五金展"), QStringLiteral("ex|上海 五金展|"));
  EXPECT_EQ(radar_cluster_id("  印尼 五金展 "), QStringLiteral("ex|印尼 五金展|印尼"));
  // The mode argument is trimmed and compared without regard to case.
  EXPECT_EQ(radar_cluster_id("印尼 五金展", " Project "), QStringLiteral("ex|印尼 五金展|印尼"));
}

TEST_F(ClusterId, IndustryModeKeysByDatesAndCountry) {
  CONFIG.set("view_mode", "industry");
  // The entries mix date spellings, repeat a name across industries and leave some names without a
  // country, so that each check below rests on one difference.
  write_twin(LANTOUR_SCHEDULE_PATH, ojson::parse(R"J({"industries": {
      "五金": {"events": [{"name": "沙特 五金展", "date": "2026.11.18-11.20"}, {"name": "双名展", "date": "待定"},
                          {"name": "双名展", "date": "2026.1.1"}, {"name": "无国展A", "date": "2026.5.1-5.2"}]},
      "家居": {"events": [{"name": "沙特 家居展", "date": "2026-11-18~11-20"}, {"name": "双名展", "date": "2026.2.1"},
                          {"name": "迪拜 家居展", "date": "2026.3.1-3.3"}, {"name": "无国展B", "date": "2026.5.1-5.2"},
                          {"name": "沙特 建材展", "date": "2026.11.18-11.21"}, {"name": "单日展", "date": "2026.11.18"},
                          {"name": "跨年展", "date": "2026.12.30-1.2"}, {"name": " ", "date": "2026.4.1-4.2"}]}}})J"));
  write_twin(QINGKE_SCHEDULE_PATH, ojson::parse(R"J({"industries": {"x": {"events": [
      {"name": "阿联酋 家居展", "date": "2026.3.1-3.3"}, {"name": "两边展", "date": "2026.7.1"}]}}})J"));
  CONFIG.set("exhibition_schedules", ojson::parse(R"J({"只在设置": "2026.9.1-9.2", "待定展": "待定"})J"));
  EXPECT_EQ(radar_cluster_id("沙特 五金展"), QStringLiteral("2026-11-18|2026-11-20|沙特"));
  // "2026-11-18~11-20" reads the same as "2026.11.18-11.20", so two shows of different industries
  // share one id. The next show ends a day later and gets its own.
  EXPECT_EQ(radar_cluster_id(" 沙特 家居展 "), QStringLiteral("2026-11-18|2026-11-20|沙特"));
  EXPECT_EQ(radar_cluster_id("沙特 建材展"), QStringLiteral("2026-11-18|2026-11-21|沙特"));
  // 迪拜 and 阿联酋 give the same country, and the two shows come from different schedule files.
  EXPECT_EQ(radar_cluster_id("迪拜 家居展"), radar_cluster_id("阿联酋 家居展"));
  EXPECT_EQ(radar_cluster_id("无国展A"), QStringLiteral("2026-05-01|2026-05-02|"));
  EXPECT_EQ(radar_cluster_id("无国展A"), radar_cluster_id("无国展B"));
  EXPECT_EQ(radar_cluster_id("单日展"), QStringLiteral("2026-11-18|2026-11-18|"));
  // The end has no year of its own. Since 1.2 lies before 12.30, it is put in the following year.
  EXPECT_EQ(radar_cluster_id("跨年展"), QStringLiteral("2026-12-30|2027-01-02|"));
  // An event without a name dates no show: an empty context keys by its (empty) name.
  EXPECT_EQ(radar_cluster_id(""), QStringLiteral("ex||"));
  // The first entry of a name in an industry decides there; the next industry still counts.
  EXPECT_EQ(radar_cluster_id("双名展"), QStringLiteral("2026-02-01|2026-02-01|"));
  EXPECT_EQ(radar_cluster_id("只在设置"), QStringLiteral("2026-09-01|2026-09-02|"));
  // A date that cannot be read counts as no date, so the name form is used.
  EXPECT_EQ(radar_cluster_id("待定展"), QStringLiteral("ex|待定展|"));
  EXPECT_EQ(radar_cluster_id("越南 无排期展"), QStringLiteral("ex|越南 无排期展|越南"));
  EXPECT_EQ(radar_cluster_id("沙特 五金展", "custom"), radar_cluster_id("沙特 五金展"));
  EXPECT_EQ(radar_cluster_id("沙特 五金展", "project"), QStringLiteral("ex|沙特 五金展|沙特"));
  // Blanks inside a name are not collapsed: with two of them it is another name and does not get
  // the scheduled show's id.
  EXPECT_NE(radar_cluster_id("沙特  五金展"), radar_cluster_id("沙特 五金展"));
  // A setting of the wrong type acts as no dates. The name form keeps the outer blanks here, while
  // project mode trims them.
  CONFIG.set("exhibition_schedules", "wrong kind");
  EXPECT_EQ(radar_cluster_id(" 无处可寻 "), QStringLiteral("ex| 无处可寻 |"));
}

TEST_F(ClusterId, MalformedScheduleGivesTheFallbackForm) {
  CONFIG.set("view_mode", "industry");
  write_twin(LANTOUR_SCHEDULE_PATH, ojson::parse(R"J({"industries": {
      "a": {"events": [{"name": "早展", "date": "2026.1.1"}, {"name": "数字展", "date": 20260101}]},
      "b": "not a node",
      "c": {"events": [{"name": "晚展", "date": "2026.2.2"}]}}})J"));
  // The search ends at the first dated match, before it reaches the bad node "b". 晚展 lies behind
  // that node, so the same schedule gives it only the name form.
  EXPECT_EQ(radar_cluster_id("早展"), QStringLiteral("2026-01-01|2026-01-01|"));
  // The numeric date makes the lookup fail. The fallback then uses the name as it was passed, with
  // its leading blank.
  EXPECT_EQ(radar_cluster_id(" 数字展"), QStringLiteral("ex| 数字展|"));
  EXPECT_EQ(radar_cluster_id("晚展"), QStringLiteral("ex|晚展|"));
}

// A twin that fails to read is read again on every call (and logged); the ids it gives
// must not leave anything behind, however often the radar asks.
TEST_F(ClusterId, UnreadableScheduleKeepsNoStatePerCall) {
  CONFIG.set("view_mode", "industry");
  wf.write(LANTOUR_SCHEDULE_PATH + QStringLiteral(".bin"), "!!! not base64 !!!");
  int failures = 0;
  set_log_sink([&failures](const QString& line) { failures += line.startsWith(QStringLiteral("[排期读取失败] ")); });
  // These first 200 calls let one-time allocations happen before memory is measured.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(radar_cluster_id("沙特 五金展"), QStringLiteral("ex|沙特 五金展|沙特"));
  // The log's pending lines are written out before each reading: its buffer is not the ids'.
  log_flush();
  // `uordblks` is the number of bytes malloc currently has in use, so the difference between two
  // readings is what the calls in between kept.
  const long long before = static_cast<long long>(mallinfo2().uordblks);
  for (int i = 0; i < 5000; ++i) radar_cluster_id("沙特 五金展");
  log_flush();
  const long long growth = static_cast<long long>(mallinfo2().uordblks) - before;
  set_log_sink(nullptr);
  // 200 + 5000 calls, one line each: a failed reading is not remembered.
  EXPECT_EQ(failures, 5200);
  // 65536 bytes over 5000 calls is about 13 bytes per call, so even one small block kept each time
  // would break the limit.
  EXPECT_LT(growth, 64 * 1024) << "bytes kept after 5000 ids";
}

TEST_F(ClusterId, MatchShowByCountryAndDates) {
  CONFIG.set("exhibition_schedules", ojson::parse(R"J({"沙特 五金展": "2026.12.20-12.22", "越南 五金展": "2026.12.20-12.22",
      "沙特 建材展": "2026.12.05-12.07", "沙特 灯具展": "2026.12.20-12.22"})J"));
  const QString mat = QStringLiteral("沙特站 2026年12月20日 开幕");
  // Both shows have the same dates, so the country in the text decides.
  EXPECT_EQ(_match_show_by_ym(mat, {"沙特 五金展", "越南 五金展"}), QStringLiteral("沙特 五金展"));
  // Two candidates that fit give no answer rather than the first one. The next check shows that
  // the same name listed twice counts as two.
  EXPECT_EQ(_match_show_by_ym(mat, {"沙特 五金展", "沙特 灯具展"}), QString());
  EXPECT_EQ(_match_show_by_ym(mat, {"沙特 五金展", "沙特 五金展"}), QString());
  // A text with only year and month fits a show on any day of that month, here 12.05-12.07.
  EXPECT_EQ(_match_show_by_ym(QStringLiteral("沙特 2026年12月 招展"), {"沙特 建材展"}), QStringLiteral("沙特 建材展"));
  EXPECT_EQ(_match_show_by_ym(QStringLiteral("沙特 12月20日"), {"沙特 建材展"}), QString());
  EXPECT_EQ(_match_show_by_ym(QStringLiteral("沙特 展会"), {"沙特 建材展"}), QString());
  EXPECT_EQ(_match_show_by_ym(QStringLiteral("2026年12月 展会"), {"沙特 建材展"}), QString());
  EXPECT_EQ(_match_show_by_ym(QString(), {"沙特 建材展"}), QString());
  // Only the first 800 characters are read.
  EXPECT_EQ(_match_show_by_ym(QString(800, QChar(u'x')) + mat, {"沙特 五金展"}), QString());
}

}  // namespace
}  // namespace vm
