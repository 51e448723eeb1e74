// Rendering of stored AI answers into chat rows, and the streaming bubble update.
#include <QCoreApplication>

#include "bench_common.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "chat/reply_render.h"
#include "core/markdown.h"
#include "core/text.h"

namespace {

using namespace vm;

// A report of about 5,000 characters in ten modules.
QString report() {
  // Six headed modules of eight bullets come first, then one each of the specially titled modules.
  // Filler lines follow until the text reaches 5,000 code points, so the length can run over by
  // part of a line.
  QString s;
  const char* const marks[] = {"📌", "👤", "📊", "🛡️", "🎯", "💬"};
  for (int i = 0; i < 6; ++i) {
    s += QStringLiteral("### %1 第%2节【有据｜官网】\n").arg(QString::fromUtf8(marks[i])).arg(i);
    for (int j = 0; j < 8; ++j)
      s += QStringLiteral("- 要点%1：贵司新厂明年一季度投产，东南亚订单增长明显，展位需求迫切。\n").arg(j);
    s += QStringLiteral("动作：先发去年现场照片\n普通说明段落，讲清楚客户的采购周期与决策链条，便于后续跟进安排。\n");
  }
  s += QStringLiteral("### 📱 微信推送文案\n") + QString(120, QChar(0x60A8)) +
       QStringLiteral("\n### 📞 电话实战脚本\n") + QString(100, QChar(0x8BDD)) +
       QStringLiteral("\n### ⚓ 老舵手密令：\n先谈新厂再谈展位\n### 澜帆⛵预判剧本\n[嫌贵]：摊到每条线索很便宜\n"
                      "### 📸 视觉战术指令\n发现场照片\n【依据】官网\n年报\n");
  while (cp_len(s) < 5000) s += QStringLiteral("补充说明：客户关注交付周期与售后。\n");
  return s;
}

// The search text and the thinking are single characters repeated to 20,000 and 8,000, so the
// message carries far more text than its visible answer.
AiMessage message() {
  AiMessage m;
  m.msg_id = 1;
  m.content = report();
  m.search_text = QString(20000, QChar(0x7F51));
  m.thinking = QString(8000, QChar(0x60F3));
  m.thinking_time = 23.4;
  return m;
}

void BM_render_row(benchmark::State& st) {
  const AiMessage m = message();
  const int rows = static_cast<int>(st.range(0));
  size_t bytes = 0;
  for (auto _ : st) {
    // The count restarts with each iteration, so the counter reports the bytes of one page of rows
    // and not a sum that grows with the number of iterations.
    bytes = 0;
    for (int i = 0; i < rows; ++i) bytes += static_cast<size_t>(_render_ai_msg(m).toUtf8().size());
  }
  st.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_render_row)->Arg(1)->Arg(20)->Arg(200)->Unit(benchmark::kMillisecond);

// Stands in for the page and adds up the UTF-8 size of each script handed over. The other calls do
// nothing, and to_html drops its callback without calling it.
struct CountingSink : PageSink {
  void run_js(const QString& s) override { bytes += static_cast<size_t>(s.toUtf8().size()); }
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
  size_t bytes = 0;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  vm::bench::Recorder rec;
  benchmark::RunSpecifiedBenchmarks(&rec);

  const AiMessage m = message();
  const double one = vm::bench::median_ms([&] { benchmark::DoNotOptimize(_render_ai_msg(m)); }, 30);
  vm::bench::figure("render_ai_msg_ms", one, "ms");
  // The keys are the benchmark's function name and its Arg, so renaming BM_render_row or changing
  // its sizes means changing these strings too.
  vm::bench::figure("render_20_rows_ms", rec.times["BM_render_row/20"], "ms");
  vm::bench::figure("render_200_rows_ms", rec.times["BM_render_row/200"], "ms");
  // The whitelist's share of one row: the same row with it switched off.
  _set_markdown_sanitizer_enabled(false);
  const double bare = vm::bench::median_ms([&] { benchmark::DoNotOptimize(_render_ai_msg(m)); }, 30);
  // The switch is global to the program, so it goes back on before the row size and the stream
  // figures are taken.
  _set_markdown_sanitizer_enabled(true);
  // With 2 ms for the full row and 1.5 ms without the whitelist, the share is 25 %. A zero time
  // reports 0 instead of dividing by it.
  vm::bench::figure("render_sanitizer_share", one > 0 ? (one - bare) / one * 100.0 : 0.0, "%");
  vm::bench::figure("render_row_bytes", static_cast<double>(_render_ai_msg(m).toUtf8().size()), "bytes");

  // The stream bubble grows by 300 characters a call to 15,000.
  ChatLiveState state;
  CountingSink sink;
  ReplyController ctl(state, sink);
  const QString answer = QString(15000, QChar(0x5BA2));
  for (int n = 300; n <= 15000; n += 300) {
    state._streaming[7].rendered_len = 0;
    if (n == 1500 || n == 15000) {
      const QString part = answer.left(n);
      const double ms = vm::bench::median_ms(
          [&] {
            // Each timed run passes the same prefix, so the recorded length returns to zero first.
            // Otherwise the second run would start from the state the first one left.
            state._streaming[7].rendered_len = 0;
            ctl._append_stream_to_dom(7, part);
          },
          20);
      vm::bench::figure(n == 1500 ? "stream_update_at_1500_ms" : "stream_update_at_15000_ms", ms, "ms");
    } else {
      ctl._append_stream_to_dom(7, answer.left(n));
    }
  }
  // The timed repeats above also added to the sink, so it is cleared here. The 50 calls that
  // follow reset the length just once, before the first, and so count as one continuous stream.
  sink.bytes = 0;
  state._streaming[7].rendered_len = 0;
  for (int n = 300; n <= 15000; n += 300) ctl._append_stream_to_dom(7, answer.left(n));
  vm::bench::figure("stream_total_js_bytes", static_cast<double>(sink.bytes), "bytes");
  return 0;
}
