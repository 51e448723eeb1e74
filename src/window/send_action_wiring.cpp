/*
 * Wires the send parts; each takes only members declared before it, so keep that order.
 */
#include "window/send_action_wiring.h"

#include "window/main_window.h"

namespace vm {

WindowSendActions::WindowSendActions(MainWindow& win, ChatLiveState& state)
    : ops(win, state), usage(state, ops), send(ops, usage, learning), copy(state, ops, send, &win) {}

}  // namespace vm
