// The industry tabs and the follow of an opened customer: the tab row's build, the
// switch with its lazy load, the "＋" button, the follow with its deferred refresh, and
// the sync of the context with a customer's stored values. Offscreen, scaled timers,
// dialogs driven by a script, the window's operations recorded.
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

#include "core/config_store.h"
#include "core/timings.h"
#include "customers/context_follow.h"
#include "customers/industry_tabs.h"
#include "exhibitions/dictionaries.h"
#include "print_qstring.h"
#include "records/records_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/choice_dialog.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

QString Q(const char* s) { return QString::fromUtf8(s); }

// Builds a dictionary whose named industries have no categories, plus two fixed batches. The first
// batch's exhibition name is empty and the second names 2026巴西展 for 家居, so code that looks for a
// current exhibition has to pass over an empty name before it finds one.
ojson matrix(std::initializer_list<const char*> industries) {
  ojson inds = ojson::object();
  for (const char* i : industries) inds[i] = {{"categories", ojson::object()}};
  return {{"industries", inds},
          {"exhibition_batches",
           {{{"batch_name", "一波"}, {"countries", {{{"country", "越南"}, {"exhibition_name", ""}}}}},
            {{"batch_name", "二波"},
             {"countries", {{{"country", "巴西"}, {"exhibition_name", "2026巴西展"}, {"industry", "家居"}}}}}}}};
}

// Throws when an element is no string, so a setting stored in the wrong shape fails the test
// instead of comparing as empty text.
QStringList list_of(const ojson& v) {
  QStringList out;
  for (const ojson& x : v) out << QString::fromStdString(x.get<std::string>());
  return out;
}

// Wires the tab row and the follow to one config, one map of remembered customers and one call
// log. The hooks append short tags to the log, so tests can check which window operations ran and
// in what order, across both objects.
class IndustryContextTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    QDir().mkpath(QStringLiteral("config"));
    Timings t = timings();
    // Both delays are short but still need the event loop. Calls made back to back in a test
    // therefore all finish before the first deferred step runs, which happens inside wait_until.
    t.ctx_tab_lazy_load = ms(5);
    t.ctx_refresh_delay = ms(20);
    set_timings(t);
    CONFIG.set("view_mode", "industry");
    set_MATRIX_DICT(matrix({"机械五金", "家居", "食品"}));
    // Logo at 0 and title at 1 make 2 the index expected for the tab row. With the row added the
    // layout counts 4 items.
    top.addWidget(&logo);
    top.addWidget(&title);
    top.addWidget(&right);
    // The ids matter: _on_mode_changed logs them, so "mode:0" means the customer page and
    // button(1) is the intel page.
    modes.addButton(&btn_customer, 0);
    modes.addButton(&btn_intel, 1);
    btn_customer.setCheckable(true);
    btn_intel.setCheckable(true);
    btn_customer.setChecked(true);
    // cur and last are shared, not copied: tests change them after this point and expect the tabs
    // to see it, and a switch clears cur in place.
    tabs = std::make_unique<IndustryTabs>(cur, last, IndustryTabWidgets{&bar, &top, &title, &combo, &customers, &intel,
                                                                        &btn_customer, &btn_intel, &modes, &top_customer,
                                                                        &next_bar});
    IndustryTabHooks& h = tabs->hooks;
    h._on_mode_changed = [this](int id) { calls << "mode:" + QString::number(id); };
    h._clear_profile = [this] { calls << "clear"; };
    h._show_welcome = [this] { calls << "welcome"; };
    h._refresh_all_ui = [this](const CustomerId& c, const RefreshAllOptions&) {
      calls << "refresh:" + (c ? QString::number(*c) : QStringLiteral("none"));
    };
    h._refresh_matrix_tree = [this](const QString&) { calls << "matrix_tree"; };
    h.start_daily_intel = [this](const QString& ex, const QString& ind) { calls << "radar:" + ex + "|" + ind; };
    h.schedule_tab_switch_save = [this] { calls << "save_later"; };

    follow = std::make_unique<ContextFollow>(last);
    follow->cmb_view_mode = &combo;
    ContextFollowHooks& f = follow->hooks;
    // Goes to the real tab row instead of the log, so tab_names() shows what a follow painted and
    // no entry appears in calls.
    f._paint_industry_tab = [this](const QString& n) { tabs->_paint_industry_tab(n); };
    f.show_toast = [this](const QString& s) { calls << "toast:" + s; };
    f._refresh_matrix_tree = [this](const QString&) { calls << "matrix_tree"; };
    f.start_daily_intel = [this](const QString& ex, const QString& ind) { calls << "radar:" + ex + "|" + ind; };
    f._debounce_save_config = [this] { calls << "save"; };
  }
  void TearDown() override {
    // The follow goes first because its paint hook reaches into tabs, and both go while the
    // widgets they were given still exist.
    follow.reset();
    tabs.reset();
    _reset_dictionaries();
    RecordsDbTest::TearDown();
  }
  // Reads the row from left to right and marks a checked tab with "*". Every layout item must be a
  // push button, the "＋" included; a spacer would give a null pointer here.
  QStringList tab_names() const {
    QStringList out;
    for (int i = 0; i < tabs->matrix_tabs_layout->count(); ++i) {
      auto* b = qobject_cast<QPushButton*>(tabs->matrix_tabs_layout->itemAt(i)->widget());
      out << b->text() + (b->isChecked() ? "*" : "");
    }
    return out;
  }
  // Returns the new row's id. ex_ids is one text of exhibition names separated by commas, such as
  // "A展,B展".
  qint64 add(const char* industry, const char* ex_ids = "") {
    return add_customer({{Q("name"), Q("客户")}, {Q("industry"), Q(industry)}, {Q("exhibition_ids"), Q(ex_ids)}});
  }

  // Declared before the layout and the labels. The labels become children of bar when they join
  // its layout, and members are destroyed in reverse order, so they detach before bar would delete
  // them as its children.
  QWidget bar;
  QHBoxLayout top{&bar};
  QLabel logo, title, right, top_customer;
  QComboBox combo;
  QWidget customers, intel, next_bar;
  QPushButton btn_customer, btn_intel;
  QButtonGroup modes;
  CustomerId cur;
  // Industry name to the id of the customer last opened there; the follow writes it and the lazy
  // load after a switch reads it.
  QHash<QString, qint64> last;
  QStringList calls;
  std::unique_ptr<IndustryTabs> tabs;
  std::unique_ptr<ContextFollow> follow;
};

