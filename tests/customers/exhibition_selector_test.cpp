// The project edition's exhibition selector: its lookups, the refill, adding a show, the
// switch, and renaming (the cascade over the customers) or removing a show.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTimer>
#include <sqlcipher/sqlite3.h>

#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_storer.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/config_tables.h"
#include "core/settings.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "core/working_context.h"
#include "customers/exhibition_rename.h"
#include "customers/exhibition_selector.h"
#include "customers/profile_field_editor.h"
#include "db/db_pool.h"
#include "db/write_lock.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/org_schedules.h"
#include "exhibitions/schedule_sync.h"
#include "exhibitions/short_names.h"
#include "exhibitions/show_entry.h"
#include "print_qstring.h"
#include "records/customer_exhibition_links.h"
#include "records/records_fixture.h"
#include "records/upsert_customer.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/choice_dialog.h"
#include "widgets/msg_box.h"
#include "widgets/simple_input_dialog.h"

namespace vm {
namespace {

ojson list_of(const QStringList& names) {
  ojson out = ojson::array();
  for (const QString& n : names) out.push_back(n.toStdString());
  return out;
}

QStringList items(const QComboBox& c) {
  QStringList out;
  for (int i = 0; i < c.count(); ++i) out << c.itemText(i) + QLatin1Char('=') + c.itemData(i).toString();
  return out;
}

// Answers the next input dialog with `text` (nullptr: cancels it).
test::ModalScript::Step type_into(const char* text) {
  return [text](QWidget* w) {
    auto* dlg = qobject_cast<SimpleInputDialog*>(w);
    if (!dlg) return false;
    if (!text) {
      dlg->reject();
    } else {
      dlg->input->setText(QString::fromUtf8(text));
      dlg->_on_ok();
    }
    return true;
  };
}

// Closes the next message box, keeping its text; `yes` confirms a question.
test::ModalScript::Step answer_box(QString* seen, bool yes = true) {
  return [seen, yes](QWidget* w) {
    auto* box = qobject_cast<MsgBox*>(w);
    if (!box) return false;
    if (seen) *seen = box->windowTitle() + QLatin1Char('|') + box->text_lbl->text();
    if (yes) {
      box->btn_ok->click();
    } else {
      box->reject();
    }
    return true;
  };
}

// Closes every message box that comes up (a question with its yes), keeping its title and
// the first line of its text as "title|line".
class BoxesSeen : public QObject {
 public:
  BoxesSeen() {
    timer_.setInterval(15);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
      auto* box = qobject_cast<MsgBox*>(QApplication::activeModalWidget());
      if (!box || !box->isVisible() || box == last_) return;
      last_ = box;
      seen << box->windowTitle() + QLatin1Char('|') + box->text_lbl->text().section(QLatin1Char('\n'), 0, 0);
      box->btn_ok->click();
    });
    timer_.start();
  }
  QStringList seen;

 private:
  QTimer timer_;
  QPointer<QWidget> last_;
};

class SelectorTest : public test::RecordsDbTest {
 protected:
  void SetUp() override {
    RecordsDbTest::SetUp();
    QDir().mkpath(QStringLiteral("config"));
    CONFIG.set("view_mode", "project");
    CONFIG.set("exhibitions", list_of({"2026上海国际机床展", "越南国际机床展", "印尼机床展"}));
    CONFIG.set("my_markets", list_of({"2026上海国际机床展", "越南国际机床展"}));
    CONFIG.set("current_exhibition", "越南国际机床展");
    CONFIG.set("current_industry", "机床");
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 5, 6), QTime(10, 0)));
    sel = std::make_unique<ExhibitionSelector>(&combo, &window);
    sel->hooks._debounce_save_config = [this] { ++debounced; };
    sel->hooks._refresh_all_ui = [this] { ++refreshed; };
    sel->hooks.start_daily_intel = [this](const QString& ex, const QString& ind) { radar << ex + "/" + ind; };
    QObject::connect(&combo, &QComboBox::currentIndexChanged, [this](int) { ++handler_runs; });
    QObject::connect(&combo, &QComboBox::currentIndexChanged, sel.get(), &ExhibitionSelector::_on_view_changed);
    sel->_reload_exhibitions();
    handler_runs = 0;
  }
  void TearDown() override {
    sel.reset();
    forget_ammo_library();  // a rename loads this test's library
    _reset_time_offset();
    RecordsDbTest::TearDown();
  }
  QStringList setting_list(const char* key) {
    QStringList out;
    for (const ojson& v : CONFIG.get(key, ojson::array())) out << QString::fromStdString(v.get<std::string>());
    return out;
  }
  QString bound(qint64 cid) {
    return text(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {cid});
  }
  // A customer bound to `shows` with its show links, as every write of the program files one.
  qint64 add_bound(const char* shows) {
    const qint64 id = add_customer({{"exhibition_ids", QString::fromUtf8(shows)}});
    auto c = conn();
    DbCursor cur = c->cursor();
    sync_customer_exhibitions(cur, id, QString::fromUtf8(shows));
    c->commit();
    return id;
  }
  // Chooses the menu action of that text when the menu runs.
  void choose(const QString& action_text) {
    sel->exec_menu = [this, action_text](QMenu* menu, const QPoint&) -> QAction* {
      ++menus;
      for (QAction* a : menu->actions())
        if (a->text() == action_text) return a;
      return nullptr;
    };
  }
  // Renames the selected show through its menu and waits for the cascade's report.
  bool rename_selected(const char* new_name, QString* warning = nullptr) {
    choose(QStringLiteral("✏️ 修改名称"));
    QList<bool> done;
    const auto c = QObject::connect(sel.get(), &ExhibitionSelector::rename_done, [&done](bool ok) { done << ok; });
    test::ModalScript script;
    script.then(type_into(new_name));
    if (warning) script.then(answer_box(warning));
    sel->_on_cmb_context_menu(QPoint(1, 1));
    if (!warning) {
      EXPECT_TRUE(test::wait_until([&] { return !done.isEmpty(); }, 20000));
    }
    QObject::disconnect(c);
    return !done.isEmpty() && done.first();
  }
  // The organizer's schedule lists two shows, both the user's markets; the first is worked
  // under. With `twin` the schedule is also the twin that the radar and the intel readers
  // look shows up in.
  void organizers_schedule(bool twin = false) {
    const QString schedule = QStringLiteral(R"J({"industries": {"机床": {"brand": "青机", "events": [
        {"name": "上海国际机床展", "city": "上海", "date": "2026.11.18-11.20"},
        {"name": "越南国际机床展", "city": "胡志明", "date": "2026.7.1-7.3"}]}}})J");
    wf.write(QINGKE_SCHEDULE_PATH, schedule.toUtf8());
    if (twin) wf.write(QINGKE_SCHEDULE_PATH + QStringLiteral(".bin"), encode_cfg_twin(schedule).toLatin1());
    _reset_schedule_caches();
    sync_schedules_from_qingke();
    CONFIG.set("my_markets", list_of({"上海国际机床展", "越南国际机床展"}));
    CONFIG.set("current_exhibition", "上海国际机床展");
    sel->_reload_exhibitions();
  }
  // The settings as a new start reads them, after its schedule sync.
  void start_again() {
    CONFIG.replace(load_config());
    _reset_schedule_caches();
    sync_schedules_from_qingke();
    sel->_reload_exhibitions();
  }
  // Picks show `from` and renames it to `to`, which is refused with its box saying `why`:
  // the settings stay as they were.
  void expect_rename_refused(const char* from, const char* to, const QString& why = QStringLiteral("该展会名称已存在！")) {
    {
      const QSignalBlocker block(&combo);
      combo.setCurrentIndex(sel->_ex_combo_index(QString::fromUtf8(from)));
    }
    const ojson before = CONFIG.snapshot();
    QString warning;
    rename_selected(to, &warning);
    EXPECT_EQ(warning, QStringLiteral("提示|") + why);
    EXPECT_EQ(CONFIG.snapshot(), before);
  }
  // One step of the user's: "S" picks show S in the selector, "S>N" picks it and renames it
  // to N, "-S" picks it and removes it (a box recorder confirms), "+N" adds show N.
  void user(const QString& step) {
    test::ModalScript script;
    if (step.startsWith(QLatin1Char('+'))) {
      const QByteArray typed = step.mid(1).toUtf8();
      script.then(type_into(typed.constData()));
      combo.setCurrentIndex(combo.count() - 1);
      EXPECT_TRUE(script.done()) << step.toStdString();
      return;
    }
    const bool remove = step.startsWith(QLatin1Char('-'));
    const QStringList parts = step.mid(remove ? 1 : 0).split(QLatin1Char('>'));
    ASSERT_GE(sel->_ex_combo_index(parts[0]), 0) << step.toStdString();
    combo.setCurrentIndex(sel->_ex_combo_index(parts[0]));
    if (remove) {
      choose(QStringLiteral("🗑️ 删除展会"));
      sel->_on_cmb_context_menu(QPoint(1, 1));
    } else if (parts.size() == 2) {
      const QByteArray typed = parts[1].toUtf8();
      choose(QStringLiteral("✏️ 修改名称"));
      script.then(type_into(typed.constData()));
      sel->_on_cmb_context_menu(QPoint(1, 1));
      EXPECT_TRUE(script.done()) << step.toStdString();
    }
  }
  QStringList listed() {
    QStringList out;
    for (int i = 0; i + 1 < combo.count(); ++i) out << combo.itemData(i).toString();
    return out;
  }

  QWidget window;
  QComboBox combo{&window};
  std::unique_ptr<ExhibitionSelector> sel;
  int debounced = 0, refreshed = 0, handler_runs = 0, menus = 0;
  QStringList radar;
};

TEST_F(SelectorTest, LookupsGoThroughTheFullNames) {
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.itemText(2), QStringLiteral("＋ 新建展会..."));
  EXPECT_EQ(combo.currentData().toString(), QStringLiteral("越南国际机床展"));

  // Display names: the map's entry, else the name's own short form (no city); "" for "".
  sel->_ex_disp_map.insert(QStringLiteral("越南国际机床展"), QString());
  EXPECT_EQ(sel->_ex_display(QStringLiteral("越南国际机床展")), short_exhibition_name(QStringLiteral("越南国际机床展")));
  EXPECT_EQ(sel->_ex_display(QStringLiteral("2027广州居博会")), short_exhibition_name(QStringLiteral("2027广州居博会")));
  EXPECT_EQ(sel->_ex_display(QString()), QString());

  // Indexes by item data only: short texts, "" and the add entry never match.
  combo.addItem(QStringLiteral("copy"), QStringLiteral("越南国际机床展"));
  EXPECT_EQ(sel->_ex_combo_index(QStringLiteral("越南国际机床展")), 1);
  EXPECT_EQ(sel->_ex_combo_index(combo.itemText(0) == QStringLiteral("2026上海国际机床展") ? QStringLiteral("x")
                                                                                          : combo.itemText(0)),
            -1);
  EXPECT_EQ(sel->_ex_combo_index(QString()), -1);
  EXPECT_EQ(sel->_ex_combo_index(QStringLiteral("＋ 新建展会...")), -1);

  // With the add entry selected the current show is the settings'; an item without
  // data names its show by its text; an empty selector without a current show: "".
  {
    const QSignalBlocker b(&combo);
    combo.setCurrentIndex(2);
    EXPECT_EQ(sel->_ex_combo_current(), QStringLiteral("越南国际机床展"));
    combo.addItem(QStringLiteral("自定义展会A"));
    combo.setCurrentIndex(combo.count() - 1);
    EXPECT_EQ(sel->_ex_combo_current(), QStringLiteral("自定义展会A"));
    combo.clear();
  }
  CONFIG.set("current_exhibition", "");
  EXPECT_EQ(sel->_ex_combo_current(), QString());
  EXPECT_EQ(handler_runs, 0);
}

