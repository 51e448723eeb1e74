#pragma once
// "更多信息": the open customer's focus, registration and note shown whole, each with a
// pencil that edits the field and then shows the stored value in place.
#include <QDialog>
#include <QHash>
#include <functional>

class QLabel;
class QPushButton;

namespace vm {

class AutoFitLabel;

class MoreInfoDialog : public QDialog {
  Q_OBJECT
 public:
  using EditField = std::function<void(const QString& field_key)>;
  // `profile_labels` are the panel's value labels (may be null); `edit` is the field editor.
  MoreInfoDialog(QWidget* parent, const QHash<QString, AutoFitLabel*>* profile_labels, EditField edit);

  // The whole text of the panel's label of `key`, "—" when there is none or it is empty.
  static QString read_value(const QHash<QString, AutoFitLabel*>* profile_labels, const QString& key);

  QHash<QString, QLabel*> value_labels;
  QHash<QString, QPushButton*> pencils;
  QPushButton* btn_done = nullptr;

 private:
  std::function<void()> _mk_edit(const QString& key, QLabel* value_label);

  const QHash<QString, AutoFitLabel*>* profile_labels_;
  EditField edit_;
};

// Builds the dialog and runs it; an error is logged as "[更多信息弹窗失败] ".
void _toggle_more_info(QWidget* parent, const QHash<QString, AutoFitLabel*>* profile_labels,
                       const MoreInfoDialog::EditField& edit);

}  // namespace vm
