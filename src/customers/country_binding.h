#pragma once
// The industry edition's countries of a customer: each bound show (`exhibition_ids`)
// stands for its country. The plain read and write of the binding, the country options
// of the organizer's schedule, and the two ways to change the binding of the open
// customer: the picker dialog (opened by the country capsule's release) and the menu form.
// GUI thread only; the write is one row under the write lock.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "customers/country_options.h"
#include "customers/profile_rules.h"

class QMenu;
class QMouseEvent;
class QWidget;

namespace vm {

// Operations of the window and other areas; an empty one is skipped.
struct CountryBindingHooks {
  std::function<void(qint64 cid)> _render_profile_exhibition;
  std::function<void(const QString& filter_text)> _refresh_tree_by_mode;
  std::function<void(const QString& text)> show_toast;
};

class CountryBinding : public QObject {
  Q_OBJECT
 public:
  // `current_customer_id` belongs to the window and outlives this; `window` parents the
  // dialog and the menu.
  CountryBinding(CustomerId& current_customer_id, QWidget* window, QObject* parent = nullptr);

  CountryBindingHooks hooks;
  ConnectionSource connect = get_connection;

  // ---- the binding as stored
  // The stored text unparsed; empty text for none, a missing customer or any failure.
  QString _ex_ids_for_customer(qint64 cid);
  // Stores the non-empty names in their order, joined by ","; nothing trimmed or
  // de-duplicated. True when it was stored; a failure is logged and changes nothing.
  bool _save_customer_ex_ids(qint64 cid, const QStringList& ex_list);

  // ---- countries and options
  static QString _country_of_exhibition(const QString& ex_name);
  QStringList _countries_for_customer(qint64 cid);
  // For the customer's industry (else `current_industry`), nearest first. Schedule entries
  // that are not records throw.
  std::vector<CountryOption> _country_options_for_customer(qint64 cid);

  // ---- changing the open customer's binding
  // The capsule's release: a left button (or no event) opens the picker.
  void _on_country_capsule_release(QMouseEvent* event);
  void _open_country_picker();
  void _show_country_menu();
  // An empty name clears the binding; a bound show is removed, any other appended. A
  // failing redraw of the profile reaches the caller.
  void _toggle_country_binding(qint64 cid, const QString& ex_name);

  QPointer<QMenu> _country_menu;  // the latest menu form

 private:
  void after_change(qint64 cid);
  void toggle_from_menu(qint64 cid, const QString& ex_name);
  CustomerId& current_customer_id_;
  QPointer<QWidget> window_;
};

}  // namespace vm
