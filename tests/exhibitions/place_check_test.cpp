/*
 * These tests cover how a chat that mentions a place is weighed against the shows a customer is
 * bound to, to decide whether a report is about another show. Place names are first reduced to one
 * place per show and counted per chat line, then a pick is made among the bound places, and
 * resolve_report_exhibition joins these steps over the customers, customer_events and messages
 * tables. Most of it runs on an in-memory database handed over by a provider; the last fixture
 * clears the provider and reads through the connection pool.
 */
#include <gtest/gtest.h>

#include "exh_fixture.h"
#include <QDir>

#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "db/write_lock.h"
#include "exhibitions/place_check.h"
#include "sqlite_reader.h"
#include "support/log_capture.h"

namespace vm {
namespace {

TEST(ExhPlace, TableOrderAndAliases) {
  EXPECT_EQ(_exh_place(QStringLiteral("2026越南胡志明工业周")), QStringLiteral("越南"));
  EXPECT_EQ(_exh_place(QStringLiteral("迪拜五金展")), QStringLiteral("阿联酋"));
  // The order of the place table decides, not the order in the text: 印尼 stands first here, yet 上海
  // is the answer.
  EXPECT_EQ(_exh_place(QStringLiteral("印尼上海联展")), QStringLiteral("上海"));
  EXPECT_EQ(_exh_place(QStringLiteral("胡志明展")), QStringLiteral("越南"));
  EXPECT_EQ(_exh_place(QStringLiteral("未定")), QString());
}

TEST(PlaceHits, CountingRules) {
  // A place counts only on a line that also speaks of a show, so a plain trip to 迪拜 gives nothing.
  EXPECT_TRUE(_rre_place_hits(QStringLiteral("下个月去迪拜看看"), "越南").isEmpty());
  EXPECT_EQ(_rre_place_hits(QStringLiteral("迪拜展位还有吗"), "越南"), (PlaceHits{{"阿联酋", 1}}));
  // Hits on the current show's own place are left out, with the alias 迪拜 resolved to 阿联酋 first.
  EXPECT_TRUE(_rre_place_hits(QStringLiteral("迪拜展位还有吗"), "阿联酋").isEmpty());
  // Two names of one place on a line count separately, so 越南 and 胡志明 make 2.
  EXPECT_EQ(_rre_place_hits(QStringLiteral("越南胡志明展"), "上海"), (PlaceHits{{"越南", 2}}));
  // A name repeated on the same line adds nothing: 迪拜 and 阿联酋 make 2, not 3.
  EXPECT_EQ(_rre_place_hits(QStringLiteral("迪拜和阿联酋展 迪拜"), ""), (PlaceHits{{"阿联酋", 2}}));
  // A lone \r ends a line as \n does. 越南 therefore stands on two lines and counts 2; on a single
  // line it would count once.
  EXPECT_EQ(_rre_place_hits(QStringLiteral("印尼展\r\n\n  越南博览 \r越南交易会"), "上海"),
            (PlaceHits{{"印尼", 1}, {"越南", 2}}));
}

TEST(PlacePick, BoundPlacesAndWeakSignal) {
  test::LogCapture log;
  const PlaceMap bound = _rre_place_map({"上海五金展", "越南五金展A", "越南五金展B", "无地名展"});
  // The first show bound for a place stands for it, and a show without a place name gets no entry.
  EXPECT_EQ(bound, (PlaceMap{{"上海", "上海五金展"}, {"越南", "越南五金展A"}}));
  // On equal counts the earlier hit wins, which is why the order of the hits matters to the
  // callers.
  EXPECT_EQ(*_rre_pick({{"越南", 2}, {"上海", 2}}, bound), (QPair<QString, int>("越南", 2)));
  // A bound place beats an unbound one whatever the counts, here 1 against 5.
  EXPECT_EQ(*_rre_pick({{"印尼", 5}, {"上海", 1}}, bound), (QPair<QString, int>("上海", 1)));
  EXPECT_FALSE(_rre_pick({{"印尼", 1}, {"泰国", 3}}, bound));
  EXPECT_TRUE(log.contains("[串展判定] 聊天提到「泰国」但客户未挂该展（弱信号，不改行为）"));
  // An empty hit list throws, so a caller has to check for hits before picking.
  EXPECT_ANY_THROW(_rre_pick({}, bound));
  _rre_warn_mismatch("越南展", {"上海五金展", "无地名展"}, _rre_place_map({"上海五金展", "无地名展"}), "越南");
  EXPECT_TRUE(log.contains("[串展判定] 当前展「越南展」不在客户已挂展内（上海五金展、无地名展），本轮按原行为出稿，建议人工确认"));
  log.clear();
  // Two cases stay silent: no bound show has a known place, so there is nothing to compare with,
  // or the current place is among the bound ones.
  _rre_warn_mismatch("越南展", {"无地名展"}, {}, "越南");
  _rre_warn_mismatch("上海展", {"上海五金展"}, _rre_place_map({"上海五金展"}), "上海");
  EXPECT_TRUE(log.lines().isEmpty());
}

class ReportExhibition : public test::ExhTest {
 protected:
  ReportExhibition() {
    db.exec("CREATE TABLE customers (id INTEGER PRIMARY KEY, exhibition_ids TEXT)");
    db.exec("CREATE TABLE customer_events (id INTEGER PRIMARY KEY, customer_id INTEGER, event_type TEXT, content TEXT)");
    db.exec("CREATE TABLE messages (id INTEGER PRIMARY KEY, customer_id INTEGER, role TEXT, content TEXT)");
    // Each call gets a new reader on the same database; closed records that the reader was closed
    // after use.
    set_exh_db_provider([this] { return std::make_unique<test::MemoryReader>(db, &closed); });
  }
  // The provider captures this fixture, so it must be cleared before the members it refers to are
  // destroyed.
  ~ReportExhibition() override { set_exh_db_provider(nullptr); }
  test::MemoryDb db;
  bool closed = false;
};

TEST_F(ReportExhibition, StrongEvidenceNamesTheBoundShow) {
  // The blank entries between the commas are dropped. Two shows are bound for 越南, and the first of
  // them is named.
  db.exec("INSERT INTO customers VALUES (7, '上海五金展, ,越南五金展,越南第二展,')");
  db.exec("INSERT INTO messages VALUES (1, 7, 'user', '下周去胡志明看展')");
  // This line names the place but no show, so the evidence stays at 1.
  db.exec("INSERT INTO messages VALUES (2, 7, 'user', '我们在越南有工厂')");
  const ojson v = resolve_report_exhibition(7, "上海五金展");
  EXPECT_EQ(v["ex"], "越南五金展");
  EXPECT_EQ(v["conflict"], true);
  EXPECT_EQ(v["place"], "越南");
  EXPECT_EQ(v["reason"], "最近聊天有 1 处提到「越南」，且客户已挂「越南五金展」");
  EXPECT_TRUE(closed);
  // An id given as text is trimmed and read as a number.
  EXPECT_EQ(resolve_report_exhibition(" 7 ", "上海五金展")["conflict"], true);
}

TEST_F(ReportExhibition, TieGoesToTheNewestChatFirst) {
  db.exec("INSERT INTO customers VALUES (8, '印尼展,越南展')");
  db.exec("INSERT INTO customer_events VALUES (1, 8, '对话原文', '越南展会见')");
  db.exec("INSERT INTO customer_events VALUES (2, 8, '对话原文', '印尼展会见')");
  // An event of another type is not read as chat; if it were, this newest row would turn the
  // result to 越南. Rows 1 and 2 tie at one hit each, and the later one wins.
  db.exec("INSERT INTO customer_events VALUES (3, 8, '备注', '越南展 越南展')");
  EXPECT_EQ(resolve_report_exhibition(8, "上海展")["ex"], "印尼展");
}

TEST_F(ReportExhibition, DefaultVerdicts) {
  test::LogCapture log;
  db.exec("INSERT INTO customers VALUES (9, '上海五金展')");
  db.exec("INSERT INTO customers VALUES (10, '')");
  db.exec("INSERT INTO messages VALUES (1, 9, 'user', '印尼展会见')");
  db.exec("INSERT INTO messages VALUES (2, 10, 'user', '印尼展会见')");
  const ojson def = ojson{{"ex", ""}, {"conflict", false}, {"reason", ""}, {"place", ""}};
  // The counter starts from zero here to show that a current show without a place and an unusable
  // id return before the database is touched.
  db.queries = 0;
  EXPECT_EQ(resolve_report_exhibition(9, "未定"), def);
  EXPECT_EQ(resolve_report_exhibition(0, "越南展"), def);
  EXPECT_EQ(resolve_report_exhibition(nullptr, "越南展"), def);
  EXPECT_EQ(resolve_report_exhibition("abc", "越南展"), def);
  EXPECT_EQ(db.queries, 0);
  EXPECT_EQ(resolve_report_exhibition(10, "越南展"), def);
  EXPECT_EQ(db.queries, 1) << "no bound show: the chat is not read";
  // The chat speaks of 印尼, which is not bound, so the verdict stays the default and both warnings
  // are only logged.
  EXPECT_EQ(resolve_report_exhibition(9, "越南展"), def);
  EXPECT_TRUE(log.contains("[串展判定] 聊天提到「印尼」但客户未挂该展（弱信号，不改行为）"));
  EXPECT_TRUE(log.contains("[串展判定] 当前展「越南展」不在客户已挂展内（上海五金展），本轮按原行为出稿，建议人工确认"));
  // A missing chat table gives no lines; a missing customers table is a read failure.
  db.exec("DROP TABLE messages");
  EXPECT_EQ(resolve_report_exhibition(9, "越南展"), def);
  db.exec("DROP TABLE customers");
  log.clear();
  EXPECT_EQ(resolve_report_exhibition(9, "越南展"), def);
  EXPECT_TRUE(log.contains("[串展判定] 读库失败，保持原行为："));
}

// Without a provider of its own the area reads through the thread's pooled connection.
class PooledReports : public test::ExhTest {
 protected:
  PooledReports() {
    // Pooled connections are closed before the key and the mode change, so that the test opens its
    // own under the new settings.
    _db_pool_close_all();
    load_sqlcipher_driver();
    _reset_db_mode_for_tests();
    DB_KEY = QStringLiteral("0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef");
    QDir().mkpath(QStringLiteral("data"));
  }
  ~PooledReports() override {
    _db_pool_close_all();
    _reset_db_mode_for_tests();
  }
};

TEST_F(PooledReports, ReadsThroughThePool) {
  {
    // The block ends the write guard and the writing connection before the report is read.
    WriteGuard g;
    auto c = get_connection();
    c->execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, exhibition_ids TEXT)"));
    c->execute(QStringLiteral("CREATE TABLE messages (id INTEGER PRIMARY KEY, customer_id INTEGER, role TEXT, content TEXT)"));
    c->execute(QStringLiteral("INSERT INTO customers VALUES (3, ?)"), {QStringLiteral("上海五金展,越南五金展")});
    c->execute(QStringLiteral("INSERT INTO messages VALUES (1, 3, 'user', ?)"), {QStringLiteral("越南展位还有吗")});
    c->commit();
    c->close();
  }
  set_exh_db_provider(nullptr);
  const ojson v = resolve_report_exhibition(3, "上海五金展");
  EXPECT_EQ(v["ex"], "越南五金展");
  // The read must not leave a transaction open on the thread's shared connection, where the next
  // user would inherit it.
  EXPECT_FALSE(get_connection()->in_transaction());
}

}  // namespace
}  // namespace vm
