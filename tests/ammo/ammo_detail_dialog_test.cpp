// The ammo block dialog: its face and quote line, the dimension correction (stored, or
// taken back when the save fails or the block was cut again meanwhile), the sales-line
// rewrite against a fake chat vendor (answer with reasoning, failure texts, a hang while
// the dialog ends), and the copy that asks whether the line went out and records the send
// with the block.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThreadPool>
#include <gtest/gtest.h>

#include "ai/ai_gateway.h"
#include "ammo/ammo_detail_dialog.h"
#include "ammo_fixture.h"
#include "core/stop_registry.h"
#include "core/themes.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/msg_box.h"
#include "widgets/send_confirm_dialog.h"

namespace vm {
namespace {

using namespace std::chrono_literals;

// What the dialog asked of the main window.
struct Recorder {
  // Calls are kept in order as short tagged strings, so one list comparison checks which calls
  // were made, with what, and in what sequence.
  QStringList calls;
  std::vector<std::tuple<qint64, QString, QString, QString, QString>> sends;  // cid, bid, text, action, original
  // The callbacks hold a pointer to this recorder, so it has to outlive the dialogs that use them.
  // The fixtures keep it as a member and the dialogs as locals of the tests.
  AmmoWindowOps ops(bool with_send = true) {
    AmmoWindowOps o;
    o.show_toast = [this](const QString& t) { calls << "toast:" + t; };
    o._refresh_ammo_list = [this](const QString& pl, std::optional<qint64> cid) {
      calls << QStringLiteral("list:%1:%2").arg(pl).arg(cid.value_or(0));
    };
    // Customer 7 is the one open in the window. It differs from the ids the tests put into a
    // dialog's own customer data, so a mix-up of the two would show in the recorded values.
    o.current_customer_id = [] { return std::optional<qint64>(7); };
    o.product_line_label = [] { return QStringLiteral("—"); };
    o._load_ammo_tab_data = [this] { calls << "tab"; };
    o._get_style_prefix = [] { return QStringLiteral("【风格】简短\n"); };
    o.load_system_prompt = [] { return QString(); };
    // Takes the first line after the heading. Without the heading the result is empty, which is
    // how the tests reach the dialog's fallback to the whole answer.
    o._extract_saying = [](const QString& a) {
      return SayingLine{a.section(QStringLiteral("## 五、发这句\n"), 1).section('\n', 0, 0), {}};
    };
    // Without it the callback stays empty, which stands for a window that cannot record sends.
    if (with_send) {
      o._execute_send_action = [this](qint64 cid, std::optional<qint64> msg, const std::optional<QString>& bid,
                                      const QString& text, const QString& action, const QString& original) {
        EXPECT_FALSE(msg.has_value());
        sends.emplace_back(cid, bid.value_or("<none>"), text, action, original);
      };
    }
    return o;
  }
};

ojson block(const char* json) { return ojson::parse(json); }

class AmmoDetailTest : public test::WorkFolderTest {
 protected:
  // The library in memory and the timings outlive a test, so both are put back here.
  void TearDown() override {
    forget_ammo_library();
    set_timings(Timings{});
  }
  Recorder rec;
};

TEST_F(AmmoDetailTest, TheFaceShowsTheBlockAndItsQuoteLine) {
  struct Case {
    const char* block;
    const char* combo;
    const char* quote;  // nullptr: no quote line
    const char* colour;
  };
  // A dimension that is not among the six of the combo, or is missing, shows as 买家. The quote is
  // trimmed and a blank one counts as none. With need_check set, even as the number 1, the line
  // appears without a quote as a warning. With neither there is no label at all.
  const Case cases[] = {
      {R"({"dimension":"政策","quote":"  原文一句 ","need_check":true})", "政策", "⚠ 口径待核 · 出处：原文一句", "warn_border"},
      {R"({"dimension":"其他","quote":"原文"})", "买家", "出处：原文", "text_gray"},
      {R"({"quote":"   ","need_check":1})", "买家", "⚠ 口径待核：这条的数字在原文里找不到对应句子，别直接发给客户", "warn_border"},
      {R"({"dimension":"客户","quote":"  "})", "买家", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    AmmoDetailDialog dlg(block(c.block), ojson::object(), nullptr, rec.ops());
    EXPECT_EQ(dlg.cmb_dim->currentText(), QString::fromUtf8(c.combo)) << c.block;
    EXPECT_EQ(dlg.cmb_dim->count(), 6);
    if (!c.quote) {
      EXPECT_EQ(dlg.lbl_quote, nullptr);
      // The null label must not be reached by the checks below, so a case without a quote line
      // ends here.
      continue;
    }
    ASSERT_NE(dlg.lbl_quote, nullptr) << c.block;
    EXPECT_EQ(dlg.lbl_quote->text(), QString::fromUtf8(c.quote));
    // Plain text format keeps markup inside a model's quote from being rendered.
    EXPECT_EQ(dlg.lbl_quote->textFormat(), Qt::PlainText);
    EXPECT_TRUE(dlg.lbl_quote->styleSheet().contains(T()[QString::fromUtf8(c.colour)]));
  }
  AmmoDetailDialog dlg(block(R"({"content":"第一句<br>第二句<br/>第三句</div><div>留下<script>x</script>"})"), nullptr);
  // The two forms of br become line breaks and the closing div is dropped. Other tags stay visible
  // as literal text, so nothing in the content is run or styled.
  EXPECT_EQ(dlg.txt_content->toPlainText(), "第一句\n第二句\n第三句<div>留下<script>x</script>");
  EXPECT_TRUE(dlg.txt_content->isReadOnly());
  EXPECT_EQ(dlg.windowTitle(), "弹药详情");
  EXPECT_TRUE(dlg.btn_toggle_think->isHidden() && dlg.think_box->isHidden());
  EXPECT_FALSE(dlg.btn_copy_saying->isEnabled());
  EXPECT_TRUE(dlg._is_alive);
  EXPECT_TRUE(rec.calls.isEmpty());  // opening writes nothing
}

TEST_F(AmmoDetailTest, AFailedSaveTakesTheCorrectionBackAndSaysSo) {
  // No database here: the store cannot save.
  install_ammo_library(std::make_shared<const ojson>(
      ojson::parse(R"({"exhibitions":{"工业/机床展":{"blocks":{"b1":{"dimension":"买家","content":"x"}}}}})")));
  test::LogCapture log;
  // The dialog holds its own copy of the block beside the one in the library. A failed save has to
  // leave both of them, and the combo, at the old dimension.
  AmmoDetailDialog dlg(block(R"({"id":"b1","dimension":"买家","content":"x"})"), ojson::object(), nullptr, rec.ops());
  QString title, text;
  // The script is armed before the dimension changes, since the message box is modal and the
  // change does not return until something closes it.
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    // Returning false tells the script that this widget is not the one it waits for.
    if (!box) return false;
    title = box->windowTitle();
    text = box->text_lbl->text();
    box->btn_ok->click();
    return true;
  });
  dlg.cmb_dim->setCurrentText("政策");
  EXPECT_TRUE(script.done());
  EXPECT_EQ(title, "保存失败");
  EXPECT_EQ(text, "数据库写入失败，维度未修改。");
  EXPECT_EQ(dlg.cmb_dim->currentText(), "买家");
  EXPECT_EQ(dlg.block["dimension"], "买家");
  EXPECT_EQ((*load_ammo_library())["exhibitions"]["工业/机床展"]["blocks"]["b1"]["dimension"], "买家");
  // The lists are refreshed after a successful save alone, so a failed one must not reach the
  // window.
  EXPECT_TRUE(rec.calls.isEmpty());
  EXPECT_FALSE(log.contains("[人工纠偏]"));
}

// Without an id there is no entry in the library to correct. The choice is kept in the dialog's
// copy, with no save, no log line and no refresh.
TEST_F(AmmoDetailTest, ABlockWithoutAnIdChangesOnlyInTheDialog) {
  test::LogCapture log;
  AmmoDetailDialog dlg(block(R"({"dimension":"买家"})"), ojson::object(), nullptr, rec.ops());
  dlg.cmb_dim->setCurrentText("现场");
  EXPECT_EQ(dlg.block["dimension"], "现场");
  EXPECT_TRUE(rec.calls.isEmpty());
  EXPECT_FALSE(log.contains("[人工纠偏]"));
}

class AmmoDetailDbTest : public test::AmmoDbTest {
 protected:
  // Same duty as in the other fixture: timings are process-wide and are reset before the database
  // goes down.
  void TearDown() override {
    set_timings(Timings{});
    test::AmmoDbTest::TearDown();
  }
  Recorder rec;
};

TEST_F(AmmoDetailDbTest, ACorrectionIsStoredUnderTheShowOfTheMomentAndRefreshesTheLists) {
  // The show is set before the dialog is built, because the correction has to go to the show that
  // was current when the dialog opened.
  CONFIG.set("current_exhibition", "越南展");
  ASSERT_EQ(save_ammo_library(lib(R"({"exhibitions":{"越南展":{"sources":{"s1":{"title":"t","blocks":["b1"]}},
      "blocks":{"b1":{"dimension":"买家","content":"采购商 500 家","source_id":"s1"}}}}})")), AmmoSave::Saved);
  test::LogCapture log;
  AmmoDetailDialog dlg(block(R"({"id":"b1","dimension":"买家","content":"采购商 500 家"})"), ojson::object(), nullptr,
                       rec.ops());
  CONFIG.set("current_exhibition", "泰国展");  // switched while the dialog is open
  dlg.cmb_dim->setCurrentText("政策");
  // Dropping the copy in memory forces the next load to read the database, so the check proves
  // that the correction was stored and not just changed in memory.
  forget_ammo_library();  // read back from the store
  EXPECT_EQ((*load_ammo_library())["exhibitions"]["越南展"]["blocks"]["b1"]["dimension"], "政策");
  EXPECT_TRUE(log.contains("[人工纠偏] 弹药 b1 维度已修正为：政策"));
  // "list::7" is an empty product line and customer 7: the dash of the label is not passed on. The
  // order is part of the check, with the toast coming after both refreshes.
  EXPECT_EQ(rec.calls, QStringList({"list::7", "tab", "toast:✅ 维度已更新，列表已刷新"}));
  // The same dimension again changes nothing.
  rec.calls.clear();
  // Called directly, since setting the combo to the text it already shows emits no change signal.
  dlg._on_dim_changed("政策");
  EXPECT_TRUE(rec.calls.isEmpty());
}

