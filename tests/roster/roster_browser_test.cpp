// The roster browser: its list and head line, the filter, the detail view with its lookup
// and removal, and the lookups of the selection and of a batch with the queue's progress.
#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "ammo/ammo_snapshot.h"
#include "core/show_renames.h"
#include "core/themes.h"
#include "customers/rename_moments.h"
#include "roster/exhibitor_profile.h"
#include "roster/peer_queue.h"
#include "roster/roster_browser.h"
#include "settings/settings_dialog.h"
#include "settings/settings_fixture.h"
#include "support/fake_ai_vendors.h"

namespace vm {
namespace {

QString S(const char* s) { return QString::fromUtf8(s); }

class RosterBrowserTest : public test::SettingsTest {
 protected:
  RosterBrowserTest() {
    // The process's queue looks nothing up here: it records, and holds while asked to.
    PEER_QUEUE().set_lookup([this](const PeerQueue::Item& item, const CancelToken* cancel) {
      while (hold && !is_cancelled(cancel)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      std::lock_guard<std::mutex> g(m);
      looked_up << item.name;
    });
    CONFIG.set("current_exhibition", "2026 青岛机床展");
    const char* rows[][3] = {{"青岛海达贸易有限公司", "2025", "数控机床"}, {"烟台海通物流有限公司", "", ""},
                             {"济南泉城机械有限公司", " 2024 ", "   "}, {"威海蓝海渔业有限公司", "", "渔业设备"}};
    for (const auto& r : rows) {
      exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name, session_year) VALUES (?, '2026 青岛机床展', ?)"),
           {S(r[0]), S(r[1])});
    }
    exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('别展公司', '别的展')"));
    exec(S("INSERT INTO exhibitor_profile (company_name, norm_name, main_business, source) VALUES "
           "('青岛海达贸易有限公司', 'A', '数控机床', '联网查询'), ('济南泉城机械有限公司', 'C', '   ', '联网查询（无结果）'), "
           "('威海蓝海渔业有限公司', 'D', '渔业设备', '模型查询')"));
  }
  ~RosterBrowserTest() override {
    // The lookup writes into this fixture: nothing may be waiting or running when it goes.
    hold = false;
    test::wait_until([] { return PEER_QUEUE().idle(); }, 30000);
    PEER_QUEUE().set_lookup(nullptr);
  }
  QStringList texts(const RosterBrowser& b) {
    QStringList out;
    for (int i = 0; i < b.tree->topLevelItemCount(); ++i) {
      const QTreeWidgetItem* it = b.tree->topLevelItem(i);
      if (!it->isHidden()) out << it->text(0) + "|" + it->text(1) + "|" + it->text(2);
    }
    return out;
  }
  // Removes `name` from the roster through its detail view in `b`, the question answered
  // with yes; the rows of the browser that opens again, which is closed.
  QStringList remove_company(RosterBrowser& b, const QString& name) {
    test::ModalScript script;
    script.then([&](QWidget* w) {
      auto* d = qobject_cast<QDialog*>(w);
      if (!d || d->windowTitle() != name) return false;
      for (QPushButton* p : d->findChildren<QPushButton*>())
        if (p->text() == S("删除企业")) QTimer::singleShot(0, p, &QPushButton::click);
      return true;
    });
    answer_box(script);  // "确认删除"
    QStringList reopened;
    script.then([&](QWidget* w) {
      auto* nb = qobject_cast<RosterBrowser*>(w);
      if (!nb || nb == &b) return false;
      reopened = texts(*nb);
      nb->accept();
      return true;
    });
    b._show_detail(name);
    EXPECT_TRUE(script.done());
    return reopened;
  }
  std::atomic<bool> hold{false};
  std::mutex m;
  QStringList looked_up;
};

TEST_F(RosterBrowserTest, ListHeadAndFilter) {
  SettingsDialog dlg;
  RosterBrowser b(dlg);
  EXPECT_EQ(b.windowTitle(), S("展商名单 · 2026 青岛机床展"));
  EXPECT_EQ(b.head->text(), S("共 4 家\u3000·\u3000已建档 2 家\u3000·\u3000待查 2 家\u3000·\u30002026 青岛机床展"));
  EXPECT_EQ(texts(b), (QStringList{S("青岛海达贸易有限公司|2025|数控机床"), S("烟台海通物流有限公司|—|—"),
                                   S("济南泉城机械有限公司|2024|   "), S("威海蓝海渔业有限公司|—|渔业设备")}));
  EXPECT_EQ(b.tree->topLevelItem(1)->foreground(2).color(), QColor(T()[S("text_light")]));
  EXPECT_EQ(b.empty, nullptr);

  b.search->setText(S("渔业"));
  EXPECT_EQ(texts(b).size(), 1);
  b.search->setText(S("海"));
  EXPECT_EQ(texts(b).size(), 3);  // 海达, 海通 and 蓝海 by name
  b.search->setText(S("2025"));   // the edition is no search column
  EXPECT_TRUE(texts(b).isEmpty());
  b.search->setText(S(" \u3000"));
  EXPECT_EQ(texts(b).size(), 4);

  CONFIG.set("current_exhibition", "");
  RosterBrowser none(dlg);
  EXPECT_EQ(none.windowTitle(), S("展商名单 · 未选展会"));
  EXPECT_TRUE(none.head->text().endsWith(S("待查 0 家\u3000·\u3000—")));
  ASSERT_NE(none.empty, nullptr);
}

TEST_F(RosterBrowserTest, BatchQueuesThoseNotLookedUpAndShowsTheQueue) {
  SettingsDialog dlg;
  RosterBrowser b(dlg);
  hold = true;
  test::ModalScript script;
  answer_box(script);  // the confirmation
  b._start_batch(20);
  EXPECT_TRUE(boxes.value(0).startsWith(S("确认批量查询|")));
  EXPECT_TRUE(boxes.value(0).contains(S("将查询 2 家展商的主营（每家 1 次简短的联网搜索）。"))) << boxes.value(0).toStdString();
  EXPECT_FALSE(b.btn_batch->isEnabled());
  ASSERT_NE(b._timer, nullptr);
  EXPECT_EQ(b._timer->interval(), 900);
  // One name is being looked up, the other waits.
  ASSERT_TRUE(test::wait_until([] { return peer_queue_size() == 1; }, 30000));
  b._tick();
  EXPECT_EQ(b.btn_batch->text(), S("排队查询中（剩 1 家）"));
  exec(S("UPDATE exhibitor_profile SET main_business = '物流设备' WHERE company_name = '济南泉城机械有限公司'"));
  hold = false;
  ASSERT_TRUE(test::wait_until([&] { return b.btn_batch->isEnabled(); }, 30000));  // the timer's own tick
  EXPECT_EQ(b.btn_batch->text(), S("批量查询 20 家"));
  EXPECT_TRUE(b.head->text().contains(S("已建档 3 家")));  // reloaded
  {
    std::lock_guard<std::mutex> g(m);
    EXPECT_EQ(looked_up, (QStringList{S("烟台海通物流有限公司"), S("威海蓝海渔业有限公司")}));
  }

  // Refusing queues nothing; with every company looked up nothing is asked.
  boxes.clear();
  test::ModalScript refuse;
  answer_box(refuse, false);
  b._start_batch(20);
  EXPECT_EQ(peer_queue_size(), 0);
  exec(S("UPDATE exhibitor_profile SET source = '联网查询'"));
  exec(S("INSERT INTO exhibitor_profile (company_name, norm_name, source) VALUES ('烟台海通物流有限公司', 'B', '联网查询')"));
  boxes.clear();
  test::ModalScript info;
  answer_box(info);
  b._start_batch(20);
  EXPECT_EQ(boxes, QStringList{S("无需查询|本展会名单已经全部查过了。")});
}

// A batch during a search outage looks the companies up for real and finds the search
// failing: they stay to be looked up, and the next batch offers them again.
TEST_F(RosterBrowserTest, ABatchWhoseSearchesFailLeavesTheCompaniesToLookUp) {
  test::FakeVendor ds;
  ds.start();
  ds.set_default("/v1/tools/search", test::json_reply(500, R"({"error":"down"})"));
  ds.set_default("/chat/completions", test::chat_reply("主营=数控车床"));
  CONFIG.set("deepseek_api_key", "sk-roster-000011112222");
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  PEER_QUEUE().set_lookup(
      [](const PeerQueue::Item& item, const CancelToken* cancel) { query_exhibitor_profile(item.name, cancel); });
  SettingsDialog dlg;
  RosterBrowser b(dlg);
  test::ModalScript script;
  answer_box(script);
  b._start_batch(20);
  ASSERT_TRUE(test::wait_until([&] { return b.btn_batch->isEnabled() && PEER_QUEUE().idle(); }, 30000));
  EXPECT_EQ(ds.count("/v1/tools/search"), 2);
  EXPECT_EQ(ds.count("/chat/completions"), 0);
  b._reload();
  EXPECT_TRUE(b.head->text().contains(S("待查 2 家"))) << b.head->text().toStdString();

  boxes.clear();
  test::ModalScript again;
  answer_box(again, false);
  b._start_batch(20);
  EXPECT_TRUE(boxes.value(0).contains(S("将查询 2 家展商的主营"))) << boxes.value(0).toStdString();
  ds.stop();
}

TEST_F(RosterBrowserTest, SelectedRowsAndTheDetailView) {
  SettingsDialog dlg;
  RosterBrowser b(dlg);
  test::ModalScript none;
  answer_box(none);
  b._query_selected();
  EXPECT_EQ(boxes, QStringList{S("未选中|请先在列表里选中公司（按住 Ctrl 可多选）。")});

  boxes.clear();
  b.tree->topLevelItem(0)->setSelected(true);
  b.tree->topLevelItem(3)->setSelected(true);
  test::ModalScript yes;
  answer_box(yes);
  answer_box(yes);
  b._query_selected();
  ASSERT_EQ(boxes.size(), 2);
  EXPECT_TRUE(boxes[0].startsWith(S("确认查询|将查询选中的 2 家展商主营（每家 1 次简短的联网搜索）。"))) << boxes[0].toStdString();
  EXPECT_EQ(boxes[1], S("已入队|已把 2 家展商排进后台队列，进度可在「档案中心」查看。"));

  // The detail view: its values, then its lookup button, then close.
  QStringList shown;
  test::ModalScript detail;
  detail.then([&](QWidget* w) {
    auto* d = qobject_cast<QDialog*>(w);
    if (!d || d->windowTitle() != S("烟台海通物流有限公司")) return false;
    for (QLabel* l : d->findChildren<QLabel*>()) shown << l->text();
    for (QPushButton* p : d->findChildren<QPushButton*>())
      if (p->text() == S("联网查询")) QTimer::singleShot(0, p, &QPushButton::click);
    return true;
  });
  answer_box(detail);  // "已入队"
  detail.then([&](QWidget* w) {
    auto* d = qobject_cast<QDialog*>(w);
    if (!d || d->windowTitle() != S("烟台海通物流有限公司")) return false;
    d->accept();
    return true;
  });
  boxes.clear();
  b._show_detail(S("烟台海通物流有限公司"));
  EXPECT_EQ(shown.mid(0, 5), (QStringList{S("烟台海通物流有限公司"), S("届数"), S("—"), S("主营产品"), S("未查询")}));
  EXPECT_EQ(boxes, QStringList{S("已入队|已排进后台队列，可在「档案中心」看进度。")});
}

TEST_F(RosterBrowserTest, RemovalDeletesTheRosterRowKeepsTheProfileAndReopens) {
  SettingsDialogServices services;
  add_roster_services(services);  // as the window opens the settings
  SettingsDialog dlg(nullptr, std::move(services));
  const QString count = QStringLiteral("SELECT COUNT(*) FROM exhibitor_roster WHERE exhibition_name = '2026 青岛机床展'");
  const qint64 listed = scalar(count);
  EXPECT_EQ(dlg.lbl_exhibitor_count->text(), S("已导入 %1 家").arg(listed));
  RosterBrowser b(dlg);
  const QStringList reopened = remove_company(b, S("青岛海达贸易有限公司"));
  EXPECT_TRUE(boxes.value(0).startsWith(S("确认删除|从【2026 青岛机床展】名单里删除：\n青岛海达贸易有限公司\n\n只删名单")));
  EXPECT_EQ(reopened.size(), 3);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_roster WHERE company_name = '青岛海达贸易有限公司'")), 0);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_profile WHERE company_name = '青岛海达贸易有限公司'")), 1);
  EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_roster WHERE exhibition_name = '别的展'")), 1);
  // The settings' count follows without reopening the settings.
  EXPECT_EQ(scalar(count), listed - 1);
  EXPECT_EQ(dlg.lbl_exhibitor_count->text(), S("已导入 %1 家").arg(listed - 1));
}

