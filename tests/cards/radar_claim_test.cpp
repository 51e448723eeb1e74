/*
 * Tests how stored intel items become pushes for a customer, and how a customer's reply warms the
 * customer and frees the next queued push. A claim picks the items of the working exhibition and
 * industry, scores them against the customer, and writes the best ones as customer_intel links
 * dated today. The tests start from one item and one customer that score 88 together and change
 * single columns, so a different result comes from that change. Dates are offsets from the
 * program's Beijing today. Several tests break the schema or add triggers to make one step fail,
 * and then check both the log and the rows left behind.
 */
#include <gtest/gtest.h>

#include <map>

#include "cards/radar_claim.h"
#include "cards/radar_warm_up.h"
#include "core/config_store.h"
#include "core/edition.h"
#include "exhibitions/exh_clock.h"
#include "intel/intel_fixture.h"
#include "qstring_print.h"
#include "support/log_capture.h"

namespace vm::test {
namespace {

// The source text is UTF-8, and several expected strings are Chinese or contain emoji; fromUtf8
// decodes them explicitly.
QString u(const char* s) { return QString::fromUtf8(s); }

const QString kEx = QStringLiteral("越南机床展");
const QString kInd = QStringLiteral("工业");

// The program's own Beijing today, as the claim reads it.
QString bj_day(int offset) { return exh_beijing_today().addDays(offset).toString(QStringLiteral("yyyy-MM-dd")); }

// An intel row; every column the claim reads can be set, a null QVariant stores NULL.
struct IntelRow {
  // Only the columns present here are named in the INSERT, so a column that was never set gets its
  // schema default while a null QVariant stores an explicit NULL.
  std::map<QString, QVariant> cols;
  // Replaces an earlier value for the same column and returns the row, so calls can be chained on
  // top of good_item().
  IntelRow& set(const char* col, const QVariant& v) {
    cols[QString::fromLatin1(col)] = v;
    return *this;
  }
};

// The worked item: scores 88 for the worked customer when published two days ago.
IntelRow good_item() {
  IntelRow r;
  r.set("content", u("越南某钣金厂扩产，采购激光切割机"))
      .set("signal_type", u("buyer"))
      .set("product_line", u("激光"))
      .set("downstream", u("钣金"))
      .set("country", u("越南"))
      .set("action", u("扩产"))
      .set("pub_date", bj_day(-2))
      .set("intel_date", bj_day(-1))
      .set("target_exhibition", kEx)
      .set("industry", kInd)
      .set("tenant_id", current_tenant_id());
  return r;
}

class RadarClaimTest : public IntelDbTest {
 protected:
  // Names, placeholders and values are collected in one pass over the map, which keeps them in the
  // same order. Table and column names go into the SQL text because only values can be bound.
  qint64 insert(const QString& table, const std::map<QString, QVariant>& cols) {
    QStringList names, marks;
    DbParams values;
    for (const auto& [k, v] : cols) {
      names << k;
      marks << QStringLiteral("?");
      values << v;
    }
    DbCursor c = conn()->execute(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, names.join(u(",")), marks.join(u(","))), values);
    const qint64 id = c.lastrowid();
    conn()->commit();
    return id;
  }
  qint64 add_intel(const IntelRow& r) { return insert(u("daily_intel"), r.cols); }
  // The defaults describe the customer that good_item() fits with 88; entries passed in replace
  // defaults of the same name or add columns.
  qint64 add_customer(std::map<QString, QVariant> cols = {}) {
    std::map<QString, QVariant> base = {{u("name"), u("阮")},
                                        {u("status"), u("跟进中")},
                                        {u("product_subline"), u("激光切割机")},
                                        {u("downstream"), u("钣金")},
                                        {u("target_country"), u("越南")}};
    for (const auto& [k, v] : cols) base[k] = v;
    return insert(u("customers"), base);
  }
  // The link is dated 30 days back, so claimed(), which looks at today's links only, never counts
  // it as a result of the claim.
  qint64 add_link(qint64 cid, qint64 intel_id, const QString& status, const QString& ex = kEx) {
    return insert(u("customer_intel"), {{u("customer_id"), cid},
                                        {u("intel_id"), intel_id},
                                        {u("intel_date"), bj_day(-30)},
                                        {u("status"), status},
                                        {u("target_exhibition"), ex},
                                        {u("industry"), kInd}});
  }
  // The claimed links of a customer in insertion order: intel id -> fit score.
  std::vector<std::pair<qint64, qint64>> claimed(qint64 cid) {
    DbCursor c = conn()->execute(
        QStringLiteral("SELECT intel_id, fit_score FROM customer_intel WHERE customer_id = ? AND intel_date = ? "
                       "ORDER BY id"),
        {cid, bj_day(0)});
    std::vector<std::pair<qint64, qint64>> out;
    for (const auto& r : c.fetchall()) out.emplace_back(r[0].toLongLong(), r[1].toLongLong());
    return out;
  }
  // Customers stay, so a loop can go on with the same one while earlier items and links no longer
  // influence the next case.
  void clear_intel() {
    conn()->execute(u("DELETE FROM daily_intel"));
    conn()->execute(u("DELETE FROM customer_intel"));
    conn()->commit();
  }
};

// The window runs from six days ago to today. An item without a tenant, empty or NULL, is open to
// the claim, but one of another tenant is not. With no working exhibition an empty exhibition
// matches and a NULL one does not. A fit of 70 is enough and 69 is not, and any existing link
// between customer and item rules it out.
TEST_F(RadarClaimTest, CandidatesAreTheWindowsItemsOfTheWorkingContext) {
  const qint64 cid = add_customer();
  struct Case {
    const char* name;
    std::function<void(IntelRow&)> change;
    bool claimed;
    // The exhibition and industry passed to the claim, not those of the row; a case changes the
    // row through its function.
    QString ex = kEx;
    QString ind = kInd;
    bool linked_before = false;
  };
  const Case cases[] = {
      {"inside the window", [](IntelRow&) {}, true},
      {"dated on the window start", [](IntelRow& r) { r.set("intel_date", bj_day(-6)); }, true},
      {"dated the day before", [](IntelRow& r) { r.set("intel_date", bj_day(-7)); }, false},
      {"another tenant", [](IntelRow& r) { r.set("tenant_id", u("other")); }, false},
      {"no tenant", [](IntelRow& r) { r.set("tenant_id", u("")); }, true},
      {"null tenant", [](IntelRow& r) { r.set("tenant_id", QVariant()); }, true},
      {"fair advert", [](IntelRow& r) { r.set("signal_type", u("expo_ad")); }, false},
      {"press release", [](IntelRow& r) { r.set("signal_type", u("pr")); }, false},
      {"directory entry", [](IntelRow& r) { r.set("signal_type", u("yellow_page")); }, false},
      {"another exhibition", [](IntelRow& r) { r.set("target_exhibition", u("越南机床展2")); }, false},
      {"another industry", [](IntelRow& r) { r.set("industry", u("家居")); }, false},
      {"no working exhibition, empty row exhibition", [](IntelRow& r) { r.set("target_exhibition", u("")); }, true,
       u("")},
      {"no working exhibition, null row exhibition", [](IntelRow& r) { r.set("target_exhibition", QVariant()); },
       false, u("")},
      {"no working industry, empty row industry", [](IntelRow& r) { r.set("industry", u("")); }, true, kEx, u("")},
      {"fit of exactly 70",
       [](IntelRow& r) { r.set("signal_type", u("policy")).set("country", u("")); }, true},
      {"fit of 69",
       [](IntelRow& r) { r.set("signal_type", u("competitor")).set("country", u("")).set("pub_date", bj_day(-5)); },
       false},
      {"already linked", [](IntelRow&) {}, false, kEx, kInd, true},
  };
  for (const auto& k : cases) {
    clear_intel();
    IntelRow row = good_item();
    k.change(row);
    const qint64 iid = add_intel(row);
    if (k.linked_before) add_link(cid, iid, u("sent"));
    EXPECT_EQ(claim_existing_radar(cid, k.ex, k.ind), k.claimed ? 1 : 0) << k.name;
    EXPECT_EQ(claimed(cid).size(), k.claimed ? 1u : 0u) << k.name;
  }
}

// The newest dates score 88, four days old 85, eleven 81 and twenty-one 78. The other 88 is
// already linked, and a link under a different exhibition and with status done still excludes it.
// Four items of at least 70 remain, but a customer in follow-up gets three, so 78 is left out.
TEST_F(RadarClaimTest, BestFitsFirstTiesInQueryOrderLinkedItemsSkipped) {
  const qint64 cid = add_customer();
  auto item = [&](int pub_offset) { return add_intel(good_item().set("pub_date", bj_day(pub_offset))); };
  const qint64 f81 = item(-11);
  const qint64 f88a = item(-2);
  const qint64 f85 = item(-4);
  const qint64 f88b = item(-1);
  item(-21);  // 78
  add_link(cid, f88a, u("done"), u("别的展"));

  LogCapture log;
  EXPECT_EQ(claim_existing_radar(cid, kEx, kInd), 3);
  EXPECT_EQ(claimed(cid), (std::vector<std::pair<qint64, qint64>>{{f88b, 88}, {f85, 85}, {f81, 81}}));
  // Looks up the link by today's date as well as by item, to read the stored stage and the reasons
  // behind the score. The exhibition and industry on the link are those passed to the claim.
  DbCursor c = conn()->execute(
      u("SELECT status, target_exhibition, industry, stage_at_push, fit_reason FROM customer_intel WHERE intel_id = ? "
        "AND intel_date = ?"),
      {f88b, bj_day(0)});
  const auto r = c.fetchone();
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[0].toString(), u("unread"));
  EXPECT_EQ((*r)[1].toString(), kEx);
  EXPECT_EQ((*r)[2].toString(), kInd);
  EXPECT_EQ((*r)[3].toString(), u("following"));
  EXPECT_EQ((*r)[4].toString(), u("产品同族（激光）｜下游对口（钣金）｜地域对口（越南）｜近3天｜买家动作·扩产｜跟进期"));
  EXPECT_TRUE(log.contains(u("[雷达认领] 局面=跟进中｜本次最多投喂 3 条")));
  EXPECT_TRUE(log.contains(u("[雷达认领] fit=88｜产品同族（激光）")));
  EXPECT_TRUE(log.contains(u("[雷达认领] 新客户自动认领 3 条高适配雷达")));

