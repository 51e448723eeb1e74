/*
 * Serves the attachment upload's requests from the main window: dialogs, toasts, message boxes and
 * the customer on screen all go through one stored window reference. A stored image joins the
 * state's pending list, and the strip is then refreshed. That list is also part of what
 * images_in_use reports.
 */
#include "window/attachment_wiring.h"

#include <QPushButton>
#include <QTimer>

#include "chat/page_drafts.h"
#include "core/timings.h"
#include "widgets/file_dialogs.h"
#include "widgets/msg_box.h"
#include "window/answer_wiring.h"
#include "window/main_window.h"
#include "window/window_exit.h"

namespace vm {

QStringList WindowAttachmentOps::pick_files() {
  return open_file_names(
      &win_, QStringLiteral("选择文件（可多选，如聊天记录+资料卡）"), QString(),
      QStringLiteral("所有支持的文件 (*.png *.jpg *.jpeg *.bmp *.pdf *.docx *.xlsx *.xls *.txt);;图片 (*.png *.jpg *.jpeg "
                     "*.bmp);;PDF (*.pdf);;Word (*.docx);;Excel (*.xlsx *.xls);;文本 (*.txt)"));
}

std::optional<qint64> WindowAttachmentOps::current_customer() const { return win_.state.current_customer_id; }

void WindowAttachmentOps::add_pending_image(const QString& stored_path) {
  win_.state.pending_files << stored_path;
  win_._refresh_pending_display();
  // setChecked emits toggled only on a real change, so a toggle that is already on stays as it is.
  for (QPushButton* toggle : {win_.centre_column().btn_search, win_.centre_column().btn_think})
    if (toggle) toggle->setChecked(true);
}

void WindowAttachmentOps::select_customer_by_id(qint64 cid) { win_.select_customer_by_id(CustomerId(cid)); }
void WindowAttachmentOps::show_toast(const QString& text) { win_.show_toast(text); }
void WindowAttachmentOps::info(const QString& title, const QString& text) {
  // A true result means the text has gone to the log and no box opens.
  if (!log_instead_of_box(title, text)) MsgBox::info(&win_, title, text);
}
void WindowAttachmentOps::warning(const QString& title, const QString& text) {
  if (!log_instead_of_box(title, text)) MsgBox::warning(&win_, title, text);
}

// Collects paths from several lists without removing duplicates, so a path may appear more than
// once.
QStringList WindowAttachmentOps::images_in_use() const {
  QStringList paths = win_.state.pending_files + draft_pictures(win_.state);
  // Before the answers exist, only the pending files and the draft pictures are reported.
  if (win_.answers) {
    const AnswerState& a = win_.answers->answers;
    paths << a._draft_images << a._backup_draft_images << a.draft_img_path;
    for (const auto& [cid, binding] : a.draft_bindings) paths << binding.img_path;
  }
  return paths;
}

// ops is declared before upload in the struct and so is built first, as upload is constructed from
// it.
WindowAttachments::WindowAttachments(MainWindow& win) : ops(win), upload(ops, &win) {
  // Once per start, after the snapshot pass: uploads that nothing names any more.
  QObject::connect(&win, &MainWindow::db_schema_finished, &upload, [this](bool ok) {
    // The single-shot connection is used up by the first signal whatever its result, so a failed
    // schema pass means no clean-up is scheduled from here.
    if (!ok) return;
    // With upload as the context object, the timer's call is dropped if upload is destroyed during
    // the delay.
    QTimer::singleShot(timings().upload_orphan_cleanup_delay, &upload, [this] { upload.start_orphan_cleanup(7); });
  }, Qt::SingleShotConnection);
}

}  // namespace vm
