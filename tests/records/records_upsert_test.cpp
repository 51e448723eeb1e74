// The card write path: matching, filling blanks, creating, ownership of the
// transaction, the dedupe index, failures, and eight writers at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/config_store.h"
#include "records/customer_dedupe.h"
#include "records/upsert_customer.h"
#include "db/write_lock.h"
#include "records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;

// Drives upsert_customer, which looks a card up among the stored customers by full name, company
// or phone, checks that the hit is the same contact, and then either fills blanks in that row or
// creates a new one. Most tests go through put, which lends a connection and commits, while others
// pass no connection and let the call commit and write the timeline itself. A failure gives a
// default UpsertResult and one log line instead of an exception. The last test runs both ways from
// eight threads to show that lookup and insert cannot interleave.
class RecordsUpsert : public test::RecordsDbTest {
 protected:
  // The memo is cleared after the base set-up, so that a lookup starts from this test's rows and
  // not from something remembered earlier.
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_dedupe_memo();
  }
  // With the caller's connection, as the card routes call it, then committed.
  UpsertResult put(const ojson& card, const QString& source = QStringLiteral("截图"), DedupeIndex* index = nullptr) {
    // The guard is held from the lookup to the commit. Released earlier, another writer could look
    // for the same customer before this row is visible and create it again.
    WriteGuard g;
    auto c = conn();
    const UpsertResult r = upsert_customer(card, &c->raw(), source, index);
    c->commit();
    return r;
  }
  // NULL comes back as the text <null>, so tests can tell a column that was never written from one
  // holding an empty string. The column name is put into the SQL text and must therefore be a
  // literal from the test, whereas the id is bound.
  QString col(qint64 id, const char* column) {
    return text(QStringLiteral("SELECT COALESCE(%1,'<null>') FROM customers WHERE id = ?").arg(QLatin1String(column)),
                {id});
  }
  qint64 customers() { return scalar(QStringLiteral("SELECT COUNT(*) FROM customers")); }
};

TEST_F(RecordsUpsert, EmptyPayloadCreatesAPlainCustomer) {
  // A JSON null is accepted like the empty object further down. Neither has anything to match by,
  // so the second card creates another customer instead of hitting this one.
  const UpsertResult r = put(ojson());
  EXPECT_EQ(r.action, "created");
  ASSERT_GT(r.id, 0);
  EXPECT_EQ(col(r.id, "status"), "待破冰");
  EXPECT_EQ(col(r.id, "temperature"), "冰");
  EXPECT_EQ(col(r.id, "product_line"), "未分类");
  EXPECT_EQ(col(r.id, "product_subline"), "");
  EXPECT_EQ(col(r.id, "customer_grade"), "B");
  EXPECT_EQ(col(r.id, "organizer_id"), "3");  // the custom edition's row
  EXPECT_EQ(col(r.id, "created_at").size(), 16);
  EXPECT_EQ(col(r.id, "created_at"), col(r.id, "last_interaction"));
  // A caller's connection gets no timeline entry.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_events")), 0);
  EXPECT_EQ(put(ojson::object()).action, "created");
}

TEST_F(RecordsUpsert, NewCardColumns) {
  const UpsertResult r = put({{"name", " 张三 "}, {"full_name", "某某照明有限公司"}, {"phone", "13800138000"},
                              {"product_subline", "筒灯"}, {"note", "备注"}, {"role", "经理"}, {"registration", "已报名"},
                              {"industry", "照明"}, {"image_path", "a.png"}, {"grade", "A"}, {"organizer_id", 7},
                              {"wechat", "ignored"}, {"digest", QString(900, QChar(u'话')).toStdString()}});
  // The name is trimmed on the way in.
  EXPECT_EQ(col(r.id, "name"), "张三");
  EXPECT_EQ(col(r.id, "company"), "某某照明有限公司");  // the full name stands in for a missing company
  // The card did carry a subline, 筒灯, but a new customer gets an empty one.
  EXPECT_EQ(col(r.id, "product_subline"), "");
  EXPECT_EQ(col(r.id, "role") + col(r.id, "registration") + col(r.id, "image_path"), "经理已报名a.png");
  EXPECT_EQ(col(r.id, "customer_grade"), "A");
  EXPECT_EQ(col(r.id, "organizer_id"), "7");
  // The digest of 900 characters is cut to the limit of 800.
  EXPECT_EQ(col(r.id, "chat_digest"), QString(800, QChar(u'话')));
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM enrich_queue")), 0);  // not the Excel route
}

