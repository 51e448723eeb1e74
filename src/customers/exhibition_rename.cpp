#include "customers/exhibition_rename.h"

#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <exception>
#include <map>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>
#include <sqlcipher/sqlite3.h>

#include "ammo/ammo_snapshot.h"
#include "ammo/source_removal.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "core/working_context.h"
#include "customers/bound_lists.h"
#include "db/db.h"
#include "db/db_driver.h"
#include "db/db_key.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "db/write_slices.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/markets.h"
#include "records/customer_record.h"

namespace vm {

namespace {

// The first entry equal to `from` of the list stored under `key` becomes `to`, or goes when
// the list holds `to` already; false when the list does not hold `from`.
bool replace_first(const char* key, const std::string& from, const std::string& to) {
  ojson list = CONFIG.get(key);
  if (!list.is_array()) return false;
  const auto at = std::find(list.begin(), list.end(), ojson(from));
  if (at == list.end()) return false;
  if (std::find(list.begin(), list.end(), ojson(to)) != list.end()) {
    list.erase(at);
  } else {
    *at = to;
  }
  CONFIG.set(key, std::move(list));
  return true;
}

void remove_first(const char* key, const std::string& name) {
  ojson list = CONFIG.get(key);
  if (!list.is_array()) return;
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->is_string() && it->get<std::string>() == name) {
      list.erase(it);
      CONFIG.set(key, std::move(list));
      return;
    }
  }
}

}  // namespace

std::optional<QStringList> renamed_bound_list(const QString& stored, const QString& old_name, const QString& new_name) {
  if (stored.isEmpty() || !stored.contains(old_name)) return std::nullopt;
  QStringList list = split_bound_lenient(stored);
  const qsizetype at = list.indexOf(old_name);
  if (at < 0) return std::nullopt;
  list.removeAt(at);
  if (!list.contains(new_name)) list << new_name;
  return list;
}

namespace {

// A column besides the customers' show lists that files a row under a show's full name.
// The list is fixed: no table or column name of a statement comes from anywhere else.
struct ShowColumn {
  const char* table;
  const char* column;
  bool cluster;  // the row's cluster_id (a project-mode radar cluster) names the show too
  // Rows come only by insert, under ids that only grow (AUTOINCREMENT), and no statement but
  // a rename's moves one to another show: a read after the first looks only past the
  // highest id of the one before, so the table needs no index by show (which every
  // clean-up of the radar would pay for under the write lock). The names its rows are
  // filed under are kept in intel_show_names, each with its newest row, by the inserts;
  // a rename moves the entry with the rows.
  bool grows_only = false;
};
constexpr ShowColumn SHOW_COLUMNS[] = {
    {"daily_intel", "target_exhibition", true, true}, {"customer_intel", "target_exhibition", true, true},
    {"radar_feedback", "target_exhibition", false},  {"intel_pool", "last_exhibition", false},
    {"exhibitor_roster", "exhibition_name", false},  {"exhibition_milestones", "exhibition_name", false},
    {"buyer_registration", "exhibition_name", false}, {"booth_inventory", "exhibition_name", false},
    {"subsidy_policy", "exhibition_name", false},    {"past_results", "exhibition_name", false},
};
constexpr int CUSTOMERS = -1;  // the "column" of a customer's show list
const QString CUSTOMERS_TABLE = QStringLiteral("customers");

// Rounds of slices over what was filed under the old name meanwhile before the last pass
// takes whatever is left.
constexpr int SLICED_ROUNDS = 4;

// What the splash says while the start goes on with a rename, or takes one back.
const QString FINISHING = QStringLiteral("⏳ 正在完成上次未完成的展会改名，请稍候...");
const QString UNDOING = QStringLiteral("⏳ 正在撤销上次未成功的展会改名，请稍候...");
using Working = std::function<void(const QString& doing)>;

// The trouble a write of the rename met, as a box names it to the user.
QString trouble_of(const std::exception& e) {
  if (const auto* db = dynamic_cast<const DbError*>(&e)) {
    switch (db->code()) {
      case SQLITE_FULL: return QStringLiteral("磁盘可能已满");
      case SQLITE_BUSY:
      case SQLITE_LOCKED: return QStringLiteral("数据库可能正被其他程序占用");
      default:
        if (db->is_storage_failure()) return storage_failure_text(db->code()).chopped(1);  // its full stop
    }
  }
  return error_text(e);
}

struct Rename {
  qint64 id = 0;  // of its record
  QString old_name, new_name;
  QString old_cluster, new_cluster;
  std::vector<int> columns;  // the SHOW_COLUMNS whose tables the database holds
  // Of a grows-only column read once: the highest id its table held before the last read.
  std::map<int, qint64> read_past;
};

// A row filed under the show: a customer (column CUSTOMERS) or a row of a show column.
using Row = std::pair<int, qint64>;

// The SHOW_COLUMNS whose tables the database holds.
std::vector<int> show_columns_held() {
  QSet<QString> tables;
  ReadLease lease;
  lease.cursor().execute_each(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), {},
                              [&tables](const DbRowView& v) { tables.insert(v.text(0)); });
  std::vector<int> columns;
  for (int i = 0; i < int(std::size(SHOW_COLUMNS)); ++i)
    if (tables.contains(QLatin1String(SHOW_COLUMNS[i].table))) columns.push_back(i);
  return columns;
}

