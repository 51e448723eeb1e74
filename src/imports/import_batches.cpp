#include "imports/import_batches.h"

#include <QSet>
#include <QStringList>
#include <algorithm>
#include <exception>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "deletion/customer_deletion.h"
#include "imports/excel_import_worker.h"

namespace vm {

namespace {

QString err(const std::exception& e) { return error_text(e); }
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
qint64 int_of(const QVariant& v) { return v.isNull() ? 0 : v.toLongLong(); }

const QChar kGap(0x3000);
// The detail's entry of the rows an import left out. A name in the lists holding these
// characters is written with its quotes escaped, so only the entry itself matches.
const char* const UNREAD_KEY = "\"unread\": ";

// The first 30 names of one list of the detail, joined; "无" for none.
QString names_line(const ojson& detail, const char* key) {
  QStringList names;
  if (detail.is_object() && detail.contains(key) && detail[key].is_array())
    for (const ojson& n : detail[key]) {
      if (names.size() >= 30) break;
      names << (n.is_string() ? from_utf8(n.get<std::string>()) : from_utf8(n.dump()));
    }
  const QString line = names.join(QStringLiteral("、"));
  return line.isEmpty() ? QStringLiteral("无") : line;
}

}  // namespace

QVariantList ImportBatchRecord::row() const {
  return {id, batch_no, file_name, created_at, total, success, skipped, missing_full, detail, merged};
}

ImportBatchRecord ImportBatchRecord::from_row(const QVariantList& row) {
  ImportBatchRecord r;
  if (row.size() < 9) return r;
  r.id = int_of(row[0]);
  r.batch_no = text_of(row[1]);
  r.file_name = text_of(row[2]);
  r.created_at = text_of(row[3]);
  r.total = int_of(row[4]);
  r.success = int_of(row[5]);
  r.skipped = int_of(row[6]);
  r.missing_full = int_of(row[7]);
  r.detail = text_of(row[8]);
  if (row.size() > 9) r.merged = int_of(row[9]);
  return r;
}

ImportBatchList read_import_batches(int limit) {
  ImportBatchList out;
  PooledConnectionPtr conn;
  try {
    conn = get_connection();
    DbCursor cur = conn->execute(
        QStringLiteral("SELECT id, batch_no, file_name, created_at, total, success, skipped, missing_full, detail, "
                       "merged FROM import_batches ORDER BY id DESC LIMIT ?"),
        {qint64(limit)});
    for (const DbRow& row : cur.fetchall())
      out.records.push_back(ImportBatchRecord::from_row(row.values()));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[读取导入记录失败] ") + err(e));
    out.records.clear();
    out.failed = true;
  }
  // One grouped count over the batch numbers listed (at most 200, one IN list).
  QStringList marks;
  DbParams params;
  for (const ImportBatchRecord& r : out.records)
    if (!r.batch_no.isEmpty() && !marks.contains(r.batch_no)) {
      marks << r.batch_no;
      params.push_back(r.batch_no);
    }
  if (conn && !marks.isEmpty()) {
    try {
      QStringList holes(marks.size(), QStringLiteral("?"));
      QHash<QString, qint64> live;
      conn->cursor().execute_each(QStringLiteral("SELECT import_batch_id, COUNT(*) FROM customers WHERE import_batch_id IN (") +
                                      holes.join(QLatin1Char(',')) + QStringLiteral(") GROUP BY import_batch_id"),
                                  params, [&live](const DbRowView& r) { live.insert(r.text(0), r.integer(1).value_or(0)); });
      for (ImportBatchRecord& r : out.records) r.live = live.value(r.batch_no, 0);
    } catch (const std::exception&) {
      // the counts stay 0
    }
  }
  if (conn) conn->close();
  return out;
}

QString import_batch_item_text(const ImportBatchRecord& r) {
  return r.created_at + kGap + (r.file_name.isEmpty() ? QStringLiteral("未记文件名") : r.file_name) + kGap +
         QStringLiteral("成功 ") + QString::number(r.success) + QLatin1Char('/') + QString::number(r.total) + kGap +
         QStringLiteral("重复 ") + QString::number(r.skipped) + kGap +
         (r.merged > 0 ? QStringLiteral("并入已有 ") + QString::number(r.merged) + kGap : QString()) +
         QStringLiteral("缺全称 ") +
         QString::number(r.missing_full) + kGap + QStringLiteral("库内现存 ") + QString::number(r.live) +
         QStringLiteral(" 条") + (r.detail.contains(QLatin1String(UNREAD_KEY)) ? kGap + QStringLiteral("有未导入的行") : QString());
}

QString import_batch_detail_text(const ImportBatchRecord& r) {
  ojson detail = ojson::object();
  try {
    detail = ojson::parse(to_utf8(r.detail.isEmpty() ? QStringLiteral("{}") : r.detail));
  } catch (const std::exception&) {
    detail = ojson::object();
  }
  QString text = QStringLiteral("批次 ") + r.batch_no + QStringLiteral("\n重复跳过的公司：") + names_line(detail, "skipped") +
                 QStringLiteral("\n缺全称的公司：") + names_line(detail, "missing_full");
  // The rows the import left out, and why.
  if (detail.is_object() && detail.contains("unread") && detail["unread"].is_string())
    text += QLatin1Char('\n') + from_utf8(detail["unread"].get<std::string>());
  return text;
}

ImportCleanResult clean_empty_import_batches() {
  ImportCleanResult out;
  int cleaned = 0;
  try {
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    DbCursor cur = conn->cursor();
    cur.execute(QStringLiteral("SELECT DISTINCT COALESCE(batch_no, '') FROM import_batches"));
    QStringList numbers;
    for (const DbRow& row : cur.fetchall())
      numbers << text_of(row[0]);
    for (const QString& no : std::as_const(numbers)) {
      // A record without a number stands for no customer: it is empty too.
      if (!no.isEmpty()) {
        cur.execute(QStringLiteral("SELECT COUNT(*) FROM customers WHERE import_batch_id = ?"), {no});
        const auto n = cur.fetchone();
        if (n && int_of((*n)[0]) > 0) continue;
        cur.execute(QStringLiteral("DELETE FROM import_batches WHERE batch_no = ?"), {no});
      } else {
        cur.execute(QStringLiteral("DELETE FROM import_batches WHERE COALESCE(batch_no, '') = ''"));
      }
      cleaned += int(cur.rowcount());
    }
    tx.commit();
    out.cleaned = cleaned;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[清理导入记录失败] ") + err(e));
    out.failed = true;
    out.error = user_failure_text(e);
  }
  return out;
}

QString import_clean_message(const ImportCleanResult& r) {
  if (r.failed)
    return QStringLiteral("清理失败：") + r.error + QStringLiteral("\n已清理 0 条空记录。\n客户数据没有任何改动。");
  return QStringLiteral("已清理 ") + QString::number(r.cleaned) +
         QStringLiteral(" 条空记录（库内没有客户的批次）。\n客户数据没有任何改动。");
}

namespace {

// The test of customer_was_worked_on on the row `c` of customers. The events named are
// those the program writes by itself when it files or re-files a customer.
const QString WORKED_ON_SQL = QStringLiteral(
    "(COALESCE(c.is_activated, 0) > 0 "
    "OR EXISTS (SELECT 1 FROM messages WHERE customer_id = c.id) "
    "OR EXISTS (SELECT 1 FROM customer_events WHERE customer_id = c.id "
    "AND COALESCE(event_type, '') NOT IN ('建档', '批次导入', '模式迁移')) "
    "OR EXISTS (SELECT 1 FROM customer_facts WHERE customer_id = c.id AND owner = 'sales') "
    "OR EXISTS (SELECT 1 FROM roleplay_sessions WHERE customer_id = c.id) "
    "OR EXISTS (SELECT 1 FROM ammo_usage WHERE customer_id = c.id) "
    "OR EXISTS (SELECT 1 FROM radar_feedback WHERE customer_id = c.id AND action = 'sent'))");

}  // namespace

bool customer_was_worked_on(DbCursor& cur, qint64 id) {
  static const QString sql = QStringLiteral("SELECT ") + WORKED_ON_SQL + QStringLiteral(" FROM customers c WHERE c.id = ?");
  cur.execute(sql, {id});
  const auto row = cur.fetchone();
  return row && int_of((*row)[0]) != 0;
}

ImportRevokeResult revoke_import_batch(const QString& batch_no, const WriteSlices& slices) {
  ImportRevokeResult out;
  if (batch_no.trimmed().isEmpty()) {
    out.refused = true;
    log_line(QStringLiteral("[撤销导入失败] 记录没有批次号，已拒绝"));
    return out;
  }
  // Its import would go on adding customers to the batch after the undo.
  if (_excel_batch_no_running(batch_no)) {
    out.running = true;
    log_line(QStringLiteral("[撤销导入失败] 批次 ") + batch_no + QStringLiteral(" 还在导入中，已拒绝"));
    return out;
  }
  // Read first, without the lock: the batch's customers, in id order. Each is decided in
  // its turn, under the lock of the slice that handles it.
  QList<qint64> ids;
  try {
    auto conn = get_connection();
    conn->cursor().execute_each(QStringLiteral("SELECT id FROM customers WHERE import_batch_id = ? ORDER BY id"),
                                {batch_no}, [&ids](const DbRowView& r) { ids << r.integer(0).value_or(0); });
    conn->close();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[撤销导入失败] ") + err(e));
    out.failed = true;
    out.error = user_failure_text(e);
    return out;
  }
  // Each group of customers is decided by one read inside its slice's transaction. Other
  // writers wait for the lock meanwhile, and what one customer's statements write (its own
  // rows, the key log) changes none of the others' answers, so the answers hold for the
  // group; the next slice reads afresh and sees what was written between the two.
  static const QString answers_sql = QStringLiteral("SELECT c.id, c.import_batch_id = ?, ") + WORKED_ON_SQL +
                                     QStringLiteral(" FROM customers c WHERE c.id IN (");
  QSet<qint64> not_ours;  // gone meanwhile, or no longer of this batch: left alone
  const KeepCustomersRule keep = [&](DbCursor& cur, const QList<qint64>& group) {
    QHash<qint64, std::pair<bool, bool>> answers;  // still of this batch, worked on
    DbParams params{batch_no};
    for (const qint64 id : group) params.push_back(id);
    const QString holes = QStringList(group.size(), QStringLiteral("?")).join(QLatin1Char(','));
    cur.execute_each(answers_sql + holes + QLatin1Char(')'), params, [&answers](const DbRowView& r) {
      answers.insert(r.integer(0).value_or(0), {r.integer(1).value_or(0) != 0, r.integer(2).value_or(0) != 0});
    });
    std::vector<bool> keeping;
    DbParams worked;
    for (const qint64 id : group) {
      const auto [ours, worked_on] = answers.value(id, {false, false});
      if (ours) {
        not_ours.remove(id);
      } else {
        not_ours.insert(id);
      }
      if (ours && worked_on) worked.push_back(id);
      keeping.push_back(!ours || worked_on);
    }
    // The kept customers lose only their mark.
    if (!worked.isEmpty())
      cur.execute(QStringLiteral("UPDATE customers SET import_batch_id = '' WHERE id IN (") +
                      QStringList(worked.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')'),
                  worked);
    return keeping;
  };
  CustomerDeletionResult result = delete_customer_rows(ids, QStringLiteral("[撤销导入失败] "), slices, keep);
  for (const DeletedCustomer& c : std::as_const(result.deleted))
    if (c.found) ++out.removed;
  for (const qint64 id : std::as_const(result.kept))
    if (!not_ours.contains(id)) ++out.kept;
  remove_deleted_traces(result);
  if (result.failed || result.failed_units > 0) {
    out.failed = true;
    out.error = result.error;
  }
  log_line(QStringLiteral("[撤销导入] 批次 ") + batch_no + QStringLiteral("：已删除 ") + QString::number(out.removed) +
           QStringLiteral(" 个，保留 ") + QString::number(out.kept) + QStringLiteral(" 个已跟进客户"));
  return out;
}

QString import_revoke_message(const ImportRevokeResult& r) {
  if (r.refused) return QStringLiteral("这条记录没有批次号，无法撤销。\n没有删除任何客户。");
  if (r.running) return QStringLiteral("这批客户还在导入中，请等导入完成后再撤销。\n没有删除任何客户。");
  QString text;
  if (r.failed) text = QStringLiteral("撤销没有全部完成：") + r.error + QStringLiteral("\n未处理的客户原样保留。\n");
  text += QStringLiteral("已删除 ") + QString::number(r.removed) + QStringLiteral(" 个未跟进客户。\n");
  text += r.kept != 0 ? QStringLiteral("保留 ") + QString::number(r.kept) +
                            QStringLiteral(" 个已跟进客户（已解锁批次标记，数据都在）。")
                      : QStringLiteral("没有需要保留的客户。");
  text += QStringLiteral("\n并入已有客户的行不受影响：导入时补上的资料会保留。");
  return text;
}

}  // namespace vm
