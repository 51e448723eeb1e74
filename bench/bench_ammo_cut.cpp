// Filing a decomposed material of 20 facts into libraries of 1,000 to 20,000 facts, beside
// its floor in the same run: the store's save of the library that results. The longest
// wait for the write lock of another writer (a pin on a thread of its own) while a
// material is filed into the library of 20,000 facts, beside its floor: the same wait
// while the same facts are filed by a plain change of the library, installed without the
// lock and saved by the library's writer, whose save holds the lock for the store's
// writes alone. And the attribution rules over 50 candidates on a 30,000-character
// material, beside one normalising of the head and the 50 schedule reads.
#include <QCoreApplication>
#include <string>

#include "ammo/ammo_dates.h"
#include "ammo/ammo_resolve.h"
#include "ammo/ammo_snapshot.h"
#include "ammo/ammo_storer.h"
#include "ammo/ammo_store.h"
#include "bench_lock_probe.h"
#include "bench_records_db.h"
#include "core/config_store.h"
#include "core/text.h"
#include "exhibitions/exh_tables.h"

namespace vm {
namespace {

// `facts` facts in 20 shows, 20 facts a material.
ojson library_with(int facts) {
  ojson exs = ojson::object();
  for (int f = 0; f < facts; ++f) {
    const std::string show = "第" + std::to_string(f / 20 % 20) + "届越南国际工业机械展";
    const std::string sid = "src-" + std::to_string(f / 20);
    const std::string bid = "blk-" + std::to_string(f);
    ojson& entry = exs[show];
    if (entry.is_null()) entry = {{"sources", ojson::object()}, {"blocks", ojson::object()}};
    ojson& src = entry["sources"][sid];
    if (src.is_null())
      src = {{"id", sid}, {"title", "素材" + sid + ".pdf"}, {"path", ""}, {"uploaded_at", "2026-03-01 10:00:00"},
             {"blocks", ojson::array()}, {"exhibition", show}, {"industry", "工业机械"}, {"mode", "project"}};
    src["blocks"].push_back(bid);
    entry["blocks"][bid] = {{"id", bid}, {"source_id", sid}, {"content", "越南机床进口额同比增长12%，第" + std::to_string(f) + "条"},
                            {"dimension", "市场"}, {"exhibition", show}, {"industry", "工业机械"}, {"product_line", ""},
                            {"quote", "越南机床进口额同比增长12%"}, {"need_check", false}, {"used_by", ojson::array()},
                            {"reactions", ojson::array()}, {"created_at", "2026-03-01 10:00:00"}};
  }
  return {{"exhibitions", exs}};
}

// The 20 facts filed as one material by a plain change of the library.
bool file_plainly(ojson& lib, const ojson& blocks, int round) {
  ojson& entry = lib["exhibitions"]["第0届越南国际工业机械展"];
  const std::string sid = "src-plain-" + std::to_string(round);
  ojson ids = ojson::array();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::string bid = "blk-plain-" + std::to_string(round) + "-" + std::to_string(i);
    ojson block = blocks[i];
    block["id"] = bid;
    block["source_id"] = sid;
    block["exhibition"] = "第0届越南国际工业机械展";
    entry["blocks"][bid] = std::move(block);
    ids.push_back(bid);
  }
  entry["sources"][sid] = {{"id", sid}, {"title", "新素材.pdf"}, {"blocks", ids}, {"exhibition", "第0届越南国际工业机械展"}};
  return true;
}

ojson twenty_facts() {
  ojson blocks = ojson::array();
  for (int i = 0; i < 20; ++i)
    blocks.push_back({{"content", "展商1,200家，第" + std::to_string(i) + "条"}, {"dimension", "同行"}, {"product_line", ""},
                      {"industry", "工业机械"}, {"quote", "展商1200家"}, {"need_check", false}});
  return blocks;
}

}  // namespace
}  // namespace vm

