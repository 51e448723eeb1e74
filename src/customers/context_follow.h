#pragma once
// The working context follows the customer the salesperson opens: in the industry edition
// the window moves to the customer's focus industry and, where needed, to one of its
// shows, says so, and a moment later rebuilds the tree and asks the radar for the new
// context. Also the per-industry memory of the last customer opened, and the small sync
// of the context with a customer's two stored values. GUI thread only.
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QVariant>
#include <functional>
#include <optional>

#include "core/config_store.h"
#include "customers/profile_rules.h"

class QComboBox;

namespace vm {

// Operations of the window and other areas; an empty one is skipped.
struct ContextFollowHooks {
  std::function<void(const QString& industry_name)> _paint_industry_tab;
  std::function<void(const QString& text)> show_toast;
  std::function<void(const QString& filter_text)> _refresh_matrix_tree;
  std::function<void(const QString& force_ex, const QString& force_ind)> start_daily_intel;
  std::function<void()> _debounce_save_config;
  // The exhibition selector's index of a full show name, -1 when it holds none (empty:
  // the first entry whose item data is the name).
  std::function<int(const QString& name)> _ex_combo_index;
};

class ContextFollow : public QObject {
  Q_OBJECT
 public:
  // `last_cid_by_industry` belongs to the window and outlives this.
  explicit ContextFollow(QHash<QString, qint64>& last_cid_by_industry, QObject* parent = nullptr);

  ContextFollowHooks hooks;
  ConnectionSource connect = get_connection;
  QPointer<QComboBox> cmb_view_mode;  // the project edition's exhibition selector, may be missing

  // The focus industry switched to, or empty text when nothing was switched. Never raises.
  QString _follow_customer_context(const QVariant& cid);
  // Never fails towards its caller.
  void _remember_industry_customer(const QString& ind, const QVariant& cid);
  // The tree rebuild and radar request of the context current now, a moment later; each
  // acts only while that context is still current.
  void _schedule_ctx_refresh();
  // Brings the context in step with a customer's stored industry and bound shows; settings
  // in memory and the tab marks or the selector only.
  void _sync_context_and_ui(const QString& c_ind, const QString& c_ex_ids);

 private:
  void run_ctx_refresh(const std::optional<QString>& industry, const std::optional<QString>& exhibition);
  QHash<QString, qint64>& last_cid_by_industry_;
};

}  // namespace vm
