// The dedupe lookup (with and without its change log), and the same-person lookup.
#include <gtest/gtest.h>

#include "records/customer_dedupe.h"
#include "db/write_lock.h"
#include "records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;

class RecordsDedupe : public test::RecordsDbTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    _reset_dedupe_memo();
    if (GetParam()) {
      ensure_customer_key_log(conn()->raw());
      conn()->commit();
    }
  }
  DedupeHit find(const QString& company, const QString& full, const QString& phone) {
    return find_customer_by_dedupe(company, full, phone);
  }
};

TEST(RecordsDedupeKey, EmptyValuePartIsNoKey) {
  EXPECT_EQ(effective_dedupe_key(QStringLiteral("有限公司"), {}, {}), QString());
  EXPECT_EQ(effective_dedupe_key(QStringLiteral("（有限公司）"), {}, QStringLiteral("138-0013-8000")),
            QStringLiteral("ph:13800138000"));
  EXPECT_EQ(effective_dedupe_key({}, QStringLiteral("广东省（深圳市）某某 有限公司"), {}),
            QStringLiteral("fn:广东深圳某某有限公司"));
  EXPECT_EQ(effective_dedupe_key(QStringLiteral("某某科技有限公司"), {}, {}), QStringLiteral("co:某某科技"));
  EXPECT_EQ(effective_dedupe_key({}, {}, QStringLiteral("123456")), QString());
}

TEST_P(RecordsDedupe, KeyPassAndPhonePass) {
  const qint64 full = add_customer({{"full_name", "深圳市某某电子有限公司"}, {"phone", "0755-1234567"}});
  const qint64 co_only = add_customer({{"company", "乙方灯具"}, {"phone", "13900000002"}});
  const qint64 co_and_full = add_customer({{"company", "丙方"}, {"full_name", "丙方照明有限公司"}});
  add_customer({{"full_name", "深圳某某电子有限公司"}});  // same key as `full`, higher id
  // Full name equal after removing parentheses, blanks and 市.
  EXPECT_EQ(find({}, QStringLiteral("深圳（某某）电子 有限公司"), {}), (DedupeHit{full, "全称相同"}));
  // Full name differs in its legal suffix: no hit.
  EXPECT_EQ(find({}, QStringLiteral("深圳某某电子股份有限公司"), {}), DedupeHit{});
  // Company only: matches rows without a full name only.
  EXPECT_EQ(find(QStringLiteral("乙方灯具"), {}, {}), (DedupeHit{co_only, "字号相同"}));
  EXPECT_EQ(find(QStringLiteral("丙方"), {}, {}), DedupeHit{});
  // A card with a full name does not match a row by trade name.
  EXPECT_EQ(find(QStringLiteral("乙方灯具"), QStringLiteral("乙方灯具有限公司"), {}), DedupeHit{});
  // Phone pass across kinds, last 11 digits, prefixes and separators ignored; never
  // across two different companies.
  EXPECT_EQ(find({}, {}, QStringLiteral("+86 139-0000-0002")), (DedupeHit{co_only, "手机号相同"}));
  EXPECT_EQ(find({}, QStringLiteral("乙方灯具有限公司"), QStringLiteral("139-0000-0002")),
            (DedupeHit{co_only, "手机号相同"}));
  EXPECT_EQ(find({}, QStringLiteral("完全不同有限公司"), QStringLiteral("+86 139-0000-0002")), DedupeHit{});
  EXPECT_EQ(find(QStringLiteral("完全不同"), {}, QStringLiteral("13900000002")), DedupeHit{});
  EXPECT_EQ(find({}, {}, QStringLiteral("07551234567")), (DedupeHit{full, "手机号相同"}));
  EXPECT_EQ(find({}, {}, QStringLiteral("1234567")), DedupeHit{});  // fewer digits must be equal
  EXPECT_EQ(find({}, {}, QStringLiteral("123456")), DedupeHit{});
  (void)co_and_full;
}

