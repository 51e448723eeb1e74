// The start-up check of the snapshot folder: orphans and stale files archived, lead files
// left alone, missing customers built (200 a pass), and no customer rebuilt for ever.
#include "snapshots/snapshot_reconcile.h"
#include "snapshot_fixture.h"

namespace vm::test {
namespace {

using SnapshotReconcileTest = SnapshotTest;

QString archived(const QString& name) { return SNAPSHOT_ARCHIVE_DIR + U("/") + name; }

QString summary(int archived_n, int builds) {
  return U("[本地快照] 校验完成：归档孤儿 %1 个，补建 %2 个").arg(archived_n).arg(builds);
}

TEST_F(SnapshotReconcileTest, FilesAreTiedToCustomersByTheirId) {
  const qint64 kept = customer(U("已有文件有限公司"));
  const qint64 broken = customer(U("坏文件客户有限公司"));
  const qint64 lead = customer(U("线索文件客户有限公司"));
  const qint64 nameless = customer(U(""), U("短名"));
  const qint64 first = customer(U("同名:客户有限公司"));
  const qint64 second = customer(U("同名/客户有限公司"));
  const qint64 renamed = customer(U("新名字贸易有限公司"));
  const qint64 gone = customer(U("已删除客户有限公司"));
  exec(U("DELETE FROM customers WHERE id = ?"), {gone});

  put(U("已有文件有限公司"), QByteArray::fromStdString(R"({"cid":)" + std::to_string(kept) + R"(,"mark":"旧"})"));
  put(U("坏文件客户有限公司"), "{broken");
  put(U("线索文件客户有限公司"), R"({"company":"线索文件客户有限公司","alias":[],"industries":{}})");
  put(U("无主线索有限公司"), R"({"company":"无主线索有限公司","alias":[],"industries":{}})");
  put(U("空记录有限公司"), "{}");
  put(U("零编号有限公司"), R"({"cid":0})");
  put(U("旧名字贸易有限公司"), QByteArray::fromStdString(R"({"cid":)" + std::to_string(renamed) + "}"));
  put(U("已删除客户有限公司"), QByteArray::fromStdString(R"({"cid":)" + std::to_string(gone) + "}"));
  put(U("列表内容有限公司"), "[1,2]");
  wf.write(archived(U("已删除客户有限公司.json")), "older archive");
  wf.write(LEAD_FILES_DIR + U("/子文件夹.json/x.json"), "{}");
  wf.write(LEAD_FILES_DIR + U("/残留.json.tmp"), R"({"cid":999999})");

  const ReconcileResult r = _reconcile_customer_leads();
  EXPECT_TRUE(r.ok);
  // Built: the broken file's customer, the lead file's customer (merged into it), one of the
  // two that share a file, the renamed customer. Not the nameless one.
  EXPECT_EQ(r.builds, 4);
  EXPECT_EQ(r.archived, 2);  // the deleted customer's file and the renamed customer's old one
  EXPECT_TRUE(log.contains(summary(2, 4)));

  EXPECT_EQ(json(U("已有文件有限公司"))["mark"], "旧");  // a file of its own customer is not rebuilt
  EXPECT_EQ(json(U("坏文件客户有限公司"))["cid"], broken);
  const ojson merged = json(U("线索文件客户有限公司"));
  EXPECT_EQ(merged["cid"], lead);
  EXPECT_EQ(keys_of(merged).mid(0, 3), (QStringList{U("company"), U("alias"), U("industries")}));
  EXPECT_EQ(json(U("同名_客户有限公司"))["cid"], first);
  EXPECT_EQ(json(U("新名字贸易有限公司"))["cid"], renamed);
  EXPECT_FALSE(has_file(U("旧名字贸易有限公司")));
  EXPECT_TRUE(QFileInfo::exists(archived(U("旧名字贸易有限公司.json"))));
  EXPECT_FALSE(has_file(U("已删除客户有限公司")));
  EXPECT_EQ(wf.read(archived(U("已删除客户有限公司.json"))), QByteArray::fromStdString(R"({"cid":)" + std::to_string(gone) + "}"));
  for (const char* stays : {"无主线索有限公司", "空记录有限公司", "零编号有限公司", "列表内容有限公司"})
    EXPECT_TRUE(has_file(U(stays))) << stays;
  EXPECT_TRUE(QFileInfo(LEAD_FILES_DIR + U("/子文件夹.json")).isDir());
  EXPECT_TRUE(QFileInfo::exists(LEAD_FILES_DIR + U("/残留.json.tmp")));
  EXPECT_EQ(mode_of(SNAPSHOT_ARCHIVE_DIR), 0700u);
  (void)nameless;
  (void)second;

  // The next start finds everything in place: nothing alternates, nothing is rebuilt.
  log.clear();
  const ReconcileResult again = _reconcile_customer_leads();
  EXPECT_EQ(again.builds, 0);
  EXPECT_EQ(again.archived, 0);
  EXPECT_TRUE(log.contains(summary(0, 0)));
}

TEST_F(SnapshotReconcileTest, AtMost200BuildsAPassAndTheFolderIsMade) {
  ASSERT_FALSE(QFileInfo::exists(LEAD_FILES_DIR));
  {
    auto c = conn();
    std::vector<DbParams> rows;
    for (int i = 0; i < 250; ++i) rows.push_back({U("补建客户%1有限公司").arg(i, 3, 10, QLatin1Char('0'))});
    c->executemany(U("INSERT INTO customers (full_name) VALUES (?)"), rows);
    c->commit();
  }
  EXPECT_EQ(_reconcile_customer_leads().builds, 200);
  EXPECT_TRUE(log.contains(summary(0, 200)));
  EXPECT_EQ(mode_of(LEAD_FILES_DIR), 0700u);
  EXPECT_EQ(_reconcile_customer_leads().builds, 50);
  EXPECT_EQ(lead_files().size(), 250);
  EXPECT_EQ(_reconcile_customer_leads().builds, 0);
}

TEST_F(SnapshotReconcileTest, AStopEndsTheBuildsAndAFailureIsLogged) {
  for (int i = 0; i < 5; ++i) customer(U("停止测试客户%1有限公司").arg(i));
  std::atomic_bool stop{true};
  EXPECT_EQ(_reconcile_customer_leads(&stop).builds, 0);
  EXPECT_TRUE(log.contains(summary(0, 0)));

  exec(U("ALTER TABLE customers RENAME TO customers_gone"));
  log.clear();
  EXPECT_FALSE(_reconcile_customer_leads().ok);
  EXPECT_TRUE(log.contains(U("[本地快照校验失败] ")));
}

}  // namespace
}  // namespace vm::test
