// The settings window: its tabs, the keys (never shown whole), saving and the restart,
// the edition reset, the paste and the balance line.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMap>
#include <QMetaMethod>
#include <QPushButton>
#include <QTabWidget>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <gtest/gtest.h>

#include "core/key_protection.h"
#include "core/settings.h"
#include "core/themes.h"
#include "settings/settings_dialog.h"
#include "settings_fixture.h"
#include "support/log_capture.h"
#include "support/modal_helpers.h"
#include "support/loopback_server.h"

namespace vm {
namespace {

// Drives the settings window through its widgets and checks what reaches CONFIG, the config file,
// the message boxes and the injected services. A case seeds CONFIG or the tables, builds a dialog
// on the recording services, queues the answer to a coming box with answer_box, and then clicks or
// calls a slot. The answer has to be queued first, because a box is answered while the call that
// opened it is still running. The balance cases add a loopback server whose reply can be held
// back, so a query can be observed, or its dialog destroyed, in flight.
const QString ZHIPU_KEY = QStringLiteral("zp.7c1e0a9b44d2f3e81a6b");
const QString DS_KEY = QStringLiteral("sk-5b8f2c9e1d4a7f3b6c0e");

class SettingsDialogTest : public test::SettingsTest {
 protected:
  // A save or a reset now raises a counter where a real restart would end the test process. The
  // callbacks capture this, so a dialog built on them must not outlive the fixture.
  SettingsDialogServices recording() {
    SettingsDialogServices s;
    s.restart = [this] { ++restarts; };
    s.view_roster = [this](SettingsDialog&) { roster_calls << "view"; };
    s.import_roster = [this](SettingsDialog&) { roster_calls << "import"; };
    return s;
  }
  int restarts = 0;
  QStringList roster_calls;
};

TEST_F(SettingsDialogTest, FrameTabsAndGeneralTab) {
  CONFIG.set("current_exhibition", "2026 深圳电子展");
  // 37 rows under the current exhibition, against one row under another below: the label must read
  // 37, not 38, so the count has to be filtered by exhibition.
  for (int i = 0; i < 37; ++i)
    exec(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES (?, ?)"),
         {QStringLiteral("公司%1").arg(i), QStringLiteral("2026 深圳电子展")});
  exec(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('别展', '其他展')"));
  CONFIG.set("theme", "dark");
  CONFIG.set("ammo_path", "data/my ammo.json");
  SettingsDialog dlg(nullptr, recording());
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("澜帆 · 系统设置"));
  EXPECT_EQ(dlg.size(), QSize(650, 600));
  ASSERT_EQ(dlg.tabs->count(), 3);
  EXPECT_EQ(dlg.tabs->tabText(0), QStringLiteral("常规设置"));
  EXPECT_EQ(dlg.tabs->tabText(1), QStringLiteral("API 配置"));
  EXPECT_EQ(dlg.tabs->tabText(2), QStringLiteral("我的驯化档案"));
  EXPECT_EQ(dlg.tabs->currentIndex(), 0);
  QStringList names, ids;
  for (int i = 0; i < dlg.theme_combo->count(); ++i) {
    names << dlg.theme_combo->itemText(i);
    ids << dlg.theme_combo->itemData(i).toString();
  }
  EXPECT_EQ(names, (QStringList{"经典蓝", "暗夜黑", "暖木色"}));
  EXPECT_EQ(ids, (QStringList{"classic_blue", "dark", "forest_green"}));
  EXPECT_EQ(dlg.theme_combo->currentData().toString(), QStringLiteral("dark"));
  EXPECT_EQ(dlg.ammo_input->text(), QStringLiteral("data/my ammo.json"));
  EXPECT_EQ(dlg.prompt_input->text(), QStringLiteral("config/v7.5_system_prompt.txt"));  // the key is absent
  EXPECT_EQ(dlg.lbl_exhibitor_count->text(), QStringLiteral("已导入 37 家"));
  dlg.btn_view_roster->click();
  dlg.btn_import_exhibitor->click();
  EXPECT_EQ(roster_calls, (QStringList{"view", "import"}));

  // No current exhibition, and a theme no entry carries: "未导入", the first entry.
  CONFIG.set("current_exhibition", "");
  CONFIG.set("theme", "no_such_theme");
  SettingsDialog fresh(nullptr, recording());
  EXPECT_EQ(fresh.lbl_exhibitor_count->text(), QStringLiteral("未导入"));
  EXPECT_EQ(fresh.theme_combo->currentIndex(), 0);

  // The retired schedule view only logs.
  test::LogCapture log;
  fresh._display_industry_schedule(QStringLiteral("电子"));
  EXPECT_EQ(log.count(QStringLiteral("[警告] UI 已废弃排期展示功能，拦截 _display_industry_schedule 调用")), 1);

  // The two slots a worker reaches by name.
  const QMetaObject* mo = fresh.metaObject();
  // indexOfSlot gives -1 unless a slot has exactly this signature. A call by name is resolved at
  // run time, so a renamed slot or a changed parameter type would still compile and then not be
  // reached.
  EXPECT_GE(mo->indexOfSlot("_update_balance_ui(QString)"), 0);
  EXPECT_GE(mo->indexOfSlot("_on_import_finished(QString,QString)"), 0);
}

TEST_F(SettingsDialogTest, TheRosterImportsEndShowsOnTheCountLabel) {
  CONFIG.set("current_exhibition", "2026 深圳电子展");
  struct Case {
    QString status, label, colour, box;
  };
  // No roster row exists during these three cases, so a success has no number to show and the
  // label reads 已导入 alone. The colour is a key into the theme; the box is recorded as title|text.
  const std::vector<Case> cases = {
      {"success", "已导入", "success_border", "导入成功|共 0 家"},
      {"empty", "未导入", "text_gray", "提示|共 0 家"},
      {"error", "失败", "danger_border", "失败|共 0 家"},
  };
  for (const Case& c : cases) {
    boxes.clear();
    SettingsDialog dlg(nullptr, recording());
    test::ModalScript script;
    answer_box(script);
    dlg._on_import_finished(c.status, QStringLiteral("共 0 家"));
    EXPECT_EQ(dlg.lbl_exhibitor_count->text(), c.label) << c.status.toStdString();
    EXPECT_TRUE(dlg.lbl_exhibitor_count->styleSheet().contains(T()[c.colour])) << c.status.toStdString();
    EXPECT_EQ(boxes, QStringList{c.box}) << c.status.toStdString();
  }
  // With one row in the table, a success shows the count from the database, 1; the message text
  // here holds no number.
  exec(QStringLiteral("INSERT INTO exhibitor_roster (company_name, exhibition_name) VALUES ('甲', '2026 深圳电子展')"));
  SettingsDialog dlg(nullptr, recording());
  test::ModalScript script;
  answer_box(script);
  dlg._on_import_finished(QStringLiteral("success"), QStringLiteral("ok"));
  EXPECT_EQ(dlg.lbl_exhibitor_count->text(), QStringLiteral("已导入 1 家"));
}

// The columns of a widget's picture that hold anything but its background.
int inked_columns(QWidget* w) {
  const QImage img = w->grab().toImage();
  // The top left pixel stands for the background, so that corner must be free of the glyph.
  const QColor bg = img.pixelColor(0, 0);
  int columns = 0;
  for (int x = 0; x < img.width(); ++x) {
    for (int y = 0; y < img.height(); ++y) {
      const QColor c = img.pixelColor(x, y);
      // The three channel differences are added up: a grey 16 steps off in each channel gives 48
      // and still counts as background, while 17 steps give 51 and count as ink. Faint
      // antialiasing is left out this way.
      if (std::abs(c.red() - bg.red()) + std::abs(c.green() - bg.green()) + std::abs(c.blue() - bg.blue()) > 48) {
        ++columns;
        break;
      }
    }
  }
  return columns;
}

// The dialog opens over the main window, whose sheet pads every push button; the eye and
// a rule's switches still draw their glyphs at the button's size, ⚪ as large as 🟢.
TEST_F(SettingsDialogTest, TheEyeAndTheRuleSwitchesDrawAtTheirSizeUnderTheWindowsSheet) {
  add_rule(QStringLiteral("先问预算"), QStringLiteral("意图"), 1);
  add_rule(QStringLiteral("报价含税"), QStringLiteral("专业"), 0);
  // The sheet is set on the parent, from which Qt hands it down to the dialog; a dialog without a
  // parent would not meet the padding under test.
  QWidget window;
  window.setStyleSheet(QStringLiteral("QPushButton { padding: 6px 14px; border-radius: 16px; font-size: 13px; }"));
  SettingsDialog dlg(&window, recording());
  dlg.show();
  dlg.tabs->setCurrentIndex(1);
  EXPECT_GE(inked_columns(dlg.btn_eye_z), 11);
  EXPECT_GE(inked_columns(dlg.btn_eye_ds), 11);
  dlg.tabs->setCurrentIndex(2);
  // Keyed by glyph, so two entries mean that a switch of each state was drawn, however many rounds
  // the wait takes.
  QMap<QString, int> widths;
  ASSERT_TRUE(test::wait_until([&] {
    for (QPushButton* b : dlg.findChildren<QPushButton*>(QStringLiteral("rule_toggle")))
      if (b->isVisible()) widths[b->text()] = inked_columns(b);
    return widths.size() == 2;
  }));
  EXPECT_GE(widths.value(QStringLiteral("⚪")), 11);
  EXPECT_GE(widths.value(QStringLiteral("⚪")), widths.value(QStringLiteral("🟢")) - 1);
}

TEST_F(SettingsDialogTest, KeyFieldsOpenEmptyWithMaskedPlaceholdersAndTheEyeShowsOnlyTyping) {
  CONFIG.set("zhipu_api_key", ZHIPU_KEY.toStdString());
  SettingsDialog dlg(nullptr, recording());
  EXPECT_TRUE(dlg.zhipu_input->text().isEmpty());
  EXPECT_TRUE(dlg.deepseek_input->text().isEmpty());
  EXPECT_EQ(dlg.zhipu_input->placeholderText(), mask_secret(ZHIPU_KEY));
  EXPECT_EQ(dlg.deepseek_input->placeholderText(), QStringLiteral("填入 DeepSeek API Key"));
  EXPECT_EQ(dlg.zhipu_input->echoMode(), QLineEdit::Password);
  dlg.btn_eye_z->click();
  EXPECT_EQ(dlg.zhipu_input->echoMode(), QLineEdit::Normal);
  EXPECT_TRUE(dlg.zhipu_input->text().isEmpty());  // the stored key is not there to show
  EXPECT_EQ(dlg.deepseek_input->echoMode(), QLineEdit::Password);
  dlg.btn_eye_z->click();
  EXPECT_EQ(dlg.zhipu_input->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dlg.btn_eye_z->text(), QStringLiteral("👁"));
}

TEST_F(SettingsDialogTest, VendorLinksOpenOnlyWebAddressesThroughTheOpener) {
  CONFIG.set("deepseek_console_url", "https://console.example.test/");
  CONFIG.set("zhipu_platform_url", "file:///etc/passwd");
  SettingsDialog dlg(nullptr, recording());
  EXPECT_TRUE(dlg.ds_link->text().contains(QStringLiteral("去申请 →")));
  Q_EMIT dlg.ds_link->linkActivated(QStringLiteral("https://console.example.test"));
  test::LogCapture log;
  Q_EMIT dlg.z_link->linkActivated(QStringLiteral("file:///etc/passwd"));
  dlg.btn_recharge->click();
  // Two entries from three actions: the file address is absent. The top-up address is built on the
  // configured console address, whose closing slash is not doubled.
  EXPECT_EQ(opened, (QStringList{"https://console.example.test", "https://console.example.test/top_up"}));
  EXPECT_TRUE(log.contains(QStringLiteral("[打开网页失败] ")));
}

TEST_F(SettingsDialogTest, SavingNeedsBothKeysStoredOrTypedAndRestartsOnce) {
  // Both missing: only the Zhipu warning, nothing stored, no restart.
  {
    SettingsDialog dlg(nullptr, recording());
    // Blanks count as no key. With both keys missing, the Zhipu check comes first and ends the
    // save, hence a single box.
    dlg.deepseek_input->setText(QStringLiteral("   "));
    test::ModalScript script;
    answer_box(script);
    dlg._on_ok();
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("配置未完成|智谱 API Key 未填写。")));
    dlg.zhipu_input->setText(ZHIPU_KEY);
    answer_box(script);
    dlg._on_ok();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_TRUE(boxes[1].startsWith(QStringLiteral("配置未完成|DeepSeek API Key 未填写。")));
    // The Zhipu key typed above is not stored on its own: a refused save leaves the settings as
    // they were.
    EXPECT_FALSE(CONFIG.contains("zhipu_api_key"));
    EXPECT_EQ(restarts, 0);
  }
  // A stored DeepSeek key counts; typed keys are trimmed; blank paths keep the stored ones.
  boxes.clear();
  CONFIG.set("deepseek_api_key", DS_KEY.toStdString());
  CONFIG.set("ammo_path", "data/ammo_library.json");
  CONFIG.set("prompt_path", "config/system_prompt.txt");
  SettingsDialog dlg(nullptr, recording());
  dlg.zhipu_input->setText(QStringLiteral("  ") + ZHIPU_KEY + QStringLiteral("\t"));
  dlg.ammo_input->setText(QStringLiteral("   "));
  dlg.prompt_input->setText(QStringLiteral("  prompts/my prompt.txt "));
  dlg.theme_combo->setCurrentIndex(1);
  test::ModalScript script;
  answer_box(script);
  dlg._on_ok();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0], QStringLiteral("重启生效|设置已保存！\nAPI 等核心配置将在软件重启后全面接管。\n软件即将自动重启。"));
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(CONFIG.get_string("zhipu_api_key"), ZHIPU_KEY);
  EXPECT_EQ(CONFIG.get_string("deepseek_api_key"), DS_KEY);
  EXPECT_EQ(CONFIG.get_string("ammo_path"), QStringLiteral("data/ammo_library.json"));
  EXPECT_EQ(CONFIG.get_string("prompt_path"), QStringLiteral("prompts/my prompt.txt"));
  // The file's bytes are read as well as CONFIG, because get_string gives the plain key back
  // whatever form it has on disk.
  const QByteArray file = wf.read(QStringLiteral("config/config.json"));
  EXPECT_TRUE(file.contains("\"theme\": \"dark\""));
  EXPECT_FALSE(file.contains(ZHIPU_KEY.toUtf8()));  // stored protected
  EXPECT_FALSE(file.contains(DS_KEY.toUtf8()));
}

