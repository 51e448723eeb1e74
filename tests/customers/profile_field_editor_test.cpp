// Editing a profile field by hand: the dialogs driven by a script, the stored values,
// the lock flags and timeline entries, the cooperation linkage and what the window is
// asked to do afterwards.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "customers/profile_field_editor.h"
#include "print_qstring.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/choice_dialog.h"
#include "widgets/edit_message_dialog.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"

namespace vm {
namespace {

using test::ModalScript;

// Script steps for the editor's dialogs.
ModalScript::Step pick(const QString& entry, QString* opened_on = nullptr) {
  // The returned step answers false for a widget of another type and true once it has acted, and
  // the other helpers below follow the same contract. Capture is by value, because the step runs
  // after this function has returned. An entry the combo does not list makes findText give -1,
  // which clears the selection instead of choosing a neighbour.
  return [=](QWidget* w) {
    auto* d = qobject_cast<ChoiceDialog*>(w);
    if (!d) return false;
    if (opened_on) *opened_on = d->combo->currentText();
    d->combo->setCurrentIndex(d->combo->findText(entry));
    d->_on_ok();
    return true;
  };
}
// The text goes in raw, with its spaces, dashes or full-width digits, so any clean-up seen in the
// stored value was done by the code under test.
ModalScript::Step type_line(const QString& text) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<SimpleInputDialog*>(w);
    if (!d) return false;
    d->input->setText(text);
    d->_on_ok();
    return true;
  };
}
// The text is set only when it differs from what the dialog already shows, so a step repeating the
// current text leaves the edit box untouched. Rejecting a changed text can bring up a further box,
// which needs its own step in the script.
ModalScript::Step note(const QString& text, bool ok) {
  return [=](QWidget* w) {
    auto* d = qobject_cast<EditMessageDialog*>(w);
    if (!d) return false;
    if (d->text_edit->toPlainText() != text) d->text_edit->setPlainText(text);
    ok ? d->accept() : d->reject();
    return true;
  };
}
// Matching on the title as well as the type keeps the step from answering a different message box.
// A box without a cancel button is closed through OK even when ok is false, since there is nothing
// else to click.
ModalScript::Step box(const QString& title, bool ok, QString* seen = nullptr) {
  return [=](QWidget* w) {
    auto* b = qobject_cast<MsgBox*>(w);
    if (!b || b->windowTitle() != title) return false;
    if (seen) *seen = b->text_lbl->text();
    ok || !b->btn_cancel ? b->btn_ok->click() : b->btn_cancel->click();
    return true;
  };
}
// Fits any QDialog, so a script can dismiss whichever dialog the field opens.
ModalScript::Step cancel() {
  return [](QWidget* w) {
    auto* d = qobject_cast<QDialog*>(w);
    if (!d) return false;
    d->reject();
    return true;
  };
}

class FieldEditorTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // The cooperation entry ends with the name of the current exhibition, so it is fixed here and
    // expected again as 合作达成｜汉诺威工业展.
    CONFIG.set("current_exhibition", ojson("汉诺威工业展"));
    top = new QLabel(QStringLiteral("张三 · 甲"), &window);
    bar = new QWidget(&window);
    // The parent window is not shown, so isVisible() would be false either way. show() clears the
    // bar's own hidden flag, which isHidden() reports, and so a later hide can be detected.
    bar->show();
    // Tests change tab and current after this point and expect the editor to act on the new
    // values, so both must outlive it.
    editor = std::make_unique<ProfileFieldEditor>(&window, current, tab, top, bar);
    FieldEditorHooks& h = editor->hooks;
    // No customer is written as 0, which is why leaving a customer shows up below as "refresh 0".
    h._refresh_all_ui = [this](const CustomerId& cid) { calls << QStringLiteral("refresh %1").arg(cid ? *cid : 0); };
    h.select_customer_by_id = [this](qint64 cid) { calls << QStringLiteral("select %1").arg(cid); };
    h._show_welcome = [this] { calls << QStringLiteral("welcome"); };
    h._clear_profile = [this] { calls << QStringLiteral("clear"); };
    h._schedule_sync_local_json = [this](qint64 cid) { calls << QStringLiteral("snapshot %1").arg(cid); };
    h.show_toast = [this](const QString& t) { calls << QStringLiteral("toast ") + t; };
  }
  // The editor goes first, while the fixture beneath it is still set up. Left to the unique_ptr,
  // it would be destroyed only after the base TearDown had run.
  void TearDown() override {
    editor.reset();
    RecordsDbTest::TearDown();
  }
  // Adds a new customer and makes it the current one, as if the user had just opened it.
  qint64 open(const CustomerFields& fields) {
    const qint64 cid = add_customer(fields);
    set_customer(current, QVariant(cid));
    return cid;
  }
  // The script must be built before this call, because the dialogs run inside it. Checking done()
  // afterwards catches an expected dialog that did not appear.
  void edit(const QString& key, ModalScript& script) {
    editor->_edit_customer_field(key);
    EXPECT_TRUE(script.done()) << key.toStdString();
  }
  // The column name is spliced into the SQL because a placeholder can stand only for a value. NULL
  // reads as an empty string, so the two cannot be told apart here.
  QString col(qint64 cid, const char* c) {
    return text(QStringLiteral("SELECT COALESCE(%1, '') FROM customers WHERE id = ?").arg(QLatin1String(c)), {cid});
  }
  // One string per timeline entry, oldest first, with type and content joined by a full-width
  // colon, for example 手动修改：姓名 改为 李四.
  QStringList events(qint64 cid) {
    return column(QStringLiteral("SELECT event_type || '：' || content FROM customer_events WHERE customer_id = ? ORDER BY id"), {cid});
  }

  QWidget window;
  QLabel* top = nullptr;
  QWidget* bar = nullptr;
  CustomerId current;
  QString tab = QStringLiteral("all");
  std::unique_ptr<ProfileFieldEditor> editor;
  QStringList calls;
};

