/*
 * Builds the settings window, fills it from CONFIG and, on saving, writes the fields back and asks
 * for a restart. Typed values stay in the widgets until _on_ok has checked both keys; the mode
 * reset instead writes its own settings as soon as it is confirmed. Both finish in
 * restart_program. The roster import, the roster browser and the restart are reached through
 * services_, and an import reports back through _on_import_finished. The roster label's text
 * doubles as its state, which _view_exhibitor_roster reads. The schedule card methods at the end
 * change the _temp_ members and not CONFIG.
 */
#include "settings/settings_dialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>
#include <tuple>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/key_protection.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "settings/legal_dialogs.h"
#include "widgets/external_url.h"
#include "widgets/msg_box.h"
#include "widgets/schedule_card_widget.h"

namespace vm {
namespace {

// Joins declarations into the body of a style rule: "border: none" and "width: 24px" give "border:
// none; width: 24px;".
QString css(const QStringList& decls) { return decls.join(QStringLiteral("; ")) + QLatin1Char(';'); }

// PlainText keeps Qt from treating a text as HTML. The layout the label is added to gives it a
// parent.
QLabel* plain_label(const QString& text, const QString& style) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setStyleSheet(style);
  return l;
}

QFrame* separator() {
  auto* sep = new QFrame();
  sep->setFrameShape(QFrame::HLine);
  sep->setStyleSheet(QStringLiteral("color: ") + T()["border"] + QStringLiteral("; margin-top: 15px; margin-bottom: 10px;"));
  return sep;
}

// The count label changes colour with its state, so its whole style is rebuilt from a theme key
// each time; a style sheet replaces the former one and does not add to it.
QString count_label_style(const QString& color_key) {
  return QStringLiteral("color: ") + T()[color_key] + QStringLiteral("; font-size: 12px; margin-right: 10px;");
}

// _view_exhibitor_roster recognises these texts by their wording, so a change here has to be made
// there as well. 120 gives "已导入 120 家", 0 gives "未导入".
QString roster_count_text(int n) {
  return n ? QStringLiteral("已导入 ") + QString::number(n) + QStringLiteral(" 家") : QStringLiteral("未导入");
}

// The edition settings the reset empties, in this order, with their empty values.
const std::vector<std::pair<const char*, ojson>>& reset_keys() {
  // Built at the first call and kept. Each empty value keeps the JSON kind of its setting: a list
  // becomes [], a map {} and a text "".
  static const std::vector<std::pair<const char*, ojson>> keys = {
      {"view_mode", ""},           {"focus_industries", ojson::array()}, {"current_industry", ""},
      {"current_exhibition", ""},  {"exhibitions", ojson::array()},      {"exhibition_schedules", ojson::object()},
      {"exhibition_meta", ojson::object()}, {"my_markets", ojson::array()}, {"temp_markets", ojson::object()},
      {"project_custom_product_lines", ojson::array()}, {"config_mode_source", ""}};
  return keys;
}

}  // namespace

// The order matters: _load_data writes into widgets that _build_ui creates.
SettingsDialog::SettingsDialog(QWidget* parent, SettingsDialogServices services)
    : QDialog(parent), services_(std::move(services)) {
  setWindowTitle(QStringLiteral("澜帆 · 系统设置"));
  resize(650, 600);
  _build_ui();
  _load_data();
}

SettingsDialog::~SettingsDialog() = default;

