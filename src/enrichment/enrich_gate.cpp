#include "enrichment/enrich_gate.h"

#include <QMetaObject>
#include <QUrl>
#include <exception>
#include <mutex>

#include "ai/ai_gateway.h"
#include "ai/ai_http.h"
#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/stop_registry.h"
#include "core/timings.h"

namespace vm {

namespace {

// A pause measured on the system clock; a clock set back counts the pause as over.
bool within(double now, double since, double seconds) {
  const double elapsed = now - since;
  return elapsed >= 0 && elapsed < seconds;
}

}  // namespace

EnrichVerdict enrich_can_run(const EnrichGateState& s, const EnrichClock& clock,
                             const std::function<bool()>& network_ok) {
  const auto no = [](const char* reason) { return EnrichVerdict{false, QString::fromUtf8(reason)}; };
  try {
    if (s.paused) return no("已暂停");
    if (enrich_quota(clock.today()) >= enrich_daily_limit()) return no("今日配额已满");
    if (CONFIG.get_string("deepseek_api_key").isEmpty()) return no("缺少 API Key");
    if (!network_ok()) return no("网络不可用");
    if (s.creating_new_customer) return no("正在建档");
    if (s.pipeline_busy) return no("有流水线任务在跑");
    if (s.ai_busy) return no("正在出稿");
    if (s.modal_open) return no("有弹窗打开");
    if (s.practising) return no("正在模拟对抗");
    const double now = clock.wall_now();
    if (s.typing_focus && s.last_key_ts != 0 && within(now, s.last_key_ts, 5)) return no("你正在输入文字");
    const double rest = enrich_setting_seconds("auto_enrich_rest_seconds", 60);
    if (s.last_finish_ts != 0 && within(now, s.last_finish_ts, rest)) return no("刚跑完一条，休息中");
    if (!in_enrich_window(clock.beijing_now())) return no("不在允许时段");
    return {true, {}};
  } catch (const std::exception& e) {
    return {false, QStringLiteral("检查异常 ") + error_text(e)};
  }
}

bool in_enrich_window(const QDateTime& beijing) {
  if (!beijing.isValid()) return true;
  const int weekday = beijing.date().dayOfWeek();
  if (weekday == Qt::Saturday || weekday == Qt::Sunday) return true;
  const double h = beijing.time().hour() + beijing.time().minute() / 60.0;
  return (h >= 12.0 && h < 13.5) || (h >= 18.5 && h < 23.99);
}

std::pair<QString, int> enrich_probe_target() {
  const QUrl url(deepseek_api_base());
  return {url.host(), url.port(443)};
}

struct NetworkProbe::Shared {
  std::mutex m;
  NetworkProbe* owner;  // null once the probe has gone
  CancelToken stop{false};
  explicit Shared(NetworkProbe* o) : owner(o) {}
};

NetworkProbe::NetworkProbe(QObject* parent)
    : QObject(parent), shared_(std::make_shared<Shared>(this)), pool_(new QThreadPool) {
  pool_->setMaxThreadCount(1);
}

NetworkProbe::~NetworkProbe() {
  {
    std::lock_guard<std::mutex> g(shared_->m);
    shared_->owner = nullptr;
  }
  shared_->stop.store(true);
  // A probe that still runs keeps its pool: it goes with the process.
  if (pool_->waitForDone(0)) delete pool_;
}

void NetworkProbe::probe(double now, std::function<void(bool)> done) {
  if (done) waiting_.push_back(std::move(done));
  if (in_flight_) return;
  in_flight_ = true;
  const auto [host, port] = enrich_probe_target();
  const auto timeout = timings().enrich_probe_timeout;
  const std::shared_ptr<Shared> shared = shared_;
  const auto run = [shared, host, port, timeout, now] {
    const bool ok = !host.isEmpty() && tcp_connects(host, port, timeout, &shared->stop);
    if (!ok) log_line(QStringLiteral("[网络] 连接 ") + host + QStringLiteral(" 失败，自动补全暂停启动"));
    // Posted while the owner is known to live; an owner that went meanwhile drops it.
    std::lock_guard<std::mutex> g(shared->m);
    if (!shared->owner) return;
    NetworkProbe* self = shared->owner;
    QMetaObject::invokeMethod(
        self,
        [self, ok, now] {
          self->net_ok_ = ok;
          self->checked_ts_ = now;
          self->in_flight_ = false;
          const auto waiting = std::move(self->waiting_);
          self->waiting_.clear();
          for (const auto& f : waiting) f(ok);
        },
        Qt::QueuedConnection);
  };
  pool_->start(registered_job(QStringLiteral("NetworkProbe"), run, [shared] { shared->stop.store(true); }));
}

}  // namespace vm
