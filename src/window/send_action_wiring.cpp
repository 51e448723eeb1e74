#include "window/send_action_wiring.h"

#include "window/main_window.h"

namespace vm {

void WindowSendOps::_refresh_next_bar(qint64 cid) { win_._refresh_next_bar(cid); }

void WindowSendOps::_refresh_ammo_list(const QString& product_line, qint64 cid) {
  win_._refresh_ammo_list(product_line, cid);
}

WindowSendActions::WindowSendActions(MainWindow& win, ChatLiveState& state)
    : ops(win, state), usage(state, ops), send(ops, usage, learning), copy(state, ops, send, &win) {
  usage.save_ammo_library = [&win](const AmmoLibrary& library) {
    return win.hooks.save_ammo_library ? win.hooks.save_ammo_library(library) : false;
  };
  send.record_radar_feedback = [&win](DbCursor& c, qint64 cid, qint64 intel_id, const QString& action) {
    if (win.hooks.record_radar_feedback) win.hooks.record_radar_feedback(c, cid, intel_id, action);
  };
}

}  // namespace vm