// A cut of the block's material stored while the dialog is up (a redo, a re-upload) takes
// the block away: the correction then finds nothing to change, keeps the dimension shown
// as it was and says so, and no list is told of a change.
TEST_F(AmmoDetailDbTest, ACorrectionAfterTheBlockWasCutAgainChangesNothingAndSaysSo) {
  CONFIG.set("current_exhibition", "越南展");
  ASSERT_EQ(save_ammo_library(lib(R"({"exhibitions":{"越南展":{"sources":{"s1":{"title":"t","blocks":["b1"]}},
      "blocks":{"b1":{"id":"b1","dimension":"买家","content":"采购商 500 家","source_id":"s1"}}}}})")), AmmoSave::Saved);
  test::LogCapture log;
  // The dialog now holds b1, and the update below replaces that id with b7. Looking b1 up at save
  // time is what reveals that the block has gone.
  AmmoDetailDialog dlg(block(R"({"id":"b1","dimension":"买家","content":"采购商 500 家","source_id":"s1"})"),
                       ojson::object(), nullptr, rec.ops());
  // The redo's cut lands behind the dialog: the material's new cut, with new ids.
  ASSERT_EQ(update_ammo_library([](ojson& l) {
              l = ojson::parse(R"({"exhibitions":{"越南展":{"sources":{"s2":{"title":"t","blocks":["b7"]}},
                  "blocks":{"b7":{"id":"b7","dimension":"买家","content":"采购商 500 家","source_id":"s2"}}}}})");
              // Returning true tells the update that the library was changed and is to be saved.
              return true;
            }),
            AmmoSave::Saved);
  QString title, text;
  test::ModalScript script;
  script.then([&](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    title = box->windowTitle();
    text = box->text_lbl->text();
    box->btn_ok->click();
    return true;
  });
  dlg.cmb_dim->setCurrentText("政策");
  EXPECT_TRUE(script.done());
  EXPECT_EQ(title, "未修改");
  EXPECT_EQ(text, "这条事实已被重新拆解或删除，维度未修改。");
  EXPECT_EQ(dlg.cmb_dim->currentText(), "买家");
  EXPECT_EQ(dlg.block["dimension"], "买家");
  forget_ammo_library();  // read back from the store
  // The new block has the same text as the old one, yet it must stay as it is: the correction goes
  // by id and is not carried over to a block that looks alike.
  EXPECT_EQ((*load_ammo_library())["exhibitions"]["越南展"]["blocks"]["b7"]["dimension"], "买家");
  EXPECT_FALSE(log.contains("[人工纠偏]"));
  EXPECT_TRUE(rec.calls.isEmpty());
}

