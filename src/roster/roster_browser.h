#pragma once
// The exhibitor roster browser of the settings dialog: the current exhibition's roster
// with what the profiles know (main business, edition), a filter, a company's detail view
// with its lookup and removal, and the lookups of the selected rows or of 20 companies not
// yet looked up on the web, with the queue's progress on the batch button.
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTreeWidget;

namespace vm {

class SettingsDialog;
struct SettingsDialogServices;

// One row of the roster query: company, main business, relation, scale, past shows,
// overseas, edition.
using RosterRow7 = QStringList;

class RosterBrowser : public QDialog {
  Q_OBJECT
 public:
  // Throws when the roster cannot be read (the caller shows "读取失败").
  explicit RosterBrowser(SettingsDialog& settings);

  void _fill(const std::vector<RosterRow7>& rows);
  void _reload();
  void _filter(const QString& txt);
  void _tick();
  void _start_batch(int n = 20);
  void _query_selected();
  void _show_detail(const QString& name);

  QString _ex;  // the show as the browser opened it
  QLabel* head = nullptr;
  QLineEdit* search = nullptr;
  QTreeWidget* tree = nullptr;
  QPushButton* btn_batch = nullptr;
  QPushButton* btn_sel = nullptr;
  QLabel* empty = nullptr;
  QTimer* _timer = nullptr;

 private:
  // The browser's show under the name it has now: a rename that ended while the browser
  // was open has given it a new one.
  QString show_name() const;
  std::vector<RosterRow7> read_rows() const;
  void set_head(const std::vector<RosterRow7>& rows);
  void delete_company(const QString& name, QDialog* detail);

  QPointer<SettingsDialog> settings_;
};

// The "查看" button: the browser as a modal child of the settings dialog; a roster that
// cannot be read gives the warning and no window.
void view_exhibitor_roster(SettingsDialog& settings);
// Gives the settings dialog's roster buttons this browser and the roster import.
void add_roster_services(SettingsDialogServices& services);

}  // namespace vm
