// The attach button, the file messages of read documents and the upload clean-up.
#include "attachments/upload_orphans.h"
#include "window/attachment_wiring.h"
#include "window/main_window.h"

namespace vm {

// Creates the attachment wiring and passes the window's upload calls on to its upload object, so
// attach_attachments has to run before the other methods here. A click hook that is already set
// stays.
void MainWindow::attach_attachments() {
  attachments = std::make_unique<WindowAttachments>(*this);
  if (!hooks.on_upload_clicked) hooks.on_upload_clicked = [this] { on_upload_clicked(); };
}

void MainWindow::on_upload_clicked() { attachments->upload.on_upload_clicked(); }
void MainWindow::_ingest_single_file(const QString& file_path) { attachments->upload._ingest_single_file(file_path); }

void MainWindow::_on_file_parsed(const QString& new_path, const QString& filename, const QString& size_str,
                                 const QString& file_type, const QString& text) {
  attachments->upload._on_file_parsed(new_path, filename, size_str, file_type, text);
}

void MainWindow::_save_file_message(const QString& file_path, const QString& filename, const QString& size_str,
                                    const QString& file_type, const QString& text_content) {
  // Read once, so the save and the reselect concern the same customer. Without one, the empty id
  // is still passed on and only the reselect is skipped.
  const CustomerId cid = state.current_customer_id;
  attachments->upload._save_file_message(cid, file_path, filename, size_str, file_type, text_content);
  if (cid) select_customer_by_id(cid);
}

int MainWindow::_cleanup_upload_orphans(int days) {
  QStringList keep = attachments->ops.images_in_use();
  // The vm:: is needed: inside the class the plain name finds this one-argument member.
  return vm::_cleanup_upload_orphans(days, keep);
}

}  // namespace vm
