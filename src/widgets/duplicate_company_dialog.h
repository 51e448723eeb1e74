#pragma once
// What to do with a new screenshot whose company already has customers: reuse the
// company's data, append to an existing contact, search again, or nothing. The answer
// is `choice`, empty until the user confirms.
#include <QDialog>
#include <QVariant>
#include <optional>

class QRadioButton;

namespace vm {

class DuplicateCompanyDialog : public QDialog {
  Q_OBJECT
 public:
  // `same_company_list` holds the company's customers, each a list (id, name, company);
  // an entry of another shape shows "—". `same_person` is accepted and not used.
  DuplicateCompanyDialog(const QString& new_name, const QString& company_full, const QVariant& same_person,
                         const QVariantList& same_company_list, QWidget* parent = nullptr);

  std::optional<QString> choice;  // "reuse", "append", "research" or "cancel" after "确定"

  QRadioButton* radio_reuse = nullptr;
  QRadioButton* radio_append = nullptr;
  QRadioButton* radio_research = nullptr;
  QRadioButton* radio_cancel = nullptr;

 public Q_SLOTS:
  void _on_ok();
};

}  // namespace vm