// Sets one style sheet for the whole dialog, then the tabs, then the button row. The widgets made
// later pick the sheet up as children; those with a style sheet of their own override it.
void SettingsDialog::_build_ui() {
  const Theme& t = T();
  // The combo box's arrow, drawn in the theme's grey.
  const QString svg_code = QStringLiteral(
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"6\" viewBox=\"0 0 10 6\">"
                               "<path d=\"M0 0H10L5 6L0 0Z\" fill=\"%1\"/></svg>")
                               .arg(t["text_gray"]);
  const QString arrow_url = QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg_code.toUtf8().toBase64());
  QString sheet;
  // Appends one rule to the sheet. Order counts, since of two rules equally specific the later one
  // wins.
  const auto rule = [&sheet](const QString& selector, const QStringList& decls) {
    sheet += selector + QStringLiteral(" { ") + css(decls) + QStringLiteral(" }\n");
  };
  rule("QDialog", {"background-color: " + t["bg_main"]});
  rule("QLabel", {"color: " + t["text_main"], "font-size: 13px"});
  rule("QPlainTextEdit, QLineEdit", {"background-color: " + t["bg_main"], "color: " + t["text_main"],
                                     "border: 1px solid " + t["border"], "border-radius: 6px", "padding: 4px 8px",
                                     "font-size: 13px"});
  rule("QPlainTextEdit:focus, QLineEdit:focus", {"border: 1px solid " + t["primary"]});
  rule("QComboBox", {"background-color: " + t["bg_main"], "color: " + t["text_main"], "border: 1px solid " + t["border"],
                     "border-radius: 6px", "padding: 4px 8px", "font-size: 13px"});
  rule("QComboBox:hover", {"border: 1px solid " + t["primary"]});
  rule("QComboBox::drop-down", {"border: none", "width: 24px", "background: transparent"});
  rule("QComboBox::down-arrow", {"image: url(" + arrow_url + ")", "width: 10px", "height: 6px", "margin-right: 8px"});
  rule("QComboBox QAbstractItemView",
       {"background-color: " + t["bg_main"], "color: " + t["text_main"], "selection-background-color: " + t["primary_light"],
        "selection-color: " + t["primary_dark"], "border: 1px solid " + t["border"], "outline: none", "padding: 4px",
        "border-radius: 6px"});
  rule("QComboBox QAbstractItemView::item", {"padding: 6px 8px", "border-radius: 4px"});
  rule("QTabWidget::pane", {"border: 1px solid " + t["border"], "border-radius: 8px", "background-color: " + t["bg_main"],
                            "top: -1px"});
  // The transparent bottom border reserves the 2 pixels that the selected tab's underline takes,
  // so the text does not jump when the selection changes.
  rule("QTabBar::tab", {"background: transparent", "color: " + t["text_gray"], "padding: 8px 24px", "border: none",
                        "font-size: 13px", "border-bottom: 2px solid transparent"});
  rule("QTabBar::tab:selected", {"color: " + t["primary"], "border-bottom: 2px solid " + t["primary"], "font-weight: bold"});
  // Comes after the :selected rule, so the selected tab also takes this colour under the mouse
  // while it keeps its underline and bold text.
  rule("QTabBar::tab:hover", {"color: " + t["text_main"]});
  setStyleSheet(sheet);

  auto* main_layout = new QVBoxLayout(this);
  main_layout->setContentsMargins(24, 20, 24, 20);
  main_layout->setSpacing(16);
  // Has to exist before the builders run: build_general_tab appends its page to it.
  tabs = new QTabWidget();
  build_general_tab();
  build_keys_tab();
  build_rules_tab();
  main_layout->addWidget(tabs);

  auto* btn_row = new QHBoxLayout();
  btn_row->addStretch();
  btn_cancel = new QPushButton(QStringLiteral("取消"));
  btn_cancel->setFixedSize(80, 34);
  btn_cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: ") + t["text_gray"] +
                            QStringLiteral("; border: 1px solid ") + t["border"] +
                            QStringLiteral("; border-radius: 6px; } QPushButton:hover { background: ") + t["hover"] +
                            QStringLiteral("; }"));
  btn_ok = new QPushButton(QStringLiteral("保存设置"));
  btn_ok->setFixedSize(100, 34);
  btn_ok->setStyleSheet(QStringLiteral("QPushButton { background: ") + t["primary"] +
                        QStringLiteral("; color: white; border: none; border-radius: 6px; font-weight: bold; } "
                                       "QPushButton:hover { background: ") +
                        t["primary_dark"] + QStringLiteral("; }"));
  // Enter in a field must not save and restart: no button is the default.
  btn_cancel->setAutoDefault(false);
  btn_ok->setAutoDefault(false);
  // Rejecting needs no undo, because the typed keys, paths and theme have not reached CONFIG yet.
  connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(btn_ok, &QPushButton::clicked, this, &SettingsDialog::_on_ok);
  btn_row->addWidget(btn_cancel);
  btn_row->addWidget(btn_ok);
  main_layout->addLayout(btn_row);
}