TEST_P(RecordsDedupe, SuffixOnlyCompaniesAreNotOneCompany) {
  add_customer({{"company", "有限公司"}, {"name", "甲"}});
  EXPECT_EQ(find(QStringLiteral("有限公司"), {}, {}), DedupeHit{});
  EXPECT_EQ(find(QStringLiteral("集团公司"), {}, {}), DedupeHit{});
}

TEST_P(RecordsDedupe, StoredPhoneWithTwoNumbersRunsTogether) {
  const qint64 id = add_customer({{"company", "丁"}, {"phone", "0755-1111 / 13800138000"}});
  EXPECT_EQ(find({}, {}, QStringLiteral("13800138000")), (DedupeHit{id, "手机号相同"}));
}

TEST_P(RecordsDedupe, FollowsWritesOfThisAndOtherConnections) {
  EXPECT_EQ(find(QStringLiteral("戊"), {}, {}), DedupeHit{});
  const qint64 id = add_customer({{"company", "戊"}});
  EXPECT_EQ(find(QStringLiteral("戊"), {}, {}).id, id);
  // Another connection renames it and commits.
  {
    auto other = open_file(DB_PATH, true);
    other->execute(QStringLiteral("UPDATE customers SET company = '己' WHERE id = ?"), {id});
    other->commit();
  }
  EXPECT_EQ(find(QStringLiteral("戊"), {}, {}), DedupeHit{});
  EXPECT_EQ(find(QStringLiteral("己"), {}, {}).id, id);
  // This thread's uncommitted row is seen, and gone after its rollback.
  {
    WriteGuard g;
    conn()->execute(QStringLiteral("INSERT INTO customers (company) VALUES ('庚')"));
    EXPECT_NE(find(QStringLiteral("庚"), {}, {}).id, 0);
    conn()->rollback();
  }
  EXPECT_EQ(find(QStringLiteral("庚"), {}, {}), DedupeHit{});
  const qint64 again = add_customer({{"company", "辛"}});
  EXPECT_EQ(find(QStringLiteral("辛"), {}, {}).id, again);
  conn()->execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {again});
  conn()->commit();
  EXPECT_EQ(find(QStringLiteral("辛"), {}, {}), DedupeHit{});
}