// One new card and what it should be stored as. The hint is a status proposed by the card, and
// chat says whether the card carries a conversation.
struct StatusCase {
  bool chat;
  const char* hint;
  const char* digest;
  const char* status;
  const char* temperature;
};

TEST_F(RecordsUpsert, NewCardStatusAndTemperature) {
  // A conversation makes the status 跟进中, but the same word as a mere hint is not believed and
  // gives 待破冰. The hints 合作客户, 休眠 and 已关闭 are taken over, trimmed. The temperature comes from the
  // digest, except that a partner without one starts at 温 instead of 冰.
  const StatusCase cases[] = {
      {true, "", "", "跟进中", "冰"},          {false, "", "", "待破冰", "冰"},
      {false, "合作客户", "", "合作客户", "温"}, {false, "合作客户", "有兴趣", "合作客户", "热"},
      {false, "跟进中", "", "待破冰", "冰"},    {false, " 休眠 ", "", "休眠", "冰"},
      {false, "已关闭", "要报价", "已关闭", "熟"},
  };
  for (const auto& c : cases) {
    ojson card = {{"status_hint", c.hint}, {"digest", c.digest}};
    if (c.chat) card["chat"] = "客户：你好";
    const UpsertResult r = put(card);
    EXPECT_EQ(col(r.id, "status"), QString::fromUtf8(c.status)) << c.hint;
    EXPECT_EQ(col(r.id, "temperature"), QString::fromUtf8(c.temperature)) << c.hint << c.digest;
  }
}

TEST_F(RecordsUpsert, ExcelRowsOfGradeAOrBAreQueued) {
  struct Q {
    const char* source;
    const char* grade;
    // The grade is trimmed and its case ignored, so "a" gives 1 and " b+ " gives 2. The source is
    // trimmed too, but its case matters: " Excel " queues the customer and "excel" does not.
    int priority;  // 0: not queued
  } cases[] = {{"Excel", "a", 1}, {"Excel", " b+ ", 2}, {"Excel", "C", 0}, {"Excel", "", 0},
               {" Excel ", "A", 1}, {"excel", "A", 0}, {"截图", "A", 0}};
  for (const auto& c : cases) {
    const UpsertResult r = put({{"grade", c.grade}}, QString::fromUtf8(c.source));
    // MAX over no rows is NULL, which COALESCE turns into 0, so "not queued" can be compared like
    // a priority.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COALESCE(MAX(priority), 0) FROM enrich_queue WHERE customer_id = ?"), {r.id}),
              c.priority)
        << c.source << "/" << c.grade;
  }
}

