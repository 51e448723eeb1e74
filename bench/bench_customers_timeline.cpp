// The timeline digest on the largest read (15 messages with long reports, 20 intel rows,
// 10 scripts, 30 events) and on one hostile message of many openings without their ends.
#include <benchmark/benchmark.h>

#include "bench_common.h"
#include "customers/timeline.h"

namespace {

using namespace vm;

// The filler loop below stops at the first size of 7,600 or more UTF-16 units, so a report always
// ends a little past that. The details block, the push heading and the JSON come after it, so a
// digest has to go through the whole filler to reach them.
QString report(int i) {
  QString s = QStringLiteral("## 企业底牌\n全称：宁波第%1机械有限公司\n产品线：数控机床、刀具、夹具\n【主攻点】 交期快、价格稳\n").arg(i);
  while (s.size() < 7600) s += QStringLiteral("【有据】客户官网写明年产能两万台，主要出口东南亚与中东市场，近期扩建二期厂房。\n");
  s += QStringLiteral("<details><summary>检索</summary>过程</details>\n### 📱 微信推送文案\n\n王总您好，下月展位还有两个角位。\n\n📞 电话实战脚本\n");
  s += QStringLiteral("```json\n{\"main_product\": \"数控机床\", \"grade\": \"A\"}\n```");
  return s;
}

struct Read {
  std::vector<TimelineMessage> msgs;
  std::vector<TimelineIntel> intels;
  std::vector<TimelineAmmo> ammos;
  std::vector<TimelineCustomerEvent> evs;
};

Read largest_read() {
  Read r;
  // Odd i gives an assistant report and even i a short user line: of the 15 messages, 7 are long
  // and 8 short.
  for (int i = 0; i < 15; ++i)
    r.msgs.push_back({i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"), i % 2 ? report(i) : QStringLiteral("客户说价格偏高，想再看看"),
                      QStringLiteral("2026-03-%1 10:%2").arg(1 + i, 2, 10, QLatin1Char('0')).arg(i, 2, 10, QLatin1Char('0'))});
  for (int i = 0; i < 20; ++i)
    r.intels.push_back({QStringLiteral("2026-02-%1").arg(1 + i, 2, 10, QLatin1Char('0')), QStringLiteral("中东机床展新增展馆"), QStringLiteral("政策")});
  // The dates run backwards, from the 20th at i = 0 to the 11th at i = 9. The day has two digits
  // throughout, so it needs no padding here.
  for (int i = 0; i < 10; ++i) r.ammos.push_back({QStringLiteral("2026-03-%1 09:00").arg(20 - i), QString(200, QChar(u'话'))});
  // The remainder keeps the day within 01 to 28: i = 27 gives 28, and i = 28 and 29 give 01 and 02
  // a second time, so two dates occur twice.
  for (int i = 0; i < 30; ++i) r.evs.push_back({QStringLiteral("状态变更"), QStringLiteral("跟进中"), QStringLiteral("2026-01-%1 08:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'))});
  return r;
}

// Whole units are appended until the length reaches chars, so the text may run past it by less
// than one unit. The reserve counts that extra unit, which keeps the string from being reallocated
// while it grows.
QString hostile(int chars) {
  const QString unit = QStringLiteral("{ <details ### 📱 微信推送文案 【企业底牌 \"main_product\" ");
  QString s;
  s.reserve(chars + unit.size());
  while (s.size() < chars) s += unit;
  return s;
}

size_t digest(const Read& r) {
  return _process_timeline_events(r.msgs, r.intels, QStringLiteral("总结"), QStringLiteral("2026-01-01 08:00"), r.ammos, r.evs).size();
}

// The other inputs are empty, so the time measured is that of the one message.
size_t digest_one(const QString& text) {
  return _process_timeline_events({{QStringLiteral("assistant"), text, QStringLiteral("2026-03-01 10:00")}}, {}, {}, {}, {}, {}).size();
}

void BM_TimelineLargestRead(benchmark::State& state) {
  const Read r = largest_read();
  for (auto _ : state) benchmark::DoNotOptimize(digest(r));
}
BENCHMARK(BM_TimelineLargestRead)->Unit(benchmark::kMillisecond);

void BM_TimelineHostileMessage(benchmark::State& state) {
  const QString text = hostile(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(digest_one(text));
  // An item is one requested character, so the reported rate reads as characters per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TimelineHostileMessage)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const Read r = largest_read();
  digest(r);  // warm the compiled patterns
  vm::bench::figure("timeline_digest_largest_read_median", vm::bench::median_ms([&] { benchmark::DoNotOptimize(digest(r)); }, 21), "ms");
  const QString small = hostile(200000), large = hostile(1000000);
  // Milliseconds per character; the factor 1e6 below turns them into nanoseconds. A median of 20
  // ms over 200,000 characters is 0.0001 ms, printed as 100 ns.
  const double per_small = vm::bench::median_ms([&] { benchmark::DoNotOptimize(digest_one(small)); }, 7) / 200000.0;
  const double per_large = vm::bench::median_ms([&] { benchmark::DoNotOptimize(digest_one(large)); }, 5) / 1000000.0;
  vm::bench::figure("timeline_hostile_per_char_200k", per_small * 1e6, "ns");
  vm::bench::figure("timeline_hostile_per_char_1m", per_large * 1e6, "ns");
  // The cost per character is compared, not the total: linear work gives about 1, while quadratic
  // work would give about 5, since the large text is five times the small one.
  vm::bench::figure("timeline_hostile_growth_1m_vs_200k", per_large / per_small, "x");
  return 0;
}
