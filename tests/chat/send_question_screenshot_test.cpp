// Pictures of the send question as the copy button opens it on a full report's script,
// and of its edit panel, in the three themes, for a person to compare with the design.
// Runs only when VM_SCREENSHOT_DIR names a folder, under a real display
// (QT_QPA_PLATFORM=xcb); otherwise it is skipped.
#include <QDir>
#include <QGuiApplication>
#include <gtest/gtest.h>

#include "chat/ammo_usage.h"
#include "chat/answer_ops.h"
#include "chat/copy_actions.h"
#include "chat/reply_controller.h"
#include "chat/reply_fixtures.h"
#include "chat/send_record.h"
#include "chat/style_learning.h"
#include "core/themes.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "support/screenshots.h"
#include "widgets/send_confirm_dialog.h"

namespace vm {
namespace {

class SendQuestionScreenshots : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    dir = test::screenshot_dir();
    if (dir.isEmpty()) GTEST_SKIP() << "set VM_SCREENSHOT_DIR and run under a display";
    test::RecordsDbTest::SetUp();
  }
  void TearDown() override {
    pick_theme("classic_blue");
    test::RecordsDbTest::TearDown();
  }
  void shoot(QWidget* w, const QString& name) {
    w->move(40, 40);
    w->raise();
    w->activateWindow();
    EXPECT_TRUE(test::save_screen_area(w->frameGeometry(), dir + "/" + name + ".png")) << name.toStdString();
  }
  QString dir;
};

TEST_F(SendQuestionScreenshots, TheQuestionAndItsEditPanelInEveryTheme) {
  const qint64 cid = add_customer({{"name", "王总"}});
  auto c = conn();
  auto cur = c->execute("INSERT INTO messages (customer_id, role, content) VALUES (?, 'assistant', ?)", {cid, test::full_report()});
  const qint64 msg = cur.lastrowid();
  c->commit();
  ChatLiveState state;
  ChatWindowOps ops;
  StyleLearning learning;
  AmmoUsageRecorder usage{state, ops};
  SendRecord record{ops, usage, learning};
  CopyActions actions{state, ops, record};
  for (const QString key : {"classic_blue", "dark", "forest_green"}) {
    pick_theme(key);
    test::ModalScript script;
    script.then([&](QWidget* w) {
      auto* d = qobject_cast<SendConfirmDialog*>(w);
      if (!d) return false;
      shoot(d, key + "_send_question");
      d->_show_edit_ui();
      shoot(d, key + "_send_question_edit");
      d->_pick("cancel");
      return true;
    });
    actions._action_copy(QString::number(msg));
    EXPECT_TRUE(script.done());
  }
}

}  // namespace
}  // namespace vm
