// Translating a script: the language choice, the prompt the fake vendor answers by its
// marker, the cleaning, the hand-back by a queued invocation by name, a failed call shown
// as a failure, and the result dialog's copy button.
#include <QApplication>
#include <QClipboard>
#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "ai/ai_gateway.h"
#include "chat/message_actions_fixture.h"
#include "chat/translation.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"

namespace vm {

// Stands for the main window: the slot the job invokes by name.
class TranslationReceiver : public QObject {
  Q_OBJECT
 public:
  // Kept apart so that a test can tell which of the two slots the job called; entries stay in the
  // order they arrived and are not cleared between cases.
  QList<std::pair<QString, QString>> results, failures;
 public Q_SLOTS:
  // Both slots are found by name at run time, so a renamed slot or a changed parameter list would
  // still compile, but the hand-back would never arrive.
  void _show_translation_result(const QString& target_lang, const QString& translated_text) {
    results << std::make_pair(target_lang, translated_text);
  }
  void _show_translation_failed(const QString& target_lang, const QString& message) {
    failures << std::make_pair(target_lang, message);
  }
};

namespace {

using test::wait_for;
// The opening words of the translation prompt, by which the fake vendor picks its scripted answer.
const std::string MARKER = "你是顶级的跨国商务谈判专家";

TEST(CleanTranslation, BlanksThenDoubleQuotesThenApostrophes) {
  // The three steps run once each, in that order. In '"Hello"' the double quotes aren't outermost
  // when their step comes, so just the apostrophes go and the quotes stay. In "  Hello  " the
  // blanks were trimmed before the quotes came off, so the inner ones remain. Curly quotes are not
  // touched.
  const std::vector<std::pair<QString, QString>> cases = {
      {"  \"Hello\"  ", "Hello"},
      {"\"'Hello'\"", "Hello"},
      {"'\"Hello\"'", "\"Hello\""},
      {"\"  Hello  \"", "  Hello  "},
      {"“Hello”", "“Hello”"},
      {"\"\"\"", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clean_translation(in), want) << in.toStdString();
}

class Translate : public test::MessageActionsTest {
 protected:
  // The stub puts 话术： before the first 20 characters, so a prompt shows whether the text passed
  // through acts.saying. Empty content gives an empty script, which is the case of nothing to
  // translate.
  void SetUp() override {
    MessageActionsTest::SetUp();
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-translate-key-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    acts.saying = [](const QString& content) { return content.isEmpty() ? QString() : "话术：" + content.left(20); };
  }
  // The job ends before the fixture and the vendor it may be talking to are taken down.
  void TearDown() override {
    tr.shut_down(10000);
    MessageActionsTest::TearDown();
    ds.stop();
  }
  test::FakeVendor ds;
  TranslationReceiver receiver;
  Translation tr{ops, acts, &receiver};
};

TEST_F(Translate, ARussianTranslationComesBackToTheReceiver) {
  // Blanks, double quotes and apostrophes wrapped around the answer: all three cleaning steps have
  // to run before the text reaches the receiver.
  ds.set_default_for("", MARKER, test::chat_reply("  \"'Здравствуйте, господин Ван'\"  "));
  const qint64 cid = add_customer({{"name", "王总"}});
  // A message of 100000 characters, of which the script keeps 20; the prompt's ending checked
  // below shows that the script is sent and not the message.
  const qint64 m = add_message(cid, "assistant", QString(100000, QChar(u'长')));
  acts.chosen = QStringLiteral("俄语 (Русский)");
  // The blanks around the id must not keep the message from being found.
  tr._action_translate(" " + id(m) + " ");
  const QStringList& langs = TRANSLATION_LANGUAGES();
  EXPECT_EQ(acts.choices, QStringList{"翻译话术|请选择要翻译的目标语言：|" + langs.join(",") + "|英语 (English)"});
  // Read without waiting: the toast is shown before _action_translate returns, while the result
  // arrives later through the event loop.
  EXPECT_EQ(ops.toasts, QStringList{QStringLiteral("🌐 AI 正在将话术翻译为母语级 俄语 (Русский)...")});
  ASSERT_TRUE(wait_for([&] { return !receiver.results.isEmpty(); }));
  EXPECT_EQ(receiver.results.first(),
            std::make_pair(QStringLiteral("俄语 (Русский)"), QStringLiteral("Здравствуйте, господин Ван")));
  const auto reqs = ds.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const ojson body = ojson::parse(reqs[0].body);
  const QString prompt = QString::fromStdString(body["messages"][0]["content"].get<std::string>());
  EXPECT_TRUE(prompt.contains(QStringLiteral("翻译成【俄语 (Русский)】。\n【绝对死律】：\n")));
  EXPECT_TRUE(prompt.endsWith(QStringLiteral("\n\n【中文原话】：\n话术：") + QString(20, QChar(u'长'))));
  EXPECT_EQ(body["max_tokens"], 800);
  EXPECT_EQ(body["messages"].size(), 1u);
}

TEST_F(Translate, NothingIsAskedWithoutAScriptOrALanguage) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 empty = add_message(cid, "assistant", "");
  const qint64 full = add_message(cid, "assistant", "有内容");
  // No payload, no number, a number with a stray character, an id without a row and a message
  // without text. Each must stop before the language box opens, so acts.choices stays empty.
  for (const QString& p : {QString(), QStringLiteral("abc"), QStringLiteral("12~"), QStringLiteral("999999"), id(empty)})
    tr._action_translate(p);
  EXPECT_TRUE(acts.choices.isEmpty());
  tr._action_translate(id(full));  // the dialog is cancelled
  EXPECT_EQ(acts.choices.size(), 1);
  EXPECT_TRUE(ops.toasts.isEmpty());
  // Shutting down first means that no job is left that could still send a request after the count
  // is read.
  EXPECT_TRUE(tr.shut_down(5000));
  EXPECT_EQ(ds.count(), 0);
}

TEST_F(Translate, AFailedCallShowsTheFailureNotATranslatedFailureText) {
  const qint64 cid = add_customer({{"name", "王总"}});
  const qint64 m = add_message(cid, "assistant", "有内容");
  acts.chosen = QStringLiteral("英语 (English)");
  // A reply with status 200 and text in it, but with a finish_reason that says the answer was cut
  // short. The call must still count as failed, or half a sentence would be shown as the
  // translation.
  const auto ended = [](const char* reason) {
    return test::json_reply(200, std::string(R"({"choices":[{"message":{"content":"Hello, Mr"},"finish_reason":")") +
                                     reason + R"("}]})");
  };
  const QString network = QStringLiteral("翻译失败，请检查网络或 API 余额。");
  const QString cap = QStringLiteral("【回答没写完】回答写到了服务商的长度上限，请稍后重试。");
  const QString filter = QStringLiteral("【回答没写完】回答被服务商的内容审核拦下，请稍后重试。");
  // failure is the text expected in the log, box the one the user sees. For a refused or failed
  // call the box shows one general sentence while the log names the cause; for a cut answer the
  // box names the cause too. An empty balance removes the setting, and an empty vendor scripts no
  // reply.
  const struct {
    const char* name;
    std::optional<double> balance;
    std::optional<test::ScriptedReply> vendor;
    QString failure;
    int requests;
    QString box;
  } cases[] = {
      {"balance below the guard", 0.1, std::nullopt, DS_TEXT_BALANCE_GUARD, 0, network},
      {"vendor overloaded, no second vendor", std::nullopt, test::json_reply(500, "{}"), DS_TEXT_BUSY, 1, network},
      {"vendor out of balance", std::nullopt, test::json_reply(402, "{}"), DS_TEXT_BALANCE_402, 1, network},
      // A cut answer is no fault of the network or the balance: the box names what ended it.
      {"cut at the token cap", std::nullopt, ended("length"), cap, 1, QStringLiteral("翻译失败：") + cap},
      {"stopped by the filter", std::nullopt, ended("content_filter"), filter, 1, QStringLiteral("翻译失败：") + filter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The balance has to be erased again: the 0.1 of the first case would otherwise stop the later
    // ones before they reach the vendor.
    if (c.balance)
      CONFIG.set("deepseek_balance", *c.balance);
    else
      CONFIG.erase("deepseek_balance");
    if (c.vendor) ds.push_for("", MARKER, *c.vendor);
    // Requests and failures add up over the cases, so each case is measured against the counts
    // taken just before it.
    const int before = ds.count();
    const qsizetype shown = receiver.failures.size();
    test::LogCapture log;
    tr._action_translate(id(m));
    ASSERT_TRUE(wait_for([&] { return receiver.failures.size() == shown + 1; }));
    EXPECT_EQ(receiver.failures.last(), std::make_pair(QStringLiteral("英语 (English)"), c.box));
    EXPECT_TRUE(receiver.results.isEmpty()) << "no result dialog, nothing to copy";
    EXPECT_TRUE(log.contains(QStringLiteral("[翻译失败] ") + c.failure)) << log.lines().join("\n").toStdString();
    EXPECT_EQ(ds.count() - before, c.requests);
  }
  CONFIG.erase("deepseek_balance");

  // An error of the GUI-thread steps goes to the dispatcher, with no request.
  const int before = ds.count();
  // This step runs on the caller's thread, so its exception comes straight out of
  // _action_translate and isn't turned into a failure message for the receiver.
  acts.saying = [](const QString&) -> QString { throw std::runtime_error("坏了"); };
  EXPECT_THROW(tr._action_translate(id(m)), std::runtime_error);
  EXPECT_EQ(ds.count(), before);
}