class AmmoRewriteTest : public AmmoDetailTest {
 protected:
  // The fake vendor is started before its base URL is read. The two label times are cut to 20 ms
  // so that a test can see a button show its confirmation and then go back to its caption.
  void SetUp() override {
    ds.start();
    CONFIG.set("deepseek_api_key", "sk-ammo-test-00001111");
    CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
    Timings t;
    t.ds_error_pause = 10ms;
    t.ammo_copy_raw_label = 20ms;
    t.ammo_copy_saying_label = 20ms;
    set_timings(t);
  }
  void TearDown() override {
    // The order matters. Releasing lets a hung reply go, so that the pool can drain. The pool has
    // to be empty before the vendor stops and the timings are reset, or a worker could still be
    // using them.
    ds.release();
    EXPECT_TRUE(ammo_rewrite_pool().waitForDone(20000));
    ds.stop();
    AmmoDetailTest::TearDown();
  }
  test::FakeVendor ds;
};

// Picks an answer of the send question by its caption.
test::ModalScript::Step answer(const QString& caption) {
  // The caption is captured by value, because the step runs long after this function has returned.
  // Widgets other than the send question, and a question without such a button, give false.
  return [caption](QWidget* w) {
    if (!qobject_cast<SendConfirmDialog*>(w)) return false;
    for (QPushButton* b : w->findChildren<QPushButton*>())
      if (b->text() == caption) {
        b->click();
        return true;
      }
    return false;
  };
}

