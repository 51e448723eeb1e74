// What the follow-up banner proposes: the best unread link of the visible window, else a
// fitting pool item, else the silence nudge; the pool's threshold, order, row limit and
// skips; and the four silence states.
#include <QLabel>
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "ai/ai_worker.h"
#include "ammo/ammo_snapshot.h"
#include "core/edition.h"
#include "db/db_pool.h"
#include "intel/intel_fit.h"
#include "banner/next_step_choice.h"
#include "cards/chat_append.h"
#include "chat/answer_store.h"
#include "banner/banner_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

// The tests call the bar directly, without clicks, and read its fields and labels. Rows are
// written through the fixture's helpers, with dates counted from its fixed day.
class BannerChoice : public test::BannerTest {};

TEST_F(BannerChoice, TheBestUnreadLinkOfTheWindowIsShown) {
  // One set of links for a new customer and the link expected to win. The winner is an index
  // because item ids are known only once the rows exist.
  struct Case {
    const char* what;
    // (status, days ago, fit, reason) of each link; each links an item of its own.
    std::vector<std::tuple<QString, int, QVariant, QVariant>> links;
    int shown;  // index of the link shown, -1: the silence nudge
    // Score and reason are what the label should say, not input. A case sets them only where the
    // winner differs from the usual 80 and 同业扩产.
    int score = 80;
    QString reason = QStringLiteral("同业扩产");
  };
  // The sort keys are fit, then date, then item id. In the fit case the better link is also the
  // older one, 90 from yesterday against 70 from today, which proves that fit outranks the date.
  // In the two tie cases the expected winner is added second, so taking the first row found would
  // fail.
  const std::vector<Case> cases = {
      {"six days ago is inside the window", {{"unread", -6, 80, "同业扩产"}}, 0},
      {"seven days ago is outside", {{"unread", -7, 80, "同业扩产"}}, -1},
      {"read, pending, sent and ignored links never show",
       {{"read", 0, 99, "x"}, {"pending", 0, 99, "x"}, {"sent", 0, 99, "x"}, {"ignored", 0, 99, "x"}},
       -1},
      {"the higher fit wins", {{"unread", 0, 70, "同业扩产"}, {"unread", -1, 90, "同业扩产"}}, 1, 90},
      {"equal fit: the later date", {{"unread", -2, 80, "同业扩产"}, {"unread", -1, 80, "同业扩产"}}, 1},
      {"equal date: the higher item id", {{"unread", -1, 80, "同业扩产"}, {"unread", -1, 80, "同业扩产"}}, 1},
      {"null fit and reason read as 0 and empty", {{"unread", 0, QVariant(), QVariant()}}, 0, 0, QString()},
  };
  for (const Case& c : cases) {
    // Nothing is deleted between the cases, so each one needs its own customer to keep the earlier
    // links out of the choice.
    const qint64 cid = add_customer({{"name", "王总"}});
    std::vector<qint64> items;
    for (const auto& [status, ago, fit, reason] : c.links) {
      items.push_back(add_intel(QStringLiteral("同行扩产 ") + QString::fromUtf8(c.what)));
      link(cid, items.back(), status, ago, fit, reason);
    }
    bar._refresh_next_bar(cid);
    EXPECT_FALSE(bar.isHidden()) << c.what;
    EXPECT_FALSE(bar._current_next_from_pool) << c.what;
    // Without a link the bar stays visible and only loses its item: it falls back to the nudge
    // instead of hiding.
    if (c.shown < 0) {
      EXPECT_FALSE(bar._current_next_has_intel) << c.what;
      continue;
    }
    EXPECT_TRUE(bar._current_next_has_intel) << c.what;
    EXPECT_EQ(bar._current_next_intel_id, items[c.shown]) << c.what;
    // The id is also kept outside the bar's own field, and after a refresh both must name the same
    // item.
    EXPECT_EQ(current_intel_id, items[c.shown]) << c.what;
    const QString reason = bar.next_reason->text();
    // An empty reason is replaced by a fixed sentence that carries no score, so the null case
    // shows no 0分. Otherwise the label is made of prefix, reason and score, as in 为什么给他：同业扩产（90分）.
    if (c.reason.isEmpty()) {
      EXPECT_EQ(reason, QStringLiteral("为什么给他：情报类型与客户所在行业馆匹配，建议今日跟进。")) << c.what;
    } else {
      EXPECT_EQ(reason, QStringLiteral("为什么给他：") + c.reason + QStringLiteral("（%1分）").arg(c.score)) << c.what;
    }
  }
}

