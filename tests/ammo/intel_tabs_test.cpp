// The material window's intel tabs: which rows the daily and favourites tabs list, how a
// row looks, and the star menu with its flip.
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScopeGuard>
#include <QPushButton>
#include <QSplitter>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "ammo/intel_tabs.h"
#include "ammo_fixture.h"
#include "ammo_window_fixture.h"
#include "core/config_tables.h"
#include "core/edition.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/org_schedules.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "widgets/elided_label.h"

namespace vm {
namespace {

// Tests the intel tabs from the row queries up to the window. Rows are seeded into a test database
// under a fixed clock, show and industry; the queries and the row look are checked directly, and
// the window is then opened to check labels, placeholders and the star menu. A flip of the star is
// followed through the database, the toast list, the current tab and the status text. Menu tests
// queue their reaction before opening the menu, and one test uses a second thread to change the
// row while the window waits for the write lock.
const char* SHOW = "测试机床展";

// The defaults describe a row that the daily tab lists, so a test names only the field it varies.
// Designated initialisers must follow the order of declaration here. The QVariant members allow a
// NULL to be stored.
struct IntelSeed {
  QString content = QStringLiteral("消息");
  QVariant tags = QStringLiteral("通用|买家");
  QVariant intel_date = QStringLiteral("2026-11-20");
  QString industry = QStringLiteral("五金");
  QVariant cluster_id = QString();
  QVariant target_exhibition = QString::fromUtf8(SHOW);
  QVariant tenant_id = QString();
  int is_starred = 0;
};

class IntelTabsTest : public test::AmmoDbTest {
 protected:
  void SetUp() override {
    test::AmmoDbTest::SetUp();
    // The seeded default date is today by this clock, which the eight-day limit depends on.
    _set_beijing_time_for_tests(QDateTime(QDate(2026, 11, 20), QTime(10, 0), Qt::UTC));
    CONFIG.set("current_exhibition", SHOW);
    CONFIG.set("current_industry", "五金");
    install_ammo_library(std::make_shared<const ojson>(ojson::object()));
  }
  void TearDown() override {
    // The window is destroyed before the database it reads from is taken down.
    win.reset();
    _reset_time_offset();
    test::AmmoDbTest::TearDown();
  }
  qint64 seed(const IntelSeed& s) {
    auto c = conn();
    DbCursor cur = c->execute(
        QStringLiteral("INSERT INTO daily_intel (content, tags, intel_date, industry, cluster_id, target_exhibition, "
                       "tenant_id, is_starred) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
        {s.content, s.tags, s.intel_date, s.industry, s.cluster_id, s.target_exhibition, s.tenant_id, s.is_starred});
    const qint64 id = cur.lastrowid();
    c->commit();
    return id;
  }
  static QList<qint64> ids(const std::vector<IntelTabRow>& rows) {
    QList<qint64> out;
    for (const IntelTabRow& r : rows) out << r.id;
    return out;
  }
  AmmoWindow& open() {
    parent = std::make_unique<QWidget>();
    AmmoWindowOps ops;
    // Toasts are collected in order, so a test can check both that one came and that none did.
    ops.show_toast = [this](const QString& t) { toasts << t; };
    win = std::make_unique<AmmoWindow>(parent.get(), std::move(ops));
    return *win;
  }
  // The labels of the row widget of top-level item `i`: date, tag, statement.
  QList<QLabel*> labels(int i) const {
    QWidget* w = win->list_src->itemWidget(win->list_src->topLevelItem(i), 0);
    // An item without a row widget, such as a placeholder, gives an empty list.
    return w ? w->findChildren<QLabel*>() : QList<QLabel*>();
  }
  // Runs the star menu of row `id`, chooses its action when `choose`; the action's text.
  QString run_menu(qint64 id, bool choose = true) {
    QString label;
    // The callback must be queued first: the call below returns only when the menu has closed. It
    // then runs inside the menu's event loop, where label and choose are still alive.
    QTimer::singleShot(0, [&] {
      test::wait_until([] { return QApplication::activePopupWidget() != nullptr; });
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      if (!menu->actions().isEmpty()) {
        // The text is copied before the action is triggered or the menu closed. If no menu
        // appears, the returned text stays empty.
        label = menu->actions().first()->text();
        if (choose) menu->actions().first()->trigger();
      }
      menu->close();
    });
    win->_show_intel_item_menu(QPoint(5, 5), id);
    return label;
  }

  // The parent is declared first and so outlives the window.
  std::unique_ptr<QWidget> parent;
  std::unique_ptr<AmmoWindow> win;
  QStringList toasts;
};

TEST_F(IntelTabsTest, TheDailyTabListsEightDaysOfTheShowUnstarredForThisEditionNewestFirst) {
  const QString cluster = radar_cluster_id(QString::fromUtf8(SHOW));
  const QString tenant = current_tenant_id();
  struct Case {
    const char* name;
    IntelSeed seed;
    bool listed;
  };
  // The limit includes today and the seven days before: with the clock at 11-20, the 13th is
  // listed and the 12th is not. A row belongs to the show by its cluster id or by its name; either
  // is enough. A row without a tenant is shown, one of another tenant is not.
  std::vector<Case> cases = {
      {"today", {}, true},
      {"seven days ago", {.intel_date = QStringLiteral("2026-11-13")}, true},
      {"eight days ago", {.intel_date = QStringLiteral("2026-11-12")}, false},
      {"no date", {.intel_date = QVariant()}, false},
      {"cluster only", {.cluster_id = cluster, .target_exhibition = QStringLiteral("别的展")}, true},
      {"name, no cluster", {.cluster_id = QVariant()}, true},
      {"another show", {.cluster_id = QStringLiteral("ex|别的展|"), .target_exhibition = QStringLiteral("别的展")}, false},
      {"starred", {.is_starred = 1}, false},
      {"another industry", {.industry = QStringLiteral("食品")}, false},
      {"own tenant", {.tenant_id = tenant}, true},
      {"null tenant", {.tenant_id = QVariant()}, true},
      {"other tenant", {.tenant_id = QStringLiteral("other")}, false},
  };
  QList<qint64> expected;
  for (const Case& c : cases) {
    const qint64 id = seed(c.seed);
    // Ids grow with each insert and the newest comes first, so each listed id goes to the front.
    if (c.listed) expected.prepend(id);
  }
  EXPECT_EQ(ids(daily_intel_rows()), expected);

  // Without an industry key no industry is asked for.
  CONFIG.set("current_industry", "");
  const QList<qint64> all = ids(daily_intel_rows());
  // The one extra row is the one filed under 食品; the other rows stay out for reasons unrelated to
  // industry.
  EXPECT_EQ(all.size(), expected.size() + 1);

  // The newest 50.
  for (int i = 0; i < 51; ++i) seed({});
  // There are now 51 new rows and 7 older ones that qualify, 58 in all, so the limit of 50 takes
  // effect.
  const auto rows = daily_intel_rows();
  ASSERT_EQ(rows.size(), 50u);
  EXPECT_EQ(rows.front().id, scalar("SELECT MAX(id) FROM daily_intel"));
}

// A renamed show lists the rows the radar files for it, under the industry of the
// organizer's entry it was renamed from, whatever its new name resembles.
TEST_F(IntelTabsTest, ARenamedShowListsTheRowsFiledUnderItsOrganizersEntry) {
  // The new show name differs from the furniture entry in only two characters, so matching by
  // resemblance would lead to the wrong industry.
  const ojson industries = {{"工业/机床展", {{"events", {{{"name", "青机展·上海国际机床展览会"}, {"date", "2027.3.10-3.13"}}}}}},
                            {"家居建材展", {{"events", {{{"name", "2027沪上家居博览会"}, {"date", "2027.3.18-3.21"}}}}}}};
  wf.write(QINGKE_SCHEDULE_PATH + QStringLiteral(".bin"),
           encode_cfg_twin(QString::fromStdString(ojson{{"industries", industries}}.dump())).toLatin1());
  // The schedules are cached, so the file just written is read only after a reset. The guard
  // resets them again on leaving, even after a failed assertion, so later tests do not see this
  // schedule.
  _reset_schedule_caches();
  const auto caches_back = qScopeGuard([] { _reset_schedule_caches(); });
  CONFIG.set("view_mode", "project");
  CONFIG.set("current_industry", "机床");
  CONFIG.set("current_exhibition", "2027沪上机床博览会");
  // Maps the organizer's name to the new one, which is the link back to the entry under 工业/机床展.
  CONFIG.set("exhibition_renames", {{"青机展·上海国际机床展览会", "2027沪上机床博览会"}});
  const qint64 filed = seed({.industry = QStringLiteral("工业/机床展"), .target_exhibition = QStringLiteral("2027沪上机床博览会")});
  // Same show name but filed under the other entry's industry, so it must not be listed.
  seed({.industry = QStringLiteral("家居建材展"), .target_exhibition = QStringLiteral("2027沪上机床博览会")});
  EXPECT_EQ(ids(daily_intel_rows()), QList<qint64>{filed});
}

TEST_F(IntelTabsTest, FavouritesListEveryStarredItemWithoutLimits) {
  // Too old for the daily tab and of another tenant, yet a star is enough for the favourites.
  const qint64 old = seed({.intel_date = QStringLiteral("2020-01-01"), .tenant_id = QStringLiteral("other"), .is_starred = 1});
  const qint64 other_show = seed({.industry = QStringLiteral("食品"), .target_exhibition = QStringLiteral("别的展"), .is_starred = 1});
  seed({});
  for (int i = 0; i < 60; ++i) seed({.is_starred = 1});
  const auto rows = fav_intel_rows();
  // 60 + 2 starred rows, more than the daily limit of 50; the unstarred one is left out. Newest
  // first puts the two oldest at positions 60 and 61.
  ASSERT_EQ(rows.size(), 62u);
  EXPECT_EQ(rows[60].id, other_show);
  EXPECT_EQ(rows[61].id, old);
}

TEST(IntelRowLook, TagDateAndStatement) {
  const QString long_text = QString(10000, QChar(0x5B57));
  struct Case {
    QString content, tags, date;
    IntelRowLook look;
  };
  // A tag at the very start leaves the statement even if it is unknown, like 【展位】, while 【政策】 in
  // the middle stays. The date is the part after the year, without a time; if nothing follows the
  // year it becomes two dashes. Line breaks turn into single spaces. The emoji case has 22
  // characters but 23 UTF-16 units before the x, so cutting by units would split the emoji.
  const std::vector<Case> cases = {
      // The first line of the tag table wins; tag and filler leave the statement.
      {"【买家】近日，越南买家集中采购", "五金|同行", "2026-11-20", {"11-20", "买家", "success_border", "越南买家集中采购"}},
      {"同行扩产", "机床|同行|数控", "", {"--", "同行", "danger_border", "同行扩产"}},
      {"新规【政策】出台", "", "2026-1-5", {"1-5", "政策", "warn_border", "新规【政策】出台"}},
      {"据报道, 展馆扩建", "通用|现场", "2026-", {"--", "现场", "primary", "展馆扩建"}},
      {"价格走势", "", "2026-11-20 08:00", {"11-20", "市场", "text_gray", "价格走势"}},
      {"最近，行情\n回暖\r\n稳定", "", "", {"--", "市场", "text_gray", "行情 回暖 稳定"}},
      {"【展位】 　日前，剩余展位", "", "", {"--", "市场", "text_gray", "剩余展位"}},
      // 22 characters stay whole, 23 are cut; an emoji counts one.
      {QString(22, QChar(0x5B57)), "", "", {"--", "市场", "text_gray", QString(22, QChar(0x5B57))}},
      {QString(21, QChar(0x5B57)) + "😀x", "", "", {"--", "市场", "text_gray", QString(21, QChar(0x5B57)) + "😀..."}},
      {long_text, "", "", {"--", "市场", "text_gray", long_text.left(22) + "..."}},
      {"<b>x</b>", "", "", {"--", "市场", "text_gray", "<b>x</b>"}},
      {"", "", "", {"--", "市场", "text_gray", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(intel_row_look(c.content, c.tags, c.date), c.look) << c.content.toStdString();
}

TEST_F(IntelTabsTest, RowsShowPlainLabelsAndEmptyTabsTheirPlaceholder) {
  AmmoWindow& w = open();
  w._switch_ammo_tab("daily");
  ASSERT_EQ(w.list_src->topLevelItemCount(), 1);
  EXPECT_EQ(w.list_src->topLevelItem(0)->text(0), "暂无情报，系统正在后台为您搜罗...");
  EXPECT_EQ(w.list_src->topLevelItem(0)->foreground(0).color(), QColor(T()["text_light"]));
  // The placeholder carries no id, so a click handler can tell it from a real row. It is not
  // counted in the status text either.
  EXPECT_FALSE(_get(w.list_src->topLevelItem(0), Qt::UserRole).isValid());
  EXPECT_EQ(w.lbl_status->text(), "每日情报 0 条");
  w._switch_ammo_tab("fav");
  EXPECT_EQ(w.list_src->topLevelItem(0)->text(0), "暂无收藏，去每日情报看看吧");
  EXPECT_EQ(w.lbl_status->text(), "我的收藏 0 条");

  const qint64 a = seed({.content = "<b>x</b>", .tags = QVariant()});
  const qint64 b = seed({.content = "【同行】对手降价", .tags = QVariant(), .intel_date = QStringLiteral("2026-11-19")});
  w._switch_ammo_tab("daily");
  EXPECT_EQ(w.lbl_status->text(), "每日情报 2 条");
  ASSERT_EQ(w.list_src->topLevelItemCount(), 2);
  // The item seeded last stands first although its date is a day older: the order follows the id,
  // not the date.
  EXPECT_EQ(_get(w.list_src->topLevelItem(0), Qt::UserRole).toString(), QStringLiteral("intel_%1").arg(b));
  EXPECT_EQ(_get(w.list_src->topLevelItem(1), Qt::UserRole).toString(), QStringLiteral("intel_%1").arg(a));
  EXPECT_EQ(w.list_src->topLevelItem(0)->sizeHint(0), QSize(0, 50));
  // The row widget draws the content; text in the item as well would show through behind it.
  EXPECT_TRUE(w.list_src->topLevelItem(0)->text(0).isEmpty());
  const QList<QLabel*> top = labels(0);
  ASSERT_EQ(top.size(), 3);
  EXPECT_EQ(top[0]->text(), "11-19");
  EXPECT_EQ(top[0]->width(), 36);
  // The label puts the brackets around the tag itself, and the statement beside it no longer has
  // them.
  EXPECT_EQ(top[1]->text(), "【同行】");
  EXPECT_TRUE(top[1]->styleSheet().contains(T()["danger_border"]));
  EXPECT_EQ(top[2]->text(), "对手降价");
  const QList<QLabel*> plain = labels(1);
  ASSERT_EQ(plain.size(), 3);
  // A label left to guess its format would render the seeded markup as bold text; plain text shows
  // it literally.
  for (QLabel* l : plain) EXPECT_EQ(l->textFormat(), Qt::PlainText);
  EXPECT_EQ(plain[2]->text(), "<b>x</b>");
  // Switching tabs hides the distribution and empties the view.
  EXPECT_TRUE(w.btn_distribute->isHidden());
  EXPECT_EQ(w.lbl_detail->toPlainText(), "（暂无内容）");
}

TEST_F(IntelTabsTest, AStatementWiderThanTheListEndsInAnEllipsisInsideIt) {
  AmmoWindow& w = open();
  seed({.content = QStringLiteral("越南胡志明市某大型钣金加工厂宣布新增三条激光切割产线并扩大出口")});
  w._switch_ammo_tab("daily");
  w.list_src->setFixedWidth(240);
  w.show();
  ASSERT_EQ(labels(0).size(), 3);
  auto* statement = qobject_cast<ElidedLabel*>(labels(0)[2]);
  ASSERT_NE(statement, nullptr);
  QWidget* viewport = w.list_src->viewport();
  // The layout gives the label its width only once events are processed.
  ASSERT_TRUE(test::wait_until([&] { return statement->width() > 0; }));
  // The label sits inside a row widget, so its position is mapped to the viewport before it is
  // compared with the list's width.
  const QRect on_view(statement->mapTo(viewport, QPoint(0, 0)), statement->size());
  EXPECT_LE(on_view.right(), viewport->width()) << "the row fits the list";
  // This is the single ellipsis character added when the text is fitted to the width, not the
  // three dots of the 22-character cut.
  EXPECT_TRUE(statement->shown_text().endsWith(QChar(0x2026))) << statement->shown_text().toStdString();
  EXPECT_LE(statement->fontMetrics().horizontalAdvance(statement->shown_text()), statement->contentsRect().width());
  // The tooltip gives the text before it was fitted to the width.
  EXPECT_EQ(statement->toolTip(), statement->text());
}

TEST_F(IntelTabsTest, TheStarMenuMovesAnItemBetweenTheTabs) {
  const qint64 id = seed({});
  AmmoWindow& w = open();
  w._switch_ammo_tab("daily");

  // Closing the menu without a choice changes nothing.
  EXPECT_EQ(run_menu(id, false), "收藏到我的收藏");
  EXPECT_EQ(scalar("SELECT is_starred FROM daily_intel WHERE id = ?", {id}), 0);
  EXPECT_TRUE(toasts.isEmpty());

  EXPECT_EQ(run_menu(id), "收藏到我的收藏");
  EXPECT_EQ(scalar("SELECT is_starred FROM daily_intel WHERE id = ?", {id}), 1);
  EXPECT_EQ(toasts, QStringList{"⭐ 已成功加入收藏！"});
  // Adding a star switches to the favourites, and the tab buttons follow.
  EXPECT_EQ(w.current_ammo_tab, "fav");
  EXPECT_TRUE(w.btn_tab_fav->isChecked());
  EXPECT_FALSE(w.btn_tab_daily->isChecked());
  EXPECT_FALSE(w.btn_tab_my->isChecked());
  EXPECT_EQ(w.lbl_status->text(), "我的收藏 1 条");

  // The same entry now offers the reverse. Removing the star keeps the favourites tab open and
  // lists it again, so the count falls to 0.
  EXPECT_EQ(run_menu(id), "取消收藏");
  EXPECT_EQ(toasts.last(), "已取消收藏");
  EXPECT_EQ(w.current_ammo_tab, "fav");
  EXPECT_EQ(w.lbl_status->text(), "我的收藏 0 条");
}

TEST_F(IntelTabsTest, ARightClickOnAnIntelRowOpensItsMenuAndOtherItemsNone) {
  const qint64 id = seed({});
  AmmoWindow& w = open();
  w.show();
  w._switch_ammo_tab("daily");
  const QPoint at = w.list_src->visualItemRect(w.list_src->topLevelItem(0)).center();
  bool menu_seen = false;
  // Opening the menu through the context handler blocks in the same way, so the closing callback
  // is queued first here too.
  QTimer::singleShot(0, [&] {
    test::wait_until([] { return QApplication::activePopupWidget() != nullptr; });
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      menu_seen = true;
      menu->close();
    }
  });
  w._on_src_context_menu(at);
  EXPECT_TRUE(menu_seen);
  w._switch_ammo_tab("fav");  // only the placeholder, which has no id
  w._on_src_context_menu(w.list_src->visualItemRect(w.list_src->topLevelItem(0)).center());
  // On a placeholder the handler returns without opening anything.
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  EXPECT_EQ(scalar("SELECT is_starred FROM daily_intel WHERE id = ?", {id}), 0);
}

TEST_F(IntelTabsTest, OnlyAStoredFlipToastsAndSwitches) {
  const qint64 id = seed({});
  AmmoWindow& w = open();
  w._switch_ammo_tab("daily");
  // Deleted between listing and the right click: offered the star, nothing is written.
  sql(QStringLiteral("DELETE FROM daily_intel WHERE id = %1").arg(id));
  EXPECT_EQ(run_menu(id), "收藏到我的收藏");
  EXPECT_TRUE(toasts.isEmpty());
  EXPECT_EQ(w.current_ammo_tab, "daily");
  // The tab was listed again, and the deleted row is gone from the count.
  EXPECT_EQ(w.lbl_status->text(), "每日情报 0 条");

  // A write that fails is rolled back and logged, and the tab stays.
  const qint64 other = seed({});
  // The trigger makes any update of the table fail while reading still works, so the flip fails
  // exactly at its write.
  sql(QStringLiteral("CREATE TRIGGER no_star BEFORE UPDATE ON daily_intel BEGIN SELECT RAISE(ABORT, 'locked'); END"));
  test::LogCapture log;
  w._toggle_intel_star(other);
  EXPECT_TRUE(log.contains("[切换收藏状态失败] "));
  EXPECT_TRUE(toasts.isEmpty());
  EXPECT_EQ(w.current_ammo_tab, "daily");
  EXPECT_EQ(scalar("SELECT is_starred FROM daily_intel WHERE id = ?", {other}), 0);
}

TEST_F(IntelTabsTest, TheFlipReadsTheStarAgainUnderTheLock) {
  const qint64 id = seed({});
  AmmoWindow& w = open();
  w._switch_ammo_tab("daily");
  // The value seen before the lock is 0; a flip based on it would write 1.
  EXPECT_EQ(intel_star_flag(id), 0);
  // Another writer stars the item while the window waits for the lock.
  std::atomic_bool holding{false};
  // The writer commits the star and keeps the lock until someone is waiting for it. That way the
  // flip has already begun when the lock is freed, and the changed value is there for it to read.
  std::thread writer([&] {
    WriteGuard guard;
    holding = true;
    auto c = get_connection();
    c->execute(QStringLiteral("UPDATE daily_intel SET is_starred = 1 WHERE id = ?"), {id});
    c->commit();
    c->close();
    while (!DB_WRITE_LOCK.has_waiters()) std::this_thread::yield();
    // Closes the database connections belonging to this thread before it ends.
    _db_pool_close_thread();
  });
  while (!holding) std::this_thread::yield();
  w._toggle_intel_star(id);
  writer.join();
  // Read again under the lock, the star is 1, so the flip writes 0. The toast reports the removal
  // and the tab stays where it was.
  EXPECT_EQ(scalar("SELECT is_starred FROM daily_intel WHERE id = ?", {id}), 0);
  EXPECT_EQ(toasts, QStringList{"已取消收藏"});
  EXPECT_EQ(w.current_ammo_tab, "daily");
}

TEST_F(IntelTabsTest, WithoutAMainWindowTheFlipOnlyWrites) {
  const qint64 id = seed({});
  // Built without a parent or callbacks. The star is stored, but the tab is neither switched nor
  // listed again, so the status still counts the starred item.
  win = std::make_unique<AmmoWindow>();
  win->_switch_ammo_tab("daily");
  win->_toggle_intel_star(id);
  EXPECT_EQ(scalar("SELECT is_starred FROM daily_intel WHERE id = ?", {id}), 1);
  EXPECT_EQ(win->current_ammo_tab, "daily");
  EXPECT_EQ(win->lbl_status->text(), "每日情报 1 条");
}

}  // namespace
}  // namespace vm