  // Equal fits in the order the candidate query returns them.
  clear_intel();
  // A dormant customer gets a single push, so of two items with equal fit only the one the query
  // returns first can win. An unstable sort would make this result vary.
  const qint64 first = item(-2);
  item(-2);  // the same fit
  const qint64 cid2 = add_customer({{u("status"), u("休眠")}});
  EXPECT_EQ(claim_existing_radar(cid2, kEx, kInd), 1);
  ASSERT_EQ(claimed(cid2).size(), 1u);
  EXPECT_EQ(claimed(cid2)[0].first, first);
}

// A partner gets at most two pushes, a dormant or closed customer one, the others three. Without a
// telling status the digest and last contact decide: no digest means the ice is not broken yet,
// and a contact 20 days ago means the customer needs reactivating. A last contact that is empty,
// unreadable or in the future falls back to follow-up.
TEST_F(RadarClaimTest, SituationLimitsTheNewPushes) {
  const struct {
    const char* status;
    const char* digest;
    QVariant last;
    int limit;
    const char* situation;
  } cases[] = {
      {"合作客户", "", QVariant(), 2, "合作客户"},
      {"休眠", "", QVariant(), 1, "休眠"},
      {"已关闭", "", QVariant(), 1, "休眠"},
      {"需激活", "", QVariant(), 3, "需激活"},
      {"", "", QVariant(), 3, "待破冰"},
      {"谈判中", "聊过报价", u(""), 3, "跟进中"},
      {"", "聊过报价", bj_day(-20) + u(" 10:00"), 3, "需激活"},
      {"", "聊过报价", u("去年秋天"), 3, "跟进中"},
      {"", "聊过报价", bj_day(30), 3, "跟进中"},
  };
  // Five equal items exceed the largest limit, so the returned count shows the limit and not a
  // lack of items. They can serve every case, because links count per customer and each case adds
  // a new one.
  for (int i = 0; i < 5; ++i) add_intel(good_item());
  for (const auto& k : cases) {
    const qint64 cid = add_customer(
        {{u("status"), u(k.status)}, {u("chat_digest"), u(k.digest)}, {u("last_interaction"), k.last}});
    LogCapture log;
    EXPECT_EQ(claim_existing_radar(cid, kEx, kInd), k.limit) << k.status << k.digest;
    EXPECT_TRUE(log.contains(u("[雷达认领] 局面=") + u(k.situation) + u("｜本次最多投喂 ") + QString::number(k.limit)))
        << k.status << " " << log.lines().join(u("\n")).toStdString();
  }
}

