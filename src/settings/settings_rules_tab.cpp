// The settings dialog's tab of learned style rules: the list of rule cards, the hidden
// rules and the rule actions. Each action writes at once and redraws only the list and
// its summary, so unsaved edits in the other tabs stay.
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <exception>

#include "core/error_text.h"
#include "core/log.h"
#include "core/themes.h"
#include "settings/settings_dialog.h"
#include "settings/style_rule_store.h"
#include "widgets/msg_box.h"
#include "widgets/toast_widget.h"

namespace vm {
namespace {

void toast(QWidget* over, const QString& text) { (new ToastWidget(text, over))->show_toast(); }

// After a rule action: a list that cannot be read again keeps what it showed.
void reload_rules(SettingsDialog& dlg) {
  try {
    // Callers reach this from Qt slots, and Qt does not support an exception that leaves a slot,
    // so a failed read ends here in the log. The action itself is already written by then.
    dlg._load_rules();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[读取规则失败] ") + error_text(e));
  }
}

// The tag's look by dimension: the property value the list's sheet selects on.
const char* tag_kind(const QString& dimension) {
  // The returned words must equal the kinds in rule_card_sheet's table: a word that is missing
  // there matches no selector, and the tag loses its colours.
  if (dimension == QStringLiteral("意图")) return "intent";
  if (dimension == QStringLiteral("表达")) return "wording";
  if (dimension == QStringLiteral("专业")) return "expertise";
  // Any other dimension, an empty one included, takes this look.
  return "pitfall";
}

// The looks of every rule card, set once on the list: one sheet for hundreds of cards is
// parsed once, where a sheet per widget would be parsed for each of them.
QString rule_card_sheet(const Theme& t) {
  // The selectors find widgets by the object names and the "kind" and "active" properties that
  // rule_card sets. A name changed in one place must change in the other, or the card falls back
  // to unstyled widgets.
  QString s = QStringLiteral("QFrame#rule_card { background-color: %1; border: 1px solid %2; border-radius: 8px; }\n")
                  .arg(t["bg_left"], t["border"]);
  // Each row pairs a kind with two theme keys: first the text colour, then the background.
  const std::pair<const char*, std::pair<const char*, const char*>> tags[] = {
      {"intent", {"primary", "primary_light"}},
      {"wording", {"warn_border", "warn_bg"}},
      {"expertise", {"success_border", "success_bg"}},
      {"pitfall", {"danger_border", "danger_bg"}}};
  // For "intent" this adds a block for QLabel#rule_tag[kind="intent"], with t["primary"] as its
  // text colour and t["primary_light"] as its background.
  for (const auto& [kind, colours] : tags)
    s += QStringLiteral("QLabel#rule_tag[kind=\"%1\"] { color: %2; background: %3; border-radius: 4px; padding: 2px 6px; "
                        "font-size: 12px; font-weight: bold; }\n")
             .arg(QLatin1String(kind), t[QLatin1String(colours.first)], t[QLatin1String(colours.second)]);
  // The sheet compares the bool property as the text "true". The second selector is the more
  // specific one and wins for an active rule, so rules that are off or waiting keep the lighter
  // colour.
  s += QStringLiteral("QLabel#rule_text { color: %1; font-size: 13px; line-height: 1.5; border: none; background: transparent; }\n"
                      "QLabel#rule_text[active=\"true\"] { color: %2; }\n")
           .arg(t["text_light"], t["text_main"]);
  // ⚪ is drawn as text by default, a speck beside 🟢 and 🟡: the emoji font draws all three alike.
  s += QStringLiteral("QPushButton#rule_toggle { background: transparent; border: none; font-size: 14px; padding: 0; "
                      "min-width: 0px; font-family: \"Noto Color Emoji\"; }\n"
                      "QPushButton#rule_toggle:hover { color: %1; }\n"
                      "QPushButton#rule_del { background: transparent; color: %2; border: none; font-size: 16px; "
                      "font-weight: bold; padding: 0; min-width: 0px; }\n"
                      "QPushButton#rule_del:hover { color: %3; }\n")
           .arg(t["primary"], t["text_light"], t["danger_border"]);
  return s;
}

}  // namespace

// Builds the widgets and their connections but reads no rules: the list stays empty until
// _load_rules runs. The tabs widget must exist before the call, since the finished page is added
// to it at the end.
void SettingsDialog::build_rules_tab() {
  const Theme& t = T();
  auto* tab_rule = new QWidget();
  auto* rule_layout = new QVBoxLayout(tab_rule);
  rule_layout->setContentsMargins(24, 24, 24, 24);
  rule_layout->setSpacing(12);

  auto* title_row = new QHBoxLayout();
  auto* rule_title = new QLabel(QStringLiteral("💡 AI 的专属觉醒日志"));
  rule_title->setTextFormat(Qt::PlainText);
  rule_title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: ") + t["primary_dark"] + QLatin1Char(';'));
  title_row->addWidget(rule_title);
  title_row->addStretch();
  btn_show_hidden = new QPushButton(QStringLiteral("查看已隐藏"));
  btn_show_hidden->setFixedHeight(24);
  btn_show_hidden->setCursor(Qt::PointingHandCursor);
  // Push buttons in a QDialog are auto-default, so Enter pressed in an input field could click one
  // of them. The tab's other buttons switch this off for the same reason.
  btn_show_hidden->setAutoDefault(false);
  btn_show_hidden->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: ") + t["text_gray"] +
                                 QStringLiteral("; border: 1px solid ") + t["border"] +
                                 QStringLiteral("; border-radius: 12px; padding: 0 10px; font-size: 12px; } "
                                                "QPushButton:hover { color: ") +
                                 t["primary"] + QStringLiteral("; border-color: ") + t["primary"] +
                                 QStringLiteral("; background: ") + t["hover"] + QStringLiteral("; }"));
  connect(btn_show_hidden, &QPushButton::clicked, this, &SettingsDialog::_show_hidden_rules);
  title_row->addWidget(btn_show_hidden);
  rule_layout->addLayout(title_row);

