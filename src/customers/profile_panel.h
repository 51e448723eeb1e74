#pragma once
// The right-hand profile card of the open customer: its rows, the follow-up timing row
// and the two windows the card opens (the reasoning popup and the 360° timeline). The
// main window constructs one and forwards its operations of the same names.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <optional>

#include "customers/profile_rules.h"
#include "records/current_customer.h"

class QLabel;
class QWidget;

namespace vm {

class AutoFitLabel;

// Operations of other areas that the card leads to; an empty one does nothing.
struct ProfilePanelHooks {
  std::function<void(const QVariant& cid)> _render_profile_exhibition;
  std::function<void()> _on_next_go;
};

class ProfilePanel : public QObject {
  Q_OBJECT
 public:
  // Everything given here belongs to the window and outlives the panel.
  ProfilePanel(QWidget* window, CustomerId& current_customer_id, QHash<QString, AutoFitLabel*>& profile_labels,
               QLabel* top_customer_label, QLabel* time_logic_card);

  ProfilePanelHooks hooks;

  // Fills the card from one profile row (21 values; any other length throws
  // std::invalid_argument before a row is written). Other errors reach the caller.
  void _update_profile_panel_ui(const QVariantList& row);
  void _update_profile_basic_fields(const QVariant& cid, const QVariant& name, const QVariant& company,
                                    const QVariant& full_name, const QVariant& status, const QVariant& last_int,
                                    const QVariant& created_at, const QVariant& phone, const QVariant& temperature,
                                    const QVariant& customer_grade);
  void _update_profile_extra_fields(const QVariant& product_subline, const QVariant& registration, const QVariant& focus,
                                    const QVariant& note, const QVariant& role);
  std::optional<QVariantList> _fetch_customer(qint64 customer_id) const;

  // The reasoning of the last customer put into the card with a timing.
  QString _cache_time_logic;
  void _show_time_logic_popup();
  void _show_customer_timeline();

  ConnectionSource connect = get_connection;

 private:
  AutoFitLabel* label(const QString& key) const;   // none when the card has no such row
  AutoFitLabel* required(const QString& key) const;  // throws when the card has no such row
  QString _parse_product_line(const QString& product_subline) const;

  QPointer<QWidget> window_;
  CustomerId& current_customer_id_;
  QHash<QString, AutoFitLabel*>& profile_labels_;
  QPointer<QLabel> top_customer_label_;
  QPointer<QLabel> time_logic_card_;
};

}  // namespace vm