TEST_F(AmmoRewriteTest, TheAnswerBecomesTheLineWithItsReasoningBehindTheToggle) {
  // The reply has the layout the prompt asks for: a heading, the line itself, and an alternative.
  // The middle line alone is to reach the box. The second argument is the model's reasoning.
  ds.set_default("/chat/completions",
                 test::chat_reply("## 五、发这句\n王总，越南展采购商 500 家，给您留个位？\n> 备选：……", "先点数字，再约"));
  AmmoDetailDialog dlg(block(R"({"id":"b1","content":"  采购商 500 家 🚀 "})"), ojson::object(), nullptr, rec.ops());
  int delivered = 0;
  QObject::connect(&dlg, &AmmoDetailDialog::saying_generated, [&] { ++delivered; });
  dlg.btn_gen->click();
  // Checked right after the click, with the answer still to come: the disabled button keeps a
  // second rewrite from starting beside the first.
  EXPECT_FALSE(dlg.btn_gen->isEnabled());
  EXPECT_EQ(dlg.btn_gen->text(), "生成中...");
  ASSERT_TRUE(test::wait_until([&] { return delivered == 1; }, 20000));
  EXPECT_EQ(dlg.txt_saying->toPlainText(), "王总，越南展采购商 500 家，给您留个位？");
  // The line as the model wrote it is kept apart from the box, so that a later edit can be
  // recorded next to the original.
  EXPECT_EQ(dlg._original_saying, dlg.txt_saying->toPlainText());
  EXPECT_TRUE(dlg.btn_copy_saying->isEnabled());
  EXPECT_EQ(dlg.btn_gen->text(), "✏️ 重新生成");
  EXPECT_FALSE(dlg.btn_toggle_think->isHidden());
  EXPECT_TRUE(dlg.think_box->isHidden());
  EXPECT_EQ(dlg.think_box->toPlainText(), "先点数字，再约");
  dlg.btn_toggle_think->click();
  EXPECT_FALSE(dlg.think_box->isHidden());

  const auto reqs = ds.requests("/chat/completions");
  ASSERT_EQ(reqs.size(), 1u);
  const ojson body = ojson::parse(reqs[0].body);
  EXPECT_EQ(body["thinking"]["type"], "enabled");  // with thinking the gateway widens the 400 tokens
  EXPECT_DOUBLE_EQ(body["temperature"].get<double>(), 0.6);
  EXPECT_EQ(body["messages"][0]["content"], "你是资深展会销售助理。只给判断和话术，不给选项。严禁客服腔。");
  // The whole prompt is compared: the window's style prefix comes first, the customer fields fall
  // back to dashes since no customer was given, and the block's content is trimmed but keeps its
  // emoji.
  EXPECT_EQ(QString::fromStdString(body["messages"][1]["content"].get<std::string>()),
            QStringLiteral("【风格】简短\n【当前客户档案】\n姓名：—\n公司：—\n产品线：—\n\n【可用弹药（客观事实）】\n采购商 500 家 🚀"
                           "\n\n请严格遵守系统宪法，把这条弹药翻译成一句发给客户的话术。\n"
                           "⚠️必须输出完整格式（包含## 五、发这句 和 > 备选：），系统会自动截取主话术。"));
}

