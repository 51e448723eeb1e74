#pragma once
// The copy buttons, the send record, the ammo usage marks and style learning composed
// into the main window.
#include "chat/ammo_usage.h"
#include "chat/copy_actions.h"
#include "chat/send_record.h"
#include "chat/style_learning.h"
#include "window/answer_wiring.h"

namespace vm {

struct WindowSendActions {
  WindowSendActions(MainWindow& win, ChatLiveState& state);
  WindowAnswerOps ops;
  StyleLearning learning;
  AmmoUsageRecorder usage;
  SendRecord send;
  CopyActions copy;
  // At close: the learning run's model call is cancelled and waited for, at most `wait_ms`.
  bool shut_down(int wait_ms) { return learning.shut_down(wait_ms); }
};

}  // namespace vm