// Builds the page for the theme, the two paths, the mode reset, the roster row and the legal link.
// The fields are created empty here; _load_data gives them their values, while the roster count is
// read straight from the database.
void SettingsDialog::build_general_tab() {
  const Theme& t = T();
  auto* tab_normal = new QWidget();
  auto* norm_layout = new QFormLayout(tab_normal);
  norm_layout->setContentsMargins(24, 24, 24, 24);
  norm_layout->setSpacing(16);

  theme_combo = new QComboBox();
  // The name is what the user sees and the key travels as item data. Loading and saving both go by
  // the key, so a theme can be renamed without touching stored settings.
  for (const Theme& theme : THEMES()) theme_combo->addItem(theme["name"], theme.key);
  ammo_input = new QLineEdit();
  prompt_input = new QLineEdit();
  norm_layout->addRow(QStringLiteral("界面主题："), theme_combo);
  norm_layout->addRow(QStringLiteral("弹药库路径："), ammo_input);
  norm_layout->addRow(QStringLiteral("提示词路径："), prompt_input);
  norm_layout->addRow(plain_label(QStringLiteral("提示：修改主题后保存，软件会自动重启。"),
                                  QStringLiteral("color: ") + t["text_gray"] + QStringLiteral("; font-size: 12px;")));
  norm_layout->addRow(separator());

  auto* reset_row = new QHBoxLayout();
  reset_row->addWidget(plain_label(QStringLiteral("⚠️ 重置业务模式与行业（已建客户将保留至未分类）"),
                                   QStringLiteral("color: ") + t["danger_border"] + QStringLiteral("; font-size: 12px;")));
  reset_row->addStretch();
  btn_reset_mode = new QPushButton(QStringLiteral("重新选择模式"));
  btn_reset_mode->setFixedSize(100, 28);
  btn_reset_mode->setCursor(Qt::PointingHandCursor);
  btn_reset_mode->setStyleSheet(QStringLiteral("QPushButton { background-color: transparent; color: ") + t["danger_border"] +
                                QStringLiteral("; border: 1px solid ") + t["danger_border"] +
                                QStringLiteral("; border-radius: 6px; font-size: 12px; } QPushButton:hover { "
                                               "background-color: ") +
                                t["danger_bg"] + QStringLiteral("; }"));
  connect(btn_reset_mode, &QPushButton::clicked, this, &SettingsDialog::_reset_business_mode);
  reset_row->addWidget(btn_reset_mode);
  norm_layout->addRow(reset_row);
  norm_layout->addRow(separator());

  auto* import_row = new QHBoxLayout();
  import_row->addWidget(plain_label(QStringLiteral("🏷️ 展商名单库（用于匹配同行逼单）"),
                                    QStringLiteral("color: ") + t["text_main"] + QStringLiteral("; font-size: 13px;")));
  import_row->addStretch();
  // Starts grey even when a roster exists; the success colour is kept for an import finished in
  // this dialog.
  lbl_exhibitor_count = plain_label(roster_count_text(_roster_count()), count_label_style(QStringLiteral("text_gray")));
  import_row->addWidget(lbl_exhibitor_count);
  // Gives the two roster buttons one look. It captures t by reference and is used only within this
  // method.
  const auto roster_button = [&t](const QString& text, const QString& color, int width) {
    auto* b = new QPushButton(text);
    b->setFixedSize(width, 28);
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(false);
    b->setStyleSheet(QStringLiteral("QPushButton { background-color: ") + t["bg_main"] + QStringLiteral("; color: ") + color +
                     QStringLiteral("; border: 1px solid ") + t["border"] +
                     QStringLiteral("; border-radius: 4px; font-size: 12px; } QPushButton:hover { border-color: ") +
                     t["primary"] + QStringLiteral("; color: ") + t["primary_dark"] + QStringLiteral("; }"));
    return b;
  };
  btn_view_roster = roster_button(QStringLiteral("查看"), t["text_gray"], 64);
  btn_import_exhibitor = roster_button(QStringLiteral("导入 Excel"), t["text_main"], 96);
  connect(btn_view_roster, &QPushButton::clicked, this, &SettingsDialog::_view_exhibitor_roster);
  connect(btn_import_exhibitor, &QPushButton::clicked, this, &SettingsDialog::_import_exhibitor_roster);
  import_row->addWidget(btn_view_roster);
  import_row->addWidget(btn_import_exhibitor);
  norm_layout->addRow(import_row);

  auto* legal_row = new QHBoxLayout();
  btn_legal = new QPushButton(QStringLiteral("关于 · 法律信息"));
  btn_legal->setFlat(true);
  btn_legal->setCursor(Qt::PointingHandCursor);
  btn_legal->setAutoDefault(false);
  btn_legal->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: ") + t["text_gray"] +
                           QStringLiteral("; border: none; padding: 0px; font-size: 12px; } QPushButton:hover { color: ") +
                           t["primary"] + QStringLiteral("; text-decoration: underline; }"));
  // Passing this as the context ends the connection with the dialog, so the captured pointer
  // cannot outlive it.
  connect(btn_legal, &QPushButton::clicked, this, [this] { open_legal_dialog(this); });
  legal_row->addWidget(btn_legal);
  legal_row->addStretch();
  norm_layout->addRow(legal_row);

  tabs->addTab(tab_normal, QStringLiteral("常规设置"));
}

