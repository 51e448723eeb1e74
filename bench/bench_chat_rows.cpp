// A redraw of 30 stored messages: 20 text rows and 10 rows of three screenshots each
// (phone screenshots and long captures), with both caches empty and warm, beside the
// floor of making the same 30 thumbnails one after another.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <vector>

#include "bench_common.h"
#include "cards/image_thumb.h"
#include "chat/message_rows.h"
#include "chat/msg_html_cache.h"
#include "chat/thumb_cache.h"

namespace {

using namespace vm;

// A screenshot-like picture: bands of chat bubbles with some noise, so it compresses
// like a real capture rather than like a flat colour.
void write_capture(const QString& path, int w, int h, quint32 seed) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(QColor(237, 237, 237));
  QRandomGenerator rng(seed);
  QPainter p(&img);
  for (int y = 20; y < h - 120; y += 140) {
    const bool right = rng.bounded(2) == 1;
    const int bw = 300 + static_cast<int>(rng.bounded(w / 2));
    p.fillRect(right ? w - bw - 40 : 40, y, bw, 90, right ? QColor(149, 236, 105) : Qt::white);
    for (int k = 0; k < 12; ++k)
      p.fillRect((right ? w - bw - 20 : 60) + k * 22, y + 20 + static_cast<int>(rng.bounded(40)), 18, 18,
                 QColor::fromRgb(rng.generate() | 0xff000000u));
  }
  p.end();
  img.save(path, "PNG");
}

QList<ChatMessage> conversation(const QStringList& images) {
  QList<ChatMessage> msgs;
  int img = 0;
  for (int i = 0; i < 30; ++i) {
    ChatMessage m;
    m.id = i + 1;
    m.role = QStringLiteral("user");
    m.created_at = QStringLiteral("2025-03-01 09:%1").arg(i, 2, 10, QLatin1Char('0'));
    if (i % 3 == 2) {
      m.content = QStringLiteral("截图如下\n");
      for (int k = 0; k < 3; ++k) m.content += QStringLiteral("[IMAGE]") + images[img++] + QStringLiteral("[/IMAGE]");
    } else {
      m.content = QStringLiteral("王总您好，展位平面图和报价已经发您邮箱，方便的时候看一眼？第%1条").arg(i);
    }
    msgs << m;
  }
  return msgs;
}

}  // namespace

int main(int argc, char** argv) {
  QImageReader::setAllocationLimit(1024);
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir tmp;
  QDir::setCurrent(tmp.path());
  QDir().mkpath(QStringLiteral("data/uploads"));

  // Ten rows of three: two phone screenshots and one long capture each.
  QStringList images;
  for (int r = 0; r < 10; ++r) {
    for (int k = 0; k < 3; ++k) {
      const QString path = QStringLiteral("data/uploads/shot_%1_%2.png").arg(r).arg(k);
      if (k < 2)
        write_capture(path, 1170, 2532, static_cast<quint32>(r * 3 + k));
      else
        write_capture(path, 1080, 16000, static_cast<quint32>(r * 3 + k));
      images << path;
    }
  }
  const QList<ChatMessage> msgs = conversation(images);

  const double floor = bench::median_ms(
      [&] {
        for (const QString& p : images) benchmark::DoNotOptimize(make_thumb_b64(QDir::current().absoluteFilePath(p)));
      },
      3);
  const double cold = bench::median_ms(
      [&] {
        MsgHtmlCache rows;
        ThumbCache thumbs;
        benchmark::DoNotOptimize(render_message_rows(msgs, rows, thumbs));
      },
      3);
  MsgHtmlCache rows;
  ThumbCache thumbs;
  const QString body = render_message_rows(msgs, rows, thumbs).join(QString());
  const double warm = bench::median_ms([&] { benchmark::DoNotOptimize(render_message_rows(msgs, rows, thumbs)); }, 50);

  // A long capture the program has just stored, shown by the next redraw: its thumbnail
  // was started on the pool when it was stored, or (for comparison) not at all.
  const QString pasted = QStringLiteral("data/uploads/paste_long.png");
  write_capture(pasted, 1080, 16000, 99);
  QList<ChatMessage> with_paste = msgs;
  with_paste << ChatMessage{31, QStringLiteral("user"), QStringLiteral("[IMAGE]") + pasted + QStringLiteral("[/IMAGE]"),
                            {}, {}, {}, {}, {}};
  // The redraw alone is timed, not the wait for the prefetch.
  std::vector<double> redraw_after_prefetch, redraw_without;
  for (int i = 0; i < 3; ++i) {
    for (const bool prefetch : {true, false}) {
      MsgHtmlCache r = rows;
      ThumbCache t;
      for (const QString& p : images) t.thumb(QDir::current().absoluteFilePath(p), true);
      if (prefetch) {
        t.prefetch(pasted);
        QThreadPool::globalInstance()->waitForDone();
      }
      const auto a = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(render_message_rows(with_paste, r, t));
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
      (prefetch ? redraw_after_prefetch : redraw_without).push_back(ms);
    }
  }
  std::sort(redraw_after_prefetch.begin(), redraw_after_prefetch.end());
  std::sort(redraw_without.begin(), redraw_without.end());

  std::printf("chat body of 30 rows: %lld bytes (pages over 2 MB take the view's file path)\n",
              static_cast<long long>(body.toUtf8().size()));
  bench::figure("chat_rows_thumb_floor_ms", floor, "ms");
  bench::figure("chat_rows_cold_ms", cold, "ms");
  bench::figure("chat_rows_cold_vs_floor", floor > 0 ? cold / floor : 0.0, "x");
  bench::figure("chat_rows_warm_ms", warm, "ms");
  bench::figure("chat_rows_body_bytes", static_cast<double>(body.toUtf8().size()), "bytes");
  bench::figure("chat_redraw_pasted_long_prefetched_ms", redraw_after_prefetch[1], "ms");
  bench::figure("chat_redraw_pasted_long_unprefetched_ms", redraw_without[1], "ms");
  return 0;
}
