// Storing one new card (from the cleaned fields to the commit, dictionary classification,
// no network) into 1,000 / 10,000 / 100,000 stored customers, beside the floor of the
// write path alone with the same payload; and the append of an upload to a customer with
// 100 and 10,000 messages.
#include <benchmark/benchmark.h>

#include "bench_records_db.h"
#include "cards/card_archive.h"
#include "cards/chat_append.h"
#include "cards/pipeline_worker.h"
#include "db/write_lock.h"
#include "records/customer_exhibition_links.h"
#include "records/upsert_customer.h"

namespace {

using namespace vm;

const QString kChat = QStringLiteral("【客户】你们展位多少钱\n【销售】标准展位一万二");

// The name, company, full name, image and phone all carry i, so cards with different numbers stay
// different customers. The phone is 137 followed by i padded with zeros to eight digits: 5 gives
// 13700000005.
CardArchive::NewCard new_card(int i) {
  CardArchive::NewCard c;
  c.name = QStringLiteral("新联系人%1").arg(i);
  c.company = QStringLiteral("新客%1贸易").arg(i);
  c.full_name = QStringLiteral("广州市新客%1贸易有限公司").arg(i);
  c.img_path = QStringLiteral("shot%1.png").arg(i);
  c.chat = kChat;
  ojson rec = ojson::object();
  rec["phone"] = QStringLiteral("137%1").arg(i, 8, 10, QLatin1Char('0')).toStdString();
  c.recognized = {{c.img_path, rec}};
  c.now = QStringLiteral("2026-05-10 12:00");
  c.current_ex = QStringLiteral("广州灯光展");
  c.save_industry = QStringLiteral("灯具");
  return c;
}

// Fills in by hand the record that floor_us writes. It reads recognized[0], so the card must hold
// at least one recognised image; company and full_name both take the full name.
ojson payload(const CardArchive::NewCard& c) {
  return {{"name", c.name.toStdString()},       {"company", c.full_name.toStdString()},
          {"full_name", c.full_name.toStdString()}, {"phone", c.recognized[0].second["phone"]},
          {"chat", c.chat.toStdString()},       {"digest", "客户问展位费用"},
          {"image_path", c.img_path.toStdString()}, {"industry", "灯具"},
          {"exhibition_ids", "广州灯光展"}};
}

template <class F>
double us_of(F&& f) {
  const auto a = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - a).count();
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty; 101
// samples give the element at index 50.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Building the card falls inside the timed span, here and in floor_us, so both sides of the ratio
// carry that cost.
double store_us(CardArchive& archive, int i) {
  return us_of([&] { benchmark::DoNotOptimize(archive._insert_to_db(new_card(i))); });
}
double floor_us(int i) {
  return us_of([&] {
    // The guard is declared before the connection, so it is held across the write and the commit
    // and is released last.
    WriteGuard g;
    auto c = get_connection();
    benchmark::DoNotOptimize(upsert_customer(payload(new_card(i)), &c->raw(), QStringLiteral("截图/长图")));
    c->commit();
  });
}

void BM_StoreNewCard(benchmark::State& state) {
  bench::BenchFolder folder(static_cast<int>(state.range(0)));
  PipelineWorker worker({}, {}, std::nullopt, false, {}, {});
  CardArchive archive(worker);
  store_us(archive, -1);
  int i = 0;
  // SetIterationTime takes seconds, hence the division of the microseconds by 1e6.
  for (auto _ : state) state.SetIterationTime(store_us(archive, i++) / 1e6);
}
BENCHMARK(BM_StoreNewCard)->Arg(1000)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);

void figures() {
  for (int stored : {1000, 10000, 100000}) {
    bench::BenchFolder folder(stored);
    PipelineWorker worker({}, {}, std::nullopt, false, {}, {});
    CardArchive archive(worker);
    store_us(archive, -1);
    // Both paths get one untimed run, as cards -1 and -2. The loop then gives even numbers to the
    // full store and odd ones to the floor, 0 to 201 in all, so neither meets a customer the other
    // has made.
    floor_us(-2);
    std::vector<double> card, floor;
    for (int i = 0; i < 101; ++i) {
      card.push_back(store_us(archive, 2 * i));
      floor.push_back(floor_us(2 * i + 1));
    }
    const std::string s = std::to_string(stored / 1000) + "k";
    bench::figure(("card_store_at_" + s + "_median").c_str(), median(card) / 1000.0, "ms");
    bench::figure(("card_store_at_" + s + "_vs_upsert").c_str(), median(card) / median(floor), "x");
  }
  double at[2] = {0, 0};
  int k = 0;
  for (int messages : {100, 10000}) {
    bench::BenchFolder folder(10);
    {
      auto c = get_connection();
      std::vector<DbParams> rows;
      for (int i = 0; i < messages; ++i)
        rows.push_back({1, QStringLiteral("【客户】第%1条很长的问题内容").arg(i), QStringLiteral("2026-01-01 10:00")});
      // The rows belong to customer 1, the one the timed appends write to, and are committed
      // before timing starts.
      c->executemany(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'assistant', ?, ?)"),
                     rows);
      c->commit();
    }
    std::vector<double> v;
    for (int i = 0; i < 101; ++i) {
      QString typed = QStringLiteral("价格多少？");
      const Recognized rec = {{QStringLiteral("a%1.png").arg(i), ojson::object()}};
      v.push_back(us_of([&] {
        append_uploads_to_customer(1, rec, {}, QStringLiteral("【客户】新问题%1是什么呢").arg(i), typed);
      }));
    }
    at[k++] = median(v);
    bench::figure(("card_append_at_" + std::to_string(messages) + "_messages_median").c_str(), median(v) / 1000.0,
                  "ms");
  }
  // A value near 1 means the append costs the same however long the history is; a cost
  // proportional to it would come near 100.
  bench::figure("card_append_10000_vs_100_messages", at[1] / at[0], "x");
}

}  // namespace

int main(int argc, char** argv) {
  install_customer_exhibition_links();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The figures keep their own time, so they can run after Shutdown, and they run whatever
  // benchmark filter was given.
  figures();
  return 0;
}
