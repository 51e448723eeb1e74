#pragma once
// The chat page's copy buttons: "copy" puts a message's cleaned script on the clipboard
// and asks whether it was sent (a confirmed send becomes a send record); "copy_module"
// copies one module of an answer with a notice. In intel mode both read the intel
// assistant's answers, otherwise the customers' messages. GUI thread.
#include <QPointer>
#include <QString>
#include <QWidget>

namespace vm {

class ChatWindowOps;
class SendRecord;
struct ChatLiveState;

class CopyActions {
 public:
  CopyActions(ChatLiveState& state, ChatWindowOps& ops, SendRecord& send, QWidget* dialog_parent = nullptr)
      : s_(state), ops_(ops), send_(send), parent_(dialog_parent) {}

  // Errors other than an unreadable payload or a missing row reach the caller.
  void _action_copy(const QString& payload);
  void _action_copy_module(const QString& payload);

  bool is_copying() const { return _is_copying; }

 private:
  ChatLiveState& s_;
  ChatWindowOps& ops_;
  SendRecord& send_;
  QPointer<QWidget> parent_;
  bool _is_copying = false;
};

}  // namespace vm
