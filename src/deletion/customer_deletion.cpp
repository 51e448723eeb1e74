/*
 * Deletes customers in two steps: their database rows first, in sliced write units, then the
 * upload files and snapshots that belonged to them. The result of the row step carries ids, target
 * names and upload paths to the file step, because the rows that held them are gone by then. Only
 * customers whose unit was committed reach the file step. Marks written in the same unit as the
 * deletes let a later start finish the upload removal of a run that ended between the two steps.
 */
#include "deletion/customer_deletion.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <exception>

#include "ammo/ammo_snapshot.h"
#include "cards/lead_files.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/upload_files.h"
#include "db/db_pool.h"
#include "db/purge.h"
#include "db/write_transaction.h"
#include "records/page_draft_store.h"
#include "records/upload_uses.h"
#include "snapshots/snapshot_document.h"
#include "snapshots/snapshot_reconcile.h"

namespace vm {

namespace {

QString err(const std::exception& e) { return error_text(e); }
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// One customer as one unit: its rows go whole or not at all.
DeletedCustomer delete_one(DbCursor& cur, qint64 id) {
  DeletedCustomer c;
  c.id = id;
  // Read before the deletes below, which take the name and the paths away. An id without a row
  // keeps `found` false, yet its leftover rows elsewhere are still deleted.
  cur.execute(QStringLiteral("SELECT full_name, company, image_path FROM customers WHERE id = ?"), {id});
  if (const auto row = cur.fetchone()) {
    c.found = true;
    const QString full = text_of((*row)[0]), company = text_of((*row)[1]);
    c.name = !full.isEmpty() ? full : company;
    c.target_name = snapshot_target_name(full, company);
    const QString image = text_of((*row)[2]);
    if (!image.isEmpty()) c.uploads << image;
  }
  // The instr test spares the parsing of messages that cannot name an upload.
  cur.execute_each(QStringLiteral("SELECT content FROM messages WHERE customer_id = ? AND instr(content, 'uploads') > 0"),
                   {id}, [&c](const DbRowView& r) { c.uploads << upload_references(r.text(0)); });
  // The pictures kept for his page go with him.
  c.uploads << kept_pictures_of(cur, id);
  // The cache is keyed by a text made from the id: customer 42 has the key "cid_42".
  cur.execute(QStringLiteral("DELETE FROM search_cache WHERE company = ?"), {QStringLiteral("cid_") + QString::number(id)});
  cur.execute(QStringLiteral("DELETE FROM messages WHERE customer_id = ?"), {id});
  cur.execute(QStringLiteral("DELETE FROM customers WHERE id = ?"), {id});
  purge_customer_rows(cur, id);
  // Should the program end before the file step, the next start removes its snapshots
  // and its uploads.
  if (c.found) mark_snapshots_for_removal(cur, id);
  // Written through the deletes' own cursor, so marks and deletes are kept or undone together. A
  // path can be listed twice, as his image and in a message; OR IGNORE keeps a repeated mark from
  // failing the unit.
  if (!c.uploads.isEmpty()) {
    std::vector<DbParams> marks;
    for (const QString& path : std::as_const(c.uploads)) marks.push_back({id, path});
    cur.executemany(QStringLiteral("INSERT OR IGNORE INTO pending_upload_removals (customer_id, path) VALUES (?, ?)"),
                    marks);
  }
  return c;
}

// A database that refuses every write alike: held by another program past the busy
// wait, a full disk, a read-only folder. Going on would only wait and fail again.
bool refuses_writes(const std::exception& e) {
  // The pointer cast gives null for any other exception, which then counts as one customer's
  // failure and does not stop the run.
  const auto* db = dynamic_cast<const DbError*>(&e);
  return db && db->is_storage_failure();
}

std::function<void()>& file_step_hook() {
  static std::function<void()> hook;
  return hook;
}

// Removes the uploads that no remaining customer names, each path once, with their
// slices; the count of files removed.
int remove_unused(const QStringList& uploads) {
  if (uploads.isEmpty()) return 0;
  const UploadRemoval r = remove_unused_uploads(uploads);
  return r.files + r.slices;
}

// The marks of the customers' uploads, once their file step has run.
void clear_upload_marks(const QList<qint64>& ids) {
  // Returns before the transaction, so an empty list never waits for the write lock.
  if (ids.isEmpty()) return;
  std::vector<DbParams> rows;
  for (const qint64 id : ids) rows.push_back({id});
  WriteTransaction tx;
  tx->raw().executemany(QStringLiteral("DELETE FROM pending_upload_removals WHERE customer_id = ?"), rows);
  tx.commit();
}

// True only when a file was really removed. Every exception ends here as a logged false, so one
// customer's file cannot stop the loop over the others.
bool remove_snapshot(const DeletedCustomer& c) {
  if (c.target_name.isEmpty()) return false;
  const QString path = lead_file_path(c.target_name);
  // Most deleted customers have no file: they need no lock of their own.
  if (!QFileInfo::exists(path)) return false;
  try {
    const auto file_lock = lock_lead_file(path);
    // Looked at again under the lock: the file may have gone since the check above.
    if (!QFileInfo(path).isFile()) return false;
    qint64 carried = 0;
    try {
      carried = snapshot_cid(_sync_load_snapshot(path));
    } catch (const std::exception&) {
      // A snapshot that cannot be read counts as id 0, which equals no positive customer id, so
      // the file stays.
      carried = 0;
    }
    if (carried != c.id) return false;  // another customer's file of the same name, or a lead file
    log_line(QStringLiteral("[警报] 正在触发物理清理删除本地资产，请确认是否为新数据覆盖：") + path);
    QFile f(path);
    if (!f.remove()) {
      log_line(QStringLiteral("[物理清理失败] ") + f.errorString());
      return false;
    }
    log_line(QStringLiteral("[物理清理] 已彻底删除本地企业资产：") + path);
    return true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[物理清理失败] ") + err(e));
    return false;
  }
}

}  // namespace

// Keeps the first occurrence of each positive id, in input order. The values "7", 7, "007", "-3"
// and 0 give just 7: the first three are one id, the sign fails the pattern and 0 is dropped.
QList<qint64> normalize_customer_ids(const QVariantList& ids) {
  static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
  QList<qint64> out;
  QSet<qint64> seen;
  for (const QVariant& v : ids) {
    qint64 id = 0;
    switch (v.typeId()) {
      case QMetaType::Int:
      case QMetaType::LongLong:
      case QMetaType::UInt:
      case QMetaType::ULongLong:
        id = v.toLongLong();
        break;
      case QMetaType::QString: {
        const QString s = v.toString();
        bool ok = false;
        if (digits.match(s).hasMatch()) id = s.toLongLong(&ok);
        // Digits too large for 64 bits pass the pattern but fail the conversion; 0 drops them
        // below.
        if (!ok) id = 0;
        break;
      }
      default:
        break;
    }
    if (id > 0 && !seen.contains(id)) {
      seen.insert(id);
      out << id;
    }
  }
  return out;
}

// Works in two passes, whole groups and then the members of failed groups one by one, and sorts
// each id by whether its last attempt was committed.
CustomerDeletionResult delete_customer_rows(const QList<qint64>& ids, const QString& fail_tag, const WriteSlices& slices,
                                            const KeepCustomersRule& keep) {
  CustomerDeletionResult result;
  // Indexed by position in `ids`, like `kept`, so a second attempt overwrites what the failed
  // first one left.
  std::vector<DeletedCustomer> units(std::size_t(ids.size()));
  std::vector<char> kept(units.size(), 0);
  // The customers of one call from `from` on, decided together by the rule.
  const auto write_group = [&](DbCursor& cur, std::size_t from, std::size_t n) {
    const QList<qint64> group = ids.mid(qsizetype(from), qsizetype(n));
    const std::vector<bool> keeping = keep ? keep(cur, group) : std::vector<bool>();
    for (std::size_t i = 0; i < n; ++i) {
      // A customer beyond the end of the rule's answer is deleted; without a rule the answer is
      // empty and all of them are.
      kept[from + i] = i < keeping.size() && keeping[i];
      if (!kept[from + i]) units[from + i] = delete_one(cur, group[qsizetype(i)]);
    }
  };
  // Each call's customers go as one unit; a group that fails is written again one
  // customer at a time, so that only the failing customer stays out.
  const std::size_t step = std::max<std::size_t>(1, slices.step);
  // `slices.step` is already spent on the grouping: one unit of the first pass is a whole group of
  // `step` customers.
  WriteSlices one_group = slices;
  one_group.step = 1;
  // A database that refuses writes ends the deletion at once: every later customer would
  // wait out the busy wait and fail the same way.
  bool refused = false;
  const auto stop_when_refused = [&](const std::exception& e) {
    if (!refuses_writes(e)) return false;
    refused = true;
    log_line(fail_tag + err(e));
    result.error = user_failure_text(e);
    return true;
  };
  // The count rounds up: 7 customers with a step of 3 give (7 + 2) / 3 = 3 groups, the last
  // holding min(3, 7 - 6) = 1. Errors other than a refusal are not logged here, as the second pass
  // meets them customer by customer.
  const UnitsWritten groups = write_units_in_slices(
      (units.size() + step - 1) / step,
      [&](DbCursor& cur, std::size_t g) { write_group(cur, g * step, std::min(step, units.size() - g * step)); },
      [&](std::size_t, const std::exception& e) { return !stop_when_refused(e); }, one_group);
  // Positions to retry: with a step of 3, failed group 1 adds 3, 4 and 5. After a refusal or a
  // commit error it stays empty, and the second pass has nothing to write.
  std::vector<std::size_t> again;
  if (!groups.commit_error && !refused)
    for (const std::size_t g : groups.failed)
      for (std::size_t i = g * step; i < std::min(units.size(), (g + 1) * step); ++i) again.push_back(i);
  const UnitsWritten singles = write_units_in_slices(
      again.size(), [&](DbCursor& cur, std::size_t r) { write_group(cur, again[r], 1); },
      [&](std::size_t r, const std::exception& e) {
        if (stop_when_refused(e)) return false;
        log_line(QStringLiteral("[批量删除单项失败] cid=") + QString::number(ids[qsizetype(again[r])]) + QLatin1Char(' ') +
                 err(e));
        result.error = user_failure_text(e);
        return true;
      },
      one_group);
  // The group's outcome comes first, then the retry's replaces it. Customer 4 of the example reads
  // group 1, and once retried as the second entry of `again` takes `singles.committed(1)`.
  std::vector<char> committed(units.size(), 0);
  for (std::size_t i = 0; i < units.size(); ++i) committed[i] = groups.committed(i / step);
  for (std::size_t r = 0; r < again.size(); ++r) committed[again[r]] = singles.committed(r);
  const std::exception_ptr commit_error = groups.commit_error ? groups.commit_error : singles.commit_error;
  result.failed_units = int(singles.failed.size());
  result.failed = refused;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Must come before `units` and `kept` are read: an attempt that was rolled back has filled
    // them too.
    if (!committed[i]) {
      result.not_deleted << ids[qsizetype(i)];
      continue;
    }
    if (kept[i]) {
      result.kept << ids[qsizetype(i)];
      continue;
    }
    DeletedCustomer& c = units[i];
    // An id that had no row gets no name here but still joins `deleted`, so its traces are cleared
    // as well.
    if (c.found) result.names << (c.name.isEmpty() ? QString::number(c.id) : c.name);
    result.deleted << std::move(c);
  }
  // A database that refused writes is told once, whatever else failed after it.
  if (commit_error && !refused) {
    result.failed = true;
    try {
      std::rethrow_exception(commit_error);
    } catch (const std::exception& e) {
      log_line(fail_tag + err(e));
      result.error = user_failure_text(e);
    }
  }
  return result;
}

