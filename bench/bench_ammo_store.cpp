// The material store's save, load and purge at 50 shows, 500 materials and 1,000 to
// 20,000 facts, each beside its floor, the two timed in alternating rounds of one run: the
// same rows inserted with prepared statements into empty tables plus one write of the
// snapshot text (save), one read of every row (load), one save (purge). Beside them what
// a change costs the thread that makes it when the library's writer stores it, and the
// part of a save that holds the write lock.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <string>

#include "ammo/ammo_json.h"
#include "ammo/ammo_schema.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_store.h"
#include "ammo/ammo_writer.h"
#include "bench_ammo_library.h"
#include "bench_records_db.h"
#include "core/config_store.h"
#include "core/text.h"
#include "db/write_lock.h"

namespace vm {
namespace {

// The floor of a save: every row of the library, made ready beforehand, inserted with
// prepared statements into empty tables, and the snapshot text written, in one transaction.
struct SaveFloor {
  std::vector<DbParams> shows, aliases, sources, scopes, blocks;
  QString snapshot;
  explicit SaveFloor(const ojson& lib) {
    qint64 id = 0;
    for (auto& [name, entry] : lib["exhibitions"].items()) {
      const QString n = from_utf8(name);
      shows.push_back({++id, n, "越南", "", "", "", "lantour"});
      aliases.push_back({n, id, n});
      for (auto& [sid, s] : entry["sources"].items()) {
        sources.push_back({from_utf8(sid), id, n, from_utf8(s["title"].get<std::string>()), from_utf8(s["path"].get<std::string>()),
                           "工业机械", "2026-03-01 10:00:00", "", "industry"});
        scopes.push_back({from_utf8(sid), "工业机械", "专属"});
      }
      for (auto& [bid, b] : entry["blocks"].items())
        blocks.push_back({from_utf8(bid), from_utf8(b["source_id"].get<std::string>()), id, n, "工业机械", "市场",
                          from_utf8(b["content"].get<std::string>()), "", from_utf8(b["quote"].get<std::string>()), 0,
                          from_utf8(ammo_json_text(b["used_by"])), "[]", "", "2026-03-01 10:00:00"});
    }
    snapshot = from_utf8(ammo_json_text(lib));
  }
  void run(DbConnection& c) const {
    c.executemany("INSERT INTO fl_exhibition VALUES (?, ?, ?, ?, ?, ?, ?)", shows);
    c.executemany("INSERT INTO fl_exhibition_alias VALUES (?, ?, ?)", aliases);
    c.executemany("INSERT INTO fl_source (id, exhibition_id, exhibition_name, title, path, industry, uploaded_at, buckets_json, mode) "
                  "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)", sources);
    c.executemany("INSERT INTO fl_source_scope VALUES (?, ?, ?)", scopes);
    c.executemany("INSERT INTO fl_block VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", blocks);
    c.execute("INSERT OR REPLACE INTO fl_kv (id, data) VALUES (1, ?)", {snapshot});
    c.commit();
  }
};

void make_floor_tables(DbConnection& c) {
  for (QString sql : SCHEMA()) {
    sql.replace("vm_", "fl_").replace("ix_fl_", "ix_fl_");
    c.execute(sql);
  }
  c.execute("CREATE TABLE IF NOT EXISTS fl_kv (id INTEGER PRIMARY KEY, data TEXT)");
  c.commit();
}

void empty_floor_tables(DbConnection& c) {
  for (const char* t : {"fl_exhibition", "fl_exhibition_alias", "fl_source", "fl_source_scope", "fl_block", "fl_kv"})
    c.execute(QStringLiteral("DELETE FROM %1").arg(QLatin1String(t)));
  c.commit();
}

// The floor of a load: one read of every row of the three tables the library comes from.
void read_every_row(DbConnection& c) {
  std::size_t bytes = 0;
  for (const char* t : {"vm_exhibition", "vm_source", "vm_block"})
    c.cursor().execute_each(QStringLiteral("SELECT * FROM %1").arg(QLatin1String(t)), {}, [&bytes](const DbRowView& r) {
      for (int i = 0; i < r.size(); ++i) bytes += std::size_t(r.utf8(i).size());
    });
  benchmark::DoNotOptimize(bytes);
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  using namespace vm;
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::BenchFolder folder(0);
  auto conn = get_connection();
  ensure_schema(*conn);
  make_floor_tables(conn->raw());
  CONFIG.set("view_mode", "industry");

  for (const int n : {1000, 5000, 20000}) {
    const std::string tag = std::to_string(n / 1000) + "k";
    const ojson lib = bench::ammo_library_of(n);
    install_ammo_library(std::make_shared<const ojson>(lib));
    const SaveFloor floor_rows(lib);
    wait_for_ammo_saves();
    int round = 0;
    const auto mark = [&round](ojson& l) {
      l["exhibitions"].begin().value()["blocks"]["blk-0"]["used_by"].push_back(1000 + round++);
      return true;
    };
    // A send marks one block: the change, and its save on this thread with the rows that
    // changed and the snapshot. The floor's tables are emptied after every call, and the
    // copy the next change edits is made, untimed.
    const bench::Paired save = bench::paired_ms([&] { update_ammo_library(mark); }, [&] { floor_rows.run(conn->raw()); }, 7,
                                                [&] {
                                                  empty_floor_tables(conn->raw());
                                                  wait_for_ammo_saves();
                                                });
    // Every fact changed: every block row is written again.
    const bench::Paired every = bench::paired_ms(
        [&] {
          update_ammo_library([&round](ojson& l) {
            ++round;
            for (auto& [name, entry] : l["exhibitions"].items())
              for (auto& [bid, b] : entry["blocks"].items()) b["used_by"] = ojson::array({round});
            return true;
          });
        },
        [&] { floor_rows.run(conn->raw()); }, 5,
        [&] {
          empty_floor_tables(conn->raw());
          wait_for_ammo_saves();
        });
    // The same mark given to the writer: what the calling thread pays, each change once
    // the one before it is stored.
    std::vector<double> queued;
    for (int i = 0; i < 15; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      queue_ammo_library_change(mark);
      queued.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      wait_for_ammo_saves();
    }
    std::sort(queued.begin(), queued.end());
    // The part of a save under the write lock: rows and text are made before it.
    const ojson marked = *load_ammo_library();
    const AmmoSaveWork work = _ammo_store_work(marked);
    const double locked = bench::median_ms([&] { _ammo_store_save(marked, {}, &work); }, 7);

    forget_ammo_library();
    // The load is timed up to the library it hands back; freeing that library is not part of it.
    AmmoLoad loaded;
    const bench::Paired load = bench::paired_ms([&loaded] { loaded = _ammo_store_load(); },
                                                [&] { read_every_row(conn->raw()); }, 15, [&loaded] {
                                                  benchmark::DoNotOptimize(loaded);
                                                  loaded = AmmoLoad{};
                                                });

    bench::figure(("ammo_save_" + tag + "_ms").c_str(), save.figure_ms, "ms");
    bench::figure(("ammo_save_floor_" + tag + "_ms").c_str(), save.floor_ms, "ms");
    bench::figure(("ammo_save_vs_floor_" + tag).c_str(), save.ratio, "x");
    bench::figure(("ammo_save_every_fact_" + tag + "_ms").c_str(), every.figure_ms, "ms");
    bench::figure(("ammo_save_every_fact_vs_floor_" + tag).c_str(), every.ratio, "x");
    bench::figure(("ammo_save_locked_" + tag + "_ms").c_str(), locked, "ms");
    bench::figure(("ammo_change_queued_" + tag + "_ms").c_str(), queued[queued.size() / 2], "ms");
    bench::figure(("ammo_load_" + tag + "_ms").c_str(), load.figure_ms, "ms");
    bench::figure(("ammo_load_floor_" + tag + "_ms").c_str(), load.floor_ms, "ms");
    bench::figure(("ammo_load_vs_floor_" + tag).c_str(), load.ratio, "x");

    if (n == 20000) {
      QList<qint64> cids;
      for (int i = 0; i < 100; ++i) cids << i;
      // Each call starts from the whole library, installed untimed.
      auto reinstall = [&lib] { install_ammo_library(std::make_shared<const ojson>(lib)); };
      reinstall();
      const bench::Paired purge =
          bench::paired_ms([&] { purge_customers_from_ammo(cids); }, [&] { save_ammo_library(lib); }, 5, reinstall);
      bench::figure("ammo_purge_100_vs_save_20k", purge.ratio, "x");
    }
  }
  conn->close();
  return 0;
}
