// The window's snapshot files: its callers reach the queue, the close writes what is
// queued (the restart's end is the close's), and the start-up check runs on the writer.
#include <QFileInfo>
#include <gtest/gtest.h>
#include <unistd.h>

#include "cards/lead_files.h"
#include "snapshots/snapshot_sync.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "window/main_window.h"

namespace vm {
namespace {

class SnapshotsWindowTest : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    Timings t = timings();
    t.snapshot_debounce = ms(20);
    set_timings(t);
  }
  qint64 customer(const char* full_name) { return add_customer({{QStringLiteral("full_name"), QString::fromUtf8(full_name)}}); }
  static bool has_file(const char* name) { return QFileInfo::exists(lead_file_path(QString::fromUtf8(name))); }
};

TEST_F(SnapshotsWindowTest, RequestsFlushAndCloseWriteTheFiles) {
  const qint64 edited = customer("字段保存客户有限公司");
  const qint64 closing = customer("关闭前客户有限公司");
  test::LogCapture log;
  MainWindow w;
  ASSERT_TRUE(test::wait_until([&] { return !w.db_setup_running(); }, 20000));

  w._schedule_sync_local_json(edited);  // the field save, the answer and the quote go this way
  ASSERT_TRUE(test::wait_until([] { return has_file("字段保存客户有限公司"); }, 20000));

  w._reconcile_customer_leads();
  ASSERT_TRUE(test::wait_until([&] { return log.contains(QStringLiteral("[本地快照] 校验完成：")); }, 20000));
  EXPECT_TRUE(has_file("关闭前客户有限公司"));  // built as missing by the check
  QFile::remove(lead_file_path(QStringLiteral("关闭前客户有限公司")));

  w._schedule_sync_local_json(closing, std::chrono::hours(1));
  w.stop_and_wait_for_threads();
  EXPECT_TRUE(has_file("关闭前客户有限公司"));
  EXPECT_FALSE(w.left_running_threads().contains(QStringLiteral("SnapshotWriter")));
}

}  // namespace
}  // namespace vm