TEST_F(RecordsUpsert, MatchedCardFillsBlanksOnly) {
  // The stored row mixes filled columns, a NULL note and 未分类, which counts as blank. The card
  // below then offers a different value for several of them.
  const qint64 id = add_customer({{"name", "李四"}, {"full_name", "某某电子有限公司"}, {"company", "某某"},
                                  {"product_line", "未分类"}, {"note", QVariant()}, {"customer_grade", "B"},
                                  {"status", "待破冰"}, {"temperature", "凉"}, {"chat_digest", QString(790, u'旧')},
                                  {"last_interaction", "2020-01-01 00:00"}});
  const UpsertResult r = put({{"name", "李四"}, {"full_name", "某某电子有限公司"}, {"company", "别名"},
                              {"product_line", "电子"}, {"grade", "A"}, {"chat", "有聊天"}, {"status_hint", "休眠"},
                              {"digest", "  " + QString(20, u'新').toStdString() + " "}, {"image_path", "x.png"}});
  EXPECT_EQ(r, (UpsertResult{id, "updated"}));
  EXPECT_EQ(col(id, "company"), "某某");
  EXPECT_EQ(col(id, "product_line"), "电子");
  // The card has no note, yet the NULL becomes an empty string: a matched row has its blank text
  // normalised even when there is nothing to fill in.
  EXPECT_EQ(col(id, "note"), "");
  EXPECT_EQ(col(id, "customer_grade"), "B");
  // The conversation moves the row on from 待破冰, and the hint 休眠 is not used for a customer that
  // already exists.
  EXPECT_EQ(col(id, "status"), "跟进中");
  // The new digest does not recompute the temperature of a matched customer.
  EXPECT_EQ(col(id, "temperature"), "凉");
  EXPECT_EQ(col(id, "image_path"), "<null>");
  EXPECT_NE(col(id, "last_interaction"), "2020-01-01 00:00");
  const QString digest = col(id, "chat_digest");
  // The old 790 characters, the separator and the 20 new ones make 811, so the 11 oldest are
  // dropped from the front. Cutting at the end would lose the newest chat.
  EXPECT_EQ(digest.size(), 800);
  EXPECT_TRUE(digest.endsWith(QStringLiteral("；") + QString(20, u'新')));
  EXPECT_EQ(customers(), 1);
}