// The partner status would allow two pushes, so a result of three proves that the default was
// used.
TEST_F(RadarClaimTest, FailedSituationKeepsThreeAndTheClaimGoesOn) {
  const qint64 cid = add_customer({{u("status"), u("合作客户")}});
  for (int i = 0; i < 4; ++i) add_intel(good_item());
  // A customers table that lacks the situation's columns.
  conn()->execute(u("ALTER TABLE customers RENAME TO customers_real"));
  // The view keeps the columns needed for scoring but has no chat_digest and no last_interaction.
  // Reading the situation therefore fails while the rest of the claim still works.
  conn()->execute(u("CREATE VIEW customers AS SELECT id, status, industry, product_line, product_subline, "
                    "target_country, focus, downstream FROM customers_real"));
  conn()->commit();
  LogCapture log;
  EXPECT_EQ(claim_existing_radar(cid, kEx, kInd), 3);
  EXPECT_TRUE(log.contains(u("[雷达认领-局面判定失败，用默认 3 条] ")));
  EXPECT_EQ(claimed(cid).size(), 3u);
}

// A pending or unread link holds back all new pushes, whichever exhibition it belongs to; a sent
// one does not. Without a queue both new pushes become unread, so the status is settled before the
// first insert and the first push does not turn the second into a pending one.
TEST_F(RadarClaimTest, QueuedPushOfAnyExhibitionMakesEveryNewPushPending) {
  const struct {
    const char* existing;
    const char* expected;
  } cases[] = {{nullptr, "unread"}, {"pending", "pending"}, {"unread", "pending"}, {"sent", "unread"}};
  for (const auto& k : cases) {
    clear_intel();
    const qint64 cid = add_customer();
    // The link names an item that need not exist, since only its status matters for the queue.
    if (k.existing) add_link(cid, 999, u(k.existing), u("别的展"));
    add_intel(good_item());
    add_intel(good_item());
    EXPECT_EQ(claim_existing_radar(cid, kEx, kInd), 2);
    EXPECT_EQ(scalar(u("SELECT COUNT(*) FROM customer_intel WHERE customer_id = ? AND intel_date = ? AND status = ?"),
                     {cid, bj_day(0), u(k.expected)}),
              2)
        << (k.existing ? k.existing : "none");
  }
}

