// The recognition stage of a card run beside its floor, against a loopback vision fake
// that answers every request after 100 ms, the OCR cache emptied between rounds:
// - long images of about 6, 11 and 21 slices (1080 px wide): the floor is the slicing
//   plus one fields-mode call for the first slice and one transcribe call per round of
//   5 further slices, each call time measured in the same run;
// - 2, 3 and 7 screenshots read 3 at a time: one fields-mode call per round of 3;
// - the chat-line dedupe of 40 and 400 slices of 8 lines, per line;
// - a whole card run stopped while its recognition is held: from `stop` to the end of the
//   thread, beside the gateway's cancel bound plus 100 ms;
// - a whole card run whose every vendor fails (the second after 150 ms, the first after
//   250 ms): from the start to `failed`, beside the slowest answer and the race's chain
//   (the first vendor joins once the second has failed), each measured in the same run.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTemporaryDir>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "ai/ai_gateway.h"
#include "ai/ai_http.h"
#include "bench_common.h"
#include "cards/pipeline_worker.h"
#include "cards/card_recognition.h"
#include "cards/long_image.h"
#include "cards/recognition_merge.h"
#include "cards/screenshot_recognition.h"
#include "core/config_store.h"

namespace {

using C = std::chrono::steady_clock;
double ms_since(C::time_point a) { return std::chrono::duration<double, std::milli>(C::now() - a).count(); }

std::string answer(const std::string& content) {
  return vm::ojson{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}}
      .dump();
}

struct Fake {
  vm::bench::LoopbackFake http;
  Fake() {
    const std::string vision = answer("备注：李四 甲乙五金");
    const std::string lines = answer("【客户】多少钱一平\n【销售】光地1380一平");
    const std::string fields = answer(
        R"({"name":"李四","company":"甲乙五金","full_name":"","phone":"13800138000","chat":"【客户】多少钱\n【销售】1380一平"})");
    http.server.Post("/api/paas/v4/chat/completions", [=](const httplib::Request& req, httplib::Response& res) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      const bool is_vision = req.body.find("glm-4v-flash") != std::string::npos;
      const bool transcribe = req.body.find("这是微信聊天截图（非首片") != std::string::npos;
      res.set_content(!is_vision ? fields : transcribe ? lines : vision, "application/json");
    });
    http.start();
  }
};

// Vendors that hold every request until released, or fail each after its own delay.
struct RoadFake {
  vm::bench::LoopbackFake http;
  std::mutex m;
  std::condition_variable cv;
  bool hold = false;
  std::atomic<int> seen{0};
  RoadFake() {
    auto handle = [this](std::chrono::milliseconds fail_after) {
      return [this, fail_after](const httplib::Request&, httplib::Response& res) {
        ++seen;
        std::unique_lock<std::mutex> lk(m);
        if (hold) cv.wait_for(lk, std::chrono::seconds(20), [this] { return !hold; });
        lk.unlock();
        std::this_thread::sleep_for(fail_after);
        res.status = 500;
        res.set_content("{}", "application/json");
      };
    };
    http.server.Post("/api/paas/v4/chat/completions", handle(std::chrono::milliseconds(150)));
    http.server.Post("/chat/completions", handle(std::chrono::milliseconds(250)));
    http.start();
  }
  void set_hold(bool h) {
    {
      std::lock_guard<std::mutex> g(m);
      hold = h;
    }
    cv.notify_all();
  }
};

double answer_ms(const std::string& base, const char* path) {
  vm::HttpRequest req;
  req.url = QString::fromStdString(base + path);
  req.body = "{}";
  const auto t = C::now();
  vm::http_send(req);
  return ms_since(t);
}

// A chat capture of `messages` bubbles, 1080 px wide.
QString draw_chat(const QString& path, int messages) {
  const int top = 200, h = 100, gap = 40;
  QImage img(1080, top + messages * (h + gap) + 100, QImage::Format_RGB32);
  img.fill(qRgb(237, 237, 237));
  QPainter p(&img);
  for (int i = 0; i < messages; ++i) {
    const int x = i % 2 ? 1080 - 648 - 54 : 54;
    p.fillRect(x, top + i * (h + gap), 648, h, i % 2 ? qRgb(149, 236, 105) : qRgb(255, 255, 255));
    p.fillRect(x + 20, top + i * (h + gap) + 40, 300 + (i * 37) % 300, 20, qRgb(30, 30, 30));
  }
  p.end();
  img.save(path);
  return path;
}