// The digest and the enrichment queue are extras of a card: a failed write of either
// leaves the card stored, and is told in the log.
TEST_F(RecordsUpsert, AFailedDigestOrQueueWriteIsLoggedAndTheCardStays) {
  // The trigger fires on an UPDATE of chat_digest and not on an INSERT, so a new row gets in and
  // just its digest is refused. ABORT undoes the failing statement alone and keeps the
  // transaction, which is what lets the card survive.
  conn()->execute(QStringLiteral(
      "CREATE TRIGGER no_digest BEFORE UPDATE OF chat_digest ON customers BEGIN SELECT RAISE(ABORT, 'digest refused'); END"));
  conn()->execute(QStringLiteral(
      "CREATE TRIGGER no_queue BEFORE INSERT ON enrich_queue BEGIN SELECT RAISE(ABORT, 'queue refused'); END"));
  conn()->commit();
  const qint64 stored = add_customer({{"full_name", "辛方贸易有限公司"}});
  struct Case {
    const char* what;
    ojson card;
    const char* source;
    const char* action;
    const char* told;  // the line, before the customer's id
  };
  const Case cases[] = {
      {"new card's digest", {{"full_name", "壬方机械有限公司"}, {"digest", "聊了报价"}}, "截图", "created", "[聊天摘要写入失败] cid="},
      {"matched card's digest", {{"full_name", "辛方贸易有限公司"}, {"digest", "又聊了"}}, "截图", "updated", "[聊天摘要写入失败] cid="},
      {"Excel row's queue entry", {{"full_name", "癸方电子有限公司"}, {"grade", "A"}}, "Excel", "created", "[自动补全入队失败] cid="},
  };
  for (const Case& c : cases) {
    LogCapture log;
    const UpsertResult r = put(c.card, QString::fromUtf8(c.source));
    EXPECT_EQ(r.action, c.action) << c.what;
    ASSERT_GT(r.id, 0) << c.what;
    if (QLatin1String(c.action) == QLatin1String("updated")) {
      EXPECT_EQ(r.id, stored) << c.what;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE id = ?"), {r.id}), 1) << c.what;
    // The id and the blank after it are part of the match, so the line must name this customer and
    // not one whose id merely begins with the same digits.
    EXPECT_TRUE(log.contains(QString::fromUtf8(c.told) + QString::number(r.id) + QStringLiteral(" "))) << c.what;
    EXPECT_TRUE(log.contains(QStringLiteral(" refused"))) << c.what;
  }
}

TEST_F(RecordsUpsert, MatchedStatusRules) {
  // Stored status, whether the card reports a chat, expected status. A chat lifts 待破冰 to 跟进中 but
  // never takes 合作客户 away, and without a chat nothing changes.
  const char* cases[][3] = {{"合作客户", "1", "合作客户"}, {"待破冰", "1", "跟进中"},
                            {"跟进中", "", "跟进中"},     {"待破冰", "", "待破冰"}};
  int i = 0;
  for (const auto& c : cases) {
    // A different full name for each case keeps a card from hitting the row of an earlier one.
    const QString full = QStringLiteral("状态%1有限公司").arg(i++);
    const qint64 id = add_customer({{"full_name", full}, {"status", c[0]}});
    ojson card = {{"full_name", full.toStdString()}};
    // The flag alone is enough, without the text of the conversation.
    if (*c[1]) card["has_chat"] = true;
    EXPECT_EQ(put(card).id, id);
    EXPECT_EQ(col(id, "status"), QString::fromUtf8(c[2])) << c[0] << c[1];
  }
}

TEST_F(RecordsUpsert, SameContactCheck) {
  const qint64 id = add_customer({{"name", "王五"}, {"full_name", "甲方有限公司"}, {"phone", "13800138000"}});
  // Name or phone has to agree when the card carries them. This card agrees by name and the next
  // by phone, and either one is sufficient.
  EXPECT_EQ(put({{"name", "王五"}, {"full_name", "甲方有限公司"}}).id, id);
  EXPECT_EQ(put({{"phone", "13800138000"}, {"full_name", "甲方有限公司"}}).id, id);
  EXPECT_EQ(put({{"full_name", "甲方有限公司"}}).id, id);  // neither name nor phone: the hit stands
  LogCapture log;
  // Same company, but both name and phone differ, so this is a colleague: merging would mix two
  // people in one row.
  const UpsertResult other = put({{"name", "赵六"}, {"full_name", "甲方有限公司"}, {"phone", "13900000000"}});
  EXPECT_EQ(other.action, "created");
  EXPECT_TRUE(log.contains(QStringLiteral("[查重] 同公司不同联系人：已有「王五」，本次「赵六」→ 新建，不合并")));
  // Phones are compared as written: the lookup matches by digits, the check does not.
  const UpsertResult dashed = put({{"name", "钱七"}, {"phone", "138-0013-8000"}});
  // The digits lead to 王五, but 138-0013-8000 is not the stored spelling and the name differs as
  // well, so the contact check rejects the hit.
  EXPECT_EQ(dashed.action, "created");
  // A stored customer without a name.
  const qint64 nameless = add_customer({{"company", "无名厂"}});
  log.clear();
  // A stored row without a name is not adopted by the first named contact, since nothing shows
  // that it is the same person.
  EXPECT_EQ(put({{"name", "孙八"}, {"company", "无名厂"}}).action, "created");
  EXPECT_TRUE(log.contains(QStringLiteral("已有「未记姓名」，本次「孙八」")));
  (void)nameless;
}

// A company with two contacts: each is created once and found afterwards, with and
// without the import's dedupe index.
TEST_F(RecordsUpsert, SecondContactOfACompanyIsCreatedOnceAndFoundAfterwards) {
  struct Case {
    const char* full_name;
    QStringList contacts;
    bool with_index;
  };
  const Case cases[] = {
      {"甲乙有限公司", {"甲", "乙", "乙", "乙", "甲"}, false},
      {"丙丁有限公司", {"丙", "丁", "丙", "丁", "丙", "丁"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.full_name);
    // The index lives across all cards of one case, as in an import, so a later card has to find
    // either contact through it and not just the latest one added.
    DedupeIndex index;
    QHash<QString, qint64> id_of;
    for (const QString& name : c.contacts) {
      const UpsertResult r = put({{"name", name.toStdString()}, {"full_name", c.full_name}}, QStringLiteral("Excel"),
                                 c.with_index ? &index : nullptr);
      ASSERT_NE(r.id, 0);
      // The first card of a contact must create it, and later ones must return the same id. For 甲,
      // 乙, 乙, 乙, 甲 that is two creations followed by three updates.
      if (id_of.contains(name))
        EXPECT_EQ(r, (UpsertResult{id_of[name], "updated"})) << name.toStdString();
      else
        EXPECT_EQ(r.action, "created") << name.toStdString();
      id_of.insert(name, r.id);
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE full_name = ?"), {c.full_name}), 2);
  }
}

// Two companies sharing a phone (a switchboard, a relative): the second card is a
// customer of its own and the first keeps what it had.
TEST_F(RecordsUpsert, PhoneSharedByTwoCompaniesMergesNothing) {
  const qint64 id = add_customer({{"name", "张"}, {"full_name", "甲科技有限公司"}, {"company", "甲科技有限公司"},
                                  {"phone", "13800138000"}, {"status", "需激活"}, {"note", "老客户"}});
  const UpsertResult other =
      put({{"name", "李"}, {"full_name", "乙贸易有限公司"}, {"phone", "13800138000"}, {"note", "乙的备注"}});
  EXPECT_EQ(other.action, "created");
  EXPECT_EQ(col(other.id, "full_name"), "乙贸易有限公司");
  EXPECT_EQ(col(id, "status"), "需激活");
  EXPECT_EQ(col(id, "note"), "老客户");
  // A card without a company still finds the stored customer by its phone.
  EXPECT_EQ(put({{"name", "张"}, {"phone", "13800138000"}}), (UpsertResult{id, "updated"}));
}

TEST_F(RecordsUpsert, SuffixOnlyCompaniesStayApart) {
  // 有限公司 and 集团 are pure suffixes. Once they are stripped no company name is left to compare, so
  // such a card must not match by company, or unrelated customers would collapse into one.
  const UpsertResult a = put({{"name", "甲"}, {"company", "有限公司"}});
  const UpsertResult b = put({{"name", "乙"}, {"company", "有限公司"}});
  const UpsertResult c = put({{"company", "集团"}});
  EXPECT_EQ(a.action, "created");
  EXPECT_EQ(b.action, "created");
  EXPECT_EQ(c.action, "created");
  EXPECT_EQ(customers(), 3);
}

TEST_F(RecordsUpsert, AbsurdFieldsAreStoredAsGiven) {
  const QString huge(20000, QChar(u'长'));
  const QString evil = QStringLiteral("x'); DROP TABLE customers; --");
  // Number, null and list stand where text is expected. The grade 5 is stored as the text "5", the
  // null phone is accepted, and tags does not stop the card.
  const UpsertResult r = put({{"name", huge.toStdString()}, {"company", evil.toStdString()}, {"note", ""},
                              {"phone", nullptr}, {"grade", 5}, {"tags", {1, 2}}});
  EXPECT_EQ(r.action, "created");
  EXPECT_EQ(col(r.id, "name"), huge);
  EXPECT_EQ(col(r.id, "company"), evil);
  EXPECT_EQ(col(r.id, "customer_grade"), "5");
  // The odd company name also works as a search key, and without name or phone on the card the hit
  // stands.
  EXPECT_EQ(put({{"company", evil.toStdString()}}).id, r.id);
}

TEST_F(RecordsUpsert, DedupeIndex) {
  DedupeIndex index;
  const UpsertResult first = put({{"name", "周"}, {"full_name", "乙方有限公司"}}, "Excel", &index);
  // Creating a customer also enters it in the caller's index, under a prefix for the kind of key
  // and then the name. Without this the next row of the same import would not find it.
  EXPECT_EQ(index.value(QStringLiteral("fn:乙方有限公司")), first.id);
  LogCapture log;
  const UpsertResult second = put({{"name", "周"}, {"full_name", "乙方有限公司"}}, "Excel", &index);
  EXPECT_EQ(second, (UpsertResult{first.id, "updated"}));
  // A stale entry: with a name the check reads no row and a new customer is made.
  index.insert(QStringLiteral("co:丙方"), 999);
  const UpsertResult stale = put({{"name", "吴"}, {"company", "丙方"}}, "Excel", &index);
  EXPECT_EQ(stale.action, "created");
  // The entry now leads to the new customer, so the dead id 999 is not tried again for this
  // company.
  EXPECT_EQ(index.value(QStringLiteral("co:丙方")), stale.id);
  // Without a contact to check too: a customer deleted since the index was read is no hit.
  index.insert(QStringLiteral("co:丁方"), 998);
  const UpsertResult gone = put({{"company", "丁方"}}, "Excel", &index);
  EXPECT_EQ(gone.action, "created");
  EXPECT_EQ(index.value(QStringLiteral("co:丁方")), gone.id);
  // No key: no entry.
  const auto size = index.size();
  // A name alone is no key, because different people share names, so the index must not grow.
  put({{"name", "郑"}}, "Excel", &index);
  EXPECT_EQ(index.size(), size);
}

TEST_F(RecordsUpsert, OwnConnectionCommitsAndWritesTheTimeline) {
  // With a null connection the call obtains its own, commits before returning and adds the
  // timeline entry, none of which is left to the caller.
  const UpsertResult r = upsert_customer({{"full_name", "戊方有限公司"}, {"name", "冯"}}, nullptr, "Excel");
  EXPECT_EQ(r.action, "created");
  EXPECT_FALSE(conn()->in_transaction());
  // Reading through a second connection shows that the row is really committed and not just
  // visible to the connection that wrote it.
  auto other = open_file(DB_PATH, true);
  EXPECT_EQ(other->execute(QStringLiteral("SELECT COUNT(*) FROM customers")).fetchone()->values()[0].toInt(), 1);
  EXPECT_EQ(text(QStringLiteral("SELECT event_type || '|' || content FROM customer_events")),
            QStringLiteral("建档|Excel：新建客户（状态 待破冰｜温度 冰）"));
  // The full-width brackets are ignored in the comparison, so this counts as the same full name as
  // 戊方有限公司. The source is left out, and the entry below shows that 截图 is the default.
  const UpsertResult u = upsert_customer({{"full_name", "戊方（有限）公司"}, {"name", "冯"}});
  EXPECT_EQ(u, (UpsertResult{r.id, "updated"}));
  EXPECT_EQ(text(QStringLiteral("SELECT content FROM customer_events WHERE event_type = '建档更新'")),
            QStringLiteral("截图：命中已有客户（全称相同），已补空字段"));
}

TEST_F(RecordsUpsert, FailureLeavesTheCallersTransactionAsItWas) {
  WriteGuard g;
  auto c = conn();
  // An uncommitted row of the caller's own, which a full rollback inside upsert_customer would
  // destroy.
  c->execute(QStringLiteral("INSERT INTO customers (name) VALUES ('调用方')"));
  DedupeIndex index;
  LogCapture log;
  const UpsertResult r =
      upsert_customer({{"full_name", "己方有限公司"}, {"organizer_id", "abc"}}, &c->raw(), "Excel", &index);
  // A caller recognises failure by this default result, since no exception is thrown.
  EXPECT_EQ(r, UpsertResult{});
  EXPECT_EQ(log.count(QStringLiteral("[唯一写入口失败] ")), 1);
  // The index must not keep an id for a customer that was never stored, or later rows of the
  // import would be matched to it.
  EXPECT_TRUE(index.isEmpty());
  ASSERT_TRUE(c->in_transaction());
  c->commit();
  // The caller's row survived the failure and nothing of the failed card was committed with it.
  EXPECT_EQ(column(QStringLiteral("SELECT name FROM customers")), QStringList{QStringLiteral("调用方")});
}

TEST_F(RecordsUpsert, FailureOnOwnConnectionRollsBack) {
  // The trigger refuses updates but not inserts, so add_customer still works and the card fails
  // when it tries to fill the matched row.
  conn()->execute(QStringLiteral(
      "CREATE TRIGGER no_update BEFORE UPDATE ON customers BEGIN SELECT RAISE(ABORT, 'refused'); END"));
  conn()->commit();
  const qint64 id = add_customer({{"full_name", "庚方有限公司"}});
  LogCapture log;
  EXPECT_EQ(upsert_customer({{"full_name", "庚方有限公司"}}), UpsertResult{});
  EXPECT_TRUE(log.contains(QStringLiteral("[唯一写入口失败] ")));
  // Here the transaction belongs to the call, so it must roll back itself, and the timeline must
  // not report an update that did not happen.
  EXPECT_FALSE(conn()->in_transaction());
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_events")), 0);
  (void)id;
}

TEST_F(RecordsUpsert, EightWritersEndWithOneCustomerPerCompanyAndContact) {
  struct Case {
    const char* prefix;
    int contacts;  // per company found by full name or trade name
    qint64 expected;
  };
  // Twelve companies; a third are known by phone only, whose contacts share it.
  const Case cases[] = {{"并发", 1, 12}, {"双联", 2, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.prefix);
    const QString prefix = QString::fromUtf8(c.prefix);
    // The second case starts its phones at 5000, so they end in 5002 rather than 0002 and cannot
    // hit customers left from the first case.
    const int phone_base = c.contacts == 1 ? 0 : 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      // The thread number is copied because the loop goes on changing it, while the case and the
      // prefix are borrowed and stay alive until the threads are joined below.
      threads.emplace_back([t, &c, &prefix, phone_base] {
        for (int round = 0; round < 3; ++round)
          for (int i = 0; i < 12; ++i) {
            // Each thread starts at a different company, so the writers meet in varying order.
            // Thread 3 begins with 3, 4, 5 and wraps round after 11.
            const int k = (i + t) % 12;
            // With two contacts this comes to (k + round) % 2, because t + i equals k or k + 12.
            // All threads thus send the same contact of a company in a round, competing to create
            // it, and the next round switches to the other. Companies known by phone keep contact
            // 0.
            const int who = k % 3 == 2 ? 0 : (t + round + i) % c.contacts;
            ojson card = {{"name", QStringLiteral("%1联系人%2-%3").arg(prefix).arg(k).arg(who).toStdString()}};
            // Each company comes by full name, by trade name or by phone.
            if (k % 3 == 0) card["full_name"] = QStringLiteral("%1%2有限公司").arg(prefix).arg(k).toStdString();
            if (k % 3 == 1) card["company"] = QStringLiteral("%1%2").arg(prefix).arg(k).toStdString();
            if (k % 3 == 2) card["phone"] = QStringLiteral("1380000%1").arg(phone_base + k, 4, 10, QChar(u'0')).toStdString();
            // Half the calls use their own connection and the other half a borrowed one, so both
            // ways have to exclude each other as well as themselves.
            if ((t + round) % 2) {
              upsert_customer(card);
            } else {
              // The guard comes before the work on the connection and outlives the commit, because
              // its scope ends after it.
              WriteGuard g;
              auto conn = get_connection();
              upsert_customer(card, &conn->raw(), QStringLiteral("Excel"));
              conn->commit();
            }
          }
      });
    }
    for (auto& th : threads) th.join();
    const QString like = prefix + QStringLiteral("联系人%");
    // Rows and distinct names must both reach the expected number: more rows would mean a contact
    // created twice, and fewer names would mean contacts lost or merged.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE name LIKE ?"), {like}), c.expected);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(DISTINCT name) FROM customers WHERE name LIKE ?"), {like}),
              c.expected);
  }
}

}  // namespace
}  // namespace vm
