// Sending: how long the send of a chat turn keeps the GUI thread (bubble and placeholder
// handed to the page) with the quote check answered at once and after 3 s; and the
// pending strip rebuilt with 5 and 20 pasted 1170x2532 screenshots, per tile beside one
// scaled read of the file.
#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QPushButton>
#include <QThread>
#include <atomic>

#include "bench_records_db.h"
#include "cards/prompt_jobs.h"
#include "chat/answer_stream.h"
#include "chat/page_sink.h"
#include "chat/pending_strip.h"
#include "chat/quote_capture.h"
#include "chat/reply_controller.h"
#include "chat/send_controller.h"
#include "chat/send_ops.h"
#include "core/config_store.h"
#include "widgets/image_files.h"

namespace {

// Takes the scripts without rendering anything, so the send time holds no page work.
struct Sink : vm::PageSink {
  void run_js(const QString& s) override { scripts += s.size(); }
  void set_html(const QString&) override {}
  void mark_dom_dirty() override {}
  void to_html(std::function<void(const QString&)>) override {}
  long long scripts = 0;
};

// Stands in for the window. The composer returns whatever text the loop has set, and a request to
// build the messages only returns the next job number, so no prompt is assembled within the timed
// call.
struct Ops : vm::SendOps {
  QString text;
  QString composer_text() const override { return text; }
  quint64 _build_ai_messages(qint64, const QString&, const QString&, const QString&) override { return ++job; }
  quint64 job = 0;
};

// The median times of on_send_clicked in chat turns whose quote check a loopback fake of
// the AI service answers at once and after 3 s, measured alternately in one set-up.
std::pair<double, double> send_turn_ms() {
  // The server's thread reads the delay while the loop below writes it, hence the atomic. It is
  // declared before the fake, so it is destroyed after it and the handler's reference stays valid.
  std::atomic<int> delay_ms{0};
  vm::bench::LoopbackFake fake;
  // The pattern matches any path, so both configured services get the same reply, after the delay
  // in force when the request arrives.
  fake.server.Post(".*", [&delay_ms](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
    res.set_content(R"({"choices":[{"message":{"content":"NO"}}]})", "application/json");
  });
  fake.start();
  vm::CONFIG.set("deepseek_api_base", fake.base());
  vm::CONFIG.set("zhipu_api_base", fake.base());
  vm::CONFIG.set("deepseek_api_key", "sk-bench");
  vm::CONFIG.set("zhipu_api_key", "zp-bench");
  vm::bench::BenchFolder folder(10);
  // The controllers take references to the states, the page and the operations, so these are
  // declared first and destroyed last.
  vm::ChatLiveState state;
  vm::AnswerState answers;
  Sink page;
  vm::ChatWindowOps wops;
  Ops ops;
  vm::ReplyController reply(state, page);
  vm::AnswerStream stream(state, answers, page, reply, wops);
  vm::QuoteCapture quotes(wops, ops);
  QStringList pending;
  QPushButton btn;
  vm::SendController ctl(state, answers, page, wops, ops, stream, quotes, nullptr, pending, &btn);
  state.current_customer_id = 1;
  std::vector<double> fast, slow;
  for (int i = 0; i < 40; ++i) {
    // Even turns get an immediate answer and odd ones a 3 s delay, 20 of each. Alternating spreads
    // any drift of the machine over both sets.
    delay_ms = (i % 2) ? 3000 : 0;
    state._streaming.clear();
    // The number in the text keeps any two turns from sending the same message.
    ops.text = QStringLiteral("我们下周把展位图和报价发您，第%1次").arg(i);
    const auto a = std::chrono::steady_clock::now();
    // Only the call itself is timed. The delay of the fake shows up here only if the send waits
    // for the quote check.
    ctl.on_send_clicked();
    const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
    (i % 2 ? slow : fast).push_back(t);
  }
  // The last turn's check may still be sleeping in the fake, so the capture is shut down before
  // the locals it refers to go out of scope.
  quotes.shut_down(0);
  std::sort(fast.begin(), fast.end());
  std::sort(slow.begin(), slow.end());
  // With 20 samples the index is 10, the upper of the two middle values.
  return {fast[fast.size() / 2], slow[slow.size() / 2]};
}

QString write_screenshot(int i) {
  QImage img(1170, 2532, QImage::Format_RGB32);
  img.fill(QColor(230, 240, 250));
  for (int y = 0; y < img.height(); y += 120)
    for (int x = 40; x < 900; ++x) img.setPixel(x, y, qRgb(40, 40, 40 + i % 100));
  QDir().mkpath("data/uploads");
  const QString path = QStringLiteral("data/uploads/paste_%1.png").arg(i);
  img.save(path, "PNG");
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
  // before that. A platform chosen by the caller is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QImageReader::setAllocationLimit(1024);
  const auto [at_once, slow] = send_turn_ms();
  vm::bench::figure("send_turn_quote_0s_ms", at_once, "ms");
  vm::bench::figure("send_turn_quote_3s_ms", slow, "ms");
  // A ratio near 1 means the delayed check does not hold up the send. The lower bound avoids a
  // division by zero.
  vm::bench::figure("send_turn_quote_3s_vs_0s", slow / std::max(at_once, 1e-6), "x");

  vm::bench::BenchFolder folder(0);
  QStringList all;
  for (int i = 0; i < 20; ++i) all << write_screenshot(i);
  const double read_ms = vm::bench::median_ms(
      [&] {
        QImageReader reader(all[0]);
        reader.setAutoTransform(true);
        const QSize s = reader.size();
        // The longer side is scaled to 56 pixels: a 1170x2532 file is read at a width of 25 and a
        // height of about 56.
        const double k = 56.0 / std::max(s.width(), s.height());
        (void)vm::read_scaled(reader, QSize(int(s.width() * k), int(s.height() * k)));
      },
      9);
  for (int n : {5, 20}) {
    QFrame frame;
    auto* layout = new QHBoxLayout(&frame);
    QStringList files = all.mid(0, n);
    vm::ChatWindowOps ops;
    vm::PendingStrip strip(files, {&frame, layout, nullptr, nullptr}, ops);
    const double ms = vm::bench::median_ms(
        [&] {
          strip._refresh_pending_display();
          // No event loop runs here, so widgets passed to deleteLater would pile up from one
          // rebuild to the next. Delivering the deferred deletes by hand also puts their cost into
          // the timing.
          QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        },
        5);
    // The cost per tile is set against one scaled read: 10 ms for 5 tiles with a 2 ms read gives
    // 1.0, a strip that costs no more than reading its files.
    vm::bench::figure((std::string("pending_strip_tile_vs_read_") + std::to_string(n)).c_str(), (ms / n) / read_ms, "x");
  }
  vm::bench::figure("pending_strip_scaled_read_ms", read_ms, "ms");
  return 0;
}