// Two refreshes surround a commit made by another connection. The in_transaction checks matter as
// much as the ids: a read left open could hold this connection to the older state and hide the new
// link.
TEST_F(BannerChoice, EachRefreshReadsTheLatestDataAndEndsItsRead) {
  const qint64 cid = add_customer({{"name", "王总"}});
  bar._refresh_next_bar(cid);
  EXPECT_FALSE(bar._current_next_has_intel);
  EXPECT_FALSE(conn()->in_transaction());
  // The radar's link arrives on its own thread's connection.
  const qint64 item = add_intel(QStringLiteral("同行扩产"));
  std::thread([&] {
    {
      auto other = get_connection();
      other->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, status, fit_score) "
                                    "VALUES (?, ?, ?, 'unread', 80)"),
                     {cid, item, day(0)});
      other->commit();
    }
    // The inner scope has already dropped the handle when the thread's pooled connection is
    // closed. The join that follows guarantees that the commit is done before the second refresh
    // reads.
    _db_pool_close_thread();
  }).join();
  bar._refresh_next_bar(cid);
  EXPECT_TRUE(bar._current_next_has_intel);
  EXPECT_EQ(bar._current_next_intel_id, item);
  EXPECT_FALSE(conn()->in_transaction());
}

TEST_F(BannerChoice, WithoutALinkAFittingPoolItemIsProposedWithoutWritingAnything) {
  // These two settings decide the country and industry cases. The exhibition names 越南, so a 泰国
  // tender is skipped; the industry is 工业/机床展, so a 医疗展 item is skipped. A tender without a
  // country and a market item without an industry both pass.
  CONFIG.set("current_exhibition", "2026越南国际工业展");
  CONFIG.set("current_industry", "工业/机床展");
  // The defaults describe an item that passes the filters: a market row seen on 2026-05-19,
  // without tenant, country or industry, and dated today. A case therefore spells out only what it
  // tests. The number after 分 in the text is the score the case counts on.
  struct Item {
    Item(const char* t, const char* k = "market", const char* s = "2026-05-19", const char* ten = "", int a = 0,
         const char* c = "", const char* i = "")
        : text(QString::fromUtf8(t)), kind(k), seen(s), tenant(ten), age(a), country(QString::fromUtf8(c)),
          industry(QString::fromUtf8(i)) {}
    QString text, kind, seen, tenant;
    int age;
    QString country, industry;
  };
  struct Case {
    const char* what;
    std::vector<Item> items;
    int proposed;  // index, -1: none
  };
  // Twelve rows score 70 and were all seen on 2026-05-19; the thirteenth scores 95 but was seen on
  // 2026-05-01. The row limit applies before the scores are compared, so the 95 is not considered.
  // Among the twelve equal rows the highest id wins, which is index 11.
  std::vector<Item> thirteen;
  for (int i = 0; i < 12; ++i) thirteen.push_back(Item("近期 分70"));
  thirteen.push_back(Item("更早但更合适 分95", "market", "2026-05-01"));
  // A filter is mostly tested by giving the rejected row the higher score: 99 has to lose to 80,
  // so a filter that stopped working would change the index. Borders come in pairs, 70 and 69 for
  // the threshold, 365 and 366 days for the age.
  const std::vector<Case> cases = {
      {"70 is enough", {{"扩产 分70"}}, 0},
      {"69 is not", {{"扩产 分69"}}, -1},
      {"the better score wins", {{"扩产 分75"}, {"扩产 分90"}}, 1},
      {"equal scores: the more recently seen", {{"扩产 分80", "market", "2026-05-10"}, {"扩产 分80", "market", "2026-05-18"}}, 1},
      {"equal scores and seen: the higher id", {{"扩产 分80"}, {"扩产 分80"}}, 1},
      {"only the 12 most recently seen rows count", thirteen, 11},
      {"customer news and an empty kind are never proposed", {{"扩产 分99", "customer_news"}, {"扩产 分99", ""}}, -1},
      {"another tenant's row is not proposed, an empty tenant's is",
       {{"扩产 分99", "market", "2026-05-19", "someone_else"}, {"扩产 分80", "market", "2026-05-18", ""}}, 1},
      {"older than 365 days is not proposed", {{"扩产 分99", "market", "2026-05-19", "", 366}}, -1},
      {"365 days old still is", {{"扩产 分99", "market", "2026-05-19", "", 365}}, 0},
      {"a tender of another country is skipped",
       {{"招标 分99", "tender", "2026-05-19", "", 0, "泰国"}, {"招标 分80", "tender", "2026-05-18", "", 0, "越南"}}, 1},
      {"a tender without a country is kept", {{"招标 分99", "tender", "2026-05-19", "", 0, ""}}, 0},
      {"a market item of another industry is skipped",
       {{"市场 分99", "market", "2026-05-19", "", 0, "", "医疗展"}, {"市场 分80", "market", "2026-05-18", "", 0, "", "工业/机床展"}},
       1},
  };
  for (const Case& c : cases) {
    // Pool rows are offered to all customers, so a new customer is not enough here: rows of an
    // earlier case would compete with this one's.
    conn()->execute(QStringLiteral("DELETE FROM intel_pool"));
    const qint64 cid = add_customer({{"name", "王总"}});
    std::vector<qint64> ids;
    for (const Item& it : c.items) {
      // The age goes into the item's own date, while the pool row below holds when it was last
      // seen. The age limit follows the first; the order and the 12-row limit follow the second.
      ids.push_back(add_intel(it.text, QStringLiteral("通用|扩产|市场"), {}, day(-it.age), it.kind, it.country,
                              it.industry));
      pool(ids.back(), it.seen, it.tenant);
    }
    // Proposing a pool item must not turn it into a link of this customer. The count is taken
    // after the case's own inserts, so a difference can come only from the refresh.
    const qint64 links_before = scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel"));
    bar._refresh_next_bar(cid);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_intel")), links_before) << c.what;
    if (c.proposed < 0) {
      EXPECT_FALSE(bar._current_next_has_intel) << c.what;
      EXPECT_FALSE(bar._current_next_from_pool) << c.what;
      continue;
    }
    EXPECT_TRUE(bar._current_next_from_pool) << c.what;
    EXPECT_EQ(bar._current_next_intel_id, ids[c.proposed]) << c.what;
    // The prefix tells the salesperson that the item comes from the pool and is not a link of this
    // customer. The reason of the score follows it.
    EXPECT_TRUE(bar.next_reason->text().startsWith(QStringLiteral("为什么给他：池机会｜同业扩产"))) << c.what;
  }
}

