#include "app/select_markets_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "widgets/click_frame.h"
#include "app/select_industry_dialog.h"
#include "widgets/dialog_theme.h"
#include "widgets/simple_input_dialog.h"
#include "core/text.h"
#include "core/themes.h"

namespace vm {
namespace {

QString json_as_text(const ojson& v) {
  if (v.is_null()) return {};
  if (v.is_string()) return QString::fromStdString(v.get<std::string>());
  return QString::fromStdString(v.dump());
}

}  // namespace

SelectMarketsDialog::SelectMarketsDialog(const QStringList& markets, const std::optional<QStringList>& selected,
                                         QWidget* parent, const std::optional<ojson>& schedules)
    : QDialog(parent) {
  apply_dialog_theme(this);
  setWindowTitle(QStringLiteral("选择市场"));
  setFixedSize(480, 560);
  if (schedules && schedules->is_object()) _schedules = *schedules;
  const ojson pending = CONFIG.get("exhibition_pending", ojson::array());
  if (pending.is_array())
    for (const auto& p : pending)
      if (p.is_string()) _pending.insert(QString::fromStdString(p.get<std::string>()));
  for (const QString& m : markets)
    if (!m.isEmpty()) _markets << m;
  if (selected && !selected->isEmpty()) {
    for (const QString& s : *selected) _sel.insert(s);
  } else if (!_markets.isEmpty()) {
    _sel.insert(_markets.first());
  }

  const Theme& t = T();
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 24, 24, 24);
  lay->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("请勾选您要做的市场（可多选）"));
  title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: ") + t["text_main"] + ";");
  lay->addWidget(title);
  auto* sub = new QLabel(QStringLiteral("档期取自官方排期；标「待公布」的暂不参与情报推送"));
  sub->setStyleSheet(QStringLiteral("font-size: 12px; color: ") + t["text_gray"] + "; margin-bottom: 8px;");
  lay->addWidget(sub);

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: transparent; }"));
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("content"));
  content->setStyleSheet(QStringLiteral("QWidget#content { background: transparent; }"));
  _c_lay = new QVBoxLayout(content);
  _c_lay->setContentsMargins(0, 0, 0, 0);
  _c_lay->setSpacing(8);
  scroll->setWidget(content);
  lay->addWidget(scroll, 1);

  _add_link = new QPushButton(QStringLiteral("＋ 我还有一个市场要加"));
  _add_link->setCursor(Qt::PointingHandCursor);
  _add_link->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: ") +
                           t["primary"] +
                           QStringLiteral("; font-size: 12px; text-align: left; padding: 0px; } "
                                          "QPushButton:hover { color: ") +
                           t["primary_dark"] + QStringLiteral("; background: transparent; }"));
  connect(_add_link, &QPushButton::clicked, this, &SelectMarketsDialog::_add_market);
  lay->addWidget(_add_link);

  btn_ok = new QPushButton(QStringLiteral("开启澜帆"));
  btn_ok->setFixedHeight(44);
  connect(btn_ok, &QPushButton::clicked, this, &SelectMarketsDialog::_on_ok);
  lay->addWidget(btn_ok);
  _rebuild();
}

QString SelectMarketsDialog::date_line_text(const QString& name) const {
  const std::string key = name.toStdString();
  const QString date = _schedules.contains(key) ? json_as_text(_schedules[key]) : QString();
  if (date.isEmpty()) return {};
  const bool pending = _pending.contains(name) || date.contains(QStringLiteral("待"));
  return pending ? date + QStringLiteral("\u3000\u00B7\u3000档期待公布") : date;
}

