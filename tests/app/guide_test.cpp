// The edition guide and the first-start steps around it.
#include <QButtonGroup>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <gtest/gtest.h>

#include "app/app_main.h"
#include "widgets/click_frame.h"
#include "exhibitions/dictionaries.h"
#include "app/guide_dialog.h"
#include "app/select_industry_dialog.h"
#include "app/select_markets_dialog.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"
#include "core/settings.h"
#include "settings/legal_dialogs.h"
#include "support/log_capture.h"
#include "support/work_folder.h"

namespace vm {
namespace {

using test::ModalScript;

// Walks the edition guide and the first-start steps through their modal dialogs with scripted
// steps. A step gets the open dialog, returns false if it is not the kind it waits for, and
// otherwise acts on it and returns true. The script has to be set up before the call that opens
// the dialogs, because _on_ok, ensure_consent and ensure_edition return only after those are
// closed. The tests then compare the guide's own fields, the settings in CONFIG and the saved
// file, which can differ while the guide is still open.
ModalScript::Step expect_box(const QString& title) {
  return [title](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    EXPECT_EQ(box->windowTitle(), title);
    box->accept();
    return true;
  };
}

// Pressing a card toggles it, and the picker can open with a choice already made: 工业机械 is checked
// at the start in industry mode, so naming it here takes it away. The names must be keys of the
// picker's cards. With confirm set to false the presses still happen, but the picker is rejected.
ModalScript::Step pick_industries(const QStringList& press_these, bool confirm = true) {
  return [press_these, confirm](QWidget* w) {
    auto* d = qobject_cast<SelectIndustryDialog*>(w);
    if (!d) return false;
    for (const QString& p : press_these) test::press(d->cards.value(p));
    if (confirm) d->btn_ok->click();
    else d->reject();
    return true;
  };
}

// The given action has to close the picker itself, by its OK button or by reject, or the call that
// opened it would not return.
ModalScript::Step pick_markets(const std::function<void(SelectMarketsDialog*)>& act) {
  return [act](QWidget* w) {
    auto* d = qobject_cast<SelectMarketsDialog*>(w);
    if (!d) return false;
    act(d);
    return true;
  };
}

// The load sequence has made the settings folder by the time these run.
class GuideTest : public test::WorkFolderTest {
 protected:
  void SetUp() override { QDir().mkpath(QStringLiteral("config")); }
};

TEST_F(GuideTest, NoUsableChoiceKeepsTheGuideOpen) {
  GuideDialog g;
  EXPECT_EQ(g.windowTitle(), QStringLiteral("欢迎使用澜帆"));
  EXPECT_EQ(g.size(), QSize(560, 620));
  EXPECT_FALSE(g.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(g.btn_group->checkedButton(), nullptr);
  EXPECT_FALSE(g.radio_diy->isEnabled());
  ModalScript script;
  // Two boxes of the same title are expected, one for no choice at all and one for the disabled
  // third card.
  script.then(expect_box(QStringLiteral("请先选择销售模式"))).then(expect_box(QStringLiteral("请先选择销售模式")));
  g._on_ok();
  // A press on the third card checks its disabled button; the mode read is still empty.
  test::press(g.mode_cards.at(2));
  EXPECT_TRUE(g.radio_diy->isChecked());
  g._on_ok();
  EXPECT_TRUE(script.done());
  // A checked button is not enough: with the third card checked the mode is still empty, so the
  // guide neither accepts nor keeps any industries.
  EXPECT_TRUE(g.mode.isEmpty());
  EXPECT_TRUE(g.focus_industries.isEmpty());
  EXPECT_NE(g.result(), QDialog::Accepted);
  // A right press on a card's title checks that card too.
  test::press(g.mode_cards.at(1)->findChildren<QLabel*>().at(0), Qt::RightButton);
  EXPECT_TRUE(g.radio_ind->isChecked());
}

TEST_F(GuideTest, IndustryModeAcceptsAndWritesNoSetting) {
  test::LogCapture log;
  GuideDialog g;
  g.radio_ind->setChecked(true);
  ModalScript script;
  // The first picker is cancelled and the second confirmed, one for each call of _on_ok below.
  script.then(pick_industries({}, false)).then(pick_industries({QStringLiteral("宠物用品")}));
  g._on_ok();  // picker cancelled: the guide stays
  EXPECT_NE(g.result(), QDialog::Accepted);
  EXPECT_TRUE(g.focus_industries.isEmpty());
  g._on_ok();
  EXPECT_EQ(g.result(), QDialog::Accepted);
  EXPECT_EQ(g.mode, QStringLiteral("industry"));
  // Only 宠物用品 was pressed; 工业机械 was checked from the start and stays in the result.
  EXPECT_EQ(g.focus_industries, (QStringList{QStringLiteral("工业机械"), QStringLiteral("宠物用品")}));
  EXPECT_TRUE(log.contains(QStringLiteral("[开户] 模式二：国家由排期自动识别，无需手动选")));
  // In this mode the guide just carries the choice in its fields, and ensure_edition is what
  // stores it.
  EXPECT_FALSE(CONFIG.contains("view_mode"));
}

TEST_F(GuideTest, ProjectModeSyncsSchedulesAndStoresTheChosenMarkets) {
  test::LogCapture log;
  int syncs = 0;
  // Stands in for reading the schedules. It writes three shows and a current one each time, so a
  // second run undoes any narrowing of the list by the first.
  auto sync = [&syncs] {
    ++syncs;
    CONFIG.set("exhibitions", ojson::array({"上海展", "越南展", "青岛展"}));
    CONFIG.set("exhibition_schedules", ojson{{"上海展", "2026.11.18-11.20"}});
    CONFIG.set("current_exhibition", "越南展");
  };
  GuideDialog g(nullptr, sync);
  g.radio_proj->setChecked(true);
  ModalScript script;
  script.then(pick_industries({QStringLiteral("青食展（食材餐饮）")}))
      .then(pick_markets([](SelectMarketsDialog* d) {
        EXPECT_EQ(d->get_result(), QStringList{"越南展"});  // the current show comes preselected
        d->reject();
      }))
      .then(pick_industries({}))
      .then(pick_markets([](SelectMarketsDialog* d) {
        // Adds 上海展 to the preselected 越南展, which leaves 青岛展 as the one show not chosen.
        test::press(d->cards.value("上海展"));
        d->btn_ok->click();
      }));
  g._on_ok();
  // The market picker was cancelled: the guide stays, the edition is already set in memory.
  EXPECT_NE(g.result(), QDialog::Accepted);
  EXPECT_EQ(CONFIG.get_string("view_mode"), QStringLiteral("project"));
  EXPECT_EQ(CONFIG.get_string("current_industry"), QStringLiteral("青食展（食材餐饮）"));
  // The markets are stored only after their picker is confirmed, unlike the edition and the
  // industry, which are set before it opens.
  EXPECT_FALSE(CONFIG.contains("my_markets"));
  g._on_ok();
  ASSERT_EQ(g.result(), QDialog::Accepted);
  // The schedules are read again on every OK, also after a cancelled market picker.
  EXPECT_EQ(syncs, 2);
  // Nothing was pressed in the second industry picker, so it gave its own starting choice and not
  // the one from the first round.
  EXPECT_EQ(g.focus_industries, QStringList{QStringLiteral("居博会（建材家居）")});
  const ojson chosen = ojson::array({"上海展", "越南展"});
  // The list of shows is narrowed from three to the two chosen ones, and the current show moves
  // from 越南展 to 上海展, the first of them.
  EXPECT_EQ(CONFIG.get("exhibitions"), chosen);
  EXPECT_EQ(CONFIG.get("my_markets"), chosen);
  EXPECT_EQ(CONFIG.get("temp_markets"), ojson::object());
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("上海展"));
  EXPECT_EQ(CONFIG.get_string("host_company_name"), QStringLiteral("青柯集团"));
  EXPECT_TRUE(log.contains(QStringLiteral("[开户] 模式一市场已设：")));
  // Saved with save_config.
  const ojson saved = ojson::parse(wf.read(CONFIG_PATH).toStdString());
  EXPECT_EQ(saved["my_markets"], chosen);
}

TEST_F(GuideTest, ProjectModeWithoutShowsOrWithAFailingSyncStaysOpen) {
  test::LogCapture log;
  GuideDialog g(nullptr, [] { throw std::runtime_error("schedule file broken"); });
  g.radio_proj->setChecked(true);
  ModalScript script;
  script.then(pick_industries({})).then(expect_box(QStringLiteral("没有可用排期")));
  // The error from the sync does not leave _on_ok. It is logged and the guide goes on with the
  // settings at hand, which hold no shows here, so the box about missing schedules appears.
  g._on_ok();
  EXPECT_TRUE(script.done());
  EXPECT_NE(g.result(), QDialog::Accepted);
  EXPECT_TRUE(log.contains(QStringLiteral("[开户] 排期读取失败，使用现有配置：schedule file broken")));
}

class FirstStartTest : public GuideTest {};

TEST_F(FirstStartTest, ConsentAskedUntilGivenAndStoredOnce) {
  // Each of these stored values counts as no consent, whatever its type, so the dialog has to come
  // up in every round.
  for (const ojson& v : {ojson(false), ojson(0), ojson(""), ojson(nullptr)}) {
    CONFIG.set("legal_accepted_v1", v);
    ModalScript script;
    script.then([](QWidget* w) {
      if (!qobject_cast<LegalConsentDialog*>(w)) return false;
      static_cast<QDialog*>(w)->reject();
      return true;
    });
    // Declining ends the start with an AppStop instead of a return value, so the code after
    // ensure_consent does not run.
    EXPECT_THROW(ensure_consent(), AppStop) << v.dump();
    EXPECT_TRUE(script.done());
    EXPECT_FALSE(QFile::exists(CONFIG_PATH));  // nothing saved
  }
  // The missing key is the case of a first start, and it asks as well.
  CONFIG.erase("legal_accepted_v1");
  ModalScript script;
  script.then([](QWidget* w) {
    auto* c = qobject_cast<LegalConsentDialog*>(w);
    if (!c) return false;
    c->btn_agree->click();
    c->btn_continue->click();
    return true;
  });
  ensure_consent();
  EXPECT_EQ(CONFIG.get("legal_accepted_v1"), ojson(true));
  EXPECT_EQ(ojson::parse(wf.read(CONFIG_PATH).toStdString())["legal_accepted_v1"], ojson(true));
  // The script has no step left, so a dialog opened here would find nobody to close it.
  ensure_consent();  // given: no dialog
}

TEST_F(FirstStartTest, GuideDismissedStopsWithZeroAndTheChoiceIsStoredOtherwise) {
  StartupHooks hooks;
  {
    ModalScript script;
    script.then([](QWidget* w) {
      if (!qobject_cast<GuideDialog*>(w)) return false;
      static_cast<QDialog*>(w)->reject();  // Escape
      return true;
    });
    // Caught by hand because the exit code inside the exception is checked: dismissing the guide
    // is a normal end, not an error.
    try {
      ensure_edition(hooks);
      ADD_FAILURE() << "no stop";
    } catch (const AppStop& s) {
      EXPECT_EQ(s.exit_code, 0);
    }
    EXPECT_FALSE(CONFIG.contains("view_mode"));
  }
  int lantour = 0;
  hooks.sync_schedules_from_lantour = [&] { ++lantour; };
  hooks.load_matrix_dict = [] { return ojson{{"industries", {{"宠物用品", ojson::object()}}}, {"exhibition_batches", ojson::array()}}; };
  ModalScript script;
  script
      .then([](QWidget* w) {
        auto* g = qobject_cast<GuideDialog*>(w);
        if (!g) return false;
        g->radio_ind->setChecked(true);
        // _on_ok opens the industry picker and waits for it. Called directly it would block inside
        // this step; the timer runs it after the step has returned, so the script can move on to
        // the picker.
        QTimer::singleShot(0, g, &GuideDialog::_on_ok);
        return true;
      })
      .then(pick_industries({QStringLiteral("工业机械"), QStringLiteral("宠物用品")}));
  ensure_edition(hooks);
  EXPECT_EQ(CONFIG.get_string("view_mode"), QStringLiteral("industry"));
  EXPECT_EQ(CONFIG.get("focus_industries"), ojson::array({"宠物用品"}));
  EXPECT_EQ(CONFIG.get_string("current_industry"), QStringLiteral("宠物用品"));
  EXPECT_EQ(CONFIG.get_string("host_company_name"), QStringLiteral("岚途汇展"));
  EXPECT_EQ(lantour, 1);
  EXPECT_TRUE((*MATRIX_DICT())["industries"].contains("宠物用品"));
  // Industry mode fills the matrix dictionary from its hook, while the show dictionary stays at
  // its empty form.
  EXPECT_EQ((*INDUSTRY_DICT()), empty_show_dict());
  EXPECT_EQ(ojson::parse(wf.read(CONFIG_PATH).toStdString())["view_mode"], "industry");
  // A stored view_mode ends the call early, which the unchanged sync count confirms.
  ensure_edition(hooks);  // set: no guide, no second sync
  EXPECT_EQ(lantour, 1);
}

// The guide's first steps save the edition on the way; backing out of the guide puts the
// settings back, so the next start asks again.
TEST_F(FirstStartTest, AGuideBackedOutOfInProjectModeLeavesTheSettingsAsTheyWere) {
  CONFIG.set("legal_accepted_v1", true);
  // Puts a settings file on disk first, so that the file and the settings in memory both have a
  // known state to return to.
  save_config(CONFIG);
  const QByteArray file_before = wf.read(CONFIG_PATH);
  const ojson before = CONFIG.snapshot();
  StartupHooks hooks;
  hooks.sync_schedules_from_qingke = [] {
    // The schedule sync saves the settings it changes.
    CONFIG.set("exhibitions", ojson::array({"上海展"}));
    // Writes the half-made choice to disk while the guide is still open. Restoring only the
    // settings in memory would leave this behind for the next start.
    save_config(CONFIG);
  };
  // The dialogs come in this order: guide, industry picker, market picker, and the guide again,
  // still open after the market picker was cancelled.
  ModalScript script;
  script
      .then([](QWidget* w) {
        auto* g = qobject_cast<GuideDialog*>(w);
        if (!g) return false;
        g->radio_proj->setChecked(true);
        QTimer::singleShot(0, g, &GuideDialog::_on_ok);
        return true;
      })
      .then(pick_industries({QStringLiteral("青食展（食材餐饮）")}))
      .then(pick_markets([](SelectMarketsDialog* d) { d->reject(); }))
      .then([](QWidget* w) {
        if (!qobject_cast<GuideDialog*>(w)) return false;
        static_cast<QDialog*>(w)->reject();  // Escape
        return true;
      });
  EXPECT_THROW(ensure_edition(hooks), AppStop);
  EXPECT_TRUE(script.done());
  EXPECT_EQ(CONFIG.snapshot(), before);
  const ojson saved = ojson::parse(wf.read(CONFIG_PATH).toStdString());
  // A missing view_mode is read as an empty text here, so an absent and an empty value both pass.
  EXPECT_FALSE(json_truthy(saved.value("view_mode", ojson(""))));
  EXPECT_FALSE(saved.contains("exhibitions") && saved["exhibitions"] == ojson::array({"上海展"}));
  // Compared as parsed JSON, so the file may be written anew as long as its content is the same.
  EXPECT_EQ(ojson::parse(file_before.toStdString()), saved);
}

}  // namespace
}  // namespace vm
