// Deleting customers: the ids taken, every row of a seeded customer gone with its uploads,
// snapshot and material marks, what others still use kept, a failing unit rolled back
// alone and a failing commit leaving everything in place.
#include <QDir>
#include <QTemporaryDir>

#include "deletion_fixture.h"
#include "deletion/customer_deleter.h"
#include "deletion/customer_deletion.h"
#include "records/page_draft_store.h"
#include "snapshots/snapshot_reconcile.h"
#include "support/modal_helpers.h"

namespace vm::test {
namespace {

class CustomerDeletionTest : public CustomerDeletionFixture {};

TEST(CustomerIds, AreTakenOnceInOrder) {
  const struct {
    QVariantList given;
    QList<qint64> taken;
  } cases[] = {
      {{5, 5, 0, 7}, {5, 7}},
      {{QStringLiteral("12"), 12, QStringLiteral("0012"), QStringLiteral("3")}, {12, 3}},
      {{QStringLiteral("a"), QStringLiteral("-3"), QStringLiteral(" 4"), -2, 3.5, QVariant(), true, QStringLiteral("")}, {}},
      {{qint64(9007199254740993LL)}, {9007199254740993LL}},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_customer_ids(c.given), c.taken);
}

TEST_F(CustomerDeletionTest, NothingOfTheCustomerRemainsButWhatOthersUse) {
  const qint64 gone = seed(U("被删除客户有限公司"), U("a"));
  const qint64 kept = seed(U("保留客户有限公司"), U("b"));
  // A picture outside the uploads folder and an upload another customer shows too stay.
  file(U("desktop/photo.png"));
  file(U("data/uploads/shared.png"));
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
       {gone, U("[IMAGE]") + QDir::currentPath() + U("/desktop/photo.png[/IMAGE][IMAGE]data/uploads/shared.png[/IMAGE]")});
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', '[IMAGE]data/uploads/shared.png[/IMAGE]')"), {kept});
  marks({gone, kept, gone});

  const CustomerDeletionResult r = delete_customers({gone}, false);
  ASSERT_EQ(r.deleted.size(), 1);
  EXPECT_FALSE(r.failed);
  EXPECT_EQ(rows_of(gone), 0);
  EXPECT_GT(rows_of(kept), 10);
  for (const char* f : {"card_a.png", "shot_a.png", "long_a.png", "long_a_slice_0.png", "long_a_slice_2.png", "doc_a.pdf"})
    EXPECT_FALSE(exists(U("data/uploads/") + U(f))) << f;
  EXPECT_TRUE(exists(U("data/uploads/long_a_slice_12.png")));
  EXPECT_TRUE(exists(U("desktop/photo.png")));
  EXPECT_TRUE(exists(U("data/uploads/shared.png")));
  for (const char* f : {"card_b.png", "shot_b.png", "long_b_slice_1.png", "doc_b.pdf"}) EXPECT_TRUE(exists(U("data/uploads/") + U(f))) << f;
  EXPECT_FALSE(has_file(U("被删除客户有限公司")));
  EXPECT_TRUE(has_file(U("保留客户有限公司")));
  EXPECT_EQ(used_by(), ojson::array({kept}));
  EXPECT_TRUE(log.contains(U("[删除客户] 已删除 id=%1 名称=被删除客户有限公司").arg(gone)));
  // A document is no picture: the count names them all files.
  EXPECT_TRUE(log.contains(U("[删除客户] 已清理 7 个上传文件")));