QWidget* SelectMarketsDialog::_make_card(const QString& name) {
  const Theme& t = T();
  auto* card = new ClickFrame();
  card->setObjectName(QStringLiteral("card"));
  card->setCursor(Qt::PointingHandCursor);
  card->setStyleSheet(picker_card_style());
  auto* v = new QVBoxLayout(card);
  v->setContentsMargins(16, 10, 16, 10);
  v->setSpacing(2);
  auto* top = new QHBoxLayout();
  top->setSpacing(12);
  auto* circle = new QLabel();
  circle->setFixedSize(18, 18);
  circle->setStyleSheet(picker_circle_style(false));
  auto* lbl = new QLabel(name);
  lbl->setTextFormat(Qt::PlainText);
  lbl->setCursor(Qt::PointingHandCursor);
  lbl->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 500; color: ") + t["text_main"] +
                     QStringLiteral("; background: transparent; border: none;"));
  top->addWidget(circle);
  top->addWidget(lbl, 1);
  v->addLayout(top);
  const QString date = date_line_text(name);
  if (!date.isEmpty()) {
    auto* d = new QLabel(date);
    d->setObjectName(QStringLiteral("date_line"));
    d->setTextFormat(Qt::PlainText);
    d->setStyleSheet(QStringLiteral("font-size: 11px; color: ") + t["text_light"] +
                     QStringLiteral("; margin-left: 30px; background: transparent; border: none;"));
    v->addWidget(d);
  }
  circle_labels.insert(name, circle);
  cards.insert(name, card);
  card->set_press_handler([this, name](QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
      _toggle(name);
      e->accept();
    }
  });
  card->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(card, &QWidget::customContextMenuRequested, this, [this, name](const QPoint& pos) { _row_menu(name, pos); });
  return card;
}

void SelectMarketsDialog::_toggle(const QString& name) {
  if (_sel.contains(name)) _sel.remove(name);
  else _sel.insert(name);
  _refresh();
}

void SelectMarketsDialog::_refresh() {
  for (auto it = circle_labels.cbegin(); it != circle_labels.cend(); ++it)
    it.value()->setStyleSheet(picker_circle_style(_sel.contains(it.key())));
  const bool any = !_sel.isEmpty();
  btn_ok->setEnabled(any);
  btn_ok->setStyleSheet(picker_ok_style(any));
}

void SelectMarketsDialog::_rebuild() {
  while (QLayoutItem* item = _c_lay->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  circle_labels.clear();
  cards.clear();
  for (const QString& m : _markets) _c_lay->addWidget(_make_card(m));
  _c_lay->addStretch();
  _refresh();
}

void SelectMarketsDialog::_row_menu(const QString& name, const QPoint& pos) {
  const Theme& t = T();
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->setStyleSheet(QStringLiteral("QMenu { background: ") + t["bg_main"] + QStringLiteral("; border: 1px solid ") +
                      t["border"] + QStringLiteral("; } QMenu::item { padding: 6px 18px; font-size: 12px; color: ") +
                      t["text_main"] + QStringLiteral("; } QMenu::item:selected { background: ") +
                      t["primary_light"] + QStringLiteral("; }"));
  QAction* remove = menu->addAction(QStringLiteral("从这个列表移除"));
  connect(remove, &QAction::triggered, this, [this, name] { _remove_market(name); });
  QWidget* card = cards.value(name);
  menu->exec(card ? card->mapToGlobal(pos) : mapToGlobal(pos));
}

void SelectMarketsDialog::_add_market() {
  SimpleInputDialog dlg(QStringLiteral("新增市场"), QStringLiteral("城市/国家 + 展会名（可带日期）："), QString(), this);
  if (dlg.exec() != QDialog::Accepted) return;
  const QString name = py_strip(dlg.get_value());
  if (name.isEmpty() || _markets.contains(name)) return;
  _markets << name;
  _sel.insert(name);
  _rebuild();
}

void SelectMarketsDialog::_remove_market(const QString& name) {
  _markets.removeOne(name);
  _sel.remove(name);
  _rebuild();
}

void SelectMarketsDialog::_on_ok() {
  if (_sel.isEmpty()) return;
  accept();
}

QStringList SelectMarketsDialog::get_result() const {
  QStringList out;
  for (const QString& m : _markets)
    if (_sel.contains(m)) out << m;
  return out;
}

}  // namespace vm