TEST_F(AmmoRewriteTest, EmptyContentAsksNothingAndPayloadsAreSplitAtTheSeparator) {
  AmmoDetailDialog blank(block(R"({"content":" \n "})"), ojson::object(), nullptr, rec.ops());
  // Blank content ends the click at once: the button stays enabled and keeps its first caption, so
  // no rewrite is under way.
  blank.btn_gen->click();
  EXPECT_TRUE(blank.btn_gen->isEnabled());
  EXPECT_EQ(blank.btn_gen->text(), "✏️ 让 AI 改成话术");

  AmmoDetailDialog dlg(block(R"({"content":"x"})"), ojson::object(), nullptr, rec.ops());
  // The signal carries one text, the answer and the reasoning joined by "|||". Here both halves
  // are empty, and an empty answer is a failure: the notice shows without a reason and the copy
  // button is off.
  dlg._on_saying_generated("|||");
  EXPECT_TRUE(dlg.txt_saying->toPlainText().isEmpty());
  EXPECT_EQ(dlg.lbl_saying_failure->text(), "（生成失败，稍后再试）");
  EXPECT_FALSE(dlg.btn_copy_saying->isEnabled());
  // The second piece is the reasoning, and a third one is ignored.
  dlg._on_saying_generated(QStringLiteral("纯文本答案|||理由|||多余"));
  EXPECT_EQ(dlg.txt_saying->toPlainText(), "纯文本答案");  // extraction found nothing: the answer
  EXPECT_EQ(dlg.think_box->toPlainText(), "理由");
  // Reasoning made up of spaces counts as none, so the toggle is hidden again after the previous
  // payload had filled it.
  dlg._on_saying_generated(QStringLiteral("答|||   "));
  EXPECT_TRUE(dlg.btn_toggle_think->isHidden());
}

