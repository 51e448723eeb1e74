#pragma once
// The attach button's road composed into the main window: the file dialog, the pending
// strip, the message boxes and the customer on screen it works with, and the clean-up
// of old uploads once per start.
#include "attachments/attachment_upload.h"

namespace vm {

class MainWindow;

class WindowAttachmentOps : public AttachmentOps {
 public:
  explicit WindowAttachmentOps(MainWindow& win) : win_(win) {}
  QStringList pick_files() override;
  std::optional<qint64> current_customer() const override;
  void add_pending_image(const QString& stored_path) override;
  void select_customer_by_id(qint64 cid) override;
  void show_toast(const QString& text) override;
  void info(const QString& title, const QString& text) override;
  void warning(const QString& title, const QString& text) override;
  QStringList images_in_use() const override;

 private:
  MainWindow& win_;
};

struct WindowAttachments {
  explicit WindowAttachments(MainWindow& win);
  WindowAttachmentOps ops;
  AttachmentUpload upload;  // hands its readings to the window's own slot
};

}  // namespace vm
