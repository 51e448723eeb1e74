/*
 * Builds and drives the row of industry tabs in the top bar, and keeps the stored industry and
 * show in step with it. The setup works out the focus list, current industry and show from the
 * settings and the matrix dictionary, writes them back and creates one button per focus industry
 * plus an add button. A click on a tab stores the new industry first, empties the customer area,
 * and leaves loading the customers to a short timer. Adding an industry extends the stored list,
 * switches to the new entry and then rebuilds the row. Work on the rest of the window goes through
 * hooks, which may be unset.
 */
#include "customers/industry_tabs.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "customers/focus_industry.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/industry_match.h"
#include "widgets/choice_dialog.h"
#include "widgets/msg_box.h"

namespace vm {

namespace {

QString err(const std::exception& e) { return error_text(e); }

// The counterpart of settings_text_list: writes the names as a JSON array of UTF-8 strings, the
// form that function reads back.
ojson json_list(const QStringList& list) {
  ojson out = ojson::array();
  for (const QString& s : list) out.push_back(to_utf8(s));
  return out;
}

// The order of the keys matters: matrix_settings takes the first two as the default focus list.
QStringList industry_keys() {
  QStringList out;
  const ojson industries = matrix_industries();
  for (auto k = industries.begin(); k != industries.end(); ++k) out << from_utf8(k.key());
  return out;
}

// The resting tab already has a transparent 3px bottom border, so checking it only colours the
// line and does not change the border's height.
QString tab_sheet() {
  const Theme& t = T();
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: none; border-bottom: 3px solid transparent; "
             "padding: 4px 0px; font-size: 14px; font-weight: 500; }"
             "QPushButton:hover { color: %2; }"
             "QPushButton:checked { color: %3; border-bottom: 3px solid %3; font-weight: bold; }")
      .arg(t["text_gray"], t["text_main"], t["primary"]);
}

QString plus_sheet() {
  const Theme& t = T();
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: none; font-size: 16px; font-weight: bold; "
             "padding: 0; }"
             "QPushButton:hover { color: %2; }")
      .arg(t["text_gray"], t["primary"]);
}

}  // namespace

// A value that is not an array gives an empty list, and items that are not strings are skipped:
// ["Pumps", 3, "Valves"] gives Pumps and Valves. Empty strings are kept, so callers that can't use
// them must filter.
QStringList settings_text_list(const char* key) {
  const ojson v = CONFIG.get(key, ojson::array());
  QStringList out;
  if (!v.is_array()) return out;
  for (const ojson& x : v)
    if (x.is_string()) out << from_utf8(x.get<std::string>());
  return out;
}