// A failed rewrite is told beside the box, never as a line: the box keeps the last good
// line (or stays empty), and nothing is left to copy or to record as sent. A later good
// rewrite takes the notice away.
TEST_F(AmmoRewriteTest, AFailedRewriteLeavesNothingToCopyOrSend) {
  struct Case {
    const char* name;
    bool good_first;
    bool balance_guard;  // the call is refused without a request
    QString failure;
  };
  const std::vector<Case> cases = {
      {"first rewrite refused", false, true, DS_TEXT_BALANCE_GUARD},
      {"first rewrite fails", false, false, DS_TEXT_BUSY},
      {"re-run fails after a good line", true, false, DS_TEXT_BUSY},
  };
  CONFIG.set("zhipu_api_key", "");  // no second line: a 500 is the busy failure
  const std::string good = "## 五、发这句\n王总，越南展采购商 500 家，给您留个位？\n> 备选：……";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    rec.sends.clear();
    // The settings last across the loop, so the balance of an earlier case is cleared before the
    // next one begins.
    CONFIG.erase("deepseek_balance");
    AmmoDetailDialog dlg(block(R"({"id":"b1","content":"采购商 500 家"})"), ojson::parse(R"({"cid": 42})"), nullptr,
                         rec.ops());
    int delivered = 0;
    QObject::connect(&dlg, &AmmoDetailDialog::saying_generated, [&] { ++delivered; });
    if (c.good_first) {
      // push queues a reply for one request, so the good line and the failure after it come in a
      // fixed order.
      ds.push("/chat/completions", test::chat_reply(good));
      dlg.btn_gen->click();
      ASSERT_TRUE(test::wait_until([&] { return delivered == 1; }, 20000));
      ASSERT_TRUE(dlg.btn_copy_saying->isEnabled());
    }
    // Kept so that the failed run can be compared with it: the earlier good line, or an empty box
    // if there was none.
    const QString before = dlg.txt_saying->toPlainText();
    // The refused call makes no request, so no reply is queued for it. One left in the queue would
    // be handed to the good rewrite at the end.
    if (c.balance_guard)
      CONFIG.set("deepseek_balance", 0.1);
    else
      ds.push("/chat/completions", test::json_reply(500, "{}"));  // an overload goes to the (absent) second line
    dlg.btn_gen->click();
    ASSERT_TRUE(test::wait_until([&] { return delivered == (c.good_first ? 2 : 1); }, 20000));
    EXPECT_EQ(dlg.txt_saying->toPlainText(), before);
    // Guards the setup: the box holds text exactly in the case that had a good rewrite first.
    EXPECT_EQ(before.isEmpty(), !c.good_first);
    EXPECT_FALSE(dlg.lbl_saying_failure->isHidden());
    EXPECT_EQ(dlg.lbl_saying_failure->text(), "（生成失败，稍后再试）\n" + c.failure);
    EXPECT_FALSE(dlg.btn_copy_saying->isEnabled());
    EXPECT_TRUE(dlg.btn_gen->isEnabled());
    EXPECT_EQ(dlg.btn_gen->text(), "✏️ 重新生成");
    // Not even a direct call copies or records anything.
    QApplication::clipboard()->setText(QStringLiteral("剪贴板原有内容"));
    {
      // The button is disabled, so the method is called directly. The script stands ready to
      // answer 已发送: if the question did open, a send would be recorded and the check on rec.sends
      // would fail.
      test::ModalScript script;
      script.then(answer(QStringLiteral("✅ 已发送")));
      dlg._copy_saying();
      QCoreApplication::processEvents();
    }
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("剪贴板原有内容"));
    EXPECT_TRUE(rec.sends.empty());

    // Without this the balance guard would refuse the last rewrite as well.
    CONFIG.erase("deepseek_balance");
    ds.push("/chat/completions", test::chat_reply(good));
    dlg.btn_gen->click();
    ASSERT_TRUE(test::wait_until([&] { return delivered == (c.good_first ? 3 : 2); }, 20000));
    EXPECT_EQ(dlg.txt_saying->toPlainText(), "王总，越南展采购商 500 家，给您留个位？");
    EXPECT_TRUE(dlg.lbl_saying_failure->isHidden());
    EXPECT_TRUE(dlg.btn_copy_saying->isEnabled());
  }
}

