#include "window/send_action_wiring.h"

#include "window/main_window.h"

namespace vm {

qint64 WindowCopyOps::_current_intel_id() const { return win_.state._current_intel_id; }

void WindowCopyOps::_refresh_next_bar(qint64 cid) { win_._refresh_next_bar(cid); }

void WindowCopyOps::_refresh_ammo_list(const QString& product_line, qint64 cid) {
  win_._refresh_ammo_list(product_line, cid);
}

WindowSendActions::WindowSendActions(MainWindow& win, ChatLiveState& state)
    : ops(win, state), usage(state, ops), send(ops, usage, learning), copy(state, ops, send, &win) {
  usage.save_ammo_library = [&win](const AmmoLibrary& library) {
    return win.hooks.save_ammo_library ? win.hooks.save_ammo_library(library) : false;
  };
}

}  // namespace vm
