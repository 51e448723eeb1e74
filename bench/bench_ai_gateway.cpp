// One chat-completion round trip through the gateway beside a bare libcurl POST of the
// same body to the same loopback fake, measured interleaved in the same run.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

#include "ai/ai_gateway.h"
#include "bench_common.h"
#include "core/config_store.h"

namespace {

const std::string ANSWER =
    R"({"choices":[{"message":{"role":"assistant","content":"您好，这是一段回答。","reasoning_content":""},"finish_reason":"stop"}],"usage":{"completion_tokens":12}})";

struct Fake {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  Fake() {
    server.Post("/chat/completions", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(ANSWER, "application/json");
    });
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Fake() {
    server.stop();
    thread.join();
  }
};

Fake& fake() {
  static Fake f;
  return f;
}

vm::ojson messages() {
  return vm::ojson::array({vm::ojson{{"role", "system"}, {"content", "你是销售助理。"}},
                           vm::ojson{{"role", "user"}, {"content", "请帮我写一段开场白。"}}});
}

void setup() {
  vm::CONFIG.set("deepseek_api_key", "sk-bench-0000000000000000");
  vm::CONFIG.set("deepseek_api_base", "http://127.0.0.1:" + std::to_string(fake().port));
}

size_t sink(char* p, size_t s, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, s * n);
  return s * n;
}

void bare_post(const std::string& url, const std::string& body) {
  CURL* e = curl_easy_init();
  std::string out;
  curl_slist* h = curl_slist_append(nullptr, "Authorization: Bearer sk-bench-0000000000000000");
  h = curl_slist_append(h, "Content-Type: application/json");
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, h);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_perform(e);
  curl_slist_free_all(h);
  curl_easy_cleanup(e);
}

std::string bare_body() {
  return vm::_ds_build_request(messages(), std::nullopt, 0.3, false, "deep").body.dump();
}

void BM_ds_call_round_trip(benchmark::State& state) {
  setup();
  for (auto _ : state) {
    auto m = messages();
    benchmark::DoNotOptimize(vm::_ds_call(m));
  }
}
BENCHMARK(BM_ds_call_round_trip)->Unit(benchmark::kMicrosecond);

void BM_bare_curl_post(benchmark::State& state) {
  setup();
  const std::string url = "http://127.0.0.1:" + std::to_string(fake().port) + "/chat/completions";
  const std::string body = bare_body();
  for (auto _ : state) bare_post(url, body);
}
BENCHMARK(BM_bare_curl_post)->Unit(benchmark::kMicrosecond);

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Side by side: alternate the two so both see the same machine state.
  setup();
  const std::string url = "http://127.0.0.1:" + std::to_string(fake().port) + "/chat/completions";
  const std::string body = bare_body();
  std::vector<double> gw, bare;
  using C = std::chrono::steady_clock;
  for (int i = 0; i < 400; ++i) {
    auto t0 = C::now();
    auto m = messages();
    benchmark::DoNotOptimize(vm::_ds_call(m));
    auto t1 = C::now();
    bare_post(url, body);
    auto t2 = C::now();
    gw.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    bare.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  vm::bench::figure("ds_call_round_trip_median", median(gw) / 1000.0, "ms");
  vm::bench::figure("bare_curl_post_median", median(bare) / 1000.0, "ms");
  vm::bench::figure("ds_call_vs_bare_curl", median(gw) / median(bare), "x");
  benchmark::Shutdown();
  return 0;
}