TEST_F(RadarClaimTest, NothingToClaimWritesAndAnnouncesNothing) {
  const qint64 cid = add_customer();
  add_intel(good_item().set("pub_date", bj_day(-30)).set("country", u("德国")));  // scores below 70
  LogCapture log;
  EXPECT_EQ(claim_existing_radar(cid, kEx, kInd), 0);
  EXPECT_EQ(scalar(u("SELECT COUNT(*) FROM customer_intel")), 0);
  // Only the announcement is ruled out here: there was a candidate, so other lines of the claim
  // may have been logged. The two calls below must log nothing at all.
  EXPECT_FALSE(log.contains(u("新客户自动认领")));
  // No customer row, and no candidates: not even the situation line.
  log.clear();
  add_intel(good_item());
  EXPECT_EQ(claim_existing_radar(cid + 100, kEx, kInd), 0);
  EXPECT_EQ(claim_existing_radar(cid, u("无此展"), kInd), 0);
  EXPECT_TRUE(log.lines().isEmpty()) << log.lines().join(u("\n")).toStdString();
}

// A claim is all or nothing. Any database error must end in a log line and a result of 0, with no
// exception reaching the caller.
TEST_F(RadarClaimTest, FailuresRollBackAndAreLoggedNeverRaised) {
  const qint64 cid = add_customer();
  add_intel(good_item());
  add_intel(good_item());
  // The second push of the claim fails.
  conn()->execute(u("CREATE TRIGGER second_push_fails BEFORE INSERT ON customer_intel WHEN (SELECT COUNT(*) FROM "
                    "customer_intel WHERE customer_id = NEW.customer_id) >= 1 BEGIN SELECT RAISE(ABORT, 'boom'); END"));
  conn()->commit();
  LogCapture log;
  EXPECT_EQ(claim_existing_radar(cid, kEx, kInd), 0);
  EXPECT_TRUE(log.contains(u("[雷达认领失败] ")));
  EXPECT_EQ(scalar(u("SELECT COUNT(*) FROM customer_intel")), 0);
  EXPECT_FALSE(conn()->in_transaction());

  // Customer id 0 touches nothing, even a database without the intel table.
  conn()->execute(u("DROP TABLE daily_intel"));
  conn()->commit();
  log.clear();
  // With the table gone any query for items would fail and be logged. The empty log therefore
  // shows that id 0 returns before such a query, while the real customer below does run into the
  // failure.
  EXPECT_EQ(claim_existing_radar(0, kEx, kInd), 0);
  EXPECT_TRUE(log.lines().isEmpty());
  EXPECT_EQ(claim_existing_radar(cid, kEx, kInd), 0);
  EXPECT_TRUE(log.contains(u("[雷达认领失败] ")));
}

