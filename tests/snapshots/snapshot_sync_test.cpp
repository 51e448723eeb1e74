// The request queue and its writer thread: merged requests, every queued customer written
// in batches off the GUI thread, the queue written at the close, and the cross-thread
// signal of the writer.
#include <QThread>
#include <mutex>

#include "snapshots/snapshot_sync.h"
#include "snapshot_fixture.h"
#include "support/modal_helpers.h"

namespace vm::test {
namespace {

using SnapshotSyncTest = SnapshotTest;

TEST_F(SnapshotSyncTest, RequestsOfABurstAreMergedIntoOneWrite) {
  const qint64 cid = customer(U("合并请求有限公司"));
  SnapshotSync sync;
  int idle = 0;
  QObject::connect(&sync, &SnapshotSync::idle, [&idle] { ++idle; });
  sync.request(0);
  sync.request(-3);
  EXPECT_FALSE(sync.timer_active());
  for (int i = 0; i < 3; ++i) sync.request(cid);
  EXPECT_EQ(sync.pending(), QList<qint64>{cid});
  EXPECT_TRUE(sync.timer_active());
  ASSERT_TRUE(wait_until([&idle] { return idle > 0; }, 20000));
  EXPECT_EQ(log.count(U("[本地快照] 已更新 合并请求有限公司")), 1);
  EXPECT_TRUE(sync.pending().isEmpty());
  EXPECT_EQ(json(U("合并请求有限公司"))["cid"], cid);
}

TEST_F(SnapshotSyncTest, EveryCustomerOfALargeBurstIsWrittenInBatches) {
  QList<qint64> ids;
  for (int i = 0; i < 35; ++i) ids << customer(U("批量客户%1有限公司").arg(i));
  const qint64 deleted = customer(U("已删除客户有限公司"));
  exec(U("DELETE FROM customers WHERE id = ?"), {deleted});

  std::mutex m;
  QList<int> batch_sizes;
  bool off_gui = true;
  SnapshotSync::Steps steps;
  QThread* gui = QThread::currentThread();
  steps.build = [&](const QList<qint64>& batch) {
    {
      std::lock_guard<std::mutex> g(m);
      batch_sizes << int(batch.size());
      off_gui = off_gui && QThread::currentThread() != gui;
    }
    for (const qint64 id : batch) _sync_local_json(id);
  };
  SnapshotSync sync(nullptr, steps);
  for (const qint64 id : ids) sync.request(id);
  sync.request(deleted);
  ASSERT_TRUE(sync.wait_idle(std::chrono::seconds(20)));
  EXPECT_EQ(lead_files().size(), 35);
  EXPECT_EQ(log.count(U("[本地快照] 已更新 ")), 35);
  EXPECT_FALSE(log.contains(U("[本地快照失败]")));
  std::lock_guard<std::mutex> g(m);
  EXPECT_EQ(batch_sizes, (QList<int>{30, 6}));
  EXPECT_TRUE(off_gui);
}

TEST_F(SnapshotSyncTest, TheCloseWritesWhatIsQueuedAndDropsLaterRequests) {
  const qint64 a = customer(U("关闭前请求有限公司"));
  const qint64 b = customer(U("关闭后请求有限公司"));
  SnapshotSync sync;
  sync.request(a, std::chrono::hours(1));  // the delay has not run out at the close
  ASSERT_TRUE(sync.shut_down(std::chrono::seconds(20)));
  EXPECT_TRUE(has_file(U("关闭前请求有限公司")));
  sync.request(b);
  sync.reconcile();
  EXPECT_FALSE(sync.timer_active());
  EXPECT_TRUE(sync.shut_down(std::chrono::seconds(1)));
  EXPECT_FALSE(has_file(U("关闭后请求有限公司")));
}

TEST_F(SnapshotSyncTest, TheCheckRunsOnTheWriterAndStopsAtTheClose) {
  std::atomic_bool started{false}, stopped_seen{false};
  QThread* gui = QThread::currentThread();
  std::atomic<QThread*> ran_on{nullptr};
  SnapshotSync::Steps steps;
  steps.reconcile = [&](const std::atomic_bool* stop) {
    ran_on = QThread::currentThread();
    started = true;
    while (!stop->load()) QThread::msleep(1);
    stopped_seen = true;
  };
  SnapshotSync sync(nullptr, steps);
  sync.reconcile();
  while (!started.load()) QThread::msleep(1);
  EXPECT_NE(ran_on.load(), gui);
  EXPECT_FALSE(sync.wait_idle(std::chrono::milliseconds(10)));
  ASSERT_TRUE(sync.shut_down(std::chrono::seconds(20)));
  EXPECT_TRUE(stopped_seen.load());
}

TEST(SnapshotSyncMeta, CrossThreadSignal) {
  EXPECT_GE(SnapshotSync::staticMetaObject.indexOfSignal("idle()"), 0);
  EXPECT_GE(SnapshotWriter::staticMetaObject.indexOfSignal("idle()"), 0);
}

}  // namespace
}  // namespace vm::test
