// The copy buttons: clipboard, the send question and what its answers record.
#include <QApplication>
#include <QClipboard>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "chat/ammo_usage.h"
#include "chat/answer_ops.h"
#include "chat/chat_print.h"
#include "chat/copy_actions.h"
#include "chat/reply_controller.h"
#include "chat/reply_fixtures.h"
#include "chat/send_record.h"
#include "chat/style_learning.h"
#include "records/current_customer.h"
#include "records/records_fixture.h"
#include "support/modal_helpers.h"
#include "widgets/send_confirm_dialog.h"

namespace vm {
namespace {

// Keeps each toast text in the order shown, so a test can compare the whole list or check that
// nothing was said. Only show_toast is replaced; the other calls run whatever ChatWindowOps itself
// does.
struct RecordingOps : ChatWindowOps {
  void show_toast(const QString& t) override { toasts << t; }
  QStringList toasts;
};

const QString WECHAT = QStringLiteral(
    "王总您好，我是澜帆展务的小李。看到贵司在越南的新厂快投产了，我们10月雅加达机床展还有两个转角展位，想发您看看平面图？");

class Copy : public test::RecordsDbTest {
 protected:
  // Inserts a row and returns its id. A table name other than "messages" goes to ai_messages,
  // where cid is ignored. created_at is left unset, which is what lets sent() tell seeded rows
  // from recorded ones.
  qint64 add(const char* table, qint64 cid, const QString& content) {
    auto c = conn();
    auto cur = QString(table) == "messages"
                   ? c->execute("INSERT INTO messages (customer_id, role, content) VALUES (?, 'assistant', ?)", {cid, content})
                   : c->execute("INSERT INTO ai_messages (content) VALUES (?)", {content});
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  // Answers the send question with `act` once it shows.
  void answer(std::function<void(SendConfirmDialog*)> act) {
    // Has to be queued before the copy call, because the question is asked and answered inside
    // that call.
    script.then([act](QWidget* w) {
      auto* d = qobject_cast<SendConfirmDialog*>(w);
      if (!d) return false;
      act(d);
      return true;
    });
  }
  // Counts recorded sends only: rows made by add() have no created_at and so don't count.
  qint64 sent() { return scalar("SELECT COUNT(*) FROM messages WHERE created_at IS NOT NULL"); }

  // Declaration order matters here: record is built from ops, usage and learning, and actions from
  // record, so each must come after what it refers to.
  ChatLiveState state;
  RecordingOps ops;
  StyleLearning learning;
  AmmoUsageRecorder usage{state, ops};
  SendRecord record{ops, usage, learning};
  CopyActions actions{state, ops, record};
  test::ModalScript script;
};

TEST_F(Copy, TheSendQuestionAndItsAnswers) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 msg = add("messages", cid, test::full_report());
  QString shown;
  answer([&](SendConfirmDialog* d) {
    shown = d->text_edit->toPlainText();
    // Runs while the outer _action_copy is still waiting for its answer, so it meets the
    // is_copying() guard rather than a second question.
    actions._action_copy(QString::number(msg));  // a second click while the question is open
    d->_pick("sent");
  });
  actions._action_copy(QString::number(msg));
  EXPECT_TRUE(script.done());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), WECHAT);
  EXPECT_EQ(shown, WECHAT);
  EXPECT_EQ(script.seen(), 1) << "the second copy did nothing";
  // The seeded row has no created_at, so the query can only find the row that the "sent" answer
  // wrote.
  EXPECT_EQ(text("SELECT content FROM messages WHERE created_at IS NOT NULL"), WECHAT);
  EXPECT_FALSE(actions.is_copying());

  answer([](SendConfirmDialog* d) {
    d->_show_edit_ui();
    // The spaces at both ends are there on purpose: the stored sample below is expected without
    // them.
    d->text_edit->setPlainText("  王总，展位图今天发您，两个转角位给您留着。  ");
    d->_on_edit_confirm();
  });
  actions._action_copy(QString::number(msg));
  EXPECT_EQ(text("SELECT orig || '|' || edit FROM style_samples"), WECHAT + "|王总，展位图今天发您，两个转角位给您留着。");

  for (auto act : std::vector<std::function<void(SendConfirmDialog*)>>{[](SendConfirmDialog* d) { d->_pick("cancel"); },
                                                                       [](SendConfirmDialog* d) { d->reject(); }}) {
    // Taken anew in each round, since the earlier answers have already recorded rows; only the
    // difference counts.
    const qint64 before = sent();
    answer(act);
    actions._action_copy(QString::number(msg));
    EXPECT_EQ(sent(), before);
  }
  EXPECT_TRUE(ops.toasts.isEmpty());
}

TEST_F(Copy, BadPayloadsAndIntelMode) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 msg = add("messages", cid, "客户的消息");
  const qint64 intel = add("ai_messages", 0, "### 📊 情报\n- 越南新厂**投产**【有据】");
  // Equal ids make the last part meaningful: the same number must lead to the customer's message
  // or to the intel text depending on the current customer alone.
  ASSERT_EQ(intel, msg) << "the two tables count their ids apart";
  QGuiApplication::clipboard()->setText("原样");
  // Covers an empty payload, a non-number, a negative id, too many parts, an unfinished module
  // form and an id with no row. None may touch the clipboard or open the question.
  for (const QString p : {"", "abc", "-3", "1|2|3", "12~", "999"}) actions._action_copy(p);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "原样");
  EXPECT_EQ(script.seen(), 0);

  state.current_customer_id = INTEL_MODE_CID;
  // The blanks around the id must be tolerated. The copied text loses its heading mark, emoji,
  // list dash, bold marks and evidence tag.
  actions._action_copy(QStringLiteral(" %1 ").arg(intel));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "情报\n越南新厂投产");
  // Comparing the whole list also shows that the bad payloads above raised no toast.
  EXPECT_EQ(ops.toasts, QStringList{"✅ 已复制纯净文本到剪贴板"});
  EXPECT_EQ(sent(), 0);
}

TEST_F(Copy, CopyModule) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 msg = add("messages", cid, test::full_report());
  const qint64 bare = add("messages", cid, "只有一句话");
  QGuiApplication::clipboard()->setText("原样");
  // No module name, a non-numeric id, the wrong separator and an unknown id: all are dropped
  // silently, unlike a valid request whose module is empty.
  for (const QString& p : QStringList{QString::number(msg), "abc~wechat", QStringLiteral("%1|wechat").arg(msg), "999~wechat"})
    actions._action_copy_module(p);
  EXPECT_TRUE(ops.toasts.isEmpty());
  // The message exists but has no phone part, so the user is told and the old clipboard text
  // stays.
  actions._action_copy_module(QStringLiteral("%1~phone").arg(bare));
  EXPECT_EQ(ops.toasts, QStringList{"⚠️ 没有提取到内容，可点消息底部“复制”"});
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "原样");
  actions._action_copy_module(QStringLiteral("%1~wechat").arg(msg));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), WECHAT);
  actions._action_copy_module(QStringLiteral("%1~phone").arg(msg));
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith("（控制在100字以内）王总您好，澜帆小李。"));
  EXPECT_EQ(ops.toasts.count("✅ 已复制到剪贴板"), 2);
  EXPECT_EQ(sent(), 0) << "a module copy records nothing";
}

}  // namespace
}  // namespace vm