TEST_F(SelectorTest, RefillsSelectWithoutReportingTheChange) {
  struct Case {
    const char* name;
    QStringList exhibitions, markets;
    const char* current;
    const char* select;
    QStringList want_items;
    int want_index;
  };
  const QString add = QStringLiteral("＋ 新建展会...=");
  const std::vector<Case> cases = {
      {"no_show_at_all", {}, {}, "越南国际机床展", "", {add}, 0},
      {"current_not_listed", {"越南国际机床展", "印尼机床展"}, {}, "巴西展", "", {"越南机床展=越南国际机床展", "印尼机床展=印尼机床展", add}, 0},
      {"select_name_wins", {"越南国际机床展", "印尼机床展"}, {}, "越南国际机床展", "印尼机床展",
       {"越南机床展=越南国际机床展", "印尼机床展=印尼机床展", add}, 1},
      {"select_name_not_listed", {"越南国际机床展", "印尼机床展"}, {}, "印尼机床展", "巴西展",
       {"越南机床展=越南国际机床展", "印尼机床展=印尼机床展", add}, 0},
      {"colliding_short_names_stay_full", {"2026上海国际机床展", "上海国际机床展"}, {}, "", "",
       {"2026上海国际机床展=2026上海国际机床展", "上海国际机床展=上海国际机床展", add}, 0},
      {"markets_before_exhibitions", {"越南国际机床展", "印尼机床展"}, {"印尼机床展"}, "印尼机床展", "",
       {"印尼机床展=印尼机床展", add}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CONFIG.set("exhibitions", list_of(c.exhibitions));
    CONFIG.set("my_markets", list_of(c.markets));
    CONFIG.set("current_exhibition", c.current);
    const ojson before = CONFIG.snapshot();
    for (int twice = 0; twice < 2; ++twice) {
      sel->_reload_exhibitions(QString::fromUtf8(c.select));
      EXPECT_EQ(items(combo), c.want_items);
      EXPECT_EQ(combo.currentIndex(), c.want_index);
    }
    EXPECT_EQ(CONFIG.snapshot(), before);
    EXPECT_EQ(handler_runs, 0);
    EXPECT_FALSE(combo.signalsBlocked());
  }
}

TEST_F(SelectorTest, AddingAShow) {
  struct Case {
    const char* name;
    const char* typed;  // nullptr: cancelled
    QStringList exhibitions, markets;
    bool refused;
    const char* added;  // the stored name; nullptr: nothing added
  };
  const std::vector<Case> cases = {
      {"cancelled", nullptr, {"越南国际机床展"}, {"越南国际机床展"}, false, nullptr},
      {"blank", "   ", {"越南国际机床展"}, {"越南国际机床展"}, false, nullptr},
      {"trimmed", "  巴西国际机床展 ", {"越南国际机床展"}, {"越南国际机床展"}, false, "巴西国际机床展"},
      // A show of the settings the selector does not list (one of the organizer's never
      // picked) joins its list; one it lists is taken.
      {"in_exhibitions_only", "印尼机床展", {"越南国际机床展", "印尼机床展"}, {"越南国际机床展"}, false, "印尼机床展"},
      {"listed", "越南国际机床展", {"越南国际机床展", "印尼机床展"}, {"越南国际机床展"}, true, nullptr},
      {"listed_from_exhibitions", "印尼机床展", {"越南国际机床展", "印尼机床展"}, {}, true, nullptr},
      // Listed from `my_markets` alone, as a show added by hand is after a start.
      {"in_markets_only", "印尼机床展", {"越南国际机床展"}, {"越南国际机床展", "印尼机床展"}, true, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CONFIG.set("exhibitions", list_of(c.exhibitions));
    CONFIG.set("my_markets", list_of(c.markets));
    CONFIG.set("current_exhibition", "越南国际机床展");
    CONFIG.set("temp_markets", {{"印尼机床展", {{"count", 7}, {"added", "2025-01-01"}}}});
    sel->_reload_exhibitions();
    radar.clear();
    const ojson before = CONFIG.snapshot();
    QString warning;
    test::ModalScript script;
    script.then(type_into(c.typed));
    if (c.refused) script.then(answer_box(&warning));
    combo.setCurrentIndex(combo.count() - 1);  // the user picks "＋ 新建展会..."
    EXPECT_TRUE(script.done());
    if (!c.added) {
      EXPECT_EQ(CONFIG.snapshot(), before);
      EXPECT_EQ(combo.currentData().toString(), QStringLiteral("越南国际机床展"));
      EXPECT_TRUE(radar.isEmpty());
      EXPECT_EQ(warning, c.refused ? QStringLiteral("提示|该展会名称已存在！") : QString());
      continue;
    }
    const QString name = QString::fromUtf8(c.added);
    // Each name once.
    EXPECT_EQ(setting_list("exhibitions"), c.exhibitions.contains(name) ? c.exhibitions : c.exhibitions + QStringList{name});
    EXPECT_EQ(setting_list("my_markets").count(name), 1);
    EXPECT_EQ(CONFIG.get("temp_markets")[c.added], ojson({{"count", 0}, {"added", "2026-05-06"}}));
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), name);
    EXPECT_EQ(combo.currentData().toString(), name);
    EXPECT_EQ(radar, QStringList{name + "/机床"});
    // Saved at once.
    QFile f(CONFIG_PATH);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(ojson::parse(f.readAll().toStdString())["exhibitions"].dump().find(c.added) != std::string::npos);
  }
}

TEST_F(SelectorTest, TheSwitch) {
  struct Case {
    const char* name;
    const char* view_mode;
    const char* show;
    bool reloads_dict;
  };
  const std::vector<Case> cases = {
      {"empty_name", "project", "", false},
      {"not_in_selector", "project", "巴西国际机床展", true},
      {"listed", "project", "2026上海国际机床展", true},
      {"custom_edition", "custom", "巴西国际机床展", false},
      {"industry_edition", "industry", "巴西国际机床展", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CONFIG.set("view_mode", c.view_mode);
    CONFIG.set("current_exhibition", "越南国际机床展");
    sel->_reload_exhibitions();
    set_INDUSTRY_DICT({{"categories", {{"marker", ojson::array()}}}});
    debounced = refreshed = 0;
    radar.clear();
    sel->sync_exhibition_view(QString::fromUtf8(c.show));
    EXPECT_EQ(handler_runs, 0);
    EXPECT_FALSE(combo.signalsBlocked());
    EXPECT_EQ((*INDUSTRY_DICT())["categories"].contains("marker"), !c.reloads_dict);
    if (!*c.show) {
      EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("越南国际机床展"));
      EXPECT_EQ(debounced + refreshed, 0);
      EXPECT_TRUE(radar.isEmpty());
      continue;
    }
    const QString show = QString::fromUtf8(c.show);
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), show);
    EXPECT_EQ(combo.currentData().toString(), sel->_ex_combo_index(show) >= 0 ? show : QStringLiteral("越南国际机床展"));
    EXPECT_EQ(debounced, 1);
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(radar, QStringList{show + "/机床"});
  }

  // A debounced save that cannot be asked for is an immediate one.
  sel->hooks._debounce_save_config = [] { throw std::runtime_error("timer gone"); };
  CONFIG.set("view_mode", "project");
  sel->sync_exhibition_view(QStringLiteral("印尼机床展"));
  QFile f(CONFIG_PATH);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(ojson::parse(f.readAll().toStdString())["current_exhibition"], "印尼机床展");
}

TEST_F(SelectorTest, TheCascadeRebindsOnlyCustomersOfTheShow) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"A,C", "C,B"},
      {"B,A", "B"},
      {"A2,A", "A2,B"},
      {" A ，C,, ", "C,B"},
      {"A2,XA", "A2,XA"},  // the old name only inside other names
      {"", ""},
  };
  std::vector<qint64> ids;
  for (const auto& [stored, want] : cases) ids.push_back(add_customer({{"exhibition_ids", QString::fromUtf8(stored)}}));
  const qint64 null_row = add_customer({});
  ASSERT_EQ(_cascade_rename(QStringLiteral("A"), QStringLiteral("B")), RenameEnd::Done);
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(bound(ids[i]), QString::fromUtf8(cases[i].second)) << cases[i].first;
  EXPECT_EQ(bound(null_row), QString());
  // The show links follow the bindings.
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_exhibitions WHERE customer_id = ? AND exhibition_name = 'A'"), {ids[0]}), 0);
  EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customer_exhibitions WHERE customer_id = ? AND exhibition_name = 'B'"), {ids[0]}), 1);
}

TEST_F(SelectorTest, AFailingUpdateLeavesEveryCustomerAsItWas) {
  const qint64 a = add_customer({{"exhibition_ids", "A"}});
  const qint64 b = add_customer({{"exhibition_ids", "C,A"}});
  conn()->execute(QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON customers WHEN NEW.id = %1 "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(b));
  conn()->commit();
  test::LogCapture log;
  CONFIG.set("exhibitions", list_of({"A"}));
  CONFIG.set("my_markets", list_of({"A"}));
  CONFIG.set("current_exhibition", "A");
  sel->_reload_exhibitions();
  const ojson before = CONFIG.snapshot();
  BoxesSeen boxes;
  EXPECT_FALSE(rename_selected("B"));
  EXPECT_EQ(bound(a), QStringLiteral("A"));
  EXPECT_EQ(bound(b), QStringLiteral("C,A"));
  EXPECT_TRUE(log.contains(QStringLiteral("[级联修改展会失败] ")));
  EXPECT_EQ(boxes.seen, QStringList({"提示|展会「A」未能改名为「B」，已全部撤销：客户、素材和设置仍是「A」，没有任何改动。"}));
  EXPECT_EQ(CONFIG.snapshot(), before);
  EXPECT_EQ(refreshed, 0);
}

// One customer a slice: a failure in the third slice takes the first two back as well.
TEST_F(SelectorTest, ACascadeInSlicesIsTakenBackWholeAfterAFailure) {
  const qint64 a = add_customer({{"exhibition_ids", "A"}});
  const qint64 b = add_customer({{"exhibition_ids", " A ，C"}});
  const qint64 c = add_customer({{"exhibition_ids", "C,A"}});
  const qint64 d = add_customer({{"exhibition_ids", "A"}});
  const WriteSlices one_a_slice{std::chrono::milliseconds(0), 1};
  conn()->execute(QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON customers WHEN NEW.id = %1 "
                                 "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(c));
  conn()->commit();
  test::LogCapture log;
  EXPECT_EQ(_cascade_rename(QStringLiteral("A"), QStringLiteral("B"), one_a_slice), RenameEnd::Failed);
  EXPECT_EQ(QStringList({bound(a), bound(b), bound(c), bound(d)}), QStringList({"A", " A ，C", "C,A", "A"}));
  EXPECT_TRUE(log.contains(QStringLiteral("[级联修改展会失败] ")));

  conn()->execute(QStringLiteral("DROP TRIGGER no_update"));
  conn()->commit();
  EXPECT_EQ(_cascade_rename(QStringLiteral("A"), QStringLiteral("B"), one_a_slice), RenameEnd::Done);
  EXPECT_EQ(QStringList({bound(a), bound(b), bound(c), bound(d)}), QStringList({"B", "C,B", "C,B", "B"}));
}

TEST_F(SelectorTest, RenamingAShow) {
  struct Case {
    const char* name;
    QStringList exhibitions, markets;
    const char* current;
    const char* typed;
    bool renamed;
    QStringList want_exhibitions, want_markets;
    const char* want_current;
  };
  const std::vector<Case> cases = {
      {"current_show", {"A", "C"}, {"C", "A"}, "A", "B", true, {"B", "C"}, {"C", "B"}, "B"},
      {"same_name", {"A", "C"}, {"A"}, "A", " A ", false, {"A", "C"}, {"A"}, "A"},
      {"cancelled", {"A", "C"}, {"A"}, "A", nullptr, false, {"A", "C"}, {"A"}, "A"},
      {"blank", {"A", "C"}, {"A"}, "A", "  ", false, {"A", "C"}, {"A"}, "A"},
      {"listed_only_in_my_markets", {"C"}, {"A", "C"}, "A", "B", true, {"C"}, {"B", "C"}, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conn()->execute(QStringLiteral("DELETE FROM customers"));
    conn()->commit();
    const qint64 cid = add_customer({{"exhibition_ids", "A,C"}});
    CONFIG.set("exhibitions", list_of(c.exhibitions));
    CONFIG.set("my_markets", list_of(c.markets));
    CONFIG.set("current_exhibition", c.current);
    sel->_reload_exhibitions();
    refreshed = 0;
    if (c.renamed) {
      EXPECT_TRUE(rename_selected(c.typed));
    } else {
      choose(QStringLiteral("✏️ 修改名称"));
      test::ModalScript script;
      script.then(type_into(c.typed));
      sel->_on_cmb_context_menu(QPoint(1, 1));
      EXPECT_TRUE(script.done());
    }
    EXPECT_EQ(bound(cid), c.renamed ? QStringLiteral("C,B") : QStringLiteral("A,C"));
    EXPECT_EQ(setting_list("exhibitions"), c.want_exhibitions);
    EXPECT_EQ(setting_list("my_markets"), c.want_markets);
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), QString::fromUtf8(c.want_current));
    EXPECT_EQ(combo.currentData().toString(), QString::fromUtf8(c.want_current));
    EXPECT_EQ(refreshed, c.renamed ? 1 : 0);
    EXPECT_EQ(handler_runs, 0);
  }
}

// The name of another show would merge two shows: a rename onto a name that any list of
// the settings holds, or onto the show worked under, is refused with every list and
// customer unchanged.
TEST_F(SelectorTest, RenamingToAnotherShowIsRefused) {
  struct Case {
    const char* name;
    QStringList exhibitions, markets;
    const char* current;
  };
  const std::vector<Case> cases = {
      {"in_exhibitions", {"A", "B"}, {"A"}, "A"},
      {"only_in_my_markets", {"A", "C"}, {"A", "C", "B"}, "A"},
      {"the_show_worked_under", {"A", "C"}, {"A", "C"}, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conn()->execute(QStringLiteral("DELETE FROM customers"));
    conn()->commit();
    const qint64 cid = add_customer({{"exhibition_ids", "A"}});
    const qint64 other = add_customer({{"exhibition_ids", "B"}});
    CONFIG.set("exhibitions", list_of(c.exhibitions));
    CONFIG.set("my_markets", list_of(c.markets));
    CONFIG.set("current_exhibition", c.current);
    sel->_reload_exhibitions();
    expect_rename_refused("A", "B");
    EXPECT_EQ(bound(cid), QStringLiteral("A"));
    EXPECT_EQ(bound(other), QStringLiteral("B"));
  }
}

// A show added by hand is listed after a start among the user's markets only (the
// schedule sync lists the organizer's shows), and is a show all the same: a rename onto
// its name is refused before and after a start.
TEST_F(SelectorTest, RenamingOntoAShowAddedByHandIsRefusedAlsoAfterAStart) {
  organizers_schedule();
  user(QStringLiteral("+S"));
  ASSERT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("S"));
  const qint64 cid = add_customer({{"exhibition_ids", "上海国际机床展"}});
  const qint64 own = add_customer({{"exhibition_ids", "S"}});
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    if (start == 1) {
      ASSERT_TRUE(save_config(CONFIG));
      start_again();
      ASSERT_FALSE(setting_list("exhibitions").contains(QStringLiteral("S")));
      ASSERT_TRUE(setting_list("my_markets").contains(QStringLiteral("S")));
    }
    expect_rename_refused("上海国际机床展", "S");
    EXPECT_EQ(bound(cid), QStringLiteral("上海国际机床展"));
    EXPECT_EQ(bound(own), QStringLiteral("S"));
  }
}

