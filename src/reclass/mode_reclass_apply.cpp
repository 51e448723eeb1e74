/*
 * Carries out the filings that the analysis proposed: a verified database copy first, then one
 * write_item per customer through write_units_in_slices. Each customer's old filing goes into the
 * ledger under the mode being left, which is where _reclass_load_facts looks once that mode is in
 * force again. _auto_migrate_job chains analysis and apply and reports in a map, while
 * _apply_mode_reclass_silent applies a given list and returns a number.
 */
#include "reclass/mode_reclass_apply.h"

#include <QHash>
#include <algorithm>
#include <atomic>
#include <exception>
#include <stdexcept>

#include "core/clock.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/backup.h"
#include "db/db_pool.h"
#include "exhibitions/industry_match.h"
#include "exhibitions/org_schedules.h"
#include "records/customer_record.h"

namespace vm {

namespace {

QString err(const std::exception& e) { return error_text(e); }

const QString kEvent = QStringLiteral("模式迁移");

// One customer: ledger, show, filing and event. The new fact goes in before the earlier
// ones go, so a failed ledger step never leaves the customer without its earlier filing.
// A customer that no longer holds the filing the analysis read (the user moved it or
// bound it to other shows since) or that was deleted since is left alone: false, nothing
// written.
// `shows` keeps each industry's nearest show for the run, under the name the user has for it.
bool write_item(DbCursor& cur, const ReclassItem& item, const QString& key, const QString& mode, const QString& at,
                const FocusIndustryMatch& names, QHash<QString, QString>& shows) {
  if (item.id <= 0) throw std::runtime_error("迁移条目缺少客户 id");
  // Read through the cursor that does the writing, because the analysis ran earlier and its old
  // values may be stale by now.
  cur.execute(QStringLiteral("SELECT COALESCE(industry,''), COALESCE(product_line,''), COALESCE(exhibition_ids,'') "
                             "FROM customers WHERE id = ?"),
              {item.id});
  const std::optional<DbRow> now = cur.fetchone();
  // The industry is compared through names.same, the product line and shows as exact text.
  if (!now || !names.same((*now)[0].toString(), item.old_ind) || (*now)[1].toString() != item.old_pl ||
      (*now)[2].toString() != item.old_shows)
    return false;
  try {
    cur.execute(QStringLiteral("INSERT INTO customer_facts (customer_id, key, value, owner, source, confidence, "
                               "created_at) VALUES (?, ?, ?, 'customer', '模式迁移', 'high', ?)"),
                {item.id, key, _reclass_ledger_value(item.old_ind, item.old_pl), at});
    // lastrowid still names the fact just inserted, so no other insert may come between. Should
    // this delete fail, the loader still takes the newest fact, as it reads in id order and later
    // rows replace earlier ones.
    cur.execute(QStringLiteral("DELETE FROM customer_facts WHERE customer_id = ? AND key = ? AND id <> ?"),
                {item.id, key, cur.lastrowid()});
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[模式迁移] 台账写入失败（不影响迁移）") + err(e));
  }
  QString show;
  try {
    // An empty show is kept as well, so an industry without one is looked up once. A lookup that
    // throws stores nothing, and the next customer of that industry tries again.
    const auto known = shows.constFind(item.new_ind);
    show = known != shows.constEnd() ? *known : *shows.insert(item.new_ind, nearest_exhibition_for(item.new_ind, mode));
  } catch (const std::exception& e) {
    show.clear();
    log_line(QStringLiteral("[模式迁移] 排期取值失败 ") + err(e));
  }
  // The show is passed on even when empty, since shows bound under the old filing are not carried
  // over. An exception from here on leaves write_item, unlike the ledger and show steps above.
  update_customer(cur, item.id, {{QStringLiteral("industry"), item.new_ind},
                                 {QStringLiteral("product_line"), item.new_pl},
                                 {QStringLiteral("exhibition_ids"), show}});
  const QString content = QStringLiteral("[模式迁移] 已按当前版本的行业口径重新归类（依据：") + item.word +
                          QStringLiteral("）｜展会：") + (show.isEmpty() ? QStringLiteral("未挂排期") : show);
  cur.execute(QStringLiteral("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?, ?, ?, ?)"),
              {item.id, kEvent, content, at});
  return true;
}

}  // namespace

// The stamp goes down to the second: a copy made at 09:05:07 ends in _090507.db. Two calls within
// one second give the same path.
QString _reclass_backup_path(const QDateTime& beijing_now) {
  return BACKUP_DIR + QStringLiteral("/velmoran_before_reclass_") + beijing_now.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
         QStringLiteral(".db");
}

QString _reclass_backup_copy() {
  make_backup_dir();
  const QDateTime now = get_beijing_time();
  // An invalid time would format to an empty stamp, and such copies would all share one name.
  if (!now.isValid()) throw std::runtime_error("北京时间不可用");
  const QString path = _reclass_backup_path(now);
  export_verified_copy(path);
  log_line(QStringLiteral("[模式迁移] 已备份数据库：") + path);
  return path;
}

// Works backwards from the mode now in force, so it holds only after the switch: "industry" now
// gives "project", and any other value, the empty one included, gives "industry".
QString _reclass_mode_left() {
  const QString mode = view_mode();
  return mode == QLatin1String("industry") ? QStringLiteral("project") : QStringLiteral("industry");
}

// The braces and keys are written by hand, while dump() quotes and escapes each value: Food and
// A"B give {"ind": "Food", "pl": "A\"B"}. _reclass_load_facts skips a fact whose "pl" is empty, so
// an old filing without a product line is recorded but not restored.
QString _reclass_ledger_value(const QString& ind, const QString& pl) {
  return QStringLiteral("{\"ind\": ") + QString::fromStdString(ojson(ind.toStdString()).dump()) +
         QStringLiteral(", \"pl\": ") + QString::fromStdString(ojson(pl.toStdString()).dump()) + QLatin1Char('}');
}

ReclassApplyOutcome _reclass_apply(const std::vector<ReclassItem>& items, bool make_copy, const WriteSlices& slices,
                                   const std::atomic_bool* cancel) {
  ReclassApplyOutcome out;
  if (items.empty()) return out;
  if (make_copy) {
    try {
      out.copy_path = _reclass_backup_copy();
    } catch (const std::exception& e) {
      out.stage = ReclassApplyOutcome::Stage::CopyFailed;
      out.error = err(e);
      log_line(QStringLiteral("[模式迁移] 备份失败：") + out.error);
      // Without the requested copy no customer is touched.
      return out;
    }
  }
  // Taken once, so all facts and events of a run carry the same minute.
  const QString at = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  // Two modes are in play: the ledger key names the one being left, while the show lookup below
  // uses the one in force.
  const QString key = QStringLiteral("mode_class:") + _reclass_mode_left();
  const QString mode = _reclass_current_mode();
  WriteSlices one_each = slices;
  one_each.step = 1;
  const FocusIndustryMatch names = FocusIndustryMatch::current();
  std::vector<char> left(items.size(), 0);  // a unit written again decides again
  QHash<QString, QString> shows;
  try {
    const UnitsWritten w = write_units_in_slices(
        items.size(),
        [&](DbCursor& cur, std::size_t i) {
          // Checked before each customer's first statement, so a stop never falls between one
          // customer's own writes. The run then ends as Failed with this text; a null flag means
          // it cannot be stopped.
          if (cancel && cancel->load()) throw std::runtime_error("程序退出，迁移已停止");
          left[i] = !write_item(cur, items[i], key, mode, at, names, shows);
        },
        [&](std::size_t, const std::exception& e) {
          out.error = err(e);
          return false;
        },
        one_each);
    // Flags past w.reached are not counted. With 10 reached, 1 failed and 2 left alone, written is
    // 10 - 1 - 2 = 7.
    out.left_alone = int(std::count(left.begin(), left.begin() + std::ptrdiff_t(w.reached), char(1)));
    out.written = int(w.reached - w.failed.size()) - out.left_alone;
    // A failed commit undoes its slice: only the slices before it count.
    if (w.commit_error) std::rethrow_exception(w.commit_error);
  } catch (const std::exception& e) {
    out.error = err(e);
  }
  // The error text alone decides the outcome, whether the unit handler or the catch set it. The
  // counts were filled in before the rethrow, so a Failed outcome can still report customers
  // written.
  if (!out.error.isEmpty()) {
    out.stage = ReclassApplyOutcome::Stage::Failed;
    log_line(QStringLiteral("[模式迁移失败，已回滚] ") + out.error);
    return out;
  }
  out.stage = ReclassApplyOutcome::Stage::Written;
  log_line(QStringLiteral("[模式迁移] 完成 ") + QString::number(out.written) + QStringLiteral(" 家") +
           (out.left_alone > 0 ? QStringLiteral("，%1 家在迁移期间已被改动或删除，保留原样").arg(out.left_alone) : QString()));
  return out;
}

int _apply_mode_reclass_silent(const std::vector<ReclassItem>& items, const std::atomic_bool* cancel) {
  const ReclassApplyOutcome o = _reclass_apply(items, true, {}, cancel);
  // -1 stands for a failed copy only; a run that failed later returns the count it reached.
  if (o.stage == ReclassApplyOutcome::Stage::CopyFailed) return -1;
  return o.written;
}

QVariantMap _auto_migrate_job(const QString& mode, const std::atomic_bool* cancel) {
  // Every key gets a value up front, so the map is complete even when the analysis throws. `mode`
  // is only reported back: the analysis and the apply read the mode in force themselves.
  QVariantMap summary{{QStringLiteral("mode"), mode},
                      {QStringLiteral("total"), 0},
                      {QStringLiteral("applied"), 0},
                      {QStringLiteral("bad"), 0},
                      {QStringLiteral("left_alone"), 0},
                      {QStringLiteral("error"), QString()},
                      {QStringLiteral("backup"), QString()}};
  try {
    const ReclassAnalysis analysis = _analyze_mode_reclass();
    std::vector<ReclassItem> kept;
    for (const ReclassItem& i : analysis.items)
      if (i.ok) kept.push_back(i);
    summary[QStringLiteral("total")] = analysis.total;
    // Customers without a usable proposal: 12 analysed with 9 kept gives 3.
    summary[QStringLiteral("bad")] = analysis.total - int(kept.size());
    // With nothing to apply, no copy is made and `backup` stays empty.
    if (!kept.empty()) {
      const ReclassApplyOutcome o = _reclass_apply(kept, true, {}, cancel);
      const bool copy_failed = o.stage == ReclassApplyOutcome::Stage::CopyFailed;
      summary[QStringLiteral("applied")] = copy_failed ? 0 : o.written;
      summary[QStringLiteral("left_alone")] = copy_failed ? 0 : o.left_alone;
      summary[QStringLiteral("backup")] = o.copy_path;
    }
  } catch (const std::exception& e) {
    // A dictionary of the wrong shape arrives here, as the analysis throws it on.
    summary[QStringLiteral("error")] = err(e);
    log_line(QStringLiteral("[模式迁移] 自动迁移异常：") + err(e));
  }
  return summary;
}

}  // namespace vm
