// The dispatch maps read in one batch, and the push rules that judge one customer for
// one item from them alone: each rule refusing on its own fact, across midnight and the
// year end, with the chain step reading the normalised edition mode.
#include <gtest/gtest.h>

#include <QThreadPool>

#include "core/clock.h"
#include "core/config_store.h"
#include "exhibitions/cluster_id.h"
#include "intel/intel_fixture.h"
#include "radar/dispatch_prefetch.h"
#include "radar/push_gates.h"
#include "support/log_capture.h"

namespace vm {
namespace {

const QString kShow = QStringLiteral("越南国际机床展");
const QString kInd = QStringLiteral("工业/机床展");

QDateTime at(const char* text) {
  // The pattern stops at minutes, so the times passed here carry no seconds.
  return naive_from_string(QString::fromLatin1(text), QStringLiteral("yyyy-MM-dd HH:mm"));
}

class DispatchPrefetchTest : public test::IntelDbTest {
 protected:
  void SetUp() override {
    IntelDbTest::SetUp();
    // The cluster id is derived from the same show name that read() asks for, so a link carrying
    // it belongs to that show whatever name stands beside it.
    cluster = radar_cluster_id(kShow);
  }
  // Status is a QVariant so that a test can store NULL. The customer row and its exhibition row
  // are committed together, and the exhibition name, not a link, is what ties the customer to a
  // show.
  qint64 customer(const QVariant& status, const QString& show = kShow, const QString& industry = kInd) {
    auto c = conn();
    DbCursor cur = c->execute("INSERT INTO customers (name, industry, product_line, status) VALUES ('客户', ?, '机床', ?)",
                              {industry, status});
    const qint64 id = cur.lastrowid();
    c->execute("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)", {id, show});
    c->commit();
    return id;
  }
  // The item is dated today, but the tests vary the date of the link, and that is the date the
  // counts and the cooldown follow.
  qint64 item(const QString& tags) {
    auto c = conn();
    const qint64 id = c->execute("INSERT INTO daily_intel (content, tags, intel_date) VALUES ('x', ?, ?)", {tags, day(0)})
                          .lastrowid();
    c->commit();
    return id;
  }
  // Without `cl` the link has no cluster and can be matched by its show name alone.
  void link(qint64 cid, qint64 iid, const QString& date, const QString& status = QStringLiteral("unread"),
            const QString& cl = QString(), const QString& show = kShow, const QString& industry = kInd) {
    auto c = conn();
    c->execute("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, target_exhibition, industry, "
               "cluster_id) VALUES (?, ?, ?, ?, ?, ?, ?)",
               {cid, iid, date, status, show, industry, cl});
    c->commit();
  }
  void message(qint64 cid, const QString& role, const QString& created) {
    auto c = conn();
    c->execute("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, ?, 'x', ?)", {cid, role, created});
    c->commit();
  }
  DispatchData read() {
    // The run's time is fixed at 10:00 on kToday, so day(0) is its today and the windows do not
    // move with the real clock.
    DispatchPrefetch p(QDateTime(kToday, QTime(10, 0), Qt::UTC));
    return p._prefetch_radar_dispatch_data(conn()->raw(), kShow, kInd);
  }
  QString cluster;
};

// Customer a has two links today, one matched by name and one by cluster, so today's count is 2
// while one is unread. Customer b has unread links from day(-1) and day(-6) in the window, which
// gives 2; its link from today belongs to another show and its link from day(-7) is too old.
TEST_F(DispatchPrefetchTest, CountsStayInTheShowContext) {
  const qint64 a = customer("跟进中"), b = customer("跟进中"), other = customer("跟进中");
  const qint64 i = item("机床|通用|买家");
  link(a, i, day(0));
  link(a, i, day(0), "read", cluster, QStringLiteral("别的名字"));  // same cluster, other show name
  link(b, i, day(0), "unread", QString(), QStringLiteral("另一个展"));
  // Name and cluster both match here and only the industry differs, so this row shows that the
  // industry must match as well.
  link(other, i, day(0), "unread", cluster, kShow, QStringLiteral("别的行业"));
  link(b, i, day(-1));                       // yesterday, unread: counts as unread
  link(b, i, day(-6));                       // first day of the window
  link(b, i, day(-7));                       // before the window
  const DispatchData d = read();
  EXPECT_EQ(d.dict_today_counts.value(a), 2);
  // A customer with nothing to count has no entry at all, not a zero.
  EXPECT_FALSE(d.dict_today_counts.contains(b));
  EXPECT_FALSE(d.dict_today_counts.contains(other));
  EXPECT_EQ(d.dict_unread.value(a), 1);
  EXPECT_EQ(d.dict_unread.value(b), 2);
}

// The latest turn of the conversation by id: a system note after it is nobody's turn.
TEST_F(DispatchPrefetchTest, LatestTurnIsTheHighestIdOfEitherSide) {
  const qint64 a = customer("跟进中"), b = customer("跟进中"), none = customer("跟进中"), notes = customer("跟进中");
  // Ids rise in the order of writing while the times do not: the assistant's message is written
  // after the user's but dated 18 days earlier. Picking by created_at would give the user's turn
  // and fail the check below.
  message(a, "user", "2026-05-19 23:00");
  message(a, "assistant", "2026-05-01 08:00");
  message(a, "system", "2026-05-19 23:30");
  message(b, "assistant", "2026-05-18 10:00");
  message(notes, "system", "2026-05-01 08:00");
  const DispatchData d = read();
  EXPECT_EQ(d.dict_silent.value(a).role, QStringLiteral("assistant"));
  EXPECT_EQ(d.dict_silent.value(a).created_at, QStringLiteral("2026-05-01 08:00"));
  EXPECT_EQ(d.dict_silent.value(b).role, QStringLiteral("assistant"));
  EXPECT_FALSE(d.dict_silent.contains(none));
  EXPECT_FALSE(d.dict_silent.contains(notes));
}

TEST_F(DispatchPrefetchTest, CooldownMarksAndStatuses) {
  const qint64 a = customer("跟进中"), dormant = customer("休眠"), closed = customer("已关闭"), null_status = customer(QVariant());
  // The customer's show name need not be equal to the one asked for: this one has it between
  // "2026" and "秋季" and is found. The next customer gets an identical link but a show name that
  // does not contain it, so the exhibition row must be what leaves that customer out.
  const qint64 wide = customer("待破冰", QStringLiteral("2026") + kShow + QStringLiteral("秋季"));
  const qint64 percent = customer("待破冰", QStringLiteral("100%展"));
  // The dimension is the last part of the tags. The three items split on "|", on "," and not at
  // all, the last one with spaces that have to be trimmed.
  const qint64 m1 = item("机床|通用|买家"), m2 = item("机床,市场"), m3 = item(" 政策 ");
  // Two pushes of one dimension keep the newer date. The older link is written second, so a map
  // that let the last written row win would hold day(-2).
  link(a, m1, day(-1), "read", cluster);
  link(a, m1, day(-2), "read", cluster);
  link(a, m2, day(-3), "read", cluster);
  link(a, m3, day(-4), "read", cluster);  // before the look-back
  link(wide, m1, day(0), "read", cluster);
  link(percent, m1, day(0), "read", cluster);
  // These links are the same as those of the customers that are found, so only the status can keep
  // the three out of the cooldown map.
  for (qint64 id : {dormant, closed, null_status}) link(id, m1, day(0), "read", cluster);
  const DispatchData d = read();
  EXPECT_EQ(d.dict_cool.value(a).value(QStringLiteral("买家")), day(-1));
  EXPECT_EQ(d.dict_cool.value(a).value(QStringLiteral("市场")), day(-3));
  EXPECT_FALSE(d.dict_cool.value(a).contains(QStringLiteral("政策")));
  EXPECT_TRUE(d.dict_cool.contains(wide));
  EXPECT_FALSE(d.dict_cool.contains(percent));
  for (qint64 id : {dormant, closed, null_status}) EXPECT_FALSE(d.dict_cool.contains(id));
  // The default "missing" tells an absent customer from one whose NULL status was read as empty
  // text.
  EXPECT_EQ(d.dict_status.value(null_status, QStringLiteral("missing")), QString(""));
  EXPECT_EQ(d.dict_status.value(closed), QStringLiteral("已关闭"));
  EXPECT_EQ(_tags_dimension(QStringLiteral(" 政策 ")), QStringLiteral("政策"));
}

// Read on the caller's connection or beside it on two connections of their own, the
// maps are the same and the failing readers' lines come in the readers' order.
TEST_F(DispatchPrefetchTest, AMissingTableGivesEmptyMapsAndItsLine) {
  customer("跟进中");
  conn()->execute("DROP TABLE messages");
  conn()->execute("DROP TABLE customer_intel");
  // The side read uses other connections, and they see the dropped tables only once this is
  // committed.
  conn()->commit();
  // Three of the four readers need customer_intel and the third needs messages, so the order of
  // these lines shows the order of the readers. The customers table remains, which is why the
  // status map still holds one entry.
  const QStringList expected = {QStringLiteral("[雷达预查] 额度查询失败: "), QStringLiteral("[雷达预查] 未读查询失败: "),
                                QStringLiteral("[雷达预查] 静默查询失败: "), QStringLiteral("[雷达预查] 冷却期查询失败: ")};
  const auto check = [&](const DispatchData& d, const test::LogCapture& log) {
    EXPECT_TRUE(d.dict_silent.isEmpty());
    EXPECT_TRUE(d.dict_today_counts.isEmpty());
    EXPECT_EQ(d.dict_status.size(), 1);
    QStringList lines;
    for (const QString& line : log.lines()) {
      if (line.startsWith(QStringLiteral("[雷达预查]"))) lines << line;
    }
    // The size is asserted before the loop because lines[i] is indexed by it. ASSERT returns from
    // the lambda alone, so the caller goes on to its next round.
    ASSERT_EQ(lines.size(), expected.size()) << lines.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].startsWith(expected[i])) << lines[i].toStdString();
  };
  {
    test::LogCapture log;
    check(read(), log);
  }
  QThreadPool pool;
  // One thread for each of the two side connections, so both readers can run at the same time.
  pool.setMaxThreadCount(2);
  // Thread timing differs from run to run, so several rounds give a wrong line order more chances
  // to show. Each round has its own capture and expects exactly four lines.
  for (int round = 0; round < 5; ++round) {
    test::LogCapture log;
    DispatchSideRead side(pool, DispatchPrefetch(QDateTime(kToday, QTime(10, 0), Qt::UTC)), kShow, kInd);
    side.wait_for_snapshot();
    check(side.take(), log);
  }
}