// Call it only after the row deletes are committed: an upload still named by a remaining customer
// is kept, and uncommitted deletes would still count as naming it.
void remove_deleted_traces(CustomerDeletionResult& result) {
  if (result.deleted.isEmpty()) return;
  QStringList uploads;
  QList<qint64> marked;
  for (const DeletedCustomer& c : std::as_const(result.deleted)) {
    uploads << c.uploads;
    if (!c.uploads.isEmpty()) marked << c.id;
  }
  try {
    result.files_removed = remove_unused(uploads);
    if (result.files_removed > 0)
      log_line(QStringLiteral("[删除客户] 已清理 ") + QString::number(result.files_removed) + QStringLiteral(" 个上传文件"));
    // Comes after the removal: if that throws, the marks stay and
    // `remove_uploads_of_cut_deletions` can try again.
    clear_upload_marks(marked);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[清理上传文件失败] ") + err(e));
  }
  // Runs even when the upload step failed, as that error was caught above.
  QList<qint64> ids;
  for (const DeletedCustomer& c : std::as_const(result.deleted)) {
    ids << c.id;
    if (remove_snapshot(c)) ++result.snapshots_removed;
  }
  purge_customers_from_ammo(ids);
}

// Leaves out ids whose row was already gone, though they are in `deleted`.
int deleted_count(const CustomerDeletionResult& result) {
  return int(std::count_if(result.deleted.cbegin(), result.deleted.cend(), [](const DeletedCustomer& c) { return c.found; }));
}

