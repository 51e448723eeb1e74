/*
 * Offers three answers and, for the changed text, swaps the button row for an edit area within the
 * same dialog. `choice` starts as "cancel" and is written only just before `accept()`, so closing
 * the window or pressing Esc in either view leaves it at "cancel". Both views are built once in
 * the constructor and afterwards only shown or hidden.
 */
#include "widgets/send_confirm_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/text.h"
#include "core/themes.h"
#include "widgets/dialog_theme.h"
#include "widgets/guarded_text_edit.h"

namespace vm {

namespace {
// Kept in one place because the title returns to it when the user leaves the edit area.
const QString QUESTION = QStringLiteral("话术已复制到剪贴板，你发出去了吗？");
}

SendConfirmDialog::SendConfirmDialog(QWidget* parent, const QString& default_text) : QDialog(parent) {
  apply_dialog_theme(this);
  const Theme& t = T();
  setWindowTitle(QStringLiteral("确认发送"));
  resize(480, 300);
  main_layout = new QVBoxLayout(this);
  main_layout->setContentsMargins(24, 20, 24, 20);
  main_layout->setSpacing(12);

  lbl_title = new QLabel(QUESTION);
  lbl_title->setStyleSheet(QStringLiteral("font-size:14px; font-weight:bold; color:") + t["text_main"] +
                           QStringLiteral(";"));
  main_layout->addWidget(lbl_title);

  btn_widget = new QWidget();
  auto* answers = new QHBoxLayout(btn_widget);
  answers->setContentsMargins(0, 0, 0, 0);
  answers->setSpacing(10);
  // Captures by reference, which is fine because it is called only within the constructor. The
  // buttons appear in the order of the calls.
  auto answer = [&](const QString& text, const QString& colour) {
    auto* b = new QPushButton(text);
    b->setStyleSheet(QStringLiteral("background-color:") + colour + QStringLiteral("; color:white; padding:8px;"));
    answers->addWidget(b);
    return b;
  };
  QPushButton* sent = answer(QStringLiteral("✅ 已发送"), t["success_border"]);
  QPushButton* edited = answer(QStringLiteral("✏️ 改了改"), t["primary"]);
  QPushButton* not_sent = answer(QStringLiteral("❌ 先不发"), t["text_light"]);
  main_layout->addWidget(btn_widget);

  edit_widget = new QWidget();
  auto* edit_lay = new QVBoxLayout(edit_widget);
  edit_lay->setContentsMargins(0, 0, 0, 0);
  edit_lay->setSpacing(8);
  text_edit = new GuardedTextEdit();
  // The edit area starts with the caller's text, so the user can adjust it instead of pasting the
  // whole message.
  text_edit->setPlainText(default_text);
  text_edit->setPlaceholderText(QStringLiteral("粘贴你实际发出去的话术..."));
  text_edit->setMinimumHeight(140);
  text_edit->setStyleSheet(QStringLiteral("QTextEdit { background:") + t["bg_main"] + QStringLiteral("; color:") +
                           t["text_main"] + QStringLiteral("; border:1px solid ") + t["border"] +
                           QStringLiteral("; border-radius:6px; padding:6px; font-size:13px; }"));
  edit_lay->addWidget(text_edit);
  auto* edit_row = new QHBoxLayout();
  edit_row->addStretch();
  auto* back = new QPushButton(QStringLiteral("取消"));
  back->setStyleSheet(QStringLiteral("background:transparent; color:") + t["text_gray"] +
                      QStringLiteral("; border:1px solid ") + t["border"] + QStringLiteral("; padding:6px 12px;"));
  auto* confirm = new QPushButton(QStringLiteral("确认记录"));
  confirm->setStyleSheet(QStringLiteral("background-color:") + t["primary"] +
                         QStringLiteral("; color:white; padding:6px 12px;"));
  edit_row->addWidget(back);
  edit_row->addWidget(confirm);
  edit_lay->addLayout(edit_row);
  main_layout->addWidget(edit_widget);

  connect(sent, &QPushButton::clicked, this, [this] { _pick(QStringLiteral("sent")); });
  // Declining goes through `_pick` as well, so it ends the dialog the same way as "sent" and
  // differs only in the value.
  connect(not_sent, &QPushButton::clicked, this, [this] { _pick(QStringLiteral("cancel")); });
  connect(edited, &QPushButton::clicked, this, &SendConfirmDialog::_show_edit_ui);
  connect(back, &QPushButton::clicked, this, &SendConfirmDialog::_show_buttons_ui);
  connect(confirm, &QPushButton::clicked, this, &SendConfirmDialog::_on_edit_confirm);
  edit_widget->hide();
}

// The answer is stored before `accept()`, so it is already in place for anything that reacts to
// the dialog closing.
void SendConfirmDialog::_pick(const QString& val) {
  choice = val;
  accept();
}

// Opening the edit area decides nothing yet: `choice` keeps its value until the text is confirmed.
void SendConfirmDialog::_show_edit_ui() {
  lbl_title->setText(QStringLiteral("把你实际发出去的话术贴进来（用来训练 AI）："));
  btn_widget->hide();
  edit_widget->show();
  text_edit->setFocus();
}

// The typed text stays in `text_edit`, so opening the edit area again shows it as it was left.
void SendConfirmDialog::_show_buttons_ui() {
  lbl_title->setText(QUESTION);
  edit_widget->hide();
  btn_widget->show();
}

void SendConfirmDialog::_on_edit_confirm() {
  const QString text = py_strip(text_edit->toPlainText());
  // Blank text is ignored without a message: the dialog stays open in the edit view, and `choice`
  // and `edited_text` are untouched. "edited" therefore always comes with a non-empty text.
  if (text.isEmpty()) return;
  edited_text = text;
  choice = QStringLiteral("edited");
  accept();
}

}  // namespace vm
