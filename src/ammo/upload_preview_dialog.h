#pragma once
// The confirmation of an upload: a count line, the plan as a table (file, predicted kind,
// size, action; skips in the warning colour), a note and two buttons. It only shows and
// confirms; the caller takes the plan as confirmed when exec() accepts and `ok` is set.
#include <QDialog>

#include "ammo/upload_plan.h"

class QTextBrowser;

namespace vm {

class UploadPreviewDialog : public QDialog {
  Q_OBJECT
 public:
  UploadPreviewDialog(QWidget* parent, const UploadPlan& plan);

  bool ok = false;
  QTextBrowser* table = nullptr;

  // The table's HTML for a plan.
  static QString table_html(const UploadPlan& plan);
  // "将上传 n 个文件：拆弹药 a / 覆盖旧素材 b / 跳过 c"
  static QString count_line(const UploadPlan& plan);

 public Q_SLOTS:
  void _accept();
};

}  // namespace vm