TEST_F(SettingsDialogTest, AFailedSaveKeepsTheDialogOpenAndRestartsNothing) {
  // Both keys are stored so that the save gets past the missing-key warnings and reaches the
  // write.
  CONFIG.set("zhipu_api_key", ZHIPU_KEY.toStdString());
  CONFIG.set("deepseek_api_key", DS_KEY.toStdString());
  // With a plain file named config in place of the folder, config/config.json cannot be created,
  // whatever rights the account running the test has.
  QDir(QStringLiteral("config")).removeRecursively();
  wf.write(QStringLiteral("config"), "a file where the folder belongs");
  SettingsDialog dlg(nullptr, recording());
  // The isVisible check at the end says something only about a dialog that was shown first.
  dlg.show();
  test::ModalScript script;
  answer_box(script);
  dlg._on_ok();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("保存失败|配置文件写入失败！")));
  EXPECT_EQ(restarts, 0);
  EXPECT_TRUE(dlg.isVisible());
}

TEST_F(SettingsDialogTest, ResetEmptiesTheEditionOnlyWhenConfirmed) {
  CONFIG.set("view_mode", "industry");
  CONFIG.set("focus_industries", ojson::array({"电子"}));
  CONFIG.set("my_markets", ojson::array({"越南"}));
  CONFIG.set("deepseek_api_key", DS_KEY.toStdString());
  SettingsDialog dlg(nullptr, recording());
  test::ModalScript script;
  answer_box(script, /*yes=*/false);
  dlg.btn_reset_mode->click();
  EXPECT_EQ(CONFIG.get_string("view_mode"), QStringLiteral("industry"));
  EXPECT_EQ(restarts, 0);
  // Two answers are queued, one for the question and one for the notice after it, as both boxes
  // open within the single click.
  answer_box(script);
  answer_box(script);
  dlg.btn_reset_mode->click();
  EXPECT_EQ(boxes.last(), QStringLiteral("准备重启|配置已重置，软件将自动重启进入引导页。"));
  EXPECT_EQ(CONFIG.get_string("view_mode"), QString());
  EXPECT_EQ(CONFIG.get("focus_industries"), ojson::array());
  EXPECT_EQ(CONFIG.get("exhibition_meta"), ojson::object());
  EXPECT_EQ(CONFIG.get_string("deepseek_api_key"), DS_KEY);
  EXPECT_EQ(restarts, 1);
}