TEST_F(BannerChoice, FeedbackKeepsAPoolItemFromItsCustomerAndTheMuteFromEveryone) {
  const qint64 item = add_intel(QStringLiteral("扩产 分90"), QStringLiteral("通用|扩产|市场"), {}, day(0), "market");
  pool(item, day(0));
  const qint64 a = add_customer({{"name", "甲"}});
  const qint64 b = add_customer({{"name", "乙"}});
  // Feedback is a stored row for one customer and one item, so it needs nothing kept in memory.
  // This refresh runs before anything has been muted.
  conn()->execute(QStringLiteral("INSERT INTO radar_feedback (customer_id, intel_id, action) VALUES (?, ?, 'done')"),
                  {a, item});
  conn()->commit();
  bar._refresh_next_bar(a);
  EXPECT_FALSE(bar._current_next_has_intel) << "done before, also after a restart";
  // This refresh also prepares the mute below, which takes effect only while a pool item shows.
  bar._refresh_next_bar(b);
  EXPECT_TRUE(bar._current_next_from_pool) << "another customer can still be offered it";

  // Muted while the program runs: for every customer.
  bar._mute_pool_intel_if_needed(QStringLiteral(" 0%1").arg(item));
  // The id went in as text with a leading space and a zero, for item 1 as " 01", and must still be
  // read as the number. Muting drops the from-pool flag at once, without waiting for a refresh.
  EXPECT_FALSE(bar._current_next_from_pool);
  bar._refresh_next_bar(b);
  // The pool row still exists and customer b has no feedback on it, so the mute alone keeps it
  // away.
  EXPECT_FALSE(bar._current_next_has_intel);
}

// The bar's state is set by hand, so no item 123 has to exist. The id may arrive as text or as a
// number, hence the QVariant.
TEST_F(BannerChoice, MutingTakesOnlyAWholeNumberAndOnlyWhileAPoolItemShows) {
  struct Case {
    QVariant id;
    bool from_pool;
    bool muted;
  };
  // 12a must not be read as 12, and empty, zero and null ids name no item. The last case has a
  // valid id but no pool item showing, so nothing is muted.
  const std::vector<Case> cases = {{QStringLiteral("123"), true, true}, {qint64(123), true, true},
                                   {QStringLiteral("12a"), true, false}, {QStringLiteral(""), true, false},
                                   {qint64(0), true, false},            {QVariant(), true, false},
                                   {qint64(123), false, false}};
  for (const Case& c : cases) {
    // Muted ids outlast the call. Without clearing them, the 123 of the first cases would still be
    // found in the later ones.
    bar._pool_muted.clear();
    bar._current_next_from_pool = c.from_pool;
    bar._mute_pool_intel_if_needed(c.id);
    EXPECT_EQ(bar._pool_muted.contains(123), c.muted) << c.id.toString().toStdString();
    // A mute that took effect clears the flag, and a refused one leaves it as it was. For the ids
    // other than 123 this flag is what shows that the call did nothing.
    EXPECT_EQ(bar._current_next_from_pool, c.from_pool && !c.muted) << c.id.toString().toStdString();
  }
}

