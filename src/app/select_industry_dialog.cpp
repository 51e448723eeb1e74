/*
 * Shows a picker of clickable cards, one for each entry of the mode's list, and keeps the choice
 * in selected_states, in list order. A press goes to press_entry, which changes the states,
 * redraws the circles from them and has check_selection enable the button only while something is
 * chosen. Project mode holds one entry at a time; otherwise each entry is switched on its own. The
 * caller reads the result with get_selected.
 */
#include "app/select_industry_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/click_frame.h"
#include "widgets/dialog_theme.h"
#include "core/themes.h"

namespace vm {

// The radius of 9 px is half the circle label's fixed side of 18 px, which makes it round; the two
// numbers must change together. The thick border around a white middle gives the look of a checked
// radio button.
QString picker_circle_style(bool selected) {
  const Theme& t = T();
  if (selected)
    return QStringLiteral("border-radius: 9px; border: 5px solid ") + t["primary"] +
           QStringLiteral("; background: white;");
  return QStringLiteral("border-radius: 9px; border: 1px solid ") + t["text_gray"] +
         QStringLiteral("; background: transparent;");
}

QString picker_ok_style(bool enabled) {
  const Theme& t = T();
  if (enabled)
    return QStringLiteral("QPushButton { background: ") + t["primary"] +
           QStringLiteral("; color: white; border-radius: 6px; font-weight: bold; font-size: 15px; border: none; } "
                          "QPushButton:hover { background: ") +
           t["primary_dark"] + QStringLiteral("; }");
  return QStringLiteral("QPushButton { background: ") + t["border"] + QStringLiteral("; color: ") + t["text_light"] +
         QStringLiteral("; border-radius: 6px; font-weight: bold; font-size: 15px; border: none; }");
}

// The #card selector keeps border and background off the labels inside: QLabel derives from
// QFrame, so a plain QFrame rule would frame them as well.
QString picker_card_style() {
  const Theme& t = T();
  return QStringLiteral("QFrame#card { background: ") + t["bg_left"] + QStringLiteral("; border: 1px solid ") +
         t["border"] + QStringLiteral("; border-radius: 10px; } QFrame#card:hover { border: 1px solid ") +
         t["primary"] + QStringLiteral("; background: ") + t["primary_light"] + QStringLiteral("; }");
}

// An entry's text is its label, its key in circle_labels and cards, and the value get_selected
// hands out. Texts must therefore be unique within a list, and rewording one changes what callers
// receive.
QStringList SelectIndustryDialog::industry_entries() {
  return {QStringLiteral("工业机械"),   QStringLiteral("建材家装"), QStringLiteral("家居礼品"),
          QStringLiteral("软装家具"),   QStringLiteral("家电3C"),   QStringLiteral("纺织服装"),
          QStringLiteral("电力新能源"), QStringLiteral("孕婴童"),   QStringLiteral("宠物用品"),
          QStringLiteral("舞台音响"),   QStringLiteral("教育体育装备")};
}

QStringList SelectIndustryDialog::project_entries() {
  return {QStringLiteral("居博会（建材家居）"), QStringLiteral("青机展（工业机床）"),
          QStringLiteral("青食展（食材餐饮）"), QStringLiteral("青车展（汽车汽配）")};
}

SelectIndustryDialog::SelectIndustryDialog(const QString& mode_, QWidget* parent) : QDialog(parent), mode(mode_) {
  apply_dialog_theme(this);
  is_single_choice = mode == QLatin1String("project");
  setWindowTitle(QStringLiteral("选择业务行业"));
  setFixedSize(480, 560);
  const Theme& t = T();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 24, 24, 24);
  lay->setSpacing(12);