TEST_F(SettingsDialogTest, PasteTakesOnlyAKeyThatBeginsWithThePrefix) {
  struct Case {
    const char* name;
    QString clipboard;
    QString field;  // expected field text afterwards
    QString title;
  };
  const QString mega(1 << 20, QLatin1Char('x'));
  // The prefix is looked for once the blanks around the text are gone: the first case starts with
  // two blanks and is taken, the last holds sk- in mid-sentence and is refused. A refusal keeps
  // the text already in the field.
  const std::vector<Case> cases = {
      {"key with blanks and a line break", QStringLiteral("  ") + DS_KEY + QStringLiteral(" \n"), DS_KEY, "成功"},
      {"1 MB of text", mega, QStringLiteral("typed"), "提示"},
      {"blanks", QStringLiteral(" \t\n "), QStringLiteral("typed"), "提示"},
      {"sk- inside a sentence", QStringLiteral("我的 key 是 sk-abc123，别告诉别人"), QStringLiteral("typed"), "提示"},
  };
  for (const Case& c : cases) {
    boxes.clear();
    SettingsDialog dlg(nullptr, recording());
    dlg.deepseek_input->setText(QStringLiteral("typed"));
    QApplication::clipboard()->setText(c.clipboard);
    test::ModalScript script;
    answer_box(script);
    dlg.btn_paste->click();
    EXPECT_EQ(dlg.deepseek_input->text(), c.field) << c.name;
    ASSERT_EQ(boxes.size(), 1) << c.name;
    EXPECT_TRUE(boxes[0].startsWith(c.title + QLatin1Char('|'))) << c.name;
    // abc123 occurs in the last case alone: the refusal must not repeat clipboard text, which may
    // hold a key.
    EXPECT_FALSE(boxes[0].contains(QStringLiteral("abc123"))) << c.name;
  }
}

