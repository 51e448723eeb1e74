// The actions of the 📱 box over answers as they stream in and as the answer store keeps
// them: the clipboard, the sent message "已发送" records and the text sent for
// translation hold the WeChat module alone.
#include <QApplication>
#include <QClipboard>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "chat/action_ops.h"
#include "chat/ammo_usage.h"
#include "chat/answer_store.h"
#include "chat/chat_print.h"
#include "chat/copy_actions.h"
#include "chat/message_actions_fixture.h"
#include "chat/reply_fixtures.h"
#include "chat/script_extract.h"
#include "chat/send_record.h"
#include "chat/style_learning.h"
#include "chat/translation.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "widgets/send_confirm_dialog.h"

namespace vm {

class StoredReplyReceiver : public QObject {
  Q_OBJECT
 public:
  int results = 0;
 public Q_SLOTS:
  void _show_translation_result(const QString&, const QString&) { ++results; }
};

namespace {

using test::wait_for;

// Has to equal, character for character, the WeChat part inside test::full_report(), since the
// clipboard, the record and the request are compared with it whole.
const QString REPORT_WECHAT = QStringLiteral(
    "王总您好，我是澜帆展务的小李。看到贵司在越南的新厂快投产了，我们10月雅加达机床展还有两个转角展位，想发您看看平面图？");
const QString REPLY_WECHAT = QStringLiteral("王总，平面图发您了，红框那两个转角位是给您留的。");

class StoredReplyActions : public test::MessageActionsTest {
 protected:
  // The fake vendor is started before its base_url() goes into the config. acts.saying is the real
  // _extract_saying, so the translation half exercises the extraction itself and not a stub.
  void SetUp() override {
    MessageActionsTest::SetUp();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-stored-reply-0000111122");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    ds.set_default_for("", "你是顶级的跨国商务谈判专家", test::chat_reply("Hello"));
    acts.saying = [](const QString& content) { return _extract_saying(content); };
    acts.chosen = QStringLiteral("英语 (English)");
  }
  // The translation job is shut down first, while the database and the vendor it may still be
  // using exist.
  void TearDown() override {
    tr.shut_down(10000);
    MessageActionsTest::TearDown();
    ds.stop();
  }
  // Queues the answer to the confirm dialog. It has to be called before _action_copy, which opens
  // that dialog; returning false for another widget leaves the step waiting for the right one.
  void answer_sent() {
    script.then([](QWidget* w) {
      auto* d = qobject_cast<SendConfirmDialog*>(w);
      if (!d) return false;
      d->_pick("sent");
      return true;
    });
  }
  // The text the translation request carried after its heading.
  QString translated_text() {
    const auto reqs = ds.requests();
    if (reqs.empty()) return {};
    const ojson body = ojson::parse(reqs.back().body);
    const QString prompt = QString::fromStdString(body["messages"][0]["content"].get<std::string>());
    const QString head = QStringLiteral("【中文原话】：\n");
    return prompt.mid(prompt.indexOf(head) + head.size());
  }

  // Declaration order matters: tr takes &receiver, record takes usage and learning, and copy takes
  // record, so each is built after what it refers to and destroyed before it.
  test::FakeVendor ds;
  StoredReplyReceiver receiver;
  Translation tr{ops, acts, &receiver};
  StyleLearning learning;
  AmmoUsageRecorder usage{s, ops};
  SendRecord record{ops, usage, learning};
  CopyActions copy{s, ops, record};
  test::ModalScript script;
};

TEST_F(StoredReplyActions, CopySentAndTranslateTakeTheWechatModuleAlone) {
  struct Case {
    const char* name;
    QString content, wechat;
  };
  // Each fixture runs twice, raw and after _finish_report_text, with the same expected text: the
  // reshaping done for storage must not change what is taken out.
  const std::vector<Case> cases = {
      {"chat reply as streamed", test::chat_reply(), REPLY_WECHAT},
      {"chat reply as stored", _finish_report_text(test::chat_reply()), REPLY_WECHAT},
      {"report as streamed", test::full_report(), REPORT_WECHAT},
      {"report as stored", _finish_report_text(test::full_report()), REPORT_WECHAT},
  };
  for (const Case& c : cases) {
    const qint64 cid = add_customer({{"name", "王总"}});
    const qint64 msg = add_message(cid, "assistant", c.content);
    answer_sent();
    copy._action_copy(id(msg));
    ASSERT_TRUE(script.done()) << c.name;
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.wechat) << c.name;
    // id>? leaves out the assistant message itself, so the row found is one that the copy wrote
    // after it.
    EXPECT_EQ(text("SELECT content FROM messages WHERE customer_id=? AND id>? ORDER BY id DESC LIMIT 1", {cid, msg}),
              c.wechat)
        << c.name << ": the send record";

    // The counter runs on over all four cases; waiting for it to pass its earlier value keeps a
    // former case's result from ending this wait.
    const int before = receiver.results;
    tr._action_translate(id(msg));
    ASSERT_TRUE(wait_for([&] { return receiver.results > before; })) << c.name;
    EXPECT_EQ(translated_text(), c.wechat) << c.name << ": the translation request";
  }
}

}  // namespace
}  // namespace vm

#include "stored_reply_actions_test.moc"
