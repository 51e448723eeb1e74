/*
 * These tests pin how a show's schedule text and the current day turn into a phase, a day count,
 * milestone dates and a lifetime in days. The fixture puts one schedule of each kind into CONFIG,
 * and a test sets today through set_exh_today before it asks. Milestones are read with an
 * in-memory database behind the reader, first without the table and then with rows that are partly
 * blank.
 */
#include <gtest/gtest.h>

#include "exh_fixture.h"
#include "exhibitions/phases.h"
#include "sqlite_reader.h"

namespace vm {
namespace {

class Phases : public test::ExhTest {
 protected:
  Phases() {
    CONFIG.set("exhibition_schedules", ojson::parse(R"J({"S": "2026.11.18-11.20", "D": "2026.11.18",
        "Y": "2026.12.30-1.2", "P": "待定", "E": ""})J"));
  }
};

TEST_F(Phases, PhaseAcrossTheShow) {
  // Before and during the show, days is the start minus today; afterwards it is the end minus
  // today. For S, 11-20 gives 18 - 20 = -2 and 11-21 gives 20 - 21 = -1. The end of Y has no year
  // and falls in January 2027, so 2027-01-01 is still "during", two days after 12-30.
  struct Case { const char* show; const char* today; const char* phase; int days; } cases[] = {
      {"S", "2026-09-18", "pre", 61}, {"S", "2026-09-19", "pre", 60}, {"S", "2026-11-17", "pre", 1},
      {"S", "2026-11-18", "during", 0}, {"S", "2026-11-19", "during", -1}, {"S", "2026-11-20", "during", -2},
      {"S", "2026-11-21", "post", -1}, {"S", "2026-11-30", "post", -10},
      {"D", "2026-11-18", "during", 0}, {"D", "2026-11-19", "post", -1},
      {"Y", "2027-01-01", "during", -2}, {"Y", "2027-01-02", "during", -3}, {"Y", "2027-01-03", "post", -1},
      {"Y", "2026-12-29", "pre", 1},
      {"P", "2026-11-18", "unknown", 0}, {"E", "2026-11-18", "unknown", 0}, {"missing", "2026-11-18", "unknown", 0},
  };
  for (const auto& c : cases) {
    set_exh_today(d(c.today));
    const auto [phase, days] = get_exhibition_phase(QString::fromUtf8(c.show));
    EXPECT_EQ(phase, QString::fromUtf8(c.phase)) << c.show << " " << c.today;
    EXPECT_EQ(days, c.days) << c.show << " " << c.today;
  }
}

TEST_F(Phases, MilestonesDefaultsAndTableValues) {
  set_exh_today(d("2026-10-01"));
  test::MemoryDb db;
  test::MemoryReader conn(db);
  // No table at all: defaults.
  ojson m = get_exhibition_milestones(&conn, "S");
  // The defaults count back from the start, 2026-11-18: 90, 60, 30 and 45 days. Comparing the dump
  // also pins the order of the keys.
  EXPECT_EQ(m.dump(), R"J({"recruit_start":"2026-08-20","early_bird":"2026-09-19","booth_deadline":"2026-10-19",)J"
                      R"J("visa_deadline":"2026-10-04","phase":"pre","days_left":48,"ttl_days":7})J");
  db.exec("CREATE TABLE exhibition_milestones (exhibition_name TEXT PRIMARY KEY, recruit_start TEXT DEFAULT '', "
          "early_bird TEXT DEFAULT '', booth_deadline TEXT DEFAULT '', visa_deadline TEXT DEFAULT '', updated_at TEXT)");
  // NULL, blank and empty cells each fall back to their own default, while the filled early_bird
  // is kept.
  db.exec("INSERT INTO exhibition_milestones VALUES ('S', NULL, '2026-09-01', '   ', '', '')");
  // P has no readable date to count from, so stored text comes back as it is, even when it is no
  // date.
  db.exec("INSERT INTO exhibition_milestones VALUES ('P', '甲', '乙', '丙', '丁', '')");
  m = get_exhibition_milestones(&conn, "S", QDate(2020, 1, 1));
  EXPECT_EQ(m["early_bird"], "2026-09-01");
  EXPECT_EQ(m["recruit_start"], "2026-08-20");
  EXPECT_EQ(m["booth_deadline"], "2026-10-19");
  m = get_exhibition_milestones(&conn, "P");
  EXPECT_EQ(m["recruit_start"], "甲");
  EXPECT_EQ(m["visa_deadline"], "丁");
  EXPECT_EQ(m["phase"], "unknown");
  EXPECT_EQ(m["days_left"], 0);
  // A null reader is accepted, and a show without a schedule gets empty milestones.
  m = get_exhibition_milestones(nullptr, "missing");
  EXPECT_EQ(m["recruit_start"], "");
  for (const char* today : {"2026-01-01", "2026-11-19", "2027-01-01"}) {
    set_exh_today(d(today));
    EXPECT_EQ(exhibition_ttl_days(&conn, "S"), 7);
    EXPECT_EQ(exhibition_ttl_days(&conn, "P", QDate(2026, 1, 1)), 7);
  }
}

}  // namespace
}  // namespace vm
