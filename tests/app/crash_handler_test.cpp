// The crash log's masking, the crash handler and Qt's message filter.
#include <QFile>
#include <QTemporaryFile>
#include <fcntl.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>
#include <vector>
#include <unistd.h>

#include "app/crash_handler.h"
#include "core/log.h"
#include "core/text.h"
#include "support/work_folder.h"

namespace vm {
namespace {

// Follows an error from its raw text to the places it is reported. The text is masked and cut,
// appended to crash_log.txt and shown by its end in a box, while standard error gets the fuller
// report with only keys masked. CrashHandlerTest replaces the box with a recorder, so no dialog
// blocks the run. The later tests redirect file descriptors to check what is written and in which
// order, including lines the log still holds in its buffer, and the last one covers Qt's message
// filter.
TEST(SanitizeCrashText, MasksInTheGivenOrder) {
  struct Case {
    QString in, out;
  } cases[] = {
      {"call 13812345678 now", "call *** now"},
      {"x12013812345678999", "x120***999"},                       // no boundaries for mobiles
      {"id 110101199003077777 end", "id 110101***7 end"},         // the mobile rule runs first
      {"id 11010120000101101X end", "id *** end"},                // identity number
      {"n 220202200001012022 end", "n *** end"},
      {"n 9220202200001012022 end", "n 9220202200001012022 end"},  // a digit before it
      {"n 2202022000010120229 end", "n 2202022000010120229 end"},  // a digit after it
      {"北京星河科技股份有限公司 报错", "【公司】 报错"},
      {"上海云图集团来电", "【公司】来电"},
      {"一二三四五六七八九十一二三四五六七八九十甲乙有限公司", "一二【公司】"},  // only 20 before the suffix
      {"公司", "公司"},
      {"Authorization: Bearer abc.DEF-123_x", "Authorization: Bearer ***"},
      {"key=sk-1234567890abcdef rest", "key=sk-*** rest"},
      {"13８１２３４５６７８", "***"},  // Unicode digits are digits
  };
  // The order shows in 110101199003077777: the mobile rule takes 19900307777 out of its middle and
  // leaves 110101***7, which is no longer an identity number. In 11010120000101101X no mobile
  // number can start, so the identity rule masks it whole. The long company name has 22 characters
  // before its suffix; 20 are taken and 一二 stays.
  for (const Case& c : cases) EXPECT_EQ(_sanitize_crash_text(c.in), c.out) << c.in.toStdString();
}

TEST(SanitizeCrashText, CutsAt4000CharactersAndTheBoxShowsTheLast300) {
  const QString exact(4000, QLatin1Char('a'));
  // Exactly 4000 characters pass unchanged; the cut and its mark start at 4001.
  EXPECT_EQ(_sanitize_crash_text(exact), exact);
  const QString over = QString(4000, QLatin1Char('a')) + QStringLiteral("b");
  EXPECT_EQ(_sanitize_crash_text(over), exact + QStringLiteral("\n...(已截断)"));
  // Lengths count characters: emoji are one each.
  QString emoji;
  // Each emoji takes two UTF-16 units, so this string has a size of 8002 but 4001 characters, one
  // over the limit. Counting units would cut it after 2000 emoji.
  for (int i = 0; i < 4001; ++i) emoji += QStringLiteral("😀");
  EXPECT_EQ(cp_len(_sanitize_crash_text(emoji)), 4000 + cp_len(QStringLiteral("\n...(已截断)")));

  const QString lead = QStringLiteral("澜帆崩溃了！\n\n报错详情（已存入 crash_log.txt）：\n");
  const QString r300(300, QLatin1Char('x'));
  EXPECT_EQ(crash_box_text(r300), lead + r300);
  // With 301 characters the first one drops out. The box keeps the end of the text, which is also
  // why the cut mark stays visible in the last check.
  EXPECT_EQ(crash_box_text(QStringLiteral("y") + r300), lead + r300);
  EXPECT_TRUE(crash_box_text(_sanitize_crash_text(over)).endsWith(QStringLiteral("\n...(已截断)")));
}

class CrashHandlerTest : public test::WorkFolderTest {
 protected:
  void SetUp() override {
    // The recorder captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    set_crash_box([this](const QString& t, const QString& x) { boxes.emplace_back(t, x); });
  }
  void TearDown() override { set_crash_box(nullptr); }
  std::vector<std::pair<QString, QString>> boxes;
};

TEST_F(CrashHandlerTest, AppendsAMaskedEntryAndShowsItsEnd) {
  try {
    throw std::runtime_error("客户 13912345678 ，深圳蓝海贸易有限公司 写入失败 Bearer sk-abcdef123456");
  } catch (...) {
    // Has to be called inside the catch block, where the exception is still the current one and
    // its type and message can be read.
    handle_current_exception();
  }
  global_exception_handler("std::logic_error", "second", "  at frame");
  const QString log = QString::fromUtf8(wf.read("crash_log.txt"));
  // Two entries show that the second report is appended and does not replace the first.
  EXPECT_EQ(log.count(QStringLiteral("] 发生致命错误:\n")), 2);
  EXPECT_TRUE(log.startsWith(QStringLiteral("\n[")));
  EXPECT_TRUE(log.contains(QStringLiteral("std::runtime_error: 客户 *** ，【公司】 写入失败 Bearer ***")));
  EXPECT_FALSE(log.contains(QStringLiteral("13912345678")));
  EXPECT_FALSE(log.contains(QStringLiteral("sk-abcdef")));
  // The trace comes before the line with type and message, so the end of the text shown in the box
  // holds the error itself.
  EXPECT_TRUE(log.contains(QStringLiteral("  at frame\nstd::logic_error: second\n")));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].first, QStringLiteral("致命错误"));
  EXPECT_TRUE(boxes[0].second.startsWith(QStringLiteral("澜帆崩溃了！")));
  EXPECT_FALSE(boxes[0].second.contains(QStringLiteral("13912345678")));
}

