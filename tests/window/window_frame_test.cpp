// The frame of the main window: widgets, order, sizes, wiring, the mode switch, the
// column toggles, notices and the close.
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QWindowStateChangeEvent>
#include <atomic>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chat/chat_view.h"
#include "core/config_store.h"
#include "core/themes.h"
#include "core/timings.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "support/work_folder.h"
#include "widgets/auto_fit_label.h"
#include "widgets/multi_line_input.h"
#include "widgets/toast_widget.h"
#include "window/centre_column.h"
#include "window/left_column.h"
#include "intel_assistant/article_dialog.h"
#include "radar/radar_hub.h"
#include "banner/next_bar.h"
#include "window/main_window.h"
#include "window/right_column.h"
#include "window/top_bar.h"
#include "window/window_style.h"

namespace vm {
namespace {

// Nearly every action hook is replaced by a recorder that appends its name, and often its
// argument, to one list. A test then checks both which actions ran and in what order, without the
// real actions taking place. The hooks hold a pointer to the fixture, so a window must not outlive
// its test body.
class WindowFrame : public test::WorkFolderTest {
 protected:
  static void SetUpTestSuite() {
    // Qt WebEngine does not start as root with its sandbox on. The variable is read when the
    // engine starts, so it is set before the first window of the suite is built.
    if (::geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
  // A window whose hooks record their calls by name.
  std::unique_ptr<MainWindow> make(WindowHooks h = {}) {
    // The closure keeps the bare char pointer, which works because the names passed here are
    // string literals and live as long as the program.
    auto rec = [this](const char* name) { return [this, name] { calls.push_back(name); }; };
    // A hook under such a check stays as the test gave it. Those assigned without one replace
    // whatever the test passed, so a test that needs its own version of them must first add the
    // check here.
    if (!h._refresh_all_ui)
      h._refresh_all_ui = [this](const CustomerId& cid, const RefreshAllOptions&) {
        // The customer id is optional: a refresh for customer 42 is recorded as
        // "_refresh_all_ui:42", one without a customer as "_refresh_all_ui:none".
        calls.push_back("_refresh_all_ui:" + (cid ? std::to_string(*cid) : std::string("none")));
      };
    if (!h._refresh_intel_list) h._refresh_intel_list = rec("_refresh_intel_list");
    if (!h._on_new_chat_clicked) h._on_new_chat_clicked = rec("_on_new_chat_clicked");
    if (!h._toggle_roleplay_mode) h._toggle_roleplay_mode = rec("_toggle_roleplay_mode");
    h._open_intel_library = [this](qint64 id, std::optional<qint64> hist) {
      calls.push_back("_open_intel_library:" + std::to_string(id) + ":" + (hist ? std::to_string(*hist) : "none"));
      return true;
    };
    h._on_intel_history_clicked_by_id = [this](qint64 id) {
      calls.push_back("_on_intel_history_clicked_by_id:" + std::to_string(id));
    };
    h._edit_customer_field = [this](const QString& key) { calls.push_back("edit:" + key.toStdString()); };
    h._show_time_logic_popup = rec("_show_time_logic_popup");
    h._on_switch_customer_exhibition = [this](QMouseEvent*) { calls.push_back("_on_switch_customer_exhibition"); };
    h._refresh_tree_by_mode = [this](const QString& f) { calls.push_back("_refresh_tree_by_mode:" + f.toStdString()); };
    if (!h._show_welcome) h._show_welcome = rec("_show_welcome");
    auto w = std::make_unique<MainWindow>(MainWindowServices{}, h);
    // Building the window may already run some hooks. Dropping those calls lets a test compare the
    // list with exactly what its own steps caused.
    calls.clear();
    return w;
  }
  // Turns a row into text that can be compared. A button gives its text, or its tooltip if it
  // shows only an icon; another widget gives its class name with the namespace, and a stretch
  // gives "|". The button case must come first, since a button is a widget too. A nested layout
  // adds nothing to the list.
  static QStringList row_order(QLayout* lay) {
    QStringList out;
    for (int i = 0; i < lay->count(); ++i) {
      QLayoutItem* it = lay->itemAt(i);
      if (auto* b = qobject_cast<QPushButton*>(it->widget()))
        out << (b->text().isEmpty() ? b->toolTip() : b->text());
      else if (it->widget())
        out << QString::fromLatin1(it->widget()->metaObject()->className());
      else if (it->spacerItem())
        out << QStringLiteral("|");
    }
    return out;
  }
  std::vector<std::string> calls;
};

TEST_F(WindowFrame, StateAndVisibilityAfterConstruction) {
  auto w = make();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("澜帆"));
  EXPECT_FALSE(w->window_state().current_customer_id.has_value());
  EXPECT_TRUE(w->window_state().left_visible);
  EXPECT_FALSE(w->window_state().right_visible);
  EXPECT_TRUE(w->window_state().pending_files.isEmpty() && w->window_state().ai_workers.isEmpty() && w->window_state().pipeline_workers.isEmpty());
  // The window has not been shown, so isVisible() would be false for every child. isHidden() is
  // true for a child only if it was hidden explicitly, which is what tells the two groups apart
  // here.
  EXPECT_TRUE(w->right_column().isHidden());
  EXPECT_FALSE(w->left_column().customer_widget->isHidden());
  EXPECT_TRUE(w->left_column().intel_widget->isHidden());
  for (QWidget* hidden : std::initializer_list<QWidget*>{w->top_row().lbl_enrich_badge, w->left_column().search_hint, w->left_column().left_sticky_bar,
                                                         (&w->next_bar_controller()), w->centre_column().pending_frame, w->centre_column().btn_roleplay,
                                                         w->centre_column().btn_roleplay_tactic, w->centre_column().btn_stop, w->right_column().more_frame,
                                                         w->right_column().time_logic_card, w->right_column().matrix_country_widget})
    EXPECT_TRUE(hidden->isHidden());
  EXPECT_FALSE(w->centre_column().btn_roleplay_tactic->isEnabled());
  EXPECT_EQ(w->next_bar_controller().height(), 64);
  EXPECT_EQ(w->window_state().current_filter_tab, QStringLiteral("all"));
  EXPECT_TRUE(w->left_column().btn_tab_all->isChecked());
  for (QPushButton* b : {w->left_column().btn_tab_pin, w->left_column().btn_tab_todo, w->left_column().btn_tab_coop}) EXPECT_FALSE(b->isChecked());
  EXPECT_EQ(w->left_column().mode_group->checkedId(), 0);
  EXPECT_EQ(w->centre_column().input_area->placeholderText(), QStringLiteral("给澜帆发送消息..."));
}

TEST_F(WindowFrame, TopBarAndToolRowStandInTheirOrder) {
  auto w = make();
  EXPECT_EQ(w->top_row().height(), 56);
  const QStringList bar = row_order(w->top_row().top_bar_layout);
  EXPECT_EQ(bar, (QStringList{"折叠 / 展开客户列表", "系统设置", "|", "QLabel", "QLabel", "QComboBox", "vm::ElidedLabel", "|",
                              "🤖", "📡", "🔍", "📚", "弹药库", "客户档案"}));
  // The customer's name belongs directly to the right of the selector, so the two positions must
  // differ by one.
  EXPECT_EQ(w->top_row().top_bar_layout->indexOf(w->top_row().top_customer_label), w->top_row().top_bar_layout->indexOf(w->top_row().cmb_view_mode) + 1);
  EXPECT_EQ(w->top_row().btn_fold->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(w->top_row().btn_ammo->cursor().shape(), Qt::ArrowCursor);
  EXPECT_EQ(w->top_row().btn_settings->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_TRUE(w->top_row().btn_toggle_right->isCheckable());
  EXPECT_EQ(w->top_row().btn_toggle_right->size(), QSize(76, 30));
  // The badge is a child of the button and placed by hand, not by the row's layout, which is why
  // it is missing from the order above. Its position counts from the button's corner, so -2 puts
  // it two pixels above the button's top edge.
  EXPECT_EQ(w->top_row().lbl_enrich_badge->parentWidget(), w->top_row().btn_enrich);
  EXPECT_EQ(w->top_row().lbl_enrich_badge->pos(), QPoint(18, -2));

  const QStringList tools = row_order(w->centre_column().toolbar);
  // Hidden widgets keep their place in a layout, so the role-play buttons and the stop button are
  // listed although they start hidden.
  EXPECT_EQ(tools, (QStringList{"✦ 深度思考", "🌐 联网搜索", "🎭 模拟对抗", "🎒 等待时机...", "|", "📎", "■", "↑"}));
}

// Without a view mode, or with "project", the selector lists the configured markets and an entry
// for a new one. With "custom" it shows two fixed entries, and the configured market does not
// appear.
TEST_F(WindowFrame, ExhibitionSelectorByEdition) {
  struct Case {
    const char* view_mode;
    QStringList items;
  };
  const std::vector<Case> cases = {
      {nullptr, {"广交会", "＋ 新建展会..."}},
      {"project", {"广交会", "＋ 新建展会..."}},
      {"custom", {"工业/机床展", "软装家具展"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.view_mode ? c.view_mode : "none");
    // The settings outlive one pass of the loop, so the key is erased first; the case with a null
    // mode needs it absent, not empty or left from another case.
    CONFIG.erase("view_mode");
    if (c.view_mode) CONFIG.set("view_mode", c.view_mode);
    CONFIG.set("my_markets", ojson::array({"广交会"}));
    // Counts from before construction, and unlike the recorded calls it is not cleared in make().
    // Filling the selector and choosing its first entry must not pass for a choice of the user.
    int view_changed = 0;
    WindowHooks h;
    h._on_view_changed = [&](int) { ++view_changed; };
    auto w = make(h);
    QStringList items;
    for (int i = 0; i < w->top_row().cmb_view_mode->count(); ++i) items << w->top_row().cmb_view_mode->itemText(i);
    EXPECT_EQ(items, c.items);
    EXPECT_EQ(w->top_row().cmb_view_mode->currentIndex(), 0);
    EXPECT_EQ(view_changed, 0);
  }
}

// The key of the exhibition row and a status value of a one-digit silence show their whole
// text on one line.
TEST_F(WindowFrame, ProfileKeyAndStatusTextsAreNotCut) {
  auto w = make();
  // The right column starts hidden, and a hidden column is given no real widths to measure.
  w->top_row().btn_toggle_right->click();
  w->resize(1400, 900);
  w->show();
  AutoFitLabel* status = w->right_column().profile_labels.value(QStringLiteral("status"));
  for (const char* key : {"当　前　项　目", "当　前　国　家"}) {
    for (const char* value : {"跟进中 · 静默 0 天", "需激活 · 静默 9 天"}) {
      SCOPED_TRACE(std::string(key) + " / " + value);
      w->right_column().lbl_ex_key->setText(QString::fromUtf8(key));
      status->setText(QString::fromUtf8(value));
      QCoreApplication::processEvents();
      // A changed text only asks for a new layout. Handling the events and then activating the
      // layout makes the sizes below belong to this pair of texts and not to the pair before.
      w->right_column().layout()->activate();
      const QFontMetrics key_metrics(w->right_column().lbl_ex_key->font());
      // A label narrower than the advance of its own text would cut it or wrap it. The bound comes
      // from the label's current font, so it holds for whatever font the machine provides.
      EXPECT_GE(w->right_column().lbl_ex_key->width(), key_metrics.horizontalAdvance(w->right_column().lbl_ex_key->text()));
      EXPECT_GE(w->right_column().lbl_ex_key->width(), 72);
      const QFontMetrics value_metrics(status->font());
      EXPECT_GE(status->width(), value_metrics.horizontalAdvance(status->text()));
      // Less than two line heights means the value did not wrap onto a second line.
      EXPECT_LT(status->height(), 2 * value_metrics.lineSpacing());
    }
  }
}

TEST_F(WindowFrame, ColumnsKeepTheirWidthsAtEveryWindowWidth) {
  auto w = make();
  w->top_row().btn_toggle_right->click();
  // The three columns need 260 + 820 + 260 = 1340 pixels. 1000 asks for less than that, and the
  // columns still must not shrink; 1400 and 1920 leave room to spare.
  for (int width : {1000, 1400, 1920}) {
    w->resize(width, 900);
    w->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(w->left_column().width(), 260) << width;
    EXPECT_EQ(w->centre_column().width(), 820) << width;
    EXPECT_EQ(w->right_column().width(), 260) << width;
    EXPECT_EQ(w->centre_column().input_box->width(), 820) << width;
    if (width > 1340) {
      // The spare width is shared equally on both sides of the centre column.
      const int left_gap = w->centre_column().x() - (w->left_column().x() + 260);
      const int right_gap = w->right_column().x() - (w->centre_column().x() + 820);
      // An odd number of spare pixels cannot be halved, so the two gaps may differ by one.
      EXPECT_LE(std::abs(left_gap - right_gap), 1) << width;
    }
  }
}

TEST_F(WindowFrame, ProfileRowsPencilsAndTimingValue) {
  auto w = make();
  const QStringList keys = {"name", "full_name", "phone", "grade", "product_line", "status", "time_window",
                            "focus", "registration", "note"};
  EXPECT_EQ(w->right_column().profile_keys, keys);
  EXPECT_EQ(w->right_column().profile_labels.size(), 10);
  for (const QString& k : keys) EXPECT_EQ(w->right_column().profile_labels.value(k)->text(), QStringLiteral("—")) << k.toStdString();
  EXPECT_EQ(w->right_column().profile_labels.value("full_name")->max_chars(), 30);
  EXPECT_EQ(w->right_column().profile_labels.value("note")->max_chars(), 24);
  EXPECT_EQ(w->right_column().profile_labels.value("phone")->max_chars(), 0);
  EXPECT_EQ(w->right_column().lbl_ex_key->text(), QStringLiteral("当　前　项　目"));
  EXPECT_EQ(w->right_column().lbl_current_exhibition->text(), QStringLiteral("—"));
  EXPECT_EQ(w->right_column().btn_more->text(), QStringLiteral("更多信息"));
  ASSERT_EQ(w->right_column().ammo_list->count(), 1);
  EXPECT_EQ(w->right_column().ammo_list->item(0)->text(), QStringLiteral("（弹药库还空着）"));

  // Each pencil edits its own row's key and shows only while the pointer is over its row.
  auto& pencils = w->right_column().edit_buttons;
  // The timing row has no pencil: a press on its value opens the explanation instead, as checked
  // further down.
  EXPECT_FALSE(pencils.contains("time_window"));
  EXPECT_EQ(pencils.value("full_name")->toolTip(), QStringLiteral("修改公司全称"));
  QEvent enter(QEvent::Enter), leave(QEvent::Leave);
  QApplication::sendEvent(w->right_column().profile_labels.value("phone"), &enter);
  // Goes through all the pencils, so it fails both when the phone row's pencil stays plain and
  // when another row's pencil lights up with it.
  for (auto it = pencils.begin(); it != pencils.end(); ++it)
    EXPECT_EQ(it.value()->styleSheet() == RightColumn::pencil_sheet_hover(), it.key() == "phone") << it.key().toStdString();
  QApplication::sendEvent(w->right_column().profile_labels.value("phone"), &leave);
  EXPECT_EQ(pencils.value("phone")->styleSheet(), RightColumn::pencil_sheet_left());
  pencils.value("grade")->click();
  pencils.value("name")->click();
  pencils.value("note")->click();
  // The clicks follow neither the order of the rows nor that of the alphabet, so the list shows
  // that each click carried the key of its own row.
  EXPECT_EQ(calls, (std::vector<std::string>{"edit:grade", "edit:name", "edit:note"}));

  calls.clear();
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) test::press(w->right_column().profile_labels.value("time_window"), b);
  w->right_column().btn_time_info->click();
  // Three presses, one for each mouse button, and one click on the info button make four calls:
  // the value answers to any of these buttons, not just the left one.
  EXPECT_EQ(calls, std::vector<std::string>(4, "_show_time_logic_popup"));
  calls.clear();
  for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton}) test::press(w->right_column().lbl_current_exhibition, b);
  EXPECT_EQ(calls, std::vector<std::string>(2, "_on_switch_customer_exhibition"));
}

// Two characters get two full-width spaces between them, three get one in each gap. One, four and
// five characters stay as they are.
TEST_F(WindowFrame, KeyTextsOfTheProfileRows) {
  const std::vector<std::pair<QString, QString>> cases = {
      {"姓名", "姓　　名"}, {"关注点", "关　注　点"}, {"公司全称", "公司全称"}, {"名", "名"}, {"一二三四五", "一二三四五"}};
  for (const auto& [label, shown] : cases) EXPECT_EQ(RightColumn::spaced_key_text(label), shown);
}

TEST_F(WindowFrame, TogglesRestyleThemselvesWhoeverChangesThem) {
  auto w = make();
  for (QPushButton* b : {w->centre_column().btn_think, w->centre_column().btn_search}) {
    EXPECT_EQ(b->styleSheet(), ghost_btn_sheet(false));
    // setChecked() emits toggled but not clicked. A restyle tied to the click alone would miss
    // changes made by code, such as the mode switch turning both toggles on.
    b->setChecked(true);
    EXPECT_EQ(b->styleSheet(), ghost_btn_sheet(true));
    b->setChecked(false);
    EXPECT_EQ(b->styleSheet(), ghost_btn_sheet(false));
  }
  // The role-play button starts nothing by its checked state alone.
  w->centre_column().btn_roleplay->setChecked(true);
  EXPECT_TRUE(calls.empty());
}

TEST_F(WindowFrame, ColumnTogglesKeepFlagsButtonsAndLooksInStep) {
  auto w = make();
  w->show();
  w->top_row().btn_fold->click();
  EXPECT_FALSE(w->window_state().left_visible);
  EXPECT_TRUE(w->left_column().isHidden());
  EXPECT_TRUE(w->top_row().btn_settings->isHidden());
  // The icon has no state to ask for, so its pixels are compared with a fresh painting of the
  // folded look in the current theme's text colour.
  EXPECT_EQ(w->top_row().btn_fold->icon().pixmap(22, 22).toImage(), paint_fold_pixmap(false, T()["text_main"]).toImage());
  w->top_row().btn_fold->click();
  EXPECT_FALSE(w->left_column().isHidden());
  EXPECT_FALSE(w->top_row().btn_settings->isHidden());

  w->top_row().btn_toggle_right->click();
  EXPECT_TRUE(w->window_state().right_visible);
  EXPECT_FALSE(w->right_column().isHidden());
  EXPECT_TRUE(w->top_row().btn_toggle_right->isChecked());
  EXPECT_EQ(w->top_row().btn_toggle_right->styleSheet(), pill_small_sheet(true));
  w->top_row().btn_toggle_right->click();
  EXPECT_FALSE(w->window_state().right_visible);
  EXPECT_FALSE(w->top_row().btn_toggle_right->isChecked());
  // Flag, checked state and style sheet are compared after opening and again after closing, since
  // one that is updated in one direction only would drift from the others.
  EXPECT_EQ(w->top_row().btn_toggle_right->styleSheet(), pill_small_sheet(false));
}

TEST_F(WindowFrame, AFilterTabClickLeavesOnlyItsTabCheckedAndShowsTheEmptyState) {
  auto w = make();
  w->left_column().search_box->setText("宁波");
  set_customer(w->window_state(), QVariant(42));
  w->right_column().profile_labels.value("name")->setText("张三");
  for (QPushButton* tab : {w->left_column().btn_tab_todo, w->left_column().btn_tab_todo, w->left_column().btn_tab_all}) {
    calls.clear();
    tab->click();
    EXPECT_TRUE(tab->isChecked());
    int checked = 0;
    for (QPushButton* b : {w->left_column().btn_tab_all, w->left_column().btn_tab_pin, w->left_column().btn_tab_todo, w->left_column().btn_tab_coop}) checked += b->isChecked();
    EXPECT_EQ(checked, 1);
    EXPECT_FALSE(w->window_state().current_customer_id.has_value());
    EXPECT_EQ(w->right_column().profile_labels.value("name")->text(), QStringLiteral("—"));
    // The search text outlives the change of tab and goes along as the filter of the tree. The
    // tree is refreshed before the welcome page is shown.
    EXPECT_EQ(calls, (std::vector<std::string>{"_refresh_tree_by_mode:宁波", "_show_welcome"}));
  }
  EXPECT_EQ(w->window_state().current_filter_tab, QStringLiteral("all"));
}

TEST_F(WindowFrame, ModeSwitchStepsAndTheClickGuard) {
  CONFIG.set("view_mode", "project");
  auto w = make();
  w->left_column().btn_mode_customer->click();  // the mode already active: nothing
  EXPECT_TRUE(calls.empty());

  set_customer(w->window_state(), QVariant(42));
  w->top_row().btn_toggle_right->click();
  // Sets the state directly, without a click on the tab, so no refresh runs. Together with the
  // customer and the open right column it gives the switch three things to put back.
  w->window_state().current_filter_tab = "pin";
  calls.clear();
  w->left_column().btn_mode_intel->click();
  EXPECT_EQ(w->left_column().mode_group->checkedId(), 1);
  // In intel mode the current customer id holds a marker instead of a real customer. The real one,
  // 42 here, moves to _last_active_cid, from where the way back takes it.
  EXPECT_EQ(w->window_state().current_customer_id, CustomerId(INTEL_MODE_CID));
  EXPECT_EQ(w->window_state()._last_active_cid, CustomerId(42));
  EXPECT_EQ(w->window_state().current_filter_tab, QStringLiteral("all"));
  EXPECT_EQ(w->top_row().top_customer_label->text(), QStringLiteral("展会情报专家"));
  EXPECT_TRUE(w->centre_column().btn_think->isChecked() && w->centre_column().btn_search->isChecked());
  EXPECT_EQ(w->centre_column().btn_think->styleSheet(), ghost_btn_sheet(true));
  EXPECT_EQ(w->centre_column().input_area->placeholderText(), QStringLiteral("请输入您想查询的情报或市场问题（支持多语言检索）..."));
  EXPECT_FALSE(w->window_state().right_visible);
  EXPECT_TRUE(w->right_column().isHidden());
  EXPECT_TRUE(w->left_column().customer_widget->isHidden());
  EXPECT_FALSE(w->left_column().intel_widget->isHidden());
  EXPECT_FALSE(w->centre_column().btn_roleplay->isHidden());
  EXPECT_TRUE(w->top_row().cmb_view_mode->isHidden());
  // The list is refreshed first. No entry and no history was being viewed, so the switch then ends
  // in a new chat.
  EXPECT_EQ(calls, (std::vector<std::string>{"_refresh_intel_list", "_on_new_chat_clicked"}));
  w->left_column().btn_mode_intel->click();  // again: nothing
  EXPECT_EQ(calls.size(), 2u);

  // Back: role-play is left first, the remembered customer is refreshed.
  w->window_state()._is_roleplay_mode = true;
  // The role-play hook here only records its name and changes nothing. That the button is
  // unchecked afterwards is therefore the work of the mode switch itself.
  w->centre_column().btn_roleplay->setChecked(true);
  calls.clear();
  w->left_column().btn_mode_customer->click();
  // Role-play has to end before the customer's refresh, or the refresh would run while the window
  // still counts as being in role-play.
  EXPECT_EQ(calls, (std::vector<std::string>{"_toggle_roleplay_mode", "_refresh_all_ui:42"}));
  EXPECT_FALSE(w->centre_column().btn_roleplay->isChecked());
  EXPECT_TRUE(w->centre_column().btn_roleplay->isHidden());
  EXPECT_FALSE(w->top_row().cmb_view_mode->isHidden());
  EXPECT_EQ(w->centre_column().input_area->placeholderText(), QStringLiteral("给澜帆发送消息..."));
  EXPECT_FALSE(w->window_state().right_visible);  // customer mode does not show it again
}

// An entry that was open wins over a history: with 7 and 9 the entry is opened and the history
// goes along as its second argument. A history alone is opened by its id, and with neither a new
// chat begins.
TEST_F(WindowFrame, IntelModeRestoresWhatItShowedLast) {
  struct Case {
    std::optional<qint64> intel, history;
    std::string restore;
  };
  const std::vector<Case> cases = {
      {7, 9, "_open_intel_library:7:9"},
      {7, std::nullopt, "_open_intel_library:7:none"},
      {std::nullopt, 9, "_on_intel_history_clicked_by_id:9"},
      {std::nullopt, std::nullopt, "_on_new_chat_clicked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restore);
    auto w = make();
    w->window_state()._current_viewing_intel_id = c.intel;
    w->window_state()._current_intel_history_id = c.history;
    // setChecked() sends no clicked signal, so the switch is called directly below with 1, the id
    // of the intel button in its group.
    w->left_column().btn_mode_intel->setChecked(true);
    w->_on_mode_changed(1);
    ASSERT_FALSE(calls.empty());
    // Only the last call is compared, because the refresh of the intel list is recorded before it.
    EXPECT_EQ(calls.back(), c.restore);
    // Called again while already in intel mode: nothing is remembered any more.
    w->_on_mode_changed(2);
    // By now the current id is the intel marker, not a customer. Remembering it would make the way
    // back look for a customer that does not exist.
    EXPECT_FALSE(w->window_state()._last_active_cid.has_value());
    EXPECT_EQ(w->window_state()._active_mode_id, 2);
  }
}

// In the "project" mode the selector returns with customer mode. Here it must stay hidden, so the
// way back may not simply show it.
TEST_F(WindowFrame, OtherEditionsHideTheSelectorInBothModes) {
  CONFIG.set("view_mode", "custom");
  auto w = make();
  w->left_column().btn_mode_intel->click();
  EXPECT_TRUE(w->top_row().cmb_view_mode->isHidden());
  w->left_column().btn_mode_customer->click();
  EXPECT_TRUE(w->top_row().cmb_view_mode->isHidden());
}

// ---------------------------------------------------------------- notices

TEST_F(WindowFrame, NoticesWhileMinimisedComeBackAsOneAfterTheRestore) {
  Timings t;
  // The delay before the kept notices come back is cut to a millisecond so that the three cases
  // run quickly.
  t.toast_release_delay = ms(1);
  set_timings(t);
  struct Case {
    int count;
    QString shown;  // empty: nothing
  };
  // At most 20 notices are kept. Of 25 the first five are dropped, and the restore shows the
  // newest, 25, with the count 20. A single notice comes back without a count.
  const std::vector<Case> cases = {
      {25, QStringLiteral("通知25（后台共 20 条）")},
      {1, QStringLiteral("通知1")},
      {0, QString()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    auto w = make();
    w->show();
    w->setWindowState(Qt::WindowMinimized);
    // A window system may carry out the minimising later. A notice sent before the window knows it
    // is minimised would be shown at once instead of kept.
    ASSERT_TRUE(test::wait_until([&] { return w->isMinimized(); }));
    for (int i = 1; i <= c.count; ++i) w->show_toast(QStringLiteral("通知%1").arg(i));
    EXPECT_EQ(w->current_toast(), nullptr);
    EXPECT_EQ(w->deferred_toasts().size(), std::min(c.count, 20));
    w->setWindowState(Qt::WindowNoState);
    if (c.shown.isEmpty()) {
      // There is no event to wait for when nothing should appear, so one pass over the pending
      // events stands in for the wait.
      QCoreApplication::processEvents();
      EXPECT_EQ(w->current_toast(), nullptr);
      continue;
    }
    ASSERT_TRUE(test::wait_until([&] { return !!w->current_toast(); }));
    EXPECT_EQ(w->current_toast()->label->text(), c.shown);
    EXPECT_TRUE(w->deferred_toasts().isEmpty());
  }
  // The timings are shared by the whole process, so the defaults are put back for the tests that
  // follow.
  set_timings(Timings{});
}

TEST_F(WindowFrame, ANewNoticeClosesTheOneOnScreen) {
  auto w = make();
  w->show();
  w->show_toast("一");
  // A guarded pointer turns null if the notice is deleted. It must still exist after the second
  // one is shown, since it is closing and not yet gone.
  QPointer<ToastWidget> first = w->current_toast();
  w->show_toast("二");
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->is_closing);
  EXPECT_EQ(w->current_toast()->label->text(), QStringLiteral("二"));
}

TEST_F(WindowFrame, WorkersReachTheGuiThreadByNameAndBySignal) {
  QThread* gui = QThread::currentThread();
  QThread* seen_in = nullptr;
  QString preview;
  WindowHooks h;
  h._show_manual_intel_preview = [&](const QString& json) {
    seen_in = QThread::currentThread();
    preview = json;
  };
  auto w = make(h);
  w->show();
  MainWindow* raw = w.get();
  // Two ways into the window from a worker: a queued call by name, which needs show_toast known to
  // Qt's meta-object system, and a signal whose receiver must run in the GUI thread. Neither may
  // touch a widget in the worker itself.
  std::unique_ptr<QThread> worker(QThread::create([raw] {
    QMetaObject::invokeMethod(raw, "show_toast", Qt::QueuedConnection, Q_ARG(QString, QStringLiteral("来自后台")));
    Q_EMIT raw->manual_parse_ready(QStringLiteral("[1]"));
  }));
  worker->start();
  // Queued calls are delivered only while the GUI thread handles events, which happens during this
  // wait.
  ASSERT_TRUE(test::wait_until([&] { return !!w->current_toast() && !preview.isEmpty(); }));
  // Destroying a QThread that still runs aborts the program, so the worker must have ended before
  // its owner goes out of scope.
  worker->wait();
  EXPECT_EQ(seen_in, gui);
  EXPECT_EQ(w->current_toast()->thread(), gui);
  EXPECT_EQ(w->current_toast()->label->text(), QStringLiteral("来自后台"));
}

TEST_F(WindowFrame, TheRadarButtonOpensTheHubAndThePastedIntelSignalsReachTheirRoute) {
  auto w = make();
  w->show();
  test::ModalScript script;
  // The step is set up before the click because the hub is modal: the click does not return until
  // the hub has closed, so nothing after it could press the card.
  script.then([](QWidget* m) {
    auto* hub = qobject_cast<RadarHubDialog*>(m);
    if (!hub) return false;
    hub->parse_card->click();
    return true;
  });
  w->top_row().btn_radar_sync->click();
  EXPECT_TRUE(script.done());
  // The article dialog, once the hub has gone.
  ASSERT_TRUE(w->manual_intel_dialog());
  EXPECT_TRUE(qobject_cast<ManualIntelDialog*>(w->manual_intel_dialog()));
  EXPECT_TRUE(w->manual_intel_dialog()->isVisible());
  // An id of -1 takes the route of a failed import: a notice tells of it, and the parsing flag is
  // down afterwards.
  Q_EMIT w->manual_parse_success(-1);
  ASSERT_TRUE(w->current_toast());
  EXPECT_EQ(w->current_toast()->label->text(), QStringLiteral("❌ 入库失败，请检查网络或数据库状态"));
  EXPECT_FALSE(w->_is_parsing_manual());
}

// ---------------------------------------------------------------- closing

// A worker thread that ends when asked, or ignores the request until released.
class FakeWorker : public QThread {
 public:
  explicit FakeWorker(bool obeys, QObject* parent = nullptr) : QThread(parent), obeys_(obeys) {}
  void stop() { stop_asked = true; }
  // Both flags are written by the test's thread while run() reads them in the worker, hence
  // atomics.
  std::atomic<bool> stop_asked{false}, release{false};

 protected:
  // An obeying worker leaves on either flag. The other kind looks at release alone, so its stop
  // request is recorded but has no effect, and the test must set release before it can wait for
  // the thread.
  void run() override {
    while (!(obeys_ && stop_asked.load()) && !release.load()) QThread::msleep(1);
  }

 private:
  bool obeys_;
};

TEST_F(WindowFrame, CloseStopsEveryThreadAndWaitsWithinTheBound) {
  Timings t;
  // The stubborn worker uses up the whole bound, so this value is also about how long the close
  // takes here.
  t.window_close_wait = ms(300);
  set_timings(t);
  test::LogCapture log;
  auto* ammo = new QWidget();
  // Keeps the widget alive through its own close, so that its state can still be examined after
  // the window has closed.
  ammo->setAttribute(Qt::WA_DeleteOnClose, false);
  QPointer<QWidget> ammo_guard(ammo);
  WindowHooks h;
  h.make_ammo_window = [ammo](MainWindow*) { return ammo; };
  auto w = make(h);
  auto* polite = new FakeWorker(true, w.get());
  polite->setObjectName("AIWorker");
  // The workers are children of the window, and deleting the window would delete them. For a
  // thread still running that aborts the program, so the close has to detach this one.
  auto* stubborn = new FakeWorker(false, w.get());
  stubborn->setObjectName("PipelineWorker");
  auto* saver = new FakeWorker(true, w.get());
  polite->start();
  stubborn->start();
  saver->start();
  w->window_state().hold_thread(&w->window_state().ai_workers, WorkerRef::of(polite));
  w->window_state().hold_thread(&w->window_state().pipeline_workers, WorkerRef::of(stubborn));
  // Held without belonging to one of the window's lists; the close must still ask it to stop and
  // wait for it.
  w->window_state().hold_thread(nullptr, WorkerRef::of(saver));
  w->open_ammo_window();
  ASSERT_EQ(w->ammo_window(), ammo);

  w->show();
  EXPECT_TRUE(w->close());
  EXPECT_TRUE(polite->stop_asked && stubborn->stop_asked && saver->stop_asked);
  EXPECT_TRUE(polite->isFinished());
  EXPECT_TRUE(saver->isFinished());
  EXPECT_TRUE(stubborn->isRunning());
  EXPECT_TRUE(w->threads_left_running());
  EXPECT_EQ(w->left_running_threads(), QStringList{"PipelineWorker"});
  EXPECT_TRUE(log.contains(QStringLiteral("PipelineWorker")));
  EXPECT_EQ(stubborn->parent(), nullptr);  // outlives the window instead of being destroyed running
  EXPECT_EQ(w->ammo_window(), nullptr);
  ASSERT_TRUE(ammo_guard);
  EXPECT_TRUE(ammo_guard->property("_force_close").toBool());
  EXPECT_TRUE(ammo_guard->isHidden());
  w.reset();
  // The ammo window goes with the main window, but its deletion may be deferred to the event loop,
  // so the test waits for the guarded pointer to turn null.
  ASSERT_TRUE(test::wait_until([&] { return ammo_guard.isNull(); }));

  // With no parent left, the thread belongs to the test. It is released, waited for and only then
  // deleted, since it must not be destroyed while running.
  stubborn->release = true;
  stubborn->wait();
  delete stubborn;
  set_timings(Timings{});
}

// The counterpart to the test above: with no worker held, the close must not report threads as
// left behind.
TEST_F(WindowFrame, ClosingWithNothingRunningOnlyCloses) {
  auto w = make();
  w->show();
  EXPECT_TRUE(w->close());
  EXPECT_FALSE(w->threads_left_running());
}

}  // namespace
}  // namespace vm
