/*
 * Finds the window operations that nobody has plugged in, by testing the hooks one after another
 * and collecting the names of the empty ones. It calls no hook and changes nothing, so it can run
 * at any time, but its answer is only useful once the hooks have been set. The language offers no
 * way to walk a struct's members, so the list is kept by hand in the order of WindowHooks: a
 * member added there without a line here would never be reported.
 */
#include "window/window_hooks.h"

#include <QStringList>

namespace vm {

// An empty std::function converts to false, so each test only asks whether a target is there.
// Names come out in the order of the tests: with only `on_send_clicked` and `dashboard.pool`
// empty, the result is "dashboard.pool", "on_send_clicked". A default-constructed WindowHooks
// yields every name listed here.
QStringList unset_hooks(const WindowHooks& h) {
  QStringList unset;
  // The compiler checks the member but not the text beside it, so a rename has to change both.
  if (!h._on_save_intel_success) unset << QStringLiteral("_on_save_intel_success");
  if (!h._on_manual_parse_done) unset << QStringLiteral("_on_manual_parse_done");
  if (!h._show_manual_intel_preview) unset << QStringLiteral("_show_manual_intel_preview");
  if (!h._setup_matrix_mode_ui) unset << QStringLiteral("_setup_matrix_mode_ui");
  if (!h._check_monthly_schedule) unset << QStringLiteral("_check_monthly_schedule");
  if (!h._reload_exhibitions) unset << QStringLiteral("_reload_exhibitions");
  if (!h._on_view_changed) unset << QStringLiteral("_on_view_changed");
  if (!h._on_cmb_context_menu) unset << QStringLiteral("_on_cmb_context_menu");
  if (!h.open_ammo_window) unset << QStringLiteral("open_ammo_window");
  if (!h._on_search_text_changed) unset << QStringLiteral("_on_search_text_changed");
  if (!h._on_search_return_pressed) unset << QStringLiteral("_on_search_return_pressed");
  if (!h._refresh_tree_by_mode) unset << QStringLiteral("_refresh_tree_by_mode");
  if (!h._on_switch_customer_exhibition) unset << QStringLiteral("_on_switch_customer_exhibition");
  if (!h.start_daily_intel) unset << QStringLiteral("start_daily_intel");
  // The hook that opens a window and the one that builds it are tested apart. With
  // `open_ammo_window` set and this one empty, only this name is reported.
  if (!h.make_ammo_window) unset << QStringLiteral("make_ammo_window");
  if (!h._open_enrich_queue) unset << QStringLiteral("_open_enrich_queue");
  if (!h._open_radar_hub) unset << QStringLiteral("_open_radar_hub");
  if (!h._open_tungee_window) unset << QStringLiteral("_open_tungee_window");
  if (!h.make_paste_window) unset << QStringLiteral("make_paste_window");
  if (!h._open_public_hub) unset << QStringLiteral("_open_public_hub");
  if (!h.make_public_hub_window) unset << QStringLiteral("make_public_hub_window");
  if (!h.refresh_customer_tree) unset << QStringLiteral("refresh_customer_tree");
  if (!h.on_customer_clicked) unset << QStringLiteral("on_customer_clicked");
  if (!h._on_tree_item_expanded) unset << QStringLiteral("_on_tree_item_expanded");
  if (!h._on_tree_context_menu) unset << QStringLiteral("_on_tree_context_menu");
  if (!h._update_left_sticky) unset << QStringLiteral("_update_left_sticky");
  if (!h._collapse_current_group) unset << QStringLiteral("_collapse_current_group");
  // The test concerns the hook itself, not the bool it returns to say that the event was handled.
  if (!h._tree_drop_event) unset << QStringLiteral("_tree_drop_event");
  if (!h._tree_drag_move_event) unset << QStringLiteral("_tree_drag_move_event");
  if (!h._refresh_all_ui) unset << QStringLiteral("_refresh_all_ui");
  if (!h.select_customer_by_id) unset << QStringLiteral("select_customer_by_id");
  if (!h._follow_customer_context) unset << QStringLiteral("_follow_customer_context");
  if (!h._add_project_product_line) unset << QStringLiteral("_add_project_product_line");
  if (!h._add_matrix_product_line) unset << QStringLiteral("_add_matrix_product_line");
  if (!h._open_mode_reclass) unset << QStringLiteral("_open_mode_reclass");
  if (!h._respecify_customer) unset << QStringLiteral("_respecify_customer");
  if (!h._start_customer_roleplay) unset << QStringLiteral("_start_customer_roleplay");
  if (!h._delete_customer) unset << QStringLiteral("_delete_customer");
  if (!h._delete_customers_bulk) unset << QStringLiteral("_delete_customers_bulk");
  if (!h._refresh_intel_list) unset << QStringLiteral("_refresh_intel_list");
  if (!h._on_intel_search_changed) unset << QStringLiteral("_on_intel_search_changed");
  if (!h._on_new_chat_clicked) unset << QStringLiteral("_on_new_chat_clicked");
  if (!h._on_intel_list_context_menu) unset << QStringLiteral("_on_intel_list_context_menu");
  if (!h._open_intel_library) unset << QStringLiteral("_open_intel_library");
  if (!h._on_intel_history_clicked_by_id) unset << QStringLiteral("_on_intel_history_clicked_by_id");
  // Each parser has a starter and a busy flag, set independently of each other. All four are
  // tested, so a parser plugged in without its flag shows up by the flag's name.
  if (!h._parse_tungee_data) unset << QStringLiteral("_parse_tungee_data");
  if (!h._is_parsing_tungee) unset << QStringLiteral("_is_parsing_tungee");
  if (!h._parse_manual_intel) unset << QStringLiteral("_parse_manual_intel");
  if (!h._is_parsing_manual) unset << QStringLiteral("_is_parsing_manual");
  if (!h._show_welcome) unset << QStringLiteral("_show_welcome");
  // Declared through a named type rather than a written-out std::function; the test relies on that
  // type converting to bool in the same way.
  if (!h.build_customer_roleplay_copy) unset << QStringLiteral("build_customer_roleplay_copy");
  // `dashboard` is a group of sources and not a hook, so its members are tested one by one and
  // named with the prefix. A source added to the group needs its own line too.
  if (!h.dashboard.todo) unset << QStringLiteral("dashboard.todo");
  if (!h.dashboard.pool) unset << QStringLiteral("dashboard.pool");
  if (!h.dashboard.weekly) unset << QStringLiteral("dashboard.weekly");
  if (!h._refresh_next_bar) unset << QStringLiteral("_refresh_next_bar");
  if (!h._on_chat_action) unset << QStringLiteral("_on_chat_action");
  if (!h.on_image_pasted) unset << QStringLiteral("on_image_pasted");
  if (!h.on_send_clicked) unset << QStringLiteral("on_send_clicked");
  if (!h.on_upload_clicked) unset << QStringLiteral("on_upload_clicked");
  if (!h.on_stop_clicked) unset << QStringLiteral("on_stop_clicked");
  if (!h.new_customer_mode) unset << QStringLiteral("new_customer_mode");
  // Empty here means that the controller's page is shown, yet the name is still listed.
  if (!h._show_new_customer_hint) unset << QStringLiteral("_show_new_customer_hint");
  if (!h._toggle_roleplay_mode) unset << QStringLiteral("_toggle_roleplay_mode");
  if (!h._on_roleplay_tactic_clicked) unset << QStringLiteral("_on_roleplay_tactic_clicked");
  if (!h._show_customer_timeline) unset << QStringLiteral("_show_customer_timeline");
  if (!h._show_time_logic_popup) unset << QStringLiteral("_show_time_logic_popup");
  if (!h._edit_customer_field) unset << QStringLiteral("_edit_customer_field");
  if (!h._toggle_more_info) unset << QStringLiteral("_toggle_more_info");
  if (!h._on_ammo_item_clicked) unset << QStringLiteral("_on_ammo_item_clicked");
  if (!h.ammo_detail_dialog) unset << QStringLiteral("ammo_detail_dialog");
  if (!h._schedule_sync_local_json) unset << QStringLiteral("_schedule_sync_local_json");
  // An empty list means that each hook tested above has a target; it says nothing about what the
  // target does.
  return unset;
}

}  // namespace vm
