// Normalising, cleaning and digesting a mixed Chinese chat transcript.
#include <benchmark/benchmark.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_common.h"
#include "transcript/chat_clean.h"
#include "transcript/chat_digest.h"
#include "transcript/chat_normalize.h"
#include "transcript/chat_sides.h"

namespace {

// The twelve samples repeat in order, so a given count yields the same text on every run. For 200
// lines that is 16 full rounds plus the first 8 samples. The join puts breaks between lines only,
// with none after the last.
QString make_chat(int lines) {
  static const char* samples[] = {
      "【客户】你好，请问你们明年的展会什么时候开始报名？我们目前在做东南亚市场",
      "【销售】您好王总，明年三月在上海，展位现在可以预订，我把资料发您看看",
      "客户：展位费用大概多少钱？我们想要一个十八平米的标准展位，最好靠近主通道",
      "我：标准展位一万二，光地每平米一千一，早鸟价再优惠百分之十，本月底截止",
      "11月24日 下午 3:05",
      "[图片]",
      "对方：好的，我再考虑一下，跟老板商量以后再说，下周给您回复可以吗",
      "9.22 某客户 某某环境技术：方案收到了，会议改到10:30，请准时参加谢谢",
      "微信号：wang_trade_2024",
      "报价单2025版本.pdf",
      "好的，收到，谢谢您的耐心解释，我们内部先讨论一下具体的参展计划",
      "【客户】我的身份证号是440301199001011234，开票信息稍后发给你们",
  };
  QStringList out;
  out.reserve(lines);
  for (int i = 0; i < lines; ++i) out.append(QString::fromUtf8(samples[i % 12]));
  return out.join(QChar('\n'));
}

// The steps feed one another: roles are normalised before cleaning, and the customer filter works
// on the cleaned text, so only what it lets through reaches the compression.
QString full_pass(const QString& chat) {
  const QString normalised = vm::normalize_chat_roles(chat);
  const QString cleaned = vm::clean_chat_history(normalised);
  return vm::compress_chat_text(vm::customer_lines_only(cleaned), QStringLiteral("智能家居"));
}

void BM_ChatFullPass(benchmark::State& state) {
  const QString chat = make_chat(static_cast<int>(state.range(0)));
  // The transcript is built before the loop, so the timing holds the pass alone.
  for (auto _ : state) benchmark::DoNotOptimize(full_pass(chat));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ChatFullPass)->Arg(200)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  const QString chat2000 = make_chat(2000);
  full_pass(chat2000);  // warm the compiled patterns
  std::printf("transcript of 2000 lines: %lld characters\n", static_cast<long long>(chat2000.size()));
  vm::bench::figure("chat_pass_2000_lines_median", vm::bench::median_ms([&] { benchmark::DoNotOptimize(full_pass(chat2000)); }, 21), "ms");
  for (int n : {200, 2000, 20000}) {
    const QString chat = make_chat(n);
    // The largest size takes 5 runs instead of 21, as one pass there covers ten times the lines of
    // the 2000 case.
    const double ms = vm::bench::median_ms([&] { benchmark::DoNotOptimize(full_pass(chat)); }, n >= 20000 ? 5 : 21);
    const std::string name = "chat_pass_per_line_" + std::to_string(n);
    // Milliseconds become microseconds per line: 4 ms over 2000 lines gives 2 us. A figure that
    // stays level over the three sizes means the cost grows linearly.
    vm::bench::figure(name.c_str(), ms * 1000.0 / n, "us");
  }
  return 0;
}
