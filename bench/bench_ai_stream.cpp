// Parse cost of a streamed answer per event, from 100 to 5,000 events, and one streamed
// answer of 15,000 answer and 20,000 reasoning characters in 1,200 events from the
// loopback fake.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_common.h"
#include "ai/ai_http.h"
#include "ai/ai_worker.h"

namespace {

// `events` events carrying `reasoning_chars` of reasoning, then `content_chars` of answer.
std::string make_stream(int events, int reasoning_chars, int content_chars) {
  const int r_events = events * reasoning_chars / (reasoning_chars + content_chars);
  const int c_events = events - r_events;
  std::string out;
  auto piece = [](int chars) {
    std::string s;
    for (int i = 0; i < chars; ++i) s += (i % 7 == 6) ? "，" : "想";
    return s;
  };
  for (int i = 0; i < r_events; ++i)
    out += "data: {\"choices\":[{\"delta\":{\"reasoning_content\":\"" + piece(reasoning_chars / r_events) +
           "\"},\"finish_reason\":null}]}\n\n";
  for (int i = 0; i < c_events; ++i)
    out += "data: {\"choices\":[{\"delta\":{\"content\":\"" + piece(content_chars / c_events) +
           "\"},\"finish_reason\":null}]}\n\n";
  out += "data: [DONE]\n\n";
  return out;
}

vm::StreamParser::Sink sink(long long& emitted) {
  vm::StreamParser::Sink s;
  s.thinking = [&emitted](const QString&) { ++emitted; };
  s.content = [&emitted](const QString&) { ++emitted; };
  s.stop_requested = [] { return false; };
  s.now = [] { return 1.0; };
  return s;
}

double parse_ns_per_event(int events) {
  // The same density of text per event as the full-size answer (35,000 characters / 1,200).
  const std::string stream = make_stream(events, events * 20000 / 1200, events * 15000 / 1200);
  long long emitted = 0;
  const int reps = std::max(3, 60000 / events);
  const auto t0 = std::chrono::steady_clock::now();
  for (int r = 0; r < reps; ++r) {
    vm::StreamParser p(sink(emitted));
    p.feed(stream.data(), stream.size());
    p.finish();
  }
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(t1 - t0).count() / reps / events;
}

void BM_stream_parse(benchmark::State& state) {
  const int events = int(state.range(0));
  const std::string stream = make_stream(events, events * 20000 / 1200, events * 15000 / 1200);
  long long emitted = 0;
  for (auto _ : state) {
    vm::StreamParser p(sink(emitted));
    p.feed(stream.data(), stream.size());
    p.finish();
  }
  state.SetItemsProcessed(state.iterations() * events);
}
BENCHMARK(BM_stream_parse)->Arg(100)->Arg(1200)->Arg(5000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  const double at100 = parse_ns_per_event(100);
  const double at5000 = parse_ns_per_event(5000);
  vm::bench::figure("stream_parse_per_event_100", at100 / 1000.0, "us");
  vm::bench::figure("stream_parse_per_event_5000", at5000 / 1000.0, "us");
  vm::bench::figure("stream_parse_per_event_5000_vs_100", at5000 / at100, "x");

  // The full-size answer streamed from the loopback fake, parsed as it arrives.
  vm::bench::LoopbackFake fake;
  const std::string stream = make_stream(1200, 20000, 15000);
  fake.server.Post("/chat/completions", [&stream](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/event-stream", [&stream](size_t, httplib::DataSink& sink) {
      for (std::size_t at = 0; at < stream.size(); at += 4096)
        sink.write(stream.data() + at, std::min<std::size_t>(4096, stream.size() - at));
      sink.done();
      return true;
    });
  });
  fake.start();
  long long emitted = 0;
  vm::StreamParser parser(sink(emitted));
  vm::HttpRequest req;
  req.url = QString::fromStdString(fake.base() + "/chat/completions");
  req.body = "{}";
  req.on_data = [&parser](int, const char* d, std::size_t n) { return parser.feed(d, n); };
  const auto t0 = std::chrono::steady_clock::now();
  vm::http_send(req);
  parser.finish();
  const auto t1 = std::chrono::steady_clock::now();
  vm::bench::figure("stream_1200_events_loopback", std::chrono::duration<double, std::milli>(t1 - t0).count(), "ms");
  vm::bench::figure("stream_1200_events_pieces", double(emitted), "pieces");
  benchmark::Shutdown();
  return 0;
}
