#pragma once
// One confirmed send stored as one record, in one transaction in the GUI thread: the sent
// text as a message, the customer's status and last interaction, the answered intel
// marked "sent", a directly sent block's usage row and, for a noticeably edited script,
// a style sample. Then the usage marks of the blocks it drew on for that customer, a
// learning run when 3 or more samples wait, and the window's refresh.
#include <QString>
#include <functional>
#include <optional>

#include "intel/radar_feedback.h"

namespace vm {

class AmmoUsageRecorder;
class ChatWindowOps;
class StyleLearning;

class SendRecord {
 public:
  SendRecord(ChatWindowOps& ops, AmmoUsageRecorder& usage, StyleLearning& learning)
      : ops_(ops), usage_(usage), learning_(learning) {}

  // One "sent" feedback row for the banner's intel item, on the record's cursor and inside
  // its transaction; tests may watch it.
  std::function<void(DbCursor& cursor, qint64 cid, qint64 intel_id, const QString& action)> record_radar_feedback =
      [](DbCursor& cursor, qint64 cid, qint64 intel_id, const QString& action) {
        vm::record_radar_feedback(cursor, cid, intel_id, action);
      };

  // `cid` 0 does nothing. `msg_id` the message the script was copied from, `bid` a block
  // whose script was sent, `action_type` "sent" or "edited", `original_text` the script
  // before the salesperson's change. A failure of the transaction is logged and rolled
  // back; failures after it reach the caller.
  void _execute_send_action(qint64 cid, std::optional<qint64> msg_id, const std::optional<QString>& bid,
                            const QString& final_text, const QString& action_type, const QString& original_text = {});

 private:
  ChatWindowOps& ops_;
  AmmoUsageRecorder& usage_;
  StyleLearning& learning_;
};

}  // namespace vm
