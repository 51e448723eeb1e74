/*
 * Shows the parsed items as ticked cards and lets the user choose which go on to the save. The
 * constructor builds the widgets and pairs each box with its item in `checkboxes`. `selection()`
 * reads the boxes at the moment of the call, and `do_save()` accepts the dialog only when that
 * selection is not empty. Discarding leaves the ticks as they are, so a caller must look at the
 * dialog's result before using the selection.
 */
#include "radar/manual_intel_preview.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "core/text.h"
#include "core/themes.h"
#include "widgets/msg_box.h"

namespace vm {
namespace {

// The colours are copied into style strings while the dialog is built, so an open dialog does not
// follow a later theme change.
QString colour(const char* key) { return T()[QString::fromLatin1(key)]; }

// A missing or non-text field gives an empty text, so the card still appears. The key is checked
// first because indexing a const object by an absent key is undefined in the JSON library.
QString item_text(const ojson& item, const char* key) {
  if (!item.is_object() || !item.contains(key) || !item[key].is_string()) return {};
  return from_utf8(item[key].get<std::string>());
}

// Plain text is set because a label otherwise guesses the format and would render markup found in
// the model's words. The label has no parent until a layout takes it.
QLabel* plain_label(const QString& text, const QString& style) {
  auto* l = new QLabel(text);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setStyleSheet(style);
  return l;
}

}  // namespace

ManualIntelPreview::ManualIntelPreview(const ojson& items, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QStringLiteral("📥 情报解析预览"));
  resize(560, 450);
  setStyleSheet(QStringLiteral("QDialog { background-color: ") + colour("bg_main") + QStringLiteral("; }"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(20, 20, 20, 20);
  layout->setSpacing(12);
  QLabel* tip = plain_label(QStringLiteral("AI 已为您提取以下情报，请勾选您需要入库并分发的条目："),
                            QStringLiteral("color: ") + colour("text_main") +
                                QStringLiteral("; font-size: 14px; font-weight: bold;"));
  tip->setWordWrap(false);
  layout->addWidget(tip);

  auto* scroll = new QScrollArea();
  // The content follows the width of the scroll area, which lets long summaries wrap.
  scroll->setWidgetResizable(true);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { border: none; background: transparent; }"));
  auto* content = new QWidget();
  content->setStyleSheet(QStringLiteral("background: transparent;"));
  auto* cards = new QVBoxLayout(content);
  cards->setSpacing(10);
  for (const ojson& item : items) {
    auto* card = new QFrame();
    card->setStyleSheet(QStringLiteral("QFrame { background: ") + colour("bg_left") + QStringLiteral("; border: 1px solid ") +
                        colour("border") + QStringLiteral("; border-radius: 8px; }"));
    auto* row = new QHBoxLayout(card);
    auto* box = new QCheckBox();
    box->setChecked(true);
    box->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 18px; height: 18px; }"));
    row->addWidget(box);
    auto* column = new QVBoxLayout();
    column->addWidget(plain_label(item_text(item, "content"), QStringLiteral("color: ") + colour("text_main") +
                                                                   QStringLiteral("; font-size: 13px; font-weight: bold;")));
    // "机床||同行" is shown as "机床|同行". The change is made on a copy, so the item handed on keeps both
    // bars.
    const QString meta = QStringLiteral("标签：") + item_text(item, "tags").replace(QStringLiteral("||"), QStringLiteral("|")) +
                         QStringLiteral(" | 地域：") + item_text(item, "geo_str") + QStringLiteral(" | 来源：") +
                         item_text(item, "src_str");
    column->addWidget(plain_label(meta, QStringLiteral("color: ") + colour("text_gray") + QStringLiteral("; font-size: 12px;")));
    row->addLayout(column, 1);
    cards->addWidget(card);
    // The pair holds its own copy of the item; the box belongs to its card, so the pointer is good
    // only while the dialog lives.
    checkboxes.append({box, item});
  }
  // Takes up the spare height, so a few cards stay at the top.
  cards->addStretch();
  scroll->setWidget(content);
  layout->addWidget(scroll);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  auto* discard = new QPushButton(QStringLiteral("全部丢弃"));
  discard->setFixedSize(100, 36);
  discard->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: ") + colour("text_gray") +
                         QStringLiteral("; border: 1px solid ") + colour("border") + QStringLiteral("; border-radius: 6px; }"));
  connect(discard, &QPushButton::clicked, this, &QDialog::reject);
  buttons->addWidget(discard);
  auto* save = new QPushButton(QStringLiteral("入库并分发"));
  save->setFixedSize(120, 36);
  save->setStyleSheet(QStringLiteral("QPushButton { background: ") + colour("primary") +
                      QStringLiteral("; color: white; border: none; border-radius: 6px; font-weight: bold; }"));
  connect(save, &QPushButton::clicked, this, &ManualIntelPreview::do_save);
  buttons->addWidget(save);
  layout->addLayout(buttons);
}

ojson ManualIntelPreview::selection() const {
  // Starts as an array and not as null, because the save accepts nothing but an array, even an
  // empty one.
  ojson out = ojson::array();
  for (const auto& [box, item] : checkboxes)
    if (box->isChecked()) out.push_back(item);
  return out;
}

void ManualIntelPreview::do_save() {
  // The dialog stays open with its ticks after the warning. With no items at all it can only be
  // discarded or closed.
  if (selection().empty()) {
    MsgBox::warning(this, QStringLiteral("提示"), QStringLiteral("请至少勾选一条情报！"));
    return;
  }
  accept();
}

}  // namespace vm