TEST_F(IndustryContextTest, RowSettlesTheFocusIndustriesAndStandsAfterTheTitle) {
  // 别的 is on no tab, so the check falls to the first one. The row takes two of the three
  // dictionary industries and writes them back to the settings.
  CONFIG.set("current_industry", "别的");
  tabs->_setup_matrix_mode_ui();
  EXPECT_EQ(tab_names(), (QStringList{Q("机械五金*"), Q("家居"), Q("＋")}));
  EXPECT_EQ(list_of(CONFIG.get("focus_industries")), (QStringList{Q("机械五金"), Q("家居")}));
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), Q("2026巴西展"));  // the first named show of any industry
  EXPECT_EQ(top.indexOf(tabs->matrix_tabs_container), 2);
  EXPECT_TRUE(combo.isHidden());
  EXPECT_EQ(calls, QStringList{Q("matrix_tree")});

  // Stored industries are kept even though the dictionary lacks them. A remark in ASCII brackets
  // is cut from the tab text, a name that is nothing but a remark stays whole, and so does one in
  // full-width brackets. The uncut name remains in raw_name, as 五金 (含工具) does behind the tab 五金.
  CONFIG.set("focus_industries", {"五金 (含工具)", "(临时)", "家居（软装）"});
  CONFIG.set("current_industry", "家居（软装）");
  // A QPointer turns null if the old row is deleted, so the later lookup holds whether the row is
  // already gone or merely taken out of the layout.
  QPointer<QWidget> first = tabs->matrix_tabs_container;
  tabs->_setup_matrix_mode_ui();
  EXPECT_EQ(tab_names(), (QStringList{Q("五金"), Q("(临时)"), Q("家居（软装）*"), Q("＋")}));
  EXPECT_EQ(top.indexOf(first), -1);
  EXPECT_EQ(top.count(), 4);
  EXPECT_EQ(tabs->matrix_tabs_layout->itemAt(0)->widget()->property("raw_name").toString(), Q("五金 (含工具)"));

  QPointer<QWidget> second = tabs->matrix_tabs_container;
  // An empty dictionary ends the build with a message before the existing row is touched.
  set_MATRIX_DICT(ojson::object());
  test::ModalScript script;
  script.then([](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box || box->windowTitle() != Q("字典缺失")) return false;
    box->accept();
    return true;
  });
  tabs->_setup_matrix_mode_ui();
  EXPECT_TRUE(script.done());
  EXPECT_EQ(tabs->matrix_tabs_container, second);  // the row stays
  EXPECT_EQ(top.count(), 4);
}

