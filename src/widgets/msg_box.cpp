#include "widgets/msg_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "widgets/dialog_theme.h"
#include "core/themes.h"
#include "widgets/wrapped_label.h"

namespace vm {

MsgBox::MsgBox(QWidget* parent, const QString& title, const QString& text, bool is_question) : QDialog(parent) {
  apply_dialog_theme(this);
  setWindowTitle(title);
  resize(420, 220);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(24, 24, 24, 24);
  layout_->setSpacing(16);

  msg_layout = new QHBoxLayout();
  icon_lbl = new QLabel(is_question ? QStringLiteral("\u2753") : QStringLiteral("\u26A0\uFE0F"));
  icon_lbl->setStyleSheet(QStringLiteral("font-size: 28px;"));
  msg_layout->addWidget(icon_lbl);
  // Callers pass error texts of services and customers' names: shown as written, never as markup.
  text_lbl = new WrappedLabel(text);
  text_lbl->setStyleSheet(QStringLiteral("color: ") + T()["text_main"] + QStringLiteral("; font-size: 14px;"));
  msg_layout->addWidget(text_lbl, 1);
  layout_->addLayout(msg_layout);
  layout_->addStretch();

  const QString primary = QStringLiteral("QPushButton { background: ") + T()["primary"] +
                          QStringLiteral("; color: white; border: none; border-radius: 6px; } "
                                         "QPushButton:hover { background: ") +
                          T()["primary_dark"] + QStringLiteral("; }");
  btn_row = new QHBoxLayout();
  btn_row->addStretch();
  if (is_question) {
    btn_cancel = new QPushButton(QStringLiteral("取消"));
    btn_cancel->setFixedSize(80, 32);
    btn_cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: ") + T()["text_gray"] +
                              QStringLiteral("; border: 1px solid ") + T()["border"] +
                              QStringLiteral("; border-radius: 6px; } QPushButton:hover { background: ") +
                              T()["hover"] + QStringLiteral("; }"));
    connect(btn_cancel, &QPushButton::clicked, this, &QDialog::reject);
    btn_row->addWidget(btn_cancel);
  }
  btn_ok = new QPushButton(QStringLiteral("确定"));
  btn_ok->setFixedSize(80, 32);
  btn_ok->setStyleSheet(primary);
  connect(btn_ok, &QPushButton::clicked, this, &QDialog::accept);
  btn_row->addWidget(btn_ok);
  layout_->addLayout(btn_row);
  // The theme's button rule sets a minimum width when it is applied; the fixed size comes after it.
  for (QPushButton* b : {btn_cancel, btn_ok})
    if (b) set_fixed_size_styled(b, 80, 32);
  grow_to_text();
}

void MsgBox::grow_to_text() {
  // A wrapped label asks for its height only once it knows its width, so the layout sets
  // no minimum height for it: the box takes the height its text needs (a one-line
  // message no more), wider first where the screen is short.
  ensurePolished();
  const QScreen* shown_on = screen();
  const QRect avail = shown_on ? shown_on->availableGeometry() : QRect(0, 0, 1024, 768);
  const int max_w = std::max(420, avail.width() * 9 / 10);
  const int max_h = std::max(220, avail.height() * 9 / 10);
  int w = 420;
  int h = heightForWidth(w);
  while (h > max_h && w < max_w) {
    w = std::min(max_w, w + 120);
    h = heightForWidth(w);
  }
  resize(w, std::min(h, max_h));
}

QMessageBox::StandardButton MsgBox::info(QWidget* parent, const QString& title, const QString& text) {
  MsgBox box(parent, title, text, false);
  // Something done or a neutral fact: not the warning triangle.
  box.icon_lbl->setText(QStringLiteral("\u2139\uFE0F"));
  box.exec();
  return QMessageBox::Ok;
}

QMessageBox::StandardButton MsgBox::warning(QWidget* parent, const QString& title, const QString& text) {
  MsgBox box(parent, title, text, false);
  box.exec();
  return QMessageBox::Ok;
}

QMessageBox::StandardButton MsgBox::question(QWidget* parent, const QString& title, const QString& text,
                                             QMessageBox::StandardButtons /*buttons*/) {
  MsgBox dlg(parent, title, text, true);
  return dlg.exec() == QDialog::Accepted ? QMessageBox::Yes : QMessageBox::No;
}

bool MsgBox::confirm_danger(QWidget* parent, const QString& title, const QString& text, const QString& detail,
                            const QString& yes_caption) {
  MsgBox dlg(parent, title, text + QStringLiteral("\n\n") + detail, true);
  dlg.btn_ok->setText(yes_caption);
  dlg.btn_ok->setStyleSheet(QStringLiteral("QPushButton { background: ") + T()["danger_border"] +
                            QStringLiteral("; color: white; border: none; border-radius: 6px; }"));
  set_fixed_size_styled(dlg.btn_ok, std::max(80, dlg.btn_ok->fontMetrics().horizontalAdvance(yes_caption) + 32), 32);
  // Enter does not destroy: the cancel button is the default.
  dlg.btn_ok->setAutoDefault(false);
  dlg.btn_cancel->setDefault(true);
  dlg.btn_cancel->setFocus();
  return dlg.exec() == QDialog::Accepted;
}

}  // namespace vm
