/*
 * Lets the user pick one entry from a drop-down and keeps the answer for the caller to read after
 * the dialog closes. The value starts as current and is replaced only on confirming, so cancelling
 * leaves it as it was.
 */
#include "widgets/choice_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/themes.h"
#include "widgets/dialog_theme.h"

namespace vm {

ChoiceDialog::ChoiceDialog(const QString& title, const QString& label, const QStringList& options,
                           const QString& current, QWidget* parent)
    : QDialog(parent), _value(current) {
  apply_dialog_theme(this);
  setWindowTitle(title);
  resize(420, 170);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(24, 24, 24, 24);
  lay->setSpacing(12);
  auto* lbl = new QLabel(label);
  lbl->setTextFormat(Qt::PlainText);
  lbl->setStyleSheet(QStringLiteral("color:") + T()["text_main"] + QStringLiteral("; font-size:13px;"));
  lay->addWidget(lbl);
  combo = new QComboBox();
  combo->setEditable(false);
  combo->addItems(options);
  if (!current.isEmpty()) {
    const int at = options.indexOf(current);
    // A current value that is not listed leaves the first entry selected, and confirming then
    // returns that entry, not current.
    if (at >= 0) combo->setCurrentIndex(at);
  }
  lay->addWidget(combo);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("取消"));
  auto* ok = new QPushButton(QStringLiteral("确定"));
  row->addWidget(cancel);
  row->addWidget(ok);
  lay->addLayout(row);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(ok, &QPushButton::clicked, this, &ChoiceDialog::_on_ok);
  combo->setFocus();
}

void ChoiceDialog::_on_ok() {
  // Stored before accept(), so the value is ready when the caller's exec returns. With an empty
  // option list it is an empty string.
  _value = combo->currentText();
  accept();
}

}  // namespace vm
