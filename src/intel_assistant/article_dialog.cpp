/*
 * Builds the paste window for long articles, along with the frame, layout and toast helpers it
 * uses. The constructor sets the frame and then the rows; the start button leads to _on_ok, which
 * tests the text, locks the button, hides the window and passes the text to the main window. The
 * main window is held by QPointer and tested before each use, since it may be gone first.
 */
#include "intel_assistant/article_dialog.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/text.h"
#include "core/themes.h"
#include "core/timings.h"
#include "widgets/guarded_text_edit.h"

namespace vm {

namespace {

// Halves rounding down, where plain division rounds towards zero: -5 gives -3 instead of -2.
int floor_half(int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

}  // namespace

// The layout hands `box` and the other widgets to the dialog as children, so the dialog deletes
// them. The start button is left unconnected; the caller connects it through `btn_ok`.
void build_paste_layout(QDialog& d, const QString& title, const QString& instructions, bool wrap, QTextEdit* box,
                        const QString& placeholder, QPushButton*& btn_ok) {
  const Theme& t = T();
  auto* layout = new QVBoxLayout(&d);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(16);

  auto* lbl_title = new QLabel(title);
  lbl_title->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: bold; color: %1;").arg(t["text_main"]));
  layout->addWidget(lbl_title);

  auto* lbl_info = new QLabel(instructions);
  // Plain text shows any markup in the instructions literally and keeps their line breaks.
  lbl_info->setTextFormat(Qt::PlainText);
  lbl_info->setWordWrap(wrap);
  lbl_info->setStyleSheet(QStringLiteral("font-size: 12px; color: %1; line-height: 1.5;").arg(t["text_gray"]));
  layout->addWidget(lbl_info);

  box->setPlaceholderText(placeholder);
  box->setStyleSheet(QStringLiteral("QTextEdit { background-color: %1; color: %2; border: 1px solid %3; "
                                    "border-radius: 10px; padding: 12px; font-size: 13px; line-height: 1.6; }"
                                    "QTextEdit:focus { border: 1px solid %4; background-color: %5; }")
                         .arg(t["bg_left"], t["text_main"], t["border"], t["primary"], t["bg_main"]));
  // Only the box has a stretch factor, so it takes the height the other rows leave over.
  layout->addWidget(box, 1);

  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* btn_cancel = new QPushButton(QStringLiteral("取消"));
  btn_cancel->setFixedSize(80, 36);
  btn_cancel->setCursor(Qt::PointingHandCursor);
  btn_cancel->setStyleSheet(QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %2; "
                                           "border-radius: 6px; } QPushButton:hover { background: %3; }")
                                .arg(t["text_gray"], t["border"], t["hover"]));
  // Cancelling leaves the pasted text in the box, as nothing is cleared here.
  QObject::connect(btn_cancel, &QPushButton::clicked, &d, &QDialog::hide);
  row->addWidget(btn_cancel);
  btn_ok = new QPushButton(QStringLiteral("开始智能解析"));
  btn_ok->setFixedSize(120, 36);
  btn_ok->setCursor(Qt::PointingHandCursor);
  btn_ok->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; font-weight: bold; border: none; "
                                       "border-radius: 6px; } QPushButton:hover { background: %2; }"
                                       "QPushButton:disabled { background: %3; }")
                            .arg(t["primary"], t["primary_dark"], t["text_light"]));
  row->addWidget(btn_ok);
  layout->addLayout(row);
}

void toast_on(const QPointer<IntelDialogOps>& main_win, const QString& text) {
  if (main_win) main_win->show_toast(text);
}

void frame_intel_dialog(QDialog& dialog, IntelDialogOps* main_win, const QString& title, int w, int h,
                        const QString& style_sheet) {
  // Call this before the dialog is shown: changing the window flags hides a visible window.
  dialog.setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  dialog.setWindowTitle(title);
  dialog.setFixedSize(w, h);
  dialog.setStyleSheet(style_sheet);
  if (!main_win) return;
  if (const QString logo = main_win->_logo_file(); !logo.isEmpty()) dialog.setWindowIcon(QIcon(logo));
  const QRect fg = main_win->frameGeometry();
  // Half the difference in size is added to the main window's corner. With the window at x 100 and
  // 1200 wide, a 600 wide dialog lands at 400; over a window only 500 wide it lands at 50.
  dialog.move(fg.x() + floor_half(main_win->width() - w), fg.y() + floor_half(main_win->height() - h));
}

// The dialog has no Qt parent, so the main window does not delete it; whoever creates it has to.
ManualIntelDialog::ManualIntelDialog(IntelDialogOps* main_win_in) : QDialog(nullptr), main_win(main_win_in) {
  frame_intel_dialog(*this, main_win_in, QStringLiteral("📥 外部情报解析"), 600, 450,
                     QStringLiteral("QDialog { background-color: %1; }").arg(T()["bg_main"]));
  _build_ui();
}

void ManualIntelDialog::_build_ui() {
  text_edit = new GuardedTextEdit();
  build_paste_layout(*this, QStringLiteral("粘贴公众号/长文解析"),
                     QStringLiteral("请将您在微信群看到的竞对动态、政策长文全选复制到下方。\n"
                                    "系统将自动剥离废话，支持提炼最多3条核心动作，并智能匹配地域和产品线。"),
                     false, text_edit, QStringLiteral("在此粘贴长文内容（Ctrl+V）..."), btn_ok);
  connect(btn_ok, &QPushButton::clicked, this, &ManualIntelDialog::_on_ok);
}

// The busy test comes before the text tests, so a second click during a run leaves the pasted text
// alone.
void ManualIntelDialog::_on_ok() {
  if (main_win && main_win->_is_parsing_manual())
    return toast_on(main_win, QStringLiteral("⏳ 正在深度解析中，请勿重复点击..."));
  const QString text = py_strip(text_edit->toPlainText());
  if (text.isEmpty()) return toast_on(main_win, QStringLiteral("内容不能为空，请先粘贴长文。"));
  // Counts characters after trimming: 49 are refused, 50 pass.
  if (cp_len(text) < 50) return toast_on(main_win, QStringLiteral("内容太短，无法有效提取情报，请全选复制完整文章。"));
  btn_ok->setEnabled(false);
  btn_ok->setText(QStringLiteral("解析中..."));
  hide();
  text_edit->clear();
  // The button comes back after a fixed hold, not when parsing ends; from then on the busy test
  // above turns away early clicks. With `this` as context the timer does nothing once the dialog
  // is deleted.
  QTimer::singleShot(timings().manual_ok_hold, this, [this] {
    btn_ok->setEnabled(true);
    btn_ok->setText(QStringLiteral("开始智能解析"));
  });
  // The text was taken before the box was cleared, and the window is already hidden when the
  // parser gets it.
  if (main_win) main_win->_parse_manual_intel(text);
}

}  // namespace vm
