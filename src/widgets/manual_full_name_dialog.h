#pragma once
// The dialog in which the user types a company's registered full name. A name is taken
// only when it is not empty, has at least 4 characters, ends with a legal suffix and
// does not already belong to a stored customer; each refusal keeps the dialog open (a
// stored customer's name with the field emptied).
#include <QDialog>
#include <QStringList>
#include <functional>
#include <optional>

class QLineEdit;

namespace vm {

// The stored contact name of a customer whose full name or company equals the given
// name, or none. Throws on a database failure. The records area provides the real one
// (`stored_contact_for_full_name`); without a look-up the duplicate check is skipped.
using FullNameLookup = std::function<std::optional<QString>(const QString& name)>;

class ManualFullNameDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ManualFullNameDialog(const QString& initial = {}, QWidget* parent = nullptr, FullNameLookup lookup = {});

  // The field's text, stripped; read after Accepted.
  QString get_value() const;

  static const QStringList& valid_suffixes();

  QLineEdit* input = nullptr;

 public Q_SLOTS:
  void _on_ok();

 private:
  FullNameLookup _lookup;
};

}  // namespace vm