TEST_F(FieldEditorTest, EachFieldStoresItsValueWithTheRightEventsAndFlags) {
  struct Case {
    const char* what;
    QString key;
    CustomerFields stored;
    std::function<ModalScript::Step()> step;
    const char* column;
    QString value;
    QStringList events;
    QString grade_locked;
  };
  // The phone rows show that dashes, spaces and full-width digits are normalised before storing:
  // 138-0000 0000 becomes 13800000000. Blank input clears the number and is logged as 已清空. In the
  // unlisted product line row the dialog already opens on 未分类, yet accepting it counts as a
  // change, because the stored value is 不存在的线. Choosing a grade by hand is the one edit here that
  // sets grade_locked.
  const std::vector<Case> cases = {
      {"status", "status", {{"status", "跟进中"}}, [] { return pick("需激活"); }, "status", "需激活", {"状态变更：状态 改为 需激活"}, "0"},
      {"grade to C", "grade", {{"customer_grade", "B"}}, [] { return pick("C类（死单暂缓）"); }, "customer_grade", "C", {"状态变更：等级 改为 C"}, "1"},
      {"name trimmed", "name", {{"name", "张三"}}, [] { return type_line("  李四 \n"); }, "name", "李四", {"手动修改：姓名 改为 李四"}, "0"},
      {"full name", "full_name", {}, [] { return type_line("宁波甲机械有限公司"); }, "full_name", "宁波甲机械有限公司", {"手动修改：公司全称 改为 宁波甲机械有限公司"}, "0"},
      {"registration", "registration", {}, [] { return type_line("浙江 宁波"); }, "registration", "浙江 宁波", {"手动修改：注册地 改为 浙江 宁波"}, "0"},
      {"phone with dashes", "phone", {}, [] { return type_line("138-0000 0000"); }, "phone", "13800000000", {"手动修改：联系电话 改为 13800000000"}, "0"},
      {"full-width phone", "phone", {}, [] { return type_line("１３８００００００００"); }, "phone", "13800000000", {"手动修改：联系电话 改为 13800000000"}, "0"},
      {"phone cleared", "phone", {{"phone", "13800000000"}}, [] { return type_line("  "); }, "phone", "", {"手动修改：联系电话 已清空"}, "0"},
      {"unlisted product line", "product_line", {{"product_line", "不存在的线"}}, [] { return pick("未分类"); }, "product_line", "未分类", {"手动修改：产品线 改为 未分类"}, "0"},
      {"note trimmed", "note", {}, [] { return note("\n 下周回访 \n\n", true); }, "note", "下周回访", {"手动修改：备注 改为 下周回访"}, "0"},
      {"focus", "focus", {}, [] { return note("价格", true); }, "focus", "价格", {"手动修改：关注点 改为 价格"}, "0"},
  };
  // Each case adds its own customer, so its event list holds nothing from earlier cases. The calls
  // list is shared and has to be emptied by hand.
  for (const Case& c : cases) {
    calls.clear();
    const qint64 cid = open(c.stored);
    ModalScript script;
    script.then(c.step());
    edit(c.key, script);
    EXPECT_EQ(col(cid, c.column), c.value) << c.what;
    EXPECT_EQ(events(cid), c.events) << c.what;
    EXPECT_EQ(col(cid, "grade_locked"), c.grade_locked) << c.what;
    // A successful edit queues the snapshot first, then refreshes the lists, then selects the
    // customer again.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("snapshot %1").arg(cid), QStringLiteral("refresh %1").arg(cid),
                                  QStringLiteral("select %1").arg(cid)}))
        << c.what;
  }
}