TEST_P(RecordsDedupe, PrunedLogRebuildsTheMemo) {
  if (!GetParam()) GTEST_SKIP();
  for (int i = 0; i < 30; ++i) add_customer({{"company", QStringLiteral("壬%1").arg(i)}});
  EXPECT_NE(find(QStringLiteral("壬3"), {}, {}).id, 0);
  prune_customer_key_log(conn()->raw(), 5);
  conn()->commit();
  const qint64 id = add_customer({{"company", "癸"}});
  EXPECT_EQ(find(QStringLiteral("癸"), {}, {}).id, id);
  EXPECT_LE(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_key_log WHERE seq > 0")), 6);  // the mark row stays
}

// A memo read while the log was still empty must notice rows that another connection
// logged and pruned since, and find them.
TEST_P(RecordsDedupe, MemoOfAnEmptyLogSeesRowsPrunedMeanwhile) {
  if (!GetParam()) GTEST_SKIP();
  EXPECT_EQ(find(QStringLiteral("子"), {}, {}), DedupeHit{});  // memo built, log empty
  qint64 first = 0;
  {
    auto other = open_file(DB_PATH, true);
    for (int i = 0; i < 10; ++i) {
      DbCursor cur = other->execute(QStringLiteral("INSERT INTO customers (company) VALUES (?)"),
                                    {QStringLiteral("子%1").arg(i)});
      if (i == 0) first = cur.lastrowid();
    }
    other->commit();
    prune_customer_key_log(*other, 2);
    other->commit();
  }
  EXPECT_EQ(find(QStringLiteral("子0"), {}, {}), (DedupeHit{first, "字号相同"}));
  EXPECT_NE(find(QStringLiteral("子9"), {}, {}).id, 0);
}

TEST_P(RecordsDedupe, FailureGivesNoHitAndALine) {
  conn()->execute(QStringLiteral("DROP TABLE customers"));
  conn()->commit();
  LogCapture log;
  EXPECT_EQ(find(QStringLiteral("某"), {}, {}), DedupeHit{});
  EXPECT_EQ(log.count(QStringLiteral("[查重失败] ")), 1);
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutLog, RecordsDedupe, ::testing::Bool());

class RecordsDedupeLog : public test::RecordsDbTest {};

// A change log without its triggers (its preparation cut short) records nothing: the
// lookup must not answer from it, and once the triggers are there it reads afresh.
TEST_F(RecordsDedupeLog, LogTableWithoutItsTriggersIsNotTrusted) {
  _reset_dedupe_memo();
  conn()->execute(QStringLiteral(
      "CREATE TABLE customer_key_log (seq INTEGER PRIMARY KEY AUTOINCREMENT, customer_id INTEGER, tok BLOB)"));
  conn()->commit();
  EXPECT_EQ(find_customer_by_dedupe(QStringLiteral("丑")), DedupeHit{});
  const qint64 first = add_customer({{"company", "丑"}});
  EXPECT_EQ(find_customer_by_dedupe(QStringLiteral("丑")), (DedupeHit{first, "字号相同"}));
  const qint64 second = add_customer({{"company", "寅"}});  // still unlogged
  ensure_customer_key_log(conn()->raw());
  conn()->commit();
  EXPECT_EQ(find_customer_by_dedupe(QStringLiteral("寅")), (DedupeHit{second, "字号相同"}));
  const qint64 third = add_customer({{"company", "卯"}});  // logged
  EXPECT_EQ(find_customer_by_dedupe(QStringLiteral("卯")), (DedupeHit{third, "字号相同"}));
}

// A memo read from a log whose creation was then rolled back; a rename while no log
// exists; the log made again, at the same schema version as the one the memo saw.
TEST_F(RecordsDedupeLog, LogMadeAgainIsNotTakenForTheOneTheMemoRead) {
  _reset_dedupe_memo();
  const qint64 id = add_customer({{"company", "辰"}});
  {
    WriteGuard g;
    conn()->execute(QStringLiteral("BEGIN"));
    ensure_customer_key_log(conn()->raw());
    EXPECT_EQ(find_customer_by_dedupe(QStringLiteral("辰")).id, id);
    conn()->rollback();
  }
  {
    auto other = open_file(DB_PATH, true);
    other->execute(QStringLiteral("UPDATE customers SET company = '巳' WHERE id = ?"), {id});
    other->commit();
    other->execute(QStringLiteral("BEGIN"));
    ensure_customer_key_log(*other);
    other->commit();
  }
  EXPECT_EQ(find_customer_by_dedupe(QStringLiteral("巳")), (DedupeHit{id, "字号相同"}));
  EXPECT_EQ(find_customer_by_dedupe(QStringLiteral("辰")), DedupeHit{});
}

class RecordsSamePerson : public test::RecordsDbTest {};

TEST_F(RecordsSamePerson, ByNameQualifiedByCompany) {
  const qint64 a = add_customer({{"name", "王芳"}, {"company", "深圳市甲方有限公司"}, {"product_line", "灯"}});
  const qint64 b = add_customer({{"name", "王芳"}, {"company", "乙方"}});
  add_customer({{"name", "李雷"}, {"company", "丙方"}});
  EXPECT_FALSE(find_same_person(QStringLiteral("王")));
  LogCapture log;
  EXPECT_FALSE(find_same_person(QStringLiteral("王芳")));
  EXPECT_TRUE(log.contains(QStringLiteral("[同人检测] 同名 2 人，无法唯一确定，按新客户处理：王芳")));
  auto hit = find_same_person(QStringLiteral("王芳"), QStringLiteral("甲方"));
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->id, a);
  EXPECT_EQ(hit->product_line, QStringLiteral("灯"));
  EXPECT_EQ(find_same_person(QStringLiteral("王芳"), QStringLiteral("乙方集团"))->id, b);
  EXPECT_FALSE(find_same_person(QStringLiteral("李雷"), QStringLiteral("丁方")));  // no fall-back to the name
  EXPECT_TRUE(find_same_person(QStringLiteral("李雷")));
  EXPECT_FALSE(find_same_person(QStringLiteral("韩梅梅")));
}

