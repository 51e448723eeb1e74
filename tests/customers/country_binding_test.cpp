// The industry edition's country binding of a customer: the plain write and read, the
// options of the organizer's schedule, the picker and the menu form, on a database made
// by the schema run and a small schedule file, offscreen, dialogs driven by a script.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "core/config_tables.h"
#include "customers/country_binding.h"
#include "customers/country_pick_dialog.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/org_schedules.h"
#include "print_qstring.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"

namespace vm {
namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// The schedule of the industry edition: 家居 with shows in Vietnam, Brazil (a later
// quarter), Thailand, and a domestic one.
const char* kSchedule = R"({"industries": {"家居建材": {"events": [
  {"name": "2026越南家居展", "date": "2026.05.10-05.12"},
  {"name": "2026巴西家居展", "date": "2026.08.20-08.22"},
  {"name": "2026泰国家居展", "date": "2026.05.20-05.22"},
  {"name": "2026上海家居展", "date": "2026.05.01-05.03"}]}}})";

// Puts a small schedule and a fixed day under the binding, so the options and their quarters are
// the same on each run. The hooks record the render, the tree refresh and the toast in the order
// they happen.
class CountryBindingTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    // The schedule is stored encoded beside its plain path, with ".bin" added. The caches are
    // emptied after the write, as a schedule loaded earlier would otherwise still be used.
    wf.write(LANTOUR_SCHEDULE_PATH + QStringLiteral(".bin"), encode_cfg_twin(QString::fromUtf8(kSchedule)).toUtf8());
    _reset_schedule_caches();
    // On this day the nearest show is the Vietnamese one in May, which makes the second quarter
    // the base: 泰国 can be chosen and 巴西, in August, cannot.
    set_exh_today(QDate(2026, 4, 1));
    CONFIG.set("view_mode", "industry");
    binding = std::make_unique<CountryBinding>(cur, &window);
    binding->hooks._render_profile_exhibition = [this](qint64 cid) { calls << "render:" + QString::number(cid); };
    binding->hooks._refresh_tree_by_mode = [this](const QString&) { calls << "tree"; };
    binding->hooks.show_toast = [this](const QString& t) { calls << "toast:" + t; };
  }
  void TearDown() override {
    binding.reset();
    // The fixed day and the cached schedule are held outside the fixture, so both are dropped here
    // before another test reads them.
    set_exh_today(std::nullopt);
    _reset_schedule_caches();
    RecordsDbTest::TearDown();
  }
  qint64 add(const char* ex_ids, const char* industry = "家居建材") {
    return add_customer({{Q("name"), Q("客户")}, {Q("industry"), Q(industry)}, {Q("exhibition_ids"), Q(ex_ids)}});
  }
  QString stored(qint64 cid) { return text(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {cid}); }
  // Sorted by name, so a comparison does not depend on the order in which the rows were written.
  QStringList links(qint64 cid) {
    return column(QStringLiteral("SELECT exhibition_name FROM customer_exhibitions WHERE customer_id = ? ORDER BY 1"), {cid});
  }
  // Every later write of customers fails.
  void break_writes() {
    auto c = conn();
    // The trigger covers UPDATE alone: customers can still be added and read, and the failure
    // comes at the moment the binding is stored.
    c->execute(QStringLiteral("CREATE TRIGGER no_writes BEFORE UPDATE ON customers BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    c->commit();
  }
  // Ticks the countries in the picker and ends it with the named button.
  static test::ModalScript::Step picker(QStringList tick, const char* button) {
    return [tick, button](QWidget* w) {
      auto* dlg = qobject_cast<CountryPickDialog*>(w);
      if (!dlg) return false;
      for (auto it = dlg->_boxes.cbegin(); it != dlg->_boxes.cend(); ++it)
        if (it.value()->isEnabled()) it.value()->setChecked(tick.contains(it.key()));
      QPushButton* b = QString::fromUtf8(button) == "ok"      ? dlg->btn_ok
                       : QString::fromUtf8(button) == "clear" ? dlg->btn_clear
                                                              : dlg->btn_cancel;
      b->click();
      return true;
    };
  }

  QWidget window;
  CustomerId cur;
  QStringList calls;
  std::unique_ptr<CountryBinding> binding;
};

TEST_F(CountryBindingTest, SaveStoresTheListAsGivenAndSaysWhetherItStored) {
  const qint64 id = add("");
  struct Case {
    QStringList list;
    const char* want;
  };
  // Empty names are dropped, while duplicates and a leading blank are stored as given. An empty
  // list writes a blank text, which counts as stored.
  for (const Case& c : std::vector<Case>{{{Q("2026越南家居展"), "", Q("2026巴西家居展")}, "2026越南家居展,2026巴西家居展"},
                                         {{Q("2026越南家居展"), Q("2026越南家居展")}, "2026越南家居展,2026越南家居展"},
                                         {{Q(" 2026泰国家居展")}, " 2026泰国家居展"},
                                         {{}, ""}}) {
    EXPECT_TRUE(binding->_save_customer_ex_ids(id, c.list));
    EXPECT_EQ(stored(id), Q(c.want));
    EXPECT_EQ(binding->_ex_ids_for_customer(id), Q(c.want));
  }
  EXPECT_TRUE(links(id).isEmpty());
  binding->_save_customer_ex_ids(id, {Q("2026越南家居展"), Q("2026越南家居展")});
  // The text column keeps the show twice, but the link table holds it once.
  EXPECT_EQ(links(id), QStringList{Q("2026越南家居展")});
  EXPECT_EQ(binding->_ex_ids_for_customer(9999), QString());

  break_writes();
  test::LogCapture log;
  EXPECT_FALSE(binding->_save_customer_ex_ids(id, {Q("2026巴西家居展")}));
  EXPECT_TRUE(log.contains(Q("[当前国] 保存失败 ")));
  // The failed write leaves the old text whole, so the caller can go on with the binding it had.
  EXPECT_EQ(stored(id), Q("2026越南家居展,2026越南家居展"));
}

TEST_F(CountryBindingTest, OptionsFollowTheCustomersIndustryAndCountriesItsBinding) {
  const qint64 id = add("2026迪拜展, ,阿联酋建材展,2026上海家居展,2026越南家居展 ");
  // The Dubai show, the blank piece and the Shanghai show name no country on offer; the last show
  // is found despite its trailing blank.
  EXPECT_EQ(binding->_countries_for_customer(id), (QStringList{Q("阿联酋"), Q("越南")}));
  const auto opts = binding->_country_options_for_customer(id);
  // The options come from the industry's schedule and not from the binding. The Shanghai show is
  // domestic, which leaves three, ordered by date: 越南, 泰国, 巴西.
  ASSERT_EQ(opts.size(), 3u);
  EXPECT_EQ(opts[0].country, Q("越南"));
  EXPECT_TRUE(opts[1].selectable);  // 泰国, the same quarter
  EXPECT_EQ(opts[2].q_label, Q("2026年Q3"));
  EXPECT_FALSE(opts[2].selectable);
  CONFIG.set("current_industry", "家居");
  EXPECT_EQ(binding->_country_options_for_customer(add("", "")).size(), 3u);  // no industry of its own
  CONFIG.set("current_industry", "");
  // With a blank industry on the customer and in the settings there is nothing to look up, so the
  // list is empty.
  EXPECT_TRUE(binding->_country_options_for_customer(add("", "")).empty());
}

TEST_F(CountryBindingTest, AFailedSaveIsNotAnnouncedAsAnUpdate) {
  const qint64 id = add("2026越南家居展");
  set_customer(cur, QVariant(id));
  break_writes();
  test::ModalScript script;
  // The step is set up before the picker opens, because the call returns only after the dialog has
  // ended. It adds 泰国 to the selection, so there is a change to store.
  script.then(picker({Q("越南"), Q("泰国")}, "ok"));
  binding->_open_country_picker();
  EXPECT_TRUE(script.done());
  EXPECT_EQ(stored(id), Q("2026越南家居展"));
  EXPECT_FALSE(calls.contains(Q("toast:已更新国家绑定"))) << calls.join('|').toStdString();
  EXPECT_TRUE(calls.contains(Q("toast:国家绑定保存失败，请重试")));
}

TEST_F(CountryBindingTest, PickerDecidesTheOfferedCountriesAndKeepsTheOthers) {
  struct Case {
    const char* before;
    QStringList tick;
    const char* button;
    const char* after;
    const char* toast;  // "" : none
  };
  // Confirming with no ticks removes the shows of the offered countries, which here is all of
  // them. The clear button goes further: it ignores the ticks and also drops the Dubai show, which
  // confirming would have kept.
  const std::vector<Case> cases = {
      // An older show of an offered country is replaced; a show of a country without an
      // option and one without a country stay in front.
      {"2025越南家居展,2026迪拜展 , ,上海展", {Q("越南"), Q("泰国")}, "ok",
       "2026迪拜展,上海展,2026越南家居展,2026泰国家居展", "toast:已更新国家绑定"},
      {"2026越南家居展,2026泰国家居展", {}, "ok", "", "toast:已清空国家绑定"},
      {"2026越南家居展,2026迪拜展", {Q("越南")}, "clear", "", "toast:已清空国家绑定"},
      {"2026越南家居展", {}, "cancel", "2026越南家居展", ""},
  };
  for (const Case& c : cases) {
    const qint64 id = add(c.before);
    set_customer(cur, QVariant(id));
    calls.clear();
    test::ModalScript script;
    script.then(picker(c.tick, c.button));
    binding->_open_country_picker();
    EXPECT_TRUE(script.done()) << c.before;
    EXPECT_EQ(stored(id), Q(c.after)) << c.before;
    // After a change the profile is rendered first, then the tree, then the toast appears.
    // Cancelling does none of this.
    const QStringList want = *c.toast ? QStringList{"render:" + QString::number(id), "tree", Q(c.toast)} : QStringList{};
    EXPECT_EQ(calls, want) << c.before;
  }
}

TEST_F(CountryBindingTest, ReleaseOpensThePickerOnlyForTheLeftButtonAndOnlyWithOptions) {
  int dialogs = 0;
  test::ModalScript script;
  // Two steps for the two releases that should open the dialog: the left button and the null event
  // at the end. Rejecting the dialog stores nothing, so calls stays empty.
  for (int i = 0; i < 2; ++i)
    script.then([&](QWidget* w) {
      if (!qobject_cast<CountryPickDialog*>(w)) return false;
      ++dialogs;
      static_cast<QDialog*>(w)->reject();
      return true;
    });
  binding->_on_country_capsule_release(nullptr);  // no customer open: nothing
  EXPECT_TRUE(calls.isEmpty());
  set_customer(cur, QVariant(add("")));
  for (Qt::MouseButton b : {Qt::RightButton, Qt::MiddleButton, Qt::LeftButton}) {
    QMouseEvent ev(QEvent::MouseButtonRelease, QPointF(1, 1), QPointF(1, 1), b, Qt::NoButton, Qt::NoModifier);
    binding->_on_country_capsule_release(&ev);
  }
  // A null event stands for a call without a mouse and is treated like the left button.
  binding->_on_country_capsule_release(nullptr);
  EXPECT_EQ(dialogs, 2);
  EXPECT_TRUE(calls.isEmpty());

  // The schedule has no events for 食品, so the picker and the menu both answer with the toast and
  // open nothing that would wait for input.
  set_customer(cur, QVariant(add("", "食品")));
  binding->_open_country_picker();
  binding->_show_country_menu();
  EXPECT_EQ(calls, (QStringList{Q("toast:当前行业没有可用的排期展会"), Q("toast:当前行业没有可用的排期展会")}));
}

TEST_F(CountryBindingTest, MenuFormTogglesOneShowPerChoice) {
  const qint64 id = add("2025越南展,2026泰国家居展");
  set_customer(cur, QVariant(id));
  QStringList texts;
  const auto choose = [&](const QString& starts) {
    // Queued before the menu is shown, because _show_country_menu() does not return while the menu
    // is open; the timer then fires inside the menu's own event loop.
    QTimer::singleShot(0, [&, starts] {
      test::wait_until([] { return QApplication::activePopupWidget() != nullptr; });
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      texts.clear();
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        // Labels are gathered up to and including the chosen entry, so a check of texts can rely
        // on nothing that stands behind it.
        texts << a->text() + (a->isChecked() ? "[x]" : "") + (a->isEnabled() ? "" : "[off]");
        // Compares the start only, as the label goes on with the show and its date after the
        // country.
        if (a->text().startsWith(starts)) {
          a->trigger();
          menu->close();
          return;
        }
      }
      menu->close();
    });
    binding->_show_country_menu();
  };
  choose(Q("越南"));
  EXPECT_EQ(texts.value(0), Q("按排期选国家（同季度可多选）[off]"));
  // The tick marks the country as bound through its 2025 show. The choice works on the show of
  // this entry, which is not bound yet, so it is added next to the older one.
  EXPECT_EQ(texts.value(1), Q("越南\u30002026越南家居展\u30002026.05.10-05.12[x]"));
  EXPECT_EQ(stored(id), Q("2025越南展,2026泰国家居展,2026越南家居展"));  // bound through two shows now
  choose(Q("泰国"));
  // Here the show of the entry is itself in the list, so the same kind of choice takes it out
  // again.
  EXPECT_EQ(stored(id), Q("2025越南展,2026越南家居展"));
  choose(Q("巴西"));  // not in this quarter: greyed out, nothing changes
  EXPECT_TRUE(texts.contains(Q("巴西\u30002026年Q3\u3000（暂不启用）[off]"))) << texts.join('|').toStdString();
  EXPECT_EQ(stored(id), Q("2025越南展,2026越南家居展"));
  choose(Q("清空"));
  // Clearing also removes the 2025 show, which has no entry of its own in the menu.
  EXPECT_EQ(stored(id), QString());
}

}  // namespace
}  // namespace vm