TEST_F(IndustryContextTest, SwitchClosesTheCustomerAndOnlyTheLastSwitchLoads) {
  tabs->_setup_matrix_mode_ui();
  // Starts from the intel page, so the switch has to bring the customer page back and log
  // "mode:0".
  modes.button(1)->setChecked(true);
  set_customer(cur, QVariant(7));
  // Only 家居 has a remembered customer, which lets the two lazy loads be told apart: 42 for 家居,
  // none for 机械五金.
  last.insert(Q("家居"), 42);
  calls.clear();
  tabs->_on_matrix_industry_switched(Q("机械五金"));
  tabs->_on_matrix_industry_switched(Q("家居"));
  EXPECT_EQ(tab_names(), (QStringList{Q("机械五金"), Q("家居*"), Q("＋")}));
  EXPECT_FALSE(cur.has_value());
  // The radar's exhibition is the one the row build put into the settings; the switch changes the
  // industry alone.
  EXPECT_EQ(calls.mid(0, 6), (QStringList{Q("mode:0"), Q("clear"), Q("welcome"), Q("save_later"),
                                          Q("radar:2026巴西展|机械五金"), Q("clear")}));
  ASSERT_TRUE(test::wait_until([&] { return calls.contains(Q("refresh:42")); }));
  // The first switch was due no later than the second and would have logged "none", so its absence
  // here shows that the outdated load was dropped.
  EXPECT_FALSE(calls.contains(Q("refresh:none")));

  // An industry without a remembered customer ends on the welcome page.
  calls.clear();
  tabs->_on_matrix_industry_switched(Q("机械五金"));
  ASSERT_TRUE(test::wait_until([&] { return calls.contains(Q("refresh:none")); }));
  EXPECT_EQ(calls.mid(calls.indexOf(Q("refresh:none"))), (QStringList{Q("refresh:none"), Q("welcome"), Q("clear")}));
  // A name that is on no tab clears the check instead of leaving the former tab marked.
  tabs->_paint_industry_tab(Q("无此行业"));
  EXPECT_EQ(tab_names(), (QStringList{Q("机械五金"), Q("家居"), Q("＋")}));
}