class PushGatesTest : public ::testing::Test {
 protected:
  void SetUp() override { CONFIG.set("view_mode", "project"); }
  // CONFIG is shared by the tests of the process, so the key is removed again and does not reach a
  // later test.
  void TearDown() override { CONFIG.erase("view_mode"); }
  // Asked at once and in two steps (the customer's facts, then the item), the rules agree.
  std::optional<QString> ask(const PushGates& g, const QString& status, const QString& dim,
                             const QString& pl_tag = QStringLiteral("通用"), const QString& cust_pl = QStringLiteral("机床"),
                             const QString& sub_tag = QString(), const QString& cust_sub = QString()) {
    // Customer 7 is the one whose facts the maps below hold. This call gets the tags as written,
    // brackets included, and cleans them itself; in the two-step form the caller must clean them
    // before _push_gate_decide.
    const auto at_once = g._should_push_intel_to_customer(7, cust_pl, cust_sub, status, pl_tag, sub_tag, dim, counts,
                                                          silent, cool, &statuses);
    const PushGateFacts facts = g._push_gate_facts(7, counts, silent, cool, status, &statuses);
    EXPECT_EQ(g._push_gate_decide(facts, cust_pl, cust_sub, status, _clean_push_tag(pl_tag), sub_tag,
                                  _clean_push_tag(dim)),
              at_once)
        << status.toStdString() << " " << dim.toStdString() << " " << pl_tag.toStdString();
    return at_once;
  }
  // These maps carry over from one ask to the next inside a test. A fact has to be cleared before
  // the next rule is tried, or the refusal could come from the wrong rule.
  QHash<qint64, int> counts;
  QHash<qint64, LastMessage> silent;
  QHash<qint64, DimensionDates> cool;
  QHash<qint64, QString> statuses;
};