Rename rename_of(qint64 id, const QString& old_name, const QString& new_name) {
  return Rename{id, old_name, new_name, radar_cluster_id(old_name, PROJECT_MODE), radar_cluster_id(new_name, PROJECT_MODE),
                show_columns_held(), {}};
}

int column_of_table(const QString& table) {
  if (table == CUSTOMERS_TABLE) return CUSTOMERS;
  for (int i = 0; i < int(std::size(SHOW_COLUMNS)); ++i)
    if (table == QLatin1String(SHOW_COLUMNS[i].table)) return i;
  return CUSTOMERS - 1;
}

// "UPDATE OR <conflict> <table> SET <column> = ?[, cluster_id …] WHERE [rowid = ? AND] <column> = ?",
// bound by `show_params`.
QString show_update(const ShowColumn& c, const char* conflict, bool one_row) {
  QString sql = QStringLiteral("UPDATE OR %1 %2 SET %3 = ?").arg(QLatin1String(conflict), QLatin1String(c.table), QLatin1String(c.column));
  if (c.cluster) sql += QStringLiteral(", cluster_id = CASE WHEN cluster_id = ? THEN ? ELSE cluster_id END");
  sql += one_row ? QStringLiteral(" WHERE rowid = ? AND %1 = ?") : QStringLiteral(" WHERE %1 = ?");
  return sql.arg(QLatin1String(c.column));
}

// The values of `show_update` that move a row from the old name to the new (or back).
DbParams show_params(const ShowColumn& c, const Rename& r, bool back, std::optional<qint64> row = std::nullopt) {
  const QString& from = back ? r.new_name : r.old_name;
  const QString& to = back ? r.old_name : r.new_name;
  DbParams p{to};
  if (c.cluster) p << (back ? r.new_cluster : r.old_cluster) << (back ? r.old_cluster : r.new_cluster);
  if (row) p << *row;
  p << from;
  return p;
}

// The customer's show list renamed as it reads now: its text before and after; none when
// it is not bound to the old name.
std::optional<std::pair<QString, QString>> rename_customer(DbCursor& cur, qint64 id, const Rename& r) {
  cur.execute(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {id});
  const std::optional<DbRow> row = cur.fetchone();
  const QString before = row && !(*row)[0].isNull() ? (*row)[0].toString() : QString();
  const std::optional<QStringList> list = renamed_bound_list(before, r.old_name, r.new_name);
  if (!list) return std::nullopt;
  const QString after = list->join(QLatin1Char(','));
  update_customer(cur, id, {{QStringLiteral("exhibition_ids"), after}});
  return std::pair{before, after};
}

// Keeps what a row held before the rename first changed it (and, for a customer, what the
// rename wrote last), so that it can be put back.
void keep_row(DbCursor& cur, const Rename& r, const QString& table, qint64 id, const QVariant& before = {},
              const QVariant& after = {}) {
  cur.execute(QStringLiteral("INSERT OR IGNORE INTO pending_exhibition_rename_rows (rename_id, tbl, row_id, before, after) "
                             "VALUES (?, ?, ?, ?, ?)"),
              {r.id, table, id, before, after});
  if (cur.rowcount() == 0 && !after.isNull())
    cur.execute(QStringLiteral("UPDATE pending_exhibition_rename_rows SET after = ? WHERE rename_id = ? AND tbl = ? AND row_id = ?"),
                {after, r.id, table, id});
}

void write_row(DbCursor& cur, const Rename& r, const Row& row) {
  if (row.first == CUSTOMERS) {
    if (const auto changed = rename_customer(cur, row.second, r))
      keep_row(cur, r, CUSTOMERS_TABLE, row.second, changed->first, changed->second);
    return;
  }
  const ShowColumn& c = SHOW_COLUMNS[row.first];
  // A row whose new name another row holds already is left to the last pass.
  cur.execute(show_update(c, "IGNORE", true), show_params(c, r, false, row.second));
  if (cur.rowcount() > 0) keep_row(cur, r, QLatin1String(c.table), row.second);
}