TEST_F(IndustryContextTest, PlusAsksOrRefusesByTheNumberOfTabs) {
  // Makes a script step that closes the message box with the given title. The title is part of the
  // check, as it tells the refusal, the cost warning and the hint apart.
  const auto answer = [](const char* title, bool yes) {
    return [title, yes](QWidget* w) {
      auto* box = qobject_cast<MsgBox*>(w);
      if (!box || box->windowTitle() != Q(title)) return false;
      yes ? box->accept() : box->reject();
      return true;
    };
  };
  // Three industries fill the bar, so the refusal comes and no choice follows.
  CONFIG.set("focus_industries", {"机械五金", "家居", "食品"});
  {
    test::ModalScript s;
    s.then(answer("行业已满", true));
    tabs->_on_add_matrix_industry();
    EXPECT_TRUE(s.done());
  }
  // With two on the bar a third needs consent to the cost first. Declining ends the call, which is
  // why the script holds no step for the choice dialog.
  CONFIG.set("focus_industries", {"机械五金", "家居"});
  {
    test::ModalScript s;
    s.then(answer("费用提醒", false));
    tabs->_on_add_matrix_industry();
    EXPECT_TRUE(s.done());
  }
  // A second industry needs no consent. The choice offers 2 entries: the dictionary's three less
  // the one on the bar.
  CONFIG.set("focus_industries", {"机械五金"});
  {
    test::ModalScript s;
    s.then([](QWidget* w) {
      auto* dlg = qobject_cast<ChoiceDialog*>(w);
      if (!dlg) return false;
      EXPECT_EQ(dlg->combo->count(), 2);
      dlg->combo->setCurrentText(Q("食品"));
      dlg->_on_ok();
      return true;
    });
    tabs->_on_add_matrix_industry();
    EXPECT_TRUE(s.done());
  }
  EXPECT_EQ(list_of(CONFIG.get("focus_industries")), (QStringList{Q("机械五金"), Q("食品")}));
  EXPECT_EQ(CONFIG.get_string("current_industry"), Q("食品"));
  // This test never builds the row itself; the tabs read here come from the add, which also makes
  // the new industry current.
  EXPECT_EQ(tab_names(), (QStringList{Q("机械五金"), Q("食品*"), Q("＋")}));
  // Read from disk because the add must save at once, not just change the settings in memory.
  QFile f(QStringLiteral("config/config.json"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(list_of(ojson::parse(f.readAll().toStdString())["focus_industries"]), (QStringList{Q("机械五金"), Q("食品")}));
  set_MATRIX_DICT(matrix({"机械五金"}));
  CONFIG.set("focus_industries", {"机械五金"});
  {
    test::ModalScript s;
    s.then(answer("提示", true));
    tabs->_on_add_matrix_industry();
    EXPECT_TRUE(s.done());
  }
}

// The "＋" offers no dictionary key that the matching rule files under an industry on the
// bar, whichever spelling (the start guide's name or the key) stands there.
TEST_F(IndustryContextTest, PlusOffersNoSecondSpellingOfAnIndustryOnTheBar) {
  set_MATRIX_DICT(matrix({"工业机械 (IME)", "电力新能源 (PNE)", "软装家具 (FFE)", "宠物用品 (PTE)"}));
  const auto accept_cost = [](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box || box->windowTitle() != Q("费用提醒")) return false;
    box->accept();
    return true;
  };
  struct Case {
    std::vector<const char*> focus;
    QStringList offered;  // the choice dialog's entries
  };
  // For example, 工业机械 on the bar takes out 工业机械 (IME), while 家电3C matches no key and takes out
  // nothing, so three of the four keys remain. On its own, 家电3C leaves all four.
  for (const Case& c : std::vector<Case>{
           {{"工业机械", "家电3C"}, {Q("电力新能源 (PNE)"), Q("软装家具 (FFE)"), Q("宠物用品 (PTE)")}},
           {{"电力新能源"}, {Q("工业机械 (IME)"), Q("软装家具 (FFE)"), Q("宠物用品 (PTE)")}},
           {{"工业机械 (IME)"}, {Q("电力新能源 (PNE)"), Q("软装家具 (FFE)"), Q("宠物用品 (PTE)")}},
           {{"软装家具", "电力新能源 (PNE)"}, {Q("工业机械 (IME)"), Q("宠物用品 (PTE)")}},
           {{"家电3C"}, {Q("工业机械 (IME)"), Q("电力新能源 (PNE)"), Q("软装家具 (FFE)"), Q("宠物用品 (PTE)")}},
       }) {
    ojson focus = ojson::array();
    for (const char* f : c.focus) focus.push_back(f);
    SCOPED_TRACE(focus.dump());
    CONFIG.set("focus_industries", focus);
    QStringList offered;
    test::ModalScript s;
    // The cost warning opens before the choice only when two industries are on the bar, so the
    // script needs the extra step just for those cases.
    if (c.focus.size() == 2) s.then(accept_cost);
    s.then([&](QWidget* w) {
      auto* dlg = qobject_cast<ChoiceDialog*>(w);
      if (!dlg) return false;
      for (int i = 0; i < dlg->combo->count(); ++i) offered << dlg->combo->itemText(i);
      // Cancelling must leave the stored list exactly as it was, which the dump comparison below
      // checks.
      dlg->reject();
      return true;
    });
    tabs->_on_add_matrix_industry();
    EXPECT_TRUE(s.done());
    EXPECT_EQ(offered, c.offered);
    EXPECT_EQ(CONFIG.get("focus_industries").dump(), focus.dump());
  }
  // Both keys of the bar's two industries taken by their names: nothing left to offer.
  set_MATRIX_DICT(matrix({"工业机械 (IME)", "电力新能源 (PNE)"}));
  CONFIG.set("focus_industries", {"工业机械", "电力新能源"});
  QString told;
  test::ModalScript s;
  s.then(accept_cost);
  s.then([&](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    // Any other dialog is recorded by its title and closed as well, so a wrong one shows up in the
    // comparison rather than blocking the test.
    told = box ? box->windowTitle() + "|" + box->text_lbl->text() : w->windowTitle();
    static_cast<QDialog*>(w)->reject();
    return true;
  });
  tabs->_on_add_matrix_industry();
  EXPECT_TRUE(s.done());
  EXPECT_EQ(told, Q("提示|所有行业都已经在顶部展示了。"));
}

TEST_F(IndustryContextTest, FollowMovesTheContextToTheCustomer) {
  CONFIG.set("focus_industries", {"工业（机械五金）", "家居"});
  // The order differs from the customers' on purpose. For "D展,A展,B展" the result is A展: D展 is not
  // listed here, and the customer's order decides, not this list's, which would give B展.
  CONFIG.set("exhibitions", {"B展", "A展"});
  tabs->_setup_matrix_mode_ui();
  struct Case {
    const char* view_mode;
    QVariant cid;  // by the customer's industry below when it names none
    const char* industry;
    const char* ex_ids;
    const char* current_ex;
    const char* want;      // the industry switched to
    const char* want_ex;   // current exhibition afterwards
  };
  // The order of the cases matters, since current_industry carries over: the second switches to
  // 工业（机械五金）, which the third then finds already current.
  const std::vector<Case> cases = {
      {"industry", {}, "家居建材", "A展,B展", "B展", "家居", "B展"},  // contained; the show is one of its own
      // Equal but for the remark; the first of the customer's shows that the settings list.
      {"industry", {}, "工业", "D展,A展,B展", "C展", "工业（机械五金）", "A展"},
      {" Industry ", {}, "工业", "C展", "C展", "", "C展"},  // already current: remembered only
      {"project", {}, "家居", "A展", "C展", "", "C展"},
      {"industry", {}, "食品", "A展", "C展", "", "C展"},
      {"industry", QVariant(0), "", "", "C展", "", "C展"},
      {"industry", QVariant(QStringLiteral("999")), "", "", "C展", "", "C展"},
  };
  for (const Case& c : cases) {
    CONFIG.set("view_mode", c.view_mode);
    CONFIG.set("current_exhibition", c.current_ex);
    const qint64 id = add(c.industry, c.ex_ids);
    // Passed as text here and as a number further down; the follow takes both.
    const QVariant cid = c.cid.isValid() ? c.cid : QVariant(QString::number(id));
    calls.clear();
    EXPECT_EQ(follow->_follow_customer_context(cid), Q(c.want)) << c.industry;
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), Q(c.want_ex)) << c.industry;
    if (*c.want) {
      EXPECT_EQ(CONFIG.get_string("current_industry"), Q(c.want));
      EXPECT_EQ(last.value(Q(c.want)), id);
      // The toast and the save happen within the call. The tree and radar refresh is deferred and
      // so is not in the log yet.
      EXPECT_EQ(calls.value(0).left(6), Q("toast:"));
      EXPECT_EQ(calls.value(1), Q("save"));
    } else {
      EXPECT_TRUE(calls.isEmpty()) << c.industry;
    }
  }
  // 3 is the id of the third case's customer. It shows that " Industry " counts as industry mode
  // despite its spaces and capital, and that the customer is remembered without a switch.
  EXPECT_EQ(last.value(Q("工业（机械五金）")), 3);
  EXPECT_EQ(tab_names(), (QStringList{Q("工业（机械五金）*"), Q("家居"), Q("＋")}));
  test::LogCapture log;
  // An id that is no number gives an empty result and a log line, not an exception, so loading the
  // customer can go on.
  EXPECT_EQ(follow->_follow_customer_context(QVariant(QStringLiteral("abc"))), QString());
  EXPECT_TRUE(log.contains(Q("[客户上下文跟随] 跳过（不影响客户加载）：")));

  // With no industry set before, the toast calls the former one 未分类 while the log writes (空).
  CONFIG.set("current_industry", "");
  calls.clear();
  follow->_follow_customer_context(add("家居"));
  EXPECT_EQ(calls.value(0), Q("toast:已切到 家居（原 未分类）"));
  EXPECT_TRUE(log.contains(Q("：(空) → 家居")));
}

