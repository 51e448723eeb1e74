// Pictures of intel mode: a conversation page (question bubble, reasoning fold, title
// blocks, buttons) beside the thread list with a pinned group, then one radar item in
// the library view with the list's stub entry. Runs only when VM_SCREENSHOT_DIR names a
// folder, under a real display; otherwise it is skipped.
#include <QCoreApplication>
#include <QPushButton>
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/config_store.h"
#include "records/records_fixture.h"
#include "support/screenshots.h"
#include "window/intel_wiring.h"
#include "window/main_window.h"

namespace vm {
namespace {

class IntelScreenshots : public test::RecordsDbTest {
 protected:
  // The folder is checked before the base SetUp, so a skipped run prepares no database. GTEST_SKIP
  // returns from here and the test body is not run.
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    // Chromium refuses to start as root with its sandbox on. The variable has to be set before the
    // web engine starts, hence here and not after the window is built.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    RecordsDbTest::SetUp();
  }
  // Stores a thread with one question and one answer and returns its id. The title doubles as the
  // question. Both messages get the same time, so only their insertion order puts the question
  // first. The answer mixes heading styles, a table and a list, and its non-empty thinking text
  // supplies the reasoning fold.
  qint64 thread(const QString& title, bool pinned, int days_ago) {
    auto c = conn();
    const QString at = get_beijing_time().addDays(-days_ago).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    const qint64 id = c->execute(QStringLiteral("INSERT INTO ai_history (title, created_at, is_pinned) VALUES (?,?,?)"),
                                 {title, at, pinned ? 1 : 0})
                          .lastrowid();
    c->execute(QStringLiteral("INSERT INTO ai_messages (history_id, role, content, search_text, thinking, created_at) "
                              "VALUES (?, 'user', ?, '', '', ?)"),
               {id, title, at});
    c->execute(QStringLiteral("INSERT INTO ai_messages (history_id, role, content, search_text, thinking, created_at) "
                              "VALUES (?, 'assistant', ?, '', ?, ?)"),
               {id,
                QStringLiteral("## 📰【原文核心事实（销售中文提炼）】\n越南胡志明市新增三家汽配厂，采购五轴加工中心。\n\n"
                               "**📊【产业链推演】**\n上游刀具与夹具需求随之上升。\n\n"
                               "| 指标 | 数值 |\n|---|---|\n| 新增产线 | 3 条 |\n\n"
                               "🛡️【展会现场截胡战术】\n- 展前邀约采购经理\n- 现场演示换刀速度"),
                QStringLiteral("先看越南的政策\n再找买家名单"), at});
    c->commit();
    return id;
  }
  QString dir;
};

TEST_F(IntelScreenshots, TheConversationPageTheListAndTheLibraryView) {
  MainWindow w;
  w.resize(1400, 900);
  w.move(0, 0);
  w.show();
  // One pinned thread from eight days ago, one from yesterday and one from today give the list
  // different groups to draw.
  thread(QStringLiteral("越南机床展的补贴政策"), true, 8);
  thread(QStringLiteral("昨天问的泰国买家"), false, 1);
  const qint64 hid = thread(QStringLiteral("胡志明市汽配厂的采购计划"), false, 0);
  auto c = conn();
  const qint64 item = c->execute(QStringLiteral("INSERT INTO daily_intel (content, detail_content, tags, intel_date, "
                                                "source_url) VALUES (?,?,?,?,?)"),
                                 {QStringLiteral("越南胡志明机床展新增两个展馆，规模扩大三成"),
                                  QStringLiteral("📰【原文核心事实（销售中文提炼）】\n新增两个展馆。\n📊【产业链推演】\n"
                                                 "展商名额增加。"),
                                  QStringLiteral("通用|扩产|市场"), get_beijing_time().toString(QStringLiteral("yyyy-MM-dd")),
                                  QStringLiteral("https://example.com/expo")})
                          .lastrowid();
  c->commit();

  w.left_column().btn_mode_intel->click();
  // Both ids are set to the same thread, so the page and the list agree on which one is open.
  w.window_state()._current_intel_history_id = w.window_state()._active_search_history_id = hid;
  // The rows were written straight to the database after the window was shown, so the list has to
  // be reloaded.
  w._refresh_intel_list();
  w.window_intel().mode._display_general_intel_if_active(w.window_intel().mode._build_general_intel_html(hid));
  // The save link proves that the page was built with its buttons before a picture is taken.
  ASSERT_TRUE(w.window_state()._last_body_html.contains(QStringLiteral("__VM__save_intel__")));
  // The picture is cut from the screen, so the window's corner is converted to global coordinates.
  ASSERT_TRUE(test::save_screen_area(QRect(w.mapToGlobal(QPoint(0, 0)), w.size()), dir + "/intel_conversation.png", 2500));

  w.window_state()._current_intel_history_id.reset();
  // The call runs first. If it returns false, the step still passes when the window is already
  // showing this item.
  ASSERT_TRUE(w._open_intel_library(item, std::nullopt) || w.window_state()._current_viewing_intel_id == item);
  w.window_state()._current_intel_history_id.reset();
  w._refresh_intel_list();
  // Lets queued updates of the list run before the second picture.
  QCoreApplication::processEvents();
  ASSERT_TRUE(test::save_screen_area(QRect(w.mapToGlobal(QPoint(0, 0)), w.size()), dir + "/intel_library.png", 2500));
}

}  // namespace
}  // namespace vm