// Combines rows that could upset the scoring: a customer with hardly any data, one with an unknown
// status, an item full of NULLs, one with an unknown signal type and an unreadable date, and one
// with very long texts.
TEST_F(RadarClaimTest, NullColumnsHugeTextsAndUnknownWordsScoreWithoutHarm) {
  const qint64 bare = insert(u("customers"), {{u("name"), QVariant()}});
  const qint64 cid = add_customer({{u("status"), u("神秘状态")}, {u("downstream"), QVariant()}});
  IntelRow nulls;
  nulls.set("intel_date", bj_day(0)).set("target_exhibition", kEx).set("industry", kInd);
  for (const char* col : {"content", "detail_content", "pub_date", "signal_type", "product_line", "downstream",
                          "country", "action", "tenant_id"}) {
    nulls.set(col, QVariant());
  }
  add_intel(nulls);
  add_intel(good_item().set("signal_type", u("tender")).set("pub_date", u("未知")).set("intel_date", bj_day(-5)));
  // About 100000 characters in each text, nearly all emoji in the detail, and a publication date
  // three days ahead. None of this may keep the item from being claimed.
  const qint64 huge = add_intel(good_item()
                                    .set("content", u("越南某钣金厂扩产，采购激光切割机") + u("😀x").repeated(50000))
                                    .set("detail_content", u("🎯") + u("🛡").repeated(100000))
                                    .set("pub_date", bj_day(3)));
  EXPECT_EQ(claim_existing_radar(bare, kEx, kInd), 0);
  // The customer's empty downstream is filled from its products: a laser customer sells
  // into sheet metal, so the huge item still finds its downstream match.
  EXPECT_EQ(claim_existing_radar(cid, kEx, kInd), 1);
  EXPECT_EQ(claimed(cid), (std::vector<std::pair<qint64, qint64>>{{huge, 94}}));
}

class RadarWarmUpTest : public RadarClaimTest {
 protected:
  // The warm-up is called with nothing but the customer id, so the exhibition and industry that
  // the pending links carry are put into the config here.
  void SetUp() override {
    RadarClaimTest::SetUp();
    CONFIG.set("current_exhibition", kEx.toStdString());
    CONFIG.set("current_industry", kInd.toStdString());
  }
  // All pushes refer to the same intel id; the tests tell them apart by their own row id and by
  // date.
  qint64 add_pending(qint64 cid, int day_offset) {
    return insert(u("customer_intel"), {{u("customer_id"), cid},
                                        {u("intel_id"), 1},
                                        {u("intel_date"), bj_day(day_offset)},
                                        {u("status"), u("pending")},
                                        {u("target_exhibition"), kEx},
                                        {u("industry"), kInd}});
  }
  QString temperature(qint64 cid) { return text(u("SELECT temperature FROM customers WHERE id = ?"), {cid}); }
  QString status(qint64 id) { return text(u("SELECT status FROM customer_intel WHERE id = ?"), {id}); }
};