TEST_F(CrashHandlerTest, AnErrorInAnEventHandlerIsReportedAndTheLoopGoesOn) {
  // A handler that throws counts as returning false, after the report is made. One that returns
  // normally passes its own result through and opens no box, so the count below stays at one.
  EXPECT_FALSE(deliver_guarded([]() -> bool { throw std::out_of_range("slot failed"); }));
  EXPECT_TRUE(deliver_guarded([] { return true; }));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].second.contains(QStringLiteral("std::out_of_range: slot failed")));
  EXPECT_TRUE(QString::fromUtf8(wf.read("crash_log.txt")).contains(QStringLiteral("slot failed")));
}

TEST_F(CrashHandlerTest, KeyboardInterruptIsLoggedWithoutABox) {
  // The last argument marks an interrupt: it is written to the log, but no box opens.
  global_exception_handler("KeyboardInterrupt", "", "", true);
  EXPECT_TRUE(QString::fromUtf8(wf.read("crash_log.txt")).contains("KeyboardInterrupt"));
  EXPECT_TRUE(boxes.empty());
}

TEST_F(CrashHandlerTest, AnErrorLeavingAWorkerThreadIsReportedAndEndsWithStatusOne) {
  GTEST_FLAG_SET(death_test_style, "fast");  // the child writes into this test's folder
  log_flush();  // the child starts with nothing buffered
  // The pattern is matched against the child's standard error, where the number stands in full;
  // the log file read afterwards has it masked. The box recorder in the child fills the child's
  // copy of boxes, not this one.
  EXPECT_EXIT(
      {
        // The child's standard output goes to a file, and only the crash path may write
        // out the line buffered before the error.
        const int fd = ::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        _hold_log_output_for_tests(true);
        log_line(QStringLiteral("[测试] 出错前的一行"));
        install_crash_handler();
        std::thread([] { throw std::runtime_error("worker lost 13812345678"); }).join();
      },
      ::testing::ExitedWithCode(1), "worker lost 13812345678");
  const QString log = QString::fromUtf8(wf.read("crash_log.txt"));
  EXPECT_TRUE(log.contains(QStringLiteral("std::runtime_error: worker lost ***"))) << log.toStdString();
  // Exact equality shows that the buffered line was written once and that the report itself did
  // not go to standard output.
  EXPECT_EQ(QString::fromUtf8(wf.read("stdout.txt")), QStringLiteral("[测试] 出错前的一行\n"));
}

