#pragma once
// The profile panel's context row: a key label and the capsule beside it, and the country
// capsule area below. In the industry edition the capsule shows the open customer's
// countries and opens the country picker on the release of a left click; in the other
// editions it shows the current exhibition and a press opens the binding menu. Each
// render sets the row up for the edition in force. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <functional>

class QLabel;
class QMouseEvent;
class QWidget;

namespace vm {

using MouseAction = std::function<void(QMouseEvent* event)>;  // empty: no action

// Operations of the window and other areas.
struct ContextRowHooks {
  // Installs the capsule's press and release actions (either may be empty).
  std::function<void(MouseAction press, MouseAction release)> set_capsule_actions;
  std::function<QStringList(qint64 cid)> _countries_for_customer;
  std::function<void(qint64 cid)> _render_matrix_countries;
  MouseAction _on_country_capsule_release;
  MouseAction _on_switch_customer_exhibition;
  // The exhibition selector's current show and a show's display name.
  std::function<QString()> _ex_combo_current;
  std::function<QString(const QString& name)> _ex_display;
};

class ContextRow : public QObject {
  Q_OBJECT
 public:
  // `capsule` must exist; the key label and the country area may be missing.
  ContextRow(QLabel* lbl_ex_key, QLabel* capsule, QWidget* matrix_country_widget, QObject* parent = nullptr);

  ContextRowHooks hooks;

  // Errors of the industry form's capsule are logged; the others reach the caller.
  void _render_profile_exhibition(qint64 cid);
  // The country capsule's press: accepted and nothing else, so the release reaches it.
  static void _swallow_mouse_press(QMouseEvent* event);

 private:
  void render_industry(qint64 cid);
  void render_exhibition();
  QPointer<QLabel> key_;
  QPointer<QLabel> capsule_;
  QPointer<QWidget> countries_;
};

}  // namespace vm