// A name typed for a show, in a rename or in ＋ 新建展会, as organizers write a show with its
// dates: it is taken as the lists hold it, without its date note, before anything moves,
// so that the rows, the lists and the current show carry one name, after the selector's
// refill and after a start. A name whose clean form another show bears is refused.
TEST_F(SelectorTest, ANameTypedForAShowIsTakenAsTheListsHoldIt) {
  const char* clean = "青机展·上海国际机床展览会";
  const std::vector<std::pair<const char*, const char*>> typed = {
      {"date_note", "青机展·上海国际机床展览会（2027.3.10-13）"},
      {"to_be_announced", "青机展·上海国际机床展览会（待公布）"},
      {"ascii_date", "青机展·上海国际机床展览会 (2027.5.20)"},
      {"another_show_with_a_date", "越南国际机床展（2027.5.20）"},
      {"plain", "青机展·上海国际机床展览会"},
  };
  for (const char* how : {"rename", "add"}) {
    for (const auto& [name, typed_text] : typed) {
      SCOPED_TRACE(std::string(how) + " " + name);
      for (const char* sql : {"DELETE FROM customers", "DELETE FROM customer_exhibitions", "DELETE FROM exhibitor_roster"})
        conn()->execute(QString::fromUtf8(sql));
      conn()->commit();
      CONFIG.set("exhibition_renames", ojson::object());
      CONFIG.set("temp_markets", ojson::object());
      organizers_schedule();
      const qint64 cid = add_customer({{"exhibition_ids", "上海国际机床展"}});
      conn()->execute(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('宁波精机', '上海国际机床展')"));
      conn()->commit();
      const bool refused = QLatin1String(name) == QLatin1String("another_show_with_a_date");
      const bool rename = QLatin1String(how) == QLatin1String("rename");
      const ojson before = CONFIG.snapshot();
      QString warning;
      if (rename) {
        EXPECT_EQ(rename_selected(typed_text, refused ? &warning : nullptr), !refused);
      } else {
        test::ModalScript script;
        script.then(type_into(typed_text));
        if (refused) script.then(answer_box(&warning));
        combo.setCurrentIndex(combo.count() - 1);
        EXPECT_TRUE(script.done());
        // What is filed under the current show from now on (a card, an import, a cut).
        EXPECT_EQ(current_show(), refused ? QStringLiteral("上海国际机床展") : QString::fromUtf8(clean));
      }
      if (refused) {
        EXPECT_EQ(warning, QStringLiteral("提示|该展会名称已存在！"));
        EXPECT_EQ(CONFIG.snapshot(), before);
        EXPECT_EQ(bound(cid), QStringLiteral("上海国际机床展"));
        continue;
      }
      const QString show = rename ? QString::fromUtf8(clean) : QStringLiteral("上海国际机床展");
      for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start ? "after a start" : "after the refill");
        if (start == 1) {
          ASSERT_TRUE(save_config(CONFIG));
          start_again();
        } else {
          sel->_reload_exhibitions();
        }
        EXPECT_EQ(bound(cid), show);
        EXPECT_EQ(text(QStringLiteral("SELECT group_concat(exhibition_name) FROM exhibitor_roster")), show);
        EXPECT_TRUE(setting_list("exhibitions").contains(show)) << setting_list("exhibitions").join('/').toStdString();
        EXPECT_EQ(setting_list("my_markets"),
                  rename ? QStringList({clean, "越南国际机床展"}) : QStringList({"上海国际机床展", "越南国际机床展", clean}));
        // A start moves the current show off one added by hand, as for any such show.
        const QString current = !rename && start == 1 ? QStringLiteral("上海国际机床展") : QString::fromUtf8(clean);
        EXPECT_EQ(CONFIG.get_string("current_exhibition"), current);
        EXPECT_EQ(combo.currentData().toString(), current);
        if (!rename) {
          EXPECT_TRUE(CONFIG.get("temp_markets").contains(clean));
        }
      }
    }
  }
}

// A show removed from the lists keeps its rows, and its name with them: a rename onto that
// name, which would make the two shows one for good, is refused before and after a start,
// whether the organizer lists the show again then or it was added by hand. ＋ 新建展会 of
// the name asks first, and brings the show back with its rows only when the user says so.
TEST_F(SelectorTest, ARemovedShowsNameIsRefusedToARenameAndAddedBackOnlyWhenAsked) {
  organizers_schedule();
  user(QStringLiteral("+S"));
  const qint64 sh = add_bound("上海国际机床展");
  const qint64 vn = add_bound("越南国际机床展");
  const qint64 own = add_bound("S");
  {
    BoxesSeen boxes;  // confirms the removals
    user(QStringLiteral("-越南国际机床展"));
    user(QStringLiteral("-S"));
    EXPECT_EQ(boxes.seen.size(), 2);
  }
  ASSERT_EQ(listed(), QStringList({"上海国际机床展"}));
  const auto removed = [](const char* show) {
    return QStringLiteral("「") + QString::fromUtf8(show) +
           QStringLiteral("」是之前从下拉里移除的展会，名下的客户、展商名单、情报和素材都还在，不能用作别的展会的名称。\n"
                          "想恢复它，请用「＋ 新建展会」加回来。");
  };
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    if (start == 1) {
      ASSERT_TRUE(save_config(CONFIG));
      start_again();
      ASSERT_TRUE(setting_list("exhibitions").contains(QStringLiteral("越南国际机床展")));  // the organizer's again
      ASSERT_FALSE(setting_list("exhibitions").contains(QStringLiteral("S")));
    }
    expect_rename_refused("上海国际机床展", "越南国际机床展",
                          start == 0 ? removed("越南国际机床展") : QStringLiteral("该展会名称已存在！"));
    expect_rename_refused("上海国际机床展", "S（2027.5.20）", removed("S"));
    EXPECT_EQ(QStringList({bound(sh), bound(vn), bound(own)}), QStringList({"上海国际机床展", "越南国际机床展", "S"}));
  }

  // Added again after the start: the show added by hand, and the organizer's, which the
  // start's sync lists in the settings again. Asked, and only a yes brings it back, listed
  // once with its customers.
  QStringList back = {"上海国际机床展"};
  for (const char* show : {"S", "越南国际机床展"}) {
    for (const bool yes : {false, true}) {
      SCOPED_TRACE(std::string(show) + (yes ? " yes" : " no"));
      const ojson before = CONFIG.snapshot();
      QString question;
      test::ModalScript script;
      script.then(type_into(show)).then(answer_box(&question, yes));
      combo.setCurrentIndex(combo.count() - 1);
      EXPECT_TRUE(script.done());
      EXPECT_TRUE(question.startsWith(QStringLiteral("恢复展会|「") + QString::fromUtf8(show) +
                                      QStringLiteral("」是之前从下拉里移除的展会")))
          << question.toStdString();
      if (!yes) {
        EXPECT_EQ(CONFIG.snapshot(), before);
        EXPECT_EQ(listed(), back);
        continue;
      }
      back << QString::fromUtf8(show);
      EXPECT_EQ(listed(), back);
      EXPECT_EQ(setting_list("exhibitions").count(QString::fromUtf8(show)), 1);
      EXPECT_EQ(CONFIG.get_string("current_exhibition"), QString::fromUtf8(show));
    }
  }
  EXPECT_EQ(QStringList({bound(sh), bound(vn), bound(own)}), QStringList({"上海国际机床展", "越南国际机床展", "S"}));
  // And they stay back through the next start.
  ASSERT_TRUE(save_config(CONFIG));
  start_again();
  EXPECT_EQ(listed(), back);
}

// The intel and its pushes are read by the names their rows are filed under: rows aimed at
// a show no list holds count, down to the last of them (the newest gone, an older one
// still); a rename takes the name with its rows; and a file of a version that kept no such
// names gets them from its rows at the start.
TEST_F(SelectorTest, TheIntelsShowNamesAreReadByKey) {
  const auto intel = [this](const char* show) {
    const qint64 id = conn()->execute(QStringLiteral("INSERT INTO daily_intel (content, target_exhibition) VALUES ('买家', ?)"),
                                      {QString::fromUtf8(show)})
                          .lastrowid();
    conn()->commit();
    return id;
  };
  const auto drop = [this](qint64 id) {
    conn()->execute(QStringLiteral("DELETE FROM daily_intel WHERE id = ?"), {id});
    conn()->commit();
  };
  const qint64 older = intel("V"), newer = intel("V");
  intel("越南国际机床展");
  conn()->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, target_exhibition) VALUES (1, ?, 'W')"),
                  {newer});
  conn()->commit();
  const auto filed = [](const char* name) { return removed_show_named(QString::fromUtf8(name)); };
  EXPECT_TRUE(filed("V"));
  EXPECT_TRUE(filed("W"));
  EXPECT_FALSE(filed("U"));
  drop(newer);
  EXPECT_TRUE(filed("V"));
  drop(older);
  EXPECT_FALSE(filed("V"));

  ASSERT_TRUE(rename_selected("胡志明机床展"));
  EXPECT_FALSE(filed("越南国际机床展"));
  EXPECT_TRUE(filed("胡志明机床展"));

  for (const char* sql : {"DROP TRIGGER daily_intel_show_name", "DROP TRIGGER customer_intel_show_name",
                          "DROP TABLE intel_show_names"})
    conn()->execute(QString::fromUtf8(sql));
  conn()->commit();
  init_db();
  EXPECT_TRUE(filed("胡志明机床展"));
  EXPECT_TRUE(filed("W"));
  EXPECT_FALSE(filed("V"));
}

// A rename and ＋ 新建展会 check a free name by key, whatever the radar holds: where the
// database cannot be read for it, the box says the name could not be checked and nothing
// changes.
TEST_F(SelectorTest, ANameThatCannotBeCheckedIsSaidSo) {
  conn()->execute(QStringLiteral("DROP TABLE intel_show_names"));
  conn()->commit();
  const QString unchecked = QStringLiteral("未能核对「新的展会」名下是否还有客户、展商名单、情报或素材（数据库暂时读不出来），"
                                           "这次没有改动，请稍后再试。");
  expect_rename_refused("越南国际机床展", "新的展会", unchecked);
  const ojson before = CONFIG.snapshot();
  QString warning;
  test::ModalScript script;
  script.then(type_into("新的展会")).then(answer_box(&warning));
  combo.setCurrentIndex(combo.count() - 1);
  EXPECT_TRUE(script.done());
  EXPECT_EQ(warning, QStringLiteral("提示|") + unchecked);
  EXPECT_EQ(CONFIG.snapshot(), before);
  EXPECT_EQ(combo.currentData().toString(), QStringLiteral("越南国际机床展"));
}

