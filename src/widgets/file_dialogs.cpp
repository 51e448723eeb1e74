/*
 * Runs each file dialog through `chosen`, which installs a proxy model for the list's texts before
 * the dialog is shown and turns a cancelled dialog into an empty list. The public functions differ
 * only in the mode they set first.
 */
#include "widgets/file_dialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace vm {
namespace {

// The file list's size and date columns, written as the file system model writes them but
// in the default locale.
class ProgramLocaleFiles : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;
  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    // Other roles, such as icons, and a source that is not a file system model keep the ordinary
    // data.
    if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    // Column 1 is the size and column 3 the modification date. Folders fall through to the model's
    // own text for the size.
    if (index.column() == 1 && !files->isDir(source)) return QLocale().formattedDataSize(files->size(source));
    if (index.column() == 3) return QLocale().toString(files->lastModified(source), QLocale::ShortFormat);
    return QIdentityProxyModel::data(index, role);
  }
};

QStringList chosen(QFileDialog& dialog) {
  use_program_locale(dialog);
  return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles() : QStringList();
}

}  // namespace

// The dialog is the proxy's parent, so the proxy is deleted with it.
void use_program_locale(QFileDialog& dialog) { dialog.setProxyModel(new ProgramLocaleFiles(&dialog)); }

QString open_file_name(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
  QFileDialog dialog(parent, caption, dir, filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  // `value(0)` on an empty list gives an empty string, so cancelling needs no check.
  return chosen(dialog).value(0);
}

QStringList open_file_names(QWidget* parent, const QString& caption, const QString& dir, const QString& filter) {
  QFileDialog dialog(parent, caption, dir, filter);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  return chosen(dialog);
}

QString save_file_name(QWidget* parent, const QString& caption, const QString& dir) {
  QFileDialog dialog(parent, caption, dir);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  return chosen(dialog).value(0);
}

}  // namespace vm
