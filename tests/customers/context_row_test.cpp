// The profile's context row in both forms, the country capsules under it with their
// toggle, and the project edition's exhibition binding menu, on a database made by the
// schema run, offscreen, menus and boxes driven by the test.
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "customers/context_row.h"
#include "customers/country_capsules.h"
#include "customers/exhibition_binding.h"
#include "exhibitions/dictionaries.h"
#include "print_qstring.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// A null industry leaves the key out, while "" stores a blank one. The matrix below uses both
// forms, and both count as fitting any industry the tests ask for.
ojson entry(const char* country, const char* ex, const char* industry = nullptr) {
  ojson e = {{"country", country}, {"exhibition_name", ex}};
  if (industry) e["industry"] = industry;
  return e;
}

// Compares the label exactly as the menu holds it, so an ampersand has to be given in its doubled
// form. Returns null when no entry has that text.
QAction* action(QMenu* m, const QString& text) {
  for (QAction* a : m->actions())
    if (a->text() == text) return a;
  return nullptr;
}

// Runs the row and the capsules together on real labels, while their ways out to the rest of the
// program are hooks that write a word into calls. A test then compares calls as a list, which
// checks the order of the steps as well as their number.
class ContextRowTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    CONFIG.set("view_mode", "industry");
    // The entries are picked for their edges: markup in a batch name, a blank industry, one with a
    // trailing blank ("家居 "), an entry with no industry at all, and a batch without countries.
    set_MATRIX_DICT({{"exhibition_batches",
                      {{{"batch_name", "春季<b>波段</b>"},
                        {"countries", {entry("越南", "越南展", "家居"), entry("巴西", "巴西展", ""),
                                       entry("泰国", "泰国展", "家居 ")}}},
                       {{"batch_name", "秋季"}, {"countries", ojson::array()}},
                       {{"batch_name", "冬季"}, {"countries", {entry("印度", "印度展", "机械"), entry("越南", "越南展")}}}}}});
    capsules = std::make_unique<CountryCapsules>(&window, &area);
    capsules->hooks._debounce_save_config = [this] { calls << "save"; };
    capsules->hooks._refresh_all_ui = [this](const CustomerId& c, const RefreshAllOptions&) {
      calls << "refresh:" + QString::number(c.value_or(0));
    };
    capsules->hooks.start_daily_intel = [this](const QString& ex, const QString& ind) { calls << "radar:" + ex + "|" + ind; };
    row = std::make_unique<ContextRow>(&key, &capsule, &country_widget);
    ContextRowHooks& h = row->hooks;
    // Keeps the two mouse actions in the fixture and does not attach them to the label, so a test
    // can call them directly and can also see when one of them is empty.
    h.set_capsule_actions = [this](MouseAction p, MouseAction r) {
      press = std::move(p);
      release = std::move(r);
    };
    // Reads the member at each call, so a test changes the bound countries by assigning to
    // countries and rendering again.
    h._countries_for_customer = [this](qint64) { return countries; };
    h._render_matrix_countries = [this](qint64 cid) { capsules->_render_matrix_countries(cid); };
    h._on_country_capsule_release = [this](QMouseEvent*) { calls << "picker"; };
    h._on_switch_customer_exhibition = [this](QMouseEvent*) { calls << "binding_menu"; };
    h._ex_combo_current = [this] { return combo_current; };
    h._ex_display = [](const QString& name) { return name.left(3); };
  }
  void TearDown() override {
    // The row goes first because its hook calls into capsules. Both go before the database and the
    // dictionaries they were working with.
    row.reset();
    capsules.reset();
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
  qint64 add(const char* ex_ids, const char* industry = "家居") {
    return add_customer({{Q("name"), Q("客户")}, {Q("industry"), Q(industry)}, {Q("exhibition_ids"), Q(ex_ids)}});
  }
  // Asks the database itself, so the result does not depend on the reading of the class under
  // test.
  QString stored(qint64 cid) { return text(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {cid}); }
  // The area as text: headings, then capsules with "*" for the highlighted one.
  QStringList area_text() {
    QStringList out;
    for (int i = 0; i < area.count(); ++i) {
      QLayoutItem* it = area.itemAt(i);
      // An item that holds a layout has no widget, and qobject_cast passes the null on, so each
      // item adds a heading or a row. A capsule counts as highlighted when its style sheet holds
      // "font-weight: bold"; a change of that text in the capsules has to be followed here.
      if (auto* l = qobject_cast<QLabel*>(it->widget())) out << "#" + l->text();
      if (QLayout* r = it->layout()) {
        QStringList caps;
        for (int j = 0; j < r->count(); ++j)
          if (auto* b = qobject_cast<QPushButton*>(r->itemAt(j)->widget()))
            caps << b->text() + (b->styleSheet().contains("font-weight: bold") ? "*" : "");
        out << caps.join(' ');
      }
    }
    return out;
  }
  // Returns the first match in layout order. 越南 stands in two batches, so this gives the one in
  // the first.
  QPushButton* capsule_named(const QString& text) {
    for (int i = 0; i < area.count(); ++i)
      if (QLayout* r = area.itemAt(i)->layout())
        for (int j = 0; j < r->count(); ++j)
          if (auto* b = qobject_cast<QPushButton*>(r->itemAt(j)->widget()); b && b->text() == text) return b;
    return nullptr;
  }

  QWidget window;
  QWidget country_widget;
  // Declared after country_widget and so destroyed before it. The other way round the widget would
  // try to delete a layout that is a member and not on the heap.
  QVBoxLayout area{&country_widget};
  QLabel key, capsule;
  QStringList countries;
  QString combo_current;
  MouseAction press, release;
  QStringList calls;
  std::unique_ptr<CountryCapsules> capsules;
  std::unique_ptr<ContextRow> row;
};

