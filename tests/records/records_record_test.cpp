// The customer record: column table, typed reads by column name, whitelisted writes.
#include <gtest/gtest.h>

#include "core/error_text.h"
#include "records/customer_record.h"
#include "records_fixture.h"
#include "support/log_capture.h"

namespace vm {
namespace {

using test::LogCapture;

// Checks the two ways to a customer row against real SQLite files: read_customer, which fills the
// record by column name, and update_customer, which builds one UPDATE from the given fields. Both
// take the caller's cursor, so commit and rollback stay with the caller. Fields are checked before
// any SQL runs and a bad one raises std::invalid_argument, while a failure of the database itself
// arrives as DbError. The column table and the whitelist are pinned first, since reading and
// writing depend on them.
class RecordsRecord : public test::RecordsDbTest {};

TEST(RecordsColumns, TableMatchesTheRecord) {
  const auto cols = customer_columns();
  ASSERT_EQ(cols.size(), 47u);
  EXPECT_STREQ(cols.front().name, "id");
  EXPECT_STREQ(cols.back().name, "tenant_id");
  // The complete whitelist, compared as a set: adding or removing an updatable column must be
  // repeated here. Columns such as role and image_path are left out on purpose, and a later test
  // relies on their being refused.
  const std::set<QString> expected = {"name",        "company",     "full_name",   "phone",    "registration",
                                      "focus",       "note",        "product_line", "industry", "exhibition_ids",
                                      "customer_grade", "temperature", "status",   "search_confidence",
                                      "chat_digest", "last_interaction", "ignored_count"};
  EXPECT_EQ(_CUSTOMER_UPDATABLE_COLS(), expected);
  // The inequality is an exclusive or: a column points at either a text member or an integer
  // member of the record, not both and not neither.
  for (const auto& c : cols) EXPECT_TRUE((c.text != nullptr) != (c.integer != nullptr)) << c.name;
}

TEST_F(RecordsRecord, ReadsByColumnNameWithNullReadings) {
  // The explicit QVariant() stores NULL in the grade, which is a different case from leaving a
  // field out, as with status, where the column default applies.
  const qint64 cid = add_customer({{"name", "张三"}, {"customer_grade", QVariant()}, {"ignored_count", 4}});
  DbCursor cur = conn()->cursor();
  const auto c = read_customer(cur, cid);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->id, cid);
  EXPECT_EQ(c->name, QStringLiteral("张三"));
  EXPECT_EQ(c->customer_grade, QStringLiteral("B"));  // NULL grade reads B
  EXPECT_EQ(c->status, QStringLiteral("待破冰"));     // column default
  EXPECT_EQ(c->phone, QString());
  EXPECT_EQ(c->ignored_count, 4);
  EXPECT_EQ(c->exhibition_profiles, QStringLiteral("{}"));
  // An id without a row gives an empty optional, not a record full of default values.
  EXPECT_FALSE(read_customer(cur, cid + 100));
}

TEST_F(RecordsRecord, OldDatabaseWithoutSomeColumnsStillReads) {
  auto old = DbConnection::open(QStringLiteral("data/old.db"));
  // The table has one column the record does not know and lacks nearly all the others. The unknown
  // one is skipped, and a column that is not there reads just like a NULL one, so the grade is
  // still B.
  old->execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT, extra TEXT)"));
  old->execute(QStringLiteral("INSERT INTO customers (name, extra) VALUES ('李四', 'x')"));
  old->commit();
  DbCursor cur = old->cursor();
  const auto c = read_customer(cur, 1);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->name, QStringLiteral("李四"));
  EXPECT_EQ(c->customer_grade, QStringLiteral("B"));
  EXPECT_EQ(c->chat_digest, QString());
}