// A show added under the name a running rename gives would take the renamed show's rows as
// they move: it is refused, with no switch and no trial market, and the rename ends with
// the show's rows under the new name alone.
TEST_F(SelectorTest, AShowAddedUnderTheNameOfARunningRenameIsRefused) {
  const qint64 a = add_customer({{"exhibition_ids", "A"}});
  const qint64 x = add_customer({{"exhibition_ids", "X"}});
  CONFIG.set("exhibitions", list_of({"A", "X"}));
  CONFIG.set("my_markets", list_of({"A", "X"}));
  CONFIG.set("current_exhibition", "X");
  sel->_reload_exhibitions();
  QList<bool> done;
  QObject::connect(sel.get(), &ExhibitionSelector::rename_done, [&done](bool ok) { done << ok; });
  QString warning;
  {
    WriteGuard held;  // the rename waits for it
    user(QStringLiteral("A>B"));
    combo.setCurrentIndex(sel->_ex_combo_index(QStringLiteral("X")));
    radar.clear();
    test::ModalScript script;
    script.then(type_into("B（2027.5.20）")).then(answer_box(&warning));
    combo.setCurrentIndex(combo.count() - 1);
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(warning, QStringLiteral("提示|该展会名称已存在！"));
  EXPECT_TRUE(radar.isEmpty());
  ASSERT_TRUE(test::wait_until([&] { return !done.isEmpty(); }, 20000));
  EXPECT_EQ(done, QList<bool>{true});
  EXPECT_EQ(bound(a), QStringLiteral("B"));
  EXPECT_EQ(bound(x), QStringLiteral("X"));
  EXPECT_EQ(setting_list("exhibitions"), QStringList({"B", "X"}));
  EXPECT_EQ(setting_list("my_markets"), QStringList({"B", "X"}));
  EXPECT_FALSE(CONFIG.get("temp_markets", ojson::object()).contains("B"));
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("X"));
}

// An upload while a rename runs whose material names the rename's new name (the vendor
// reads it in the text, date note and all) is the renamed show's material: it registers no
// show, lands under the new name with the rest, and the show keeps its dates and place
// through the rename's end and every start.
TEST_F(SelectorTest, AnUploadNamingARunningRenamesNewNameJoinsTheRenamedShow) {
  organizers_schedule();
  const qint64 cid = add_bound("上海国际机床展");
  const ojson dates = CONFIG.get("exhibition_schedules")["上海国际机床展"];
  const ojson facts = CONFIG.get("exhibition_meta")["上海国际机床展"];
  ASSERT_EQ(dates, "2026.11.18-11.20");
  ASSERT_EQ(facts["city"], "上海");
  AmmoWindowOps ops;
  QStringList registered;
  ops._reload_exhibitions = [&registered](const QString& name) { registered << name; };
  ops.renames_asked = [this] { return sel->renames_asked(); };
  QList<bool> done;
  QObject::connect(sel.get(), &ExhibitionSelector::rename_done, [&done](bool ok) { done << ok; });
  StoredMaterial material;
  {
    WriteGuard held;  // the rename waits for it
    user(QStringLiteral("上海国际机床展>2027沪上机床博览会"));
    ojson blocks = ojson::array({{{"content", "展位 1.2 万"}, {"dimension", "价格"}}});
    material = _save_decomposed(QStringLiteral("沪上.txt"), QStringLiteral("/up/沪上.txt"), blocks, nullptr,
                                QStringLiteral("2027沪上机床博览会（2027.3.10-13）"), std::nullopt, ops);
    EXPECT_EQ(listed(), QStringList({"上海国际机床展", "越南国际机床展"}));
  }
  ASSERT_TRUE(test::wait_until([&] { return !done.isEmpty(); }, 20000));
  EXPECT_EQ(done, QList<bool>{true});
  EXPECT_FALSE(material.new_show);
  EXPECT_TRUE(registered.isEmpty()) << "no show was registered";
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start ? "after a start" : "after the rename");
    if (start == 1) {
      ASSERT_TRUE(save_config(CONFIG));
      start_again();
    }
    EXPECT_EQ(listed(), QStringList({"2027沪上机床博览会", "越南国际机床展"}));
    EXPECT_EQ(CONFIG.get("exhibition_schedules")["2027沪上机床博览会"], dates);
    EXPECT_EQ(CONFIG.get("exhibition_meta")["2027沪上机床博览会"], facts);
    EXPECT_FALSE(CONFIG.get("exhibition_schedules").contains("上海国际机床展"));
    EXPECT_EQ(CONFIG.get("custom_exhibitions", ojson::array()), ojson::array());
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("2027沪上机床博览会"));
    EXPECT_EQ(bound(cid), QStringLiteral("2027沪上机床博览会"));
    const AmmoLibrary lib = load_ammo_library();
    const ojson& shows = lib->at("exhibitions");
    ASSERT_TRUE(shows.contains("2027沪上机床博览会")) << shows.dump();
    EXPECT_TRUE(shows.at("2027沪上机床博览会").at("sources").contains(material.source_id.toStdString()));
    EXPECT_FALSE(shows.contains("上海国际机床展"));
  }
}

// A rename still running when the next rename's dialog closes: the name it gives is taken
// (two shows are never merged), and a show it renames is renamed again under the name it
// then has.
TEST_F(SelectorTest, ARenameRunningBehindTheDialogIsSeenByTheNext) {
  const qint64 x = add_customer({{"exhibition_ids", "A"}});
  const qint64 y = add_customer({{"exhibition_ids", "D"}});
  CONFIG.set("exhibitions", list_of({"A", "D"}));
  CONFIG.set("my_markets", list_of({"A", "D"}));
  CONFIG.set("current_exhibition", "A");
  sel->_reload_exhibitions();
  QList<bool> done;
  QObject::connect(sel.get(), &ExhibitionSelector::rename_done, [&done](bool ok) { done << ok; });
  const auto select = [this](const char* show) {
    const QSignalBlocker block(&combo);
    combo.setCurrentIndex(sel->_ex_combo_index(QString::fromUtf8(show)));
  };
  QString warning;
  {
    // Another writer holds the lock: the first rename's cascade waits for it.
    WriteGuard held;
    choose(QStringLiteral("✏️ 修改名称"));
    {
      test::ModalScript script;
      script.then(type_into("B"));
      sel->_on_cmb_context_menu(QPoint(1, 1));
      ASSERT_TRUE(script.done());
    }
    select("D");
    {
      test::ModalScript script;
      script.then(type_into("B")).then(answer_box(&warning));
      sel->_on_cmb_context_menu(QPoint(1, 1));
    }
    // The selector still shows A under its old name.
    select("A");
    {
      test::ModalScript script;
      script.then(type_into("C"));
      sel->_on_cmb_context_menu(QPoint(1, 1));
      ASSERT_TRUE(script.done());
    }
    EXPECT_TRUE(done.isEmpty());
  }
  ASSERT_TRUE(test::wait_until([&] { return done.size() == 2; }, 20000));
  EXPECT_EQ(warning, QStringLiteral("提示|该展会名称已存在！"));
  EXPECT_EQ(done, QList<bool>({true, true}));
  EXPECT_EQ(bound(x), QStringLiteral("C"));
  EXPECT_EQ(bound(y), QStringLiteral("D"));
  EXPECT_EQ(setting_list("exhibitions"), QStringList({"C", "D"}));
  EXPECT_EQ(setting_list("my_markets"), QStringList({"C", "D"}));
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("C"));
}

// A rename that ends while the next rename's dialog for the same show is up: the show is
// renamed again under the name it has when the dialog closes, not left alone silently.
TEST_F(SelectorTest, ARenameEndingBehindTheDialogIsFollowed) {
  const qint64 x = add_customer({{"exhibition_ids", "A,D"}});
  CONFIG.set("exhibitions", list_of({"A", "D"}));
  CONFIG.set("my_markets", list_of({"A", "D"}));
  CONFIG.set("current_exhibition", "A");
  sel->_reload_exhibitions();
  QList<bool> done;
  QObject::connect(sel.get(), &ExhibitionSelector::rename_done, [&done](bool ok) { done << ok; });
  choose(QStringLiteral("✏️ 修改名称"));
  std::optional<WriteGuard> held;
  held.emplace();  // the first rename's cascade waits until the second dialog is up
  {
    test::ModalScript script;
    script.then(type_into("B"));
    sel->_on_cmb_context_menu(QPoint(1, 1));
    ASSERT_TRUE(script.done());
  }
  {
    test::ModalScript script;
    script.then([&](QWidget* w) {
      if (!qobject_cast<SimpleInputDialog*>(w)) return false;
      held.reset();
      EXPECT_TRUE(test::wait_until([&] { return done.size() == 1; }, 20000));
      return type_into("C")(w);
    });
    sel->_on_cmb_context_menu(QPoint(1, 1));
    ASSERT_TRUE(script.done());
  }
  ASSERT_TRUE(test::wait_until([&] { return done.size() == 2; }, 20000));
  EXPECT_EQ(done, QList<bool>({true, true}));
  EXPECT_EQ(bound(x), QStringLiteral("D,C"));
  EXPECT_EQ(setting_list("exhibitions"), QStringList({"C", "D"}));
  EXPECT_EQ(setting_list("my_markets"), QStringList({"C", "D"}));
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("C"));
  EXPECT_EQ(combo.currentData().toString(), QStringLiteral("C"));
}

// Renames in flight when the user acts again: none but the user's rename of the show on
// screen, another show's rename beside it, a rename back, two renames of the same show;
// and the user's next rename of the show on screen, or a switch to another show. Every
// rename is done under the names the user saw, and the show on screen is the current one
// after each end. X has no customers.
TEST_F(SelectorTest, RenamesInFlightEndAsTheUserAskedAndTheTitleStaysOnTheCurrentShow) {
  struct Case {
    const char* name;
    QStringList before, held;  // the user's steps, before and while another writer holds the lock
    QStringList want_listed;
    const char* want_a;   // customer bound to A
    const char* want_qa;  // customer bound to Q and A
    const char* want_current;
    QList<bool> want_done;
  };
  const std::vector<Case> cases = {
      {"alone_then_rename", {}, {"A>B", "A>D"}, {"D", "X", "Q"}, "D", "Q,D", "D", {true, true}},
      {"alone_then_switch", {}, {"A>B", "Q"}, {"B", "X", "Q"}, "B", "Q,B", "Q", {true}},
      {"another_then_rename", {}, {"A>B", "X>Y", "A>D"}, {"D", "Y", "Q"}, "D", "Q,D", "D", {true, true, true}},
      {"another_then_switch", {}, {"A>B", "X>Y", "Q"}, {"B", "Y", "Q"}, "B", "Q,B", "Q", {true, true}},
      {"back_then_rename", {"A>B"}, {"B>A", "B>D"}, {"D", "X", "Q"}, "D", "Q,D", "D", {true, true, true}},
      {"back_then_switch", {"A>B"}, {"B>A", "Q"}, {"A", "X", "Q"}, "A", "Q,A", "Q", {true, true}},
      {"back_beside_another_then_rename", {"A>B"}, {"B>A", "X>Y", "B>D"}, {"D", "Y", "Q"}, "D", "Q,D", "D",
       {true, true, true, true}},
      {"back_beside_another_then_switch", {"A>B"}, {"B>A", "X>Y", "Q"}, {"A", "Y", "Q"}, "A", "Q,A", "Q",
       {true, true, true}},
      {"same_twice_then_rename", {}, {"A>B", "A>C", "A>D"}, {"D", "X", "Q"}, "D", "Q,D", "D", {true, true, true}},
      {"same_twice_then_switch", {}, {"A>B", "A>C", "Q"}, {"C", "X", "Q"}, "C", "Q,C", "Q", {true, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conn()->execute(QStringLiteral("DELETE FROM customers"));
    conn()->commit();
    const qint64 a = add_customer({{"exhibition_ids", "A"}});
    const qint64 qa = add_customer({{"exhibition_ids", "Q,A"}});
    const qint64 q = add_customer({{"exhibition_ids", "Q"}});
    CONFIG.set("exhibitions", list_of({"A", "X", "Q"}));
    CONFIG.set("my_markets", list_of({"A", "X", "Q"}));
    CONFIG.set("exhibition_renames", ojson::object());
    CONFIG.set("current_exhibition", "A");
    sel->_reload_exhibitions();
    QList<bool> done;
    const auto report = QObject::connect(sel.get(), &ExhibitionSelector::rename_done, [&done](bool ok) { done << ok; });
    BoxesSeen boxes;
    for (const QString& step : c.before) {
      const qsizetype n = done.size();
      user(step);
      ASSERT_TRUE(test::wait_until([&] { return done.size() > n; }, 20000));
    }
    const qsizetype ended_before = done.size();
    {
      WriteGuard held;  // the renames asked now wait for it
      for (const QString& step : c.held) user(step);
      EXPECT_EQ(done.size(), ended_before);
    }
    EXPECT_TRUE(test::wait_until([&] { return done.size() >= c.want_done.size(); }, 20000));
    QObject::disconnect(report);
    EXPECT_EQ(done, c.want_done);
    EXPECT_TRUE(boxes.seen.isEmpty()) << boxes.seen.join(QLatin1Char('/')).toStdString();
    EXPECT_EQ(listed(), c.want_listed);
    EXPECT_EQ(setting_list("exhibitions"), c.want_listed);
    EXPECT_EQ(QStringList({bound(a), bound(qa), bound(q)}),
              QStringList({QString::fromUtf8(c.want_a), QString::fromUtf8(c.want_qa), QStringLiteral("Q")}));
    const QString current = QString::fromUtf8(c.want_current);
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), current);
    EXPECT_EQ(combo.currentData().toString(), current);  // the title
    EXPECT_EQ(combo.currentText(), sel->_ex_display(current));
    EXPECT_FALSE(combo.signalsBlocked());
  }
}