TEST_F(ContextRowTest, IndustryFormShowsTheCountriesAndOpensThePickerOnRelease) {
  const qint64 id = add("");
  row->_render_profile_exhibition(id);
  EXPECT_EQ(key.text(), Q("当\u3000前\u3000国\u3000家"));
  EXPECT_EQ(capsule.text(), Q("未挂国家"));
  // An equal minimum and maximum is how a fixed width shows on a Qt widget; it may not drop below
  // 44 even for a short text.
  EXPECT_GE(capsule.maximumWidth(), 44);
  EXPECT_EQ(capsule.minimumWidth(), capsule.maximumWidth());
  EXPECT_EQ(capsule.toolTip(), Q("已挂：未挂国家（点击修改，可多选）"));
  EXPECT_EQ(capsule.textFormat(), Qt::PlainText);
  QMouseEvent ev(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // A new event counts as accepted, so it is set to ignored first; otherwise the check after
  // press() would hold without the press doing anything.
  ev.ignore();
  // Stops the test before an empty action is called, which would throw.
  ASSERT_TRUE(press && release);
  press(&ev);
  EXPECT_TRUE(ev.isAccepted());
  // In the industry form the press does no more than accept the event; the picker waits for the
  // release.
  EXPECT_TRUE(calls.isEmpty());
  release(&ev);
  EXPECT_EQ(calls, QStringList{Q("picker")});

  // Four countries do not fit the capsule, so it shows the first one with 等 while the tooltip
  // lists them all. The last name carries markup, which has to arrive escaped because this tooltip
  // is rich text.
  countries = {Q("马来西亚"), Q("尼日利亚"), Q("阿联酋"), Q("<b>土耳其</b>")};
  row->_render_profile_exhibition(id);
  EXPECT_TRUE(capsule.text().startsWith(Q("马来西亚 等"))) << capsule.text().toStdString();
  EXPECT_EQ(capsule.toolTip(), Q("<qt>已挂：马来西亚、尼日利亚、阿联酋、&lt;b&gt;土耳其&lt;/b&gt;（点击修改，可多选）</qt>"));
  EXPECT_FALSE(country_widget.isHidden());

  // The exhibition form at run time: no fixed width, the press opens the binding menu.
  CONFIG.set("view_mode", "project");
  combo_current = Q("第十届国际展");
  row->_render_profile_exhibition(id);
  EXPECT_EQ(key.text(), Q("当\u3000前\u3000项\u3000目"));
  // Zero and QWIDGETSIZE_MAX are Qt's own limits for a widget without a set size. They show that
  // the fixed width of the industry form has been taken back on the same label.
  EXPECT_EQ(capsule.minimumWidth(), 0);
  EXPECT_EQ(capsule.maximumWidth(), QWIDGETSIZE_MAX);
  EXPECT_EQ(capsule.text(), Q("第十届"));
  EXPECT_EQ(capsule.toolTip(), Q("点击切换该客户的其他展会项目\n当前展会：第十届国际展"));
  EXPECT_TRUE(country_widget.isHidden());
  // The release action of the industry form must not stay behind, or a click in this form would
  // also open the country picker.
  EXPECT_FALSE(release);
  calls.clear();
  press(&ev);
  EXPECT_EQ(calls, QStringList{Q("binding_menu")});
  combo_current.clear();
  // Without the key the mode falls back to "project", so the form stays the same. With no current
  // show in the combo the second line of the tooltip is left out.
  CONFIG.erase("view_mode");
  row->_render_profile_exhibition(id);
  EXPECT_EQ(capsule.toolTip(), Q("点击切换该客户的其他展会项目"));

  // A failing country lookup is logged and the capsules below are still built.
  CONFIG.set("view_mode", "industry");
  // Replaces the lookup for the rest of the test, so the last render below runs with the failure
  // too.
  row->hooks._countries_for_customer = [](qint64) -> QStringList { throw std::runtime_error("read failed"); };
  test::LogCapture log;
  row->_render_profile_exhibition(id);
  EXPECT_TRUE(log.contains(Q("[国家渲染失败] read failed")));
  // Carries out deletions queued with deleteLater(), as no event loop is running here to do so.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(area_text().isEmpty());
  // No batch at all hides the whole area, even though the view is in the industry form.
  set_MATRIX_DICT({{"exhibition_batches", ojson::array()}});
  row->_render_profile_exhibition(id);
  EXPECT_TRUE(country_widget.isHidden());
}

TEST_F(ContextRowTest, CapsulesFollowTheCustomersIndustryAndTheCurrentShow) {
  CONFIG.set("current_exhibition", "越南展");
  capsules->_render_matrix_countries(add("", "家居"));
  // For 家居 the spring batch gives 越南 and, through its blank industry, 巴西. "家居 " is compared with
  // its blank and drops 泰国. Autumn has no countries and gets no heading. Both 越南 entries name the
  // current show, so both are highlighted.
  EXPECT_EQ(area_text(), (QStringList{Q("#春季<b>波段</b>"), Q("越南* 巴西"), Q("#冬季"), Q("越南*")}));
  EXPECT_EQ(qobject_cast<QLabel*>(area.itemAt(0)->widget())->textFormat(), Qt::PlainText);
  CONFIG.set("current_industry", "机械");
  CONFIG.set("current_exhibition", "");
  // With no industry on the customer the current one, 机械, decides: 印度 fits by name, 巴西 and the
  // winter 越南 because they name none. The current show is blank, so nothing is highlighted.
  capsules->_render_matrix_countries(add("", ""));  // no industry of its own
  EXPECT_EQ(area_text(), (QStringList{Q("#春季<b>波段</b>"), Q("巴西"), Q("#冬季"), Q("印度 越南")}));
  // The single entry belongs to 机械, so a customer of 食品 matches nothing and one heading with the
  // notice takes the place of the batches.
  set_MATRIX_DICT({{"exhibition_batches", {{{"batch_name", "x"}, {"countries", {entry("印度", "印度展", "机械")}}}}}});
  capsules->_render_matrix_countries(add("", "食品"));
  EXPECT_EQ(area_text(), QStringList{Q("#当前行业暂无匹配的展会波段")});
}

TEST_F(ContextRowTest, ACapsuleTogglesItsShowButNeverTheLastOne) {
  struct Case {
    const char* before;
    const char* show;
    const char* after;
    bool refused;
  };
  // The stored text is split at the plain comma, trimmed and freed of empty pieces: " 巴西展 , ,越南展 "
  // is read as two shows and gains a third. Of a show bound twice the toggle takes out the first
  // occurrence and leaves the other.
  const std::vector<Case> cases = {
      {" 巴西展 , ,越南展 ", "泰国展", "巴西展,越南展,泰国展", false},
      {"巴西展，越南展", "越南展", "巴西展，越南展,越南展", false},  // the full-width comma stays in its entry
      {"越南展,巴西展,越南展", "越南展", "巴西展,越南展", false},
      {"越南展", "越南展", "越南展", true},
      {" 越南展 ", "越南展", "越南展", true},  // rewritten cleaned
  };
  for (const Case& c : cases) {
    const qint64 id = add(c.before);
    // The return value tells whether the toggle was refused, not whether something was stored.
    EXPECT_EQ(capsules->_update_customer_exhibitions(id, Q(c.show)), c.refused) << c.before;
    EXPECT_EQ(stored(id), Q(c.after)) << c.before;
  }
  // An unknown customer is not reported as a refusal.
  EXPECT_FALSE(capsules->_update_customer_exhibitions(9999, Q("越南展")));
}

TEST_F(ContextRowTest, ACapsuleClickSwitchesTheShowAndAsksTheRadar) {
  const qint64 id = add("巴西展", "家居");
  capsules->_render_matrix_countries(id);
  capsule_named(Q("越南"))->click();
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), Q("越南展"));
  EXPECT_EQ(stored(id), Q("巴西展,越南展"));
  // The save is requested first, then the refresh, then the radar, which gets the clicked show and
  // the customer's own industry.
  EXPECT_EQ(calls, (QStringList{Q("save"), "refresh:" + QString::number(id), Q("radar:越南展|家居")}));

  // The only bound show: the notice, the binding stays, no refresh and no radar.
  const qint64 single = add("巴西展", "家居");
  calls.clear();
  test::ModalScript script;
  // Set up before the click because the notice is modal and needs its answer while the call is
  // still running. Returning false tells the script that this is not the expected box.
  script.then([](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box || box->windowTitle() != Q("提示") || box->text_lbl->text() != Q("该客户至少需要保留一个关联展会。"))
      return false;
    box->accept();
    return true;
  });
  capsules->_on_matrix_country_clicked(single, Q("巴西展"));
  EXPECT_TRUE(script.done());
  EXPECT_EQ(stored(single), Q("巴西展"));
  // The current show is switched and its save requested before the binding is looked at, so both
  // stand although the toggle was refused.
  EXPECT_EQ(calls, QStringList{Q("save")});
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), Q("巴西展"));
}