TEST_F(PushGatesTest, EachRuleRefusesOnItsOwnFact) {
  const PushGates g(at("2026-05-20 10:00"));
  EXPECT_TRUE(ask(g, "跟进中", "买家"));
  // The status in the map outranks the passed one for a closed customer: the caller says 跟进中 and
  // the push is still refused.
  statuses[7] = "已关闭";
  EXPECT_FALSE(ask(g, "跟进中", "买家"));
  statuses.clear();
  EXPECT_FALSE(ask(g, "休眠", "买家"));
  EXPECT_FALSE(ask(g, "待破冰", "【现场】"));
  // With the stored 待破冰 both answers would be reversed, since a cold customer may get 市场 but not
  // 现场.
  statuses[7] = "待破冰";  // the split judges the passed status
  EXPECT_FALSE(ask(g, "跟进中", "市场"));
  EXPECT_TRUE(ask(g, "跟进中", "现场"));
  statuses.clear();
  // One push today already uses up the customer's quota.
  counts[7] = 1;
  EXPECT_FALSE(ask(g, "跟进中", "买家"));
  counts.clear();
  // Our own message is exactly two days old and the customer has not answered, so the three days
  // of silence are not over. In the next case the customer spoke last, and then a gap of one hour
  // is no obstacle.
  silent[7] = {"assistant", "2026-05-18 10:00"};
  EXPECT_FALSE(ask(g, "跟进中", "买家"));
  silent[7] = {"user", "2026-05-20 09:00"};
  EXPECT_TRUE(ask(g, "跟进中", "买家"));
  silent.clear();
  // The date is the run's own day. The tag "[政策]" has to lose its brackets before it can match
  // this key.
  cool[7] = {{QStringLiteral("政策"), QStringLiteral("2026-05-20")}};
  EXPECT_FALSE(ask(g, "跟进中", "[政策]"));
  EXPECT_EQ(ask(g, "跟进中", "政策", "通用", "机床").value_or("refused"), QStringLiteral("refused"));
  // Without the status map the caller's status decides.
  EXPECT_FALSE(g._should_push_intel_to_customer(7, "机床", "", "已关闭", "通用", "", "买家", counts, silent, cool));
}

