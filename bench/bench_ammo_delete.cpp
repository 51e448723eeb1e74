// The batch deletion of 100 materials holding 20,000 blocks from a library of 150
// materials (25,000 blocks): the library change saved whole and the usage rows of the
// removed blocks deleted. Floor, measured in the same run from the same stored state: one
// store save of the smaller library plus one bare DELETE … IN over the same ids in chunks.
#include <QCoreApplication>
#include <string>

#include "ammo/ammo_schema.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_store.h"
#include "ammo/source_removal.h"
#include "bench_records_db.h"
#include "core/config_store.h"
#include "core/text.h"

namespace vm {
namespace {

constexpr int kShows = 50;
constexpr int kDeleted = 100;   // materials of 200 blocks each
constexpr int kKept = 50;       // materials of 100 blocks each

struct Fixture {
  ojson full, smaller;
  QList<SourceEntry> entries;  // the 100 to delete, as the tree lists them
  QStringList block_ids;       // their blocks
};

Fixture make_fixture() {
  Fixture f;
  ojson exs = ojson::object();
  int b = 0;
  const auto add = [&](ojson& sources, ojson& blocks, const std::string& show, const std::string& sid, int n) {
    ojson ids = ojson::array();
    for (int k = 0; k < n; ++k, ++b) {
      const std::string bid = "blk-" + std::to_string(b);
      ids.push_back(bid);
      blocks[bid] = {{"id", bid},
                     {"source_id", sid},
                     {"content", "越南市场机床进口额同比增长12%，采购商以中型加工厂为主，第" + std::to_string(b) + "条"},
                     {"dimension", "市场"},
                     {"exhibition", show},
                     {"industry", "工业机械"},
                     {"product_line", ""},
                     {"quote", "2025年越南机床进口额同比增长12%"},
                     {"need_check", false},
                     {"used_by", ojson::array()},
                     {"reactions", ojson::array()},
                     {"created_at", "2026-03-01 10:00:00"}};
    }
    sources[sid] = {{"id", sid},     {"title", sid + ".xlsx"}, {"path", "/home/u/" + sid + ".xlsx"}, {"uploaded_at", "2026-03-01 10:00:00"},
                    {"blocks", ids}, {"exhibition", show},     {"industry", "工业机械"},          {"mode", "industry"}};
  };
  for (int e = 0; e < kShows; ++e) {
    const std::string show = "2026越南国际工业机械展第" + std::to_string(e) + "站";
    ojson sources = ojson::object(), blocks = ojson::object();
    for (int s = 0; s < kDeleted / kShows; ++s) {
      const std::string sid = "del-" + std::to_string(e) + "-" + std::to_string(s);
      add(sources, blocks, show, sid, 200);
      f.entries << SourceEntry{from_utf8(sid), from_utf8(sid + ".xlsx"), {}, from_utf8(show), {}};
    }
    for (int s = 0; s < kKept / kShows; ++s) add(sources, blocks, show, "keep-" + std::to_string(e) + "-" + std::to_string(s), 100);
    exs[show] = {{"sources", sources}, {"blocks", blocks}};
  }
  f.full = {{"exhibitions", exs}};
  f.smaller = f.full;
  remove_sources(f.smaller, f.entries);
  for (auto& [show, rec] : f.full["exhibitions"].items())
    for (auto& [bid, blk] : rec["blocks"].items())
      if (blk["source_id"].get<std::string>().rfind("del-", 0) == 0) f.block_ids << from_utf8(bid);
  return f;
}

// The full library stored and installed, with one usage row per block to be deleted.
void restore(const Fixture& f) {
  install_ammo_library(std::make_shared<const ojson>(f.full));
  _ammo_store_save(f.full);
  auto c = get_connection();
  std::vector<DbParams> rows;
  rows.reserve(std::size_t(f.block_ids.size()));
  for (const QString& id : f.block_ids) rows.push_back({id, 1, "2026-03-01 10:00:00", "话术"});
  c->execute("DELETE FROM ammo_usage");
  c->executemany("INSERT INTO ammo_usage (block_id, customer_id, sent_at, saying) VALUES (?, ?, ?, ?)", rows);
  c->commit();
}

void bare_delete(const QStringList& ids) {
  auto c = get_connection();
  for (qsizetype at = 0; at < ids.size(); at += 900) {
    const QStringList chunk = ids.mid(at, 900);
    const QStringList marks(chunk.size(), QStringLiteral("?"));
    c->execute(QStringLiteral("DELETE FROM ammo_usage WHERE block_id IN (%1)").arg(marks.join(',')), DbParams(chunk.begin(), chunk.end()));
  }
  c->commit();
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
  CONFIG.set("view_mode", "industry");
  const Fixture f = make_fixture();

  std::vector<double> ours, floors;
  for (int i = 0; i < 5; ++i) {
    restore(f);
    ours.push_back(bench::median_ms(
        [&] {
          QStringList removed;
          update_ammo_library([&](ojson& lib) {
            removed = remove_sources(lib, f.entries).block_ids;
            return !removed.isEmpty();
          });
          delete_ammo_usage(removed);
        },
        1));
    restore(f);
    floors.push_back(bench::median_ms(
        [&] {
          _ammo_store_save(f.smaller);
          bare_delete(f.block_ids);
        },
        1));
  }
  std::sort(ours.begin(), ours.end());
  std::sort(floors.begin(), floors.end());
  const double t = ours[ours.size() / 2], floor = floors[floors.size() / 2];
  bench::figure("ammo_batch_delete_100_of_20k_ms", t, "ms");
  bench::figure("ammo_batch_delete_floor_ms", floor, "ms");
  bench::figure("ammo_batch_delete_vs_floor", t / floor, "x");
  conn->close();
  return 0;
}