// Qt buttons take a single "&" as a shortcut marker and don't show it. Doubling it keeps the name
// intact: "R&D" is passed as "R&&D" and appears as "R&D".
QString button_text(const QString& plain) {
  QString s = plain;
  return s.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

IndustryTabs::IndustryTabs(CustomerId& current_customer_id, QHash<QString, qint64>& last_cid_by_industry,
                           IndustryTabWidgets w, QObject* parent)
    : QObject(parent),
      current_customer_id_(current_customer_id),
      last_cid_by_industry_(last_cid_by_industry),
      window_(w.window),
      top_bar_layout_(w.top_bar_layout),
      top_title_label_(w.top_title_label),
      cmb_view_mode_(w.cmb_view_mode),
      customer_widget_(w.customer_widget),
      intel_widget_(w.intel_widget),
      btn_mode_customer_(w.btn_mode_customer),
      btn_mode_intel_(w.btn_mode_intel),
      mode_group_(w.mode_group),
      top_customer_label_(w.top_customer_label),
      next_bar_(w._next_bar) {}

// Cuts bracketed remarks wherever they stand, not just at the end: "Pumps (A) (B)" becomes
// "Pumps". A name that is only a remark, such as "(A)", would leave a blank tab, so the raw name
// is returned instead.
QString IndustryTabs::tab_display_name(const QString& raw_name) {
  static const QRegularExpression note = uregex(QStringLiteral("\\s*\\(.*?\\)"));
  QString s = raw_name;
  s.remove(note);
  s = py_strip(s);
  return s.isEmpty() ? raw_name : s;
}

// May run again while a row exists, as it does after an industry is added: the old row is then
// replaced. Without dictionary keys it warns and returns before touching widgets or settings.
void IndustryTabs::_setup_matrix_mode_ui() {
  log_line(QStringLiteral("[模式二启动] 正在加载行业矩阵字典与专属界面..."));
  const QStringList industries = industry_keys();
  if (industries.isEmpty()) {
    MsgBox::warning(window_, QStringLiteral("字典缺失"),
                    QStringLiteral("当前模式的行业字典没有加载成功。\n请重新选择销售模式，或联系技术支持。"));
    return;
  }
  if (cmb_view_mode_) cmb_view_mode_->hide();
  if (customer_widget_) customer_widget_->show();
  if (intel_widget_) intel_widget_->hide();
  if (btn_mode_customer_) btn_mode_customer_->setChecked(true);
  if (btn_mode_intel_) btn_mode_intel_->setChecked(false);

  // The old row is taken out and hidden at once, but freed only later: when an industry is added,
  // this runs inside the click of that row's own "＋" button, which must outlive its signal.
  if (matrix_tabs_container) {
    if (top_bar_layout_) top_bar_layout_->removeWidget(matrix_tabs_container);
    matrix_tabs_container->hide();
    matrix_tabs_container->deleteLater();
  }
  auto* container = new QWidget();
  container->setObjectName(QStringLiteral("matrix_tabs_container"));
  container->setStyleSheet(QStringLiteral("background: transparent; margin-left: 16px;"));
  auto* layout = new QHBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(20);
  matrix_tabs_container = container;
  matrix_tabs_layout = layout;
  if (top_bar_layout_) {
    // The row goes right after the title: title at 0 puts it at 1. When the title is absent or not
    // in this layout, it goes to index 1.
    const int title = top_title_label_ ? top_bar_layout_->indexOf(top_title_label_.data()) : -1;
    top_bar_layout_->insertWidget(title < 0 ? 1 : title + 1, container);
  }

  // The result is empty only when there are no industry keys, which the check at the top has ruled
  // out.
  const MatrixSettings settled = *matrix_settings();
  const QStringList& focus = settled.focus;
  const QString& current = settled.current_industry;
  // The default focus list is stored only when the settings hold none, so a list already chosen is
  // left as it is.
  if (settings_text_list("focus_industries").isEmpty()) CONFIG.set("focus_industries", json_list(focus));
  set_current_industry(current);
  if (settled.current_exhibition) set_current_show(*settled.current_exhibition);

  const QString sheet = tab_sheet();
  // The label is shortened and escaped, so it can't identify the industry. The raw name travels in
  // the property, which _paint_industry_tab compares, and in the click handler's capture.
  for (const QString& raw : std::as_const(focus)) {
    auto* tab = new QPushButton(button_text(tab_display_name(raw)));
    tab->setProperty("raw_name", raw);
    tab->setCheckable(true);
    tab->setChecked(raw == current);
    tab->setCursor(Qt::PointingHandCursor);
    tab->setStyleSheet(sheet);
    connect(tab, &QPushButton::clicked, this, [this, raw](bool) { _on_matrix_industry_switched(raw); });
    layout->addWidget(tab);
  }
  auto* plus = new QPushButton(QStringLiteral("＋"));
  plus->setCursor(Qt::PointingHandCursor);
  plus->setFixedSize(24, 24);
  plus->setToolTip(QStringLiteral("添加其他行业"));
  plus->setStyleSheet(plus_sheet());
  connect(plus, &QPushButton::clicked, this, [this] { _on_add_matrix_industry(); });
  layout->addWidget(plus);

  if (hooks._refresh_matrix_tree) hooks._refresh_matrix_tree(QString());
}

namespace {
// Walks batches, then their countries, and returns the first non-empty exhibition name in
// dictionary order. Entries of an unexpected type are skipped, so one malformed batch does not
// hide a name in a later one.
std::optional<QString> first_named_exhibition() {
  const DictSnapshot dict = MATRIX_DICT();
  if (!dict || !dict->is_object()) return std::nullopt;
  const auto batches = dict->find("exhibition_batches");
  if (batches == dict->end() || !batches->is_array()) return std::nullopt;
  for (const ojson& batch : *batches) {
    if (!batch.is_object()) continue;
    const auto countries = batch.find("countries");
    if (countries == batch.end() || !countries->is_array()) continue;
    for (const ojson& entry : *countries) {
      if (!entry.is_object()) continue;
      const auto name = entry.find("exhibition_name");
      if (name != entry.end() && name->is_string() && !name->get<std::string>().empty())
        return from_utf8(name->get<std::string>());
    }
  }
  return std::nullopt;
}
}  // namespace

// Works out consistent values and leaves storing them to the caller. With keys A, B, C and no
// stored focus list, the focus is A and B; if the current industry is C, it is not among them and
// becomes A.
std::optional<IndustryTabs::MatrixSettings> IndustryTabs::matrix_settings() {
  const QStringList industries = industry_keys();
  if (industries.isEmpty()) return std::nullopt;
  MatrixSettings m;
  m.focus = settings_text_list("focus_industries");
  // With a single key, mid returns just that one. The list can't be empty after this, which the
  // calls to first() below rely on.
  if (m.focus.isEmpty()) m.focus = industries.mid(0, 2);
  m.current_industry = current_industry(m.focus.first());
  if (!m.focus.contains(m.current_industry)) m.current_industry = m.focus.first();
  m.current_exhibition = first_named_exhibition();
  return m;
}

// The industry passed in plays no part. When the dictionary names no exhibition, the current show
// stays.
void IndustryTabs::_reset_matrix_current_exhibition(const QString&) {
  if (const std::optional<QString> name = first_named_exhibition()) set_current_show(*name);
}

QString IndustryTabs::_resolve_focus_industry(const QString& raw) {
  QStringList focus;
  for (const QString& f : settings_text_list("focus_industries"))
    if (!f.isEmpty()) focus << f;
  // The vm:: prefix is needed: inside the class, the plain name finds this one-argument member and
  // hides the free function.
  return vm::_resolve_focus_industry(py_strip(raw), focus);
}

// Sets the checked state of the whole row, since the tabs are checkable but not exclusive.
// Clicking the tab already checked would toggle it off; this turns it back on. A name without a
// tab leaves the row unchecked.
void IndustryTabs::_paint_industry_tab(const QString& industry_name) {
  if (!matrix_tabs_layout) return;
  try {
    for (int i = 0; i < matrix_tabs_layout->count(); ++i) {
      auto* b = qobject_cast<QAbstractButton*>(matrix_tabs_layout->itemAt(i)->widget());
      // The isValid test keeps the "＋" button, which has no raw_name, from matching an empty
      // industry name.
      if (b) b->setChecked(b->property("raw_name").toString() == industry_name && b->property("raw_name").isValid());
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户上下文跟随] Tab 高亮失败：") + err(e));
  }
}

// The industry is stored before anything else because the delayed load below compares against it.
void IndustryTabs::_on_matrix_industry_switched(const QString& industry_name) {
  set_current_industry(industry_name);
  _paint_industry_tab(industry_name);
  // Changing the button with setChecked emits no clicked signal, so the mode hook is called
  // directly.
  if (mode_group_ && mode_group_->checkedId() == 1) {
    if (btn_mode_customer_) btn_mode_customer_->setChecked(true);
    if (hooks._on_mode_changed) hooks._on_mode_changed(0);
  }
  // The old customer is dropped now rather than in the timer, so that it does not stay current
  // under the new industry during the delay.
  set_customer(current_customer_id_, QVariant());
  if (top_customer_label_) top_customer_label_->setText(QString());
  if (hooks._clear_profile) hooks._clear_profile();
  if (next_bar_) next_bar_->hide();
  if (hooks._show_welcome) hooks._show_welcome();

  // Quick switches load only where the user ends up: going to B and then C within the delay, B's
  // timer finds C current and returns. With this object as context, the timer does not fire after
  // its destruction.
  QTimer::singleShot(timings().ctx_tab_lazy_load, this, [this, industry_name] {
    if (current_industry() != industry_name) return;  // a later switch took over
    const auto it = last_cid_by_industry_.constFind(industry_name);
    if (it != last_cid_by_industry_.constEnd()) {
      if (hooks._refresh_all_ui) hooks._refresh_all_ui(CustomerId(*it), RefreshAllOptions{});
      return;
    }
    // No customer is remembered for this industry. The welcome and profile hooks ran before the
    // delay, and run again here so that they come after the refresh.
    if (hooks._refresh_all_ui) hooks._refresh_all_ui(NO_CUSTOMER, RefreshAllOptions{});
    if (hooks._show_welcome) hooks._show_welcome();
    if (hooks._clear_profile) hooks._clear_profile();
  });
  if (hooks.schedule_tab_switch_save) hooks.schedule_tab_switch_save();
  if (hooks.start_daily_intel)
    hooks.start_daily_intel(current_show(), current_industry());
}

// Below two stored industries it goes straight to the choice, at two it asks about the cost first,
// and from three on it refuses. Cancelling at any step leaves the settings unchanged.
void IndustryTabs::_on_add_matrix_industry() {
  const ojson industries = matrix_industries();
  QStringList focus = settings_text_list("focus_industries");
  if (focus.size() >= 3) {
    MsgBox::info(window_, QStringLiteral("行业已满"),
                 QStringLiteral("最多保留 3 个行业（1 主 1 副，第 3 个仅建议临时加）。\n\n"
                                "行业越多，雷达每天要搜的战役越多，API 费用越高。"));
    return;
  }
  if (focus.size() == 2 &&
      MsgBox::question(window_, QStringLiteral("费用提醒"),
                       QStringLiteral("再加一个行业，顶部会有 3 个行业。\n\n雷达每天会为每个行业分别跑搜索，"
                                      "API 费用会明显增加。\n\n确定继续吗？"),
                       QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return;
  // A key that files under an industry on the bar is that industry under its other
  // spelling (the start guide stores the name, the dictionary holds the key): not offered.
  const FocusIndustryMatch on_bar(focus, industries);
  QStringList available;
  for (auto it = industries.begin(); it != industries.end(); ++it)
    if (const QString key = from_utf8(it.key()); on_bar.focus_of(key) < 0) available << key;
  if (available.isEmpty()) {
    MsgBox::info(window_, QStringLiteral("提示"), QStringLiteral("所有行业都已经在顶部展示了。"));
    return;
  }
  ChoiceDialog dlg(QStringLiteral("新增行业"), QStringLiteral("请选择要添加到顶部的行业："), available, QString(), window_);
  if (dlg.exec() != QDialog::Accepted) return;
  const QString chosen = dlg.get_value();
  if (chosen.isEmpty()) return;
  // The order counts. The extended list is stored first, because matrix_settings falls back to the
  // first focus industry when the current one is not listed. The switch then makes the new
  // industry current, and the rebuild creates its tab already checked.
  focus << chosen;
  CONFIG.set("focus_industries", json_list(focus));
  save_config(CONFIG);
  _on_matrix_industry_switched(chosen);
  _setup_matrix_mode_ui();
}

}  // namespace vm