TEST_F(FieldEditorTest, ChoicesOpenOnTheStoredValueOrTheirDefault) {
  struct Case {
    QString key;
    CustomerFields stored;
    QString opens_on;
  };
  // A blank or unlisted status falls back to 待破冰, and an unlisted product line to 未分类. Grades are
  // matched loosely: b and B类 both open on the B entry, and so does an empty grade.
  const std::vector<Case> cases = {
      {"status", {{"status", ""}}, "待破冰"},
      {"status", {{"status", "乱写"}}, "待破冰"},
      {"status", {{"status", "休眠"}}, "休眠"},
      {"grade", {{"customer_grade", "B"}}, "B类（观望跟进）"},
      {"grade", {{"customer_grade", "b"}}, "B类（观望跟进）"},
      {"grade", {{"customer_grade", "B类"}}, "B类（观望跟进）"},
      {"grade", {{"customer_grade", ""}}, "B类（观望跟进）"},
      {"grade", {{"customer_grade", "A"}}, "A类（高潜必拿）"},
      {"grade", {{"customer_grade", "C"}}, "C类（死单暂缓）"},
      {"product_line", {{"product_line", "乱写"}}, "未分类"},
  };
  for (const Case& c : cases) {
    open(c.stored);
    QString seen;
    ModalScript script;
    // Reads the preselected entry and rejects the dialog, so nothing is written and calls must
    // still be empty after the loop.
    script.then([&](QWidget* w) {
      auto* d = qobject_cast<ChoiceDialog*>(w);
      if (!d) return false;
      seen = d->combo->currentText();
      d->reject();
      return true;
    });
    edit(c.key, script);
    EXPECT_EQ(seen, c.opens_on) << c.key.toStdString() << " " << c.stored.front().second.toString().toStdString();
  }
  EXPECT_TRUE(calls.isEmpty());
}