TEST_F(BannerChoice, ANoRowCustomerOrIntelModeHidesTheBanner) {
  const qint64 cid = add_customer({{"name", "王总"}});
  bar._refresh_next_bar(cid);
  ASSERT_FALSE(bar.isHidden());
  // -1 is no customer's id, and cid + 100 has no row because cid is the newest customer.
  for (qint64 id : {qint64(-1), cid + 100}) {
    // The bar is shown again each round, so that its being hidden is the work of this refresh and
    // not left over from the one before.
    bar.show();
    bar._refresh_next_bar(id);
    EXPECT_TRUE(bar.isHidden()) << id;
    // The customer must be forgotten together with the drawing, or the hidden bar would still
    // count as drawn for someone.
    EXPECT_FALSE(bar.drawn_for()) << id;
  }
}

TEST_F(BannerChoice, AnItemWithoutTextLogsAndHides) {
  const qint64 cid = add_customer({{"name", "王总"}});
  // A null QVariant stores the item without text. Its link is still chosen, so the failure comes
  // only when the item is to be drawn.
  const qint64 item = add_intel(QVariant());
  link(cid, item);
  test::LogCapture log;
  bar._refresh_next_bar(cid);
  EXPECT_TRUE(bar.isHidden());
  EXPECT_EQ(log.count(QStringLiteral("[刷新雷达横幅失败] ")), 1);
  EXPECT_EQ(bar._current_next_intel_id, item) << "the ids name the item before anything is drawn";
}

// ---------------------------------------------------------------- silence