// Drives the binding menu of the project form. The hooks record the switch to a show and the new
// render of the profile, which tells apart the two outcomes of the menu: a picked show calls the
// first, clearing calls the second.
class ExhibitionBindingTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    CONFIG.set("view_mode", "project");
    // These are the shows the menu offers. The ampersand in the second needs doubling in a menu
    // label, as Qt reads a single one as the mark of a shortcut key.
    CONFIG.set("my_markets", {"A展", "B & C展", "D展"});
    window.resize(300, 200);
    // The window becomes the parent of a label that is itself a member. That works because capsule
    // is declared after window and so is destroyed first, taking itself off the parent.
    capsule.setParent(&window);
    binding = std::make_unique<ExhibitionBinding>(cur, &window, &capsule);
    binding->hooks.sync_exhibition_view = [this](const QString& n) {
      calls << "sync:" + n;
      // Throws after the call is recorded, so a test sees both that the switch was tried and how
      // its failure is handled.
      if (sync_fault) throw std::runtime_error("switch broke");
    };
    binding->hooks._render_profile_exhibition = [this](qint64 c) { calls << "render:" + QString::number(c); };
  }
  void TearDown() override {
    binding.reset();
    RecordsDbTest::TearDown();
  }
  qint64 add(const char* ex_ids) {
    return add_customer({{Q("name"), Q("客户")}, {Q("exhibition_ids"), Q(ex_ids)}});
  }
  QString stored(qint64 cid) { return text(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {cid}); }
  // Presses the capsule and picks `text` in the menu ("" : dismiss it).
  QStringList press_and_pick(const QString& text) {
    QStringList shown;
    test::with_popup(
        [&, text](QMenu* m) {
          for (QAction* a : m->actions())
            if (!a->isSeparator()) shown << a->text() + (a->isChecked() ? "*" : "");
          if (QAction* a = action(m, text)) {
            // The pick goes through the menu's own key handling, so the menu closes and reports
            // the choice as it does for a user. Calling trigger() on the action would leave it
            // open.
            m->setActiveAction(a);
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(m, &enter);
          }
          // Ends the menu when nothing was picked; an open one would keep the press handler
          // waiting.
          if (m->isVisible()) m->close();
        },
        [&] {
          QMouseEvent ev(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                         Qt::NoModifier);
          binding->_on_switch_customer_exhibition(&ev);
        });
    return shown;
  }

  QWidget window;
  QLabel capsule;
  CustomerId cur;
  QStringList calls;
  bool sync_fault = false;
  std::unique_ptr<ExhibitionBinding> binding;
};