// Everything filed under the old name now, but the rows in `seen`. The first read goes
// through every customer's list; a later one finds the customers filed since by their
// show links.
std::vector<Row> rows_under_old_name(Rename& r, const std::set<Row>& seen) {
  std::vector<Row> rows;
  const auto add = [&rows, &seen](int column) {
    return [&rows, &seen, column](const DbRowView& v) {
      const Row row{column, v.integer(0).value_or(0)};
      if (!seen.count(row)) rows.push_back(row);
    };
  };
  ReadLease lease;
  DbCursor cur = lease.cursor();
  cur.execute_each(seen.empty() ? QStringLiteral("SELECT id FROM customers WHERE instr(exhibition_ids, ?) > 0")
                                : QStringLiteral("SELECT customer_id FROM customer_exhibitions WHERE exhibition_name = ?"),
                   {r.old_name}, add(CUSTOMERS));
  for (const int i : r.columns) {
    const ShowColumn& c = SHOW_COLUMNS[i];
    const QString table = QLatin1String(c.table), column = QLatin1String(c.column);
    if (!c.grows_only) {
      cur.execute_each(QStringLiteral("SELECT rowid FROM %1 WHERE %2 = ?").arg(table, column), {r.old_name}, add(i));
      continue;
    }
    // The highest id first: a row filed while the table is read is read again next time.
    const std::optional<DbRow> top = cur.execute(QStringLiteral("SELECT COALESCE(MAX(rowid), 0) FROM %1").arg(table)).fetchone();
    const auto past = r.read_past.find(i);
    cur.execute_each(QStringLiteral("SELECT rowid FROM %1 WHERE rowid > ? AND %2 = ?").arg(table, column),
                     {past == r.read_past.end() ? qint64(-1) : past->second, r.old_name}, add(i));
    r.read_past[i] = top ? (*top)[0].toLongLong() : 0;
  }
  return rows;
}

// The customers whose show links name the old name: filed under it since a read.
std::vector<qint64> linked_customers(DbCursor& cur, const Rename& r) {
  std::vector<qint64> ids;
  cur.execute_each(QStringLiteral("SELECT customer_id FROM customer_exhibitions WHERE exhibition_name = ?"), {r.old_name},
                   [&ids](const DbRowView& v) { ids.push_back(v.integer(0).value_or(0)); });
  return ids;
}