// Only the exact ice value is raised, by one step; a leading space or NULL leaves the temperature
// alone. The release does not depend on that and happens in every case. The push from yesterday is
// inserted first and has the lowest id, so the date must decide first and the id only between the
// two of the same day. One push is released per call.
TEST_F(RadarWarmUpTest, OnlyExactIceWarmsAndTheOldestQueuedPushIsReleased) {
  const struct {
    QVariant temperature;
    const char* after;
    bool raised;
  } cases[] = {{u("冰"), "凉", true}, {u("凉"), "凉", false}, {u(" 冰"), " 冰", false}, {QVariant(), "", false},
               {u("热"), "热", false}};
  for (const auto& k : cases) {
    const qint64 cid = add_customer({{u("temperature"), k.temperature}});
    const qint64 later = add_pending(cid, -1);
    const qint64 oldest = add_pending(cid, -3);
    const qint64 same_day = add_pending(cid, -3);
    const RadarWarmUp change = upgrade_customer_and_radar(cid);
    EXPECT_EQ(change, (RadarWarmUp{k.raised, oldest})) << k.after;
    EXPECT_EQ(temperature(cid), u(k.after));
    EXPECT_EQ(status(oldest), u("unread"));
    EXPECT_EQ(status(same_day), u("pending"));
    EXPECT_EQ(status(later), u("pending"));
  }
  const qint64 ice = add_customer({{u("temperature"), u("冰")}});
  EXPECT_EQ(radar_warm_up_texts(upgrade_customer_and_radar(ice)),
            QStringList{u("🔥 客户有了新回复，温度自动从「冰」升为「凉」")});
  // The links need no customer row: the temperature has nothing to change, yet the queued push is
  // still released.
  const qint64 queued = add_pending(ice + 100, -2);
  EXPECT_EQ(upgrade_customer_and_radar(ice + 100), (RadarWarmUp{false, queued}));  // no customer row
  EXPECT_EQ(radar_warm_up_texts(RadarWarmUp{true, queued}),
            (QStringList{u("🔥 客户有了新回复，温度自动从「冰」升为「凉」"),
                         u("📡 捕捉到客户回复，已为您自动释放下一条雷达接棒！")}));
}

// The temperature change and the release both succeed as statements, and only the commit fails.
// The returned value must then be empty, or the user would be told of a change that was rolled
// back.
TEST_F(RadarWarmUpTest, FailedCommitChangesAndReportsNothing) {
  const qint64 cid = add_customer({{u("temperature"), u("冰")}});
  const qint64 push = add_pending(cid, 0);
  // A deferred foreign key broken by the temperature change fails the commit.
  conn()->execute(u("PRAGMA foreign_keys = ON"));
  conn()->execute(u("CREATE TABLE fk_parent (id INTEGER PRIMARY KEY)"));
  conn()->execute(u("CREATE TABLE fk_child (parent_id INTEGER REFERENCES fk_parent(id) DEFERRABLE INITIALLY DEFERRED)"));
  // No parent with id 404 exists. As the key is deferred, the insert passes and the violation
  // comes up only at COMMIT.
  conn()->execute(u("CREATE TRIGGER warm_breaks_fk AFTER UPDATE OF temperature ON customers BEGIN "
                    "INSERT INTO fk_child (parent_id) VALUES (404); END"));
  conn()->commit();
  LogCapture log;
  const RadarWarmUp change = upgrade_customer_and_radar(cid);
  EXPECT_TRUE(log.contains(u("[客户温度与雷达补位失败] ")));
  EXPECT_EQ(change, RadarWarmUp{});
  EXPECT_TRUE(radar_warm_up_texts(change).isEmpty());
  EXPECT_EQ(temperature(cid), u("冰"));
  EXPECT_EQ(status(push), u("pending"));
}

// The opposite of a failed commit: when only the release fails, the customer still becomes warmer.
// The trigger's ABORT undoes just the update of the push, which leaves the temperature change free
// to be committed, and the result names no released push.
TEST_F(RadarWarmUpTest, FailedReleaseStillCommitsTheWarmth) {
  const qint64 cid = add_customer({{u("temperature"), u("冰")}});
  const qint64 push = add_pending(cid, 0);
  conn()->execute(u("CREATE TRIGGER release_fails BEFORE UPDATE ON customer_intel BEGIN SELECT RAISE(ABORT, 'no'); END"));
  conn()->commit();
  LogCapture log;
  EXPECT_EQ(upgrade_customer_and_radar(cid), (RadarWarmUp{true, std::nullopt}));
  EXPECT_TRUE(log.contains(u("[雷达补位] 失败：")));
  EXPECT_EQ(temperature(cid), u("凉"));
  EXPECT_EQ(status(push), u("pending"));
}

}  // namespace
}  // namespace vm::test