TEST_F(BannerChoice, TheSilenceStates) {
  struct Msg {
    QString role, content, created;
  };
  // The first four values go straight into silence_nudge and are not stored on the customer's row.
  // Only the messages are read from the database.
  struct Case {
    const char* what;
    QVariant created_at, last_int, status, temperature;
    std::vector<Msg> msgs;  // oldest first
    QString key, title;
  };
  const QString am = QStringLiteral("assistant");
  // Silence is due once it is longer than the cycle. With a cycle of 2, two days are calm and
  // three are due; 热 has a cycle of 1, so two days are due already. From 14 days on it is urgent,
  // even for 合作客户. In the second case eight rows stored after the real line have to be passed
  // over, so a search that stops after a few rows would miss it.
  const std::vector<Case> cases = {
      {"no messages", "2026-05-01 09:00", QVariant(), "跟进中", "温", {}, "due", "刚建档，还没发过消息"},
      // The newest real turn counts however many rows were passed over after it.
      {"a real line behind AI answers, pictures, empty and creation-minute messages",
       "2026-05-01 09:00", QVariant(), "跟进中", "温",
       {{"user", "真实的话", "2026-04-01 08:00"},
        {"assistant", "### 📱 微信推送文案\n稿", "2026-05-02 08:00"},
        {"user", "[IMAGE]a.png[/IMAGE]", "2026-05-02 08:00"},
        {"user", "建档时的话", "2026-05-01 09:00:30"},
        {"user", "", "2026-05-03 08:00"},
        {"assistant", "📌 要点", "2026-05-03 08:00"}, {"assistant", "📞 电话", "2026-05-03 08:00"},
        {"assistant", "⚓ 定", "2026-05-03 08:00"}, {"assistant", "📸 图", "2026-05-03 08:00"}},
       "yellow", "客户刚回消息，该你处理了"},
      {"the customer spoke last", "2026-05-01 09:00", "2026-05-19 09:00", "跟进中", "温",
       {{"user", "好的", "2026-05-19 09:00"}}, "yellow", "客户刚回消息，该你处理了"},
      // An answer that did not finish offers nothing to send: it is no turn of the salesperson's.
      {"an answer stopped before any text", "2026-05-01 09:00", "2026-05-19 09:00", "跟进中", "温",
       {{"user", "在吗", "2026-05-19 09:00"}, {am, "（已停止）", "2026-05-19 09:01"}}, "yellow",
       "客户刚回消息，该你处理了"},
      {"an answer stopped part-way", "2026-05-01 09:00", "2026-05-19 09:00", "跟进中", "温",
       {{"user", "在吗", "2026-05-19 09:00"}, {am, "王总您好，展位还在\n\n（已停止）", "2026-05-19 09:01"}}, "yellow",
       "客户刚回消息，该你处理了"},
      {"an answer that broke off", "2026-05-01 09:00", "2026-05-19 09:00", "跟进中", "温",
       {{"user", "在吗", "2026-05-19 09:00"}, {am, "王总您好，关于\n\n" + ANSWER_CUT_MARK, "2026-05-19 09:01"}},
       "yellow", "客户刚回消息，该你处理了"},
      {"a system note is nobody's turn", "2026-05-01 09:00", "2026-04-01 09:00", "休眠", "冰",
       {{"system", "备注", "2026-05-02 09:00"}}, "due", "刚建档，还没发过消息"},
      {"a review after our message leaves it ours", "2026-04-01 09:00", "2026-05-18 11:00", "跟进中", "温",
       {{am, "你好", "2026-05-18 11:00"}, {"system", "【实战复盘】82 分", "2026-05-19 11:00"}}, "calm",
       "已发消息，等回复（静默 2 天）"},
      {"14 silent days are urgent whatever the status", "2026-04-01 09:00", "2026-05-06 11:00", "合作客户", "熟",
       {{am, "你好", "2026-05-06 11:00"}}, "urgent", "需要激活（静默 14 天）"},
      {"13 days asleep and cold is calm", "2026-04-01 09:00", "2026-05-07 11:00", "休眠", "冰",
       {{am, "你好", "2026-05-07 11:00"}}, "calm", "已发消息，等回复（静默 13 天）"},
      {"cycle 2: two days are calm", "2026-04-01 09:00", "2026-05-18 11:00", "跟进中", "熟",
       {{am, "你好", "2026-05-18 11:00"}}, "calm", "已发消息，等回复（静默 2 天）"},
      {"cycle 2: three days are due", "2026-04-01 09:00", "2026-05-17 11:00", "跟进中", "熟",
       {{am, "你好", "2026-05-17 11:00"}}, "due", "该催一下了（静默 3 天）"},
      {"hot: the cycle is 1 whatever the status", "2026-04-01 09:00", "2026-05-18 11:00", "合作客户", "热",
       {{am, "你好", "2026-05-18 11:00"}}, "due", "该催一下了（静默 2 天）"},
      {"a word holding 热 is no temperature", "2026-04-01 09:00", "2026-05-18 11:00", "跟进中", "很热",
       {{am, "你好", "2026-05-18 11:00"}}, "calm", "已发消息，等回复（静默 2 天）"},
      {"cool waits 4 days even for a customer to activate", "2026-04-01 09:00", "2026-05-16 11:00", "需激活", "凉",
       {{am, "你好", "2026-05-16 11:00"}}, "calm", "已发消息，等回复（静默 4 天）"},
      {"no last interaction: counted from the creation", "2026-05-15 11:00", QVariant(), "跟进中", "温",
       {{am, "你好", "2026-05-16 11:00"}}, "due", "该催一下了（静默 5 天）"},
      {"an interaction before the creation gives way to it", "2026-05-15 11:00", "2026-05-01 11:00", "跟进中", "温",
       {{am, "你好", "2026-05-16 11:00"}}, "due", "该催一下了（静默 5 天）"},
      {"both empty: 0 days", QVariant(), QVariant(), QVariant(), QVariant(),
       {{am, "你好", "2026-05-16 11:00"}}, "calm", "已发消息，等回复（静默 0 天）"},
      {"seconds in the anchor do not parse", "2026-04-01 09:00", "2026-05-01 11:00:00", "跟进中", "温",
       {{am, "你好", "2026-05-16 11:00"}}, "calm", "已发消息，等回复（静默 0 天）"},
  };
  // Noon on the fixture's day, 2026-05-20 by the cases' counts. From 2026-05-06 11:00 that makes
  // 14 days and one hour, shown as 14. The anchors at 11:00 lie an hour past a full day, so the
  // expected numbers do not depend on rounding up.
  const QDateTime now(kToday, QTime(12, 0), Qt::UTC);
  for (const Case& c : cases) {
    const qint64 cid = add_customer({{"name", "王总"}});
    // Messages go in oldest first, so that the order of their ids agrees with the order of the
    // conversation.
    for (const Msg& m : c.msgs) add_message(cid, m.role, m.content);
    // The row is found by customer and content, so the contents within one case must differ. Two
    // equal texts would both get the later time.
    for (const Msg& m : c.msgs)  // the fixture writes one time for all; set each one's own
      conn()->execute(QStringLiteral("UPDATE messages SET created_at = ? WHERE customer_id = ? AND content = ?"),
                      {m.created, cid, m.content});
    conn()->commit();
    auto cn = conn();
    DbCursor cur = cn->cursor();
    // The library is empty because only the state and its title matter here; which material the
    // hint names has its own test.
    const SilenceNudge n = silence_nudge(cur, cid, {c.created_at, c.last_int, {}, c.status, c.temperature},
                                         install_and_get({}), QStringLiteral("工业/机床展"), now);
    EXPECT_EQ(n.key(), c.key) << c.what;
    EXPECT_EQ(n.title, c.title) << c.what;
  }
}

