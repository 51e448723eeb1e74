/*
 * Keeps the rows of `customer_exhibitions` matching the show lists stored with the customers, by
 * two paths. The sync works on one customer when the list is written: it compares the names with
 * the rows on file, inserts what is new and deletes what is gone. The start-up fill goes over many
 * customers and adds missing rows, reading just those marked by database triggers once these
 * exist. The two paths date a row differently: the sync takes today's quarter, the fill prefers
 * the quarter in which the show starts. Failures of single statements are logged or passed over,
 * so neither an edit nor a start is stopped by them.
 */
#include "records/customer_exhibition_links.h"

#include <QSet>
#include <QStringList>

#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "db/db.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "db/schema.h"
#include "core/text.h"
#include "exhibitions/exh_dates.h"
#include "records/records_rules.h"

namespace vm {

namespace {

constexpr int DELETE_CHUNK = 900;  // under SQLite's limit of bound variables

QString second_stamp() { return get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

}  // namespace

// Integer division maps the months to quarters: March gives (3 - 1) / 3 + 1 = 1, October (10 - 1)
// / 3 + 1 = 4. Check the date first, as the callers here do: an invalid QDate reports year 0 and
// month 0 and would come out as "0Q1".
QString quarter_label_of(const QDate& d) {
  return QStringLiteral("%1Q%2").arg(d.year()).arg((d.month() - 1) / 3 + 1);
}

// Text that does not start with a readable date is no error: the label then falls back to the
// Beijing date of today, which is also what a call without an argument gets.
QString _quarter_label(const QString& date_str) {
  const QDate d = parse_ymd_date(cp_left(date_str, 10));
  if (d.isValid()) return quarter_label_of(d);
  return quarter_label_of(get_beijing_time().date());
}

// An empty list is a valid input and removes the customer's links altogether. The result 0
// therefore stands for an empty list as well as for a failure, and statements that ran before a
// failure stay in the caller's transaction.
int sync_customer_exhibitions(DbCursor& cursor, qint64 cid, const QString& exhibition_ids,
                                    const QString& industry_in) {
  try {
    const QStringList names = split_exhibition_names(exhibition_ids);
    QString industry = industry_in;
    // The stored industry is read on the caller's cursor, so a value written earlier in the same
    // transaction is the one found. It goes on new links; existing ones keep the industry they
    // were made with.
    if (industry.isEmpty()) {
      cursor.execute(QStringLiteral("SELECT COALESCE(industry,'') FROM customers WHERE id = ?"), {cid});
      if (auto row = cursor.fetchone()) industry = (*row)[0].toString();
    }
    QSet<QString> old;
    cursor.execute(QStringLiteral("SELECT exhibition_name FROM customer_exhibitions WHERE customer_id = ?"), {cid});
    for (const DbRow& row : cursor.fetchall()) old.insert(row[0].toString());

    const QString now = second_stamp();
    QString quarter;
    for (const QString& name : names) {
      // Links on file are left as they are, which preserves their first quarter and creation time.
      // With old {A, B} and a new list "B,C", B is skipped here, C is inserted, and A is deleted
      // below.
      if (old.contains(name)) continue;
      if (quarter.isEmpty()) quarter = _quarter_label();
      cursor.execute(QStringLiteral("INSERT OR IGNORE INTO customer_exhibitions "
                                    "(customer_id, exhibition_name, industry, quarter, created_at) "
                                    "VALUES (?, ?, ?, ?, ?)"),
                     {cid, name, industry, quarter, now});
    }

    const QSet<QString> keep(names.begin(), names.end());
    QStringList stale;
    for (const QString& name : old)
      if (!keep.contains(name)) stale << name;
    // QSet has no fixed order; sorting makes the deletes run in the same order for the same input.
    stale.sort();
    // The customer id takes one more variable, so a statement binds at most 901 values. With 2000
    // stale names the loop runs three times, for 900, 900 and 200; with none it sends no
    // statement.
    for (qsizetype from = 0; from < stale.size(); from += DELETE_CHUNK) {
      const QStringList chunk = stale.mid(from, DELETE_CHUNK);
      QStringList marks;
      DbParams params{cid};
      for (const QString& n : chunk) {
        marks << QStringLiteral("?");
        params << n;
      }
      cursor.execute(QStringLiteral("DELETE FROM customer_exhibitions WHERE customer_id = ? AND exhibition_name IN (%1)")
                         .arg(marks.join(QLatin1Char(','))),
                     params);
    }
    return static_cast<int>(names.size());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户展会] 关系表同步跳过 cid=%1: %2").arg(cid).arg(error_text(e)));
    return 0;
  }
}

// One renamed name causes the list to be rebuilt: pieces trimmed, empty ones dropped, commas made
// half-width, repeats removed. If B is now called C, "A， B,C" becomes "A,C".
QString bound_after_renames(const QString& exhibition_ids) {
  if (exhibition_ids.isEmpty()) return exhibition_ids;
  // Cut as the rename cuts a stored list: at "," and "，" only, pieces trimmed.
  QString text = exhibition_ids;
  text.replace(QStringLiteral("，"), QStringLiteral(","));
  QStringList names;
  bool renamed = false;
  for (const QString& piece : text.split(QLatin1Char(','))) {
    const QString name = py_strip(piece);
    if (name.isEmpty()) continue;
    const QString now = show_after_renames(name);
    renamed = renamed || now != name;
    // Compared by the new name, since a rename can turn two entries of the list into the same
    // show.
    if (!names.contains(now)) names << now;
  }
  return renamed ? names.join(QLatin1Char(',')) : exhibition_ids;
}

namespace {

// Customers whose show list changed since the last fill, marked by triggers in the
// file itself: a start on a current file then reads none of the others.
const char* const CHANGED_DDL[] = {
    "CREATE TABLE IF NOT EXISTS customer_exhibitions_changed (customer_id INTEGER PRIMARY KEY)",
    "CREATE TRIGGER IF NOT EXISTS customer_exhibitions_changed_ins AFTER INSERT ON customers "
    "WHEN COALESCE(NEW.exhibition_ids,'') != '' BEGIN "
    "INSERT OR IGNORE INTO customer_exhibitions_changed (customer_id) VALUES (NEW.id); END",
    "CREATE TRIGGER IF NOT EXISTS customer_exhibitions_changed_upd AFTER UPDATE OF id, exhibition_ids ON customers "
    "WHEN COALESCE(NEW.exhibition_ids,'') != '' AND (OLD.id IS NOT NEW.id OR OLD.exhibition_ids IS NOT NEW.exhibition_ids) "
    "BEGIN INSERT OR IGNORE INTO customer_exhibitions_changed (customer_id) VALUES (NEW.id); END",
};

// True when the marks were already kept before this start; else makes them (the
// caller then reads every customer once).
bool changes_are_marked(DbCursor& cur) {
  // The count is 3 when the table and both triggers exist. With fewer, changes may have gone
  // unmarked, so the missing ones are created and the result is false, which makes this start read
  // the full set. A failure here has the same effect.
  try {
    cur.execute(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = "
                               "'customer_exhibitions_changed') OR (type = 'trigger' AND tbl_name = 'customers' AND "
                               "name IN ('customer_exhibitions_changed_ins', 'customer_exhibitions_changed_upd'))"));
    if (cur.fetchone().value_or(DbRow())[0].toLongLong() == 3) return true;
    for (const char* sql : CHANGED_DDL) cur.execute(QString::fromUtf8(sql));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[P2回填] 变更标记准备失败：") + error_text(e));
  }
  return false;
}

}  // namespace