TEST_F(AmmoRewriteTest, ADialogThatEndsWhileTheCallHangsGetsNothingAndTheCallStops) {
  test::ScriptedReply hang = test::chat_reply("迟到的答案");
  // The vendor takes the request but holds its reply back, so the call can end by being cancelled
  // and not by an answer.
  hang.hang = true;
  ds.set_default("/chat/completions", hang);
  int delivered = 0;
  {
    AmmoDetailDialog dlg(block(R"({"content":"x"})"), ojson::object(), nullptr, rec.ops());
    QObject::connect(&dlg, &AmmoDetailDialog::saying_generated, [&] { ++delivered; });
    dlg.btn_gen->click();
    // Waiting for the request to arrive makes sure the dialog is closed during the call and not
    // before it.
    ASSERT_TRUE(test::wait_until([&] { return ds.count("/chat/completions") == 1; }, 20000));
    dlg.btn_close->click();  // "关闭" accepts: the dialog has ended
    EXPECT_FALSE(dlg._is_alive);
    // The cancelled call ends without the vendor answering.
    EXPECT_TRUE(ammo_rewrite_pool().waitForDone(20000));
  }
  // Handles events still in the queue, so that a late delivery would be counted before the check
  // for zero.
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(ds.count("/chat/completions"), 1);  // not tried again
}