// Whose turn it is after what the program stores: a pasted transcript counts by the
// speaker of its last line, a line drafted with 「写一句」 only once it is sent.
TEST_F(BannerChoice, APastedTranscriptAndADraftedLineCountAsSpoken) {
  // Each step goes through the program's own way of storing, except Sent, which adds the message
  // row directly.
  enum Step { CustomerSpokeLast, WeSpokeLast, Drafted, Sent };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    QString key;
  };
  // A draft leaves the state as it was: yellow after the customer's turn, due when nothing was
  // ever said. Nine drafts in a row check that the search for the last turn goes back far enough
  // to reach the transcript behind them.
  const Case cases[] = {
      {"a transcript whose last line is the customer's", {CustomerSpokeLast}, "yellow"},
      {"a transcript whose last line is ours", {WeSpokeLast}, "calm"},
      {"a drafted line after the customer's turn", {CustomerSpokeLast, Drafted}, "yellow"},
      {"nine drafted lines after the customer's turn",
       {CustomerSpokeLast, Drafted, Drafted, Drafted, Drafted, Drafted, Drafted, Drafted, Drafted, Drafted}, "yellow"},
      {"a drafted line to a customer never written to", {Drafted}, "due"},
      {"the drafted line sent", {CustomerSpokeLast, Drafted, Sent}, "calm"},
  };
  // Drafted and Sent use the same text, so the state can depend only on how the row was stored and
  // not on its wording.
  const QString line = QStringLiteral("王总您好，展位还剩四个，今天定可以给您留位");
  const QDateTime now(kToday, QTime(12, 0), Qt::UTC);
  for (const Case& c : cases) {
    const qint64 cid = add_customer({{"name", "周立新"}});
    for (const Step step : c.steps) {
      QString typed;
      switch (step) {
        // Both transcripts hold one line of each speaker, and only their order differs. Going by
        // the first line, or by whether a speaker occurs at all, would give the wrong state.
        case CustomerSpokeLast:
          append_uploads_to_customer(cid, {}, QStringLiteral("data/uploads/a.png"),
                                     QStringLiteral("【销售】展位还剩四个\n【客户】展位还有吗"), typed);
          break;
        case WeSpokeLast:
          append_uploads_to_customer(cid, {}, QStringLiteral("data/uploads/a.png"),
                                     QStringLiteral("【客户】展位还有吗\n【销售】还剩四个，给您留一个"), typed);
          break;
        case Drafted: {
          AnswerStoreInput in;  // as the answer stream stores the banner's line
          in.customer_id = cid;
          in.answer = in.msg_to_save = line;
          in.now = QStringLiteral("2026-05-20 11:00");
          in.duration = 2.0;
          in.is_quick_mode = true;
          // The draft must really have been stored. Otherwise the yellow and due cases would pass
          // without any draft to skip.
          ASSERT_TRUE(store_answer(in).new_msg_id) << c.what;
          break;
        }
        case Sent:  // the row 确认发送 stores
          add_message(cid, QStringLiteral("assistant"), line);
          break;
      }
    }
    auto cn = conn();
    DbCursor cur = cn->cursor();
    // The last interaction is one day back, within the cycle of 2, so our turn gives calm. A
    // longer silence would turn it into due and blur the difference the cases look for.
    const SilenceNudge n = silence_nudge(cur, cid, {"2026-04-01 09:00", "2026-05-19 09:00", {}, "跟进中", "温"},
                                         install_and_get({}), QStringLiteral("工业/机床展"), now);
    EXPECT_EQ(n.key(), c.key) << c.what;
  }
}

