// The material window's upload: the file chooser, the refusal of internal papers by name,
// the checks that open files (rosters, buyer lists, the plan's fingerprints) on a thread of
// their own, the refusal of rosters, the preview, and the hand-over to the queue.
#include <QLabel>
#include <QMessageBox>
#include <QThread>
#include <QTreeWidget>

#include "ammo/ammo_window.h"
#include "ammo/upload_preview_dialog.h"
#include "core/ui_safe.h"
#include "widgets/file_dialogs.h"

namespace vm {

namespace {

// The first five names as "· name" lines.
QString name_lines(const QStringList& names) {
  QStringList lines;
  for (qsizetype i = 0; i < names.size() && i < 5; ++i) lines << QStringLiteral("· ") + names[i];
  return lines.join(QLatin1Char('\n'));
}

// Qt's information box, its text shown as written (file names may look like markup).
void information(QWidget* parent, const QString& title, const QString& text) {
  QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace

AmmoWindow::~AmmoWindow() {
  if (upload_cancel_) upload_cancel_->store(true);
  // The tree goes with the QWidget base, after this window's members, and its model resets
  // as it goes: what the tree says then must not reach them.
  if (list_src) {
    list_src->model()->disconnect(this);
    list_src->disconnect(this);
  }
}

void AmmoWindow::_on_upload_clicked() {
  if (upload_check_) return;  // the last choice is still being checked
  QStringList paths =
      choose_files ? choose_files(this)
                   : open_file_names(
                         this, QStringLiteral("选择素材（可多选）"), QString(),
                         QStringLiteral("支持的文件 (*.pdf *.png *.jpg *.jpeg *.txt *.md *.docx *.xlsx *.xls);;所有文件 (*.*)"));
  if (paths.isEmpty()) return;
  paths = _reject_internal_uploads(paths);
  if (paths.isEmpty()) return;

  const QString status_before = lbl_status->text();
  lbl_status->setText(QStringLiteral("正在检查 %1 个文件…").arg(paths.size()));
  auto cancel = std::make_shared<CancelToken>(false);
  auto checks = std::make_shared<UploadChecks>();
  QThread* t = QThread::create([paths, materials = _src_paths, cancel, checks] {
    const CancelScope scope(cancel.get());
    *checks = run_upload_checks(paths, materials, cancel.get());
  });
  t->setObjectName(QStringLiteral("UploadChecks"));
  upload_check_ = t;
  upload_cancel_ = cancel;
  connect(t, &QThread::finished, this, ui_safe([this, t, cancel, checks, status_before] {
            if (upload_check_ == t) {
              upload_check_ = nullptr;
              upload_cancel_.reset();
            }
            if (is_cancelled(cancel.get())) return;
            lbl_status->setText(status_before);
            _on_upload_checked(*checks);
          }, QStringLiteral("_on_upload_checked")));
  connect(t, &QThread::finished, t, &QObject::deleteLater);
  hand_to_close(t, [cancel] { cancel->store(true); });
  t->start();
}

void AmmoWindow::_on_upload_checked(const UploadChecks& checks) {
  if (_reject_roster_uploads(checks).isEmpty()) return;
  if (!_confirm_upload_preview(checks.plan)) {
    lbl_status->setText(QStringLiteral("已取消上传"));
    return;
  }
  QStringList keep;
  for (const UploadPlanRow& row : checks.plan)
    if (!row.skipped()) keep << row.path;
  if (keep.isEmpty()) {
    lbl_status->setText(QStringLiteral("全部重复/无效，未上传"));
    return;
  }
  const QList<int> new_indices = _merge_source_paths(keep);
  if (!new_indices.isEmpty()) _enqueue_source_jobs(new_indices);
}

QStringList AmmoWindow::_reject_internal_uploads(const QStringList& paths) {
  QStringList passing, refused;
  for (const QString& p : paths) {
    if (upload_name_is_internal(p))
      refused << upload_base_name(p);
    else
      passing << p;
  }
  if (refused.isEmpty()) return paths;
  information(this, QStringLiteral("这是内部文件"),
              QStringLiteral("检测到 %1 个文件名含内部字样，已跳过：\n").arg(refused.size()) + name_lines(refused) +
                  QStringLiteral("\n\n这类文件（底价 / 成本 / 返点 / 合同 / 内部规则）绝不进弹药库——弹药库的内容会被拆碎后用于生成给客户的话术，"
                                 "一旦混进去就等于把底牌递给客户。\n\n如确需留存，请改文件名后单独确认。"));
  if (passing.isEmpty()) lbl_status->setText(QStringLiteral("已跳过内部文件"));
  return passing;
}

QStringList AmmoWindow::_reject_roster_uploads(const UploadChecks& checks) {
  if (checks.refused.isEmpty()) return checks.passing;
  QStringList names;
  for (const RefusedRoster& r : checks.refused) names << r.name;
  information(this, QStringLiteral("这是名单，不是素材"),
              QStringLiteral("检测到 %1 个文件是公司名单（").arg(names.size()) + checks.refused.first().verdict.kind +
                  QStringLiteral("）：\n") + name_lines(names) +
                  QStringLiteral("\n\n这类数据属于【展商 / 保护名单】，只能从「设置 → 展商名单库」导入，用于建档时匹配同行；"
                                 "放进弹药库会被当成素材发给客户。\n\n本次已跳过这些文件，请到设置里导入。"));
  if (checks.passing.isEmpty()) lbl_status->setText(QStringLiteral("已跳过名单文件，请到设置中导入"));
  return checks.passing;
}

bool AmmoWindow::_confirm_upload_preview(const UploadPlan& plan) {
  UploadPreviewDialog dlg(this, plan);
  return dlg.exec() == QDialog::Accepted && dlg.ok;
}

}  // namespace vm
