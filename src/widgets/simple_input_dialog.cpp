/*
 * Builds a themed prompt with one text field above a cancel and a confirm button. The confirm
 * button and the Return key in the field both run `_on_ok`, which stores the stripped text and
 * then accepts; cancel goes straight to `reject` and leaves `_value` as it was.
 */
#include "widgets/simple_input_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/dialog_theme.h"
#include "core/text.h"
#include "core/themes.h"
#include "widgets/wrapped_label.h"

namespace vm {

SimpleInputDialog::SimpleInputDialog(const QString& title, const QString& label, const QString& initial,
                                     QWidget* parent)
    : QDialog(parent) {
  apply_dialog_theme(this);
  setWindowTitle(title);
  resize(420, 200);
  const Theme& t = T();
  // Type selectors match subclasses too, so the QLabel rule also reaches the WrappedLabel prompt
  // and no child below needs a style sheet of its own.
  setStyleSheet(QStringLiteral("QDialog { background-color: ") + t["bg_main"] +
                QStringLiteral("; }\nQLabel { color: ") + t["text_main"] +
                QStringLiteral("; font-size: 14px; font-weight: bold; }\nQLineEdit { background-color: ") +
                t["bg_left"] + QStringLiteral("; color: ") + t["text_main"] + QStringLiteral("; border: 1px solid ") +
                t["border"] +
                QStringLiteral("; border-radius: 8px; padding: 10px 14px; font-size: 14px; }\n"
                               "QLineEdit:focus { border: 1px solid ") +
                t["primary"] + QStringLiteral("; background-color: ") + t["bg_main"] +
                QStringLiteral("; }\nQPushButton { background-color: ") + t["primary"] +
                QStringLiteral("; color: white; border: none; border-radius: 6px; padding: 8px 24px; "
                               "font-size: 14px; font-weight: bold; }\nQPushButton:hover { background-color: ") +
                t["primary_dark"] + QStringLiteral("; }\n"));
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(30, 24, 30, 24);
  lay->setSpacing(16);
  auto* lbl = new WrappedLabel(label);  // a prompt may quote a name of the user's
  lay->addWidget(lbl);
  // `initial` only fills the field. It becomes the result when the user confirms it, not before.
  input = new QLineEdit(initial);
  lay->addWidget(input);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("取消"));
  auto* ok = new QPushButton(QStringLiteral("确定"));
  row->addWidget(cancel);
  row->addWidget(ok);
  lay->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &SimpleInputDialog::_on_ok);
  connect(input, &QLineEdit::returnPressed, this, &SimpleInputDialog::_on_ok);
  input->setFocus();
}

void SimpleInputDialog::_on_ok() {
  // The text is stored before `accept()`, since that ends `exec()` and the caller may read
  // `get_value` straight after. A field of nothing but blanks is accepted too and gives an empty
  // string, so callers must be ready for one.
  _value = py_strip(input->text());
  accept();
}

}  // namespace vm