TEST_F(ExhibitionBindingTest, APickAppendsTheShowInTheLenientReadingAndSwitchesToIt) {
  struct Case {
    const char* before;
    const char* pick;
    const char* after;
  };
  // The first text is split at both kinds of comma and cleaned to A展 and D展 before the pick is
  // appended. The pick is given as the menu label with "&&", while the stored name has the single
  // ampersand.
  const std::vector<Case> cases = {
      {" A展 ，, D展 ,", "B && C展", "A展,D展,B & C展"},  // full-width comma, blanks and empty pieces cleaned
      {"A展，D展", "D展", "A展，D展"},                       // already bound: nothing written, not normalised
      {"", "A展", "A展"},
  };
  CONFIG.set("current_exhibition", "D展");
  for (const Case& c : cases) {
    const qint64 id = add(c.before);
    set_customer(cur, QVariant(id));
    calls.clear();
    const QStringList shown = press_and_pick(Q(c.pick));
    // The tick follows the current show of the settings and not the binding: D展 is ticked even for
    // the customer with nothing bound.
    EXPECT_EQ(shown, (QStringList{Q("A展"), Q("B && C展"), Q("D展*"), Q("清空当前项")}));
    EXPECT_EQ(stored(id), Q(c.after)) << c.before;
    EXPECT_EQ(calls, QStringList{"sync:" + Q(c.pick).replace("&&", "&")}) << c.before;
    EXPECT_FALSE(binding->_exh_menu_open);
  }
}

