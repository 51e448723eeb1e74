#pragma once
// The operations the window's controls lead to that belong to other areas. Each window
// method of the same name calls its hook here; an empty hook does nothing (or the
// window's stand-in, where one is named). Later areas plug their operations in.
#include <QPoint>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "customers/customer_refresh.h"
#include "core/config_store.h"
#include "radar/dashboard_data.h"
#include "welcome/welcome_pages.h"
#include "records/current_customer.h"

class QDragMoveEvent;
class QDropEvent;
class QImage;
class QListWidgetItem;
class QMouseEvent;
class QTreeWidgetItem;
class QWidget;

namespace vm {

class MainWindow;
namespace hub {
class PublicHubWindow;
}

// One request for the day's radar run, as the window records it; unset members take the
// run's own defaults.
struct DailyIntelRequest {
  std::optional<QString> force_ex;
  std::optional<QString> force_ind;
  bool force_run = false;
  bool all_inds = false;
};

struct WindowHooks {
  // Signals of the window
  std::function<void(const QString& pl, const QString& dim)> _on_save_intel_success;
  std::function<void(int match_count)> _on_manual_parse_done;
  std::function<void(const QString& json_str)> _show_manual_intel_preview;

  // Start-up and working context
  std::function<void()> _setup_matrix_mode_ui;
  std::function<void()> _check_monthly_schedule;
  std::function<void(const QString& select_name)> _reload_exhibitions;  // empty: the settings' markets
  std::function<void(int index)> _on_view_changed;
  std::function<void(const QPoint& pos)> _on_cmb_context_menu;
  std::function<void()> open_ammo_window;
  std::function<void(const QString& text)> _on_search_text_changed;
  std::function<void()> _on_search_return_pressed;
  std::function<void(const QString& filter_text)> _refresh_tree_by_mode;  // empty: refresh_customer_tree
  std::function<void(QMouseEvent* event)> _on_switch_customer_exhibition;
  // The radar's day run for a context (the window records every request first).
  std::function<void(const DailyIntelRequest& request)> start_daily_intel;
  // Builds the material library window for `open_ammo_window` (empty: no such window).
  std::function<QWidget*(MainWindow* main_window)> make_ammo_window;

  // Top bar tools
  std::function<void()> _open_enrich_queue;
  std::function<void()> _open_radar_hub;
  std::function<void()> _open_tungee_window;
  // Builds the company-page paste window for `_open_tungee_window` (empty: no such window).
  std::function<QWidget*(MainWindow* main_window)> make_paste_window;
  std::function<void()> _open_public_hub;
  // Builds the directory window for `_open_public_hub` (empty: the directory window).
  std::function<hub::PublicHubWindow*(MainWindow* main_window)> make_public_hub_window;

  // Customer tree
  std::function<void(const QString& filter_text)> refresh_customer_tree;
  std::function<void(QTreeWidgetItem* item, int column)> on_customer_clicked;
  std::function<void(QTreeWidgetItem* item)> _on_tree_item_expanded;
  std::function<void(const QPoint& pos)> _on_tree_context_menu;
  std::function<void()> _update_left_sticky;
  std::function<void()> _collapse_current_group;
  std::function<bool(QDropEvent* event)> _tree_drop_event;            // true: handled
  std::function<bool(QDragMoveEvent* event)> _tree_drag_move_event;   // true: handled
  std::function<void(const CustomerId& cid, const RefreshAllOptions& o)> _refresh_all_ui;
  // What the tree's clicks lead to; select_customer_by_id empty: make current and highlight.
  std::function<void(const QVariant& cid)> select_customer_by_id;
  std::function<void(const QVariant& cid)> _follow_customer_context;
  std::function<void()> _add_project_product_line;
  std::function<void(const QString& industry_name)> _add_matrix_product_line;
  std::function<void()> _open_mode_reclass;
  // What the tree's menu and moves lead to.
  std::function<void(qint64 cid)> _respecify_customer;
  std::function<void(qint64 cid)> _start_customer_roleplay;
  std::function<void(qint64 cid)> _delete_customer;
  std::function<void(const QList<qint64>& cids)> _delete_customers_bulk;

  // Intel mode
  std::function<void()> _refresh_intel_list;
  std::function<void(const QString& text)> _on_intel_search_changed;
  std::function<void()> _on_new_chat_clicked;
  std::function<void(const QPoint& pos)> _on_intel_list_context_menu;
  std::function<bool(qint64 intel_id, std::optional<qint64> history_id)> _open_intel_library;
  std::function<void(qint64 history_id)> _on_intel_history_clicked_by_id;

  // Pasted text: the company-page import and the pasted-intel parser, each with its busy
  // flag (empty: nothing is parsed, nothing is busy).
  std::function<void(const QString& text)> _parse_tungee_data;
  std::function<bool()> _is_parsing_tungee;
  std::function<void(const QString& text)> _parse_manual_intel;
  std::function<bool()> _is_parsing_manual;

  // Welcome page (empty: the welcome controller's page)
  std::function<void()> _show_welcome;
  // The texts of a real customer's opponent cards (empty: role play's own copy).
  OpponentCopyBuilder build_customer_roleplay_copy;
  // The radar's to-do list, intel pool and weekly figures of the morning report (empty:
  // the radar's own).
  DashboardSources dashboard;

  // Composer and chat
  std::function<void(qint64 cid)> _refresh_next_bar;  // the follow-up banner above the chat
  std::function<void(const QString& name, const QString& payload)> _on_chat_action;
  std::function<void(const QImage& image)> on_image_pasted;
  std::function<void()> on_send_clicked;
  std::function<void()> on_upload_clicked;
  std::function<void()> on_stop_clicked;
  std::function<void()> new_customer_mode;
  std::function<void()> _show_new_customer_hint;  // the new-customer page (empty: the controller's)
  std::function<void()> _toggle_roleplay_mode;
  std::function<void()> _on_roleplay_tactic_clicked;

  // Profile column
  std::function<void()> _show_customer_timeline;
  std::function<void()> _show_time_logic_popup;
  std::function<void(const QString& field_key)> _edit_customer_field;
  std::function<void()> _toggle_more_info;
  std::function<void(QListWidgetItem* item)> _on_ammo_item_clicked;
  // The ammo block's detail dialog, modal, with the open customer's details.
  std::function<void(const ojson& block, const ojson& customer_info)> ammo_detail_dialog;

  // Customer snapshot files: queue the customer's file with the default delay.
  std::function<void(qint64 cid)> _schedule_sync_local_json;
};

// The names of the members of `h` that are empty. A window that has finished building
// has every hook set: an empty one would be a control that silently does nothing.
QStringList unset_hooks(const WindowHooks& h);

}  // namespace vm