  auto* title = new QLabel(is_single_choice ? QStringLiteral("请勾选您要操盘的行业（单选）")
                                            : QStringLiteral("请勾选您要操盘的行业（可多选）"));
  title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: ") + t["text_main"] + ";");
  lay->addWidget(title);
  auto* sub = new QLabel(is_single_choice ? QStringLiteral("单行业深耕，客户数据全域互通")
                                          : QStringLiteral("不同的行业将在顶部生成独立的物理隔离 Tab"));
  sub->setStyleSheet(QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + "; margin-bottom: 8px;");
  lay->addWidget(sub);

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  // Only the bar is hidden; the wheel still scrolls. That is needed: eleven cards of at least 42
  // px (18 px circle, 12 px margin above and below) with ten 8 px gaps take 542 px, more than the
  // 560 px dialog leaves them.
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: transparent; }"));
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("content"));
  content->setStyleSheet(QStringLiteral("QWidget#content { background: transparent; }"));
  auto* c_lay = new QVBoxLayout(content);
  c_lay->setContentsMargins(0, 0, 0, 0);
  c_lay->setSpacing(8);

  // The list hangs on "industry" and the single choice on "project", so any other mode string
  // would show the project entries with multiple choice.
  const QStringList entries = mode == QLatin1String("industry") ? industry_entries() : project_entries();
  for (const QString& ind : entries) {
    selected_states.emplace_back(ind, false);
    auto* card = new ClickFrame();
    card->setObjectName(QStringLiteral("card"));
    card->setCursor(Qt::PointingHandCursor);
    card->setStyleSheet(picker_card_style());
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(12);
    auto* circle = new QLabel();
    circle->setFixedSize(18, 18);
    circle->setStyleSheet(picker_circle_style(false));
    auto* text = new QLabel(ind);
    text->setCursor(Qt::PointingHandCursor);
    text->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 500; color: ") + t["text_main"] +
                        QStringLiteral("; background: transparent; border: none;"));
    row->addWidget(circle);
    row->addWidget(text, 1);
    c_lay->addWidget(card);
    circle_labels.insert(ind, circle);
    cards.insert(ind, card);
    // The labels pass their presses on to the card, so a press acts once wherever it lands.
    card->set_press_handler([this, ind](QMouseEvent* e) {
      // `ind` is captured by value, since the loop variable refers into the local list, which is
      // gone when a press arrives.
      press_entry(ind, e->button());
      e->accept();
    });
  }
  // Takes up the spare height, so the four project cards stay together at the top.
  c_lay->addStretch();
  scroll->setWidget(content);
  lay->addWidget(scroll);

  btn_ok = new QPushButton(QStringLiteral("下一步"));
  btn_ok->setFixedHeight(44);
  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
  lay->addWidget(btn_ok);

  // The first entry starts out chosen, so the button can be used at once. check_selection comes
  // last because it needs both this state and the button.
  if (!selected_states.empty()) {
    selected_states.front().second = true;
    _update_circle_style(selected_states.front().first);
  }
  check_selection();
}

bool& SelectIndustryDialog::state_of(const QString& name) {
  for (auto& [k, v] : selected_states)
    if (k == name) return v;
  // An unknown name gets a reference to a spare flag, reset on each call, so writing to it changes
  // no entry and is not remembered.
  static bool none = false;
  none = false;
  return none;
}

void SelectIndustryDialog::press_entry(const QString& target_ind, Qt::MouseButton button) {
  if (button != Qt::LeftButton) return;
  if (is_single_choice) {
    // All entries are cleared before the pressed one is set, so pressing the chosen entry again
    // leaves it chosen and the single choice never becomes empty.
    for (auto& [k, v] : selected_states) {
      v = false;
      _update_circle_style(k);
    }
    state_of(target_ind) = true;
  } else {
    bool& s = state_of(target_ind);
    // Here a second press takes the entry back; with the last one gone, check_selection disables
    // the button.
    s = !s;
  }
  _update_circle_style(target_ind);
  check_selection();
}

void SelectIndustryDialog::_update_circle_style(const QString& ind_name) {
  if (QLabel* c = circle_labels.value(ind_name)) c->setStyleSheet(picker_circle_style(state_of(ind_name)));
}

void SelectIndustryDialog::check_selection() {
  if (!btn_ok) return;
  bool any = false;
  for (const auto& [k, v] : selected_states) any = any || v;
  btn_ok->setEnabled(any);
  btn_ok->setStyleSheet(picker_ok_style(any));
}

// The order is that of the list, not of the presses: choosing the third entry and then the first
// gives first, third. The preselected entry is returned after a cancel too, so callers have to
// look at the dialog's result first.
QStringList SelectIndustryDialog::get_selected() const {
  QStringList out;
  for (const auto& [k, v] : selected_states)
    if (v) out << k;
  return out;
}

}  // namespace vm