// A rename whose show is gone when its turn comes (removed meanwhile, or left under its old
// name by the failed rename it followed), or whose new name a show registered meanwhile from
// a material took, changes nothing, reports failure and says why. A show the user adds
// meanwhile under the name the rename gives is refused at once, and the rename goes on.
TEST_F(SelectorTest, ARenameWhoseTurnComesTooLateIsRefusedAndSaysWhy) {
  struct Case {
    const char* name;
    QStringList held;
    bool first_fails;  // the first rename's cascade fails
    QStringList want_listed;
    const char* want_a;
    const char* want_current;
    QList<bool> want_done;
    QStringList want_told;
  };
  const std::vector<Case> cases = {
      {"removed_meanwhile", {"Q>R", "A>B", "-A"}, false, {"X", "R"}, "A", "X", {true, false},
       {"从我的市场里移除|确定把「A」从下拉里移除吗？", "提示|展会「A」已不在列表中，未改名为「B」。"}},
      {"followed_a_failed_rename", {"A>B", "A>D"}, true, {"A", "X", "Q"}, "A", "A", {false, false},
       {"提示|展会「A」未能改名为「B」，已全部撤销：客户、素材和设置仍是「A」，没有任何改动。",
        "提示|展会「B」已不在列表中，未改名为「D」。"}},
      {"new_name_added_meanwhile", {"Q>R", "A>B", "+B"}, false, {"B", "X", "R"}, "B", "B", {true, true},
       {"提示|该展会名称已存在！"}},
      {"new_name_registered_meanwhile", {"Q>R", "A>B", "material:B"}, false, {"A", "X", "R", "B"}, "A", "A",
       {true, false}, {"提示|该展会名称已存在！"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    conn()->execute(QStringLiteral("DROP TRIGGER IF EXISTS no_update"));
    conn()->execute(QStringLiteral("DELETE FROM customers"));
    conn()->commit();
    const qint64 a = add_customer({{"exhibition_ids", "A"}});
    add_customer({{"exhibition_ids", "Q"}});
    if (c.first_fails) {
      conn()->execute(QStringLiteral("CREATE TRIGGER no_update BEFORE UPDATE ON customers WHEN NEW.id = %1 "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END").arg(a));
      conn()->commit();
    }
    CONFIG.set("exhibitions", list_of({"A", "X", "Q"}));
    CONFIG.set("my_markets", list_of({"A", "X", "Q"}));
    CONFIG.set("current_exhibition", "A");
    sel->_reload_exhibitions();
    QList<bool> done;
    const auto report = QObject::connect(sel.get(), &ExhibitionSelector::rename_done, [&done](bool ok) { done << ok; });
    BoxesSeen boxes;
    {
      WriteGuard held;
      for (const QString& step : c.held) {
        if (step.startsWith(QLatin1String("material:"))) {
          _register_custom_exhibition(step.mid(9), {});  // a material's upload names the show
        } else {
          user(step);
        }
      }
    }
    EXPECT_TRUE(test::wait_until([&] { return done.size() >= c.want_done.size(); }, 20000));
    QObject::disconnect(report);
    EXPECT_EQ(done, c.want_done);
    EXPECT_EQ(boxes.seen, c.want_told);
    EXPECT_EQ(listed(), c.want_listed);
    EXPECT_EQ(bound(a), QString::fromUtf8(c.want_a));
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), QString::fromUtf8(c.want_current));
    EXPECT_EQ(combo.currentData().toString(), QString::fromUtf8(c.want_current));
  }
}

// The start-up schedule sync rebuilds the show lists from the organizer's schedule, which
// still carries the old name: the renamed show, its date and everything bound to it keep
// the new name after a restart, and so does a status change recorded then.
TEST_F(SelectorTest, ARenamedShowStaysRenamedAfterARestart) {
  organizers_schedule();
  const qint64 cid = add_customer({{"exhibition_ids", "上海国际机床展"}, {"status", "跟进中"}});
  ASSERT_TRUE(rename_selected("2026上海机床展"));

  // A second rename of the same show follows the first.
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    start_again();
    const QString want = start == 0 ? QStringLiteral("2026上海机床展") : QStringLiteral("上海机床展（秋）");
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), want);
    EXPECT_EQ(setting_list("exhibitions"), QStringList({want, QStringLiteral("越南国际机床展")}));
    EXPECT_EQ(setting_list("my_markets"), QStringList({want, QStringLiteral("越南国际机床展")}));
    EXPECT_EQ(CONFIG.get("exhibition_schedules").value(want.toStdString(), std::string()), "2026.11.18-11.20");
    EXPECT_EQ(combo.currentData().toString(), want);
    EXPECT_EQ(bound(cid), want);
    if (start == 0) {
      ASSERT_TRUE(rename_selected("上海机床展（秋）"));
    }
  }

  QLabel top;
  QWidget bar;
  CustomerId open_customer = CustomerId(cid);
  QString tab = QStringLiteral("all");
  ProfileFieldEditor editor(&window, open_customer, tab, &top, &bar);
  test::ModalScript script;
  script.then([](QWidget* w) {
    auto* d = qobject_cast<ChoiceDialog*>(w);
    if (!d) return false;
    d->combo->setCurrentIndex(d->combo->findText(QStringLiteral("合作客户")));
    d->_on_ok();
    return true;
  });
  editor._edit_customer_field(QStringLiteral("status"));
  ASSERT_TRUE(script.done());
  EXPECT_EQ(text(QStringLiteral("SELECT content FROM customer_events WHERE event_type = '合作达成' AND customer_id = ?"), {cid}),
            QStringLiteral("合作达成｜上海机床展（秋）"));
}

// The window's close waits for a cascade still running; the settings follow the customers
// then, before the event loop could deliver the cascade's report.
TEST_F(SelectorTest, ARenameEndingAtTheCloseStillRenamesTheSettings) {
  const qint64 cid = add_customer({{"exhibition_ids", "A,C"}});
  CONFIG.set("exhibitions", list_of({"A", "C"}));
  CONFIG.set("my_markets", list_of({"A"}));
  CONFIG.set("current_exhibition", "A");
  sel->_reload_exhibitions();
  choose(QStringLiteral("✏️ 修改名称"));
  {
    test::ModalScript script;
    script.then(type_into("B"));
    sel->_on_cmb_context_menu(QPoint(1, 1));
    ASSERT_TRUE(script.done());
  }
  ASSERT_TRUE(sel->wait_for_jobs(std::chrono::seconds(20)));
  EXPECT_EQ(bound(cid), QStringLiteral("C,B"));
  EXPECT_EQ(setting_list("exhibitions"), QStringList({"B", "C"}));
  EXPECT_EQ(setting_list("my_markets"), QStringList({"B"}));
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("B"));
  const ojson saved = load_config();
  EXPECT_EQ(saved.value("current_exhibition", std::string()), "B");
  // The report delivered later changes nothing more.
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(setting_list("exhibitions"), QStringList({"B", "C"}));
}

// A show with customers, a material and intel filed under it, in the test's database.
class FiledUnderAShow {
 public:
  // Ten customers bound to A (enough for several slices), one to Q and A, one to X; a
  // material of A in the library; intel aimed at A with its push, the feedback on it, an
  // exhibitor of A's roster and A's milestones.
  FiledUnderAShow() {
    for (int i = 0; i < 10; ++i) ids.push_back(customer("A"));
    ids.push_back(customer("Q,A"));
    other = customer("X");
    forget_ammo_library();
    ojson lib = ojson::parse(R"J({"exhibitions": {"A": {
        "sources": {"s1": {"title": "价格表.pdf", "exhibition": "A", "industry": "机床", "blocks": ["b1"]}},
        "blocks": {"b1": {"source_id": "s1", "exhibition": "A", "industry": "机床", "dimension": "价格", "content": "展位 1.2 万"}}}}})J");
    EXPECT_EQ(save_ammo_library(std::move(lib)), AmmoSave::Saved);
    auto c = get_connection();
    const QString cluster = radar_cluster_id(QStringLiteral("A"), QStringLiteral("project"));
    intel = c->execute(QStringLiteral("INSERT INTO daily_intel (content, intel_date, target_exhibition, cluster_id) "
                                                   "VALUES ('买家来访', '2026-05-06', 'A', ?)"),
                                    {cluster})
                             .lastrowid();
    c->execute(QStringLiteral("INSERT INTO customer_intel (customer_id, intel_id, intel_date, target_exhibition, cluster_id) "
                              "VALUES (?, ?, '2026-05-06', 'A', ?)"),
               {ids[0], intel, cluster});
    c->execute(QStringLiteral("INSERT INTO radar_feedback (customer_id, intel_id, action, target_exhibition) VALUES (?, ?, 'useful', 'A')"),
               {ids[0], intel});
    c->execute(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('宁波精机', 'A')"));
    c->execute(QStringLiteral("INSERT INTO exhibition_milestones (exhibition_name, early_bird) VALUES ('A', '2026-06-30')"));
    c->commit();
  }
  ~FiledUnderAShow() { forget_ammo_library(); }

  // The names carried by the customers, the material, the intel, its push, the feedback,
  // the roster and the milestones, in that order, joined by "|" (several names of one
  // kind by "+"). A customer bound to Q keeps Q beside it, unseen here.
  QString show_names() {
    QSet<QString> customers;
    for (const qint64 id : ids) {
      QStringList bound = text("SELECT exhibition_ids FROM customers WHERE id = ?", {id}).split(',');
      bound.removeAll(QStringLiteral("Q"));
      customers.insert(bound.join('/'));
    }
    for (const QString& late : column("SELECT exhibition_ids FROM customers WHERE name = 'late'")) customers.insert(late);
    if (text("SELECT exhibition_ids FROM customers WHERE id = ?", {other}) != QStringLiteral("X"))
      customers.insert(QStringLiteral("X moved"));
    QStringList material;
    const AmmoLibrary lib = load_ammo_library();
    const ojson& shows = lib->contains("exhibitions") ? (*lib)["exhibitions"] : ojson::object();
    for (auto it = shows.begin(); it != shows.end(); ++it) {
      const ojson& sources = it.value().value("sources", ojson::object());
      if (!sources.contains("s1")) continue;
      material << QString::fromStdString(it.key());
      if (sources["s1"].value("exhibition", "") != it.key()) material << QStringLiteral("(source says otherwise)");
    }
    for (const QString& stored : column("SELECT exhibition_name FROM vm_source WHERE id = 's1'"))
      if (!material.contains(stored)) material << QStringLiteral("stored ") + stored;
    QString shown = column("SELECT target_exhibition FROM daily_intel WHERE id = ?", {intel}).join('+');
    const QString cluster = text("SELECT cluster_id FROM daily_intel WHERE id = ?", {intel});
    if (cluster != radar_cluster_id(shown, QStringLiteral("project"))) shown += QStringLiteral("(cluster ") + cluster + ')';
    QStringList sorted = customers.values();
    sorted.sort();
    return QStringList({sorted.join('+'), material.join('+'), shown,
                        column("SELECT target_exhibition FROM customer_intel WHERE intel_id = ?", {intel}).join('+'),
                        column("SELECT target_exhibition FROM radar_feedback").join('+'),
                        column("SELECT exhibition_name FROM exhibitor_roster").join('+'),
                        column("SELECT exhibition_name FROM exhibition_milestones").join('+')})
        .join('|');
  }

  std::vector<qint64> ids;  // bound to A
  qint64 other = 0;         // bound to X
  qint64 intel = 0;         // the intel aimed at A

 private:
  static qint64 customer(const char* shows) {
    auto c = get_connection();
    const qint64 id = c->execute(QStringLiteral("INSERT INTO customers (name, exhibition_ids) VALUES ('c', ?)"),
                                 {QString::fromUtf8(shows)})
                          .lastrowid();
    c->commit();
    return id;
  }
  static QStringList column(const char* sql, const DbParams& params = {}) {
    QStringList out;
    for (const DbRow& r : get_connection()->execute(QString::fromUtf8(sql), params).fetchall()) out << r[0].toString();
    return out;
  }
  static QString text(const char* sql, const DbParams& params = {}) { return column(sql, params).value(0); }
};

