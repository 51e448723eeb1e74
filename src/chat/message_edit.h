#pragma once
// A sent message of the salesperson's rewritten: the new text stored in place of the old,
// every later message of that customer dropped in the same transaction with what the old
// text and those messages left of the customer's words in his record, the new text read
// for his words as a sent line is, and a new full report asked for the conversation that
// now ends with it. GUI thread.
#include <QString>
#include <optional>

namespace vm {

class AnswerRegen;
class ChatActionOps;
class ChatWindowOps;
class QuoteCapture;
struct ChatLiveState;

class MessageEdit {
 public:
  MessageEdit(ChatLiveState& state, ChatWindowOps& ops, ChatActionOps& actions, AnswerRegen& regen,
              QuoteCapture& quotes)
      : s_(state), ops_(ops), act_(actions), regen_(regen), quotes_(quotes) {}

  void _on_edit_user_message(qint64 msg_id);

 private:
  ChatLiveState& s_;
  ChatWindowOps& ops_;
  ChatActionOps& act_;
  AnswerRegen& regen_;
  QuoteCapture& quotes_;
};

// The database step of an edit, in one transaction under the write lock: the message's
// new content, the removal of the customer's later messages (up to `upto` when given:
// what the edit counted), and what the message's old text and those messages left of the
// customer's words (as the deletion takes it back); `taken_back`, when given, gets how
// many statements went. Throws on a failure (rolled back, nothing changed).
void store_message_edit(qint64 cid, qint64 msg_id, const QString& new_content, std::optional<qint64> upto = std::nullopt,
                        int* taken_back = nullptr);

}  // namespace vm