TEST_F(ExhibitionBindingTest, ClearDismissAndTheGuard) {
  const qint64 id = add("A展,D展");
  QMouseEvent ev(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  binding->_on_switch_customer_exhibition(&ev);  // no customer open: no menu
  // The id of the intel mode stands in cur like a customer's, but it has no binding to edit, so no
  // menu may open.
  set_customer(cur, QVariant(INTEL_MODE_CID));
  binding->_on_switch_customer_exhibition(&ev);
  EXPECT_TRUE(calls.isEmpty());
  set_customer(cur, QVariant(id));
  press_and_pick(QString());  // dismissed
  EXPECT_EQ(stored(id), Q("A展,D展"));
  EXPECT_TRUE(calls.isEmpty());
  CONFIG.set("current_exhibition", "D展");
  press_and_pick(Q("清空当前项"));
  EXPECT_EQ(stored(id), QString());
  // Clearing empties the text column and the link rows together, so the two stay in step.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_exhibitions WHERE customer_id = ?"), {id}), 0);
  // Clearing renders the profile again but does not switch the show, so the current one stays D展.
  EXPECT_EQ(calls, QStringList{"render:" + QString::number(id)});
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), Q("D展"));

  // A press while the dialogue runs is ignored; a failed dialogue leaves the next press working.
  binding->_exh_menu_open = true;
  calls.clear();
  binding->_on_switch_customer_exhibition(&ev);
  EXPECT_TRUE(calls.isEmpty());
  binding->_exh_menu_open = false;
  sync_fault = true;
  test::LogCapture log;
  press_and_pick(Q("A展"));
  EXPECT_TRUE(log.contains(Q("[切换展会异常] switch broke")));
  // The flag has to fall back on the failing path too; left set, it would make the capsule ignore
  // each later press.
  EXPECT_FALSE(binding->_exh_menu_open);
  sync_fault = false;

  // A failed write is logged; the context still switches to the chosen show.
  {
    auto c = conn();
    // Makes each UPDATE of customers fail while reads still work, so the menu opens normally and
    // the fault comes at the write.
    c->execute(QStringLiteral("CREATE TRIGGER no_writes BEFORE UPDATE ON customers BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    c->commit();
  }
  calls.clear();
  // D展 is not bound at this point, so the pick really needs a write; a show already bound would
  // store nothing and never meet the trigger.
  press_and_pick(Q("D展"));
  EXPECT_TRUE(log.contains(Q("[跟进展会-写客户失败] ")));
  EXPECT_EQ(calls, QStringList{Q("sync:D展")});
  press_and_pick(Q("清空当前项"));
  EXPECT_TRUE(log.contains(Q("[清空客户展会失败] ")));
  // The clear that worked earlier in this test ran before the capture began, so this looks at the
  // failed one alone: a failed write must not be reported as done.
  EXPECT_FALSE(log.contains(Q("[跟进展会] 已清空该客户的展会绑定")));
  CONFIG.set("my_markets", ojson::array());
  CONFIG.set("exhibitions", ojson::array());
  // With both lists of shows empty the menu still opens and offers the clearing entry by itself.
  EXPECT_EQ(press_and_pick(QString()), QStringList{Q("清空当前项")});
}

}  // namespace
}  // namespace vm