// A card stored with its full name as company, or a company longer than the short name a
// chat title shows: the short name finds the person when one customer of that name fits.
TEST_F(RecordsSamePerson, AShortNameFindsTheStoredFullName) {
  const qint64 wang = add_customer({{"name", "王海"}, {"company", "宁波联科电子有限公司"}, {"full_name", "宁波联科电子有限公司"}});
  const qint64 lin = add_customer({{"name", "林晓东"}, {"company", "华拓电子科技"}});
  const qint64 chen = add_customer({{"name", "陈明"}, {"full_name", "杭州明达五金有限公司"}});
  add_customer({{"name", "周立新"}, {"company", "深圳凯达机械有限公司"}});
  add_customer({{"name", "周立新"}, {"company", "东莞凯达机械厂"}});
  const struct {
    const char* name;
    const char* company;
    qint64 found;  // 0: none
  } cases[] = {
      {"王海", "联科电子", wang},
      {"王海", "宁波联科电子有限公司", wang},
      {"林晓东", "华拓电子", lin},
      {"陈明", "明达五金", chen},              // the stored full name, no company
      {"陈明", "杭州明达五金有限公司", chen},  // the full name itself
      {"周立新", "凯达机械", 0},               // two of that name fit
      {"林晓东", "华拓", lin},
      {"林晓东", "联科电子", 0},
      {"王海", "联科电子设备", 0},            // longer than the stored one: not contained
  };
  for (const auto& c : cases) {
    const auto hit = find_same_person(QString::fromUtf8(c.name), QString::fromUtf8(c.company));
    EXPECT_EQ(hit ? hit->id : 0, c.found) << c.name << " / " << c.company;
  }
}

// The card's own full name: a legal full name that is not the stored person's (the same
// after the spelling both sides share) names another company, so another person.
TEST_F(RecordsSamePerson, AnotherCompanysFullNameIsAnotherPerson) {
  const qint64 ningbo = add_customer({{"name", "王海"}, {"company", "宁波联科电子有限公司"}, {"full_name", "宁波联科电子有限公司"}});
  const qint64 shenzhen = add_customer({{"name", "李强"}, {"company", "深圳市联科电子有限公司"}});
  const qint64 short_only = add_customer({{"name", "陈明"}, {"company", "明达五金"}});
  const struct {
    const char* name;
    const char* company;
    const char* full_name;
    qint64 found;  // 0: none
  } cases[] = {
      {"王海", "联科电子", "", ningbo},
      {"王海", "联科电子", "宁波联科电子有限公司", ningbo},
      {"王海", "联科电子", "宁波市联科电子（有限公司）", ningbo},  // the same after the shared spelling
      {"王海", "联科电子", "苏州联科电子有限公司", 0},
      {"王海", "联科电子", "苏州工业园区联科电子有限公司", 0},
      {"王海", "苏州联科电子有限公司", "", 0},  // the company is itself a full name
      {"李强", "东莞市联科电子有限公司", "", 0},  // another city, one comparison key
      {"李强", "东莞市联科电子有限公司", "东莞市联科电子有限公司", 0},
      {"李强", "深圳联科电子有限公司", "", shenzhen},
      {"李强", "联科电子", "东莞市联科电子有限公司", 0},
      {"李强", "联科电子", "", shenzhen},
      {"陈明", "明达五金", "杭州明达五金有限公司", short_only},  // nothing stored to differ from
  };
  for (const auto& c : cases) {
    const auto hit = find_same_person(QString::fromUtf8(c.name), QString::fromUtf8(c.company), QString::fromUtf8(c.full_name));
    EXPECT_EQ(hit ? hit->id : 0, c.found) << c.name << " / " << c.company << " / " << c.full_name;
  }
}

}  // namespace
}  // namespace vm
