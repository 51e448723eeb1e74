/*
 * Asks for the sales mode, then for the focus industries and, in project mode, for the markets,
 * all from one press of the next button. The cards only check radio buttons; _on_ok reads them and
 * runs the follow-up dialogs. The caller reads mode and focus_industries after acceptance, but the
 * project path also writes settings before that. A dismissed guide can therefore leave changed
 * settings behind, which ensure_edition undoes from its snapshot.
 */
#include "app/guide_dialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>

#include "core/error_text.h"
#include "widgets/click_frame.h"
#include "app/select_industry_dialog.h"
#include "app/select_markets_dialog.h"
#include "widgets/dialog_theme.h"
#include "widgets/msg_box.h"
#include "core/edition.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/themes.h"
#include "core/working_context.h"

namespace vm {
namespace {

// Tolerates a damaged setting: a value that is no array gives an empty list, and entries that are
// not strings are dropped, so ["A", 3, "B"] yields A and B.
QStringList json_string_list(const ojson& v) {
  QStringList out;
  if (v.is_array())
    for (const auto& x : v)
      if (x.is_string()) out << QString::fromStdString(x.get<std::string>());
  return out;
}

}  // namespace

GuideDialog::GuideDialog(QWidget* parent, std::function<void()> sync_qingke)
    : QDialog(parent), sync_qingke_(std::move(sync_qingke)) {
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("欢迎使用澜帆"));
  setFixedSize(560, 620);
  // Removes only the title bar's button; Escape still rejects the dialog, so callers must handle a
  // refusal.
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  const Theme& t = T();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(30, 30, 30, 30);
  lay->setSpacing(16);

  auto* head = new QLabel(QStringLiteral("选择您的销售模式"));
  head->setAlignment(Qt::AlignCenter);
  head->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: bold; color: ") + t["text_main"] + ";");
  lay->addWidget(head);
  auto* sub = new QLabel(QStringLiteral("系统将根据您的模式，为您定制底层数据与视图"));
  sub->setAlignment(Qt::AlignCenter);
  sub->setStyleSheet(QStringLiteral("font-size: 13px; color: ") + t["text_gray"] + ";");
  lay->addWidget(sub);
  lay->addSpacing(10);

  // Radio buttons exclude each other by themselves only under one parent. Each of these moves into
  // its own card, so the group is what keeps a single one checked.
  btn_group = new QButtonGroup(this);
  radio_proj = new QRadioButton();
  btn_group->addButton(radio_proj);
  lay->addWidget(create_card(radio_proj, QStringLiteral("垂直深耕模式（专为单行业连锁展设计）"),
                             QStringLiteral("单行业打透多城多国，深耕一个赛道。")));
  radio_ind = new QRadioButton();
  btn_group->addButton(radio_ind);
  lay->addWidget(create_card(radio_ind, QStringLiteral("矩阵跨界模式（专为多行业大展设计）"),
                             QStringLiteral("多行业绝对物理隔离，多国情报联动。")));
  radio_diy = new QRadioButton();
  btn_group->addButton(radio_diy);
  radio_diy->setEnabled(false);
  lay->addWidget(create_card(radio_diy, QStringLiteral("自由拼装模式（DIY 极简通用版） - 开发中"),
                             QStringLiteral("全行业通用配置，高度自由匹配。\n（注：该模式正在内测开发中，敬请期待！）")));
  lay->addStretch();

  auto* next = new QPushButton(QStringLiteral("下一步"));
  next->setObjectName(QStringLiteral("btn_next"));
  next->setFixedHeight(44);
  next->setCursor(Qt::PointingHandCursor);
  next->setStyleSheet(QStringLiteral("QPushButton { background: ") + t["primary"] +
                      QStringLiteral("; color: white; border: none; border-radius: 8px; font-size: 15px; "
                                     "font-weight: bold; } QPushButton:hover { background: ") +
                      t["primary_dark"] + QStringLiteral("; }"));
  connect(next, &QPushButton::clicked, this, &GuideDialog::_on_ok);
  lay->addWidget(next);
}