// A list opened before its show A is renamed to B: a company removed from it while the
// rename writes in slices (the company's row moved to B already), or after the rename has
// ended, leaves the show's roster, and the question names the show as it is called now.
TEST_F(RosterBrowserTest, ACompanyRemovedFromAListOpenedBeforeARenameLeavesTheRenamedShowsRoster) {
  for (const char* when : {"slices", "before_switch"}) {
    SCOPED_TRACE(when);
    for (const char* sql : {"DELETE FROM exhibitor_roster", "DELETE FROM pending_exhibition_renames",
                            "DELETE FROM pending_exhibition_rename_rows"})
      exec(S(sql));
    for (const char* n : {"甲机械有限公司", "乙机械有限公司", "丙机械有限公司"})
      exec(S("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?, 'A')"), {S(n)});
    _forget_show_renames();
    test::set_shows_for_rename({S("A"), S("X")});
    CONFIG.set("current_exhibition", "A");
    SettingsDialogServices services;
    add_roster_services(services);
    SettingsDialog dlg(nullptr, std::move(services));
    RosterBrowser b(dlg);
    boxes.clear();
    const bool during = QLatin1String(when) == QLatin1String("slices");
    test::rename_a_to_b_with(S(when), [&](const std::function<void()>&) { remove_company(b, S("甲机械有限公司")); });
    if (!during) {
      EXPECT_TRUE(boxes.value(0).startsWith(S("确认删除|从【B】名单里删除：\n甲机械有限公司"))) << boxes.value(0).toStdString();
    }
    EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_roster WHERE company_name = '甲机械有限公司'")), 0);
    EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_roster WHERE exhibition_name = 'B'")), 2);
    EXPECT_EQ(scalar(S("SELECT COUNT(*) FROM exhibitor_roster WHERE exhibition_name = 'A'")), 0);
  }
  forget_ammo_library();
  _forget_show_renames();
}

}  // namespace
}  // namespace vm
