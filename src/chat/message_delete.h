#pragma once
// A sent message of the salesperson's deleted with everything below it in that
// customer's conversation, and the attachment files those messages name removed from the
// uploads folder (never a file elsewhere) when no row that stays names them. The rows go
// on the GUI thread; the files after them in a pooled job, since telling which files
// another row names reads every message.
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <optional>

namespace vm {

class AnswerStream;
class ChatWindowOps;
struct ChatLiveState;

// The attachment paths a message's content names: its image markers (each on one line,
// taken unchanged) and then its "file:///" links, read as file URLs.
QStringList attachment_paths(const QString& content);

// What a cut below a message of the customer takes, read before anything goes: the
// later messages up to the newest one now (`upto`, the message itself when none), how
// many they are, how many of them are not the program's answers (screenshots, their
// transcripts, sent lines, notes): the program stores its answers with their thinking
// time, what was sent or pasted without one; and how many customer statements the
// message and those below it left in the record (digest entry and timeline event).
struct LaterMessages {
  qint64 upto = 0;
  int below = 0;
  int not_answers = 0;
  int quotes = 0;
};
LaterMessages later_messages(qint64 cid, qint64 msg_id);

// Deletes the message and the customer's later messages (up to `upto` when given, so a
// message that came after the question stays) in one transaction under the write lock
// and returns the paths they named. With `upto`, the program's answers stored right after
// it (while the question was up) go too. What the messages that go left in the record
// (their customer statements in the digest and on the timeline, as the rows hold them
// then) goes in the same transaction; `taken_back`, when given, gets how many. Nothing
// for an unknown id or a message of another customer. A failure is rolled back and
// logged, and gives no path, so no file of a row that stays is removed.
QStringList _delete_messages_and_collect_files(qint64 cid, qint64 msg_id, std::optional<qint64> upto = std::nullopt,
                                               int* taken_back = nullptr);
// After a cut took back `taken` (above 0) of the customer's statements: his temperature
// and snapshot were drawn from what went, and are drawn again. The deletion and the edit.
void redraw_after_taken_back(ChatWindowOps& ops, qint64 cid, int taken);
// Removes each distinct path that is a file inside the uploads folder and that no stored
// customer or message names (records/upload_uses), with its long-image slices; logs the
// count. Reads every message: a pooled job's work, after the rows went.
void _physical_delete_files(const QStringList& paths);
// Deletes one row alone. Nothing calls it.
void _delete_single_message(qint64 msg_id);

class MessageDelete {
 public:
  // An answer of the customer being written for what a deletion takes ends through `stream`.
  MessageDelete(ChatLiveState& state, ChatWindowOps& ops, AnswerStream& stream);
  ~MessageDelete();
  void _on_delete_user_message(qint64 msg_id);
  // Waits, at most `wait_ms`, for the file removals of the deletions so far; true when
  // none is left (the close, tests).
  bool wait_for_files(int wait_ms);

 private:
  ChatLiveState& s_;
  ChatWindowOps& ops_;
  AnswerStream& stream_;
  QThreadPool files_;
};

}  // namespace vm
