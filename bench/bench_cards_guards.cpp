// The report guard chain against evidence of growing size, beside its floor (the evidence
// normalised once, the two claim scans and one look-up per claim), and the three readers
// of research evidence for prompts and the search panel.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_common.h"
#include "cards/evidence_pages.h"
#include "cards/report_guards.h"
#include "core/text.h"

namespace {

const char* CITIES[] = {"上海", "青岛", "成都", "宁波", "东莞", "苏州", "佛山", "无锡"};

QString company(int i) {
  return QString::fromUtf8(CITIES[i % 8]) + QStringLiteral("恒") + QString(QChar(0x4E00 + 0x300 + i)) +
         QStringLiteral("精密机械有限公司");
}
QString amount(int i) { return QString::number(100 + i * 37) + (i % 2 ? QStringLiteral("万") : QStringLiteral("亿")); }

// About 8,000 characters with 30 amounts and 15 company names.
QString make_report() {
  QString r = QStringLiteral("### 📌 企业底牌\n");
  int a = 0, c = 0;
  while (vm::cp_len(r) < 8000) {
    r += QStringLiteral("- 客户去年营收") + (a < 30 ? amount(a++) : QStringLiteral("若干")) +
         QStringLiteral("，主要客户包括") + (c < 15 ? company(c++) : QStringLiteral("多家整机厂")) +
         QStringLiteral("等，产品出口东南亚，正在筹备新的生产基地，今年计划参加两场专业展会【有据】官网\n");
    r += QStringLiteral("- 决策人是外贸总监，关注买家质量和展位位置，之前参加过同类展会但效果一般【推演】\n");
    if (a < 30) r += QStringLiteral("- 新厂投资") + amount(a++) + QStringLiteral("，预计明年投产（待确认）\n");
  }
  return r;
}

// Evidence of about `size` characters holding the even-numbered claims of the report.
QString make_evidence(int size) {
  QString e;
  int i = 0;
  while (vm::cp_len(e) < size) {
    e += QStringLiteral("━━━ 网页") + QString::number(i + 1) + QStringLiteral("：企业公开信息 ━━━\nURL：https://example.cn/") +
         QString::number(i) + QStringLiteral("\n正文：\n");
    e += QStringLiteral("该公司成立于2008年，注册资本5000万元，员工320人，2023年产值约3.2亿元，出口越南、泰国等国家。\n");
    if (i < 30 && i % 2 == 0) e += QStringLiteral("年报显示营收") + amount(i) + QStringLiteral("。\n");
    if (i < 15 && i % 2 == 0) e += QStringLiteral("合作伙伴：") + company(i) + QStringLiteral("。\n");
    e += QStringLiteral("公司近期在招聘外贸业务员，计划扩产并参加2025年上海国际机床展，展位面积36平方米。"
                        "天眼查显示其法定代表人为张某，经营状态存续。我们认为这家企业在海外市场有较强的拓展意愿。\n\n");
    ++i;
  }
  return e;
}

// The least any guard chain must do: normalise the evidence, scan the report for both claim
// kinds and look each claim key up once.
int floor_pass(const QString& report, const QString& evidence) {
  static const QRegularExpression amounts =
      vm::uregex(QStringLiteral("\\d+(?:\\.\\d+)?\\s*(?:万|亿)\\s*元?(?:/台|/平|/天)?"));
  static const QRegularExpression companies =
      vm::uregex(QStringLiteral("[\\x{4e00}-\\x{9fa5}]{2,20}(?:股份有限公司|有限公司)"));
  const QString ev = vm::_norm4match(evidence);
  int found = 0;
  for (const QRegularExpression* re : {&amounts, &companies})
    for (auto it = re->globalMatch(report); it.hasNext();)
      if (ev.indexOf(vm::_norm4match(it.next().captured(0))) >= 0) ++found;
  return found;
}

// Standard output goes to /dev/null while `f` runs, so the guards' log lines cost their
// write but do not flood the run.
template <typename F>
double quiet_median_ms(F f, int runs) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  const double ms = vm::bench::median_ms(f, runs);
  std::fflush(stdout);
  dup2(saved, 1);
  close(null_fd);
  close(saved);
  return ms;
}

QString evidence_readers(const QString& text) {
  return vm::digest_evidence_for_prompt(text) + vm::clean_search_text_for_exhibition(text) +
         vm::search_evidence_outline(text);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);

  const QString report = make_report();
  std::printf("report: %lld characters\n", static_cast<long long>(vm::cp_len(report)));
  for (int size : {10000, 40000, 160000}) {
    const QString evidence = make_evidence(size);
    const int runs = size >= 160000 ? 31 : 61;
    const double guards = quiet_median_ms([&] { benchmark::DoNotOptimize(vm::apply_report_guards(report, evidence)); }, runs);
    const double floor = quiet_median_ms([&] { benchmark::DoNotOptimize(floor_pass(report, evidence)); }, runs);
    const std::string k = std::to_string(size / 1000) + "k";
    vm::bench::figure(("report_guards_ms_" + k).c_str(), guards, "ms");
    vm::bench::figure(("report_guards_vs_floor_" + k).c_str(), guards / floor, "x");
  }

  std::vector<double> per_k;
  for (int size : {15000, 60000, 240000}) {
    const QString evidence = make_evidence(size);
    const double ms = vm::bench::median_ms([&] { benchmark::DoNotOptimize(evidence_readers(evidence)); }, 41);
    const std::string k = std::to_string(size / 1000) + "k";
    vm::bench::figure(("evidence_readers_ms_" + k).c_str(), ms, "ms");
    per_k.push_back(ms * 1000.0 / vm::cp_len(evidence));
  }
  vm::bench::figure("evidence_readers_per_1k_spread",
                    *std::max_element(per_k.begin(), per_k.end()) / *std::min_element(per_k.begin(), per_k.end()), "x");
  benchmark::Shutdown();
  return 0;
}