CustomerDeletionResult delete_customers(const QList<qint64>& ids, bool bulk, const WriteSlices& slices) {
  CustomerDeletionResult result =
      delete_customer_rows(ids, bulk ? QStringLiteral("[批量删除落库失败] ") : QStringLiteral("[删除客户落库失败] "), slices);
  if (bulk) {
    // The count covers the whole deletion, while the log names at most 20 customers.
    log_line(QStringLiteral("[删除客户] 批量删除 ") + QString::number(deleted_count(result)) + QStringLiteral(" 个：") +
             result.names.mid(0, 20).join(QStringLiteral("、")));
  } else {
    for (const DeletedCustomer& c : std::as_const(result.deleted))
      log_line(QStringLiteral("[删除客户] 已删除 id=") + QString::number(c.id) + QStringLiteral(" 名称=") +
               (c.name.isEmpty() ? QStringLiteral("未记") : c.name));
  }
  // The rows are settled and no file is touched yet, the point where a cut-short run leaves its
  // marks behind.
  if (file_step_hook()) file_step_hook()();
  remove_deleted_traces(result);
  return result;
}

int remove_uploads_of_cut_deletions() {
  try {
    QList<qint64> marked;
    QStringList uploads;
    {
      // The lease's scope closes before the files are removed and the marks cleared, so the read
      // connection is handed back before the write transaction takes its own.
      ReadLease lease;
      lease.cursor().execute_each(QStringLiteral("SELECT customer_id, path FROM pending_upload_removals"), {},
                                  [&](const DbRowView& r) {
                                    const qint64 id = r.integer(0).value_or(0);
                                    if (!marked.contains(id)) marked << id;
                                    uploads << r.text(1);
                                  });
    }
    if (marked.isEmpty()) return 0;
    const int removed = remove_unused(uploads);
    clear_upload_marks(marked);
    if (removed > 0)
      log_line(QStringLiteral("[删除客户] 已清理上次未删完的客户留下的 ") + QString::number(removed) +
               QStringLiteral(" 个上传文件"));
    return removed;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[清理上传文件失败] ") + err(e));
    return 0;
  }
}

// Takes the first of the three columns that is not blank once stripped. With no row, only blanks
// or a failed read it falls back to the id, such as "ID 42", so it can be used while reporting a
// database error.
QString deletion_label(qint64 cid) {
  try {
    ReadLease lease;
    DbCursor cur = lease.cursor();
    cur.execute(QStringLiteral("SELECT full_name, company, name FROM customers WHERE id = ?"), {cid});
    if (const auto row = cur.fetchone())
      for (int i = 0; i < 3; ++i)
        if (const QString t = py_strip(text_of((*row)[i])); !t.isEmpty()) return t;
  } catch (const std::exception&) {
  }
  return QStringLiteral("ID ") + QString::number(cid);
}

// An empty function switches the hook off, since `delete_customers` tests it before the call.
void _set_deletion_file_step_hook_for_tests(std::function<void()> hook) { file_step_hook() = std::move(hook); }

}  // namespace vm