TEST_F(IndustryContextTest, OnlyARefreshWhoseContextIsStillCurrentActs) {
  CONFIG.set("focus_industries", {"机械五金", "家居"});
  CONFIG.set("current_industry", "机械五金");
  CONFIG.set("current_exhibition", "A展");
  tabs->_setup_matrix_mode_ui();
  // Set again because the row build may replace the current exhibition with one from the
  // dictionary.
  CONFIG.set("current_exhibition", "A展");
  // Two follows in a row schedule a refresh each, the first for 家居. By the time it runs, 机械五金 is
  // current again, so it no longer fits.
  follow->_follow_customer_context(add("家居"));
  follow->_follow_customer_context(add("机械五金"));
  calls.clear();
  ASSERT_TRUE(test::wait_until([&] { return calls.contains(Q("radar:A展|机械五金")); }));
  EXPECT_EQ(calls, (QStringList{Q("matrix_tree"), Q("radar:A展|机械五金")}));  // the first refresh did nothing

  // The exhibition changed elsewhere, the industry not: the tree is rebuilt, no radar.
  follow->_follow_customer_context(add("家居"));
  // The pending refresh was scheduled under A展 and now finds B展 with the same industry.
  CONFIG.set("current_exhibition", "B展");
  calls.clear();
  ASSERT_TRUE(test::wait_until([&] { return calls.contains(Q("matrix_tree")); }));
  // A refresh scheduled now takes B展 as its context, so it rebuilds the tree and starts the radar
  // too: the third entry awaited below.
  follow->_schedule_ctx_refresh();
  ASSERT_TRUE(test::wait_until([&] { return calls.size() >= 3; }));
  EXPECT_EQ(calls, (QStringList{Q("matrix_tree"), Q("matrix_tree"), Q("radar:B展|家居")}));
}

