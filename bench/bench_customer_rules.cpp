// Company dedupe keys and full-name tests over many names; profile inference over a long text.
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_common.h"
#include "records/company_names.h"
#include "records/profile_infer.h"

namespace {

// Builds the same names on every run by indexing the tables at different strides. For i = 13 the
// place is empty, the core 华信, the number 13, the trade 科技 and the ending 集团有限公司; 13 is also a
// multiple of 13, so the name is padded with spaces. The number repeats after 997 names but the
// whole combination only after 638,080, so 100,000 names are all different.
QStringList make_names(int n) {
  static const char* places[] = {"广东省", "深圳市", "", "浙江", "苏州市", "", "上海", "宁波市"};
  static const char* cores[] = {"甲乙", "华信", "中科", "恒达", "金石", "远航", "博瑞", "新力", "天工", "东方"};
  static const char* trades[] = {"科技", "机械", "电子", "贸易", "包装", "汽配", "智能", "精密"};
  static const char* ends[] = {"有限公司", "股份有限公司", "有限责任公司", "集团有限公司", "（深圳）有限公司",
                               "制造厂", "公司", "研究院", " Co., Ltd.", ""};
  QStringList out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    QString s = QString::fromUtf8(places[i % 8]) + QString::fromUtf8(cores[(i / 8) % 10]) +
                QString::number(i % 997) + QString::fromUtf8(trades[(i / 80) % 8]) + QString::fromUtf8(ends[i % 10]);
    if (i % 13 == 0) s = QStringLiteral("  ") + s + QStringLiteral(" ");
    out.append(s);
  }
  return out;
}

// Appends whole sentences in rotation until the length is reached, then cuts to exactly that
// length, possibly in the middle of a sentence. The length counts QString's UTF-16 units, not
// UTF-8 bytes.
QString make_profile_text(int chars) {
  static const char* parts[] = {
      "该公司为制造商，拥有自有品牌和两条生产线，主营工业机器人与数控机床。",
      "计划明年参展，想要36㎡的展位，最好在2号馆或E7馆，预算5-8万，不超过10万。",
      "目标市场为越南、印度尼西亚、墨西哥和沙特阿拉伯，正在开拓阿拉伯联合酋长国。",
      "目前没有外贸团队，缺欧盟认证，无海外渠道，清关能力弱，没有自己的海外仓。",
      "客户表示今年的重点是东南亚市场，会后再约时间详谈具体合作方式和报价细节。",
  };
  QString out;
  for (int i = 0; out.size() < chars; ++i) out += QString::fromUtf8(parts[i % 5]);
  return out.left(chars);
}

// Five separate passes over one text, so a time taken around this is their sum. DoNotOptimize
// keeps the compiler from dropping calls whose results nobody reads.
void infer_all(const QString& t) {
  benchmark::DoNotOptimize(vm::infer_customer_type(t));
  benchmark::DoNotOptimize(vm::infer_booth_need(t));
  benchmark::DoNotOptimize(vm::infer_budget(t));
  benchmark::DoNotOptimize(vm::extract_target_countries(t));
  benchmark::DoNotOptimize(vm::extract_overseas_gaps(t));
}

void BM_DedupeKey(benchmark::State& state) {
  // The names are made before the state loop, so building them is not timed.
  const QStringList names = make_names(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (const QString& n : names) benchmark::DoNotOptimize(vm::company_dedupe_key(QString(), n, QString()));
  // One iteration handles every name, so the item count is iterations times names and the report
  // shows names per second.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DedupeKey)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_CompleteFullName(benchmark::State& state) {
  const QStringList names = make_names(static_cast<int>(state.range(0)));
  for (auto _ : state)
    for (const QString& n : names) benchmark::DoNotOptimize(vm::is_complete_full_name(n));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompleteFullName)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ProfileInference(benchmark::State& state) {
  const QString text = make_profile_text(static_cast<int>(state.range(0)));
  for (auto _ : state) infer_all(text);
}
BENCHMARK(BM_ProfileInference)->Arg(3000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const QStringList names = make_names(100000);
  // One run is a pass over all 100,000 names, and the figure divides the median pass by their
  // number: 50 ms would give 50 × 1000 / 100,000 = 0.5 us per name.
  const double key_ms = vm::bench::median_ms(
      [&] {
        for (const QString& n : names) benchmark::DoNotOptimize(vm::company_dedupe_key(QString(), n, QString()));
      },
      5);
  vm::bench::figure("dedupe_key_per_name_100k", key_ms * 1000.0 / names.size(), "us");
  const double co_ms = vm::bench::median_ms(
      [&] {
        // The same names go in as the first argument here and as the second above, so the two
        // figures compare the two ways into the key function.
        for (const QString& n : names) benchmark::DoNotOptimize(vm::company_dedupe_key(n, QString(), QString()));
      },
      5);
  vm::bench::figure("dedupe_key_company_form_per_name_100k", co_ms * 1000.0 / names.size(), "us");
  const double full_ms = vm::bench::median_ms(
      [&] {
        for (const QString& n : names) benchmark::DoNotOptimize(vm::is_complete_full_name(n));
      },
      5);
  vm::bench::figure("complete_full_name_per_name_100k", full_ms * 1000.0 / names.size(), "us");
  const QString text = make_profile_text(30000);
  // This figure is the time of a whole infer_all call, not a cost per character; with 11 runs the
  // median is the sixth fastest.
  vm::bench::figure("profile_inference_30k_chars", vm::bench::median_ms([&] { infer_all(text); }, 11), "ms");
  return 0;
}