  // Stands until the first successful _load_rules, which replaces it with the counts, even when
  // both are 0.
  lbl_rule_count = new QLabel(QStringLiteral(
      "AI 还没学到专属战术意图。你每改一次话术，它都会攒样本；攒够一批才提炼，提炼出的新规则先等你确认。"));
  lbl_rule_count->setTextFormat(Qt::PlainText);
  lbl_rule_count->setWordWrap(true);
  lbl_rule_count->setStyleSheet(QStringLiteral("color: ") + t["text_gray"] + QStringLiteral("; font-size: 12px; line-height: 1.6;"));
  rule_layout->addWidget(lbl_rule_count);

  rule_list = new QListWidget();
  // Makes the list emit customContextMenuRequested on a right click, which is what leads to
  // _del_rule. The position it carries is in viewport coordinates.
  rule_list->setContextMenuPolicy(Qt::CustomContextMenu);
  // Cards and size probes are children of this list's viewport and so inherit the sheet, including
  // the card looks appended at its end. They carry no sheet of their own.
  rule_list->setStyleSheet(
      QStringLiteral("QListWidget { background: transparent; border: none; outline: none; } "
                     "QListWidget::item { background: transparent; padding: 4px 0; border: none; } "
                     "QScrollBar:vertical { background: transparent; width: 6px; margin: 0; border: none; } "
                     "QScrollBar::handle:vertical { background: ") +
      t["border"] +
      QStringLiteral("; border-radius: 3px; min-height: 20px; } QScrollBar::handle:vertical:hover { background: ") +
      t["text_light"] +
      QStringLiteral("; } QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; background: none; "
                     "border: none; } QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: "
                     "transparent; }\n") +
      rule_card_sheet(t));
  connect(rule_list, &QListWidget::customContextMenuRequested, this, &SettingsDialog::_del_rule);
  // Cards are made as their rows come into view: a list of hundreds of rules opens at the
  // cost of the few it shows.
  connect(rule_list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { show_visible_rule_cards(); });
  // A resize or the first show can bring rows into view without moving the scroll bar, so the
  // valueChanged connection alone would leave those rows blank. eventFilter covers both cases.
  rule_list->viewport()->installEventFilter(this);
  rule_layout->addWidget(rule_list, 1);

