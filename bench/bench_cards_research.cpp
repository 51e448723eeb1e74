// The rule step of the company confirmation (core word, candidates, anchor scores and the
// gate's normalisation) on search texts of growing size, with the core word appearing more
// often in proportion.
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "cards/company_name_rules.h"
#include "cards/report_guards.h"
#include "core/text.h"

namespace {

const char* VARIANTS[] = {"机械", "工具", "模具", "五金", "数控设备"};

// A confirmation search text of about `size` characters in which the core "华锐精密"
// occurs `core_times` times, spread over five registered names.
QString make_search_text(int size, int core_times) {
  const QString filler = QStringLiteral(
      "该公司成立于2008年，注册资本5000万元，经营范围包括精密零部件加工、模具设计制造、五金制品销售，"
      "近年在东莞新建二期厂房，并参加上海国际机床展。");
  QString text;
  int placed = 0, block = 0;
  while (vm::cp_len(text) < size) {
    text += QStringLiteral("【查询：华锐精密 企业信息】（来源：DeepSeek原生）\n【企业公开信息") + QString::number(block) +
            QStringLiteral("】\n");
    const int blocks_left = std::max(1, (size - int(vm::cp_len(text))) / 280);
    const int here = placed < core_times ? std::max(1, (core_times - placed) / blocks_left) : 0;
    for (int i = 0; i < here && placed < core_times; ++i, ++placed)
      text += (placed % 7 == 0 ? QStringLiteral("联系人张伟，") : QString()) + QStringLiteral("华锐精密") +
              QString::fromUtf8(VARIANTS[placed % 5]) + QStringLiteral("有限公司，");
    text += filler + QStringLiteral("\n来源：https://example") + QString::number(block % 40) + QStringLiteral(".cn/c/") +
            QString::number(block) + QStringLiteral("\n\n");
    ++block;
  }
  return text;
}

int rule_step(const QString& hint, const QString& contact, const QString& text) {
  const QString core = vm::_core_name(hint);
  const QStringList cands = vm::_confirm_find_cands(core, text);
  int best = 0;
  for (const QString& c : cands) best = std::max(best, vm::_confirm_anchor_score(c, core, text, contact));
  const bool in_text = !cands.isEmpty() && vm::_norm4match(text).contains(vm::_norm4match(cands.front()));
  return best + (in_text ? 1 : 0) + int(cands.size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  const QString hint = QStringLiteral("深圳市华锐精密科技有限公司");
  const QString contact = QStringLiteral("张伟");
  std::vector<double> per_k;
  const std::vector<std::pair<int, int>> sizes = {{14000, 20}, {56000, 80}, {224000, 320}};
  for (const auto& [size, times] : sizes) {
    const QString text = make_search_text(size, times);
    const double ms = vm::bench::median_ms([&] { benchmark::DoNotOptimize(rule_step(hint, contact, text)); },
                                           size >= 224000 ? 41 : 101);
    const std::string k = std::to_string(size / 1000) + "k";
    vm::bench::figure(("research_rule_step_ms_" + k).c_str(), ms, "ms");
    per_k.push_back(ms * 1000.0 / double(vm::cp_len(text)));
  }
  vm::bench::figure("research_rule_step_per_1k_spread",
                    *std::max_element(per_k.begin(), per_k.end()) / *std::min_element(per_k.begin(), per_k.end()), "x");
  benchmark::Shutdown();
  return 0;
}