TEST(TranslationDialog, ShowsPlainTextAndCopiesTheTextItWasGiven) {
  QStringList toasts;
  // The markup in the text has to show up literally, which proves the box doesn't render the
  // model's answer as rich text. There is no parent, so the test deletes the dialog itself.
  auto* dlg = new TranslationResultDialog(QStringLiteral("俄语 (Русский)"), QStringLiteral("<b>Привет</b>"), nullptr,
                                          [&](const QString& t) { toasts << t; });
  EXPECT_EQ(dlg->windowTitle(), QStringLiteral("🌐 母语级翻译 - 俄语 (Русский)"));
  EXPECT_EQ(dlg->text_box->toPlainText(), QStringLiteral("<b>Привет</b>"));
  // The user's edit of the box doesn't reach the clipboard: the button copies the text given to
  // the constructor.
  dlg->text_box->setPlainText(QStringLiteral("改过的"));
  dlg->btn_copy->click();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("<b>Привет</b>"));
  EXPECT_EQ(dlg->btn_copy->text(), QStringLiteral("✓ 已复制"));
  EXPECT_EQ(toasts, QStringList{QStringLiteral("话术已复制，快去发给老外吧！")});
  // A QPointer becomes null when its object is destroyed, so the button can still be asked about
  // after the dialog is deleted.
  QPointer<QPushButton> button = dlg->btn_copy;
  // Waits for the label to return on its own before the second click, which starts a new reset
  // that is still pending when the dialog goes.
  ASSERT_TRUE(wait_for([&] { return button->text() == QStringLiteral("📋 一键复制"); }, 10000));
  // Closed before the reset: the timer goes with the button.
  button->click();
  delete dlg;
  QCoreApplication::processEvents();
  EXPECT_FALSE(button);
}

}  // namespace
}  // namespace vm

#include "translation_test.moc"