  auto* privacy_row = new QHBoxLayout();
  btn_privacy = new QPushButton(QStringLiteral("隐私与学习设置…"));
  btn_privacy->setFlat(true);
  btn_privacy->setCursor(Qt::PointingHandCursor);
  btn_privacy->setAutoDefault(false);
  btn_privacy->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: ") + t["text_gray"] +
                             QStringLiteral("; border: none; padding: 0px; font-size: 12px; } QPushButton:hover { color: ") +
                             t["primary"] + QStringLiteral("; text-decoration: underline; }"));
  connect(btn_privacy, &QPushButton::clicked, this, [this] { open_privacy_dialog(this); });
  privacy_row->addWidget(btn_privacy);
  privacy_row->addStretch();
  rule_layout->addLayout(privacy_row);

  // The tab widget takes ownership of the page here, and with it of the widgets in its layouts.
  tabs->addTab(tab_rule, QStringLiteral("我的驯化档案"));
}

// Returns a card without a parent, which the caller must place: rule_card_at hands it to the list,
// rule_card_hint puts it under the viewport as a probe. The card does not follow later changes of
// the rule; a reload builds new cards instead.
QWidget* SettingsDialog::rule_card(const StyleRule& rule) {
  auto* card = new QFrame();
  card->setObjectName(QStringLiteral("rule_card"));
  auto* card_lay = new QHBoxLayout(card);
  card_lay->setContentsMargins(12, 12, 12, 12);
  card_lay->setSpacing(12);

  auto* lbl_tag = new QLabel(QLatin1Char(' ') + rule.dimension + QLatin1Char(' '));
  lbl_tag->setObjectName(QStringLiteral("rule_tag"));
  // The style reads dynamic properties when it polishes a widget, so "kind" and "active" are set
  // before the card gets its parent. Changing them on a card already shown would need a fresh
  // polish to be seen.
  lbl_tag->setProperty("kind", QLatin1String(tag_kind(rule.dimension)));
  lbl_tag->setTextFormat(Qt::PlainText);
  // The fixed size keeps the text column's width the same for every dimension. rule_card_hint
  // depends on this, because its probe keeps the tag of the first rule it was made for.
  lbl_tag->setFixedSize(46, 24);
  lbl_tag->setAlignment(Qt::AlignCenter);

  // Rules come from a model's answer: shown as plain text, never as markup.
  auto* lbl_text = new QLabel(rule.rule);
  lbl_text->setObjectName(QStringLiteral("rule_text"));
  lbl_text->setProperty("active", rule.state == 1);
  lbl_text->setTextFormat(Qt::PlainText);
  lbl_text->setWordWrap(true);

  // Green is state 1, yellow is state 2 and waits for the user, and any other state shows white.
  auto* btn_toggle = new QPushButton(rule.state == 1 ? QStringLiteral("🟢") : rule.state == 2 ? QStringLiteral("🟡")
                                                                                              : QStringLiteral("⚪"));
  btn_toggle->setObjectName(QStringLiteral("rule_toggle"));
  btn_toggle->setFixedSize(24, 24);
  btn_toggle->setCursor(Qt::PointingHandCursor);
  btn_toggle->setAutoDefault(false);
  btn_toggle->setToolTip(rule.state == 2 ? QStringLiteral("待确认：点一下启用这条规则") : QStringLiteral("点击启用/禁用该规则"));
  // Copied because the handlers outlive the reference: `rule` can be an element of shown_rules_,
  // which a reload replaces, or the temporary that rule_card_hint passes in.
  const qint64 id = rule.id;
  const int state = rule.state;
  connect(btn_toggle, &QPushButton::clicked, this, [this, id, state] { _toggle_rule_active(id, state); });

  auto* btn_del = new QPushButton(QStringLiteral("×"));
  btn_del->setObjectName(QStringLiteral("rule_del"));
  btn_del->setFixedSize(20, 20);
  btn_del->setCursor(Qt::PointingHandCursor);
  btn_del->setAutoDefault(false);
  // The cross hides the rule and does not delete its row; deletion for good is in the list's
  // context menu.
  connect(btn_del, &QPushButton::clicked, this, [this, id] { _del_rule_by_id(id); });

  card_lay->addWidget(lbl_tag);
  card_lay->addWidget(lbl_text, 1);
  card_lay->addWidget(btn_toggle);
  card_lay->addWidget(btn_del);
  return card;
}

