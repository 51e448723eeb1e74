#pragma once
// The industry edition's country picker: one card per country with its nearest show; the
// user ticks the countries a customer is followed for. A show outside the quarter open
// for binding is listed but cannot be ticked. Reads and writes nothing: the caller
// stores the bindings.
#include <QDialog>
#include <QMap>
#include <QSet>
#include <QString>
#include <vector>

#include "customers/country_options.h"

class QCheckBox;
class QFrame;
class QPushButton;

namespace vm {


class CountryPickDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CountryPickDialog(const std::vector<CountryOption>& options, const QSet<QString>& selected_countries = {},
                             QWidget* parent = nullptr);

  // Read after Accepted: whether "清空（不挂国家）" ended the dialog.
  bool was_cleared() const { return _cleared; }
  // The shows of the selected countries, in option order; options without a show add nothing.
  QStringList selected_exhibitions() const;

  QPushButton* btn_clear = nullptr;
  QPushButton* btn_cancel = nullptr;
  QPushButton* btn_ok = nullptr;
  QMap<QString, QCheckBox*> _boxes;
  QMap<QString, QFrame*> cards;

 private:
  QFrame* _make_row(const CountryOption& o);
  void _on_ok();
  void _on_clear();

  std::vector<CountryOption> _options;
  QSet<QString> _sel;
  bool _cleared = false;
};

}  // namespace vm