void empty_cache() { QDir(vm::OCR_CACHE_DIR).removeRecursively(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

vm::CardRecognition stage(const QStringList& images) { return vm::CardRecognition(images, vm::RecognitionHooks{}); }

}  // namespace

int main(int argc, char** argv) {
  QImageReader::setAllocationLimit(1024);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Fake fake;
  vm::CONFIG.set("zhipu_api_key", "zp-bench-000000000000");
  vm::CONFIG.set("deepseek_api_key", "sk-bench-000000000000");
  vm::CONFIG.set("zhipu_api_base", fake.http.base());
  vm::CONFIG.set("deepseek_api_base", fake.http.base());
  const int rounds = 5;

  for (const int slices : {6, 11, 21}) {
    const QString path = draw_chat(QStringLiteral("long%1.png").arg(slices), 4 + 6 * (slices - 1));
    std::vector<double> whole, floor;
    int cut = 0;
    for (int r = 0; r < rounds; ++r) {
      empty_cache();
      auto t = C::now();
      benchmark::DoNotOptimize(stage({path})._recognize_all_images());
      whole.push_back(ms_since(t));

      empty_cache();
      t = C::now();
      const QStringList parts = vm::split_long_image_by_messages(path);
      const double slicing = ms_since(t);
      cut = int(parts.size());
      t = C::now();
      benchmark::DoNotOptimize(vm::recognize_screenshot(parts.value(0)));
      const double fields_call = ms_since(t);
      t = C::now();
      benchmark::DoNotOptimize(vm::recognize_screenshot(parts.value(1), false, QStringLiteral("transcribe")));
      const double transcribe_call = ms_since(t);
      for (const QString& s : parts)
        if (s != path) QFile::remove(s);
      floor.push_back(slicing + fields_call + std::ceil((cut - 1) / 5.0) * transcribe_call);
    }
    const std::string name = "pipeline_long_" + std::to_string(cut) + "_slices";
    vm::bench::figure((name + "_median").c_str(), median(whole), "ms");
    vm::bench::figure((name + "_floor").c_str(), median(floor), "ms");
    vm::bench::figure((name + "_vs_floor").c_str(), median(whole) / median(floor), "x");
  }

  for (const int count : {2, 3, 7}) {
    QStringList shots;
    for (int i = 0; i < count; ++i) shots << draw_chat(QStringLiteral("shot%1_%2.png").arg(count).arg(i), 5 + i);
    std::vector<double> whole, floor;
    for (int r = 0; r < rounds; ++r) {
      empty_cache();
      auto t = C::now();
      benchmark::DoNotOptimize(stage(shots)._recognize_all_images());
      whole.push_back(ms_since(t));
      empty_cache();
      t = C::now();
      benchmark::DoNotOptimize(vm::recognize_screenshot(shots.front()));
      floor.push_back(std::ceil(count / 3.0) * ms_since(t));
    }
    const std::string name = "pipeline_multi_" + std::to_string(count) + "_images";
    vm::bench::figure((name + "_median").c_str(), median(whole), "ms");
    vm::bench::figure((name + "_floor").c_str(), median(floor), "ms");
    vm::bench::figure((name + "_vs_floor").c_str(), median(whole) / median(floor), "x");
  }

  double per_line[2] = {0, 0};
  int k = 0;
  for (const int slices : {40, 400}) {
    QStringList chats;
    for (int s = 0; s < slices; ++s) {
      QStringList lines;
      // Each slice repeats the last two lines of the one before, as overlapping cuts do.
      for (int l = 0; l < 8; ++l) lines << QStringLiteral("2024-03-09 10:%1 【客户】第%2句话说的是展位的事").arg(l + 10).arg(s * 6 + l);
      chats << lines.join('\n');
    }
    const double t = vm::bench::median_ms([&] { benchmark::DoNotOptimize(vm::_rec_dedup_chat_lines(chats)); }, 15);
    per_line[k] = t * 1e6 / (slices * 8);
    vm::bench::figure(("pipeline_dedupe_" + std::to_string(slices) + "_slices_per_line").c_str(), per_line[k], "ns");
    ++k;
  }
  vm::bench::figure("pipeline_dedupe_per_line_400_vs_40", per_line[1] / per_line[0], "x");

  // Whole runs against vendors that hold or fail; no wait of the program may decide them.
  RoadFake road;
  vm::CONFIG.set("zhipu_api_base", road.http.base());
  vm::CONFIG.set("deepseek_api_base", road.http.base());
  const QString shot = draw_chat(QStringLiteral("road.png"), 5);
  std::vector<double> stop_ms, failed_ms, slowest, chain;
  for (int r = 0; r < rounds; ++r) {
    empty_cache();
    road.set_hold(true);
    road.seen = 0;
    {
      vm::PipelineWorker w({shot}, {}, std::nullopt, false, {}, {});
      w.start();
      while (road.seen.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto t = C::now();
      w.stop();
      w.wait();
      stop_ms.push_back(ms_since(t));
    }
    road.set_hold(false);

    empty_cache();
    {
      vm::PipelineWorker w({shot}, {}, std::nullopt, false, {}, {});
      const auto t = C::now();
      w.start();
      w.wait();
      failed_ms.push_back(ms_since(t));  // the run's one `failed` is its last signal
    }
    const double z = answer_ms(road.http.base(), "/api/paas/v4/chat/completions");
    const double d = answer_ms(road.http.base(), "/chat/completions");
    slowest.push_back(std::max(z, d));
    chain.push_back(z + d);
  }
  // The gateway looks at a cancel flag every 20 ms (its transfer and name-lookup polls).
  const double bound = 20.0 + 100.0;
  vm::bench::figure("pipeline_stop_to_finished_median", median(stop_ms), "ms");
  vm::bench::figure("pipeline_stop_bound", bound, "ms");
  vm::bench::figure("pipeline_stop_vs_bound", median(stop_ms) / bound, "x");
  vm::bench::figure("pipeline_all_failed_to_failed_median", median(failed_ms), "ms");
  vm::bench::figure("pipeline_all_failed_slowest_answer", median(slowest), "ms");
  vm::bench::figure("pipeline_all_failed_vs_slowest", median(failed_ms) / median(slowest), "x");
  vm::bench::figure("pipeline_all_failed_vs_chain", median(failed_ms) / median(chain), "x");
  return 0;
}
