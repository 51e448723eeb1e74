#pragma once
// A sent message of the salesperson's deleted with everything below it in that
// customer's conversation, and the attachment files those messages name removed from the
// uploads folder (never a file elsewhere). GUI thread.
#include <QString>
#include <QStringList>

namespace vm {

class ChatWindowOps;
struct ChatLiveState;

// The attachment paths a message's content names: its image markers (each on one line,
// taken unchanged) and then its "file:///" links, read as file URLs.
QStringList attachment_paths(const QString& content);

// Deletes the message and the customer's later messages in one transaction under the
// write lock and returns the paths they named. Nothing for an unknown id or a message of
// another customer. A failure is rolled back and logged, and gives no path, so no file of
// a row that stays is removed.
QStringList _delete_messages_and_collect_files(qint64 cid, qint64 msg_id);
// Removes each distinct path that is a file inside the uploads folder; logs the count.
void _physical_delete_files(const QStringList& paths);
// Deletes one row alone. Nothing calls it.
void _delete_single_message(qint64 msg_id);

class MessageDelete {
 public:
  MessageDelete(ChatLiveState& state, ChatWindowOps& ops) : s_(state), ops_(ops) {}
  void _on_delete_user_message(qint64 msg_id);

 private:
  ChatLiveState& s_;
  ChatWindowOps& ops_;
};

}  // namespace vm