// Fills the fields from CONFIG. The rules are loaded last and under their own try, so a failure
// there leaves the other fields filled.
void SettingsDialog::_load_data() {
  // findData gives -1 for a theme that is no longer offered. The combo box then stays on its first
  // entry, and that is the theme a save would store.
  const int i = theme_combo->findData(theme_setting());
  if (i >= 0) theme_combo->setCurrentIndex(i);
  // The second argument is the path shown when the setting has no value; saving unchanged fields
  // writes that default into the settings.
  ammo_input->setText(CONFIG.get_string("ammo_path", QStringLiteral("data/ammo_library.json")));
  prompt_input->setText(CONFIG.get_string("prompt_path", QStringLiteral("config/v7.5_system_prompt.txt")));
  // The key fields open empty: the stored keys show only as their masked placeholders.
  for (auto [field, key, empty_hint] :
       {std::tuple{zhipu_input, "zhipu_api_key", QStringLiteral("填入智谱 API Key")},
        std::tuple{deepseek_input, "deepseek_api_key", QStringLiteral("填入 DeepSeek API Key")}}) {
    const QString stored = CONFIG.get_string(key).trimmed();
    field->clear();
    // The placeholder is not part of text(), so a masked key can never be saved in place of the
    // real one.
    field->setPlaceholderText(stored.isEmpty() ? empty_hint : mask_secret(stored));
  }
  // Without the rules the keys can still be typed and saved.
  try {
    _load_rules();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[读取规则失败] ") + error_text(e));
  }
}

// An empty field means "keep the stored key". With a stored key and a field of only spaces the
// stored one is returned; a key can therefore be replaced here but not removed.
QString SettingsDialog::_effective_key(QLineEdit* field, const char* config_key) const {
  const QString typed = field->text().trimmed();
  return typed.isEmpty() ? CONFIG.get_string(config_key).trimmed() : typed;
}

