// The trees' full reads of a large table, split into id ranges read at once: exactly the
// rows, order and name flags of one read, also when a change is committed while the
// ranges begin.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "core/config_store.h"
#include "customers/customer_range_read.h"
#include "customers/tree_data.h"
#include "exhibitions/dictionaries.h"
#include "records/records_fixture.h"

namespace vm {
namespace {

// Ids far enough apart for the reads to split.
constexpr qint64 kStep = 997;
constexpr int kRows = 60;

class CustomerRangeReadTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    CONFIG.set("current_exhibition", "上海机床展");
    auto c = conn();
    for (int i = 1; i <= kRows; ++i)
      c->execute(QStringLiteral("INSERT INTO customers (id, name, company, product_line, status, full_name, "
                                "import_batch_id, industry) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                 {qint64(i) * kStep, QStringLiteral("客户%1").arg(i), QStringLiteral("公司%1").arg(i),
                  i % 3 ? QStringLiteral("机床") : QStringLiteral("刀具"), QStringLiteral("跟进中"),
                  i % 4 ? QStringLiteral("全称%1").arg(i) : QStringLiteral("  "),
                  i % 5 ? QString() : QStringLiteral("批次%1").arg(i % 2), i % 6 ? QString() : QStringLiteral("家居")});
    c->commit();
  }
  void TearDown() override {
    set_customer_range_hook_for_tests({});
    RecordsDbTest::TearDown();
  }
  void exec(const QString& sql) {
    conn()->execute(sql);
    conn()->commit();
  }
  // Runs `read` with the ranges' reads watched; the ranges that began come back in `began`.
  template <class F>
  auto watched(F read, std::set<int>* began, bool fail_ranges = false) {
    auto seen = std::make_shared<std::set<int>>();
    auto m = std::make_shared<std::mutex>();
    set_customer_range_hook_for_tests([seen, m, fail_ranges](int range, bool begun) {
      if (fail_ranges) throw std::runtime_error("range refused");
      std::lock_guard<std::mutex> g(*m);
      if (!begun) seen->insert(range);
    });
    auto out = read();
    set_customer_range_hook_for_tests({});
    if (began) *began = *seen;
    return out;
  }
  // The read as one statement: every range refused, so the read falls back to it.
  TreeData one_read() { return watched([] { return _fetch_customer_tree_data({}); }, nullptr, true); }
};

QStringList described(const TreeData& d) {
  QStringList out;
  for (const TreeRow& r : d.rows) {
    const NameFlags f = d.flags.value(r.id);
    out << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
               .arg(r.id)
               .arg(r.name, r.company, r.product_line, r.status)
               .arg(r.is_pinned)
               .arg(r.customer_grade)
               .arg(f.has_full_name)
               .arg(f.import_batch);
  }
  return out;
}

QStringList ids(const TreeData& d) {
  QStringList out;
  for (const TreeRow& r : d.rows) out << QString::number(r.id);
  return out;
}

