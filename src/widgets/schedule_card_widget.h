#pragma once
// One exhibition schedule entry as a small card: the show's name above its date and
// venue. A left press switches the entry on or off, a left double click edits name and
// "date | venue" in place (Return or Enter confirms, Escape abandons), and a "✕" shown
// while the pointer is over the card asks for the entry's removal. The card keeps
// nothing outside itself: it reports every change through its signals.
#include <QString>
#include <QWidget>

class QEnterEvent;
class QHBoxLayout;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMouseEvent;
class QPushButton;
class QVBoxLayout;

namespace vm {

class ScheduleCardWidget : public QWidget {
  Q_OBJECT
 public:
  ScheduleCardWidget(const QString& name, const QString& date_str, const QString& venue, bool is_active,
                     QWidget* parent = nullptr);

  // Restyles the card for `is_active`.
  void update_style();

  // The details line of a date and a venue: "date | venue".
  static QString details_text(const QString& date, const QString& venue);

  QString name;  // the key by which the receiver finds its entry
  bool is_active = false;
  bool _is_editing = false;

  QVBoxLayout* main_layout = nullptr;
  QWidget* display_widget = nullptr;
  QVBoxLayout* text_layout = nullptr;
  QLabel* lbl_title = nullptr;
  QLabel* lbl_details = nullptr;
  QPushButton* btn_del = nullptr;
  QWidget* edit_widget = nullptr;
  QLineEdit* edit_title = nullptr;
  QLineEdit* edit_details = nullptr;

 Q_SIGNALS:
  void status_changed(const QString& name, bool is_active);
  // The name before the edit, the new date, the new venue.
  void data_edited(const QString& old_name, const QString& date, const QString& venue);
  void deleted(const QString& name);

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void close_editor();
};

}  // namespace vm