// A rename of a show with customers, a material and intel filed under it, asked from the
// selector: with nothing else going on, with a customer filed while it runs, with the
// cascade refused midway; the show renamed being the one worked under or another. At the
// end everything filed under the show carries one name, the one the settings list: the
// new name after a rename that went through; the old one after a refused rename, which a
// box tells.
TEST_F(SelectorTest, EverythingFiledUnderAShowEndsUnderOneName) {
  struct Case {
    const char* name;
    const char* current;
    const char* meanwhile;  // "filed", "refused" or nothing
    const char* want;       // the name everything carries
    QStringList want_told;
  };
  const QString refused = QStringLiteral("提示|展会「A」未能改名为「B」，已全部撤销：客户、素材和设置仍是「A」，没有任何改动。");
  const std::vector<Case> cases = {
      {"same_show", "A", nullptr, "B", {}},
      {"another_show", "X", nullptr, "B", {}},
      {"same_show_filed_meanwhile", "A", "filed", "B", {}},
      {"another_show_filed_meanwhile", "X", "filed", "B", {}},
      {"same_show_refused_midway", "A", "refused", "A", {refused}},
      {"another_show_refused_midway", "X", "refused", "A", {refused}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* sql : {"DROP TRIGGER IF EXISTS meanwhile", "DELETE FROM customers", "DELETE FROM customer_exhibitions",
                            "DELETE FROM daily_intel", "DELETE FROM customer_intel", "DELETE FROM radar_feedback",
                            "DELETE FROM exhibitor_roster", "DELETE FROM exhibition_milestones"})
      conn()->execute(QString::fromUtf8(sql));
    conn()->commit();
    FiledUnderAShow filed;
    if (c.meanwhile == QLatin1String("filed")) {
      // A card filed under A (with its show link), and an intel row pushed to it, once the
      // rename has begun writing.
      conn()->execute(QStringLiteral(
          "CREATE TRIGGER meanwhile AFTER UPDATE OF exhibition_ids ON customers WHEN NEW.id = %1 AND NOT EXISTS "
          "(SELECT 1 FROM customers WHERE name = 'late') BEGIN "
          "INSERT INTO customers (name, exhibition_ids) VALUES ('late', 'A'); "
          "INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (last_insert_rowid(), 'A'); "
          "INSERT INTO daily_intel (content, target_exhibition) VALUES ('late', 'A'); "
          "INSERT INTO customer_intel (customer_id, intel_id, target_exhibition) VALUES (%1, last_insert_rowid(), 'A'); END")
                          .arg(filed.ids[0]));
    } else if (c.meanwhile == QLatin1String("refused")) {
      conn()->execute(QStringLiteral("CREATE TRIGGER meanwhile BEFORE UPDATE OF exhibition_ids ON customers WHEN NEW.id = %1 "
                                     "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                          .arg(filed.ids[6]));
    }
    conn()->commit();
    CONFIG.set("exhibitions", list_of({"A", "X"}));
    CONFIG.set("my_markets", list_of({"A", "X"}));
    CONFIG.set("current_exhibition", c.current);
    sel->_reload_exhibitions();
    {
      const QSignalBlocker block(&combo);
      combo.setCurrentIndex(sel->_ex_combo_index(QStringLiteral("A")));
    }
    BoxesSeen boxes;
    rename_selected("B");
    const QString want = QString::fromUtf8(c.want);
    EXPECT_EQ(filed.show_names(), QStringList(7, want).join('|'));
    for (const char* table : {"daily_intel", "customer_intel"})
      EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE target_exhibition <> ?").arg(QLatin1String(table)), {want}), 0)
          << table;
    EXPECT_EQ(setting_list("exhibitions"), QStringList({want, "X"}));
    EXPECT_EQ(setting_list("my_markets"), QStringList({want, "X"}));
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), c.current == QLatin1String("A") ? want : QStringLiteral("X"));
    EXPECT_TRUE(test::wait_until([&] { return boxes.seen.size() >= c.want_told.size(); }, 20000));
    EXPECT_EQ(boxes.seen, c.want_told);
  }
}

// The program's end, as a trigger on the customers sees it: after `program_ends_after`
// updates of a customer's shows the stop of the program's end is asked.
std::atomic_bool program_ends{false};
int updates_seen = 0, program_ends_after = 0;
void count_update(sqlite3_context* ctx, int, sqlite3_value**) {
  if (++updates_seen == program_ends_after) program_ends = true;
  sqlite3_result_null(ctx);
}

// A rename cut by the program's end, wherever it was: after some slices, after the
// database part (the settings not saved, or saved and the record not cleared), or while a
// refused rename was being taken back. The next start goes on from the record before
// anything reads the customers: everything filed under the show, and the settings, end
// under one name, and the start says what it did. Whether the show was the one worked
// under or another.
// A rename asked from the selector whose end did not go cleanly leaves its record open:
// the settings' save refused, the record's delete refused, the cascade and its take-back
// refused, or the take-back not even begun. What the user did afterwards (a rename back,
// the old name added again as a show of its own, the same rename again, a rename to a
// third name) stands at the next start, which replays nothing over it and tells nothing.
TEST_F(SelectorTest, ARenameCutByTheProgramsEndEndsWholeAtTheNextStart) {
  struct Case {
    const char* name;
    const char* current;
    const char* cut;      // how the rename A→B ended
    QStringList later;    // the user's steps after it; "card:S" files a card under S
    const char* want;     // the name everything filed under A carries after the start
    QStringList want_listed;    // exhibitions and my_markets after the start; {}: want, X
    const char* want_current;   // nullptr: `want` when A was current, else X
    const char* want_told;      // the start's box; nullptr: none
    QStringList want_boxes;     // told before the start
    const char* want_cards;     // the cards' shows after the start
    const char* at_start = nullptr;  // a trigger that refuses a write of the start
    QStringList want_splash = {};    // {}: one line, as the start's box says
  };
  const char* finished = "上次退出时，展会「A」改名为「B」还没有完成，这次启动时已经完成：原来在「A」下的客户、素材和情报都已在「B」名下。";
  const char* taken_back = "上次展会「A」改名为「B」没有成功，这次启动时已全部撤销：客户、素材和设置仍是「A」，没有任何改动。";
  const QString not_undone = QStringLiteral("提示|展会「A」改名为「B」失败，且未能全部撤销；下次启动澜帆时会继续处理。");
  const std::vector<Case> cases = {
      {"same_show_after_some_slices", "A", "slices", {}, "B", {}, nullptr, finished, {}, ""},
      {"another_show_after_some_slices", "X", "slices", {}, "B", {}, nullptr, finished, {}, ""},
      {"same_show_after_the_last_pass", "A", "last_pass", {}, "B", {}, nullptr, finished, {}, ""},
      {"another_show_after_the_last_pass", "X", "last_pass", {}, "B", {}, nullptr, finished, {}, ""},
      // The rename had ended for the user (the settings saved), but for its record.
      {"same_show_after_the_settings_saved", "A", "settings_saved", {}, "B", {}, nullptr, nullptr, {}, ""},
      {"same_show_while_taking_back", "A", "taking_back", {}, "A", {}, nullptr, taken_back, {}, ""},
      {"another_show_while_taking_back", "X", "taking_back", {}, "A", {}, nullptr, taken_back, {}, ""},
      {"save_refused_then_renamed_back", "A", "save_refused", {"B>A"}, "A", {}, nullptr, nullptr, {}, ""},
      {"save_refused_then_the_old_name_added", "X", "save_refused", {"+A", "card:A"}, "B", {"B", "X", "A"}, "A",
       nullptr, {}, "A"},
      // Its rename had ended for the user: nothing is left to tell.
      {"record_kept", "A", "record_kept", {}, "B", {}, nullptr, nullptr, {}, ""},
      {"after_some_slices_then_the_finish_refused", "A", "slices", {}, "A", {}, nullptr, taken_back, {}, "",
       "CREATE TRIGGER start_refused BEFORE UPDATE ON pending_exhibition_renames WHEN NEW.state = 'done' "
       "BEGIN SELECT RAISE(ABORT, 'busy'); END",
       {"⏳ 正在完成上次未完成的展会改名，请稍候...", "⏳ 正在撤销上次未成功的展会改名，请稍候..."}},
      {"record_kept_then_the_old_name_added", "X", "record_kept", {"+A", "card:A"}, "B", {"B", "X", "A"}, "A",
       nullptr, {}, "A"},
      {"take_back_refused_then_asked_again", "A", "take_back_refused", {"A>B"}, "B", {}, nullptr, nullptr,
       {not_undone}, ""},
      {"take_back_not_begun_then_renamed_to_a_third_name", "A", "take_back_not_begun", {"A>C"}, "C", {"C", "X"}, "C",
       nullptr, {not_undone}, ""},
  };
  const WriteSlices one_a_slice{std::chrono::milliseconds(0), 1};
  sqlite3_create_function(conn()->raw().handle(), "vm_count_update", 0, SQLITE_UTF8, nullptr, count_update, nullptr, nullptr);
  sel->hooks._debounce_save_config = [] { save_config(CONFIG); };  // a switch is saved before the end
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* sql : {"DROP TRIGGER IF EXISTS refused", "DROP TRIGGER IF EXISTS counted", "DROP TRIGGER IF EXISTS start_refused",
                            "DROP TRIGGER IF EXISTS not_put_back", "DROP TRIGGER IF EXISTS record_refused",
                            "DELETE FROM customers", "DELETE FROM customer_exhibitions", "DELETE FROM daily_intel",
                            "DELETE FROM customer_intel", "DELETE FROM radar_feedback", "DELETE FROM exhibitor_roster",
                            "DELETE FROM exhibition_milestones", "DELETE FROM pending_exhibition_renames",
                            "DELETE FROM pending_exhibition_rename_rows"})
      conn()->execute(QString::fromUtf8(sql));
    conn()->commit();
    FiledUnderAShow filed;
    CONFIG.set("exhibitions", list_of({"A", "X"}));
    CONFIG.set("my_markets", list_of({"A", "X"}));
    CONFIG.set("current_exhibition", c.current);
    CONFIG.set("exhibition_renames", ojson::object());
    ASSERT_TRUE(save_config(CONFIG));
    const QString cut = QString::fromUtf8(c.cut);
    const bool asked = cut == QLatin1String("save_refused") || cut == QLatin1String("record_kept") ||
                       cut == QLatin1String("take_back_refused") || cut == QLatin1String("take_back_not_begun");
    BoxesSeen boxes;
    QList<qint64> cards;
    if (asked) {
      // The user renames A from the selector; a fault refuses part of the rename's end.
      if (cut == QLatin1String("save_refused")) {
        ASSERT_TRUE(QDir().mkpath(CONFIG_PATH + ".tmp"));  // the settings' temporary file cannot be written
      } else if (cut == QLatin1String("record_kept")) {
        conn()->execute(QStringLiteral("CREATE TRIGGER record_refused BEFORE DELETE ON pending_exhibition_renames "
                                       "BEGIN SELECT RAISE(ABORT, 'busy'); END"));
      } else {
        // The last pass is refused; then the take-back is refused one customer in, or
        // cannot even mark the record as being taken back.
        conn()->execute(QStringLiteral("CREATE TRIGGER record_refused BEFORE UPDATE ON pending_exhibition_renames %1 "
                                       "BEGIN SELECT RAISE(ABORT, 'busy'); END")
                            .arg(cut == QLatin1String("take_back_refused") ? QStringLiteral("WHEN NEW.state = 'done'") : QString()));
        conn()->execute(QStringLiteral("CREATE TRIGGER not_put_back BEFORE UPDATE OF exhibition_ids ON customers "
                                       "WHEN NEW.id = %1 AND NEW.exhibition_ids = 'A' BEGIN SELECT RAISE(ABORT, 'busy'); END")
                            .arg(filed.ids[3]));
      }
      conn()->commit();
      sel->_reload_exhibitions();
      QList<bool> done;
      const auto report = QObject::connect(sel.get(), &ExhibitionSelector::rename_done, [&done](bool ok) { done << ok; });
      user(QStringLiteral("A>B"));
      ASSERT_TRUE(test::wait_until([&] { return done.size() == 1; }, 20000));
      QDir().rmdir(CONFIG_PATH + ".tmp");
      for (const char* sql : {"DROP TRIGGER IF EXISTS record_refused", "DROP TRIGGER IF EXISTS not_put_back"})
        conn()->execute(QString::fromUtf8(sql));
      conn()->commit();
      EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pending_exhibition_renames")), 1);
      for (const QString& step : c.later) {
        if (step.startsWith(QLatin1String("card:"))) {
          ojson card = {{"name", "王经理"}, {"company", "宁波新机有限公司"}, {"full_name", "宁波新机有限公司"},
                        {"exhibition_ids", step.mid(5).toStdString()}};
          cards << upsert_customer(card, nullptr, QStringLiteral("Excel")).id;
          continue;
        }
        const qsizetype n = done.size();
        user(step);
        if (step.contains(QLatin1Char('>'))) {
          ASSERT_TRUE(test::wait_until([&] { return done.size() > n; }, 20000));
        }
      }
      QObject::disconnect(report);
    } else {
      program_ends = false;
      updates_seen = 0;
      conn()->execute(QStringLiteral("CREATE TRIGGER counted AFTER UPDATE OF exhibition_ids ON customers BEGIN SELECT vm_count_update(); END"));
      if (cut == QLatin1String("slices")) {
        program_ends_after = 3;
      } else if (cut == QLatin1String("taking_back")) {
        // Six customers renamed, the seventh refused; the end comes after two are put back.
        conn()->execute(QStringLiteral("CREATE TRIGGER refused BEFORE UPDATE OF exhibition_ids ON customers WHEN NEW.id = %1 "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                            .arg(filed.ids[6]));
        program_ends_after = 8;
      } else {
        program_ends_after = 0;
      }
      conn()->commit();
      const RenameEnd end = _cascade_rename(QStringLiteral("A"), QStringLiteral("B"), one_a_slice, &program_ends);
      EXPECT_EQ(end, cut == QLatin1String("slices") || cut == QLatin1String("taking_back") ? RenameEnd::Unfinished : RenameEnd::Done);
      if (cut == QLatin1String("settings_saved")) {
        ASSERT_TRUE(rename_market_in_settings(QStringLiteral("A"), QStringLiteral("B")));
        ASSERT_TRUE(save_config(CONFIG));
      }
      conn()->execute(QStringLiteral("DROP TRIGGER counted"));
      conn()->commit();
      EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pending_exhibition_renames")), 1);
      if (cut == QLatin1String("slices") || cut == QLatin1String("taking_back")) {  // split between the names
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM customers WHERE exhibition_ids = 'B'")), cut == QLatin1String("slices") ? 3 : 4);
      }
    }
    EXPECT_EQ(boxes.seen, c.want_boxes);
    // The program ends; the next one starts from the files.
    forget_ammo_library();
    _forget_show_renames();
    CONFIG.replace(load_config());

    if (c.at_start) {
      conn()->execute(QString::fromUtf8(c.at_start));
      conn()->commit();
    }
    test::LogCapture log;
    QStringList splash;  // what the splash says meanwhile
    const QStringList told = _resume_exhibition_renames([&splash](const QString& doing) { splash << doing; });
    const QString want = QString::fromUtf8(c.want);
    EXPECT_EQ(told, c.want_told ? QStringList{QString::fromUtf8(c.want_told)} : QStringList());
    if (c.want_told) {
      const bool finishing = want == QLatin1String("B");
      EXPECT_TRUE(log.contains(finishing ? QStringLiteral("[修改展会] 上次退出时未完成的改名「A」→「B」已在启动时完成")
                                         : QStringLiteral("[修改展会] 上次未完成的改名「A」→「B」已在启动时撤销")));
      EXPECT_EQ(splash, !c.want_splash.isEmpty() ? c.want_splash
                                                 : QStringList{finishing ? QStringLiteral("⏳ 正在完成上次未完成的展会改名，请稍候...")
                                                                         : QStringLiteral("⏳ 正在撤销上次未成功的展会改名，请稍候...")});
    } else {
      EXPECT_TRUE(splash.isEmpty());
    }
    EXPECT_EQ(filed.show_names(), QStringList(7, want).join('|'));
    QStringList card_shows;
    for (const qint64 id : cards) card_shows << bound(id);
    EXPECT_EQ(card_shows.join('|'), QString::fromUtf8(c.want_cards));
    const ojson listed = c.want_listed.isEmpty() ? list_of({want, "X"}) : list_of(c.want_listed);
    const QString current = c.want_current ? QString::fromUtf8(c.want_current)
                                           : c.current == QLatin1String("A") ? want : QStringLiteral("X");
    for (const ojson& settings : {CONFIG.snapshot(), load_config()}) {
      EXPECT_EQ(settings.value("exhibitions", ojson()), listed);
      EXPECT_EQ(settings.value("my_markets", ojson()), listed);
      EXPECT_EQ(settings.value("current_exhibition", std::string()), current.toStdString());
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pending_exhibition_renames")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pending_exhibition_rename_rows")), 0);
    // Nothing is left for a start after it.
    EXPECT_EQ(_resume_exhibition_renames(), QStringList());
  }
}