// 待破冰, 静默中 and 需激活 are cold; they take 买家, 同行 and 市场 and refuse 现场 and 展位. Among the others 跟进中
// refuses 市场, while 新客户 takes it. An empty status counts as not cold, and is_cold is reported for
// refused pairs too.
TEST(PushGateSplit, HotColdTable) {
  struct Case {
    const char* status;
    const char* dim;
    bool passes;
    bool cold;
  } cases[] = {
      {"待破冰", "买家", true, true},   {"静默中", "同行", true, true},  {"需激活", "现场", false, true},
      {"待破冰", "展位", false, true},  {"待破冰", "市场", true, true},  {"跟进中", "市场", false, false},
      {"合作客户", "政策", true, false}, {"新客户", "市场", true, false}, {"", "展位", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.status) + "/" + c.dim);
    const HotCold r = PushGates::_check_hot_cold_split(QString::fromUtf8(c.status), QString::fromUtf8(c.dim));
    EXPECT_EQ(r.passes, c.passes);
    EXPECT_EQ(r.is_cold, c.cold);
  }
}

// Silence is measured to the minute and cooldown in calendar days. From 2026-12-29 00:04 to
// 2027-01-01 00:05 is three days and a minute, which passes; a last message at 00:06 leaves 2 days
// 23:59 and refuses. A policy push of 05-19 blocks at 23:59 that day and no longer at 00:01 on the
// next. Texts that cannot be read as a date do not block.
TEST(PushGateTime, SilenceAndCooldownAcrossMidnightAndTheYearEnd) {
  struct Case {
    const char* now;
    const char* last;  // our last message
    bool passes;
  } silence[] = {
      {"2026-05-20 10:00", "2026-05-17 10:01", false},  // 2 days 23:59
      {"2026-05-20 10:00", "2026-05-17 10:00", true},   // exactly 3 days
      {"2026-05-20 10:00", "2026-05-21 10:00", false},  // in the future
      {"2027-01-01 00:05", "2026-12-29 00:04", true},
      {"2027-01-01 00:05", "2026-12-29 00:06", false},
      {"2026-05-20 10:00", "2026-05-18 10:00:00", true},  // another form: unreadable
      {"2026-05-20 10:00", "", true},
  };
  for (const Case& c : silence) {
    SCOPED_TRACE(std::string(c.now) + " / " + c.last);
    const PushGates g(at(c.now));
    EXPECT_EQ(g._check_silent_period(1, {{1, {"assistant", QString::fromLatin1(c.last)}}}), c.passes);
  }
  // 政策 and 同行 are free again on the next day, 市场 on the third. 现场 pushed on 12-31 is still blocked
  // on 01-02, two days later.
  struct Cool {
    const char* now;
    const char* dim;
    const char* last;
    bool passes;
  } cooldown[] = {
      {"2026-05-20 00:01", "政策", "2026-05-19", true},  {"2026-05-19 23:59", "政策", "2026-05-19", false},
      {"2026-05-20 10:00", "市场", "2026-05-18", false}, {"2026-05-20 10:00", "市场", "2026-05-17", true},
      {"2027-01-01 00:00", "同行", "2026-12-31", true},  {"2027-01-02 08:00", "现场", "2026-12-31", false},
      {"2026-05-20 10:00", "市场", "2026/05/20", true},
  };
  for (const Cool& c : cooldown) {
    SCOPED_TRACE(std::string(c.now) + " " + c.dim);
    const PushGates g(at(c.now));
    // The outer key is the customer and the inner one the dimension, so a push in one dimension
    // leaves the others open.
    const QHash<qint64, DimensionDates> map = {{1, {{QString::fromUtf8(c.dim), QString::fromLatin1(c.last)}}}};
    EXPECT_EQ(g._check_cooldown_period(1, QString::fromUtf8(c.dim), map), c.passes);
  }
  // The key is exact: a chain-marked market push does not cool the plain dimension.
  const PushGates g(at("2026-05-20 10:00"));
  EXPECT_TRUE(g._check_cooldown_period(1, "市场", {{1, {{QStringLiteral("市场|下游爆单截胡"), QStringLiteral("2026-05-20")}}}}));
}

