#pragma once
// The intel source hub "⭐ AI 情报源与买家导航": six AI-recommended sources for the working
// industry and region as cards, the user's followed sources of the industry rotating in
// the header (edited in ManageSourcesDialog), and a box for a targeted buyer search.
// Every dig hides the hub and hands its text to the intel assistant. The hub has no Qt
// parent; it reaches the main window only through its operations, held by QPointer.
#include <QDialog>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <optional>

#include "intel_assistant/intel_dialog_ops.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMouseEvent;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace vm {

class IntelHubDialog : public QDialog {
  Q_OBJECT
 public:
  explicit IntelHubDialog(IntelDialogOps* parent = nullptr);

  QPointer<IntelDialogOps> main_win;
  QString clean_ind;
  QString region;
  QStringList my_sources;
  int _rotation_idx = 0;
  QTimer* _timer = nullptr;
  QPushButton* btn_manage_sources = nullptr;
  QLabel* lbl_rotation = nullptr;
  QScrollArea* scroll = nullptr;
  QWidget* container = nullptr;
  QVBoxLayout* card_layout = nullptr;
  QLabel* loading_lbl = nullptr;  // none once the recommendations came
  QLineEdit* dig_input = nullptr;
  QPushButton* btn_dig = nullptr;

  // --- followed sources
  QString _get_sources_file();
  void _load_my_sources();
  void _open_manage_dialog();
  void _update_rotation_label();
  void _rotate_source();
  void _on_rotation_clicked(QMouseEvent* event);
  // --- digs
  void _do_dig(std::optional<QString> query_text = std::nullopt);
  // --- recommendations
  void _fetch_sources_bg();
  void _update_ui_cards(const QVariantList& sources);
  void _create_card(const QString& tag, const QString& name, const QString& reason, const QString& tag_color);

 Q_SIGNALS:
  // The recommended sources: maps with the texts "type", "name" and "reason".
  void sources_ready(const QVariantList& sources);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void _build_ui();
  // The request's answer, in the GUI thread: shown only while the hub is.
  void deliver_sources(const QVariantList& sources);
};

// The followed sources of one industry, edited on a copy of the hub's list; only
// "保存并关闭" writes the file.
class ManageSourcesDialog : public QDialog {
  Q_OBJECT
 public:
  ManageSourcesDialog(QWidget* parent, const QString& industry_name, const QStringList& current_sources);

  QString industry_name;
  QStringList sources;
  QLineEdit* input = nullptr;
  QListWidget* list_widget = nullptr;

  void _refresh_list();
  void _add_source();
  void _remove_source(QListWidgetItem* item);
  void accept() override;
  QStringList get_sources() const { return sources; }
};

}  // namespace vm