TEST_F(IndustryContextTest, SyncWithAStoredCustomer) {
  struct Case {
    const char* view_mode;  // "" : missing
    const char* c_ind;
    const char* c_ex_ids;
    const char* current_ex;  // "-" : missing
    const char* want_ind;
    const char* want_ex;
    int want_combo;
  };
  // In industry mode the customer's first show is taken unless the current one is among its own; "
  // X展 ,, Y展" is trimmed and its empty part dropped. In the other modes the industry stays and a
  // new show must be in the settings: "B展,C展" gives C展, while "B展,D展" leaves A展 in place.
  const std::vector<Case> cases = {
      {"industry", "家居（新）", " X展 ,, Y展", "Z展", "家居（新）", "X展", 0},  // not a focus industry: no tab checked
      {"industry", "", "X展", "-", "机械五金", "X展", 0},
      {"industry", "家居", "X展,Y展", "Y展", "家居", "Y展", 0},
      {"project", "家居", "B展,C展", "A展", "机械五金", "C展", 2},
      {"", "", "B展,D展", "A展", "机械五金", "A展", 0},
      {"custom", "", "C展", "C展", "机械五金", "C展", 0},
  };
  CONFIG.set("exhibitions", {"A展", "C展"});
  tabs->_setup_matrix_mode_ui();
  for (const Case& c : cases) {
    combo.clear();
    for (const char* ex : {"A展", "B展", "C展"}) combo.addItem(Q(ex), Q(ex));
    int changes = 0;
    // Connected after the combo is filled, so it counts just the changes made by the sync. The
    // count must stay 0 even where the index moves from 0 to 2, as the sync must not set off the
    // combo's handlers.
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [&](int) { ++changes; });
    *c.view_mode ? CONFIG.set("view_mode", c.view_mode) : CONFIG.erase("view_mode");
    // Reset for each case, because a sync in industry mode may have moved it.
    CONFIG.set("current_industry", "机械五金");
    // Compared as QString, since comparing the two char pointers would compare addresses.
    Q(c.current_ex) == "-" ? CONFIG.erase("current_exhibition") : CONFIG.set("current_exhibition", c.current_ex);
    follow->_sync_context_and_ui(Q(c.c_ind), Q(c.c_ex_ids));
    EXPECT_EQ(CONFIG.get_string("current_industry"), Q(c.want_ind)) << c.c_ex_ids;
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), Q(c.want_ex)) << c.c_ex_ids;
    EXPECT_EQ(combo.currentIndex(), c.want_combo) << c.c_ex_ids;
    EXPECT_EQ(changes, 0);
    // The handler refers to this round's changes variable, so it must be gone before the next
    // round clears and refills the combo.
    combo.disconnect();
  }
  CONFIG.set("view_mode", "industry");
  // The rebuilt row starts with 机械五金 checked. The sync then stores 家居（新） as it is, without
  // matching it to the tab 家居, and no tab stays checked.
  tabs->_setup_matrix_mode_ui();
  follow->_sync_context_and_ui(Q("家居（新）"), QString());
  EXPECT_FALSE(tab_names().join(',').contains('*'));
}

}  // namespace
}  // namespace vm
