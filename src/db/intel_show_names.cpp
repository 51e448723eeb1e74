#include "db/intel_show_names.h"

#include <QByteArray>
#include <QHash>
#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "core/error_text.h"
#include "core/log.h"
#include "db/write_transaction.h"

namespace vm {
namespace {

// The tables whose names are kept, as their triggers name them in the entries.
constexpr const char* TABLES[] = {"daily_intel", "customer_intel"};

// Rows walked between two looks at the stop request.
constexpr unsigned STOP_EVERY = 4096;

struct Stopped : std::exception {};
struct AllFound : std::exception {};

// Where the show renames stand: the last id a rename's record took, and whether a record
// is kept (a rename in flight, or one whose end is not settled yet).
struct RenameMark {
  qint64 seq = 0;
  bool recorded = false;
  bool operator==(const RenameMark&) const = default;
};

RenameMark rename_mark(DbConnection& conn) {
  const std::optional<DbRow> r =
      conn.execute(QStringLiteral("SELECT COALESCE((SELECT seq FROM sqlite_sequence WHERE name = 'pending_exhibition_renames'), 0), "
                                  "EXISTS (SELECT 1 FROM pending_exhibition_renames)"))
          .fetchone();
  return {(*r)[0].toLongLong(), (*r)[1].toLongLong() != 0};
}

// An entry whose newest row is gone, and the newest row of its name that the walk found.
struct Stale {
  QString name;
  qint64 top_id = 0;  // no row of the name lies past it: every insert raises it
  std::optional<qint64> newest;
};

struct Table {
  QString name;
  qint64 top = 0;  // the highest id it gave before the walk
  std::vector<Stale> stale;
};

// The table's stale entries, those whose row is gone or filed otherwise.
Table stale_entries(DbConnection& conn, const char* table) {
  Table t;
  t.name = QLatin1String(table);
  // The highest id the table gave (its newest rows may be gone): a row filed from here on
  // takes one past it.
  t.top = (*conn.execute(QStringLiteral("SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name = ?), 0), "
                                        "COALESCE((SELECT MAX(rowid) FROM %1), 0))")
                             .arg(t.name),
                         {t.name})
                .fetchone())[0]
              .toLongLong();
  std::vector<std::pair<QString, qint64>> entries;
  conn.cursor().execute_each(QStringLiteral("SELECT name, top_id FROM intel_show_names WHERE tbl = ?"), {t.name},
                             [&entries](const DbRowView& v) { entries.emplace_back(v.text(0), v.integer(1).value_or(0)); });
  for (const auto& [name, top_id] : entries)
    if (!conn.execute(QStringLiteral("SELECT 1 FROM %1 WHERE rowid = ? AND target_exhibition = ?").arg(t.name), {top_id, name})
             .fetchone())
      t.stale.push_back({name, top_id, std::nullopt});
  return t;
}

// The newest row of each stale name, read from the highest of their entries down until
// every name is found (a name with no row left takes the rest of the table).
void walk(DbConnection& conn, Table& t, const std::atomic<bool>* stop) {
  QHash<QByteArray, std::size_t> at;
  qint64 from = 0;
  for (std::size_t i = 0; i < t.stale.size(); ++i) {
    at.insert(t.stale[i].name.toUtf8(), i);
    from = std::max(from, std::min(t.stale[i].top_id, t.top));
  }
  std::size_t found = 0;
  unsigned walked = 0;
  try {
    conn.cursor().execute_each(
        QStringLiteral("SELECT rowid, target_exhibition FROM %1 WHERE rowid <= ? ORDER BY rowid DESC").arg(t.name), {from},
        [&](const DbRowView& v) {
          if (++walked % STOP_EVERY == 0 && stop && stop->load()) throw Stopped{};
          const QByteArrayView name = v.utf8(1);
          const auto it = at.constFind(QByteArray::fromRawData(name.data(), name.size()));
          if (it == at.cend() || t.stale[*it].newest) return;
          t.stale[*it].newest = v.integer(0);
          if (++found == t.stale.size()) throw AllFound{};
        });
  } catch (const AllFound&) {
  }
}

}  // namespace

int refresh_intel_show_names(DbConnection& conn, const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop && stop->load(); };
  try {
    const RenameMark mark = rename_mark(conn);
    if (mark.recorded || stopped()) return 0;
    std::vector<Table> tables;
    for (const char* table : TABLES) {
      Table t = stale_entries(conn, table);
      if (!t.stale.empty()) tables.push_back(std::move(t));
    }
    if (tables.empty()) return 0;
    for (Table& t : tables) walk(conn, t, stop);
    if (stopped()) return 0;

    // A row filed since the walk has an id past the table's highest then, and its trigger
    // has raised its name's entry past it: only entries at or below it change. A rename
    // begun since may have moved rows the walk read: the next clean-up's refresh does it.
    WriteTransaction tx(held_connection(conn));
    if (!(rename_mark(conn) == mark)) return 0;
    int changed = 0;
    for (const Table& t : tables) {
      for (const Stale& s : t.stale) {
        DbCursor c = s.newest ? conn.execute(QStringLiteral("UPDATE intel_show_names SET top_id = ? WHERE tbl = ? AND name = ? "
                                                            "AND top_id <= ? AND top_id > ?"),
                                             {*s.newest, t.name, s.name, t.top, *s.newest})
                              : conn.execute(QStringLiteral("DELETE FROM intel_show_names WHERE tbl = ? AND name = ? AND "
                                                            "top_id <= ?"),
                                             {t.name, s.name, t.top});
        changed += c.rowcount() > 0;
      }
    }
    tx.commit();
    return changed;
  } catch (const Stopped&) {
    return 0;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[情报展会名] 未能随清理更新（下次清理后再试）：") + error_text(e));
    return 0;
  }
}

}  // namespace vm
