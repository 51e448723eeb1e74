// The temperature rule and the silent-day count, against a fixed present.
#include <gtest/gtest.h>

#include <QTimeZone>

#include "records/customer_temperature.h"

namespace vm {
namespace {

const QDateTime NOW(QDate(2026, 6, 15), QTime(8, 0), Qt::UTC);

QString days_ago(int days, const QString& time = QStringLiteral(" 10:30")) {
  return NOW.date().addDays(-days).toString(QStringLiteral("yyyy-MM-dd")) + time;
}

struct TempCase {
  const char* digest;
  int days;  // -1: no last interaction
  const char* expected;
};

TEST(RecordsTemperature, RuleTable) {
  const TempCase cases[] = {
      {"", -1, "冰"},
      {"   ", 0, "冰"},
      {"说再看看", 10, "凉"},
      {"说再看看", 45, "冰"},
      {"有兴趣，下周约", 0, "热"},
      {"有兴趣", 31, "温"},
      {"聊了展位面积", 20, "温"},
      {"要报价", 5, "熟"},
      {"要报价", 60, "热"},
      {"要报价", 91, "冰"},
      {"不需要报价", 0, "熟"},
      {"有兴趣但不需要", 0, "热"},   // hot beats cold
      {"不参展，先报价", 0, "熟"},  // ripe beats everything
      {"大约下月", 0, "热"},        // 约 inside a word counts
      {"签了合约", 0, "热"},
      {"有兴趣", 30, "热"},  // 30 days keep the level
      {"有兴趣", 90, "温"},  // 90 days lower it one step
      {"冷冷的", 40, "凉"},  // warm digest (no signal) one step colder
      {"再考虑", 40, "冰"},
      {"", 40, "冰"},
      {"有兴趣", -5, "热"},  // a date in the future changes nothing
  };
  for (const auto& c : cases) {
    const QString last = c.days == -1 ? QString()
                         : c.days < 0 ? NOW.date().addDays(-c.days).toString(QStringLiteral("yyyy-MM-dd 09:00"))
                                      : days_ago(c.days);
    EXPECT_EQ(compute_temperature_auto(QString::fromUtf8(c.digest), last, NOW), QString::fromUtf8(c.expected))
        << c.digest << " days=" << c.days;
  }
}

TEST(RecordsTemperature, LastInteractionForms) {
  // Slashes are not read: the digest level stands.
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2020/03/09 10:00"), NOW), "热");
  // A bare date and a time with seconds count for the rule.
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2020-03-09"), NOW), "冰");
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2020-03-09 10:00:00"), NOW), "冰");
  // Month and day without their leading zero (imported rows) are read as dates too.
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2020-3-9"), NOW), "冰");
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2026-5-1"), NOW), "温");
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2026-5-10"), NOW), "温");
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2026-6-1"), NOW), "热");
  // The first ten characters must be the whole date: a one-digit month with a time is not.
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2020-3-9 10:00"), NOW), "热");
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2020-3-9\n"), NOW), "热");
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2020-13-9"), NOW), "热");
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2020-2-30"), NOW), "热");
  // Garbage never fails the rule.
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("昨天"), NOW), "热");
  EXPECT_EQ(compute_temperature_auto(std::nullopt, QStringLiteral("2020-03-09"), NOW), "冰");
}

TEST(RecordsTemperature, PresentWithTimeZoneUsesWallClock) {
  // 23:30 in UTC+8 on the 15th: the wall-clock date is the 15th even though UTC is the 15th 15:30.
  const QDateTime zoned(QDate(2026, 6, 15), QTime(23, 30), QTimeZone(8 * 3600));
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2026-05-16 10:00"), zoned), "热");
  EXPECT_EQ(compute_temperature_auto(QStringLiteral("有兴趣"), QStringLiteral("2026-05-15 10:00"), zoned), "温");
}

TEST(RecordsTemperature, DecideGivesIceByDefault) {
  EXPECT_EQ(decide_customer_temperature(), "冰");
  EXPECT_EQ(decide_customer_temperature(QStringLiteral("报价")), "熟");
}

TEST(RecordsTemperature, SilentDays) {
  EXPECT_EQ(calc_silent_days(QString(), NOW), 0);
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-06-15 09:00"), NOW), 0);  // an hour ahead
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-06-14 20:00"), NOW), 0);  // yesterday evening
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-06-12 08:00"), NOW), 3);  // same minute, three days
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-06-12 08:01"), NOW), 2);
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-06-12"), NOW), 0);           // bare date
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-06-12 08:00:00"), NOW), 0);  // seconds
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026/06/12 08:00"), NOW), 0);     // slashes
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-02-30 08:00"), NOW), 0);     // no such day
  // The blank between date and time may be any run of white space; one-digit fields read.
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-06-12  08:00"), NOW), 3);
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-06-12\t08:00"), NOW), 3);
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-6-12 8:00"), NOW), 3);
  EXPECT_EQ(calc_silent_days(QStringLiteral("2026-06-1208:00"), NOW), 0);
  // Without `now` the Beijing clock is the present.
  EXPECT_EQ(calc_silent_days(QStringLiteral("2000-01-01 00:00")) > 9000, true);
}

}  // namespace
}  // namespace vm
