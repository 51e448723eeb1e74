// The answer stream into a recording page: bytes handed to the page beside the JSON size
// of the final texts, GUI time per piece at three sizes; and the completion chain of an
// 8,000-character report, whole and its GUI-thread part; the GUI-thread part for a report
// with an 80,000-character WeChat module.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>

#include "bench_records_db.h"
#include "chat/answer_stream.h"
#include "chat/page_script.h"
#include "chat/page_sink.h"
#include "chat/reply_controller.h"
#include "chat/report_self_check.h"
#include "chat/stream_page.h"

namespace {

// Counts the UTF-8 bytes of the scripts, the same unit as the floor they are compared with.
struct CountingSink : vm::PageSink {
  void run_js(const QString& s) override { bytes += s.toUtf8().size(); }
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
  long long bytes = 0;
};

// Repeats the seed and cuts at n UTF-16 units. The seed must not be empty, or the loop would not
// end for a positive n.
QString sample_text(int n, const QString& seed) {
  QString s;
  while (s.size() < n) s += seed;
  return s.left(n);
}

struct StreamRun {
  // Script bytes divided by the JSON size of the two final texts. At 1.0 the page would receive
  // each text once with no overhead; resending text already shown raises it.
  double bytes_vs_floor = 0;
  double us_per_piece = 0;
};

StreamRun stream_once(double scale) {
  vm::ChatLiveState s;
  vm::AnswerState a;
  CountingSink page;
  vm::ChatWindowOps ops;
  vm::ReplyController reply(s, page);
  vm::AnswerStream stream(s, a, page, reply, ops);
  const QString answer =
      sample_text(int(15000 * scale), QStringLiteral("### 📌 企业底牌\n- 主营：五轴加工中心、精密模具，出口越南。\n"));
  const QString thinking = sample_text(int(20000 * scale), QStringLiteral("客户在东南亚建新厂，先谈展位再谈价格；"));
  s.current_customer_id = 7;
  // No send has taken place, so the live record is put in by hand under the same customer number
  // that the pieces carry.
  s._streaming[7] = vm::StreamRecord{};
  QElapsedTimer t;
  t.start();
  long long pieces = 0;
  auto feed = [&](const QString& text, const QString& type) {
    for (qsizetype at = 0; at < text.size();) {
      qsizetype n = std::min<qsizetype>(30, text.size() - at);
      // A cut after the first half of a surrogate pair takes one more unit, making the piece 31
      // long. Were the text itself to end on such a half, mid() would clip the extra unit and the
      // loop would still end.
      if (text[at + n - 1].isHighSurrogate()) ++n;  // pieces hold whole characters, as the stream's do
      stream._on_chunk_received(7, type, text.mid(at, n));
      at += n;
      // The count runs on across both texts. At scale 1.0 the thinking makes 667 pieces, so the
      // first flush of the answer comes after its third piece.
      if (++pieces % 10 == 0) stream._flush_stream(7);  // the flush timer's beat
    }
  };
  feed(thinking, QStringLiteral("thinking"));
  feed(answer, QStringLiteral("content"));
  // Sends what arrived since the last tenth piece. Without it the tail would be absent from the
  // byte count.
  stream._flush_stream(7);
  const double elapsed_us = t.nsecsElapsed() / 1e3;
  // The floor uses the answer as the bubble shows it, and the thinking as it was fed in.
  const double floor = vm::js_string(vm::stream_bubble_text(answer)).toUtf8().size() +
                       vm::js_string(thinking).toUtf8().size();
  return {double(page.bytes) / floor, elapsed_us / double(pieces)};
}

// The total is wall time up to the completion signal. The GUI part leaves out the passes of the
// event loop that found nothing to do.
struct ChainRun {
  double total_ms = 0;
  double gui_ms = 0;
};

// One window's controllers, reused as the window reuses them.
struct Chain {
  // Members are initialised in the order of declaration, and reply and stream bind references to
  // the ones above them, so this order has to stay.
  vm::ChatLiveState s;
  vm::AnswerState a;
  CountingSink page;
  vm::ChatWindowOps ops;
  vm::ReplyController reply{s, page};
  vm::AnswerStream stream{s, a, page, reply, ops};

