/*
 * Two passes over stored intel, registered as schema backfills. The first classifies unclassified
 * rows, removes rejected ones with their links after copying them to an audit table, then scores
 * links that have no reason and deletes waiting ones that score too low. The second runs until its
 * p1_meta marker is written, and gives recent items to customers with room under their quota. It
 * scores with the signal type, product line, downstream and country that the first pass fills in.
 * No commit is issued here, so the transaction is the caller's concern.
 */
#include "radar/intel_startup.h"

#include <QPair>
#include <algorithm>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/working_context.h"
#include "db/schema.h"
#include "exhibitions/exh_clock.h"
#include "exhibitions/show_entry.h"
#include "intel/intel_classifier.h"
#include "intel/intel_fit.h"
#include "intel/intel_records.h"
#include "intel/intel_tags.h"

namespace vm {
namespace {

// Ids per statement: SQLite's bound-parameter limit is 999.
constexpr qsizetype ID_CHUNK = 900;

QString err_text(const std::exception& e) { return error_text(e); }

// Only links in these states may be deleted by score_unscored_links; a link in another state is
// kept whatever its score.
bool is_waiting(const QString& status) {
  return status == QLatin1String("unread") || status == QLatin1String("pending");
}

// One statement per chunk of ids: `sql` holds "%1" where the placeholders go.
void for_id_chunks(DbCursor& c, const QString& sql, const QList<qint64>& ids) {
  // 2000 ids give three statements, of 900, 900 and 200 ids. An empty list runs none, which also
  // avoids an empty "IN ()".
  for (qsizetype at = 0; at < ids.size(); at += ID_CHUNK) {
    const QList<qint64> part = ids.mid(at, ID_CHUNK);
    QStringList marks;
    DbParams params;
    for (qint64 id : part) {
      marks << QStringLiteral("?");
      params << id;
    }
    c.execute(sql.arg(marks.join(QLatin1Char(','))), params);
  }
}

// "[(12, '招展广告'), (15, '企业通稿')]": the first five pairs of the reject list.
QString first_pairs(const QList<QPair<qint64, QString>>& rejected) {
  QStringList parts;
  for (const auto& [id, reason] : rejected.mid(0, 5)) {
    parts << QStringLiteral("(%1, '%2')").arg(id).arg(reason);
  }
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The rows of a read whose failure is logged with `failure_line` and ends the step.
std::optional<std::vector<DbRow>> guarded_rows(DbCursor& c, const QString& sql, const QString& failure_line) {
  try {
    c.execute(sql);
    // The whole result is fetched at once because the callers run further statements on this same
    // cursor while they walk the rows.
    return c.fetchall();
  } catch (const std::exception& e) {
    log_line(failure_line + err_text(e));
    return std::nullopt;
  }
}

// Phases 1 and 2: classification, then the removal of the rejected rows. False when
// the read failed and the pass must end.
bool classify_unclassified(DbCursor& c) {
  // A row leaves this selection once both its hash and its signal type are filled, so a repeated
  // pass takes up only what is still unclassified.
  const auto rows = guarded_rows(
      c,
      QStringLiteral("SELECT id, COALESCE(content,''), COALESCE(detail_content,''), COALESCE(tags,''), "
                     "COALESCE(source_url,''), COALESCE(pub_date,''), COALESCE(is_starred,0) FROM daily_intel "
                     "WHERE COALESCE(content_hash,'') = '' OR COALESCE(signal_type,'') = ''"),
      QStringLiteral("[P1回填] 读情报失败："));
  if (!rows) return false;
  QList<QPair<qint64, QString>> rejected;
  for (const DbRow& r : *rows) {
    const qint64 id = r[0].toLongLong();
    const IntelClass cls =
        _classify_intel(r[1].toString(), r[3].toString(), r[2].toString(), r[4].toString(), r[5].toString());
    // Written before the reject test on purpose: a starred reject that stays still carries its
    // class, and the audit copy below reads the new signal_type.
    c.execute(QStringLiteral("UPDATE daily_intel SET signal_type=?, product_line=?, downstream=?, country=?, "
                             "entity=?, action=?, content_hash=? WHERE id=?"),
              {cls.signal_type, cls.product_line, cls.downstream, cls.country, cls.entity, cls.action,
               cls.content_hash, id});
    if (!cls.reject) continue;
    // A star outranks the classifier: the row and its links stay, and only a log line records the
    // rejection.
    if (r[6].toLongLong() != 0) {
      log_line(QStringLiteral("[P1回填] 收藏的%1保留 id=%2（不再分发）").arg(cls.reject_reason).arg(id));
    } else {
      rejected.append({id, cls.reject_reason});
    }
  }
  // True, because having nothing to remove must not keep the caller from scoring the links.
  if (rejected.isEmpty()) return true;

  c.execute(QString::fromUtf8(P1_REJECTED_INTEL_SQL));
  const QString at = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  QList<qint64> ids;
  for (const auto& [id, reason] : rejected) {
    ids << id;
    c.execute(QStringLiteral("SELECT content, tags, intel_date, target_exhibition, industry, source_url, pub_date, "
                             "signal_type FROM daily_intel WHERE id=?"),
              {id});
    const auto row = c.fetchone();
    // A row that can't be read back gets no audit entry; its id stays in the list, where the
    // deletes simply match nothing for it.
    if (!row) continue;
    // The insert names no columns, so number and order must fit the table: the id, the eight
    // columns just read, the reason and the time make the eleven values.
    DbParams audit = {id};
    audit += row->values();
    audit << reason << at;
    c.execute(QStringLiteral("INSERT OR REPLACE INTO p1_rejected_intel VALUES (?,?,?,?,?,?,?,?,?,?,?)"), audit);
  }
  // Links go before the rows they point to, so a failure between the two statements leaves no link
  // without its item. The audit copies are made before both, while the rows can still be read.
  for_id_chunks(c, QStringLiteral("DELETE FROM customer_intel WHERE intel_id IN (%1)"), ids);
  for_id_chunks(c, QStringLiteral("DELETE FROM daily_intel WHERE id IN (%1)"), ids);
  log_line(QStringLiteral("[P1回填] 直接拒 %1 条招展广告/通稿/黄页（已留审计表）：").arg(rejected.size()) +
           first_pairs(rejected));
  return true;
}

// Phase 3: the rule fit of every link without a reason.
void score_unscored_links(DbCursor& c) {
  // The inner joins pass over links whose item or customer is gone. Columns are used by position:
  // 2 to 11 build the intel view, 12 is the show whose country is looked up, and 13 to 19 build
  // the customer view. A column added in the middle shifts all that follow.
  const auto rows = guarded_rows(
      c,
      QStringLiteral(
        "SELECT ci.id, COALESCE(ci.status,''), d.content, COALESCE(d.detail_content,''), COALESCE(d.pub_date,''), "
        "COALESCE(d.intel_date,''), COALESCE(d.signal_type,''), COALESCE(d.product_line,''), "
        "COALESCE(d.downstream,''), COALESCE(d.country,''), COALESCE(d.action,''), COALESCE(d.industry,''), "
        "COALESCE(d.target_exhibition,''), COALESCE(cu.status,''), COALESCE(cu.industry,''), "
        "COALESCE(cu.product_line,''), COALESCE(cu.product_subline,''), COALESCE(cu.target_country,''), "
        "COALESCE(cu.focus,''), COALESCE(cu.downstream,'') FROM customer_intel ci "
        "JOIN daily_intel d ON d.id = ci.intel_id JOIN customers cu ON cu.id = ci.customer_id "
        "WHERE COALESCE(ci.fit_reason,'') = ''"),
      QStringLiteral("[P1回填] 读链接失败："));
  if (!rows || rows->empty()) return;
  int dropped = 0;
  ShowCountries countries;
  for (const DbRow& r : *rows) {
    const FitIntelView intel = {r[2].toString(), r[3].toString(), r[4].toString(),  r[5].toString(),
                                r[6].toString(), r[7].toString(), r[8].toString(),  r[9].toString(),
                                r[10].toString(), r[11].toString()};
    const FitCustomerView cust = {r[13].toString(), r[14].toString(), r[15].toString(), r[16].toString(),
                                  r[17].toString(), r[18].toString(), r[19].toString()};
    const IntelFit fit = _score_intel_fit(cust, intel, std::nullopt, countries.of(r[12].toString()));
    // With the threshold of 70 named in the log line, an unread link scoring 65 is deleted, while
    // one in another state keeps its place and gets the 65 and its reason stored. A stored,
    // non-empty reason also takes the link out of this selection next time.
    if (is_waiting(r[1].toString()) && fit.score < P1_FIT_PUSH) {
      c.execute(QStringLiteral("DELETE FROM customer_intel WHERE id=?"), {r[0]});
      ++dropped;
    } else {
      c.execute(QStringLiteral("UPDATE customer_intel SET fit_score=?, fit_reason=?, stage_at_push=? WHERE id=?"),
                {fit.score, fit.reason, fit.stage, r[0]});
    }
  }
  const qsizetype n = static_cast<qsizetype>(rows->size());
  log_line(QStringLiteral("[P1回填] 重算 %1 条客户情报：%2 条保留，%3 条撤下横幅（<70，回公海）")
               .arg(n)
               .arg(n - dropped)
               .arg(dropped));
}

// An item of the radar window as the redistribution scores it.
struct WindowItem {
  qint64 id = 0;
  FitIntelView view;
  QString target_exhibition;
  QString ex_country;
};

// One candidate item for the customer in hand. The pointer refers to an element of the `items`
// vector, which must therefore not grow or be reordered while these exist.
struct Scored {
  int fit = 0;
  QString reason;
  QString stage;
  const WindowItem* item = nullptr;
};

}  // namespace

void _p1_backfill_intel(DbConnection& conn) {
  DbCursor c = conn.cursor();
  // A failed read ends the pass before scoring, since the link scores are computed from columns
  // that classification fills.
  if (!classify_unclassified(c)) return;
  score_unscored_links(c);
}

void _p1_redistribute_v1(DbConnection& conn) {
  DbCursor c = conn.cursor();
  try {
    // The marker is looked up first and written last. If an error escapes in between, no marker is
    // set by this run and the next one starts over; links already stored are then recognised by
    // the lookup in the insert loop and not added twice.
    c.execute(QStringLiteral("SELECT v FROM p1_meta WHERE k='redistribute_v1'"));
    if (c.fetchone()) return;
  } catch (const std::exception& e) {
    // Without a readable marker there is no telling whether the pass has already run, so it does
    // nothing.
    log_line(QStringLiteral("[P1重分发] p1_meta 不可用，跳过：") + err_text(e));
    return;
  }
  const QString window = radar_window_start();
  std::vector<WindowItem> items;
  ShowCountries countries;
  c.execute(QStringLiteral(
                "SELECT id, content, COALESCE(detail_content,''), COALESCE(pub_date,''), COALESCE(intel_date,''), "
                "COALESCE(signal_type,''), COALESCE(product_line,''), COALESCE(downstream,''), COALESCE(country,''), "
                "COALESCE(action,''), COALESCE(industry,''), COALESCE(target_exhibition,'') FROM daily_intel "
                "WHERE intel_date >= ? AND COALESCE(signal_type,'') NOT IN ('expo_ad','pr','yellow_page')"),
            {window});
  // The vector is filled completely before the customer loop takes pointers to its elements.
  for (const DbRow& r : c.fetchall()) {
    WindowItem w;
    w.id = r[0].toLongLong();
    w.view = {r[1].toString(), r[2].toString(), r[3].toString(), r[4].toString(),  r[5].toString(),
              r[6].toString(), r[7].toString(), r[8].toString(), r[9].toString(), r[10].toString()};
    w.target_exhibition = r[11].toString();
    w.ex_country = countries.of(w.target_exhibition);
    items.push_back(std::move(w));
  }
  c.execute(QStringLiteral(
      "SELECT id, COALESCE(status,''), COALESCE(industry,''), COALESCE(product_line,''), "
      "COALESCE(product_subline,''), COALESCE(target_country,''), COALESCE(focus,''), COALESCE(downstream,''), "
      "COALESCE(exhibition_ids,'') FROM customers WHERE status NOT IN ('休眠','已关闭')"));
  const std::vector<DbRow> customers = c.fetchall();

  const QDate today = exh_beijing_today();
  const QString today_str = today.toString(QStringLiteral("yyyy-MM-dd"));
  const QString mode = view_mode_setting();
  int added = 0;
  std::vector<Scored> scored;
  for (const DbRow& r : customers) {
    const qint64 cid = r[0].toLongLong();
    const QString status = r[1].toString();
    // Customers at the "ice" stage may hold one waiting link in the window, others three.
    const int quota = _p1_stage_of_status(status) == QLatin1String("ice") ? 1 : 3;
    c.execute(QStringLiteral("SELECT COUNT(*) FROM customer_intel WHERE customer_id=? AND "
                             "status IN ('unread','pending') AND intel_date >= ?"),
              {cid, window});
    // Waiting links already in the window use up the quota: a customer with a quota of three and
    // two such links can receive one more, and one with three is skipped before any scoring.
    qint64 n = c.fetchone().value_or(DbRow())[0].toLongLong();
    if (n >= quota) continue;
    FitCustomerView cust = {status,           r[2].toString(), r[3].toString(), r[4].toString(),
                            r[5].toString(), r[6].toString(), r[7].toString()};
    // The derived text serves the scoring only; the customer's row is not changed.
    if (cust.downstream.isEmpty()) {
      cust.downstream = _customer_downstream_text(cust.product_line, cust.product_subline, cust.focus);
    }
    const QString exhibition_ids = r[8].toString();
    scored.clear();
    for (const WindowItem& item : items) {
      // An item is ruled out by show only when both sides are filled in. An item without a show,
      // or a customer without exhibition ids, passes on to the scoring.
      if (!item.target_exhibition.isEmpty() && !exhibition_ids.isEmpty() &&
          !exhibition_ids.contains(item.target_exhibition))
        continue;
      IntelFit f = _score_intel_fit(cust, item.view, today, item.ex_country, mode);
      if (f.score >= P1_FIT_PUSH) scored.push_back({f.score, std::move(f.reason), std::move(f.stage), &item});
    }
    if (scored.empty()) continue;
    // Highest score first, and the newer item first among equals: an older 85, a 90 and a newer 85
    // end up as 90, newer 85, older 85. The order matters because the quota cuts the list off from
    // the front.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
      if (a.fit != b.fit) return a.fit > b.fit;
      return a.item->view.intel_date > b.item->view.intel_date;
    });
    // The walk stops at the quota, not at the end of the list. In the lookup, the unary plus on
    // intel_id keeps SQLite from using an index on that column.
    for (const Scored& s : scored) {
      if (n >= quota) break;
      // Through the customer's few links, never through all links of a widely pushed item.
      c.execute(QStringLiteral("SELECT 1 FROM customer_intel WHERE customer_id=? AND +intel_id=? LIMIT 1"),
                {cid, s.item->id});
      // A link in any state counts as already given, and skipping it uses no quota, so the next
      // best item gets the place.
      if (c.fetchone()) continue;
      const QString& date = s.item->view.intel_date;
      const QString& industry = s.item->view.industry;
      // An item without a date is filed under today, and one without an industry under the
      // customer's. The last argument tells whether the customer already has a waiting link:
      // starting from none, the first insert passes false and the following ones true.
      _insert_customer_intel(c, cid, s.item->id, date.isEmpty() ? today_str : date, s.item->target_exhibition,
                             industry.isEmpty() ? cust.industry : industry, s.fit, s.reason, s.stage, n > 0);
      ++n;
      ++added;
    }
  }
  // Written even when no link was added, so an empty result also counts as done.
  c.execute(QStringLiteral("INSERT OR REPLACE INTO p1_meta (k, v) VALUES ('redistribute_v1', ?)"),
            {get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))});
  log_line(QStringLiteral("[P1重分发] 按适配分给存量客户补发 %1 条（≥70 才发，冷客 1/温客 3）").arg(added));
}

// Only registers the passes; each works later on the connection it is handed.
void install_radar_startup() {
  register_schema_backfill(SchemaBackfill::P1Intel, [](DbConnection& conn) { _p1_backfill_intel(conn); });
  register_schema_backfill(SchemaBackfill::P1Redistribute, [](DbConnection& conn) { _p1_redistribute_v1(conn); });
}

}  // namespace vm
