#pragma once
// First-start choice of the markets (shows of the organizer's schedule) in the project
// edition: cards with the schedule date, markets added by hand and removed by menu.
#include <QDialog>
#include <QMap>
#include <QSet>
#include <QStringList>
#include <optional>

#include "core/config_store.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vm {

class ClickFrame;

class SelectMarketsDialog : public QDialog {
  Q_OBJECT
 public:
  SelectMarketsDialog(const QStringList& markets, const std::optional<QStringList>& selected = std::nullopt,
                      QWidget* parent = nullptr, const std::optional<ojson>& schedules = std::nullopt);

  // The selected markets in the order of the list.
  QStringList get_result() const;

  void _rebuild();
  QWidget* _make_card(const QString& name);
  void _row_menu(const QString& name, const QPoint& pos);
  void _toggle(const QString& name);
  void _refresh();
  void _add_market();
  void _remove_market(const QString& name);
  void _on_ok();

  // The date line of a card ("" when it has none).
  QString date_line_text(const QString& name) const;

  QStringList _markets;
  QSet<QString> _sel;
  ojson _schedules = ojson::object();
  QSet<QString> _pending;
  QMap<QString, QLabel*> circle_labels;
  QMap<QString, ClickFrame*> cards;
  QVBoxLayout* _c_lay = nullptr;
  QPushButton* _add_link = nullptr;
  QPushButton* btn_ok = nullptr;

};

}  // namespace vm
