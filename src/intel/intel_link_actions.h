#pragma once
// The salesperson's reactions to a radar item pushed to a customer: read, ignore, set
// aside and complete. Each is one transaction under DB_WRITE_LOCK on the thread's pooled
// connection that changes the customer's link (a customer_intel row), records feedback
// and promotes the customer's next queued link; a failure is logged and rolled back. The
// caller refreshes the window afterwards, once the lock is released.
//
// Link statuses: "pending" (queued), "unread" (shown), "read", "ignored", "sent".
#include <QString>
#include <functional>
#include <optional>

namespace vm {

class DbCursor;

// One transaction under DB_WRITE_LOCK on the calling thread's connection: committed when
// `body` returns; rolled back and logged with `tag` when it throws. False on failure.
bool write_once(const QString& tag, const std::function<void(DbCursor&)>& body);

// The working context that bounds the promotion of the next queued link: the exhibition
// and the industry key its intel is filed under.
struct IntelWorkingContext {
  QString exhibition;
  QString industry;
};
// The setting "current_exhibition" ("" when unset) and its intel industry key.
IntelWorkingContext intel_working_context();

// The toast of the third consecutive ignore (exactly the third).
QString ignore_streak_toast(qint64 count);
inline constexpr qint64 IGNORE_STREAK_TOAST_AT = 3;

// The customer's consecutive ignores, read without the lock; 0 without a row. Database
// failures reach the caller.
qint64 read_ignored_count(qint64 cid);

// The banner's "已读": an "unread" link becomes "read"; only then is the next link
// promoted. No feedback. True when a link changed. Logs "[标记已读失败] " on failure.
bool mark_banner_intel_read(qint64 cid, qint64 intel_id, const IntelWorkingContext& ctx);

// The banner's "忽略": an "unread" or "read" link becomes "ignored"; the feedback
// "ignored" is recorded (a pool item has no link but gets its row), the next link is
// promoted and the customer's ignore count set to `new_count`.
void ignore_banner_intel(qint64 cid, qint64 intel_id, qint64 new_count, const IntelWorkingContext& ctx);

// Completion: an "unread" or "read" link becomes "sent", the feedback "done" is recorded
// and the next link promoted (logged when one was). Logs "[标记已完成失败] " on failure.
void complete_intel_link(qint64 cid, qint64 intel_id, const IntelWorkingContext& ctx);

// The page action on a link: `ignore` sets "ignored" (with its feedback and the
// promotion), otherwise "pending". The target is `intel_id` when given, else
// `current_intel_id`, else the customer's newest unread link of the working context.
// The link is matched by customer and item, whatever its status. The ignore count
// becomes `new_count` also without a target. Logs "[标记失败] " on failure. Returns
// the `daily_intel` id acted on, 0 for none.
qint64 ignore_or_pend_intel(qint64 cid, bool ignore, std::optional<qint64> intel_id, qint64 current_intel_id,
                            qint64 new_count, const IntelWorkingContext& ctx);

}  // namespace vm
