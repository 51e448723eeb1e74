/*
 * Wires a real NextBar to hooks that answer from fixture state or note their arguments in lists,
 * and supplies helpers that write straight to the tables the banner reads. A test adds an item,
 * ties it to a customer with a link or puts it in the pool, drives the banner, then reads the
 * link's status and the feedback rows back. The inserting helpers commit at once. Dates hang on
 * one pinned day, so offsets from it decide what is new or old. The bar and the test share the id
 * of the current item.
 */
#pragma once
// The follow-up banner over a test database: radar items, their links and pool rows
// written as the radar stores them, Beijing's today pinned, and the window's operations
// recorded.
#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

#include "chat/message_actions_fixture.h"
#include "ammo/ammo_snapshot.h"
#include "core/config_store.h"
#include "exhibitions/exh_clock.h"
#include "banner/next_bar.h"

namespace vm::test {

class BannerTest : public MessageActionsTest {
 protected:
  static inline const QDate kToday{2026, 5, 20};

  void SetUp() override {
    MessageActionsTest::SetUp();
    set_exh_today(kToday);
    // Both settings are emptied so that no choice from elsewhere decides what the banner offers;
    // link() copies them into its rows, so a test that sets them must do so before linking.
    CONFIG.set("current_exhibition", "");
    CONFIG.set("current_industry", "");
    // Read at each call, so a test can switch or clear the open customer without setting the hook
    // again.
    bar.hooks.current_customer = [this] { return s.current_customer_id; };
    // Only notes the id and redraws nothing, so what a test sees after an action is the banner's
    // own doing.
    bar.hooks._refresh_all_ui = [this](qint64 cid) { refreshes << cid; };
    bar.hooks.select_customer_by_id = [this](qint64 cid) { reopened << cid; };
    bar.hooks.show_toast = [this](const QString& t) { toasts << t; };
    bar.hooks.now = [] { return QDateTime(kToday, QTime(12, 0), Qt::UTC); };
    // A pool item scores the number after "分" in its text (0 without one).
    bar.hooks.pool_score = [](const FitCustomerView&, const FitIntelView& intel, const QDate&, const QString&) {
      // For example 池子里的 分85 scores 85. Customer, date and the last argument play no part.
      static const QRegularExpression n(QStringLiteral("分(\\d+)"));
      const auto m = n.match(intel.content);
      return IntelFit{m.hasMatch() ? m.captured(1).toInt() : 0, QStringLiteral("同业扩产"), QStringLiteral("following")};
    };
  }
  void TearDown() override {
    forget_ammo_library();
    // Lifts the pinned day, which is set outside this object and would otherwise carry over into
    // later tests.
    set_exh_today(std::nullopt);
    MessageActionsTest::TearDown();
  }

  // Day text counted from the pinned day: day(-1) is 2026-05-19.
  static QString day(int offset) { return kToday.addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); }

  // Content and tags are variants so that a test can store NULL in them.
  qint64 add_intel(const QVariant& content, const QVariant& tags = QStringLiteral("通用|扩产|同行"),
                   const QString& detail = {}, const QString& date = day(0), const QString& kind = {},
                   const QString& country = {}, const QString& industry = {}) {
    auto c = conn();
    const qint64 id =
        c->execute(QStringLiteral("INSERT INTO daily_intel (content, tags, detail_content, intel_date, intel_kind, "
                                  "country, industry) VALUES (?,?,?,?,?,?,?)"),
                   {content, tags, detail, date, kind, country, industry})
            .lastrowid();
    c->commit();
    return id;
  }
  // The offset is in days from the pinned day, so a queued item from yesterday takes -1. Returns
  // the link's id, which is not the item's id.
  qint64 link(qint64 cid, qint64 intel_id, const QString& status = QStringLiteral("unread"), int offset = 0,
              const QVariant& fit = 80, const QVariant& reason = QStringLiteral("同业扩产")) {
    auto c = conn();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, "
                                                "target_exhibition, industry, fit_score, fit_reason, cluster_id) "
                                                "VALUES (?,?,?,?,?,?,?,?,?)"),
                                 {cid, intel_id, day(offset), status, CONFIG.get_string("current_exhibition"),
                                  CONFIG.get_string("current_industry"), fit, reason, QString()})
                          .lastrowid();
    c->commit();
    return id;
  }
  void pool(qint64 intel_id, const QString& last_seen, const QString& tenant = {}) {
    auto c = conn();
    c->execute(QStringLiteral("INSERT INTO intel_pool (intel_id, last_seen, tenant_id) VALUES (?,?,?)"),
               {intel_id, last_seen, tenant});
    c->commit();
  }
  QString status_of(qint64 link_id) {
    return text(QStringLiteral("SELECT status FROM customer_intel WHERE id = ?"), {link_id});
  }
  // Oldest first, each row as action and item id, such as ignored:12.
  QStringList feedback(qint64 cid) {
    return column(QStringLiteral("SELECT action || ':' || intel_id FROM radar_feedback WHERE customer_id = ? "
                                 "ORDER BY id"),
                  {cid});
  }

  // Returns the very object that was installed, so a test can hold on to it.
  static AmmoLibrary install_and_get(ojson library) {
    auto lib = std::make_shared<const ojson>(std::move(library));
    install_ammo_library(lib);
    return lib;
  }

  qint64 current_intel_id = 0;
  // Must stay below current_intel_id, which it is built from: completing an item sets that
  // variable back to 0.
  NextBar bar{current_intel_id};
  QList<qint64> refreshes, reopened;
  QStringList toasts;
};

}  // namespace vm::test