// The material's attribution records of the old name take the new one.
void rename_resolutions(DbCursor& cur, const Rename& r) {
  if (cur.execute(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'vm_source_resolution'")).fetchone())
    cur.execute(QStringLiteral("UPDATE vm_source_resolution SET exhibition_name = ?, "
                               "exhibition_id = (SELECT id FROM vm_exhibition WHERE name = ?) WHERE exhibition_name = ?"),
                {r.new_name, r.new_name, r.old_name});
}

// The last transaction of a rename: the customers left and those filed since, every row
// still under the old name (one that meets a row of the new name takes its place), the
// material's attribution records, and the record's mark that the database is done.
void last_pass(DbConnection& conn, const Rename& r, const std::vector<Row>& left) {
  DbCursor cur = conn.cursor();
  std::set<qint64> customers;
  for (const Row& row : left)
    if (row.first == CUSTOMERS) customers.insert(row.second);
  for (const qint64 id : linked_customers(cur, r)) customers.insert(id);
  for (const qint64 id : customers) rename_customer(cur, id, r);
  for (const int i : r.columns) {
    const ShowColumn& c = SHOW_COLUMNS[i];
    const auto past = r.read_past.find(i);
    if (past == r.read_past.end()) {
      cur.execute(show_update(c, "REPLACE", false), show_params(c, r, false));
      continue;
    }
    // The rows of the last read, then those filed since, past it.
    for (const Row& row : left)
      if (row.first == i) cur.execute(show_update(c, "REPLACE", true), show_params(c, r, false, row.second));
    DbParams past_it = show_params(c, r, false);
    past_it << past->second;
    cur.execute(show_update(c, "REPLACE", false) + QStringLiteral(" AND rowid > ?"), past_it);
  }
  // Nothing of the intel is under the old name now: its entries go to the new name.
  cur.execute(QStringLiteral("INSERT OR IGNORE INTO intel_show_names (tbl, name, top_id) SELECT tbl, ?, top_id FROM "
                             "intel_show_names WHERE name = ?"),
              {r.new_name, r.old_name});
  cur.execute(QStringLiteral("UPDATE intel_show_names SET top_id = (SELECT o.top_id FROM intel_show_names o WHERE o.tbl = "
                             "intel_show_names.tbl AND o.name = ?) WHERE name = ? AND top_id < (SELECT o.top_id FROM "
                             "intel_show_names o WHERE o.tbl = intel_show_names.tbl AND o.name = ?)"),
              {r.old_name, r.new_name, r.old_name});
  cur.execute(QStringLiteral("DELETE FROM intel_show_names WHERE name = ?"), {r.old_name});
  rename_resolutions(cur, r);
  cur.execute(QStringLiteral("UPDATE pending_exhibition_renames SET state = 'done' WHERE id = ?"), {r.id});
}

// After the note of the end: material that a change of the library filed under the old
// name while the last pass was being written (a change that holds no write lock reads the
// show's name as it is then) goes with the rest, its attribution records with it.
void move_late_material(const Rename& r) {
  try {
    const AmmoSave saved = update_ammo_library(
        [&r](ojson& lib) { return rename_exhibition(lib, r.old_name, r.new_name); },
        [&r](DbConnection& conn) {
          DbCursor cur = conn.cursor();
          rename_resolutions(cur, r);
        });
    if (saved == AmmoSave::Failed || saved == AmmoSave::Refused) throw std::runtime_error("素材库未能写入");
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[修改展会] 改名时归到「") + r.old_name + QStringLiteral("」的素材未能移到「") + r.new_name +
             QStringLiteral("」：") + error_text(e));
  }
}

// At a start, for a rename whose database part ended before the program did: a customer
// filed under the old name since is renamed too, and from then on what is filed under it
// lands under the new name.
void catch_late_customers(const Rename& r) {
  try {
    WriteTransaction tx;
    DbCursor cur = tx.cursor();
    for (const qint64 id : linked_customers(cur, r)) rename_customer(cur, id, r);
    tx.commit();
    note_show_renamed(r.old_name, r.new_name);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[级联修改展会失败] ") + error_text(e));
  }
}

// Lets go of what was kept for taking the rename back, in slices.
void drop_kept_rows(qint64 rename_id, const WriteSlices& slices, const std::atomic_bool* stop) {
  try {
    std::vector<std::pair<QString, qint64>> kept;
    {
      ReadLease lease;
      lease.cursor().execute_each(
          QStringLiteral("SELECT tbl, row_id FROM pending_exhibition_rename_rows WHERE rename_id = ?"), {rename_id},
          [&kept](const DbRowView& v) { kept.emplace_back(v.text(0), v.integer(1).value_or(0)); });
    }
    write_in_slices(
        kept.size(),
        [&kept, rename_id](DbCursor& cur, size_t from, size_t to) {
          for (size_t i = from; i < to; ++i)
            cur.execute(QStringLiteral("DELETE FROM pending_exhibition_rename_rows WHERE rename_id = ? AND tbl = ? AND row_id = ?"),
                        {rename_id, kept[i].first, kept[i].second});
        },
        slices, stop);
  } catch (const std::exception& e) {
    // What is left goes at the next start.
    log_line(QStringLiteral("[修改展会] 改名的撤销记录未能清除：") + error_text(e));
  }
}

struct Kept {
  QString table;
  int column;
  qint64 id;
  QString before, after;
};

// Puts a row back as it was before the rename, when it still reads as the rename wrote it;
// a customer's list changed since loses only the new name for the old.
void put_back(DbCursor& cur, const Rename& r, const Kept& k) {
  if (k.column == CUSTOMERS) {
    cur.execute(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {k.id});
    const std::optional<DbRow> row = cur.fetchone();
    if (!row) return;  // deleted since
    const QString now = (*row)[0].isNull() ? QString() : (*row)[0].toString();
    if (now == k.after) {
      update_customer(cur, k.id, {{QStringLiteral("exhibition_ids"), k.before}});
    } else if (!split_bound_lenient(k.before).contains(r.new_name)) {
      if (const std::optional<QStringList> list = renamed_bound_list(now, r.new_name, r.old_name))
        update_customer(cur, k.id, {{QStringLiteral("exhibition_ids"), list->join(QLatin1Char(','))}});
    }
    return;
  }
  if (k.column < 0) return;
  const ShowColumn& c = SHOW_COLUMNS[k.column];
  cur.execute(show_update(c, "REPLACE", true), show_params(c, r, true, k.id));
}

void set_state(const Rename& r, const char* state) {
  WriteTransaction tx;
  tx->execute(QStringLiteral("UPDATE pending_exhibition_renames SET state = ? WHERE id = ?"), {QLatin1String(state), r.id});
  tx.commit();
}

// Takes every change of the rename back in slices, each row's kept state going with it,
// then its record. Failed, or Unfinished when stopped or when it failed too (`trouble`,
// when given, then says what it met).
RenameEnd take_back(const Rename& r, const WriteSlices& slices, const std::atomic_bool* stop, QString* trouble = nullptr) {
  try {
    set_state(r, "undoing");
    std::vector<Kept> kept;
    {
      ReadLease lease;
      lease.cursor().execute_each(
          QStringLiteral("SELECT tbl, row_id, before, after FROM pending_exhibition_rename_rows WHERE rename_id = ?"), {r.id},
          [&kept](const DbRowView& v) {
            kept.push_back({v.text(0), column_of_table(v.text(0)), v.integer(1).value_or(0), v.text(2), v.text(3)});
          });
    }
    const size_t done = write_in_slices(
        kept.size(),
        [&kept, &r](DbCursor& cur, size_t from, size_t to) {
          for (size_t i = from; i < to; ++i) {
            put_back(cur, r, kept[i]);
            cur.execute(QStringLiteral("DELETE FROM pending_exhibition_rename_rows WHERE rename_id = ? AND tbl = ? AND row_id = ?"),
                        {r.id, kept[i].table, kept[i].id});
          }
        },
        slices, stop);
    if (done < kept.size()) return RenameEnd::Unfinished;
    WriteTransaction tx;
    tx->execute(QStringLiteral("DELETE FROM pending_exhibition_renames WHERE id = ?"), {r.id});
    tx.commit();
    return RenameEnd::Failed;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[级联修改展会失败] ") + error_text(e));
    if (trouble) *trouble = trouble_of(e);
    return RenameEnd::Unfinished;
  }
}

// Goes on with a recorded rename from `rows`, read under the old name: the slices, then
// the last pass and the note of the end in one hold of the write lock; a failure takes
// the rename back (`working`, when given, hears that).
RenameEnd go_on(Rename& r, std::vector<Row> rows, const WriteSlices& slices, const std::atomic_bool* stop,
                const Working& working = {}) {
  try {
    std::set<Row> seen;
    for (int round = 0; rows.size() > slices.step && round < SLICED_ROUNDS; ++round) {
      const size_t done = write_in_slices(
          rows.size(),
          [&rows, &r](DbCursor& cur, size_t from, size_t to) {
            for (size_t i = from; i < to; ++i) write_row(cur, r, rows[i]);
          },
          slices, stop);
      if (done < rows.size()) return RenameEnd::Unfinished;
      seen.insert(rows.begin(), rows.end());
      rows = rows_under_old_name(r, seen);
    }
    if (stop && stop->load()) return RenameEnd::Unfinished;
    // From the material's move in the library to the note of the end the lock is held: a
    // writer that files under the show under the lock (a card, a cut, an import, a paste)
    // comes before the move and the last pass, which take what it filed, or after the
    // note, and files under the new name. The material moves in the library, and the rest
    // of the rename is written in the transaction that stores it.
    WriteGuard until_noted;
    const auto last = [&r, &rows](DbConnection& conn) { last_pass(conn, r, rows); };
    const AmmoSave saved = update_ammo_library(
        [&r](ojson& lib) { return rename_exhibition(lib, r.old_name, r.new_name); }, last);
    if (saved == AmmoSave::Unchanged) {
      WriteTransaction tx;
      last(tx->raw());
      tx.commit();
    } else if (saved != AmmoSave::Saved) {
      throw std::runtime_error("素材库未能写入");
    }
    note_show_renamed(r.old_name, r.new_name);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[级联修改展会失败] ") + error_text(e));
    if (working) working(UNDOING);
    return take_back(r, slices, stop);
  }
  move_late_material(r);
  drop_kept_rows(r.id, slices, stop);
  return RenameEnd::Done;
}

// A rename's record as stored.
struct Record {
  qint64 id;
  QString old_name, new_name, state;
};

// The records, oldest first; `where` is one of this file's fixed conditions.
std::vector<Record> records_of(const QString& where = {}, const DbParams& params = {}) {
  std::vector<Record> records;
  ReadLease lease;
  lease.cursor().execute_each(
      QStringLiteral("SELECT id, old_name, new_name, state FROM pending_exhibition_renames%1 ORDER BY id").arg(where), params,
      [&records](const DbRowView& v) { records.push_back({v.integer(0).value_or(0), v.text(1), v.text(2), v.text(3)}); });
  return records;
}

QString names_of(const Record& rec) {
  return QStringLiteral("「") + rec.old_name + QStringLiteral("」→「") + rec.new_name + QStringLiteral("」");
}

// Lets go of a record whose rename needs nothing more: the record, then what it kept.
void let_go(qint64 id, const WriteSlices& slices, const std::atomic_bool* stop) {
  WriteTransaction tx;
  tx->execute(QStringLiteral("DELETE FROM pending_exhibition_renames WHERE id = ?"), {id});
  tx.commit();
  drop_kept_rows(id, slices, stop);
}

// Whether anything is filed under `name`: a customer's show link, or a row of one of the
// show `columns`. Every read goes by an index or a key: a grows-only table is read only when
// its names hold `name`, from the newest row filed under it down.
bool filed_under(const std::vector<int>& columns, const QString& name) {
  ReadLease lease;
  DbCursor cur = lease.cursor();
  if (cur.execute(QStringLiteral("SELECT 1 FROM customer_exhibitions l JOIN customers c ON c.id = l.customer_id "
                                 "WHERE l.exhibition_name = ? LIMIT 1"),
                  {name})
          .fetchone())
    return true;
  for (const int i : columns) {
    const ShowColumn& c = SHOW_COLUMNS[i];
    const QString table = QLatin1String(c.table), column = QLatin1String(c.column);
    if (!c.grows_only) {
      if (cur.execute(QStringLiteral("SELECT 1 FROM %1 WHERE %2 = ? LIMIT 1").arg(table, column), {name}).fetchone()) return true;
      continue;
    }
    const std::optional<DbRow> top =
        cur.execute(QStringLiteral("SELECT top_id FROM intel_show_names WHERE tbl = ? AND name = ?"), {table, name}).fetchone();
    if (top && cur.execute(QStringLiteral("SELECT 1 FROM %1 WHERE rowid <= ? AND %2 = ? ORDER BY rowid DESC LIMIT 1")
                               .arg(table, column),
                           {(*top)[0].toLongLong(), name})
                   .fetchone())
      return true;
  }
  return false;
}

// Before a rename from `old_name` to `new_name` begins: every record still open of a
// rename from or to either name is settled. One the database finished (its settings in
// memory have followed it, but their save or the record's delete was refused) has its
// settings saved and goes; any other failed and was not taken back whole, and is taken
// back now. Nullopt when none is left open; else why the new rename does not begin, for
// the user (empty after a stop).
std::optional<QString> settle_open_renames(const QString& old_name, const QString& new_name, const WriteSlices& slices,
                                           const std::atomic_bool* stop) {
  const QString asked = QStringLiteral("展会「%1」未改名为「%2」：").arg(old_name, new_name);
  std::vector<Record> open;
  try {
    open = records_of(QStringLiteral(" WHERE old_name IN (?, ?) OR new_name IN (?, ?)"), {old_name, new_name, old_name, new_name});
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[修改展会] 未能读出上次的改名记录：") + error_text(e));
    return asked + QStringLiteral("未能读出上次改名的记录（%1），请稍后再改。").arg(trouble_of(e));
  }
  for (const Record& rec : open) {
    if (stop && stop->load()) return QString();
    const auto busy = [&](const QString& trouble) {
      return asked + QStringLiteral("上次「%1」改名为「%2」还没有处理完，这次也未能处理（%3），请稍后再改。")
                         .arg(rec.old_name, rec.new_name, trouble);
    };
    try {
      if (rec.state == QLatin1String("done")) {
        if (!save_config(CONFIG))
          return asked + QStringLiteral("上次「%1」改名为「%2」后设置未能保存（磁盘可能已满），请腾出空间后再改。")
                             .arg(rec.old_name, rec.new_name);
        settle_show_rename(rec.old_name);
        let_go(rec.id, slices, stop);
        log_line(QStringLiteral("[修改展会] 上次的改名") + names_of(rec) + QStringLiteral("设置已保存，记录已清除"));
      } else {
        QString trouble;
        if (take_back(rename_of(rec.id, rec.old_name, rec.new_name), slices, stop, &trouble) != RenameEnd::Failed)
          return stop && stop->load() ? QString() : busy(trouble);
        log_line(QStringLiteral("[修改展会] 上次未完成的改名") + names_of(rec) + QStringLiteral("已撤销"));
      }
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[修改展会] 上次的改名") + names_of(rec) + QStringLiteral("未能处理：") + error_text(e));
      return busy(trouble_of(e));
    }
  }
  return std::nullopt;
}

// Whether the file holds anything of a rename to go on with, read on a connection of its
// own: a file that does not open (or is not there yet) is left to the schema run, which
// tells the user.
bool renames_recorded() {
  if (!QFileInfo::exists(DB_PATH)) return false;
  try {
    DbOpenOptions o;
    o.create = false;
    if (_db_mode() == QLatin1String("enc")) o.key = DB_KEY;
    const std::shared_ptr<DbConnection> conn = DbConnection::open(DB_PATH, o);
    const bool found =
        conn->execute(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'pending_exhibition_renames'"))
            .fetchone() &&
        (conn->execute(QStringLiteral("SELECT 1 FROM pending_exhibition_renames LIMIT 1")).fetchone() ||
         conn->execute(QStringLiteral("SELECT 1 FROM pending_exhibition_rename_rows LIMIT 1")).fetchone());
    conn->close();
    return found;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

RenameEnd _cascade_rename(const QString& old_name, const QString& new_name, const WriteSlices& slices,
                          const std::atomic_bool* stop, QString* refused) {
  if (const std::optional<QString> why = settle_open_renames(old_name, new_name, slices, stop)) {
    if (refused) *refused = *why;
    return RenameEnd::Refused;
  }
  Rename r;
  std::vector<Row> rows;
  try {
    r = rename_of(0, old_name, new_name);
    // The long read comes before the record's commit: begun right after a commit, it
    // kept a user's next write waiting until it ended.
    rows = rows_under_old_name(r, {});
    // Recorded before the first write: whatever ends the program from here on, the next
    // start finds the rename and goes on with it.
    WriteTransaction tx;
    r.id = tx->execute(QStringLiteral("INSERT INTO pending_exhibition_renames (old_name, new_name, state, created_at) "
                                      "VALUES (?, ?, 'running', ?)"),
                       {old_name, new_name, get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))})
               .lastrowid();
    tx.commit();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[级联修改展会失败] ") + error_text(e));
    return RenameEnd::Failed;
  }
  return go_on(r, std::move(rows), slices, stop);
}

QStringList filed_names_of_show(DbCursor& cur, const QString& show) {
  QStringList names{show};
  cur.execute_each(QStringLiteral("SELECT new_name FROM pending_exhibition_renames WHERE old_name = ? AND state IN "
                                  "('running', 'undoing')"),
                   {show}, [&names](const DbRowView& v) {
                     if (!names.contains(v.text(0))) names << v.text(0);
                   });
  return names;
}

bool removed_show_named(const QString& name) {
  {
    ReadLease lease;
    if (lease->execute(QStringLiteral("SELECT 1 FROM pending_exhibition_renames WHERE new_name = ? AND state IN "
                                      "('running', 'undoing') LIMIT 1"),
                       {name})
            .fetchone())
      return false;
  }
  if (filed_under(show_columns_held(), name)) return true;
  const AmmoLibrary lib = load_ammo_library();
  const auto shows = lib->find("exhibitions");
  if (shows == lib->end() || !shows->is_object()) return false;
  const auto show = shows->find(to_utf8(name));
  if (show == shows->end() || !show->is_object()) return false;
  const auto sources = show->find("sources");
  return sources != show->end() && sources->is_object() && !sources->empty();
}

bool _settle_rename(const QString& old_name, const QString& new_name) {
  const bool listed = rename_market_in_settings(old_name, new_name);
  // The settings in memory are the program's answer from here on, saved or not: a show of
  // the old name added since is a show of its own.
  settle_show_rename(old_name);
  if (listed && !save_config(CONFIG)) {
    log_line(QStringLiteral("[修改展会] 设置未能保存，下次启动时再保存：「") + old_name + QStringLiteral("」→「") + new_name +
             QStringLiteral("」"));
    return listed;
  }
  try {
    WriteTransaction tx;
    tx->execute(QStringLiteral("DELETE FROM pending_exhibition_renames WHERE old_name = ? AND new_name = ? AND state = 'done'"),
                {old_name, new_name});
    tx.commit();
  } catch (const std::exception& e) {
    // The next start finds the settings renamed already and only lets the record go.
    log_line(QStringLiteral("[修改展会] 改名记录未能清除：") + error_text(e));
  }
  return listed;
}

QStringList _resume_exhibition_renames(const Working& working) {
  QStringList told;
  if (!renames_recorded()) return told;
  std::vector<Record> records;
  bool orphans = false;
  try {
    records = records_of();
    ReadLease lease;
    orphans = lease->execute(QStringLiteral("SELECT 1 FROM pending_exhibition_rename_rows WHERE rename_id NOT IN "
                                            "(SELECT id FROM pending_exhibition_renames) LIMIT 1"))
                  .fetchone()
                  .has_value();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[修改展会] 未能读出上次的改名记录：") + error_text(e));
    return told;
  }
  const auto tell_working = [&working](const QString& doing) {
    if (working) working(doing);
  };
  for (const Record& rec : records) {
    const QString names = names_of(rec);
    RenameEnd end = RenameEnd::Unfinished;
    try {
      Rename r = rename_of(rec.id, rec.old_name, rec.new_name);
      // A record speaks only for what it left. The settings of a rename the database
      // finished name the new show unless their save was refused; a rename not finished
      // never touched them, so a listed new name is a later change's.
      const bool names_new = names_a_show(rec.new_name), names_old = names_a_show(rec.old_name);
      bool moot = false;
      if (rec.state == QLatin1String("done")) {
        // The old name is a show of its own again, or the show was renamed back (the
        // settings list the old name, and the rows moved back to it).
        moot = names_old && (names_new || (!filed_under(r.columns, rec.new_name) && filed_under(r.columns, rec.old_name)));
      } else {
        // The same rename (or another to the same name) went through since.
        moot = names_new && !names_old;
      }
      // A rename the database finished whose settings were saved had ended for the user:
      // only its record was left, its delete refused.
      const bool ended = rec.state == QLatin1String("done") && names_new && !names_old;
      if (moot || ended) {
        log_line(QStringLiteral("[修改展会] 上次的改名") + names +
                 (ended ? QStringLiteral("设置已保存，记录已清除") : QStringLiteral("已被之后的改动取代，不再处理")));
        try {
          let_go(rec.id, {}, nullptr);
        } catch (const std::exception& e) {
          log_line(QStringLiteral("[修改展会] 改名记录未能清除：") + error_text(e));
        }
        continue;
      }
      if (rec.state == QLatin1String("done")) {
        tell_working(FINISHING);
        catch_late_customers(r);
        move_late_material(r);
        drop_kept_rows(r.id, {}, nullptr);
        end = RenameEnd::Done;
      } else if (rec.state == QLatin1String("running") && !names_new) {
        tell_working(FINISHING);
        end = go_on(r, rows_under_old_name(r, {}), {}, nullptr, tell_working);
      } else {
        // It had failed, or a show of its own has taken the new name since: finishing it
        // would merge the two.
        tell_working(UNDOING);
        end = take_back(r, {}, nullptr);
      }
      if (end == RenameEnd::Done) _settle_rename(rec.old_name, rec.new_name);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[级联修改展会失败] ") + error_text(e));
    }
    switch (end) {
      case RenameEnd::Done:
        log_line(QStringLiteral("[修改展会] 上次退出时未完成的改名") + names + QStringLiteral("已在启动时完成"));
        told << QStringLiteral("上次退出时，展会「%1」改名为「%2」还没有完成，这次启动时已经完成：原来在「%1」下的客户、素材和情报都已在「%2」名下。")
                    .arg(rec.old_name, rec.new_name);
        break;
      case RenameEnd::Failed:
        log_line(QStringLiteral("[修改展会] 上次未完成的改名") + names + QStringLiteral("已在启动时撤销"));
        told << QStringLiteral("上次展会「%1」改名为「%2」没有成功，这次启动时已全部撤销：客户、素材和设置仍是「%1」，没有任何改动。")
                    .arg(rec.old_name, rec.new_name);
        break;
      case RenameEnd::Unfinished:
      case RenameEnd::Refused:
        log_line(QStringLiteral("[修改展会] 上次未完成的改名") + names + QStringLiteral("这次启动时仍未能完成，下次启动时再试"));
        told << QStringLiteral("上次退出时，展会「%1」改名为「%2」还没有完成，这次启动时也未能完成，下次启动时会再试。")
                    .arg(rec.old_name, rec.new_name);
        break;
    }
  }
  if (orphans) {
    // Kept rows of renames that ended (the program ended while they were let go of).
    try {
      std::vector<qint64> ids;
      {
        ReadLease lease;
        lease.cursor().execute_each(QStringLiteral("SELECT DISTINCT rename_id FROM pending_exhibition_rename_rows WHERE "
                                                   "rename_id NOT IN (SELECT id FROM pending_exhibition_renames)"),
                                    {}, [&ids](const DbRowView& v) { ids.push_back(v.integer(0).value_or(0)); });
      }
      for (const qint64 id : ids) drop_kept_rows(id, {}, nullptr);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[修改展会] 改名的撤销记录未能清除：") + error_text(e));
    }
  }
  return told;
}

bool rename_market_in_settings(const QString& old_name, const QString& new_name) {
  const std::string from = to_utf8(old_name), to = to_utf8(new_name);
  bool listed = replace_first("exhibitions", from, to);
  listed = replace_first("my_markets", from, to) || listed;
  if (stored_current_show() == old_name) {
    set_current_show(new_name);
    listed = true;
  }
  // The schedule sync at the next start lists the show under the organizer's name again.
  if (listed) remember_exhibition_rename(old_name, new_name);
  return listed;
}

void remove_market_from_settings(const QString& show) {
  const std::string name = to_utf8(show);
  remove_first("exhibitions", name);
  remove_first("my_markets", name);
  try {
    ojson temp = CONFIG.get("temp_markets");
    if (!temp.is_object()) temp = ojson::object();
    temp.erase(name);
    CONFIG.set("temp_markets", std::move(temp));
  } catch (const std::exception&) {
  }
  if (stored_current_show() == show) {
    const QStringList markets = get_my_markets();
    set_current_show(markets.isEmpty() ? QString() : markets.first());
  }
}

}  // namespace vm