TEST_F(RecordsRecord, UpdateWritesInOneStatementAndCountsMatches) {
  const qint64 cid = add_customer({{"name", "王五"}});
  DbCursor cur = conn()->cursor();
  // The return value counts rows matched by the id, not rows whose content changed, so 0 can be
  // read as "no such customer".
  EXPECT_EQ(update_customer(cur, cid, {{"full_name", "某某有限公司"}, {"search_confidence", "high"}}), 1);
  EXPECT_EQ(update_customer(cur, cid, {{"full_name", "某某有限公司"}}), 1);  // same value still matches
  EXPECT_EQ(update_customer(cur, cid + 1, {{"full_name", "x"}}), 0);         // unknown id
  // A null QVariant is a real value here: it sets the column to NULL and does not mean "leave as
  // it is".
  EXPECT_EQ(update_customer(cur, cid, {{"note", QVariant()}, {"ignored_count", 3}}), 1);
  conn()->commit();
  EXPECT_EQ(text(QStringLiteral("SELECT full_name || '/' || search_confidence FROM customers")),
            QStringLiteral("某某有限公司/high"));
  EXPECT_EQ(scalar(QStringLiteral("SELECT note IS NULL FROM customers")), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")), 1);
}

TEST_F(RecordsRecord, NoFieldsRunsNoStatement) {
  // A connection without any table: a statement would fail.
  auto empty = DbConnection::open(QStringLiteral("data/empty.db"));
  DbCursor cur = empty->cursor();
  // An empty field list returns 0 before any SQL is built. Without that early return the UPDATE
  // would have an empty SET list, and here no customers table either.
  EXPECT_EQ(update_customer(cur, 1, {}), 0);
}

TEST_F(RecordsRecord, RefusesUnlistedColumnsBeforeWriting) {
  const qint64 cid = add_customer({{"name", "原名"}});
  DbCursor cur = conn()->cursor();
  LogCapture log;
  try {
    // One unlisted column refuses the whole call, so the permitted name beside it is not written
    // either.
    update_customer(cur, cid, {{"role", "经理"}, {"name", "新名"}});
    FAIL() << "no refusal";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(error_text(e),
              QStringLiteral("update_customer 不允许写未登记的列：role（先加到 _CUSTOMER_UPDATABLE_COLS）"));
  }
  try {
    // Column names become part of the statement text and cannot be bound like values, which is why
    // the third entry must be stopped by the whitelist. The message lists the refused names
    // sorted, not in the order given.
    update_customer(cur, cid, {{"role", "x"}, {"image_path", "y"}, {"name = 'x' --", "z"}});
    FAIL() << "no refusal";
  } catch (const std::invalid_argument& e) {
    EXPECT_EQ(error_text(e),
              QStringLiteral("update_customer 不允许写未登记的列：image_path, name = 'x' --, role"
                             "（先加到 _CUSTOMER_UPDATABLE_COLS）"));
  }
  EXPECT_EQ(log.count(QStringLiteral("update_customer 不允许写未登记的列")), 2);
  // The refusal comes before the UPDATE, so no transaction has been opened that the caller would
  // have to end.
  EXPECT_FALSE(conn()->in_transaction());
  EXPECT_EQ(text(QStringLiteral("SELECT name FROM customers")), QStringLiteral("原名"));
}

TEST_F(RecordsRecord, RefusesValuesTheColumnCannotHold) {
  const qint64 cid = add_customer({{"name", "原名"}, {"ignored_count", 2}});
  DbCursor cur = conn()->cursor();
  // The valid name comes first, yet it must not be stored: all values are checked before the first
  // one is written. The next two calls refuse a list as a value and the same column given twice.
  EXPECT_THROW(update_customer(cur, cid, {{"name", "新名"}, {"ignored_count", "很多"}}), std::invalid_argument);
  EXPECT_THROW(update_customer(cur, cid, {{"name", QVariantList{1, 2}}}), std::invalid_argument);
  EXPECT_THROW(update_customer(cur, cid, {{"name", "a"}, {"name", "b"}}), std::invalid_argument);
  // Name and counter are read together, so 原名2 shows that none of the three refused calls changed
  // either of them.
  EXPECT_EQ(text(QStringLiteral("SELECT name || ignored_count FROM customers")), QStringLiteral("原名2"));
  // Numbers go into text columns, numeric texts into the counter.
  EXPECT_EQ(update_customer(cur, cid, {{"phone", 13800138000LL}, {"ignored_count", " 5 "}}), 1);
  EXPECT_EQ(scalar(QStringLiteral("SELECT ignored_count + 1 FROM customers")), 6);
}

TEST_F(RecordsRecord, ValuesWithQuotesAndSqlAreStoredAsGiven) {
  const qint64 cid = add_customer({{"name", "x"}});
  // The quotes and the semicolon would end a string literal if the value were pasted into the SQL.
  // Coming back unchanged shows that it travels as data.
  const QString evil = QStringLiteral("O'Brien\"; DROP TABLE customers; --");
  DbCursor cur = conn()->cursor();
  EXPECT_EQ(update_customer(cur, cid, {{"company", evil}, {"note", "  spaced  "}}), 1);
  conn()->commit();
  EXPECT_EQ(text(QStringLiteral("SELECT company FROM customers")), evil);
  EXPECT_EQ(text(QStringLiteral("SELECT note FROM customers")), QStringLiteral("  spaced  "));
}

TEST_F(RecordsRecord, CallerRollbackUndoesTheWrite) {
  const qint64 cid = add_customer({{"name", "原名"}});
  DbCursor cur = conn()->cursor();
  update_customer(cur, cid, {{"name", "一"}});
  update_customer(cur, cid, {{"status", "跟进中"}});
  // Both updates sit in one open transaction, so a single rollback removes them together and the
  // row returns to what add_customer had committed, including the default status.
  conn()->rollback();
  EXPECT_EQ(text(QStringLiteral("SELECT name || status FROM customers")), QStringLiteral("原名待破冰"));
}

TEST_F(RecordsRecord, DatabaseFailureReachesTheCaller) {
  auto old = DbConnection::open(QStringLiteral("data/old.db"));
  old->execute(QStringLiteral("CREATE TABLE customers (id INTEGER PRIMARY KEY, name TEXT)"));
  old->execute(QStringLiteral("INSERT INTO customers (name) VALUES ('a')"));
  old->commit();
  DbCursor cur = old->cursor();
  // chat_digest passes the whitelist but this old table has no such column, so the error comes
  // from SQLite and not from the field check.
  EXPECT_THROW(update_customer(cur, 1, {{"chat_digest", "x"}}), DbError);
}

}  // namespace
}  // namespace vm