  ChainRun once(const QString& report) {
    s.current_customer_id = 1;
    s._streaming[1] = vm::StreamRecord{};
    bool done = false;
    qint64 gui_ns = 0;
    // The slot writes to a local of this call, so the connection is cut before returning. Left in
    // place, the next run's signal would write into a frame that is gone.
    auto c = QObject::connect(&stream, &vm::AnswerStream::completion_done, [&] { done = true; });
    QElapsedTimer total, gui;
    total.start();
    gui.start();
    stream._on_ai_finished(1, report, {}, QStringLiteral("证据"), QStringLiteral("来源"), 3.0);
    gui_ns += gui.nsecsElapsed();
    // The loop polls without sleeping and has no time limit: it ends only when completion_done
    // arrives.
    while (!done) {
      gui.restart();
      const bool handled = QCoreApplication::instance()->eventDispatcher()->processEvents(QEventLoop::AllEvents);
      // A pass that handled no event was spent waiting for work on another thread, so it counts
      // towards the total but not towards the GUI time.
      if (handled) gui_ns += gui.nsecsElapsed();
    }
    QObject::disconnect(c);
    return {total.nsecsElapsed() / 1e6, gui_ns / 1e6};
  }
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  for (const auto& [scale, name] : {std::pair{0.2, "3000"}, std::pair{1.0, "15000"}, std::pair{2.0, "30000"}}) {
    const StreamRun r = stream_once(scale);
    vm::bench::figure((std::string("stream_bytes_vs_floor_") + name).c_str(), r.bytes_vs_floor, "x");
    vm::bench::figure((std::string("stream_gui_per_piece_") + name).c_str(), r.us_per_piece, "us");
  }

  vm::bench::BenchFolder folder(100);
  QString report = QStringLiteral("### 📌 企业底牌\n- 主营：五轴加工中心、精密模具【有据】\n对接人：王总（总经理）\n");
  while (report.size() < 8000) report += QStringLiteral("### 🎯 探迹战术切入\n- 跟进时机：未来3-6个月，新厂明年投产。\n");
  std::vector<double> totals, guis;
  Chain chain;
  chain.once(report);  // the pooled thread and its connection are made once
  for (int i = 0; i < 15; ++i) {
    // The appended number makes each report differ from the one before, so no run stores an answer
    // identical to an earlier one.
    const ChainRun r = chain.once(report + QString::number(i));
    totals.push_back(r.total_ms);
    guis.push_back(r.gui_ms);
  }
  std::sort(totals.begin(), totals.end());
  std::sort(guis.begin(), guis.end());
  // Of 15 sorted runs this is index 7, the true median.
  vm::bench::figure("completion_chain_8000_median", totals[totals.size() / 2], "ms");
  // Its parts, one by one.
  vm::bench::figure("completion_self_check_8000", vm::bench::median_ms([&] { vm::_self_check_report(report); }, 9), "ms");
  // Lives outside the lambda so that each of the nine runs stores a different answer.
  int n = 0;
  vm::bench::figure("completion_store_job_8000", vm::bench::median_ms([&] {
    vm::AnswerStoreInput in;
    in.customer_id = 1;
    in.answer = report + QString::number(++n);
    in.now = QStringLiteral("2026-03-01 10:00");
    // Called directly on this thread, so the figure is the job's own time without any hand-over
    // between threads.
    vm::store_answer(in);
  }, 9), "ms");
  vm::bench::figure("completion_render_8000", vm::bench::median_ms([&] {
    vm::AiMessage m;
    m.msg_id = 1;
    m.content = report;
    vm::_render_ai_msg(m);
  }, 9), "ms");
  vm::bench::figure("completion_chain_8000_gui_median", guis[guis.size() / 2], "ms");

  // A report whose WeChat module holds 80,000 characters of distinct sentences: the
  // self-check's sentence dedupe is slow on it, and runs off the GUI thread.
  QString wechat;
  // The fixed seed makes the module the same on each run. A sentence is 20 characters and a full
  // stop, so the loop stops after 3,810 sentences, at 80,010 characters.
  unsigned seed = 12345;
  while (wechat.size() < 80000) {
    for (int k = 0; k < 20; ++k) {
      seed = seed * 1103515245u + 12345u;
      // Upper bits modulo 3000 keep the characters within the block of common Chinese ideographs
      // that starts at 0x4E00.
      wechat += QChar(char16_t(0x4E00 + (seed >> 16) % 3000));
    }
    wechat += QChar(u'。');
  }
  // A further heading follows the long text, so the module has an end within the report.
  const QString long_report = QStringLiteral("### 📌 企业底牌\n- 主营：五轴加工中心【有据】官网\n### 👤 决策人画像\n- 王总【推演】\n"
                                             "### 📱 微信推送文案\n") +
                              wechat + QStringLiteral("\n### 📞 电话实战脚本\n王总您好，资料我发您。\n");
  std::vector<double> long_guis;
  // These runs reuse the chain warmed up above, so making the pooled thread is not part of them.
  for (int i = 0; i < 5; ++i) long_guis.push_back(chain.once(long_report + QString::number(i)).gui_ms);
  std::sort(long_guis.begin(), long_guis.end());
  vm::bench::figure("completion_chain_80000_wechat_gui_median", long_guis[long_guis.size() / 2], "ms");
  // The whole check runs on this thread here. Set beside the GUI median above, it shows how much
  // of the work the chain keeps away from the GUI thread.
  vm::bench::figure("completion_self_check_80000_wechat",
                    vm::bench::median_ms([&] { vm::_self_check_report(long_report); }, 3), "ms");
  return 0;
}