// The card's layout makes the card the parent of the radio button, so the pointer captured by the
// press handler lives as long as the card does. The group only refers to the button.
QFrame* GuideDialog::create_card(QRadioButton* radio_btn, const QString& title_text, const QString& desc_text) {
  const Theme& t = T();
  auto* card = new ClickFrame();
  card->setObjectName(QStringLiteral("mode_card"));
  card->setCursor(Qt::PointingHandCursor);
  // The selector names the object so that the border and background stay on the card; a bare
  // QFrame rule would also reach the labels, which are frames themselves.
  card->setStyleSheet(QStringLiteral("QFrame#mode_card { background: ") + t["bg_left"] +
                      QStringLiteral("; border-radius: 10px; border: 1px solid ") + t["border"] +
                      QStringLiteral("; } QFrame#mode_card:hover { border: 1px solid ") + t["primary"] +
                      QStringLiteral("; }"));
  auto* row = new QHBoxLayout(card);
  row->setContentsMargins(16, 14, 16, 14);
  radio_btn->setStyleSheet(QStringLiteral("QRadioButton::indicator { width: 18px; height: 18px; }"));
  row->addWidget(radio_btn);
  auto* col = new QVBoxLayout();
  col->setSpacing(6);
  auto* title = new QLabel(title_text);
  title->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: bold; color: ") + t["text_main"] + ";");
  auto* desc = new QLabel(desc_text);
  desc->setWordWrap(true);
  desc->setMinimumWidth(400);
  desc->setStyleSheet(QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + ";");
  col->addWidget(title);
  col->addWidget(desc);
  row->addLayout(col, 1);
  // A press anywhere on the card (its labels and a disabled button pass theirs on) checks its button.
  card->set_press_handler([radio_btn](QMouseEvent* e) {
    e->ignore();
    radio_btn->setChecked(true);
  });
  mode_cards << card;
  return card;
}

// Each early return leaves the guide open for another try, with mode and focus_industries holding
// the values of the last attempt. They count only once exec() has returned Accepted.
void GuideDialog::_on_ok() {
  mode = radio_proj->isChecked() ? QStringLiteral("project")
         : radio_ind->isChecked() ? QStringLiteral("industry")
                                  : QString();
  // Covers the third mode too: setChecked works on a disabled button, so a press on its card can
  // check it, and that choice has no mode text.
  if (mode.isEmpty()) {
    MsgBox::info(this, QStringLiteral("请先选择销售模式"), QStringLiteral("请先选择【垂直深耕模式】或【矩阵跨界模式】。"));
    return;
  }
  {
    // The block ends the industry dialog's life before the market dialog opens.
    SelectIndustryDialog ind(mode, this);
    if (ind.exec() != QDialog::Accepted) return;
    focus_industries = ind.get_selected();
  }
  // The industry path stores nothing here; ensure_edition saves its mode and industries after
  // acceptance.
  if (mode == QLatin1String("industry")) {
    log_line(QStringLiteral("[开户] 模式二：国家由排期自动识别，无需手动选"));
    accept();
    return;
  }
  try {
    // Mode, host company and industry are set first, so that the sync and current_show() below run
    // with the new choice in force.
    set_view_mode(QStringLiteral("project"));
    apply_mode_host_company(QStringLiteral("project"));
    if (!focus_industries.isEmpty()) set_current_industry(focus_industries.first());
    try {
      // The hook may be empty, and calling an empty std::function throws. A failed sync is only
      // logged, since schedules already in the settings may do.
      if (sync_qingke_) sync_qingke_();
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[开户] 排期读取失败，使用现有配置：") + error_text(e));
    }
    // Show, market list and schedules are read after the sync, so anything it has changed is seen
    // here.
    const QString candidate = current_show();
    const QStringList shows = json_string_list(CONFIG.get("exhibitions", ojson::array()));
    ojson schedules = CONFIG.get("exhibition_schedules", ojson::object());
    if (!schedules.is_object()) schedules = ojson::object();
    if (shows.isEmpty()) {
      MsgBox::info(this, QStringLiteral("没有可用排期"),
                   QStringLiteral("没有读到排期数据，请先检查排期文件或在主界面「＋ 新建展会」里手动添加市场。"));
      return;
    }
    // Stays unset unless the current show is among the available ones, so a show missing from the
    // list is never preselected.
    std::optional<QStringList> pre;
    if (!candidate.isEmpty() && shows.contains(candidate)) pre = QStringList{candidate};
    QStringList chosen;
    {
      SelectMarketsDialog markets(shows, pre, this, schedules);
      if (markets.exec() != QDialog::Accepted) return;
      chosen = markets.get_result();
    }
    if (chosen.isEmpty()) return;
    ojson list = ojson::array();
    for (const QString& c : chosen) list.push_back(c.toStdString());
    // The choice replaces the full list instead of marking entries in it: with A, B and C
    // available and A and C chosen, both settings become [A, C] and A becomes the current show.
    CONFIG.set("exhibitions", list);
    CONFIG.set("my_markets", list);
    CONFIG.set("temp_markets", ojson::object());
    set_current_show(chosen.first());
    save_config();
    log_line(QStringLiteral("[开户] 模式一市场已设：") + QStringLiteral("['") + chosen.join(QStringLiteral("', '")) +
             QStringLiteral("']"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[选市场失败] ") + error_text(e));
    // A failure keeps the guide open and skips accept(). Settings written up to that point remain
    // until another attempt overwrites them or the caller restores its snapshot.
    return;
  }
  accept();
}

}  // namespace vm