// Records that an earlier version of the program left open when it began a change of the
// same show without settling them first: a rename back, the same rename asked again, a
// show added under the new name. A record that a later change has made moot is let go at
// the start, changes no row and is not told; one whose new name a show of its own has
// taken since is taken back, so that two shows are not merged.
TEST_F(SelectorTest, ARecordALaterChangeMadeMootIsLetGoAtTheStart) {
  struct Case {
    const char* name;
    const char* state;     // of the record A→B
    const char* bound;     // the shows of the customer it kept
    QStringList listed;    // exhibitions and my_markets
    const char* want;      // the customer's shows after the start
    bool told;
  };
  const std::vector<Case> cases = {
      {"done_then_renamed_back", "done", "A", {"A", "X"}, "A", false},
      {"taken_back_halfway_then_asked_again", "undoing", "B", {"B", "X"}, "B", false},
      {"failed_then_asked_again", "running", "B", {"B", "X"}, "B", false},
      {"failed_then_the_new_name_added", "running", "B", {"A", "X", "B"}, "A", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* sql : {"DELETE FROM customers", "DELETE FROM customer_exhibitions", "DELETE FROM pending_exhibition_renames",
                            "DELETE FROM pending_exhibition_rename_rows"})
      conn()->execute(QString::fromUtf8(sql));
    conn()->commit();
    const qint64 cid = add_customer({{"exhibition_ids", QString::fromUtf8(c.bound)}});
    const qint64 untouched = add_customer({{"exhibition_ids", "X"}});
    conn()->execute(QStringLiteral("INSERT INTO customer_exhibitions (customer_id, exhibition_name) VALUES (?, ?)"),
                    {cid, QString::fromUtf8(c.bound)});
    const qint64 record = conn()->execute(QStringLiteral("INSERT INTO pending_exhibition_renames (old_name, new_name, state) "
                                                         "VALUES ('A', 'B', ?)"),
                                          {QString::fromUtf8(c.state)})
                              .lastrowid();
    if (c.state != QLatin1String("done"))
      conn()->execute(QStringLiteral("INSERT INTO pending_exhibition_rename_rows (rename_id, tbl, row_id, before, after) "
                                     "VALUES (?, 'customers', ?, 'A', 'B')"),
                      {record, cid});
    conn()->commit();
    CONFIG.set("exhibitions", list_of(c.listed));
    CONFIG.set("my_markets", list_of(c.listed));
    CONFIG.set("current_exhibition", "X");
    ASSERT_TRUE(save_config(CONFIG));
    const ojson before = CONFIG.snapshot();

    const QStringList told = _resume_exhibition_renames();
    EXPECT_EQ(told.size(), c.told ? 1 : 0) << told.join('/').toStdString();
    EXPECT_EQ(bound(cid), QString::fromUtf8(c.want));
    EXPECT_EQ(bound(untouched), QStringLiteral("X"));
    EXPECT_EQ(CONFIG.snapshot(), before);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pending_exhibition_renames")), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM pending_exhibition_rename_rows")), 0);
  }
}

// A write the database refuses with `code`, as SQLite reports a full disk or a database
// another program holds.
void fail_with(sqlite3_context* ctx, int, sqlite3_value** argv) { sqlite3_result_error_code(ctx, sqlite3_value_int(argv[0])); }

// A rename of a show whose rename left open cannot be taken back first is not begun, and
// its refusal names the trouble it met: a full disk, or another program holding the
// database.
TEST_F(SelectorTest, ARenameRefusedBeforeItBeginsNamesTheTroubleItMet) {
  struct Case {
    const char* name;
    int code;
    const char* cause;
  };
  const std::vector<Case> cases = {
      {"disk_full", SQLITE_FULL, "（磁盘可能已满）"},
      {"held_by_another_program", SQLITE_BUSY, "（数据库可能正被其他程序占用）"},
  };
  sqlite3_create_function(conn()->raw().handle(), "vm_fail_with", 1, SQLITE_UTF8, nullptr, fail_with, nullptr, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* sql : {"DROP TRIGGER IF EXISTS refused", "DELETE FROM customers", "DELETE FROM pending_exhibition_renames",
                            "DELETE FROM pending_exhibition_rename_rows"})
      conn()->execute(QString::fromUtf8(sql));
    const qint64 cid = add_customer({{"exhibition_ids", "B"}});
    const qint64 record =
        conn()->execute(QStringLiteral("INSERT INTO pending_exhibition_renames (old_name, new_name, state) VALUES ('A', 'B', 'running')"))
            .lastrowid();
    conn()->execute(QStringLiteral("INSERT INTO pending_exhibition_rename_rows (rename_id, tbl, row_id, before, after) "
                                   "VALUES (?, 'customers', ?, 'A', 'B')"),
                    {record, cid});
    conn()->execute(QStringLiteral("CREATE TRIGGER refused BEFORE UPDATE ON pending_exhibition_renames BEGIN SELECT vm_fail_with(%1); END")
                        .arg(c.code));
    conn()->commit();
    QString why;
    EXPECT_EQ(_cascade_rename(QStringLiteral("A"), QStringLiteral("B"), {}, nullptr, &why), RenameEnd::Refused);
    EXPECT_TRUE(why.startsWith(QStringLiteral("展会「A」未改名为「B」：上次「A」改名为「B」还没有处理完"))) << why.toStdString();
    EXPECT_TRUE(why.contains(QString::fromUtf8(c.cause))) << why.toStdString();
    EXPECT_EQ(bound(cid), QStringLiteral("B"));
  }
  conn()->execute(QStringLiteral("DROP TRIGGER refused"));
  conn()->commit();
}

// The program's end stops the rename under way between its slices and starts none asked
// after it; the next start finishes the one begun and nothing else.
TEST_F(SelectorTest, TheProgramsEndStopsARenameAndStartsNoneAskedAfterIt) {
  FiledUnderAShow filed;
  CONFIG.set("exhibitions", list_of({"A", "X"}));
  CONFIG.set("my_markets", list_of({"A", "X"}));
  CONFIG.set("current_exhibition", "A");
  ASSERT_TRUE(save_config(CONFIG));
  sel->_reload_exhibitions();
  QList<bool> done;
  QObject::connect(sel.get(), &ExhibitionSelector::rename_done, [&done](bool ok) { done << ok; });
  test::LogCapture log;
  {
    WriteGuard held;  // the first rename waits for it; the second waits in the queue
    user("A>B");
    user("X>Y");
    sel->stop();
  }
  ASSERT_TRUE(sel->wait_for_jobs(std::chrono::seconds(20)));
  EXPECT_TRUE(done.isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("[修改展会] 程序退出时「A」→「B」的改名尚未完成，下次启动时继续完成")));
  EXPECT_TRUE(log.contains(QStringLiteral("[修改展会取消] 「X」→「Y」：程序退出，未改名。")));
  EXPECT_EQ(setting_list("exhibitions"), QStringList({"A", "X"}));

  sel.reset();
  forget_ammo_library();
  CONFIG.replace(load_config());
  EXPECT_EQ(_resume_exhibition_renames().size(), 1);
  EXPECT_EQ(filed.show_names(), QStringList(7, QStringLiteral("B")).join('|'));
  EXPECT_EQ(bound(filed.other), QStringLiteral("X"));
  EXPECT_EQ(setting_list("exhibitions"), QStringList({"B", "X"}));
}