class BalanceDialogTest : public SettingsDialogTest {
 protected:
  BalanceDialogTest() {
    Timings t = timings();
    t.balance_query_timeout = ms(2000);
    set_timings(t);
  }
  ~BalanceDialogTest() override {
    // Release comes before stop, as a handler still waiting on cv_ could not return otherwise.
    // Both belong in the destructor's body: server_ is the first member here and so is destroyed
    // last, after the mutex and the condition variable its handler uses.
    release();
    server_.stop();
  }
  // The server answers once the test releases it, so a request can be caught running.
  void serve(const std::string& body, bool hold = false) {
    // Needs no lock, as the server starts further down and no handler can be reading the flag yet.
    // Call serve before the first request, not on a running server.
    hold_ = hold;
    server_.http().Get("/user/balance", [this, body](const httplib::Request&, httplib::Response& res) {
      // Counted before the wait, so a test can see that a request has arrived while its reply is
      // still held.
      ++requests_;
      std::unique_lock<std::mutex> g(m_);
      // The predicate covers a release that came before the wait began, as well as spurious
      // wake-ups.
      cv_.wait(g, [this] { return !hold_; });
      res.set_content(body, "application/json");
    });
    server_.start();
    CONFIG.set("deepseek_balance_base", server_.base_url().toStdString());
  }
  void release() {
    {
      // The flag changes under the mutex; otherwise a handler that has just read hold_ as true,
      // but is not asleep yet, could miss the notification and go on waiting.
      std::lock_guard<std::mutex> g(m_);
      hold_ = false;
    }
    cv_.notify_all();
  }
  static std::string balance(const char* currency, const char* amount) {
    return std::string(R"({"balance_infos":[{"currency":")") + currency + R"(","total_balance":")" + amount + R"("}]})";
  }

  test::LoopbackServer server_;
  std::atomic<int> requests_{0};
  std::mutex m_;
  std::condition_variable cv_;
  bool hold_ = false;
};

TEST_F(BalanceDialogTest, TheBalanceLineFollowsTheResultsInTrafficLightColours) {
  SettingsDialog dlg(nullptr, recording());
  dlg.show();
  struct Case {
    QString result;
    QString text;
    QString colour;  // theme key, or "" for the busy colour kept
    bool top_up;
  };
  // The steps lie at 10 and 0.5: 10 is a success, 9.99 and 0.5 are warnings and 0.49 is a danger,
  // with USD treated like ¥. The top-up button comes with the amounts below 10, but not with an
  // invalid key or a failed query. Amounts get two decimals, so 0.5 reads 0.50.
  const std::vector<Case> cases = {
      {"¥|10", "当前余额：¥ 10.00", "success_border", false},
      {"¥|9.99", "当前余额：¥ 9.99", "warn_border", true},
      {"USD|0.5", "当前余额：USD 0.50", "warn_border", true},
      {"¥|0.49", "当前余额：¥ 0.49", "danger_border", true},
      {"¥|-1.5", "当前余额：¥ -1.50", "danger_border", true},
      {"INVALID", "当前余额：Key 无效", "danger_border", false},
      {"NET_ERROR", "查询失败：网络异常", "", false},
      {"FORMAT_ERROR", "查询失败：返回格式异常", "", false},
  };
  // 42 is none of the results, so the check after the loop shows that a real balance replaced it
  // and that the three error results, which follow -1.5, stored nothing.
  CONFIG.set("deepseek_balance", 42.0);
  for (const Case& c : cases) {
    // Button and sheet are put back for each case, or a state left by the case before could pass
    // for this one's result. The word busy stays in the sheet only if the update leaves the colour
    // alone.
    dlg.btn_recharge->hide();
    dlg.lbl_ds_balance->setStyleSheet(QStringLiteral("color: busy;"));
    dlg._update_balance_ui(c.result);
    EXPECT_EQ(dlg.lbl_ds_balance->text(), c.text) << c.result.toStdString();
    EXPECT_EQ(dlg.lbl_ds_balance->styleSheet().contains(c.colour.isEmpty() ? QStringLiteral("busy") : T()[c.colour]), true)
        << c.result.toStdString();
    EXPECT_EQ(!dlg.btn_recharge->isHidden(), c.top_up) << c.result.toStdString();
  }
  // Only a real balance is stored: the last one, -1.5.
  EXPECT_DOUBLE_EQ(CONFIG.get("deepseek_balance").get<double>(), -1.5);
  dlg.btn_recharge->click();
  EXPECT_EQ(opened, (QStringList{"https://platform.deepseek.com/top_up"}));
}

TEST_F(BalanceDialogTest, OneQueryAtATimeAndNoKeyOnScreenOrInTheLog) {
  test::LogCapture log;
  serve(balance("CNY", "110.00"), /*hold=*/true);
  SettingsDialog dlg(nullptr, recording());
  dlg.show();
  dlg.deepseek_input->setText(QStringLiteral("  ") + DS_KEY + QStringLiteral("  "));
  dlg.btn_check_balance->click();
  EXPECT_EQ(dlg.lbl_ds_balance->text(), QStringLiteral("当前余额：查询中..."));
  // The second click must fall within a running query: the counter says the server has the
  // request, and the hold keeps it unanswered.
  ASSERT_TRUE(test::wait_until([this] { return requests_ >= 1; }));
  dlg.btn_check_balance->click();  // still running: nothing
  release();
  ASSERT_TRUE(test::wait_until([&] { return dlg.lbl_ds_balance->text() != QStringLiteral("当前余额：查询中..."); }));
  EXPECT_EQ(dlg.lbl_ds_balance->text(), QStringLiteral("当前余额：¥ 110.00"));
  EXPECT_TRUE(dlg.btn_recharge->isHidden());
  EXPECT_EQ(requests_, 1);
  EXPECT_DOUBLE_EQ(CONFIG.get("deepseek_balance").get<double>(), 110.0);
  EXPECT_EQ(dlg.deepseek_input->text(), QStringLiteral("  ") + DS_KEY + QStringLiteral("  "));  // the check changes no field

  // Save with the key: no label, tooltip or log line holds it.
  CONFIG.set("zhipu_api_key", ZHIPU_KEY.toStdString());
  test::ModalScript script;
  answer_box(script);
  dlg._on_ok();
  // The first dialog has the typed key in its field, while this one is built from the stored keys
  // and may show them in placeholders, so both ways onto the screen are searched.
  SettingsDialog again(nullptr, recording());
  for (QWidget* root : {static_cast<QWidget*>(&dlg), static_cast<QWidget*>(&again)}) {
    for (QWidget* w : root->findChildren<QWidget*>()) {
      QString shown = w->toolTip();
      if (auto* l = qobject_cast<QLabel*>(w)) shown += l->text();
      if (auto* b = qobject_cast<QPushButton*>(w)) shown += b->text();
      // The placeholder is read and not the field's text, because the typed key does belong in the
      // first dialog's field, behind the password echo.
      if (auto* e = qobject_cast<QLineEdit*>(w)) shown += e->placeholderText();
      EXPECT_FALSE(shown.contains(DS_KEY)) << w->metaObject()->className();
      EXPECT_FALSE(shown.contains(ZHIPU_KEY)) << w->metaObject()->className();
    }
  }
  EXPECT_FALSE(log.contains(DS_KEY));
  EXPECT_FALSE(log.contains(ZHIPU_KEY));
}

TEST_F(BalanceDialogTest, AResultAfterTheDialogClosedIsStoredAndDrawsNothing) {
  serve(balance("CNY", "7.25"), /*hold=*/true);
  auto dlg = std::make_unique<SettingsDialog>(nullptr, recording());
  dlg->deepseek_input->setText(DS_KEY);
  dlg->btn_check_balance->click();
  // The dialog may go only once the request is out; destroyed earlier, it might not have sent one.
  ASSERT_TRUE(test::wait_until([this] { return requests_ >= 1; }));
  dlg.reset();
  release();
  // With no label left to watch, the stored value is the sign that the late result was handled.
  // The key is absent until then.
  ASSERT_TRUE(test::wait_until([] { return CONFIG.contains("deepseek_balance"); }));
  EXPECT_DOUBLE_EQ(CONFIG.get("deepseek_balance").get<double>(), 7.25);
}

TEST_F(BalanceDialogTest, AnEmptyKeyWarnsAndSendsNothing) {
  // The server runs although no request is wanted: if one were sent, it would be counted and the
  // last check would fail.
  serve(balance("CNY", "1"));
  SettingsDialog dlg(nullptr, recording());
  test::ModalScript script;
  answer_box(script);
  dlg.btn_check_balance->click();
  EXPECT_EQ(boxes, (QStringList{"提示|请先填入 DeepSeek API Key"}));
  EXPECT_EQ(dlg.lbl_ds_balance->text(), QStringLiteral("● 余额: ¥ 未查询"));
  EXPECT_EQ(requests_, 0);
}

}  // namespace
}  // namespace vm
