#include "imports/excel_import_worker.h"

#include <QMutex>
#include <QSet>
#include <algorithm>
#include <optional>

#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "db/db.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/company_names.h"

namespace vm {

namespace {

// "%text%" for LIKE … ESCAPE '\', the text taken literally.
QString like_contains(const QString& text) {
  QString out = QStringLiteral("%");
  for (QChar ch : text) {
    if (ch == u'\\' || ch == u'%' || ch == u'_') out += u'\\';
    out += ch;
  }
  return out + QLatin1Char('%');
}

// Numbers handed to running imports of this process, whose records are not written yet.
QMutex claims_lock;
QSet<QString> claims;

}  // namespace

QString _excel_unique_batch_no(const QString& wanted) {
  QMutexLocker guard(&claims_lock);
  PooledConnectionPtr conn = get_connection();
  auto used = [&](const QString& no) {
    if (claims.contains(no)) return true;
    DbCursor a = conn->execute(QStringLiteral("SELECT 1 FROM import_batches WHERE batch_no = ? LIMIT 1"), {no});
    if (a.fetchone()) return true;
    DbCursor b = conn->execute(QStringLiteral("SELECT 1 FROM customers WHERE import_batch_id = ? LIMIT 1"), {no});
    return b.fetchone().has_value();
  };
  QString no = wanted;
  for (int n = 2; used(no); ++n) no = wanted + QStringLiteral("_") + QString::number(n);
  conn->close();
  claims.insert(no);
  return no;
}

void _excel_release_batch_no(const QString& no) {
  QMutexLocker guard(&claims_lock);
  claims.remove(no);
}

bool _excel_batch_no_running(const QString& no) {
  QMutexLocker guard(&claims_lock);
  return claims.contains(no);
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
                                                   const QString& file_name, const DocumentCaps& caps) {
  auto* w = new ExcelImportWorker({}, current_ex, current_ind, batch_no, file_name);
  w->workbook_path_ = path;
  w->caps_ = caps;
  return w;
}

ExcelImportWorker::~ExcelImportWorker() {
  request_stop();
  wait();
}

QString ExcelImportWorker::batch_no() const { return state_.batch_no; }

void ExcelImportWorker::read_known_names() {
  try {
    ReadLease lease;
    DbCursor cur = lease.cursor();
    read_names(cur, {}, [this](const QString& key, qint64 id) {
      state_.existing_core_names.insert(key);
      state_.known_ids[key] << id;
    });
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[导入初始化查重库失败] ") + error_text(e));
  }
}

void ExcelImportWorker::read_names(DbCursor& cur, const QList<qint64>& among,
                                   const std::function<void(const QString&, qint64)>& found) const {
  const QString sql = QStringLiteral("SELECT DISTINCT c.id, c.full_name, c.company FROM customers c "
                                     "JOIN customer_exhibitions ce ON ce.customer_id = c.id "
                                     "WHERE (ce.exhibition_name = ? OR ce.exhibition_name LIKE ? ESCAPE '\\')");
  const auto each = [&found](const DbRowView& r) {
    QString name = r.text(1);
    if (name.isEmpty()) name = r.text(2);
    const QString key = normalize_company_for_key(name);
    if (!key.isEmpty()) found(key, r.integer(0).value_or(0));
  };
  // The show's customers under the name it has now: a rename since the import began
  // takes them along.
  const QString show = show_after_renames(current_ex);
  if (among.isEmpty()) {
    cur.execute_each(sql, {show, like_contains(show)}, each);
    return;
  }
  constexpr qsizetype IN_CHUNK = 900;
  for (qsizetype from = 0; from < among.size(); from += IN_CHUNK) {
    const QList<qint64> part = among.mid(from, IN_CHUNK);
    DbParams params{show, like_contains(show)};
    for (qint64 id : part) params << id;
    QStringList marks(part.size(), QStringLiteral("?"));
    cur.execute_each(sql + QStringLiteral(" AND c.id IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'), params,
                     each);
  }
}

void ExcelImportWorker::recheck_known_names(const std::vector<ExcelImportRow>& chunk) {
  // The names of the chunk known when the import began, and the customers that bore them.
  QSet<QString> keys;
  QList<qint64> ids;
  for (const ExcelImportRow& row : chunk) {
    const QString key = normalize_company_for_key(py_strip(row.value(QStringLiteral("company"))));
    const auto it = state_.known_ids.constFind(key);
    if (it == state_.known_ids.constEnd() || keys.contains(key)) continue;
    keys.insert(key);
    ids << *it;
  }
  if (keys.isEmpty()) return;
  QHash<QString, QList<qint64>> still;
  try {
    ReadLease lease;
    DbCursor cur = lease.cursor();
    read_names(cur, ids, [&still](const QString& key, qint64 id) { still[key] << id; });
  } catch (const std::exception& e) {
    // What was known stands: a row kept out is the smaller harm than one stored twice.
    log_line(QStringLiteral("[导入查重复核失败] ") + error_text(e));
    return;
  }
  // A name none of its customers bears any more (deleted, renamed or moved to another
  // show meanwhile) is no duplicate of a row that names it.
  for (const QString& key : keys) {
    QList<qint64>& bearers = state_.known_ids[key];
    const QList<qint64> now = still.value(key);
    bearers.removeIf([&now](qint64 id) { return !now.contains(id); });
    if (!bearers.isEmpty()) continue;
    state_.known_ids.remove(key);
    state_.existing_core_names.remove(key);
  }
}

void ExcelImportWorker::write_import_record() {
  try {
    {
      WriteTransaction tx;
      const PooledConnectionPtr& conn = tx.connection();
      _excel_write_import_record(conn->raw(), state_, state_.success_count, state_.merged_count);
      tx.commit();
    }
    log_line(QStringLiteral("[导入批次] %1 已记录：成功 %2，重复跳过 %3，缺全称 %4")
                 .arg(state_.batch_no)
                 .arg(state_.success_count)
                 .arg(state_.skipped_companies.size())
                 .arg(state_.missing_full_count));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[导入批次记录失败] ") + error_text(e));
  }
}

void ExcelImportWorker::run() {
  // The thread's connection is closed before the run returns, not when the thread is torn
  // down after its waiters woke: closing the file's last connection then checkpoints and
  // deletes its journal by name, behind whoever waited for the run.
  struct CloseConnection {
    ~CloseConnection() { _db_pool_close_thread(); }
  } close_connection;
  qint64 rows_total = qint64(rows_.size());
  if (!workbook_path_.isEmpty()) {
    // Counted first, for the progress; the rows are read again as their chunks are stored.
    const ExcelParseResult counted = read_excel_workbook(
        workbook_path_, [this](ExcelImportRow&&, const ExcelRowPlace&) { return !stop_.load(); }, caps_);
    if (!counted.opened || (counted.count == 0 && !counted.error.isEmpty())) {
      Q_EMIT unreadable(counted.error.isEmpty() ? QStringLiteral("无法打开工作簿") : counted.error);
      return;
    }
    rows_total = counted.count;
    Q_EMIT parsed(int(rows_total));
  }
  int total = int((rows_total + BATCH_SIZE - 1) / BATCH_SIZE);
  const QDateTime started = get_beijing_time();
  state_ = ExcelImportState();
  state_.now = started.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  state_.current_ex = current_ex;
  state_.current_ind = current_ind;
  state_.file_name = file_name;
  state_.total = rows_total;
  try {
    const QString wanted = requested_batch_no_.isEmpty()
                               ? started.toString(QStringLiteral("'IMP'yyyyMMdd_HHmmss"))
                               : requested_batch_no_;
    state_.batch_no = _excel_unique_batch_no(wanted);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[Excel导入失败] ") + error_text(e));
    Q_EMIT failed(QStringLiteral("无法开始导入：") + error_text(e));
    return;
  }
  read_known_names();

  // Only the chunk under way is held: rows come from the workbook as they are read.
  SliceWriter writer;
  std::vector<ExcelImportRow> chunk;
  std::vector<ExcelRowPlace> places;      // of the chunk's rows
  chunk.reserve(BATCH_SIZE);
  places.reserve(BATCH_SIZE);
  ExcelRowPlace first, last;              // of the chunk being gathered
  std::optional<ExcelRowPlace> left_from;  // the first row not handled, when the run stopped early
  qint64 taken = 0, handled = 0;
  int n = 0;
  auto store = [&] {
    total = std::max(total, ++n);
    Q_EMIT progress(n, total);
    // What the record says should the program end before the run does.
    state_.record_note = _excel_unfinished_note(last);
    recheck_known_names(chunk);
    _save_batch(chunk, state_, writer, places);
    if (!state_.storage_error.isEmpty()) {
      // The rows before the failing one are stored.
      const std::size_t stored = std::min(state_.rows_before_failure, chunk.size());
      left_from = stored < places.size() ? places[stored] : first;
      handled += qint64(stored);
      return false;
    }
    handled += qint64(chunk.size());
    chunk.clear();
    places.clear();
    return true;
  };
  auto take = [&](ExcelImportRow&& row, const ExcelRowPlace& place) {
    if (stop_.load()) {
      left_from = chunk.empty() ? place : first;
      return false;
    }
    ++taken;
    if (chunk.empty()) first = place;
    last = place;
    chunk.push_back(std::move(row));
    places.push_back(place);
    return chunk.size() < std::size_t(BATCH_SIZE) || store();
  };
  ExcelParseResult read;
  if (!workbook_path_.isEmpty()) {
    read = read_excel_workbook(workbook_path_, take, caps_);
  } else {
    for (std::size_t i = 0; i < rows_.size(); ++i)
      if (!take(ExcelImportRow(rows_[i]), {QString(), qint64(i) + 1})) break;
  }
  if (!chunk.empty() && !left_from) store();

  // The rows left out, and why: as the record keeps it and the summary shows it.
  state_.total = std::max(rows_total, taken);
  const QString unhandled = QString::number(std::max<qint64>(0, state_.total - handled));
  QString note;
  if (!state_.storage_error.isEmpty()) {
    QString why = state_.storage_error;
    if (why.endsWith(QStringLiteral("。"))) why.chop(1);
    note = QStringLiteral("导入已停止，数据库写入失败：") + why + QStringLiteral("。\n") + excel_place_text(*left_from) +
           QStringLiteral("起的 ") + unhandled + QStringLiteral(" 行没有导入。");
  } else if (!read.error.isEmpty()) {
    note = QStringLiteral("工作簿没有读完：") + read.error + QStringLiteral("。\n") + excel_place_text(read.unread_from) +
           QStringLiteral("起的行没有导入。");
  } else if (left_from) {
    note = QStringLiteral("导入已停止。\n") + excel_place_text(*left_from) + QStringLiteral("起的 ") + unhandled +
           QStringLiteral(" 行没有导入。");
  }
  state_.record_note = note;
  log_line(QStringLiteral("[Excel导入] 成功 %1 条，其中 %2 条缺全称（已标记待补全）")
               .arg(state_.success_count)
               .arg(state_.missing_full_count));
  write_import_record();
  // Once the record is stored: the writer's last start of the journal afresh.
  writer.finish();
  state_.longest_holds = writer.longest();
  _excel_release_batch_no(state_.batch_no);
  if (!note.isEmpty()) Q_EMIT incomplete(note, int(handled));
  Q_EMIT finished_all(state_.success_count);
}

}  // namespace vm