  // Deleting it again finds nothing and removes nothing.
  log.clear();
  EXPECT_EQ(delete_customers({gone}, false).deleted.size(), 1);
  EXPECT_TRUE(log.contains(U("[删除客户] 已删除 id=%1 名称=未记").arg(gone)));
}

TEST_F(CustomerDeletionTest, ASnapshotOfTheSameNameStaysWithItsOwnCustomer) {
  const qint64 a = customer(U("同名:客户有限公司"));
  const qint64 b = customer(U("同名/客户有限公司"));
  ASSERT_TRUE(_sync_local_json(b));  // the shared file carries b
  delete_customers({a}, false);
  EXPECT_EQ(json(U("同名_客户有限公司"))["cid"], b);
  // A file without an id of its own (the card run's lead file) stays too.
  const qint64 c = customer(U("线索同名有限公司"));
  put(U("线索同名有限公司"), R"({"company":"线索同名有限公司","alias":[]})");
  delete_customers({c}, false);
  EXPECT_TRUE(has_file(U("线索同名有限公司")));
}

TEST_F(CustomerDeletionTest, AFailingCustomerIsRolledBackAloneAndNotCounted) {
  const qint64 a = seed(U("第一家客户有限公司"), U("a"));
  const qint64 bad = seed(U("出错客户有限公司"), U("x"));
  const qint64 c = seed(U("第三家客户有限公司"), U("c"));
  marks({a, bad, c});
  // Its messages go before its row fails: the unit must take them back.
  exec(U("CREATE TRIGGER refuse BEFORE DELETE ON customers WHEN old.id = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(bad));

  const CustomerDeletionResult r = delete_customers({a, bad, c}, true);
  EXPECT_EQ(r.deleted.size(), 2);
  EXPECT_EQ(rows_of(a), 0);
  EXPECT_EQ(rows_of(c), 0);
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM messages WHERE customer_id = ?"), {bad}), 2);
  EXPECT_TRUE(exists(U("data/uploads/shot_x.png")));
  EXPECT_TRUE(has_file(U("出错客户有限公司")));
  EXPECT_EQ(used_by(), ojson::array({bad}));
  EXPECT_TRUE(log.contains(U("[批量删除单项失败] cid=%1 ").arg(bad)));
  EXPECT_TRUE(log.contains(U("[删除客户] 批量删除 2 个：第一家客户有限公司、第三家客户有限公司")));
}

TEST_F(CustomerDeletionTest, AFailingCommitLeavesTheCustomersAndTheirTraces) {
  const qint64 a = seed(U("先提交客户有限公司"), U("a"));
  const qint64 b = seed(U("提交失败客户有限公司"), U("b"));
  marks({a, b});
  // A deferred reference makes the commit of the slice that deletes b fail.
  exec(U("CREATE TABLE guard (cid INTEGER REFERENCES customers(id) DEFERRABLE INITIALLY DEFERRED)"));
  exec(U("INSERT INTO guard (cid) VALUES (?)"), {b});
  conn()->execute(U("PRAGMA foreign_keys = ON"));

  WriteSlices one_each;
  one_each.budget = ms(0);
  one_each.step = 1;
  const CustomerDeletionResult r = delete_customers({a, b}, true, one_each);
  conn()->execute(U("PRAGMA foreign_keys = OFF"));
  EXPECT_TRUE(r.failed);
  ASSERT_EQ(r.deleted.size(), 1);  // the slice before the failure stays committed
  EXPECT_EQ(rows_of(a), 0);
  EXPECT_GT(rows_of(b), 10);
  EXPECT_FALSE(exists(U("data/uploads/shot_a.png")));
  EXPECT_TRUE(exists(U("data/uploads/shot_b.png")));
  EXPECT_FALSE(has_file(U("先提交客户有限公司")));
  EXPECT_TRUE(has_file(U("提交失败客户有限公司")));
  EXPECT_EQ(used_by(), ojson::array({b}));
  EXPECT_TRUE(log.contains(U("[批量删除落库失败] ")));
}

// A deletion that fails tells why and, of several customers, which ones stay: under a
// database another program holds it stops at the first refused write (every later one
// would wait and fail alike) and keeps every customer whole.
TEST_F(CustomerDeletionTest, AFailedDeletionSaysWhyAndWhatStays) {
  const qint64 a = seed(U("甲方客户有限公司"), U("a"));
  const qint64 b = seed(U("乙方客户有限公司"), U("b"));
  const qint64 c = seed(U("丙方客户有限公司"), U("c"));
  const QString busy = U("数据库正被其他程序占用，等待后仍无法写入。");
  const QString kept_one = U("\n客户和资料都原样保留，可以稍后再删。");
  const QString kept_some = U("\n没删除的客户和资料都原样保留，可以稍后再删。");
  struct Case {
    const char* what;
    QList<qint64> ids;
    bool bulk;
    bool held;           // another program holds the database's write lock
    qint64 refused = 0;  // a customer whose rows the database refuses to delete
    QString told;        // "" when nothing failed
    QList<qint64> gone;
  };
  const Case cases[] = {
      {"single, held", {a}, false, true, 0, U("客户「甲方客户有限公司」没有删除：") + busy + kept_one, {}},
      {"bulk, held", {a, b, c}, true, true, 0, U("选中的 3 个客户都没有删除：") + busy + kept_one, {}},
      {"bulk, one refused", {b, c}, true, false, c,
       U("已删除 1 个客户，另有 1 个没有删除（丙方客户有限公司）：refused") + kept_some, {b}},
      {"single", {a}, false, false, 0, QString(), {a}},
  };
  CustomerDeleter deleter;
  for (const Case& k : cases) {
    log.clear();
    std::shared_ptr<DbConnection> holder;
    if (k.held) {
      holder = open_file(DB_PATH, true);
      holder->execute(U("BEGIN IMMEDIATE"));
    }
    if (k.refused)
      exec(U("CREATE TRIGGER refuse BEFORE DELETE ON customers WHEN old.id = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
               .arg(k.refused));
    std::optional<std::pair<int, QString>> done;
    const auto heard = QObject::connect(&deleter, &CustomerDeleter::deletion_done,
                                        [&](const QList<qint64>&, int deleted, bool, const QString& failure) {
                                          done.emplace(deleted, failure);
                                        });
    deleter.start(k.ids, k.bulk);
    ASSERT_TRUE(test::wait_until([&] { return done.has_value(); }, 60000)) << k.what;
    QObject::disconnect(heard);
    holder.reset();
    if (k.refused) exec(U("DROP TRIGGER refuse"));
    EXPECT_EQ(done->second, k.told) << k.what;
    EXPECT_EQ(done->first, k.gone.size()) << k.what;
    for (const qint64 id : k.ids) EXPECT_EQ(rows_of(id) == 0, k.gone.contains(id)) << k.what << " id " << id;
    // A held database is one failure, not one per customer.
    EXPECT_EQ(log.count(U("[批量删除单项失败]")), k.refused ? 1 : 0) << k.what;
    if (k.held) {
      EXPECT_EQ(log.count(k.bulk ? U("[批量删除落库失败] ") : U("[删除客户落库失败] ")), 1) << k.what;
    }
  }
}

// A customer that went while the question was up (an import's undo that ended behind the
// box takes it) is no longer there when the deletion runs: it is neither counted as
// deleted, in the log or to the user, nor named among those that stayed.
TEST_F(CustomerDeletionTest, ACustomerGoneBehindTheBoxIsNotCounted) {
  const QString kept_one = U("\n客户和资料都原样保留，可以稍后再删。");
  const QString kept_some = U("\n没删除的客户和资料都原样保留，可以稍后再删。");
  struct Case {
    const char* what;
    int asked;         // customers asked for
    int gone;          // the first ones of them went behind the box
    bool bulk;
    bool refuse_last;  // the database refuses to delete the last one
    int deleted;       // the count the window is told
    QString told;      // "{last}" stands for the last customer's name
  };
  const Case cases[] = {
      {"bulk, one gone", 2, 1, true, false, 1, QString()},
      {"bulk, one gone, one refused", 3, 1, true, true, 1,
       U("已删除 1 个客户，另有 1 个没有删除（{last}）：refused") + kept_some},
      {"bulk, one gone, the other refused", 2, 1, true, true, 0, U("客户「{last}」没有删除：refused") + kept_one},
      {"bulk, all gone", 2, 2, true, false, 0, QString()},
      {"single, gone", 1, 1, false, false, 0, QString()},
  };
  CustomerDeleter deleter;
  int n = 0;
  for (const Case& k : cases) {
    QList<qint64> ids;
    QString last;
    for (int i = 0; i < k.asked; ++i) {
      last = U("背后删除%1号客户有限公司").arg(++n);
      ids << add_customer({{U("full_name"), last}});
    }
    delete_customers(ids.mid(0, k.gone), true);
    if (k.refuse_last)
      exec(U("CREATE TRIGGER refuse BEFORE DELETE ON customers WHEN old.id = %1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
               .arg(ids.last()));
    log.clear();
    std::optional<std::pair<int, QString>> done;
    const auto heard = QObject::connect(&deleter, &CustomerDeleter::deletion_done,
                                        [&](const QList<qint64>&, int deleted, bool, const QString& failure) {
                                          done.emplace(deleted, failure);
                                        });
    deleter.start(ids, k.bulk);
    ASSERT_TRUE(test::wait_until([&] { return done.has_value(); }, 60000)) << k.what;
    QObject::disconnect(heard);
    if (k.refuse_last) exec(U("DROP TRIGGER refuse"));
    EXPECT_EQ(done->first, k.deleted) << k.what;
    EXPECT_EQ(done->second, QString(k.told).replace(U("{last}"), last)) << k.what;
    if (k.bulk) {
      EXPECT_TRUE(log.contains(U("[删除客户] 批量删除 %1 个").arg(k.deleted))) << k.what;
    }
    EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM customers WHERE id = ?"), {ids.last()}), k.refuse_last ? 1 : 0) << k.what;
  }
}

// A deletion that ends after its rows are committed but before its file step: the next
// start's check removes the snapshot files of those customers (wherever they lie, renamed
// ones too) instead of keeping them in the archive, and archives only files it cannot place.
TEST_F(CustomerDeletionTest, SnapshotsOfADeletionCutBeforeItsFileStepGoAtTheNextStart) {
  const qint64 a = seed(U("中断删除甲有限公司"), U("a"));
  const qint64 b = seed(U("中断删除乙有限公司"), U("b"));
  const qint64 kept = seed(U("留下的客户有限公司"), U("k"));
  put(U("乙的旧名字有限公司"), QByteArray::fromStdString(R"({"cid":)" + std::to_string(b) + "}"));
  const qint64 other = customer(U("别处删除客户有限公司"));
  exec(U("DELETE FROM customers WHERE id = ?"), {other});  // gone without a deletion's mark
  put(U("别处删除客户有限公司"), QByteArray::fromStdString(R"({"cid":)" + std::to_string(other) + "}"));

  struct Cut : std::runtime_error {
    Cut() : std::runtime_error("cut") {}
  };
  _set_deletion_file_step_hook_for_tests([] { throw Cut(); });
  EXPECT_THROW(delete_customers({a, b}, true), Cut);
  _set_deletion_file_step_hook_for_tests({});
  EXPECT_EQ(rows_of(a) + rows_of(b), 0);
  ASSERT_TRUE(has_file(U("中断删除甲有限公司")));

  log.clear();
  const ReconcileResult r = _reconcile_customer_leads();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.removed, 3);
  EXPECT_EQ(r.archived, 1);
  EXPECT_TRUE(log.contains(U("[本地快照] 校验完成：归档孤儿 1 个，补建 0 个，清除已删除客户的快照 3 个")));
  for (const char* gone : {"中断删除甲有限公司", "中断删除乙有限公司", "乙的旧名字有限公司"}) {
    EXPECT_FALSE(has_file(U(gone))) << gone;
    EXPECT_FALSE(QFileInfo::exists(SNAPSHOT_ARCHIVE_DIR + U("/") + U(gone) + U(".json"))) << gone;
  }
  EXPECT_TRUE(QFileInfo::exists(SNAPSHOT_ARCHIVE_DIR + U("/别处删除客户有限公司.json")));
  EXPECT_TRUE(has_file(U("留下的客户有限公司")));
  EXPECT_EQ(json(U("留下的客户有限公司"))["cid"], kept);
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM pending_snapshot_removals")), 0);
}

// The same cut deletion leaves the files its customers uploaded (card, screenshots with
// their slices, documents): the next start removes those no remaining customer names,
// and never a file outside the working folder's uploads.
TEST_F(CustomerDeletionTest, UploadsOfADeletionCutBeforeItsFileStepGoAtTheNextStart) {
  const qint64 a = seed(U("中断删除丙有限公司"), U("a"));
  const qint64 kept = seed(U("仍在的客户有限公司"), U("k"));
  file(U("data/uploads/shared.png"));
  QTemporaryDir elsewhere;
  ASSERT_TRUE(elsewhere.isValid());
  const QString outside = elsewhere.filePath(U("data/uploads/outside.png"));
  ASSERT_TRUE(QDir().mkpath(QFileInfo(outside).path()));
  wf.write(outside, "x");
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', ?)"),
       {a, U("[IMAGE]data/uploads/shared.png[/IMAGE][IMAGE]") + outside + U("[/IMAGE]")});
  exec(U("INSERT INTO messages (customer_id, role, content) VALUES (?, 'user', '[IMAGE]data/uploads/shared.png[/IMAGE]')"), {kept});

  struct Cut : std::runtime_error {
    Cut() : std::runtime_error("cut") {}
  };
  _set_deletion_file_step_hook_for_tests([] { throw Cut(); });
  EXPECT_THROW(delete_customers({a}, false), Cut);
  _set_deletion_file_step_hook_for_tests({});
  ASSERT_EQ(rows_of(a), 0);
  ASSERT_TRUE(exists(U("data/uploads/shot_a.png")));

  log.clear();
  EXPECT_EQ(remove_uploads_of_cut_deletions(), 7);
  for (const char* f : {"card_a.png", "shot_a.png", "long_a.png", "long_a_slice_0.png", "long_a_slice_2.png", "doc_a.pdf"})
    EXPECT_FALSE(exists(U("data/uploads/") + U(f))) << f;
  EXPECT_TRUE(exists(U("data/uploads/long_a_slice_12.png")));
  EXPECT_TRUE(exists(U("data/uploads/shared.png")));
  EXPECT_TRUE(exists(outside));
  for (const char* f : {"card_k.png", "shot_k.png", "long_k_slice_1.png", "doc_k.pdf"}) EXPECT_TRUE(exists(U("data/uploads/") + U(f))) << f;
  EXPECT_TRUE(log.contains(U("[删除客户] 已清理上次未删完的客户留下的 7 个上传文件")));
  // Done once: the next start finds nothing to do.
  EXPECT_EQ(remove_uploads_of_cut_deletions(), 0);
  // A deletion that ends as it should leaves nothing for the next start.
  delete_customers({kept}, false);
  EXPECT_FALSE(exists(U("data/uploads/shot_k.png")));
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM pending_upload_removals")), 0);
}

}  // namespace
}  // namespace vm::test

namespace vm::test {
namespace {

// What was kept for his page goes with him: the entry, and the copy of a picture kept for
// it; nothing can be kept for him afterwards.
TEST_F(CustomerDeletionTest, ACustomerDeletedWithAKeptDraftTakesItWithHim) {
  const qint64 gone = seed(U("被删除客户有限公司"), U("a"));
  file(U("data/uploads/kept_a.png"));
  ASSERT_EQ(keep_page_text(gone, U("周总说下周来看展位A12"), {U("data/uploads/kept_a.png")}), KeepResult::stored);
  ASSERT_EQ(keep_unsaved_answer(gone, U("回复"), U("disk I/O error")), KeepResult::stored);
  ASSERT_EQ(delete_customers({gone}, false).deleted.size(), 1);
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM page_drafts")), 0);
  EXPECT_FALSE(exists(U("data/uploads/kept_a.png")));
  EXPECT_EQ(keep_page_text(gone, U("又一句"), {}), KeepResult::nothing);
  EXPECT_EQ(scalar(U("SELECT COUNT(*) FROM page_drafts")), 0);
}

}  // namespace
}  // namespace vm::test
