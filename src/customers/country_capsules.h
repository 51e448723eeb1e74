#pragma once
// The country capsules under the profile's context row (industry edition): per show
// batch of the matrix dictionary a heading and one capsule per show that fits the
// customer's industry, the current exhibition highlighted. A click makes the show current,
// toggles it in the customer's bound shows (never removing the last one), refreshes the
// window and asks the radar for that show. GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "customers/customer_refresh.h"
#include "customers/profile_rules.h"

class QVBoxLayout;
class QWidget;

namespace vm {

// Operations of the window and other areas; an empty one is skipped.
struct CountryCapsuleHooks {
  std::function<void()> _debounce_save_config;
  std::function<void(const CustomerId& cid, const RefreshAllOptions& options)> _refresh_all_ui;
  std::function<void(const QString& force_ex, const QString& force_ind)> start_daily_intel;
};

class CountryCapsules : public QObject {
  Q_OBJECT
 public:
  // `window` parents the notice box; `layout` is the capsule area's own.
  CountryCapsules(QWidget* window, QVBoxLayout* layout, QObject* parent = nullptr);

  CountryCapsuleHooks hooks;
  ConnectionSource connect = get_connection;

  // Rebuilds the area for the customer; errors reach the caller.
  void _render_matrix_countries(qint64 cid);
  void _on_matrix_country_clicked(qint64 cid, const QString& exhibition_name);
  // True exactly when the click asked to remove the customer's only bound show.
  bool _update_customer_exhibitions(qint64 cid, const QString& exhibition_name);

 private:
  QString customer_industry(qint64 cid);
  QPointer<QWidget> window_;
  QPointer<QVBoxLayout> layout_;
};

}  // namespace vm
