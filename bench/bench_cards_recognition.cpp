// Screenshot recognition of a phone-sized PNG against a loopback fake that answers both
// vendors' routes at once, beside its floor (the same request bodies posted bare to the
// same routes); and a cache hit
// beside reading the file and taking its SHA-1. Each pair is measured in turns.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <mutex>

#include "ai/vision_race.h"
#include "bench_common.h"
#include "cards/screenshot_recognition.h"
#include "core/config_store.h"

namespace {

const std::string ZP_PATH = "/api/paas/v4/chat/completions";
const std::string DS_PATH = "/chat/completions";

std::string answer(const std::string& content) {
  return vm::ojson{{"choices", {{{"message", {{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}}}}}
      .dump();
}

struct Fake {
  vm::bench::LoopbackFake http;
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> requests;  // path and body of each request, for the floor
  Fake() {
    const std::string vision = answer("备注：3.15 李四 甲乙五金\n【客户】多少钱\n【销售】1380一平");
    const std::string fields = answer(
        R"({"name":"李四","company":"甲乙五金","full_name":"","phone":"13800138000","wechat":"","tags":"","brand":"","entities":[],"chat":"【客户】多少钱\n【销售】1380一平","sent_reply":"1380一平"})");
    const auto serve = [this, vision, fields](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> g(lock);
        requests.emplace_back(req.path, req.body);
      }
      res.set_content(req.body.find("glm-4v-flash") != std::string::npos ? vision : fields, "application/json");
    };
    http.server.Post(ZP_PATH, serve);
    http.server.Post(DS_PATH, serve);
    http.start();
  }
};

size_t sink(char* p, size_t s, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(p, s * n);
  return s * n;
}

void bare_post(const std::string& url, const std::string& body) {
  CURL* e = curl_easy_init();
  std::string out;
  curl_slist* h = curl_slist_append(nullptr, "Authorization: Bearer zp-bench-000000000000");
  h = curl_slist_append(h, "Content-Type: application/json");
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, h);
  curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, sink);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &out);
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_perform(e);
  curl_slist_free_all(h);
  curl_easy_cleanup(e);
}

// A 1170×2532 chat-like screenshot: light background, bubbles of noisy grey text rows.
void write_screenshot(const QString& path) {
  QImage img(1170, 2532, QImage::Format_RGB32);
  img.fill(qRgb(237, 237, 237));
  QRandomGenerator rng(42);
  for (int y = 200; y + 120 < 2400; y += 180) {
    const bool right = (y / 180) % 2 == 0;
    const QRgb bubble = right ? qRgb(149, 236, 105) : qRgb(255, 255, 255);
    const int x0 = right ? 400 : 140, x1 = right ? 1030 : 770;
    for (int yy = y; yy < y + 120; ++yy)
      for (int xx = x0; xx < x1; ++xx) {
        const bool ink = (yy - y) % 30 > 10 && (yy - y) % 30 < 24 && rng.bounded(3) == 0;
        img.setPixel(xx, yy, ink ? qRgb(30, 30, 30) : bubble);
      }
  }
  img.save(path, "PNG");
}

QByteArray file_sha1(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  QImageReader::setAllocationLimit(1024);
  benchmark::Initialize(&argc, argv);
  QTemporaryDir dir;
  QDir::setCurrent(dir.path());
  Fake fake;
  const std::string base = fake.http.base();
  vm::CONFIG.set("zhipu_api_key", "zp-bench-000000000000");
  vm::CONFIG.set("deepseek_api_key", "sk-bench-000000000000");
  vm::CONFIG.set("zhipu_api_base", base);
  vm::CONFIG.set("deepseek_api_base", base);
  const QString shot = QStringLiteral("shot.png");
  write_screenshot(shot);
  const QString cache = vm::_ocr_cache_path(shot);

  const auto recognise = [&] {
    QFile::remove(cache);
    benchmark::DoNotOptimize(vm::recognize_screenshot(shot));
  };
  recognise();
  std::vector<std::pair<std::string, std::string>> requests;
  {
    std::lock_guard<std::mutex> g(fake.lock);
    requests.swap(fake.requests);
  }
  const auto floor_posts = [&] {
    for (const auto& [path, body] : requests) bare_post(base + path, body);
  };
  const auto hit = [&] { benchmark::DoNotOptimize(vm::recognize_screenshot(shot)); };
  const auto hash_floor = [&] { benchmark::DoNotOptimize(file_sha1(shot)); };

  // Figure and floor in turns, the order swapped every round; the ratio is the median of
  // the rounds' ratios.
  const vm::bench::Paired recognition = vm::bench::paired_ms(recognise, floor_posts, 101);
  const vm::bench::Paired hits = vm::bench::paired_ms(hit, hash_floor, 201);
  std::printf("screenshot: %lld bytes; requests of one recognition:", static_cast<long long>(QFile(shot).size()));
  for (const auto& r : requests) std::printf(" %s (%zu bytes)", r.first.c_str(), r.second.size());
  std::printf("\n");
  vm::bench::figure("ocr_fields_recognition_median", recognition.figure_ms, "ms");
  vm::bench::figure("ocr_fields_bare_posts_median", recognition.floor_ms, "ms");
  vm::bench::figure("ocr_fields_vs_bare_posts", recognition.ratio, "x");
  vm::bench::figure("ocr_cache_hit_median", hits.figure_ms, "ms");
  vm::bench::figure("ocr_cache_read_sha1_median", hits.floor_ms, "ms");
  vm::bench::figure("ocr_cache_hit_vs_read_sha1", hits.ratio, "x");
  vm::wait_for_vision_engines(std::chrono::seconds(5));
  benchmark::Shutdown();
  return 0;
}
