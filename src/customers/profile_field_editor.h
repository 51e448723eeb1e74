#pragma once
// Editing one field of the open customer's profile by hand: the field's dialog, the
// mobile-number check, the save with its lock flag and timeline entry, and what a status
// sets off (a cooperation raises temperature and grade; 休眠 or 已关闭 takes the customer
// out of view). Runs in the GUI thread; the single-row writes hold DB_WRITE_LOCK only
// around their statements and commit.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "customers/profile_rules.h"
#include "records/current_customer.h"

class QLabel;
class QWidget;

namespace vm {

// One editable field: its key, the label its dialogs show and its column of `customers`.
struct EditableField {
  QString key;
  QString label;
  QString column;
};
// The field of a key; nullptr for a key outside the table.
const EditableField* editable_field(const QString& key);

// The statuses in the order the editor offers them, and the grade choices.
const QStringList& profile_statuses();
const QStringList& profile_grade_choices();

// The digits of a typed mobile number as ASCII ("１３８-0000 0000" gives "13800000000"),
// when they form a mainland mobile number; nullopt otherwise.
std::optional<QString> normalized_mobile(const QString& typed);

// Operations of the window that an edit ends in; an empty one does nothing.
struct FieldEditorHooks {
  std::function<void(const CustomerId& cid)> _refresh_all_ui;  // with the tree rebuilt
  std::function<void(qint64 cid)> select_customer_by_id;
  std::function<void()> _show_welcome;
  std::function<void()> _clear_profile;
  std::function<void(qint64 cid)> _schedule_sync_local_json;  // with its default delay
  std::function<void(const QString& text)> show_toast;
};

class ProfileFieldEditor : public QObject {
  Q_OBJECT
 public:
  // Everything given here belongs to the window and outlives the editor.
  ProfileFieldEditor(QWidget* window, CustomerId& current_customer_id, const QString& current_filter_tab,
                     QLabel* top_customer_label, QWidget* next_bar);

  FieldEditorHooks hooks;
  ConnectionSource connect = get_connection;

  // The whole edit of one field of the open customer; nothing without one.
  void _edit_customer_field(const QString& field_key);

  // Asks for a new value of `field`, starting from `current`: accepted and the value.
  std::pair<bool, QString> _ask_field_value(const EditableField& field, const QString& current);
  // Stores the value for the customer and queues its snapshot; false when the save failed
  // (logged, rolled back).
  bool _save_field_to_db(qint64 cid, const EditableField& field, const QString& value);

 private:
  std::pair<bool, QString> ask_note(const EditableField& field, const QString& current);
  std::pair<bool, QString> text_tail(const EditableField& field, const QString& typed);
  void cooperation_linkage(qint64 cid);
  void leave_customer(const QString& status);
  void refresh_on(qint64 cid);

  QPointer<QWidget> window_;
  CustomerId& current_customer_id_;
  const QString& current_filter_tab_;
  QPointer<QLabel> top_customer_label_;
  QPointer<QWidget> next_bar_;
};

}  // namespace vm