TEST_F(BannerChoice, TheReminderNamesTheFirstDimensionNotYetSent) {
  // Six blocks of the current exhibition cover one dimension each. bx has a dimension that is not
  // suggested, and m1 repeats 同行 under another exhibition.
  ojson lib = {{"exhibitions",
                {{"工业/机床展",
                  {{"blocks",
                    {{"b1", {{"dimension", "同行"}}}, {"b2", {{"dimension", "买家"}}}, {"b3", {{"dimension", "政策"}}},
                     {"b4", {{"dimension", "市场"}}}, {"b5", {{"dimension", "现场"}}}, {"b6", {{"dimension", "展位"}}},
                     {"bx", {{"dimension", "其他"}}}}}}},
                 {"医疗展", {{"blocks", {{"m1", {{"dimension", "同行"}}}}}}}}}};
  struct Case {
    QStringList used;
    QString dim;
  };
  // A used block counts through its dimension, and only if the current exhibition holds it. So m1
  // leaves 同行 open although its dimension is the same, and bx and the unknown id gone change
  // nothing. With b1 to b6 used no name is left, even though bx is unused.
  const std::vector<Case> cases = {{{}, "同行"},
                                   {{"b1"}, "买家"},
                                   {{"m1"}, "同行"},  // another exhibition's material
                                   {{"bx", "gone"}, "同行"},
                                   {{"b1", "b2", "b3", "b4", "b5", "b6"}, ""}};
  const QDateTime now(kToday, QTime(12, 0), Qt::UTC);
  for (const Case& c : cases) {
    const qint64 cid = add_customer({{"name", "王总"}});
    add_message(cid, QStringLiteral("assistant"), QStringLiteral("你好"));
    for (const QString& b : c.used)
      conn()->execute(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id) VALUES (?, ?)"), {b, cid});
    conn()->commit();
    auto cn = conn();
    DbCursor cur = cn->cursor();
    // Ten days without an answer are past the cycle but short of 14, so the state is due in each
    // case and only the hint varies.
    const SilenceNudge n = silence_nudge(cur, cid, {"2026-04-01 09:00", "2026-05-10 09:00", {}, "跟进中", "温"},
                                         install_and_get(lib), QStringLiteral("工业/机床展"), now);
    EXPECT_EQ(n.key(), QStringLiteral("due"));
    EXPECT_EQ(n.hint, QStringLiteral("上次你发了消息，客户一直没回。可换「") + c.dim + QStringLiteral("」试试。"))
        << c.used.join(",").toStdString();
  }
}

// The banner may be the first to ask for the library (before the start-up load has run,
// or after a load that failed): the load's write comes before the refresh's read, and
// the hint is worked out with the stored material.
TEST_F(BannerChoice, ARefreshBeforeTheLibraryIsLoadedLoadsItFirst) {
  CONFIG.set("current_exhibition", "工业/机床展");
  ojson lib = {{"exhibitions", {{"工业/机床展", {{"sources", ojson::object()}, {"blocks", ojson::object()}}}}}};
  lib["exhibitions"]["工业/机床展"]["blocks"]["b1"] = {
      {"id", "b1"}, {"dimension", "同行"}, {"content", "同行参展"}, {"created_at", "2026-01-01 08:00:00"}};
  // The library has to be stored before the copy in memory is dropped, or the refresh would find
  // nothing to load.
  ASSERT_EQ(save_ammo_library(lib), AmmoSave::Saved);
  forget_ammo_library();
  const qint64 cid = add_customer({{"name", "王总"},
                                   {"created_at", "2026-04-01 09:00"},
                                   {"last_interaction", "2026-05-10 09:00"},
                                   {"status", "跟进中"},
                                   {"temperature", "温"}});
  add_message(cid, QStringLiteral("assistant"), QStringLiteral("你好"));
  // b1 covers 同行, so the next suggestion is 买家. With an empty library b1 would be an unknown id
  // and the hint would name 同行, which is how the final check tells a loaded library from a missing
  // one.
  conn()->execute(QStringLiteral("INSERT INTO ammo_usage (block_id, customer_id) VALUES ('b1', ?)"), {cid});
  conn()->commit();
  // Capturing starts after the setup, so the log holds only what the refresh itself writes.
  test::LogCapture log;
  bar._refresh_next_bar(cid);
  EXPECT_FALSE(log.contains(QStringLiteral("[弹药库加载失败]"))) << log.lines().join("\n").toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("[刷新雷达横幅失败]"))) << log.lines().join("\n").toStdString();
  EXPECT_FALSE(bar.isHidden());
  EXPECT_EQ(bar.next_reason->text(), QStringLiteral("上次你发了消息，客户一直没回。可换「买家」试试。"));
}

