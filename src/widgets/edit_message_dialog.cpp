/*
 * Builds a small modal form around one text box, whose content the caller reads back through
 * `get_value`. The `is_note` flag changes only the title and the hint; sending, regenerating or
 * saving is left to the caller. Cancelling does not clear the box, so the result of the dialog,
 * not the text, tells whether the edit was confirmed.
 */
#include "widgets/edit_message_dialog.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/text.h"
#include "core/themes.h"
#include "widgets/dialog_theme.h"
#include "widgets/guarded_text_edit.h"

namespace vm {

EditMessageDialog::EditMessageDialog(const QString& initial_text, QWidget* parent, bool is_note) : QDialog(parent) {
  apply_dialog_theme(this);
  const Theme& t = T();
  setWindowTitle(is_note ? QStringLiteral("编辑信息") : QStringLiteral("编辑消息"));
  resize(500, 260);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 24, 24, 24);
  lay->setSpacing(12);
  auto* hint = new QLabel(is_note ? QStringLiteral("修改后请点击确定保存（快捷键 Ctrl+Enter）：")
                                  : QStringLiteral("修改后重新发送（这会删除下方的 AI 回复并重新生成）："));
  hint->setStyleSheet(QStringLiteral("color:") + t["text_gray"] + QStringLiteral("; font-size:13px;"));
  lay->addWidget(hint);
  text_edit = new GuardedTextEdit();
  text_edit->setPlainText(initial_text);
  text_edit->setStyleSheet(QStringLiteral("QTextEdit { background:") + t["bg_main"] + QStringLiteral("; color:") +
                           t["text_main"] + QStringLiteral("; border:1px solid ") + t["border"] +
                           QStringLiteral("; border-radius:6px; padding:6px; font-size:14px; }"));
  // The box was made without a parent; adding it to the layout hands it to the dialog, which
  // deletes it.
  lay->addWidget(text_edit);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("取消"));
  auto* ok = new QPushButton(QStringLiteral("确定"));
  row->addWidget(cancel);
  row->addWidget(ok);
  lay->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  text_edit->setFocus();
}

QString EditMessageDialog::get_value() const { return py_strip(text_edit->toPlainText()); }

// A key reaches the dialog only when the focused box has not consumed it, so plain Enter still
// starts a new line there.
void EditMessageDialog::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Testing the one flag instead of comparing all modifiers lets Ctrl with the keypad's Enter
  // through, which also carries the keypad modifier.
  if (enter && event->modifiers().testFlag(Qt::ControlModifier)) {
    accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace vm
