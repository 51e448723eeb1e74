// The material window as the main window builds it: one window on the top bar's button,
// the main window's operations behind it, the exhibition switch, and the close.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>
#include <unistd.h>

#include "ammo/ammo_detail_dialog.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_window.h"
#include "core/timings.h"
#include "support/fake_ai_vendors.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/send_confirm_dialog.h"
#include "widgets/toast_widget.h"
#include "window/main_window.h"

namespace vm {
namespace {

class AmmoWindowWiringTest : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    CONFIG.set("view_mode", "custom");
    install_ammo_library(std::make_shared<const ojson>(ojson::object()));
    WindowHooks h;
    h._show_welcome = [] {};
    h._refresh_all_ui = [](const CustomerId&, const RefreshAllOptions&) {};
    h._refresh_tree_by_mode = [](const QString&) {};
    w = std::make_unique<MainWindow>(MainWindowServices{}, h);
  }
  void TearDown() override {
    w.reset();
    forget_ammo_library();
  }
  std::unique_ptr<MainWindow> w;
};

TEST_F(AmmoWindowWiringTest, TheTopBarOpensOneWindowThatReachesTheMainWindow) {
  w->top_row().btn_ammo->click();
  auto* ammo = qobject_cast<AmmoWindow*>(w->ammo_window());
  ASSERT_NE(ammo, nullptr);
  EXPECT_TRUE(ammo->isVisible());
  EXPECT_EQ(ammo->parent(), nullptr);
  EXPECT_EQ(ammo->_parent_ref, w.get());
  w->top_row().btn_ammo->click();
  EXPECT_EQ(w->ammo_window(), ammo);

  ammo->ops.show_toast(QStringLiteral("已刷新"));
  EXPECT_TRUE(w->current_toast() || !w->deferred_toasts().isEmpty());
  set_customer(w->window_state().current_customer_id, 7);
  EXPECT_EQ(ammo->ops.current_customer_id(), 7);
  // A cutting is the material window's own work: the close stops it, while the stall
  // check and the chat's stop, which look at the answer writers, do not count it.
  QThread cutting;
  bool stopped = false;
  ammo->ops.wait_at_close(&cutting, [&stopped] { stopped = true; });
  EXPECT_FALSE(w->window_state().ai_threads().contains(QPointer<QThread>(&cutting)));

  Q_EMIT ammo->switch_exhibition_signal(QStringLiteral("越南国际机床展"));
  EXPECT_EQ(CONFIG.get_string("current_exhibition"), QStringLiteral("越南国际机床展"));

  // Closing it only hides it; the main window's close ends it.
  EXPECT_FALSE(ammo->close());
  EXPECT_TRUE(ammo->isHidden());
  QPointer<AmmoWindow> guard(ammo);
  w->show();
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(stopped);
  ASSERT_TRUE(test::wait_until([&] { return guard.isNull(); }));
}

TEST_F(AmmoWindowWiringTest, TheCloseWaitsForTheWindowsPooledJobsAndNamesOneStillRunning) {
  w->top_row().btn_ammo->click();
  auto* ammo = qobject_cast<AmmoWindow*>(w->ammo_window());
  ASSERT_NE(ammo, nullptr);
  QList<int> asked;
  ammo->ops.wait_jobs_at_close(QStringLiteral("DoneJob"), [&asked](int ms) {
    asked << ms;
    return true;
  });
  ammo->ops.wait_jobs_at_close(QStringLiteral("StuckJob"), [](int) { return false; });
  w->show();
  EXPECT_TRUE(w->close());
  // Asked to stop with every other actor first (no wait), then waited for on the bound.
  ASSERT_EQ(asked.size(), 2);
  EXPECT_EQ(asked.front(), 0);
  EXPECT_LE(asked.back(), int(timings().window_close_wait.count()));
  EXPECT_EQ(w->left_running_threads(), QStringList{QStringLiteral("StuckJob")});
}