// The program's close reaches a rewrite that hangs while its dialog is still open: the
// call is asked to stop and waited for, and nothing is delivered.
TEST_F(AmmoRewriteTest, TheCloseStopsAHangingRewriteAndWaitsForIt) {
  test::ScriptedReply hang = test::chat_reply("迟到的答案");
  hang.hang = true;
  ds.set_default("/chat/completions", hang);
  StopRegistry registry;
  // The registry has to be current before the click, since the rewrite started by it must be found
  // by stop_all. It is a local object, so the pointer is cleared again before the test ends.
  StopRegistry::set_current(&registry);
  int delivered = 0;
  AmmoDetailDialog dlg(block(R"({"content":"x"})"), ojson::object(), nullptr, rec.ops());
  QObject::connect(&dlg, &AmmoDetailDialog::saying_generated, [&] { ++delivered; });
  dlg.btn_gen->click();
  ASSERT_TRUE(test::wait_until([&] { return ds.count("/chat/completions") == 1; }, 20000));
  // The returned list names what did not stop in time, so an empty one means the hanging call
  // ended within the limit.
  EXPECT_TRUE(registry.stop_all(QDeadlineTimer(20000)).isEmpty());
  EXPECT_EQ(ammo_rewrite_pool().activeThreadCount(), 0);
  StopRegistry::set_current(nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(ds.count("/chat/completions"), 1);
}

TEST_F(AmmoRewriteTest, CopyingAsksAndRecordsTheSendWithTheBlock) {
  // The send names the block the library holds when it is confirmed.
  install_ammo_library(std::make_shared<const ojson>(
      ojson::parse(R"({"exhibitions":{"工业/机床展":{"blocks":{"b9":{"id":"b9","content":"原文 <br> 一句"}}}}})")));
  AmmoDetailDialog dlg(block(R"({"id":"b9","content":"原文 <br> 一句"})"), ojson::parse(R"({"cid": 42, "name": "王总"})"),
                       nullptr, rec.ops());
  dlg._copy_raw();
  // The raw copy gives the stored content, with its br tag left in, unlike the text shown in the
  // box.
  EXPECT_EQ(QApplication::clipboard()->text(), "原文 <br> 一句");
  EXPECT_EQ(dlg.btn_copy_raw->text(), "✓ 已复制");
  EXPECT_TRUE(test::wait_until([&] { return dlg.btn_copy_raw->text() == "📋 复制原文"; }));

  dlg._on_saying_generated(QStringLiteral("AI 的话|||"));
  // Stands for the user's edit. The clipboard and the record get it trimmed, while the original
  // field keeps "AI 的话", so both versions are recorded.
  dlg.txt_saying->setPlainText("  我改过的话 ");
  {
    test::ModalScript script;
    script.then(answer(QStringLiteral("✅ 已发送")));
    dlg.btn_copy_saying->click();
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(QApplication::clipboard()->text(), "我改过的话");
  ASSERT_EQ(rec.sends.size(), 1u);
  // The customer is 42 from the dialog's own data, not customer 7 whom the window has open.
  EXPECT_EQ(rec.sends[0], std::make_tuple(qint64(42), QString("b9"), QString("我改过的话"), QString("sent"), QString("AI 的话")));
  EXPECT_EQ(dlg.btn_copy_saying->text(), "✓ 已复制并记录");
  EXPECT_TRUE(test::wait_until([&] { return dlg.btn_copy_saying->text() == "📋 复制话术"; }));

  // "❌ 先不发" records nothing, and the label still confirms the copy.
  {
    test::ModalScript script;
    script.then(answer(QStringLiteral("❌ 先不发")));
    dlg.btn_copy_saying->click();
  }
  // Still the one send from before: declining adds nothing to it.
  EXPECT_EQ(rec.sends.size(), 1u);
  EXPECT_EQ(dlg.btn_copy_saying->text(), "✓ 已复制并记录");
}

TEST_F(AmmoRewriteTest, WithoutACustomerOrTheSendRecordNothingIsRecorded) {
  test::LogCapture log;
  // The dialog's customer data has no cid. The window does have customer 7 open, but the send is
  // not filed under that one in its place.
  AmmoDetailDialog none(block(R"({"id":"b9","content":"x"})"), ojson::object(), nullptr, rec.ops());
  none._on_saying_generated(QStringLiteral("话|||"));
  {
    test::ModalScript script;
    script.then(answer(QStringLiteral("✅ 已发送")));
    none.btn_copy_saying->click();
  }
  EXPECT_TRUE(rec.sends.empty());
  // The reverse case: a customer is known but the window offers no way to record. The confirmed
  // send then leaves a warning in the log.
  AmmoDetailDialog bare(block(R"({"id":"b9","content":"x"})"), ojson::parse(R"({"cid": 5})"), nullptr, rec.ops(false));
  bare._on_saying_generated(QStringLiteral("话|||"));
  {
    test::ModalScript script;
    script.then(answer(QStringLiteral("✅ 已发送")));
    bare.btn_copy_saying->click();
  }
  EXPECT_TRUE(log.contains("[警告] 找不到 _execute_send_action 方法，无法记录发送动作"));
}

TEST(AmmoDetailMeta, TheRewriteSignalCarriesOneText) {
  // Both lookups give -1 when the name or the parameter type does not match, so a change to either
  // signature shows up here.
  EXPECT_GE(AmmoDetailDialog::staticMetaObject.indexOfSignal("saying_generated(QString)"), 0);
  EXPECT_GE(AmmoDetailDialog::staticMetaObject.indexOfSlot("_on_saying_generated(QString)"), 0);
}

}  // namespace
}  // namespace vm