// Runs in the order check, set, save, restart. A missing key stops it before CONFIG is touched,
// and the dialog stays open with all that was typed.
void SettingsDialog::_on_ok() {
  const QString zhipu = _effective_key(zhipu_input, "zhipu_api_key");
  const QString deepseek = _effective_key(deepseek_input, "deepseek_api_key");
  if (zhipu.isEmpty()) {
    MsgBox::warning(this, QStringLiteral("配置未完成"),
                    QStringLiteral("智谱 API Key 未填写。\n\n澜帆的【截图建档】功能将无法使用！\n请务必先去智谱官网申请。"));
    return;
  }
  if (deepseek.isEmpty()) {
    MsgBox::warning(this, QStringLiteral("配置未完成"),
                    QStringLiteral("DeepSeek API Key 未填写。\n\n澜帆的【AI 写话术、雷达搜情报】功能将无法使用！\n请务必先去 "
                                   "DeepSeek 官网申请。"));
    return;
  }
  // Both keys are known to be non-empty here. A field left blank just writes its stored key back,
  // trimmed.
  CONFIG.set("zhipu_api_key", zhipu.toStdString());
  CONFIG.set("deepseek_api_key", deepseek.toStdString());
  const QString ammo = ammo_input->text().trimmed();
  const QString prompt = prompt_input->text().trimmed();
  // A blank path is no choice: the stored path stays and the field's emptiness is not saved.
  if (!ammo.isEmpty()) CONFIG.set("ammo_path", ammo.toStdString());
  if (!prompt.isEmpty()) CONFIG.set("prompt_path", prompt.toStdString());
  // The item data is the theme's key; an empty one, as with an empty combo box, leaves the theme
  // setting alone.
  const QString theme = theme_combo->currentData().toString();
  if (!theme.isEmpty()) set_theme_setting(theme);
  // CONFIG already holds the new values when the write fails. The dialog stays open and nothing
  // restarts, so pressing save again repeats the attempt.
  if (!save_config(CONFIG)) {
    MsgBox::warning(this, QStringLiteral("保存失败"),
                    QStringLiteral("配置文件写入失败！可能是被杀毒软件拦截了。\n\n请不要关闭软件，将澜帆加入白名单后重新点击保存。"));
    return;
  }
  MsgBox::info(this, QStringLiteral("重启生效"),
               QStringLiteral("设置已保存！\nAPI 等核心配置将在软件重启后全面接管。\n软件即将自动重启。"));
  // Reached only after a successful save, as the new process reads its settings from what was
  // stored.
  restart_program();
}

// Empties the edition settings after a confirmation and restarts. Text typed into the other fields
// is not taken along, since only _on_ok reads them.
void SettingsDialog::_reset_business_mode() {
  if (MsgBox::question(this, QStringLiteral("重置确认"),
                       QStringLiteral("确认要重新选择业务模式吗？\n\n🛡️ 您的【客户数据、聊天记录、弹药】绝对不会丢失。\n⚠️ "
                                      "但重置后，左侧树的分类会改变，所有老客户将被暂时移入【未分类】。\n\n软件即将重启，是否继续？")) !=
      QMessageBox::Yes)
    return;
  // The table holds settings alone; customer records are not touched by this loop.
  for (const auto& [key, empty] : reset_keys()) CONFIG.set(key, empty);
  (void)save_config(CONFIG);
  MsgBox::info(this, QStringLiteral("准备重启"), QStringLiteral("配置已重置，软件将自动重启进入引导页。"));
  restart_program();
}

// With no restart service set, the dialog simply closes as accepted.
void SettingsDialog::restart_program() {
  if (services_.restart) services_.restart();
  // Only a restart that did not end the process comes back here: the settings are saved.
  accept();
}

// open_web_url decides whether the address may be opened; a refusal is logged and the user sees no
// message.
void SettingsDialog::open_page(const QString& url) {
  if (!open_web_url(QUrl(url))) log_line(QStringLiteral("[打开网页失败] 仅支持 http/https 地址：") + url);
}