TEST_F(AmmoWindowWiringTest, AnAmmoBlockOpensItsDialogWithTheMainWindowsServices) {
  ASSERT_TRUE(w->window_hooks().ammo_detail_dialog);
  bool seen = false;
  test::ModalScript script;
  script.then([&](QWidget* m) {
    auto* dlg = qobject_cast<AmmoDetailDialog*>(m);
    if (!dlg) return false;
    seen = true;
    EXPECT_EQ(dlg->parent(), w.get());
    EXPECT_EQ(dlg->block["id"], "b1");
    EXPECT_EQ(dlg->customer_info["cid"], 3);
    const AmmoWindowOps& o = dlg->ops;
    EXPECT_TRUE(o._get_style_prefix && o.load_system_prompt && o._extract_saying && o._execute_send_action &&
                o._refresh_ammo_list && o.show_toast && o._load_ammo_tab_data);
    EXPECT_EQ(o.product_line_label(), QStringLiteral("—"));  // no customer open
    EXPECT_EQ(o._extract_saying(QStringLiteral("## 五、发这句\n王总您好\n")).line, QStringLiteral("王总您好"));
    dlg->btn_close->click();
    return true;
  });
  w->window_hooks().ammo_detail_dialog(ojson{{"id", "b1"}, {"content", "x"}}, ojson{{"cid", 3}});
  EXPECT_TRUE(seen);
}

// The rewrite as the salesperson uses it: the model answers in the format the request asks
// for (analysis first, then the line and its alternatives), or with a short reply of its
// own; the box, the copy and the send record hold the line alone.
TEST_F(AmmoWindowWiringTest, TheBlockDialogsRewriteGivesTheCustomerOnlyTheLine) {
  test::FakeVendor ds;
  ds.start();
  CONFIG.set("deepseek_api_key", "sk-ammo-line-00001111");
  CONFIG.set("deepseek_api_base", ds.base_url().toStdString());
  const QString line = QStringLiteral("王总，上届专业观众21500人次，您那边的产品正对这批人，要不要我把明细发您？");
  const QString asked = QStringLiteral("## 一、局面判断\n这条弹药是硬数据，适合回应客户对效果的顾虑【推演】。\n\n## 五、发这句\n") + line +
                        QStringLiteral("\n> 备选：王总，上届专业观众21500人次，这个数您可以直接拿去跟老板汇报。\n"
                                       "> 备选：王总，先看数据再决定。");
  struct Case {
    const char* what;
    QString answer, line;
    QStringList alternatives;
  };
  const Case cases[] = {
      {"the asked format", asked, line,
       {QStringLiteral("王总，上届专业观众21500人次，这个数您可以直接拿去跟老板汇报。"), QStringLiteral("王总，先看数据再决定。")}},
      {"a short reply without the section", QStringLiteral("王总，观众数据发您了，您先看看。"),
       QStringLiteral("王总，观众数据发您了，您先看看。"), {}},
  };
  // The dialog as the main window opens it, with the main window's services.
  AmmoWindowOps ops;
  test::ModalScript opened;
  opened.then([&](QWidget* m) {
    auto* dlg = qobject_cast<AmmoDetailDialog*>(m);
    if (!dlg) return false;
    ops = dlg->ops;
    dlg->btn_close->click();
    return true;
  });
  const ojson block{{"id", "b1"}, {"content", "上届专业观众21500人次"}};
  const ojson info{{"cid", 3}, {"name", "王总"}};
  w->window_hooks().ammo_detail_dialog(block, info);
  ASSERT_TRUE(opened.done());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ds.set_default("/chat/completions", test::chat_reply(c.answer.toStdString()));
    AmmoDetailDialog dlg(block, info, w.get(), ops);
    dlg.btn_gen->click();
    ASSERT_TRUE(test::wait_until([&] { return dlg.btn_copy_saying->isEnabled(); }, 20000));
    EXPECT_EQ(dlg.txt_saying->toPlainText(), c.line);
    EXPECT_EQ(dlg.lbl_alternatives->isHidden(), c.alternatives.isEmpty());
    for (const QString& alt : c.alternatives) EXPECT_TRUE(dlg.lbl_alternatives->text().contains(alt)) << alt.toStdString();
    test::ModalScript asked;
    asked.then([](QWidget* m) {
      auto* confirm = qobject_cast<SendConfirmDialog*>(m);
      if (!confirm) return false;
      confirm->reject();
      return true;
    });
    dlg.btn_copy_saying->click();
    EXPECT_TRUE(asked.done());
    EXPECT_EQ(QApplication::clipboard()->text(), c.line);
  }
  ds.stop();
}

}  // namespace
}  // namespace vm
