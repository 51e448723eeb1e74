#pragma once
// After a card run finds a real two-sided conversation: an ice customer warms to cool and
// the customer's oldest queued radar push of the working context (from the settings) is
// shown. One write-locked transaction; the caller announces what changed after it.
#include <QString>
#include <QStringList>
#include <optional>

namespace vm {

struct RadarWarmUp {
  bool temperature_raised = false;
  std::optional<qint64> released_push;  // the customer_intel id turned from pending to unread
  bool operator==(const RadarWarmUp&) const = default;
};

// Commits both effects together; on a failure nothing changes, the error is logged and
// nothing is reported. Never raises.
RadarWarmUp upgrade_customer_and_radar(qint64 customer_id);

// The progress texts of what changed, temperature first.
QStringList radar_warm_up_texts(const RadarWarmUp& change);

}  // namespace vm
