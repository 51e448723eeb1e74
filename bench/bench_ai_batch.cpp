// A batch fetch of 20 pages from the loopback fake, each answered after 200 ms, with the
// batch's default of two workers (as its caller uses it): ten page latencies, one after
// another on each worker, and little more.
#include <benchmark/benchmark.h>

#include <QString>
#include <vector>

#include "bench_common.h"
#include "core/config_store.h"
#include "ai/page_fetch.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  vm::bench::LoopbackFake fake;
  fake.server.Post("/v1/tools/fetch", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    res.set_content(std::string("{\"content\":\"") + std::string(2000, 'p') + "\"}", "application/json");
  });
  fake.start();
  vm::CONFIG.set("deepseek_api_key", "sk-bench-000000000000");
  vm::CONFIG.set("deepseek_api_base", fake.base());
  std::vector<QString> urls;
  for (int i = 0; i < 20; ++i) urls.push_back(QStringLiteral("https://exhibitor%1.example.cn/about").arg(i));

  double best = 1e9;
  std::size_t pages = 0;
  for (int run = 0; run < 5; ++run) {
    const auto t0 = std::chrono::steady_clock::now();
    pages = vm::fetch_pages_batch(urls).size();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  vm::bench::figure("batch_fetch_20_pages", best, "ms");
  vm::bench::figure("batch_fetch_20_pages_kept", double(pages), "pages");
  vm::bench::figure("batch_fetch_vs_ten_latencies", best / (10 * 200.0), "x");
  benchmark::Shutdown();
  return 0;
}
