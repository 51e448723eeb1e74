#pragma once
// A customer's snapshot file: one JSON object in the lead-file folder that mirrors the
// customer's card, report points, quality, follow-up, radar pushes, organizer and
// identity keys (schema 2). The database stays the authority; the file is rebuilt whole
// at every build and merged into what the file already holds: keys the build does not
// own (a lead file's flat keys, anything else) stay, in their place.
//
// Headless: the snapshot writer's thread, the start-up check, the deletion and the tests
// call these steps.
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

#include "core/config_store.h"
#include "db/db.h"

namespace vm {

// The 20 columns of `customers` a snapshot is built from, in this order, NULL as "".
inline constexpr int SNAPSHOT_ROW_FIELDS = 20;
const QStringList& snapshot_row_columns();
using SnapshotRow = QStringList;

// The name a customer's file is named after: the full name, else the company, trimmed;
// "" when that has fewer than 4 characters (such a customer has no file).
QString snapshot_target_name(const QString& full_name, const QString& company);

// The customer's row, or none when no customer has the id.
std::optional<SnapshotRow> _sync_customer_row(DbCursor& cur, qint64 cid);
// (target name, row); ("", row) without a target name. Throws unless the row holds 20 fields.
std::pair<QString, SnapshotRow> _sync_unpack_customer(const SnapshotRow& row);

// Fills the loaded document in place with the sections the build owns; throws when
// `data` is no object.
void _sync_fill_snapshot(ojson& data, qint64 cid, const QString& target_name, const SnapshotRow& row, const ojson& rep,
                         int q_score, const QString& q_reason, const ojson& events, const ojson& radar,
                         const QString& sent);
// {dedupe_key, import_batch_id} of the row.
ojson _sync_keys(const SnapshotRow& row);

// The file of a target name (the lead-file rule); makes the folder.
QString _sync_snapshot_path(const QString& target_name);
// What the file holds: an empty object for a missing, unreadable or broken file and for
// an empty or false value; any other value as it is.
ojson _sync_load_snapshot(const QString& file_path);
// Writes the document atomically (2-space indent, non-ASCII as itself, 0600) and logs
// "[本地快照] 已更新 <target name>". The caller holds `lock_lead_file` of the path.
// Throws on failure.
void _sync_store_snapshot(const QString& file_path, const ojson& data, const QString& target_name);

// Builds and stores one customer's file on the calling thread and its pooled connection.
// `organizer`: the organizer section read once for a batch (none: read it here). Logs
// every failure as "[本地快照失败] …"; true when the file was written.
bool _sync_local_json(qint64 cid, const ojson* organizer = nullptr);

// The top-level `cid` of a loaded document as a whole number: 0 when it is missing,
// empty, zero or false. Throws when the document is no object or the value no number.
qint64 snapshot_cid(const ojson& data);

}  // namespace vm
