/*
 * Builds a customer's JSON snapshot from the database and merges it into the file on disk.
 * _sync_local_json drives the work: it settles the organizer data, reads the customer's row and
 * related records through one cursor, then loads, fills and stores the file under its lock. Rows
 * travel as lists of 20 strings addressed by position, so the column list, the indexes and
 * SNAPSHOT_ROW_FIELDS must change together. Top-level keys that the build does not set stay as
 * they were loaded.
 */
#include "snapshots/snapshot_document.h"

#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "cards/lead_files.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "snapshots/snapshot_sections.h"
#include "records/company_names.h"

namespace vm {

namespace {

std::string utf8(const QString& s) { return to_utf8(s); }

// Follows Python's idea of an empty value: null, false, 0, "", [] and {} count as empty, while the
// text "0" does not.
bool is_empty_value(const ojson& v) {
  if (v.is_null()) return true;
  if (v.is_boolean()) return !v.get<bool>();
  if (v.is_number()) return v == 0;
  if (v.is_string()) return v.get_ref<const std::string&>().empty();
  return v.empty();
}

// A new object of the row's fields at `positions`, under `keys`.
ojson fields(const SnapshotRow& row, std::initializer_list<std::pair<const char*, int>> keys) {
  ojson out = ojson::object();
  // Positions are not checked here; _sync_fill_snapshot checks the row's size before it calls
  // this.
  for (const auto& [key, pos] : keys) out[key] = utf8(row[pos]);
  return out;
}

}  // namespace

const QStringList& snapshot_row_columns() {
  // The order is a contract: other functions read row[2] as full_name, row[14] as phone and
  // row[19] as import_batch_id. A column inserted in the middle shifts every index after it.
  static const QStringList cols = {
      QStringLiteral("name"),        QStringLiteral("company"),         QStringLiteral("full_name"),
      QStringLiteral("product_line"), QStringLiteral("product_subline"), QStringLiteral("role"),
      QStringLiteral("registration"), QStringLiteral("focus"),           QStringLiteral("note"),
      QStringLiteral("status"),       QStringLiteral("temperature"),     QStringLiteral("customer_grade"),
      QStringLiteral("industry"),     QStringLiteral("exhibition_ids"),  QStringLiteral("phone"),
      QStringLiteral("time_window"),  QStringLiteral("time_logic"),      QStringLiteral("last_interaction"),
      QStringLiteral("chat_digest"),  QStringLiteral("import_batch_id")};
  return cols;
}

QString snapshot_target_name(const QString& full_name, const QString& company) {
  const QString name = py_strip(!full_name.isEmpty() ? full_name : company);
  // A name of three characters gives an empty result, and _sync_local_json then writes no snapshot
  // for that customer.
  return cp_len(name) < 4 ? QString() : name;
}

std::optional<SnapshotRow> _sync_customer_row(DbCursor& cur, qint64 cid) {
  static const QString sql =
      QStringLiteral("SELECT ") + snapshot_row_columns().join(QStringLiteral(", ")) + QStringLiteral(" FROM customers WHERE id = ?");
  cur.execute(sql, {cid});
  const auto row = cur.fetchone();
  if (!row) return std::nullopt;
  SnapshotRow out;
  out.reserve(SNAPSHOT_ROW_FIELDS);
  // A database null becomes an empty string, so later code needs to test for emptiness alone.
  for (int i = 0; i < row->size(); ++i) out << ((*row)[i].isNull() ? QString() : (*row)[i].toString());
  return out;
}

std::pair<QString, SnapshotRow> _sync_unpack_customer(const SnapshotRow& row) {
  if (row.size() != SNAPSHOT_ROW_FIELDS)
    throw std::runtime_error("a snapshot row holds " + std::to_string(row.size()) + " fields, not 20");
  return {snapshot_target_name(row[2], row[1]), row};
}

void _sync_fill_snapshot(ojson& data, qint64 cid, const QString& target_name, const SnapshotRow& row, const ojson& rep,
                         int q_score, const QString& q_reason, const ojson& events, const ojson& radar,
                         const QString& sent) {
  // Checked before the first assignment: a file that holds, say, a filled array makes the build
  // fail, and is not overwritten.
  if (!data.is_object()) throw std::runtime_error(std::string("the snapshot file holds a ") + data.type_name() + ", not an object");
  if (row.size() != SNAPSHOT_ROW_FIELDS) throw std::runtime_error("a snapshot row must hold 20 fields");
  data["schema"] = 2;
  data["cid"] = cid;
  data["updated_at"] = utf8(get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm")));
  data["company"] = utf8(target_name);
  // Created when missing and otherwise left alone, so entries already in the file survive a
  // rebuild.
  if (!data.contains("alias")) data["alias"] = ojson::array();
  if (!data.contains("industries")) data["industries"] = ojson::object();

  ojson identity = fields(row, {{"name", 0}, {"company", 1}, {"full_name", 2}, {"status", 9}, {"temperature", 10},
                                {"grade", 11}, {"industry", 12}, {"exhibition_ids", 13}});
  // The name the file is stored under stands in for an empty company column. A filled column is
  // kept here even where it differs from the top-level "company".
  if (row[1].isEmpty()) identity["company"] = utf8(target_name);
  data["identity"] = std::move(identity);
  data["profile"] = fields(row, {{"product_line", 3}, {"product_subline", 4}, {"role", 5}, {"registration", 6},
                                 {"phone", 14}, {"focus", 7}, {"note", 8}});
  ojson chat = ojson::object();
  chat["digest"] = utf8(cp_left(row[18], 800));
  chat["last_interaction"] = utf8(row[17]);
  data["chat"] = std::move(chat);
  // A report of another type becomes an empty object, so the key keeps one type in the file.
  // Events and radar are handled the same way, with an empty array.
  data["report"] = rep.is_object() ? rep : ojson::object();
  ojson quality = ojson::object();
  quality["score"] = q_score;
  quality["reason"] = utf8(q_reason);
  data["quality"] = std::move(quality);
  ojson followup = ojson::object();
  followup["time_window"] = utf8(row[15]);
  followup["time_logic"] = utf8(cp_left(row[16], 400));
  followup["last_sent"] = utf8(sent);
  followup["events"] = events.is_array() ? events : ojson::array();
  data["followup"] = std::move(followup);
  data["radar"] = radar.is_array() ? radar : ojson::array();
}

ojson _sync_keys(const SnapshotRow& row) {
  if (row.size() != SNAPSHOT_ROW_FIELDS) throw std::runtime_error("a snapshot row must hold 20 fields");
  ojson keys = ojson::object();
  keys["dedupe_key"] = utf8(company_dedupe_key(row[1], row[2], row[14]));
  keys["import_batch_id"] = utf8(row[19]);
  return keys;
}

QString _sync_snapshot_path(const QString& target_name) {
  // The folder is made sure of first, since the caller goes on to lock and write a file at this
  // path.
  ensure_lead_files_dir();
  return lead_file_path(target_name);
}

ojson _sync_load_snapshot(const QString& file_path) {
  if (!QFileInfo::exists(file_path)) return ojson::object();
  try {
    ojson data = read_lead_json(file_path);
    // An empty array or null starts a new object. Other values that are no object are returned as
    // they are, and _sync_fill_snapshot refuses them.
    return is_empty_value(data) ? ojson::object() : data;
  } catch (const std::exception&) {
    // A file that cannot be read or parsed is treated like a missing one, so the snapshot is still
    // built.
    return ojson::object();
  }
}

void _sync_store_snapshot(const QString& file_path, const ojson& data, const QString& target_name) {
  // Indents by two spaces and leaves non-ASCII text as UTF-8. dump throws on invalid UTF-8, which
  // happens before write_lead_file is called.
  write_lead_file(file_path, QByteArray::fromStdString(data.dump(2, ' ', false)));
  log_line(QStringLiteral("[本地快照] 已更新 ") + target_name);
}

// Returns true when the file was stored. False covers a missing customer, a name too short for a
// file, and any error, which is logged here and not passed on. A null `organizer` makes the
// function read that data itself.
bool _sync_local_json(qint64 cid, const ojson* organizer) {
  PooledConnectionPtr conn;
  bool written = false;
  try {
    // The organizer step writes its row and commits on this connection: it goes before
    // the reads, so no read of this build is open while it does.
    const ojson org = organizer ? *organizer : _sync_read_organizer();
    conn = get_connection();
    DbCursor cur = conn->cursor();
    const auto found = _sync_customer_row(cur, cid);
    if (found) {
      const auto [target, row] = _sync_unpack_customer(*found);
      if (!target.isEmpty()) {
        const ojson rep = _sync_read_report(cur, cid, row[17]);
        const auto [q_score, q_reason] = _sync_read_quality(cur, cid);
        const ojson events = _sync_read_events(cur, cid);
        const ojson radar = _sync_read_radar(cur, cid);
        const QString sent = _sync_read_sent(cur, cid);
        // Closed before the lock is requested, so this cursor's reads are not left open while
        // waiting for another writer of the file.
        cur.close();
        const QString path = _sync_snapshot_path(target);
        // Loaded again under the file's lock: a writer that stored meanwhile keeps its keys.
        const auto file_lock = lock_lead_file(path);
        // The lock object lives to the end of this block, so load, fill and store form one step
        // for others that take the same lock.
        ojson data = _sync_load_snapshot(path);
        _sync_fill_snapshot(data, cid, target, row, rep, q_score, q_reason, events, radar, sent);
        data["organizer"] = org;
        data["keys"] = _sync_keys(row);
        _sync_store_snapshot(path, data, target);
        written = true;
      }
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[本地快照失败] ") + error_text(e));
  }
  // The pointer is still null when the organizer step or get_connection failed; otherwise the
  // connection is handed back after success and failure alike.
  if (conn) conn->close();
  return written;
}

qint64 snapshot_cid(const ojson& data) {
  if (!data.is_object()) throw std::runtime_error(std::string("the snapshot file holds a ") + data.type_name() + ", not an object");
  const auto it = data.find("cid");
  // A missing or empty cid reads as 0, meaning none; false and "" end here as well.
  if (it == data.end() || is_empty_value(*it)) return 0;
  const ojson& v = *it;
  // Only true can arrive here, and it counts as 1.
  if (v.is_boolean()) return 1;
  if (v.is_number_integer()) return v.get<qint64>();
  if (v.is_number_float()) {
    const double d = v.get<double>();
    // The bound lies below the qint64 limit of about 9.22e18, so the cast below cannot overflow.
    // The fraction is cut towards zero: 42.9 gives 42 and -1.5 gives -1.
    if (!std::isfinite(d) || std::fabs(d) > 9.0e18) throw std::runtime_error("cid out of range");
    return static_cast<qint64>(std::trunc(d));
  }
  if (v.is_string()) {
    bool ok = false;
    // The whole text must be a number once the blanks around it are stripped: " 42 " gives 42,
    // while "42a" or a text of blanks alone throws.
    const qint64 n = py_strip(QString::fromStdString(v.get<std::string>())).toLongLong(&ok);
    if (!ok) throw std::runtime_error("cid is no whole number");
    return n;
  }
  throw std::runtime_error(std::string("cid is a ") + v.type_name());
}

}  // namespace vm