void SettingsDialog::_load_rules() {
  std::vector<StyleRule> rules = listed_style_rules();  // a failure leaves the list as it was
  if (lbl_rule_count) lbl_rule_count->setText(rule_count_text(count_rules(rules)));
  rule_list->clear();
  // Row i of the list and shown_rules_[i] must be the same rule: the loop below adds one item per
  // rule in this order, and rule_card_at looks the rule up by row number.
  shown_rules_ = std::move(rules);
  // Without this the list could repaint while the rows are added one by one.
  rule_list->setUpdatesEnabled(false);
  // Turns painting back on however the function is left. An exception in the loop would otherwise
  // leave the list frozen on screen. Being destroyed last, it also lets the first cards be made
  // before the list paints again.
  struct Resume {
    QListWidget* list;
    ~Resume() { list->setUpdatesEnabled(true); }
  } resume{rule_list};
  for (const StyleRule& rule : shown_rules_) {
    // Passing the list to the constructor appends the item and makes the list its owner.
    auto* item = new QListWidgetItem(rule_list);
    // _del_rule reads the id back from here, so it needs neither the row number nor a card.
    item->setData(Qt::UserRole, rule.id);
    // The height must be known before any card exists: the scroll range and the search for visible
    // rows are both worked out from these hints.
    item->setSizeHint(rule_card_hint(rule));
  }
  show_visible_rule_cards();
}

// A row's size before its card exists: the size of a hidden sample card of the rule's
// state, styled as the list styles its cards, holding this rule's text.
QSize SettingsDialog::rule_card_hint(const StyleRule& rule) {
  // The reference stores a new probe back in rule_card_probes_, so each state builds its sample
  // once and later reloads use it again. The state is the key because it decides the toggle's icon
  // and the text's "active" look.
  QWidget*& probe = rule_card_probes_[rule.state];
  if (!probe) {
    probe = rule_card(StyleRule{0, QString(), rule.dimension, rule.state});
    // Under the viewport the probe inherits the list's sheet, so its fonts and padding are those
    // of a real card. It is no item widget, so clearing the list does not remove it.
    probe->setParent(rule_list->viewport());
    // An explicit hide keeps it invisible when the viewport is shown; a child that was not hidden
    // would appear along with its parent.
    probe->hide();
  }
  probe->findChild<QLabel*>(QStringLiteral("rule_text"))->setText(rule.rule);
  // Drops the size the layout may have cached for the previous rule's text, so that sizeHint
  // measures the text just set.
  probe->layout()->invalidate();
  return probe->sizeHint();
}

QWidget* SettingsDialog::rule_card_at(int row) {
  QListWidgetItem* item = rule_list->item(row);
  // item() gives null for a row outside the list, negative ones included; the second test guards
  // the index into shown_rules_ used below.
  if (!item || row >= int(shown_rules_.size())) return nullptr;
  // A row that already has its card keeps it, so scrolling back and forth builds nothing twice.
  if (QWidget* card = rule_list->itemWidget(item)) return card;
  QWidget* card = rule_card(shown_rules_[size_t(row)]);
  // The list takes ownership of the card and deletes it with its row.
  rule_list->setItemWidget(item, card);
  return card;
}

// Makes the cards of the rows in view. A scroll makes the newly shown ones before they
// are painted.
void SettingsDialog::show_visible_rule_cards() {
  const int n = rule_list->count();
  // Also answers calls that arrive before any rules are loaded.
  if (n == 0) return;
  const QRect view = rule_list->viewport()->rect();
  // itemAt gives null when no row lies under the viewport's corner; the search then starts at row
  // 0, which is slower but still finds the rows in view.
  QListWidgetItem* top = rule_list->itemAt(QPoint(0, 0));
  int row = top ? rule_list->row(top) : 0;
  // A row only partly in view at the top counts too.
  while (row > 0 && rule_list->visualItemRect(rule_list->item(row - 1)).bottom() >= view.top()) --row;
  for (; row < n; ++row) {
    // Rows run from top to bottom, so the first one that starts below the view ends the work. In
    // an unscrolled view 300 pixels high with rows of 60, row 5 starts at 300, past the bottom
    // edge 299, and rows 0 to 4 get cards.
    if (rule_list->visualItemRect(rule_list->item(row)).top() > view.bottom()) break;
    rule_card_at(row);
  }
}

bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the event before the viewport does, while the rows may still be laid out for
  // the old size. The queued call runs after the event is handled, and Qt drops it if the dialog
  // is destroyed first.
  if (rule_list && watched == rule_list->viewport() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
    QMetaObject::invokeMethod(this, [this] { show_visible_rule_cards(); }, Qt::QueuedConnection);
  // The event is passed on and not consumed, so the viewport still handles its own resize and
  // show.
  return QDialog::eventFilter(watched, event);
}

void SettingsDialog::_toggle_rule_active(qint64 r_id, const QVariant& current_status) {
  // Works from the state the card was built with: 1 becomes 0, while 0 and 2 become 1, so one
  // click confirms a waiting rule. A failed write is logged in the store under the given tag.
  set_style_rule_state(r_id, toggled_rule_state(rule_state_of(current_status)), QStringLiteral("[切换规则状态失败] "));
  // Runs after a failed write as well, so the card again shows what the table holds.
  reload_rules(*this);
}

void SettingsDialog::_del_rule_by_id(qint64 r_id) {
  // State -1 takes the rule out of listed_style_rules and into hidden_style_rules. The row stays
  // in the table, which is what makes a restore possible.
  const bool hidden = set_style_rule_state(r_id, -1, QStringLiteral("[隐藏规则失败] "));
  if (hidden) toast(this, QStringLiteral("已移至隐藏区，点击右上角「查看已隐藏」可恢复"));
  reload_rules(*this);
}

void SettingsDialog::_del_rule(const QPoint& pos) {
  QListWidgetItem* item = rule_list->itemAt(pos);
  if (!item) return;
  // The id is taken before the menu and the question run their own event loops. `item` is not used
  // after this line, so a reload in the meantime does not matter to the code below.
  const qint64 id = item->data(Qt::UserRole).toLongLong();
  QMenu menu(this);
  QAction* del = menu.addAction(QStringLiteral("🗑 彻底删除此规则"));
  // exec returns null when the menu is closed without a choice, which ends the action too.
  if (menu.exec(rule_list->viewport()->mapToGlobal(pos)) != del) return;
  if (MsgBox::question(this, QStringLiteral("确认删除"),
                       QStringLiteral("彻底删除后，AI 将永久遗忘该习惯，且无法恢复。\n\n确定要删除吗？")) != QMessageBox::Yes)
    return;
  delete_style_rule(id);
  reload_rules(*this);
}

