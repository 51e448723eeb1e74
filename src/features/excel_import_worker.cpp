/*
 * Runs one Excel import on its own thread: reads the workbook if a path was given, claims a batch
 * number, loads the company names already known for the show, saves the rows slice by slice and
 * writes the batch record. `state_` carries the counts, the skipped names and the known keys from
 * step to step. The claimed numbers are shared by the imports of the process under one mutex, and
 * a number is given back only after the record step.
 */
#include "features/excel_import_worker.h"

#include <QMutex>
#include <QSet>

#include "core/clock.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db.h"
#include "db/db_pool.h"
#include "db/write_lock.h"
#include "records/company_names.h"

namespace vm {

namespace {

// "%text%" for LIKE … ESCAPE '\', the text taken literally.
QString like_contains(const QString& text) {
  // A backslash goes before each of the three special characters: 50%_A becomes %50\%\_A%.
  QString out = QStringLiteral("%");
  for (QChar ch : text) {
    if (ch == u'\\' || ch == u'%' || ch == u'_') out += u'\\';
    out += ch;
  }
  return out + QLatin1Char('%');
}

QString json_string(const QString& s) {
  // Dumping through the JSON library escapes quotes and control characters, and the replace
  // handler swaps invalid UTF-8 for a substitute character where the default would throw.
  return from_utf8(ojson(to_utf8(s)).dump(-1, ' ', false, ojson::error_handler_t::replace));
}

QString json_list(const QStringList& names) {
  QStringList items;
  // The list stops at 500 names to bound the stored detail; the counts in the record's own columns
  // are not cut.
  for (qsizetype i = 0; i < names.size() && i < 500; ++i) items << json_string(names[i]);
  return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Numbers handed to running imports of this process, whose records are not written yet.
QMutex claims_lock;
QSet<QString> claims;

}  // namespace

QString _excel_import_detail(const QStringList& skipped, const QStringList& missing) {
  return QStringLiteral("{\"skipped\": ") + json_list(skipped) + QStringLiteral(", \"missing_full\": ") +
         json_list(missing) + QLatin1Char('}');
}

QString _excel_unique_batch_no(const QString& wanted) {
  // The lock is held from the first check to the insert, so two imports starting together cannot
  // both find the same number free.
  QMutexLocker guard(&claims_lock);
  PooledConnectionPtr conn = get_connection();
  auto used = [&](const QString& no) {
    if (claims.contains(no)) return true;
    DbCursor a = conn->execute(QStringLiteral("SELECT 1 FROM import_batches WHERE batch_no = ? LIMIT 1"), {no});
    if (a.fetchone()) return true;
    // Customers are asked as well, since a number can be in use there without a row in
    // import_batches.
    DbCursor b = conn->execute(QStringLiteral("SELECT 1 FROM customers WHERE import_batch_id = ? LIMIT 1"), {no});
    return b.fetchone().has_value();
  };
  QString no = wanted;
  // Suffixes start at 2 and are added to the wanted text, not to the last attempt: with B and B_2
  // taken, the result is B_3.
  for (int n = 2; used(no); ++n) no = wanted + QStringLiteral("_") + QString::number(n);
  conn->close();
  claims.insert(no);
  return no;
}

void _excel_release_batch_no(const QString& no) {
  QMutexLocker guard(&claims_lock);
  claims.remove(no);
}

ExcelImportWorker::ExcelImportWorker(std::vector<ExcelImportRow> rows_in, const QString& current_ex_,
                                     const QString& current_ind_, const QString& batch_no_, const QString& file_name_)
    : QThread(nullptr),
      current_ex(current_ex_),
      current_ind(current_ind_),
      file_name(file_name_),
      rows_(std::move(rows_in)),
      requested_batch_no_(batch_no_) {}

ExcelImportWorker* ExcelImportWorker::for_workbook(const QString& path, const QString& current_ex,
                                                   const QString& current_ind, const QString& batch_no,
                                                   const QString& file_name) {
  // Starts without rows; run() fills them from the path. The object has no QObject parent, so the
  // receiver has to delete it.
  auto* w = new ExcelImportWorker({}, current_ex, current_ind, batch_no, file_name);
  w->workbook_path_ = path;
  return w;
}

ExcelImportWorker::~ExcelImportWorker() {
  // The thread must have ended before the members it uses are destroyed. run() looks at the stop
  // flag between batches, so this wait can last as long as the batch in progress.
  request_stop();
  wait();
}

QString ExcelImportWorker::batch_no() const { return state_.batch_no; }

void ExcelImportWorker::read_known_names() {
  PooledConnectionPtr conn;
  try {
    conn = get_connection();
    DbCursor cur = conn->cursor();
    // The LIKE part also brings in customers filed under a longer show name that contains the
    // current one.
    cur.execute_each(QStringLiteral("SELECT DISTINCT c.full_name, c.company FROM customers c "
                                    "JOIN customer_exhibitions ce ON ce.customer_id = c.id "
                                    "WHERE ce.exhibition_name = ? OR ce.exhibition_name LIKE ? ESCAPE '\\'"),
                     {current_ex, like_contains(current_ex)}, [&](const DbRowView& r) {
                       QString name = r.text(0);
                       if (name.isEmpty()) name = r.text(1);
                       const QString key = normalize_company_for_key(name);
                       if (!key.isEmpty()) state_.existing_core_names.insert(key);
                     });
  } catch (const std::exception& e) {
    // A failed read does not stop the import; it goes on with the keys gathered so far.
    log_line(QStringLiteral("[导入初始化查重库失败] ") + QString::fromUtf8(e.what()));
  }
  if (conn) conn->close();
}

void ExcelImportWorker::write_import_record() {
  try {
    const QString detail = _excel_import_detail(state_.skipped_companies, state_.missing_companies);
    {
      // The inner block frees the write lock before the log line is written. The connection is
      // declared after the guard, so it is also destroyed before the lock goes.
      WriteGuard lock;
      PooledConnectionPtr conn = get_connection();
      try {
        // The total counts every row handed in, including those not reached after a stop, so it
        // can exceed successes and skips together.
        conn->execute(QStringLiteral("INSERT INTO import_batches (batch_no, file_name, created_at, total, success, "
                                     "skipped, missing_full, detail) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                      {state_.batch_no, file_name, state_.now, qint64(rows_.size()), state_.success_count,
                       qint64(state_.skipped_companies.size()), state_.missing_full_count, detail});
        conn->commit();
      } catch (...) {
        conn->close();
        throw;
      }
      conn->close();
    }
    log_line(QStringLiteral("[导入批次] %1 已记录：成功 %2，重复跳过 %3，缺全称 %4")
                 .arg(state_.batch_no)
                 .arg(state_.success_count)
                 .arg(state_.skipped_companies.size())
                 .arg(state_.missing_full_count));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[导入批次记录失败] ") + QString::fromUtf8(e.what()));
  }
}

void ExcelImportWorker::run() {
  if (!workbook_path_.isEmpty()) {
    ExcelParseResult read = parse_excel_workbook(workbook_path_);
    if (!read.opened) {
      // This return comes before a number is claimed, so an unreadable file leaves no claim and no
      // record.
      Q_EMIT unreadable(read.error.isEmpty() ? QStringLiteral("无法打开工作簿") : read.error);
      return;
    }
    rows_ = std::move(read.rows);
    Q_EMIT parsed(int(rows_.size()));
  }
  // Rounds up: if BATCH_SIZE were 50, 120 rows would give 169 / 50 = 3 batches. No rows give 0,
  // which skips the loop but still writes a record.
  const int total = int((rows_.size() + BATCH_SIZE - 1) / BATCH_SIZE);
  const QDateTime started = get_beijing_time();
  state_ = ExcelImportState();
  state_.now = started.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  state_.current_ex = current_ex;
  state_.current_ind = current_ind;
  try {
    const QString wanted = requested_batch_no_.isEmpty()
                               ? started.toString(QStringLiteral("'IMP'yyyyMMdd_HHmmss"))
                               : requested_batch_no_;
    // The claim is inserted after the queries, so when one of them throws there is nothing to
    // release.
    state_.batch_no = _excel_unique_batch_no(wanted);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Excel导入失败] ") + QString::fromUtf8(e.what()));
    Q_EMIT failed(QStringLiteral("无法开始导入：") + QString::fromUtf8(e.what()));
    return;
  }
  // Has to follow the reset of `state_`, which would wipe the keys, and precede the first batch,
  // which receives them.
  read_known_names();
  for (int n = 1; n <= total && !stop_.load(); ++n) {
    Q_EMIT progress(n, total);
    const auto from = rows_.begin() + std::ptrdiff_t(n - 1) * BATCH_SIZE;
    // The last slice ends at end(), because a full step from its start could run past the rows.
    const auto to = n == total ? rows_.end() : from + BATCH_SIZE;
    _save_batch(std::vector<ExcelImportRow>(from, to), state_);
  }
  log_line(QStringLiteral("[Excel导入] 成功 %1 条，其中 %2 条缺全称（已标记待补全）")
               .arg(state_.success_count)
               .arg(state_.missing_full_count));
  write_import_record();
  _excel_checkpoint(state_, true);
  // Until the record row exists, the claim is what keeps another import of this process off the
  // number, so it is released after the write.
  _excel_release_batch_no(state_.batch_no);
  // Also emitted after a stop, with the count reached by then.
  Q_EMIT finished_all(state_.success_count);
}

}  // namespace vm
