#pragma once
// The sales-material blocks a sent script drew on, marked as used for the customer: one
// `ammo_usage` row per block and customer, and the customer in the block's `used_by` of
// the process's library, saved by the material store.
#include <QObject>
#include <QStringList>
#include <optional>

#include "ammo/ammo_snapshot.h"

namespace vm {

class ChatWindowOps;
struct ChatLiveState;

// The block ids of the first hidden comment "<!-- ammo: blk-1, blk-2 -->" of an answer,
// in order, trimmed, empty pieces dropped.
QStringList extract_ammo_bids(const QString& content);

// Adds the customer to `used_by` of each of `bids` that is a block of the exhibition
// (each customer once, in the order of first use); whether any block took the mark.
bool mark_blocks_used(nlohmann::ordered_json& library, const QString& exhibition, const QStringList& bids, qint64 cid);

// GUI thread, right after a send record. The marks are in the library at once; the store
// writes them on the library's writer thread.
class AmmoUsageRecorder {
 public:
  AmmoUsageRecorder(ChatLiveState& state, ChatWindowOps& ops) : s_(state), ops_(ops) {}

  // `msg_id` the message the script was copied from, `content` the text sent, `direct_bid`
  // a block sent directly to `customer` (then the send record has written its row
  // already, and only the mark is left to do; without the customer nothing is done).
  void _record_ammo_usage(std::optional<qint64> msg_id, const QString& content,
                          const std::optional<QString>& direct_bid = std::nullopt,
                          std::optional<qint64> customer = std::nullopt);

 private:
  // The open customer's list again, from the library as it is now.
  void refresh_list(qint64 cid);

  ChatLiveState& s_;
  ChatWindowOps& ops_;
  QObject alive_;  // the library's answers reach this recorder only while it lives
};

}  // namespace vm