// The pool's rule fits are kept from one refresh to the next: each change of what the
// score reads (the customer, the item, the day, the edition) gives the fresh score.
TEST_F(BannerChoice, AKeptPoolFitFollowsEveryChangeOfWhatTheScoreReads) {
  const qint64 cid = add_customer({{"name", "王总"}, {"status", "跟进中"}, {"product_subline", "激光切割机"},
                                   {"downstream", "钣金"}, {"target_country", "越南"}});
  // cust and intel repeat in memory what the database rows hold. Each step must change both,
  // because the fresh score is worked out from these two and the kept one from the rows.
  FitCustomerView cust{QStringLiteral("跟进中"), {}, {}, QStringLiteral("激光切割机"), QStringLiteral("越南"), {},
                       QStringLiteral("钣金")};
  FitIntelView intel{QStringLiteral("越南钣金厂扩产，采购激光切割机"), {}, day(0), day(0), QStringLiteral("buyer"),
                     QStringLiteral("激光"), {}, QStringLiteral("越南"), {}, {}};
  const qint64 item = add_intel(intel.content, QStringLiteral("激光|扩产|买家"), {}, day(0), QStringLiteral("market"),
                                intel.country);
  // add_intel takes no signal type, publication date or product line, so they are set afterwards
  // to match intel.
  conn()->execute(QStringLiteral("UPDATE daily_intel SET signal_type = ?, pub_date = ?, product_line = ? WHERE id = ?"),
                  {intel.signal_type, intel.pub_date, intel.product_line, item});
  conn()->commit();
  pool(item, day(0));
  // A column name cannot be bound as a parameter and is put into the statement's text. The steps
  // pass only literals here; the value itself is bound.
  const auto set_customer = [&](const char* column, const QString& value) {
    conn()->execute(QStringLiteral("UPDATE customers SET %1 = ? WHERE id = ?").arg(QString::fromLatin1(column)),
                    {value, cid});
    conn()->commit();
  };
  const auto set_item = [&](const char* column, const QString& value) {
    conn()->execute(QStringLiteral("UPDATE daily_intel SET %1 = ? WHERE id = ?").arg(QString::fromLatin1(column)),
                    {value, item});
    conn()->commit();
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    int days = 0;
    bool proposed;
  };
  // The steps build on each other, so their order matters. The assignment inside each argument
  // updates the copy in memory and hands the same value to the row. Going back to an earlier value
  // must bring back its score too. The 30 days hold for one step only; the next is on the first
  // day again.
  const std::vector<Step> steps = {
      {"first refresh", [] {}, 0, true},
      {"the same refresh again", [] {}, 0, true},
      {"the customer's country", [&] { set_customer("target_country", cust.target_country = QStringLiteral("墨西哥")); },
       0, false},
      {"the customer's country back", [&] { set_customer("target_country", cust.target_country = QStringLiteral("越南")); },
       0, true},
      {"the customer's product", [&] { set_customer("product_subline", cust.product_subline = QStringLiteral("注塑机")); },
       0, true},
      {"the product back", [&] { set_customer("product_subline", cust.product_subline = QStringLiteral("激光切割机")); },
       0, true},
      {"the item's country", [&] { set_item("country", intel.country = QStringLiteral("墨西哥")); }, 0, false},
      {"the item's country back", [&] { set_item("country", intel.country = QStringLiteral("越南")); }, 0, true},
      {"a month later", [] {}, 30, true},
      {"the item in a neighbouring country", [&] { set_item("country", intel.country = QStringLiteral("泰国")); }, 0,
       true},
      {"the industry edition", [] { CONFIG.set("view_mode", "industry"); }, 0, false},
  };
  const PoolContext ctx{QString(), QString(), current_tenant_id(), {}};
  for (const Step& st : steps) {
    st.change();
    const QDateTime at(kToday.addDays(st.days), QTime(12, 0), Qt::UTC);
    DbCursor c = conn()->cursor();
    // The pool choice is called directly because it takes the time as an argument, which lets one
    // step move the day.
    const auto got = _best_pool_intel_for_customer(c, cid, {}, ctx, at);
    // Scored from the copies without going through the pool choice, so an outdated fit kept there
    // shows up as a difference.
    const IntelFit fresh = _score_intel_fit(cust, intel, at.date(), QString(), CONFIG.get_string("view_mode", "project"));
    EXPECT_EQ(got.has_value(), st.proposed) << st.what << " fresh " << fresh.score;
    // An item that is not proposed has no score to compare, so for those steps only its absence is
    // checked.
    if (got) {
      EXPECT_EQ(got->score, fresh.score) << st.what;
      EXPECT_EQ(got->reason, POOL_REASON_PREFIX + fresh.reason) << st.what;
    }
  }
  // CONFIG is shared beyond this test, so the edition is put back. The checks above are EXPECTs,
  // which do not leave the test early, so this line is reached even when one fails.
  CONFIG.set("view_mode", "project");
}

}  // namespace
}  // namespace vm