// Customer classes split on commas but not on "、": in "激光， 机床、刀具" the second class is "机床、刀具" as a
// whole, so the tag "刀具" alone does not match. Sub-products split on "、" as well. A sub tag must
// be among the customer's own, and this also holds for a match through the chain.
TEST_F(PushGatesTest, ProductMatchAndChain) {
  test::LogCapture log;
  const PushGates g(at("2026-05-20 10:00"));
  struct Case {
    const char* cust_pl;
    const char* cust_sub;
    const char* pl_tag;
    const char* sub_tag;
    const char* dim;
    bool matched;
    // The dimension that comes back. A chain match marks 市场 with "|下游爆单截胡", leaves 买家 as it is and
    // does not mark an already marked tag twice.
    const char* out_dim;
  } cases[] = {
      {"", "", "通用", "", "市场", true, "市场"},
      {"机床", "", "机床", "五轴", "市场", false, "市场"},
      {"机床", "三轴，五轴、卧式", "机床", "卧式", "市场", true, "市场"},
      {"激光， 机床、刀具", "", "机床、刀具", "", "市场", true, "市场"},
      {"激光， 机床、刀具", "", "刀具", "", "市场", false, "市场"},
      {"", "", "青机展", "", "市场", false, "市场"},
      {"新能源与储能", "", "青机展", "", "市场", true, "市场|下游爆单截胡"},
      {"新能源与储能", "", "青机展", "", "买家", true, "买家"},
      {"新能源与储能", "", "青机展", "", "政策|下游爆单截胡", true, "政策|下游爆单截胡"},
      {"家具", "", "青机展", "", "市场", false, "市场"},
      {"新能源与储能", "", "青机展", "五轴", "市场", false, "市场"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.cust_pl) + " / " + c.pl_tag);
    const ChainMatch m = g._check_product_match_and_chain(QString::fromUtf8(c.cust_pl), QString::fromUtf8(c.cust_sub),
                                                          QString::fromUtf8(c.pl_tag), QString::fromUtf8(c.sub_tag),
                                                          QString::fromUtf8(c.dim));
    EXPECT_EQ(m.matched, c.matched);
    EXPECT_EQ(m.dim_tag, QString::fromUtf8(c.out_dim));
  }
  // Four rows pair this customer with 青机展, but the one with the sub tag 五轴 is refused and writes
  // no line, which leaves three.
  EXPECT_EQ(log.count(QStringLiteral("[产业链截胡] 情报[青机展] 命中客户[新能源与储能] 的关联产业[新能源与储能]")), 3);
  // A customer matching nothing still passes the gate.
  EXPECT_EQ(ask(g, "跟进中", "买家", "青食展", "家具").value_or("refused"), QStringLiteral("买家"));
}

TEST_F(PushGatesTest, TheChainMapFollowsTheNormalisedEditionMode) {
  // Spaces and capitals must not matter: " Project " has to switch the chain map on just as
  // "project" does.
  CONFIG.set("view_mode", " Project ");
  const PushGates g(at("2026-05-20 10:00"));
  EXPECT_TRUE(g._check_product_match_and_chain("新能源与储能", "", "青机展", "", "市场").matched);
  CONFIG.set("view_mode", "industry");
  // A second object is built after the setting changes, so the result does not depend on whether
  // the mode is read on construction or on each call.
  const PushGates ind(at("2026-05-20 10:00"));
  EXPECT_FALSE(ind._check_product_match_and_chain("新能源与储能", "", "青机展", "", "市场").matched);
}

}  // namespace
}  // namespace vm