TEST_F(FieldEditorTest, CancelUnchangedOrRefusedPhoneWriteAndRefreshNothing) {
  const qint64 cid = open({{"status", "跟进中"}, {"phone", "13900000000"}, {"name", "张三"}, {"note", "旧"}});
  struct Case {
    const char* what;
    QString key;
    std::vector<ModalScript::Step> steps;
  };
  QString warned;
  // 12800000000 has the right length but is refused for its second digit, with the same warning as
  // a wrong length. The unchanged note differs from the stored one only by outer spaces, so
  // cancelling it must not raise the 放弃修改 box: its script has no step for one.
  const std::vector<Case> cases = {
      {"cancelled choice", "status", {cancel()}},
      {"same choice", "status", {pick("跟进中")}},
      {"same text", "name", {type_line(" 张三 ")}},
      {"second digit 2", "phone", {type_line("12800000000"), box("格式错误", true, &warned)}},
      {"ten digits", "phone", {type_line("1380000000"), box("格式错误", true)}},
      {"twelve digits", "phone", {type_line("138000000001"), box("格式错误", true)}},
      {"note cancelled unchanged", "note", {note(" 旧 ", false)}},
      {"note changed, dropped", "note", {note("新", false), box("放弃修改", true)}},
  };
  test::LogCapture log;
  // All cases share one customer, because none of them may change it. A write by one case would
  // also break the checks that follow.
  for (const Case& c : cases) {
    ModalScript script;
    for (const auto& s : c.steps) script.then(s);
    edit(c.key, script);
    EXPECT_EQ(col(cid, "phone"), QStringLiteral("13900000000")) << c.what;
    EXPECT_EQ(col(cid, "note"), QStringLiteral("旧")) << c.what;
  }
  EXPECT_EQ(warned, QStringLiteral("您输入的手机号格式不正确（必须为11位数字）！"));
  EXPECT_TRUE(calls.isEmpty());
  EXPECT_TRUE(events(cid).isEmpty());
  EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(FieldEditorTest, DroppingANoteCanBeTakenBackAndSaved) {
  const qint64 cid = open({{"note", "旧"}});
  ModalScript script;
  // Cancelling the 放弃修改 box leads back to the note dialog, where the third step accepts the text
  // and it is saved.
  script.then(note("新的备注", false)).then(box("放弃修改", false)).then(note("新的备注", true));
  edit(QStringLiteral("note"), script);
  EXPECT_EQ(col(cid, "note"), QStringLiteral("新的备注"));
}

TEST_F(FieldEditorTest, CooperationRaisesFreeTemperatureAndGradeOnce) {
  struct Case {
    const char* what;
    CustomerFields stored;
    QString temperature, grade, temperature_locked, grade_locked, change;
  };
  // Temperature rises to 热 unless it is locked or already 熟, and grade rises to A unless it is
  // locked. Raising the grade also sets grade_locked, while raising the temperature leaves
  // temperature_locked alone. With 温 and B both parts move and both appear in brackets; with 熟 and
  // A nothing moves, so the brackets disappear and the grade stays unlocked. A stored c is
  // reported as C.
  const std::vector<Case> cases = {
      {"warm and B", {{"temperature", "温"}, {"customer_grade", "B"}}, "热", "A", "0", "1", "状态 改为 合作客户（温度 温→热，等级 B→A）"},
      {"ripe and A", {{"temperature", "熟"}, {"customer_grade", "A"}}, "熟", "A", "0", "0", "状态 改为 合作客户"},
      {"empty temperature, lower-case c", {{"temperature", ""}, {"customer_grade", "c"}}, "热", "A", "0", "1", "状态 改为 合作客户（温度 →热，等级 C→A）"},
      {"locked temperature", {{"temperature", "凉"}, {"temperature_locked", 1}, {"customer_grade", "B"}}, "凉", "A", "1", "1", "状态 改为 合作客户（等级 B→A）"},
      {"locked grade", {{"temperature", "冰"}, {"customer_grade", "C"}, {"grade_locked", 1}}, "热", "C", "0", "1", "状态 改为 合作客户（温度 冰→热）"},
  };
  for (const Case& c : cases) {
    calls.clear();
    CustomerFields f = c.stored;
    f.push_back({"status", "跟进中"});
    const qint64 cid = open(f);
    ModalScript script;
    script.then(pick("合作客户"));
    edit(QStringLiteral("status"), script);
    EXPECT_EQ(col(cid, "temperature"), c.temperature) << c.what;
    EXPECT_EQ(col(cid, "customer_grade"), c.grade) << c.what;
    EXPECT_EQ(col(cid, "temperature_locked"), c.temperature_locked) << c.what;
    EXPECT_EQ(col(cid, "grade_locked"), c.grade_locked) << c.what;
    // The cooperation entry must come before the status change that caused it.
    EXPECT_EQ(events(cid), (QStringList{"合作达成：合作达成｜汉诺威工业展", "状态变更：" + c.change})) << c.what;
    // mid(1) skips the first request, so only the closing refresh and selection are compared.
    EXPECT_EQ(calls.mid(1), (QStringList{QStringLiteral("refresh %1").arg(cid), QStringLiteral("select %1").arg(cid)})) << c.what;
  }

  // A second time at the same show: no second cooperation entry.
  const qint64 cid = open({{"status", "合作客户"}, {"temperature", "熟"}, {"customer_grade", "A"}});
  // Moves the status away and back again, then counts the cooperation entries for this customer.
  for (const char* s : {"需激活", "合作客户"}) {
    ModalScript script;
    script.then(pick(QString::fromUtf8(s)));
    edit(QStringLiteral("status"), script);
  }
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_events WHERE customer_id = ? AND event_type = '合作达成'"), {cid}), 1);
}

// Runs both statuses under both filters, four combinations in all. The customer stays open only
// under coop.
TEST_F(FieldEditorTest, DormantOrClosedLeavesTheWindowOutsideTheCooperationTab) {
  for (const char* status : {"休眠", "已关闭"}) {
    for (const char* filter : {"all", "coop"}) {
      calls.clear();
      tab = QString::fromUtf8(filter);
      const qint64 cid = open({{"status", "跟进中"}});
      // The title and the bar are restored for each round, because a round under "all" empties the
      // one and hides the other.
      top->setText(QStringLiteral("张三 · 甲"));
      bar->show();
      ModalScript script;
      script.then(pick(QString::fromUtf8(status)));
      edit(QStringLiteral("status"), script);
      EXPECT_EQ(col(cid, "status"), QString::fromUtf8(status));
      const QString snap = QStringLiteral("snapshot %1").arg(cid);
      if (tab == QLatin1String("coop")) {
        EXPECT_EQ(current, CustomerId(cid));
        EXPECT_EQ(calls, (QStringList{snap, QStringLiteral("refresh %1").arg(cid), QStringLiteral("select %1").arg(cid)}));
      } else {
        // Under "all" the customer is let go: title emptied, bar hidden, and the refresh made with
        // no customer. No selection follows, since that would open the customer again.
        EXPECT_EQ(current, NO_CUSTOMER);
        EXPECT_TRUE(top->text().isEmpty());
        EXPECT_TRUE(bar->isHidden());
        EXPECT_EQ(calls, (QStringList{snap, "welcome", "clear", "refresh 0",
                                      QStringLiteral("toast 客户已标记为【%1】并移出当前视野").arg(QString::fromUtf8(status))}));
      }
    }
  }
}

TEST_F(FieldEditorTest, FailedSaveOnlyLogsQueuesTheSnapshotAndRefreshesOnTheCustomer) {
  // The triggers fire on UPDATE only, so open() can still insert its customers. Two are needed,
  // one for the status edits and one for the grade edit at the end.
  conn()->execute(QStringLiteral("CREATE TRIGGER refuse_status BEFORE UPDATE OF status ON customers "
                                 "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  conn()->execute(QStringLiteral("CREATE TRIGGER refuse_grade BEFORE UPDATE OF customer_grade ON customers "
                                 "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
  // Committed before the edits, so that rolling back a failed edit does not take the triggers with
  // it.
  conn()->commit();
  for (const char* status : {"合作客户", "休眠"}) {
    calls.clear();
    const qint64 cid = open({{"status", "跟进中"}, {"temperature", "温"}, {"customer_grade", "B"}});
    test::LogCapture log;
    ModalScript script;
    script.then(pick(QString::fromUtf8(status)));
    edit(QStringLiteral("status"), script);
    EXPECT_TRUE(log.contains(QStringLiteral("[档案编辑失败] "))) << status;
    // The edit stands or falls as a whole. Cooperation would also raise 温 to 热 and add entries,
    // but once the status is refused none of that may remain.
    EXPECT_EQ(col(cid, "status"), QStringLiteral("跟进中"));
    EXPECT_EQ(col(cid, "temperature"), QStringLiteral("温"));
    EXPECT_TRUE(events(cid).isEmpty()) << events(cid).join(' ').toStdString();
    // Even 休眠 under the "all" filter keeps the customer open here, because the status was not
    // stored. The snapshot is still queued.
    EXPECT_EQ(current, CustomerId(cid));
    EXPECT_EQ(calls, (QStringList{QStringLiteral("snapshot %1").arg(cid), QStringLiteral("refresh %1").arg(cid),
                                  QStringLiteral("select %1").arg(cid)}))
        << status;
  }
  const qint64 cid = open({{"customer_grade", "B"}});
  ModalScript script;
  script.then(pick("A类（高潜必拿）"));
  edit(QStringLiteral("grade"), script);
  // The lock must not be set when the grade it protects was refused.
  EXPECT_EQ(col(cid, "grade_locked"), QStringLiteral("0"));
  EXPECT_TRUE(events(cid).isEmpty());
}

TEST_F(FieldEditorTest, EditKeepsItsCustomerWhenAnotherOpensMeanwhile) {
  const qint64 first = open({{"name", "张三"}});
  const qint64 other = add_customer({{"name", "王五"}});
  ModalScript script;
  script.then([&](QWidget* w) {
    auto* d = qobject_cast<SimpleInputDialog*>(w);
    if (!d) return false;
    // Switches the current customer while the dialog is open. The edit has to use the id it
    // started with, not read current again after the dialog closes.
    set_customer(current, QVariant(other));  // the user opened another customer meanwhile
    d->input->setText(QStringLiteral("李四"));
    d->_on_ok();
    return true;
  });
  edit(QStringLiteral("name"), script);
  EXPECT_EQ(col(first, "name"), QStringLiteral("李四"));
  EXPECT_EQ(col(other, "name"), QStringLiteral("王五"));
  // The last request selects the customer that was edited, not the one opened in between.
  EXPECT_EQ(calls.last(), QStringLiteral("select %1").arg(first));
}

TEST_F(FieldEditorTest, NothingOpenOrIntelModeOpensNoDialog) {
  // An invalid QVariant stands for no open customer, and INTEL_MODE_CID for a mode in which no
  // customer can be edited. No script is running, so a modal dialog would have nothing to answer
  // it.
  for (const QVariant& v : {QVariant(), QVariant(INTEL_MODE_CID)}) {
    set_customer(current, v);
    editor->_edit_customer_field(QStringLiteral("status"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
  EXPECT_TRUE(calls.isEmpty());
}

}  // namespace
}  // namespace vm