// What was begun under the old name before a rename ended (an import's next chunk, a card,
// a paste) files under the new name once the rename has ended; a show of the old name
// added again afterwards is a show of its own.
TEST_F(SelectorTest, WhatIsFiledUnderTheOldNameAfterARenameLandsUnderTheNewName) {
  CONFIG.set("exhibitions", list_of({"A", "X"}));
  CONFIG.set("my_markets", list_of({"A", "X"}));
  CONFIG.set("current_exhibition", "A");
  sel->_reload_exhibitions();
  add_customer({{"exhibition_ids", "A"}});
  const auto file = [](const char* company, const char* shows) {
    ojson card = {{"name", "王经理"}, {"company", company}, {"full_name", company}, {"exhibition_ids", shows}};
    return upsert_customer(card, nullptr, QStringLiteral("Excel")).id;
  };
  ASSERT_TRUE(rename_selected("B"));
  EXPECT_EQ(bound(file("宁波精机有限公司", "A")), QStringLiteral("B"));
  EXPECT_EQ(bound(file("苏州数控有限公司", "X，A")), QStringLiteral("X,B"));
  user("+A");
  EXPECT_EQ(bound(file("无锡机床有限公司", "A")), QStringLiteral("A"));
}

// A renamed organizer's show is found under its old name after a start: a material naming
// it is filed under it. ＋ 新建展会 of the old name makes it a show of its own
// that stays one at every start beside the renamed show, each with the organizer's dates;
// ＋ of a show listed from `my_markets` alone after a start is refused.
TEST_F(SelectorTest, ARenamedShowsOldNameLeadsToItAfterAStart) {
  organizers_schedule();
  {
    const QSignalBlocker block(&combo);
    combo.setCurrentIndex(sel->_ex_combo_index(QStringLiteral("越南国际机床展")));
  }
  ASSERT_TRUE(rename_selected("2027越南胡志明机床博览会"));
  start_again();
  const QString renamed = QStringLiteral("2027越南胡志明机床博览会"), old_name = QStringLiteral("越南国际机床展");
  ASSERT_EQ(setting_list("exhibitions"), QStringList({"上海国际机床展", renamed}));
  ojson blocks = ojson::array({{{"content", "事实"}, {"dimension", "市场"}}});
  AmmoWindowOps ops;
  QStringList registered;
  ops._reload_exhibitions = [&registered](const QString& name) { registered << name; };
  EXPECT_EQ(_save_decomposed("越南.txt", "/up/越南.txt", blocks, nullptr, old_name, std::nullopt, ops).exhibition, renamed);
  EXPECT_TRUE(registered.isEmpty());

  user(QStringLiteral("+") + old_name);
  ASSERT_EQ(CONFIG.get_string("current_exhibition"), old_name);
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    ASSERT_TRUE(save_config(CONFIG));
    start_again();
    EXPECT_EQ(setting_list("exhibitions"), QStringList({"上海国际机床展", old_name, renamed}));
    EXPECT_EQ(CONFIG.get("exhibition_schedules")[to_utf8(old_name)], "2026.7.1-7.3");
    EXPECT_EQ(CONFIG.get("exhibition_schedules")[to_utf8(renamed)], "2026.7.1-7.3");
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), old_name);
  }

  // Listed from `my_markets` alone after the start: taken.
  ASSERT_FALSE(setting_list("exhibitions").contains(QStringLiteral("S")));
  CONFIG.set("my_markets", list_of({"上海国际机床展", "S"}));
  sel->_reload_exhibitions();
  const ojson before = CONFIG.snapshot();
  QString warning;
  {
    test::ModalScript script;
    script.then(type_into("S"));
    script.then(answer_box(&warning));
    combo.setCurrentIndex(combo.count() - 1);
    EXPECT_TRUE(script.done());
  }
  EXPECT_EQ(warning, QStringLiteral("提示|该展会名称已存在！"));
  EXPECT_EQ(CONFIG.snapshot(), before);
}

// A rename of a show added again under a renamed show's old name, or of a show renamed
// onto that old name: after any number of starts each show still stands for the
// organizer's show it was (its date, its place among the shows, the radar's entry), and a
// show picked stays the one worked on.
TEST_F(SelectorTest, ARenameOfARenamedShowsOldNameTakesNothingFromIt) {
  const QString b = QStringLiteral("2027沪上机床博览会");
  const QString shanghai = QStringLiteral("上海国际机床展"), vietnam = QStringLiteral("越南国际机床展");
  struct Case {
    const char* name;
    QString again;       // the show that takes the old name: "+" adds it, else a show renamed onto it
    const char* second;  // its rename
    QString second_was;  // the organizer's show the second rename's show stands for
  };
  const Case cases[] = {
      {"added again", QStringLiteral("+"), "上海机床展新名", shanghai},
      {"renamed onto it", vietnam, "越南机床展新名", vietnam},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* sql : {"DELETE FROM customers", "DELETE FROM customer_exhibitions", "DELETE FROM pending_exhibition_renames"})
      conn()->execute(QString::fromUtf8(sql));
    conn()->commit();
    _forget_show_renames();
    CONFIG.replace(ojson::object());
    CONFIG.set("view_mode", "project");
    CONFIG.set("current_industry", "机床");
    organizers_schedule(true);
    const qint64 cid = add_bound("上海国际机床展");
    const ojson dates = CONFIG.get("exhibition_schedules")[to_utf8(shanghai)];
    ASSERT_TRUE(rename_selected("2027沪上机床博览会"));
    start_again();
    if (c.again == QLatin1String("+")) {
      user(QStringLiteral("+") + shanghai);
    } else {
      combo.setCurrentIndex(sel->_ex_combo_index(c.again));
      ASSERT_TRUE(rename_selected("上海国际机床展"));
    }
    ASSERT_TRUE(save_config(CONFIG));
    start_again();
    combo.setCurrentIndex(sel->_ex_combo_index(shanghai));
    ASSERT_TRUE(rename_selected(c.second));
    const QString second = QString::fromUtf8(c.second);
    const ojson second_dates = c.second_was == shanghai ? dates : ojson("2026.7.1-7.3");
    combo.setCurrentIndex(sel->_ex_combo_index(b));
    ASSERT_EQ(CONFIG.get_string("current_exhibition"), b);
    ASSERT_TRUE(save_config(CONFIG));
    for (int start = 0; start < 2; ++start) {
      SCOPED_TRACE(start);
      start_again();
      EXPECT_EQ(CONFIG.get_string("current_exhibition"), b);
      EXPECT_EQ(combo.currentData().toString(), b);
      EXPECT_TRUE(setting_list("exhibitions").contains(b));
      EXPECT_TRUE(setting_list("exhibitions").contains(second));
      EXPECT_EQ(CONFIG.get("exhibition_schedules")[to_utf8(b)], dates);
      EXPECT_EQ(CONFIG.get("exhibition_schedules")[to_utf8(second)], second_dates);
      EXPECT_EQ(organizer_entry_of(b).value_or(ExIndexEntry{}).name, shanghai);
      EXPECT_EQ(organizer_entry_of(second).value_or(ExIndexEntry{}).name, c.second_was);
      EXPECT_EQ(bound(cid), b);
    }
  }
}

// A pick loads the product dictionary of the show's organizer entry, as a start loads the
// working industry's, whatever words the show's new name holds; a show no entry knows by
// the words of its name.
TEST_F(SelectorTest, APickLoadsTheDictionaryOfTheShowsEntry) {
  // The dictionaries are read from the working folder.
  qputenv("VELMORAN_DEV_RUN", "1");
  const auto packaged_again = qScopeGuard([] { qunsetenv("VELMORAN_DEV_RUN"); });
  wf.write("config/qingke_dicts/machine_tool.json", R"J({"categories": {"电气系统与基础设备": ["配电柜"]}})J");
  wf.write("config/qingke_dicts/furniture_expo.json", R"J({"categories": {"家具与软装定制": ["沙发"]}})J");
  organizers_schedule(true);
  ASSERT_TRUE(rename_selected("2027上海国际机床展·国家会展中心"));
  user(QStringLiteral("+上海家具精品展"));
  for (const char* show : {"越南国际机床展", "2027上海国际机床展·国家会展中心", "上海家具精品展"}) {
    SCOPED_TRACE(show);
    user(QString::fromUtf8(show));
    ASSERT_EQ(CONFIG.get_string("current_exhibition"), QString::fromUtf8(show));
    EXPECT_EQ(PRODUCT_LINES(), QStringList{std::string(show) == "上海家具精品展" ? "家具与软装定制" : "电气系统与基础设备"});
    EXPECT_EQ(INDUSTRY_DICT()->at("categories").begin().key(), PRODUCT_LINES().first().toStdString());
  }
}

// A show added by hand is listed from the user's markets only; after a start the show
// worked on is one the selector shows, and the selector shows it.
TEST_F(SelectorTest, AfterAStartTheShowWorkedOnIsOneTheSelectorShows) {
  organizers_schedule();
  CONFIG.set("my_markets", list_of({"越南国际机床展"}));
  sel->_reload_exhibitions();
  user(QStringLiteral("+2027 VietMach 河内机床展"));
  ASSERT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("2027 VietMach 河内机床展"));
  ASSERT_TRUE(save_config(CONFIG));
  start_again();
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("越南国际机床展"));
  EXPECT_EQ(combo.currentData().toString(), QStringLiteral("越南国际机床展"));
  EXPECT_EQ(listed(), QStringList({"越南国际机床展", "2027 VietMach 河内机床展"}));
}

TEST_F(SelectorTest, RemovingAShow) {
  struct Case {
    const char* name;
    QStringList exhibitions, markets;
    const char* current;
    QStringList want_exhibitions, want_markets;
    const char* want_current;
    QStringList want_items;
  };
  const QString add = QStringLiteral("＋ 新建展会...");
  const std::vector<Case> cases = {
      {"current_moves_to_first_market", {"A", "B", "C"}, {"A", "B"}, "A", {"B", "C"}, {"B"}, "B", {"B", add}},
      {"last_market_lists_exhibitions", {"A", "B"}, {"A"}, "A", {"B"}, {}, "B", {"B", add}},
      {"last_of_both", {"A"}, {"A"}, "A", {}, {}, "", {add}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 cid = add_customer({{"exhibition_ids", "A"}});
    CONFIG.set("exhibitions", list_of(c.exhibitions));
    CONFIG.set("my_markets", list_of(c.markets));
    CONFIG.set("current_exhibition", c.current);
    CONFIG.set("temp_markets", {{"A", {{"count", 0}}}, {"Z", {{"count", 1}}}});
    sel->_reload_exhibitions();
    choose(QStringLiteral("🗑️ 删除展会"));
    QString question;
    test::LogCapture log;
    test::ModalScript script;
    script.then(answer_box(&question));
    sel->_on_cmb_context_menu(QPoint(1, 1));
    EXPECT_TRUE(question.startsWith(QStringLiteral("从我的市场里移除|确定把「A」从下拉里移除吗？")));
    EXPECT_EQ(setting_list("exhibitions"), c.want_exhibitions);
    EXPECT_EQ(setting_list("my_markets"), c.want_markets);
    EXPECT_EQ(CONFIG.get("temp_markets"), ojson({{"Z", {{"count", 1}}}}));
    EXPECT_EQ(CONFIG.get_string("current_exhibition"), QString::fromUtf8(c.want_current));
    QStringList texts;
    for (int i = 0; i < combo.count(); ++i) texts << combo.itemText(i);
    EXPECT_EQ(texts, c.want_items);
    EXPECT_TRUE(log.contains(QStringLiteral("[移除市场] 「A」已从下拉移除；字典/排期/客户数据全部保留")));
    EXPECT_EQ(bound(cid), QStringLiteral("A"));  // the customers keep the show
    EXPECT_EQ(refreshed, 0);
  }

  // A "No" changes nothing.
  CONFIG.set("exhibitions", list_of({"A"}));
  CONFIG.set("current_exhibition", "A");
  sel->_reload_exhibitions();
  const ojson before = CONFIG.snapshot();
  test::ModalScript script;
  script.then(answer_box(nullptr, false));
  sel->_on_cmb_context_menu(QPoint(1, 1));
  EXPECT_EQ(CONFIG.snapshot(), before);
}

TEST_F(SelectorTest, NoMenuWithoutASelectedShowOrInTheIndustryEdition) {
  choose(QStringLiteral("✏️ 修改名称"));
  {
    const QSignalBlocker b(&combo);
    combo.setCurrentIndex(combo.count() - 1);
  }
  sel->_on_cmb_context_menu(QPoint(1, 1));
  CONFIG.set("exhibitions", ojson::array());
  CONFIG.set("my_markets", ojson::array());
  CONFIG.set("current_exhibition", "");
  sel->_reload_exhibitions();
  sel->_on_cmb_context_menu(QPoint(1, 1));
  CONFIG.set("view_mode", "industry");
  CONFIG.set("current_exhibition", "A");
  sel->_on_cmb_context_menu(QPoint(1, 1));
  EXPECT_EQ(menus, 0);
}

}  // namespace
}  // namespace vm