TEST_F(CustomerRangeReadTest, TheProjectReadInRangesGivesWhatOneReadGives) {
  struct Case {
    const char* what;
    const char* pins;  // run before the read
  };
  const Case cases[] = {
      {"no pins", "UPDATE customers SET is_pinned = 0"},
      {"pins in every range, a null last", "UPDATE customers SET is_pinned = CASE WHEN id % 7 = 0 THEN 1 WHEN id % 11 = 0 "
                                           "THEN 2 WHEN id % 13 = 0 THEN NULL ELSE 0 END"},
      {"a pin that is text", "UPDATE customers SET is_pinned = CASE WHEN id % 7 = 0 THEN 'x' ELSE id % 2 END"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    exec(QString::fromUtf8(c.pins));
    std::set<int> began;
    const TreeData split = watched([] { return _fetch_customer_tree_data({}); }, &began);
    EXPECT_EQ(began, (std::set<int>{0, 1, 2, 3}));
    EXPECT_EQ(split.rows.size(), kRows);
    EXPECT_EQ(described(split), described(one_read()));
    EXPECT_EQ(ids(split), column(QStringLiteral("SELECT id FROM customers ORDER BY is_pinned DESC, id DESC")));
    EXPECT_FALSE(split.flags.isEmpty());
  }
}

TEST_F(CustomerRangeReadTest, AFlagThatCannotBeReadDropsTheFlagsOfEveryRange) {
  exec(QStringLiteral("UPDATE customers SET is_activated = 'nein' WHERE id = ") + QString::number(kStep * 3));
  std::set<int> began;
  const TreeData split = watched([] { return _fetch_customer_tree_data({}); }, &began);
  EXPECT_EQ(began.size(), 4u);
  EXPECT_EQ(split.rows.size(), kRows);
  EXPECT_TRUE(split.flags.isEmpty());
  EXPECT_TRUE(one_read().flags.isEmpty());
}

TEST_F(CustomerRangeReadTest, TheUnclassifiedCustomersInRangesComeInOrder) {
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"家居软装": {"categories": {"沙发": []}}}})J"));
  const auto build = [] {
    return build_industry_tree({QStringLiteral("家居")}, (*MATRIX_DICT())["industries"], {}, TAB_ALL,
                               QStringLiteral("上海机床展"), QStringLiteral("家居"));
  };
  const auto orphan_ids = [](const IndustryTreeBuild& b) {
    QStringList out;
    for (const GroupEntry& e : b.orphans) out << QString::number(e.cid);
    return out;
  };
  std::set<int> began;
  const IndustryTreeBuild split = watched(build, &began);
  EXPECT_EQ(began.size(), 4u);
  ASSERT_FALSE(split.error) << split.error->toStdString();
  // The read's rows, then the focus industry's customers of no category.
  const QStringList read =
      column(QStringLiteral("SELECT id FROM customers WHERE COALESCE(industry,'') <> '家居' ORDER BY id DESC"));
  EXPECT_EQ(orphan_ids(split).mid(0, read.size()), read);
  const IndustryTreeBuild one = watched(build, nullptr, true);
  EXPECT_EQ(orphan_ids(split), orphan_ids(one));
  ASSERT_EQ(split.orphans.size(), one.orphans.size());
  for (qsizetype i = 0; i < one.orphans.size(); ++i) {
    EXPECT_EQ(split.orphans[i].name, one.orphans[i].name);
    EXPECT_EQ(split.orphans[i].company, one.orphans[i].company);
    EXPECT_EQ(split.orphans[i].status, one.orphans[i].status);
  }
  _reset_dictionaries();
}

// The industry tree reads the customers once and parts them by industry: each root gets
// what "WHERE industry = ? ORDER BY is_pinned DESC, id DESC" gives, the unclassified root
// what "WHERE COALESCE(industry,'') NOT IN (focus) ORDER BY id DESC" gives, then the
// roots' customers of no category. Split into ranges, read as one statement, and (for a
// pin only SQLite can order) read by those statements, the tree is the same.
TEST_F(CustomerRangeReadTest, TheIndustryTreeFromOneReadIsWhatTheStatementsOfEachRootGive) {
  set_MATRIX_DICT(ojson::parse(R"J({"industries": {"家居软装": {"categories": {"沙发": []}}}})J"));
  exec(QStringLiteral("UPDATE customers SET industry = CASE WHEN id % 5 = 0 THEN NULL WHEN id % 7 = 0 THEN '' "
                      "ELSE industry END"));
  // Every root's customers are of no category, so they follow the unclassified ones in their root's order.
  exec(QStringLiteral("UPDATE customers SET product_line = '刀具' WHERE industry IS NOT NULL"));
  struct Pins {
    const char* what;
    const char* sql;
  };
  const Pins pins[] = {
      {"no pins", "UPDATE customers SET is_pinned = 0"},
      {"pins and nulls", "UPDATE customers SET is_pinned = CASE WHEN id % 4 = 0 THEN 1 WHEN id % 9 = 0 THEN 2 "
                         "WHEN id % 11 = 0 THEN NULL ELSE 0 END"},
      {"a pin that is text", "UPDATE customers SET is_pinned = CASE WHEN id % 4 = 0 THEN 'x' ELSE id % 2 END"},
  };
  const QList<QStringList> focus_lists{{QStringLiteral("家居")},
                                       {QStringLiteral("家居"), QStringLiteral("家居")},
                                       {QString(""), QStringLiteral("家居")}};
  for (const Pins& p : pins) {
    exec(QString::fromUtf8(p.sql));
    for (const QStringList& focus : focus_lists) {
      SCOPED_TRACE(std::string(p.what) + " / " + focus.join('|').toStdString());
      QStringList marks;
      DbParams params;
      for (const QString& f : focus) marks << QStringLiteral("?"), params << f;
      QStringList expected = column(QStringLiteral("SELECT id FROM customers WHERE COALESCE(industry,'') NOT IN (") +
                                        marks.join(',') + QStringLiteral(") ORDER BY id DESC"),
                                    params);
      QList<int> totals;
      for (const QString& f : focus) {
        const QStringList of_root = column(
            QStringLiteral("SELECT id FROM customers WHERE industry = ? ORDER BY is_pinned DESC, id DESC"), {f});
        expected << of_root;
        totals << int(of_root.size());
      }
      const auto build = [&focus] {
        return build_industry_tree(focus, (*MATRIX_DICT())["industries"], {}, TAB_ALL, QStringLiteral("上海机床展"),
                                   QStringLiteral("家居"));
      };
      for (const bool split : {true, false}) {
        SCOPED_TRACE(split ? "split" : "one statement");
        const IndustryTreeBuild b = watched(build, nullptr, !split);
        ASSERT_FALSE(b.error) << b.error->toStdString();
        QStringList got;
        for (const GroupEntry& e : b.orphans) got << QString::number(e.cid);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(b.orphan_count, expected.size());
        QList<int> root_totals;
        for (const IndustryRootBuild& r : b.roots) root_totals << r.total;
        EXPECT_EQ(root_totals, totals);
      }
    }
  }
  _reset_dictionaries();
}