// The order matters: the marks choose which customers and links are read, and they are cleared at
// the end, after the inserts that depend on them. Links of names no longer in a list are not
// touched here; removing them is left to the sync.
void _p2_backfill_customer_exhibitions(DbConnection& conn) {
  DbCursor cur = conn.cursor();
  const bool only_changed = changes_are_marked(cur);
  // Appended to `id` in the customer query and to `customer_id` in the link query, so both cover
  // the same customers.
  const QString changed = QStringLiteral(" IN (SELECT customer_id FROM customer_exhibitions_changed)");
  std::vector<DbRow> rows;
  try {
    cur.execute(QStringLiteral("SELECT id, COALESCE(exhibition_ids,''), COALESCE(industry,'') FROM customers "
                               "WHERE COALESCE(exhibition_ids,'') != ''") +
                (only_changed ? QStringLiteral(" AND id") + changed : QString()));
    rows = cur.fetchall();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[P2回填] 读客户展会失败：") + error_text(e));
    return;
  }
  // Pairs already linked are skipped before any insert: even an ignored insert moves the
  // table's id counter and so rewrites the file at every start.
  QSet<std::pair<qint64, QString>> linked;
  try {
    if (!rows.empty()) {
      cur.execute(QStringLiteral("SELECT customer_id, exhibition_name FROM customer_exhibitions") +
                  (only_changed ? QStringLiteral(" WHERE customer_id") + changed : QString()));
      for (const DbRow& row : cur.fetchall()) linked.insert({row[0].toLongLong(), row[1].toString()});
    }
  } catch (const std::exception&) {
    // No readable links yet: every pair is tried, as before.
  }
  const ojson schedules = CONFIG.get("exhibition_schedules", ojson::object());
  const QString now = second_stamp();
  qint64 added = 0;
  bool failed = false;  // a customer that failed keeps its mark for the next start
  for (const DbRow& row : rows) {
    const qint64 cid = row[0].toLongLong();
    const QString industry = row[2].toString();
    for (const QString& name : split_exhibition_names(row[1].toString())) {
      if (linked.contains({cid, name})) continue;
      // Caught per pair, so one failing name does not keep the remaining names and customers from
      // being linked.
      try {
        QString quarter;
        if (schedules.is_object()) {
          // A show scheduled to start on 2026-05-10 gives "2026Q2", whatever the day of the fill.
          // A show without a schedule entry, or with one whose start cannot be read, gets today's
          // quarter.
          auto it = schedules.find(name.toStdString());
          if (it != schedules.end() && json_truthy(*it)) {
            const ExhRange range = _parse_exh_range(*it);
            if (range.start.isValid()) quarter = quarter_label_of(range.start);
          }
        }
        if (quarter.isEmpty()) quarter = _quarter_label();
        cur.execute(QStringLiteral("INSERT OR IGNORE INTO customer_exhibitions "
                                   "(customer_id, exhibition_name, industry, quarter, created_at) "
                                   "VALUES (?, ?, ?, ?, ?)"),
                    {cid, name, industry, quarter, now});
        // An ignored insert adds 0, and a negative row count is taken as 0, so the log line tells
        // the rows really added.
        added += std::max<qint64>(0, cur.rowcount());
      } catch (const std::exception& e) {
        failed = true;
        log_line(QStringLiteral("[P2回填] cid=%1 展会=%2 失败：%3").arg(cid).arg(name, error_text(e)));
      }
    }
  }
  if (added > 0) log_line(QStringLiteral("[P2回填] 客户展会关系表补 %1 行（幂等，不删旧行）").arg(added));
  try {
    // Emptied only when it holds marks: an empty start writes nothing to the file.
    cur.execute(QStringLiteral("SELECT EXISTS (SELECT 1 FROM customer_exhibitions_changed)"));
    // The marks are cleared together or not at all: one failed pair keeps them for the next start,
    // where the pairs linked by now are skipped.
    if (!failed && cur.fetchone().value_or(DbRow())[0].toLongLong() != 0)
      cur.execute(QStringLiteral("DELETE FROM customer_exhibitions_changed"));
  } catch (const std::exception&) {
    // Without the marks every start reads all customers.
  }
}

void install_customer_exhibition_links() {
  register_schema_backfill(SchemaBackfill::P2CustomerExhibitions,
                           [](DbConnection& conn) { _p2_backfill_customer_exhibitions(conn); });
}

}  // namespace vm