// Runs `fn` with standard output (or error, or both) going to a file; returns what was
// written. The log's buffered lines go out before.
QByteArray capture_fds(std::initializer_list<int> fds, const std::function<void()>& fn) {
  // Anything still buffered would otherwise be written after the switch and be counted as output
  // of fn.
  log_flush();
  std::fflush(stdout);
  std::fflush(stderr);
  QTemporaryFile tmp;
  EXPECT_TRUE(tmp.open());
  std::vector<std::pair<int, int>> saved;
  for (const int fd : fds) {
    // The duplicate keeps the original target open, since dup2 closes what the descriptor pointed
    // to. Descriptors switched to the one temporary file share its write position, so standard
    // output and error land there in the order they are written.
    saved.emplace_back(fd, ::dup(fd));
    ::dup2(tmp.handle(), fd);
  }
  fn();
  // Has to happen before the descriptors are restored, or the buffered output of fn would go to
  // the original target.
  log_flush();
  std::fflush(stdout);
  std::fflush(stderr);
  for (const auto& [fd, copy] : saved) {
    ::dup2(copy, fd);
    ::close(copy);
  }
  // A second handle starts reading at the beginning, while the shared one stands at the end of the
  // written text.
  QFile f(tmp.fileName());
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return f.readAll();
}
QByteArray capture_fd(int fd, const std::function<void()>& fn) { return capture_fds({fd}, fn); }
QByteArray capture_stdout(const std::function<void()>& fn) { return capture_fd(STDOUT_FILENO, fn); }

TEST_F(CrashHandlerTest, TheLinesLoggedBeforeAnErrorComeBeforeItsReport) {
  _hold_log_output_for_tests(true);  // only the handler may write them out
  const QString out = QString::fromUtf8(capture_fds({STDOUT_FILENO, STDERR_FILENO}, [] {
    log_line(QStringLiteral("[测试] 出错前的一行"));
    global_exception_handler("std::runtime_error", "写入失败", "  at frame");
  }));
  // The hold is global and would reach into later tests if left on.
  _hold_log_output_for_tests(false);
  const qsizetype line = out.indexOf(QStringLiteral("[测试] 出错前的一行\n"));
  EXPECT_GE(line, 0) << out.toStdString();
  // If the handler did not flush, the line would be written by the closing log_flush in
  // capture_fds and stand after the traceback.
  EXPECT_LT(line, out.indexOf(QStringLiteral("Traceback"))) << out.toStdString();
}

TEST_F(CrashHandlerTest, TheFullReportOnStandardErrorNeverCarriesAnApiKey) {
  // Both ways through the handler are tried, because an interrupt also prints its report.
  for (const bool interrupt : {false, true}) {
    const QString err = QString::fromUtf8(capture_fd(STDERR_FILENO, [&] {
      global_exception_handler("std::runtime_error",
                               "客户 13812345678 请求失败 key=sk-abcdef1234567890 Authorization: Bearer zp.SECRET42",
                               "  at frame", interrupt);
    }));
    EXPECT_TRUE(err.contains(QStringLiteral("客户 13812345678 请求失败"))) << err.toStdString();  // otherwise whole
    EXPECT_TRUE(err.contains(QStringLiteral("key=sk-*** Authorization: Bearer ***"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("abcdef1234567890")));
    EXPECT_FALSE(err.contains(QStringLiteral("SECRET42")));
  }
}

TEST(QtMsgFilter, DropsPointSizeWarningsAndPrintsTheRestBare) {
  const QByteArray out = capture_stdout([] {
    const QMessageLogContext ctx;
    _qt_msg_filter(QtWarningMsg, ctx, QStringLiteral("QFont::setPointSize: Point size <= 0 (-1)"));
    _qt_msg_filter(QtCriticalMsg, ctx, QStringLiteral("字体缺失"));
    _qt_msg_filter(QtDebugMsg, ctx, QStringLiteral("plain"));
  });
  // The point size warning is dropped by its text; the other two appear without level or context,
  // one per line.
  EXPECT_EQ(QString::fromUtf8(out), QStringLiteral("字体缺失\nplain\n"));
}

}  // namespace
}  // namespace vm
