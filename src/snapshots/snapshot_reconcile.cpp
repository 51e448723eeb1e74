#include "snapshots/snapshot_reconcile.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "cards/lead_files.h"
#include "core/error_text.h"
#include "core/log.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "snapshots/snapshot_document.h"
#include "snapshots/snapshot_sections.h"

namespace vm {

namespace {

constexpr auto DIR_MODE = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// The `cid` the file carries now; 0 for none and for a file that cannot be read as one.
qint64 cid_in(const QString& path) {
  try {
    return snapshot_cid(_sync_load_snapshot(path));
  } catch (const std::exception&) {
    return 0;
  }
}

// Moves the file to the archive under its own name, under its lock and only while it
// still carries `cid`; false when it stays.
bool archive(const QString& path, const QString& name, qint64 cid) {
  const auto file_lock = lock_lead_file(path);
  if (cid_in(path) != cid) return false;
  if (!QDir().mkpath(SNAPSHOT_ARCHIVE_DIR)) return false;
  QFile::setPermissions(SNAPSHOT_ARCHIVE_DIR, DIR_MODE);
  const QString target = SNAPSHOT_ARCHIVE_DIR + QLatin1Char('/') + name;
  return std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) == 0;
}

// Removes the file of a deleted customer, under its lock and only while it still carries
// `cid`; false when it stays.
bool remove_deleted(const QString& path, qint64 cid) {
  const auto file_lock = lock_lead_file(path);
  if (cid_in(path) != cid) return false;
  return QFile::remove(path);
}

}  // namespace

void mark_snapshots_for_removal(DbCursor& cur, qint64 cid) {
  cur.execute(QStringLiteral("INSERT OR IGNORE INTO pending_snapshot_removals (customer_id) VALUES (?)"), {cid});
}

ReconcileResult _reconcile_customer_leads(const std::atomic_bool* stop) {
  ReconcileResult res;
  try {
    ensure_lead_files_dir();
    // Every customer and the path of its own file ("" without a target name).
    std::vector<qint64> live;
    QHash<qint64, QString> own_path;
    QSet<qint64> deleted;  // marked by a deletion: their files go
    {
      ReadLease lease;
      lease.cursor().execute_each(QStringLiteral("SELECT customer_id FROM pending_snapshot_removals"), {},
                                  [&](const DbRowView& r) { deleted.insert(r.integer(0).value_or(0)); });
      lease.cursor().execute_each(QStringLiteral("SELECT id, full_name, company FROM customers"), {},
                                  [&](const DbRowView& r) {
                                    const qint64 id = r.value(0).toLongLong();
                                    const QString target = snapshot_target_name(r.text(1), r.text(2));
                                    live.push_back(id);
                                    own_path.insert(id, target.isEmpty() ? QString() : lead_file_path(target));
                                  });
    }

    QHash<QString, qint64> settled;  // a path that holds the file of the customer it names
    QSet<qint64> kept_marks;         // deleted customers with a file that could not be removed
    std::vector<std::pair<QString, qint64>> stale;
    const QDir dir(LEAD_FILES_DIR);
    for (const QString& name : dir.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden, QDir::NoSort)) {
      const QString path = LEAD_FILES_DIR + QLatin1Char('/') + name;
      try {
        const qint64 cid = snapshot_cid(_sync_load_snapshot(path));
        if (cid == 0) continue;  // a lead file of its own, or nothing to go by
        const auto it = own_path.constFind(cid);
        if (it == own_path.constEnd() && deleted.contains(cid)) {
          if (remove_deleted(path, cid)) {
            ++res.removed;
            log_line(QStringLiteral("[本地快照] 已删除已删客户的快照：") + path);
          } else {
            kept_marks.insert(cid);
          }
        } else if (it == own_path.constEnd()) {
          if (archive(path, name, cid)) ++res.archived;
        } else if (*it == path) {
          settled.insert(path, cid);
        } else {
          stale.emplace_back(path, cid);
        }
      } catch (const std::exception&) {
        // An unreadable or odd file stays where it is.
      }
    }
    // The marks of the deleted customers whose files are all gone.
    std::vector<DbParams> done;
    for (const qint64 cid : std::as_const(deleted))
      if (!kept_marks.contains(cid)) done.push_back({cid});
    if (!done.empty()) {
      WriteTransaction tx;
      tx->raw().executemany(QStringLiteral("DELETE FROM pending_snapshot_removals WHERE customer_id = ?"), done);
      tx.commit();
    }

    // Customers whose names map to one file: the first one has it built.
    std::vector<qint64> missing;
    for (const qint64 id : live) {
      const QString& path = own_path[id];
      if (path.isEmpty() || settled.contains(path)) continue;
      settled.insert(path, id);
      missing.push_back(id);
    }
    if (!missing.empty()) {
      const ojson organizer = _sync_read_organizer();
      for (const qint64 id : missing) {
        if (res.builds >= SNAPSHOT_REBUILD_LIMIT || (stop && stop->load())) break;
        _sync_local_json(id, &organizer);
        ++res.builds;
      }
    }

    // A renamed customer's old file goes once its current file is there.
    for (const auto& [path, cid] : stale) {
      if (stop && stop->load()) break;
      if (cid_in(own_path[cid]) != cid) continue;
      if (archive(path, path.mid(LEAD_FILES_DIR.size() + 1), cid)) ++res.archived;
    }
    log_line(QStringLiteral("[本地快照] 校验完成：归档孤儿 ") + QString::number(res.archived) + QStringLiteral(" 个，补建 ") +
             QString::number(res.builds) + QStringLiteral(" 个") +
             (res.removed > 0 ? QStringLiteral("，清除已删除客户的快照 ") + QString::number(res.removed) + QStringLiteral(" 个")
                              : QString()));
    res.ok = true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[本地快照校验失败] ") + error_text(e));
  }
  return res;
}

}  // namespace vm