void SettingsDialog::_show_hidden_rules() {
  std::vector<StyleRule> hidden;
  // The rules are read before any part of the dialog is built, so a failed read or an empty result
  // ends in a message box and not in an empty window.
  try {
    hidden = hidden_style_rules();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[读取隐藏规则失败] ") + error_text(e));
    MsgBox::warning(this, QStringLiteral("失败"), QStringLiteral("读取已隐藏规则时发生数据库异常。"));
    return;
  }
  if (hidden.empty()) {
    MsgBox::info(this, QStringLiteral("提示"), QStringLiteral("暂无已隐藏的规则。"));
    return;
  }
  const Theme& t = T();
  // Lives on the stack until exec returns. The widgets made with new below pass to it through the
  // layouts and the scroll area, and go with it.
  QDialog dlg(this);
  dlg.setObjectName(QStringLiteral("hidden_rules_dialog"));
  dlg.setWindowTitle(QStringLiteral("已隐藏的战术规则"));
  dlg.resize(500, 400);
  dlg.setStyleSheet(QStringLiteral("QDialog { background-color: ") + t["bg_main"] + QStringLiteral("; }"));
  auto* lay = new QVBoxLayout(&dlg);
  lay->setContentsMargins(20, 20, 20, 20);
  auto* hint = new QLabel(QStringLiteral("以下规则已被隐藏，不会干扰 AI 生成话术。点击“恢复”可重新启用。"));
  hint->setTextFormat(Qt::PlainText);
  hint->setWordWrap(true);
  hint->setStyleSheet(QStringLiteral("color: ") + t["text_gray"] + QStringLiteral("; font-size: 12px;"));
  lay->addWidget(hint);
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  auto* content = new QWidget();
  content->setObjectName(QStringLiteral("hidden_rules_content"));
  content->setStyleSheet(QStringLiteral("#hidden_rules_content { background: transparent; }"));
  auto* list_lay = new QVBoxLayout(content);
  list_lay->setSpacing(10);
  content->setUpdatesEnabled(false);
  for (const StyleRule& rule : hidden) {
    auto* card = new QFrame();
    // _restore_rule finds the card to remove by this property.
    card->setProperty("rule_id", rule.id);
    // QLabel is a QFrame, so this sheet reaches the label inside the card as well. The label's own
    // sheet sets "border: none" to avoid a second frame around the text.
    card->setStyleSheet(QStringLiteral("QFrame { background: ") + t["bg_left"] + QStringLiteral("; border: 1px solid ") +
                        t["border"] + QStringLiteral("; border-radius: 8px; }"));
    auto* card_lay = new QHBoxLayout(card);
    auto* text = new QLabel(QStringLiteral("[") + rule.dimension + QStringLiteral("] ") + rule.rule);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setStyleSheet(QStringLiteral("color: ") + t["text_light"] + QStringLiteral("; font-size: 13px; border: none;"));
    card_lay->addWidget(text, 1);
    auto* restore = new QPushButton(QStringLiteral("恢复"));
    restore->setFixedSize(60, 26);
    restore->setAutoDefault(false);
    restore->setStyleSheet(QStringLiteral("QPushButton { background: ") + t["primary"] +
                           QStringLiteral("; color: white; border: none; border-radius: 4px; font-size: 12px; }"));
    const qint64 id = rule.id;
    // The handler keeps a plain pointer to the local dialog. The button is a child of that dialog,
    // so it cannot be clicked after the dialog is gone.
    connect(restore, &QPushButton::clicked, this, [this, id, d = &dlg] { _restore_rule(id, d); });
    card_lay->addWidget(restore);
    list_lay->addWidget(card);
  }
  // Takes up the spare height, so that a few cards stay at the top and are not spread over the
  // area.
  list_lay->addStretch();
  content->setUpdatesEnabled(true);
  scroll->setWidget(content);
  lay->addWidget(scroll, 1);
  auto* close = new QPushButton(QStringLiteral("关闭"));
  close->setFixedHeight(34);
  close->setAutoDefault(false);
  close->setStyleSheet(QStringLiteral("QPushButton { background: ") + t["primary"] +
                       QStringLiteral("; color: white; border: none; border-radius: 6px; font-size: 13px; } "
                                      "QPushButton:hover { background: ") +
                       t["primary_dark"] + QStringLiteral("; }"));
  connect(close, &QPushButton::clicked, &dlg, &QDialog::accept);
  lay->addWidget(close);
  dlg.exec();
}

void SettingsDialog::_restore_rule(qint64 r_id, QDialog* dlg) {
  // Restoring writes state 1. The state a rule had before it was hidden is not kept, so one hidden
  // while off or waiting also comes back active. On failure the card stays in the dialog and can
  // be tried again.
  if (!set_style_rule_state(r_id, 1, QStringLiteral("[恢复规则失败] "))) {
    MsgBox::warning(this, QStringLiteral("失败"), QStringLiteral("恢复规则时发生数据库异常。"));
    return;
  }
  // The restored rule is no longer hidden: its card leaves the view (its own button is
  // still in its click, so it goes later).
  if (dlg) {
    // The search also returns labels and the scroll area, which are frames without a rule_id.
    // Their missing property reads as 0, so they are passed over for any other r_id.
    for (QFrame* card : dlg->findChildren<QFrame*>()) {
      if (card->property("rule_id").toLongLong() != r_id) continue;
      // Hiding closes the gap in the layout at once, before the deletion takes place.
      card->hide();
      card->deleteLater();
    }
  }
  // Refreshes the rules tab behind the dialog, which is still open at this point.
  reload_rules(*this);
  toast(this, QStringLiteral("✅ 规则已恢复启用"));
  rule_list->clearSelection();
}

}  // namespace vm
