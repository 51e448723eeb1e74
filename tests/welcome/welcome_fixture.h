/*
 * Gives the welcome tests one fixed context (tenant, show, industry, hour) and helpers that insert
 * rows a read in that context finds. SetUp lets the intel fixture prepare first, then fills the
 * global CONFIG and pins the clock; TearDown releases the clock before the base cleans up. The
 * helpers default to the same show as CONFIG, so a test names a show or tenant just to step
 * outside it.
 */
#pragma once
// A database built by the real schema run for the welcome pages, with Beijing's clock
// pinned to the test's today and a working context of the industry edition.
#include <QDateTime>

#include "core/clock.h"
#include "core/config_store.h"
#include "exhibitions/cluster_id.h"
#include "intel/intel_fixture.h"

namespace vm::test {

class WelcomeDbTest : public IntelDbTest {
 protected:
  static inline const QString kShow = QStringLiteral("越南机床展");
  static inline const QString kInd = QStringLiteral("机床");

  void SetUp() override {
    IntelDbTest::SetUp();
    CONFIG.set("view_mode", "industry");  // tenant "lantour"
    CONFIG.set("current_exhibition", kShow.toStdString());
    CONFIG.set("current_industry", kInd.toStdString());
    at_hour(0);
  }
  void TearDown() override {
    _reset_time_offset();
    IntelDbTest::TearDown();
  }
  // Hour 2 means 02:30, inside the band from 02:00 to 04:00. Pass 0 to 23; QTime is invalid beyond
  // that.
  static void at_hour(int hour) { _set_beijing_time_for_tests(QDateTime(kToday, QTime(hour, 30))); }

  struct Item {
    QString content;
    QString tags;
    int day = 0;  // days from today
    QString tenant = QStringLiteral("lantour");
    QString show = kShow;
    QString industry = kInd;
  };
  qint64 add_intel(const Item& it) {
    auto c = conn();
    const qint64 id =
        c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, target_exhibition, industry, "
                                  "cluster_id, tenant_id, source_url) VALUES (?, ?, ?, ?, ?, ?, ?, 'https://a.example/1')"),
                   {it.content, it.tags, day(it.day), it.show, it.industry, radar_cluster_id(it.show), it.tenant})
            .lastrowid();
    // Committed at once, so that a reader on another connection sees the row.
    c->commit();
    return id;
  }
  qint64 add_customer(const QString& name, const QString& grade, const QString& status, const QVariant& last,
                      const QString& show = kShow, const QString& company = QStringLiteral("河内精工")) {
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO customers (name, company, customer_grade, status, "
                                                "last_interaction) VALUES (?, ?, ?, ?, ?)"),
                                 {name, company, grade, status, last})
                          .lastrowid();
    // The binding to a show needs the new customer's id, so it is written second.
    c->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"),
               {id, show});
    c->commit();
    return id;
  }
};

}  // namespace vm::test
