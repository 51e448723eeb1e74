#pragma once
// The start-up check of the snapshot folder: files are tied to customers by the `cid`
// they carry, never by their names.
//
// - A file whose `cid` names no customer goes to the archive folder beside the snapshot
//   folder, under its own name (an archived file of that name is replaced).
// - A file whose `cid` is a customer's but lies at another path than that customer's
//   current one (the customer was renamed) is stale: it goes to the archive once the
//   customer's current file exists.
// - A file whose `cid` names a customer that a deletion marked (its rows are gone, its
//   files were to go) is removed, not archived; the mark goes once none of its files is
//   left.
// - A file without a `cid` (a lead file of the card run or the paste import) stays.
// - A customer with a target name whose path holds no file of its own is missing and is
//   built; at most 200 per pass.
// Headless: runs on the snapshot writer's thread, reading on its pooled connection.
#include <QString>
#include <atomic>

namespace vm {

class DbCursor;

// Marks the customer as one whose snapshot files are to be removed, on the cursor of the
// transaction that deletes its rows.
void mark_snapshots_for_removal(DbCursor& cur, qint64 cid);

// The folder, relative to the working folder.
inline const QString SNAPSHOT_ARCHIVE_DIR = QStringLiteral("config/company_dicts/_archive_customer_leads");
inline constexpr int SNAPSHOT_REBUILD_LIMIT = 200;

struct ReconcileResult {
  int archived = 0;  // orphans and stale files moved to the archive
  int removed = 0;   // files of deleted customers removed
  int builds = 0;    // customers built
  bool ok = false;   // false: the pass failed and logged why
};

// One pass on the calling thread; logs "[本地快照] 校验完成：归档孤儿 n 个，补建 m 个" (and
// "，清除已删除客户的快照 k 个" when it removed some), or "[本地快照校验失败] …". A set
// `stop` ends the builds early (the summary still comes).
ReconcileResult _reconcile_customer_leads(const std::atomic_bool* stop = nullptr);

}  // namespace vm