// Counts the entries of the current exhibition, not of the whole table. An error also gives 0, so
// callers cannot tell a failed query from an empty roster.
int SettingsDialog::_roster_count() {
  try {
    // Declared before the cursor, so it is destroyed after it and the connection is still held
    // while the row is read.
    ReadLease lease;
    qint64 n = 0;
    DbCursor cur = lease->execute(QStringLiteral("SELECT COUNT(*) FROM exhibitor_roster WHERE exhibition_name = ?"),
                                  {current_show()});
    const auto row = cur.fetchone();
    n = row ? (*row)[0].toLongLong() : 0;
    return static_cast<int>(n);
  } catch (const std::exception&) {
    return 0;
  }
}

// Runs the roster browser and then brings the label up to date. If 5 of 120 entries were removed,
// "已导入 120 家" becomes "已导入 115 家".
void SettingsDialog::_view_exhibitor_roster() {
  if (services_.view_roster) services_.view_roster(*this);
  // Entries removed in the browser show in the count at once; the word of an import that
  // runs or failed stays.
  if (!lbl_exhibitor_count) return;
  const QString shown = lbl_exhibitor_count->text();
  // The label's text is the state: only the two wordings of a finished count may be replaced. The
  // bare "已导入" of _on_import_finished passes as well, as the test looks at the beginning.
  if (!shown.startsWith(QStringLiteral("已导入")) && shown != QStringLiteral("未导入")) return;
  const int n = _roster_count();
  // An unchanged count leaves both text and colour alone.
  if (shown == roster_count_text(n)) return;
  lbl_exhibitor_count->setText(roster_count_text(n));
  // Going down to zero returns the label to grey; with entries left, the colour of a successful
  // import remains.
  if (!n) lbl_exhibitor_count->setStyleSheet(count_label_style(QStringLiteral("text_gray")));
}

// The service gets the dialog itself, so that it can show progress and deliver the result; without
// a service the button does nothing.
void SettingsDialog::_import_exhibitor_roster() {
  if (services_.import_roster) services_.import_roster(*this);
}

// Takes the status words of RosterImportResult. The label is updated before the message box, so it
// is already right behind the open box.
void SettingsDialog::_on_import_finished(const QString& status, const QString& msg) {
  if (status == QLatin1String("success")) {
    const int n = _roster_count();
    // The number comes from a fresh query and not from the message. Should that query give 0, the
    // label still says "已导入" instead of contradicting the success.
    lbl_exhibitor_count->setText(n ? roster_count_text(n) : QStringLiteral("已导入"));
    lbl_exhibitor_count->setStyleSheet(count_label_style(QStringLiteral("success_border")));
    MsgBox::info(this, QStringLiteral("导入成功"), msg);
  } else if (status == QLatin1String("empty")) {
    lbl_exhibitor_count->setText(QStringLiteral("未导入"));
    lbl_exhibitor_count->setStyleSheet(count_label_style(QStringLiteral("text_gray")));
    MsgBox::warning(this, QStringLiteral("提示"), msg);
  } else {
    // Covers "error" and every unknown status. "失败" is not among the texts _view_exhibitor_roster
    // replaces, so it survives a visit to the browser.
    lbl_exhibitor_count->setText(QStringLiteral("失败"));
    lbl_exhibitor_count->setStyleSheet(count_label_style(QStringLiteral("danger_border")));
    MsgBox::warning(this, QStringLiteral("失败"), msg);
  }
}

// ---------------------------------------------------------------- retired schedule cards

