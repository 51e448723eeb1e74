// The chat page as the window draws it: the ammo list widget, the pain point and its
// toast, the composer's unsent text across redraws, and the saved-intel notice.
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

#include "ammo/ammo_snapshot.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "records/page_draft_store.h"
#include "records/records_fixture.h"
#include "window/send_wiring.h"
#include "support/modal_helpers.h"
#include "widgets/auto_fit_label.h"
#include "widgets/msg_box.h"
#include "widgets/multi_line_input.h"
#include "widgets/toast_widget.h"
#include "customers/customer_tree_controller.h"
#include "window/left_column.h"
#include "window/main_window.h"

namespace vm {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

class ChatPageWindow : public test::RecordsDbTest {
 protected:
  static void SetUpTestSuite() {
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  void SetUp() override {
    RecordsDbTest::SetUp();
    CONFIG.set("current_exhibition", "机床展2026");
    CONFIG.set("current_industry", "工业/机床展");
    // Loaded already: the window's start-up load leaves the test's library alone.
    install_ammo_library(nullptr);
  }
  void TearDown() override {
    install_ammo_library(nullptr);
    w.reset();
    RecordsDbTest::TearDown();
  }
  void install(const ojson& blocks) {
    ojson lib = {{"exhibitions", {{"机床展2026", {{"blocks", blocks}}}}}};
    install_ammo_library(std::make_shared<const ojson>(std::move(lib)));
  }
  MainWindow& window() {
    WindowHooks h;
    h._refresh_next_bar = [this](qint64 cid) { banner_calls << cid; };
    w = std::make_unique<MainWindow>(MainWindowServices{}, std::move(h));
    return *w;
  }
  QStringList list_texts() const {
    QStringList out;
    for (int i = 0; i < w->right_column().ammo_list->count(); ++i) out << w->right_column().ammo_list->item(i)->text();
    return out;
  }
  QString toast_text() const { return w->current_toast() ? w->current_toast()->label->text() : QString(); }

  std::unique_ptr<MainWindow> w;
  QList<qint64> banner_calls;
};

ojson blk(const char* dim, const char* content, ojson extra = ojson::object()) {
  ojson b = {{"dimension", dim}, {"content", content}, {"created_at", "2026-01-01 08:00:00"}};
  for (auto it = extra.begin(); it != extra.end(); ++it) b[it.key()] = it.value();
  return b;
}

TEST_F(ChatPageWindow, AmmoListShowsLeadItemsColouredWithIdsOrTheEmptyLine) {
  MainWindow& mw = window();
  const Theme& t = T();
  mw._refresh_ammo_list(u("A"), 7);
  ASSERT_EQ(mw.right_column().ammo_list->count(), 1);
  EXPECT_EQ(mw.right_column().ammo_list->item(0)->text(), u("（弹药库还空着）"));
  EXPECT_EQ(mw.right_column().ammo_list->item(0)->foreground().color(), QColor(t[u("text_light")]));
  EXPECT_FALSE(mw.right_column().ammo_list->item(0)->data(Qt::UserRole).isValid());
  EXPECT_EQ(mw.right_column().lbl_ammo_card->text(), u("弹药库"));

  install({{"b1", blk("买家", "采购商名单", {{"id", "b1"}, {"used_by", {7}}})},
           {"p1", blk("政策", "补贴政策", {{"id", "p1"}, {"need_check", true}})},
           {"c1", blk("同行", "同行参展", {{"id", "c1"}, {"product_line", "A"}})},
           {"o1", blk("现场", "现场人流", {{"id", "o1"}})}});
  mw.window_state()._current_pain_point = u("price");
  mw._refresh_ammo_list(u("A"), 7);
  EXPECT_EQ(list_texts(), (QStringList{u("⚠ 【政策】补贴政策..."), u("【同行】同行参展..."), u("✓ 【买家】采购商名单..."),
                                       u("【现场】现场人流...")}));
  const QStringList colours = {t[u("warn_border")], t[u("danger_border")], t[u("text_light")], t[u("text_main")]};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(mw.right_column().ammo_list->item(i)->foreground().color(), QColor(colours[i])) << i;
  EXPECT_EQ(mw.right_column().ammo_list->item(0)->data(Qt::UserRole).toString(), u("p1"));
  EXPECT_EQ(mw.right_column().lbl_ammo_card->text(), u("弹药库 · 4 条"));
}

// A new process: the window's start-up load reads the stored library and redraws the open
// customer's list when it is in place.
TEST_F(ChatPageWindow, AfterARestartTheOpenCustomersAmmoListShowsTheStoredMaterial) {
  ojson lib = {{"exhibitions", {{"机床展2026", {{"sources", ojson::object()}, {"blocks", ojson::object()}}}}}};
  lib["exhibitions"]["机床展2026"]["blocks"]["b1"] = blk("买家", "采购商名单", {{"id", "b1"}});
  ASSERT_EQ(save_ammo_library(lib), AmmoSave::Saved);
  forget_ammo_library();
  const qint64 cid = add_customer({{QStringLiteral("company"), QStringLiteral("甲")}});
  MainWindow& mw = window();
  set_customer(mw.window_state(), cid);
  mw.right_column().ammo_list->clear();
  ASSERT_TRUE(test::wait_until([&mw] { return mw.right_column().ammo_list->count() > 0; }, 60000));
  EXPECT_EQ(list_texts(), QStringList{u("【买家】采购商名单...")});
}

TEST_F(ChatPageWindow, NewPainPointReordersTheListUnderTheStoredProductLineWithOneToast) {
  install({{"b1", blk("买家", "买家资料", {{"id", "b1"}})},
           {"p1", blk("政策", "政策资料", {{"id", "p1"}, {"product_line", "数控机床"}})}});
  const qint64 cid = add_customer({{QStringLiteral("company"), QStringLiteral("甲")},
                                   {QStringLiteral("product_line"), QStringLiteral("数控机床")}});
  MainWindow& mw = window();
  set_customer(mw.window_state(), cid);
  // The profile label joins products with "、" and carries the exhibitor mark; no block matches it.
  mw.right_column().profile_labels.value(u("product_line"))->setText(u("数控机床、刀具   🏷️已参展"));
  struct Step {
    const char* text;
    const char* pain;
    const char* toast;  // nullptr: no new toast
    const char* first;
  } steps[] = {
      {"价格高，物流也麻烦", "price", "⚡️ 捕捉到痛点【嫌贵】，已为您置顶战术弹药！", "【政策】政策资料..."},
      {"嗯好的", "price", nullptr, nullptr},
      {"还是太贵", "price", nullptr, nullptr},
      {"清关靠谱吗", "risk", "⚡️ 捕捉到痛点【风险顾虑】，已为您置顶战术弹药！", "【政策】政策资料..."},
      {"买家少", "effect", "⚡️ 捕捉到痛点【效果怀疑】，已为您置顶战术弹药！", "【买家】买家资料..."},
      {"", "effect", nullptr, nullptr},
  };
  for (const Step& s : steps) {
    mw.right_column().ammo_list->clear();
    QPointer<ToastWidget> before = mw.current_toast();
    mw._detect_and_trigger_pain_point(u(s.text));
    EXPECT_EQ(mw.window_state()._current_pain_point, u(s.pain)) << s.text;
    if (s.toast) {
      EXPECT_NE(mw.current_toast(), before.data()) << s.text;
      EXPECT_EQ(toast_text(), u(s.toast));
      ASSERT_EQ(mw.right_column().ammo_list->count(), 2) << s.text;
      EXPECT_EQ(mw.right_column().ammo_list->item(0)->text(), u(s.first));
    } else {
      EXPECT_EQ(mw.current_toast(), before.data()) << s.text;
      EXPECT_EQ(mw.right_column().ammo_list->count(), 0) << "no redraw for " << s.text;
    }
  }
  // Still in force when another customer opens.
  set_customer(mw.window_state(), cid + 1);
  mw._render_customer_chat_area(cid + 1, u("未分类"));
  EXPECT_EQ(mw.right_column().ammo_list->item(0)->text(), u("【买家】买家资料..."));
}

TEST_F(ChatPageWindow, RedrawKeepsTheComposersTextAndReopeningBringsItBack) {
  MainWindow& mw = window();
  set_customer(mw.window_state(), 5);
  mw._render_customer_chat_area(5, u("未分类"));
  mw.centre_column().input_area->setPlainText(u("王总，报价单"));
  banner_calls.clear();
  mw._render_customer_chat_area(5, u("未分类"));
  EXPECT_EQ(mw.centre_column().input_area->toPlainText(), u("王总，报价单"));
  EXPECT_EQ(banner_calls, (QList<qint64>{5}));
  EXPECT_TRUE(mw.window_state()._last_body_html.startsWith(u("<div class='placeholder'><p>暂无聊天记录</p></div>")));

  set_customer(mw.window_state(), 6);
  mw._render_customer_chat_area(6, u("未分类"));
  EXPECT_EQ(mw.centre_column().input_area->toPlainText(), QString());
  mw.centre_column().input_area->setPlainText(u("给六号的"));
  // A temporary card waiting for its company leaves the composer alone.
  mw._render_customer_chat_area(-4, u("未分类"));
  EXPECT_EQ(mw.centre_column().input_area->toPlainText(), u("给六号的"));

  set_customer(mw.window_state(), 5);
  mw._render_customer_chat_area(5, u("未分类"));
  EXPECT_EQ(mw.centre_column().input_area->toPlainText(), u("王总，报价单"));
  set_customer(mw.window_state(), 6);
  mw._render_customer_chat_area(6, u("未分类"));
  EXPECT_EQ(mw.centre_column().input_area->toPlainText(), u("给六号的"));
}

// What a job kept for a page while it was away (a line, a picture, an answer that could
// not be stored) is in the database, so a close and a new start keep it: his page gives it
// back when it is drawn, the line before what is typed there, and takes it once; the
// unsaved answer stays on every drawing of his page until the user has left it. The
// new-card page gives back what was kept for it.
TEST_F(ChatPageWindow, WhatWasKeptForAPageLastsThroughACloseAndAStartUntilThatPageShowsIt) {
  const qint64 cid = add_customer({{"name", u("林晓东")}});
  const qint64 other = add_customer({{"name", u("王海")}});
  wf.write(u("data/uploads/kept.png"), "png");
  wf.write(u("data/uploads/card.png"), "png");
  window();
  ASSERT_EQ(keep_page_text(cid, u("周总说下周来看展位A12"), {u("data/uploads/kept.png")}), KeepResult::stored);
  ASSERT_EQ(keep_unsaved_answer(cid, u("王总您好，展位A12给您留着。"), u("database or disk is full")), KeepResult::stored);
  ASSERT_EQ(keep_page_text(NEW_CARD_DRAFT, u("新客户的话"), {u("data/uploads/card.png")}), KeepResult::stored);
  w.reset();  // the window closes; the next start has nothing of it in memory

  MainWindow& mw = window();
  WindowState& st = mw.window_state();
  const auto draw = [&](qint64 id) {
    set_customer(st, id);
    mw._render_customer_chat_area(id, u("未分类"));
  };
  const QString answer = u("王总您好，展位A12给您留着。");
  draw(cid);
  EXPECT_EQ(mw.centre_column().input_area->toPlainText(), u("周总说下周来看展位A12"));
  EXPECT_EQ(st.pending_files, QStringList{u("data/uploads/kept.png")});
  EXPECT_TRUE(st._last_body_html.contains(answer));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM page_drafts WHERE customer_id = ?", {cid}), 0) << "his page took it";
  mw.centre_column().input_area->setPlainText(u("周总说下周来看展位A12\n另外"));
  draw(cid);  // drawn again while he stays
  EXPECT_TRUE(st._last_body_html.contains(answer));
  EXPECT_EQ(mw.centre_column().input_area->toPlainText(), u("周总说下周来看展位A12\n另外"));
  EXPECT_EQ(st.pending_files, QStringList{u("data/uploads/kept.png")}) << "taken once";
  draw(other);
  draw(cid);
  EXPECT_FALSE(st._last_body_html.contains(answer)) << "gone once he has left the page";

  mw.left_column().btn_new_customer->click();
  EXPECT_EQ(mw.centre_column().input_area->toPlainText(), u("新客户的话"));
  EXPECT_EQ(st.pending_files, QStringList{u("data/uploads/card.png")});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM page_drafts"), 0);
}

// A click on a customer's row draws his page once.
TEST_F(ChatPageWindow, AClickOnARowDrawsHisPageOnce) {
  const qint64 cid = add_customer({{"name", u("林晓东")}});
  MainWindow& mw = window();
  banner_calls.clear();
  mw.tree_controller()._pending_click_cid = cid;
  mw.tree_controller()._execute_pending_click();
  EXPECT_EQ(banner_calls, QList<qint64>{cid});
  EXPECT_EQ(mw.window_state().current_customer_id, std::optional<qint64>(cid));
}

// A card built from the new-card page opens its customer: what the user typed there since
// is in the new customer's composer.
TEST_F(ChatPageWindow, TheNewCardPagesTextGoesOntoTheCustomerItsCardOpens) {
  MainWindow& mw = window();
  mw.left_column().btn_new_customer->click();
  mw.centre_column().input_area->setPlainText(u("下一句"));
  const qint64 cid = add_customer({{"name", u("李四")}, {"company", u("丙丁机械")}});
  mw.window_send_tasks().results._on_customer_created(cid, u("李四"), u("丙丁机械"));
  EXPECT_EQ(mw.window_state().current_customer_id, std::optional<qint64>(cid));
  EXPECT_EQ(mw.centre_column().input_area->toPlainText(), u("下一句"));
}

TEST_F(ChatPageWindow, SavedIntelNoticeOpensInTheGuiThreadWithPlainText) {
  MainWindow& mw = window();
  QThread* gui = QThread::currentThread();
  QString title, text;
  bool plain = false, on_gui = false;
  test::ModalScript script;
  script.then([&](QWidget* wdg) {
    auto* box = qobject_cast<MsgBox*>(wdg);
    if (!box) return false;
    on_gui = QThread::currentThread() == gui;
    title = box->windowTitle();
    text = box->text_lbl->text();
    plain = box->text_lbl->textFormat() == Qt::PlainText;
    box->btn_ok->click();
    return true;
  });
  std::thread([&] { Q_EMIT mw.save_intel_success(u("<b>待判断</b>"), u("市场")); }).join();
  ASSERT_TRUE(test::wait_until([&] { return script.done(); }, 20000));
  EXPECT_TRUE(on_gui);
  EXPECT_EQ(title, u("智能入库成功"));
  EXPECT_EQ(text, u("系统已自动识别并存入弹药库！\n\n🧩 产品线：<b>待判断</b>\n🎯 维度：市场"));
  EXPECT_TRUE(plain);
}

}  // namespace
}  // namespace vm