// A change committed after the highest range began and before the others did: the
// ranges saw two states of the table, so their rows are not used.
TEST_F(CustomerRangeReadTest, AChangeCommittedWhileTheRangesBeginIsNeverHalfSeen) {
  const qint64 top = kStep * (kRows + 5);
  const qint64 lowest = kStep;
  const QString file = QDir::current().absoluteFilePath(QStringLiteral("data/velmoran.db"));
  auto committed = std::make_shared<std::atomic<bool>>(false);
  set_customer_range_hook_for_tests([committed, file, top, lowest](int range, bool begun) {
    if (range == 0 && begun) {
      // Another connection adds a customer at the top and deletes the lowest one.
      std::thread writer([&] {
        DbOpenOptions o;
        o.key = DB_KEY;
        auto w = DbConnection::open(file, o);
        w->execute(QStringLiteral("INSERT INTO customers (id, name) VALUES (?, '新客户')"), {top});
        w->execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {lowest});
        w->commit();
        w->close();
      });
      writer.join();
      committed->store(true);
    } else if (range != 0 && !begun) {
      const QDeadlineTimer bound(20000);
      while (!committed->load() && !bound.hasExpired()) std::this_thread::yield();
    }
  });
  const TreeData read = _fetch_customer_tree_data({});
  set_customer_range_hook_for_tests({});
  ASSERT_TRUE(committed->load());
  const QStringList got = ids(read);
  EXPECT_TRUE(got.contains(QString::number(top)));
  EXPECT_FALSE(got.contains(QString::number(lowest)));
  EXPECT_EQ(got, column(QStringLiteral("SELECT id FROM customers ORDER BY is_pinned DESC, id DESC")));
}

TEST_F(CustomerRangeReadTest, SmallTablesSearchesAndOpenTransactionsReadAsOneStatement) {
  std::set<int> began;
  // A search.
  EXPECT_EQ(watched([] { return _fetch_customer_tree_data(QStringLiteral("客户1")); }, &began).rows.size(), 11);
  EXPECT_TRUE(began.empty());
  // A transaction of the reading thread's own: its rows are seen only by its connection.
  conn()->execute(QStringLiteral("INSERT INTO customers (name) VALUES ('未提交')"));
  EXPECT_EQ(watched([] { return _fetch_customer_tree_data({}); }, &began).rows.size(), kRows + 1);
  EXPECT_TRUE(began.empty());
  conn()->rollback();
  // Too few ids to split.
  exec(QStringLiteral("DELETE FROM customers WHERE id > ") + QString::number(kStep * 10));
  EXPECT_EQ(watched([] { return _fetch_customer_tree_data({}); }, &began).rows.size(), 10);
  EXPECT_TRUE(began.empty());
}

}  // namespace
}  // namespace vm