void SettingsDialog::_display_industry_schedule(const QString& industry_name) {
  // Without the list widget there is nowhere to draw, so the call is logged and dropped.
  if (!schedule_list) {
    log_line(QStringLiteral("[警告] UI 已废弃排期展示功能，拦截 _display_industry_schedule 调用"));
    return;
  }
  // Emptied before the lookup, so an unknown industry shows an empty list and not the cards of the
  // previous one.
  schedule_list->clear();
  // contains is also false when the JSON is not an object. Past this line the key exists, so the
  // index below finds it and inserts nothing.
  if (!_temp_industries || !_temp_industries->contains(industry_name.toStdString())) return;
  const ojson& records = (*_temp_industries)[industry_name.toStdString()];
  if (!records.is_array()) return;
  // Reads a field as text; a missing field, a value of another type or a record that is no object
  // gives an empty string, so an odd record still gets a card.
  const auto text_of = [](const ojson& rec, const char* key) {
    return rec.is_object() && rec.contains(key) && rec[key].is_string() ? QString::fromStdString(rec[key].get<std::string>())
                                                                         : QString();
  };
  for (const ojson& rec : records) {
    const QString name = text_of(rec, "name");
    const QString date = text_of(rec, "date");
    // A show without a recorded state counts as active; only an explicit false switches its card
    // off.
    const bool active = _temp_checked_states ? _temp_checked_states->value(name, true) : true;
    // Constructed with the list as parent, the item adds itself and belongs to the list.
    // setItemWidget below hands the card over in the same way.
    auto* item = new QListWidgetItem(schedule_list);
    auto* card_widget = new ScheduleCardWidget(name, date.isEmpty() ? QStringLiteral("日期待定") : date,
                                               text_of(rec, "venue"), active);
    connect(card_widget, &ScheduleCardWidget::status_changed, this, &SettingsDialog::_on_card_status_changed);
    connect(card_widget, &ScheduleCardWidget::data_edited, this, &SettingsDialog::_on_card_data_edited);
    connect(card_widget, &ScheduleCardWidget::deleted, this, &SettingsDialog::_on_card_deleted);
    // The item has no text of its own, so without this hint the row would not be given the card's
    // height.
    item->setSizeHint(card_widget->sizeHint());
    schedule_list->setItemWidget(item, card_widget);
  }
}

// Removes a show by name after a confirmation, from each industry that lists it and not just the
// displayed one.
void SettingsDialog::_on_card_deleted(const QString& name) {
  if (MsgBox::question(this, QStringLiteral("确认删除"),
                       QStringLiteral("确定要删除【") + name + QStringLiteral("】吗？\n删除后将不再参与雷达监控。")) !=
      QMessageBox::Yes)
    return;
  if (_temp_industries && _temp_industries->is_object()) {
    for (auto& [industry, records] : _temp_industries->items()) {
      if (!records.is_array()) continue;
      // The records to keep are collected in a new array in their old order, which avoids erasing
      // from the array being walked.
      ojson kept = ojson::array();
      for (const ojson& rec : records)
        if (!(rec.is_object() && rec.value("name", std::string()) == name.toStdString())) kept.push_back(rec);
      records = std::move(kept);
    }
  }
  // Forgetting the state means a show added later under the same name starts as active again.
  if (_temp_checked_states) _temp_checked_states->remove(name);
  // Empties the whole list; the remaining cards come back with the next
  // _display_industry_schedule.
  if (schedule_list) schedule_list->clear();
}

// The map is created at the first change. States are kept by name alone, so shows of the same name
// in two industries share one.
void SettingsDialog::_on_card_status_changed(const QString& name, bool is_active) {
  if (!_temp_checked_states) _temp_checked_states.emplace();
  _temp_checked_states->insert(name, is_active);
}

// Writes the edited date and venue into the records with that name; the name itself stays as it
// is.
void SettingsDialog::_on_card_data_edited(const QString& old_name, const QString& date, const QString& venue) {
  if (!_temp_industries || !_temp_industries->is_object()) return;
  for (auto& [industry, records] : _temp_industries->items()) {
    if (!records.is_array()) continue;
    for (ojson& rec : records) {
      if (rec.is_object() && rec.value("name", std::string()) == old_name.toStdString()) {
        rec["date"] = date.toStdString();
        rec["venue"] = venue.toStdString();
        // Leaves only the inner loop: the first match in each industry is changed, and the next
        // industry is searched too.
        break;
      }
    }
  }
}

}  // namespace vm
