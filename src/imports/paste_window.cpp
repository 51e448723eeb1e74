/*
 * Takes a company page pasted from the browser and hands one of its two renderings to the main
 * window for parsing. The paste box keeps the clipboard HTML beside the visible text; on
 * confirmation the dialog flattens that HTML and prefers the result when it is long enough. The
 * length and busy checks come before the dialog is hidden, so a refused paste stays in the box.
 */
#include "imports/paste_window.h"

#include <QMimeData>
#include <QPushButton>

#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "records/company_page.h"

namespace vm {

TungeePasteBox::TungeePasteBox(QWidget* parent) : GuardedTextEdit(parent) {
  // The box shows the plain text; the HTML only ever goes to the flat rendering.
  setAcceptRichText(false);
  // Inserting a paste fires textChanged as well, so pasting_ masks the signal until the base class
  // has finished.
  connect(this, &QTextEdit::textChanged, this, [this] {
    if (!pasting_) html_payload.clear();
  });
}

void TungeePasteBox::insertFromMimeData(const QMimeData* src) {
  if (!has_paste_data(src)) return;
  pasting_ = true;
  GuardedTextEdit::insertFromMimeData(src);
  pasting_ = false;
  try {
    if (src->hasHtml())
      html_payload = src->html();
    else
      html_payload.clear();
  } catch (const std::exception&) {
  }
}

TungeeDialog::TungeeDialog(IntelDialogOps* main_win_in) : QDialog(nullptr), main_win(main_win_in) {
  frame_intel_dialog(*this, main_win_in, QStringLiteral("探迹一键建档"), 600, 450,
                     QStringLiteral("QDialog { background-color: %1; }").arg(T()["bg_main"]));
  _build_ui();
}

void TungeeDialog::_build_ui() {
  text_edit = new TungeePasteBox();
  build_paste_layout(*this, QStringLiteral("探迹一键建档（外置提取）"),
                     QStringLiteral("请在浏览器中打开探迹，按 Ctrl+A 全选，再按 Ctrl+C 复制纯文本，粘贴到下方：\n"
                                    "（⚠️ 严禁直接贴截图，系统会自动抓取底牌）"),
                     true, text_edit, QStringLiteral("在此粘贴探迹企业纯文本（Ctrl+V）..."), btn_ok);
  connect(btn_ok, &QPushButton::clicked, this, &TungeeDialog::_on_ok);
}

void TungeeDialog::_on_ok() {
  QString chosen = py_strip(text_edit->toPlainText());
  const QString html = text_edit->html_payload;
  if (!html.isEmpty()) {
    try {
      const QString flat = html_to_tungee_text(html);
      // A flat text under 200 code points loses to the plain text, even when the plain text is
      // shorter still.
      if (!flat.isEmpty() && cp_len(flat) >= 200) {
        chosen = flat;
        log_line(QStringLiteral("[探迹] 走 HTML 解析（HTML %1 字符 → 文本 %2 字符）").arg(cp_len(html)).arg(cp_len(flat)));
      }
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[探迹] HTML 解析失败，回落纯文本：") + error_text(e));
    }
  }
  if (chosen.isEmpty()) return toast_on(main_win, QStringLiteral("内容不能为空，请先粘贴纯文本。"));
  if (cp_len(chosen) < 20) return toast_on(main_win, QStringLiteral("内容太短，无法有效提取。"));
  if (main_win && main_win->_is_parsing_tungee())
    return toast_on(main_win, QStringLiteral("⏳ 上一条探迹数据正在深度解析中，请稍候..."));
  hide();
  // `chosen` is a separate string, so the box can be emptied before the text is handed over.
  text_edit->clear();
  text_edit->html_payload.clear();
  if (main_win) main_win->_parse_tungee_data(chosen);
}

}  // namespace vm