int main(int argc, char** argv) {
  using namespace vm;
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  bench::BenchFolder folder(0);
  CONFIG.set("view_mode", "project");
  CONFIG.set("exhibitions", ojson::array({"第0届越南国际工业机械展"}));

  QStringList cands;
  ojson schedules = ojson::object();
  for (int i = 0; i < 50; ++i) {
    const QString name = QStringLiteral("2026%1国际五金建材展第%2站").arg(_AMMO_COUNTRIES()[i % 16]).arg(i);
    cands << name;
    schedules[to_utf8(name)] = to_utf8(QStringLiteral("2026.%1.%2-%1.%3").arg(1 + i % 12).arg(1 + i % 20).arg(5 + i % 20));
  }
  AliasIndex aliases;
  for (int i = 0; i < 50; i += 2) aliases.append({cands[i], {QStringLiteral("别名%1展").arg(i), QStringLiteral("Expo %1").arg(i)}});
  const QString text = QStringLiteral("越南市场报告，11月18日开幕，2026年11月，同比增长12.5%。").repeated(1000).left(30000);
  // Interleaved, so a busy machine slows both alike.
  std::vector<double> rules_t, floor_t;
  for (int run = 0; run < 101; ++run) {
    rules_t.push_back(bench::median_ms(
        [&] {
          for (int i = 0; i < 20; ++i)
            benchmark::DoNotOptimize(resolve(text, QStringLiteral("某展"), cands, schedules, &_AMMO_COUNTRIES(), &aliases));
        },
        1));
    floor_t.push_back(bench::median_ms(
        [&] {
          for (int i = 0; i < 20; ++i) {
            benchmark::DoNotOptimize(_norm(cp_left(QStringLiteral("某展\n") + text, RESOLVE_HEAD_CHARS)));
            for (const QString& c : cands) benchmark::DoNotOptimize(_sched_range(schedules[to_utf8(c)]));
          }
        },
        1));
  }
  std::sort(rules_t.begin(), rules_t.end());
  std::sort(floor_t.begin(), floor_t.end());
  const double rules = rules_t[50], floor = floor_t[50];
  bench::figure("ammo_resolve_50_us", rules * 50, "us");
  bench::figure("ammo_resolve_vs_floor", rules / floor, "x");

  for (const int n : {1000, 5000, 20000}) {
    const std::string tag = std::to_string(n / 1000) + "k";
    const auto base = std::make_shared<const ojson>(library_with(n));
    std::vector<double> stores, floors;
    for (int round = 0; round < 7; ++round) {
      install_ammo_library(base);
      ojson blocks = twenty_facts();
      const QString title = QStringLiteral("新素材%1.pdf").arg(round);
      stores.push_back(bench::median_ms(
          [&] { _save_decomposed(title, {}, blocks, nullptr, QStringLiteral("第0届越南国际工业机械展"), std::nullopt, {}); }, 1));
      const AmmoLibrary stored = load_ammo_library();
      floors.push_back(bench::median_ms([&] { _ammo_store_save(*stored); }, 1));
    }
    std::sort(stores.begin(), stores.end());
    std::sort(floors.begin(), floors.end());
    bench::figure(("ammo_store_material_" + tag + "_ms").c_str(), stores[3], "ms");
    bench::figure(("ammo_store_material_vs_save_" + tag).c_str(), stores[3] / floors[3], "x");
  }

  {
    get_connection()->execute(QStringLiteral("INSERT INTO customers (name) VALUES ('置顶')"));
    get_connection()->commit();
    const auto base = std::make_shared<const ojson>(library_with(20000));
    std::vector<double> ours, plain;
    // Alternating rounds, so that a busy machine slows both alike.
    for (int round = 0; round < 6; ++round) {
      install_ammo_library(base);
      wait_for_ammo_saves();
      {
        bench::PinProbe probe(1);
        ojson blocks = twenty_facts();
        _save_decomposed(QStringLiteral("新素材%1.pdf").arg(round), {}, blocks, nullptr, QStringLiteral("第0届越南国际工业机械展"),
                         std::nullopt, {});
        probe.stop();
        ours.push_back(probe.longest_wait());
      }
      install_ammo_library(base);
      wait_for_ammo_saves();
      {
        bench::PinProbe probe(1);
        const ojson blocks = twenty_facts();
        queue_ammo_library_change([&](ojson& lib) { return file_plainly(lib, blocks, round); });
        wait_for_ammo_saves();
        probe.stop();
        plain.push_back(probe.longest_wait());
      }
    }
    std::sort(ours.begin(), ours.end());
    std::sort(plain.begin(), plain.end());
    bench::figure("ammo_store_material_longest_writer_wait_20k_ms", ours[3], "ms");
    bench::figure("ammo_store_material_longest_writer_wait_floor_20k_ms", plain[3], "ms");
    bench::figure("ammo_store_material_writer_wait_vs_floor_20k", ours[3] / plain[3], "x");
  }
  return 0;
}
