#include "core/clock.h"

#include <curl/curl.h>

#include <QObject>
#include <QRegularExpression>
#include <QThreadPool>
#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"

namespace vm {
namespace {

// The measured offset is kept against UTC, so a daylight-saving switch of the machine
// does not move it: Beijing time = UTC now + 8 h + offset.
std::atomic<long long> offset_from_utc_us{0};
std::atomic<bool> measured{false};

constexpr long long BEIJING_UTC_OFFSET_S = 8 * 3600;

QDateTime as_naive(const QDateTime& wall) {
  return QDateTime(wall.date(), wall.time(), Qt::UTC);
}

// The local zone's offset from UTC, looked up again at its next transition and at
// least once a minute, so a zone the user changes shows within a minute. Asking the C
// library for local time re-reads the zone file's state at every call.
std::mutex zone_lookup;
std::atomic<long long> zone_offset_ms{0};
std::atomic<long long> zone_valid_until_ms{0};  // 0: never looked up

void look_up_zone(long long now_ms) {
  std::lock_guard<std::mutex> g(zone_lookup);
  if (now_ms < zone_valid_until_ms.load(std::memory_order_acquire)) return;
  const QDateTime local = QDateTime::currentDateTime();
  long long until = local.toMSecsSinceEpoch() + 60 * 1000;
  const QTimeZone zone = QTimeZone::systemTimeZone();
  if (zone.hasTransitions()) {
    const QTimeZone::OffsetData next = zone.nextTransition(local);
    if (next.atUtc.isValid()) until = std::min(until, next.atUtc.toMSecsSinceEpoch());
  }
  zone_offset_ms.store(local.offsetFromUtc() * 1000LL, std::memory_order_relaxed);
  zone_valid_until_ms.store(until, std::memory_order_release);
}

}  // namespace

QDateTime local_wall_naive() {
  const long long now_ms = QDateTime::currentMSecsSinceEpoch();
  if (now_ms >= zone_valid_until_ms.load(std::memory_order_acquire)) look_up_zone(now_ms);
  return QDateTime::fromMSecsSinceEpoch(now_ms + zone_offset_ms.load(std::memory_order_relaxed), Qt::UTC);
}

void _forget_local_zone() { zone_valid_until_ms.store(0, std::memory_order_release); }

namespace {

size_t on_header(char* data, size_t size, size_t n, void* user) {
  const size_t len = size * n;
  auto* date = static_cast<std::string*>(user);
  const std::string line(data, len);
  const auto colon = line.find(':');
  if (colon != std::string::npos) {
    std::string name = line.substr(0, colon);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name == "date") {
      std::string value = line.substr(colon + 1);
      const auto a = value.find_first_not_of(" \t");
      const auto b = value.find_last_not_of(" \t\r\n");
      *date = a == std::string::npos ? std::string() : value.substr(a, b - a + 1);
    }
  }
  return len;
}

}  // namespace

QDateTime get_beijing_time() {
  if (!measured.load(std::memory_order_acquire)) return local_wall_naive();
  const QDateTime utc = QDateTime::currentDateTimeUtc();
  const long long us = offset_from_utc_us.load(std::memory_order_relaxed) + BEIJING_UTC_OFFSET_S * 1000000LL;
  // Microseconds are kept to the millisecond QDateTime can hold.
  return utc.addMSecs(us / 1000);
}

QDateTime naive_from_string(const QString& text, const QString& qt_format) {
  QDateTime dt = QDateTime::fromString(text, qt_format);
  if (!dt.isValid()) return {};
  return as_naive(dt);
}

QString network_probe_url() {
  const QString v = py_strip(CONFIG.get_string("network_probe_url"));
  return v.isEmpty() ? service_address("network_probe_url", "https://www.baidu.com") + QLatin1Char('/') : v;
}

std::optional<QDateTime> parse_http_date_beijing(const QString& value) {
  static const QRegularExpression re(
      QStringLiteral("^(Mon|Tue|Wed|Thu|Fri|Sat|Sun), ([0-9]{1,2}) "
                     "(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) ([0-9]{4}) "
                     "([0-9]{1,2}):([0-9]{1,2}):([0-9]{1,2}) GMT$"));
  static const QStringList months = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto m = re.match(value);
  if (!m.hasMatch()) return std::nullopt;
  const QDate d(m.captured(4).toInt(), static_cast<int>(months.indexOf(m.captured(3))) + 1, m.captured(2).toInt());
  const QTime t(m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt());
  if (!d.isValid() || !t.isValid()) return std::nullopt;
  return QDateTime(d, t, Qt::UTC).addSecs(BEIJING_UTC_OFFSET_S);
}

void sync_network_time() {
  try {
    CURL* curl = curl_easy_init();
    if (!curl) throw std::runtime_error("curl_easy_init failed");
    std::string date;
    const std::string url = to_utf8(network_probe_url());
    const long connect_ms = static_cast<long>(timings().clock_connect_timeout.count());
    const long read_ms = static_cast<long>(timings().clock_read_timeout.count());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connect_ms);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, connect_ms + read_ms);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &date);
    const CURLcode rc = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (rc != CURLE_OK) throw std::runtime_error(curl_easy_strerror(rc));
    if (date.empty()) return;
    const auto beijing = parse_http_date_beijing(QString::fromStdString(date));
    if (!beijing) throw std::runtime_error("time data '" + date + "' does not match format '%a, %d %b %Y %H:%M:%S GMT'");
    const QDateTime now_utc = QDateTime::currentDateTimeUtc();
    const QDateTime now_wall = local_wall_naive();
    const QDateTime site_utc = beijing->addSecs(-BEIJING_UTC_OFFSET_S);
    offset_from_utc_us.store(now_utc.msecsTo(site_utc) * 1000LL, std::memory_order_relaxed);
    measured.store(true, std::memory_order_release);
    const double shown = static_cast<double>(now_wall.msecsTo(*beijing)) / 1000.0;
    log_line(QStringLiteral("[时间校准] 北京时间：") + beijing->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
             QStringLiteral("，偏移：") + QString::number(shown, 'f', 2) + QStringLiteral("秒"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[时间校准失败] 自动降级为本地时间：") + error_text(e));
  }
}

namespace {

// Tells the work waiting for the clock check that it has ended.
class ClockCheckNotice : public QObject {
  Q_OBJECT
 Q_SIGNALS:
  void ended();
};

ClockCheckNotice* clock_check_notice() {
  static ClockCheckNotice* notice = new ClockCheckNotice;  // never deleted: waiters may outlive main
  return notice;
}

std::mutex check_lock;
int checks_pending = 0;  // under check_lock

// One pending check: ends it when the last copy goes, after the job or with the timer
// that never fired. That may be inside Qt's own clean-up of the timer, so the waiters are
// told from the notice's thread, and only when no check is pending then.
std::shared_ptr<void> clock_check_ticket() {
  {
    std::lock_guard<std::mutex> g(check_lock);
    ++checks_pending;
  }
  return std::shared_ptr<void>(nullptr, [](void*) {
    {
      std::lock_guard<std::mutex> g(check_lock);
      --checks_pending;
    }
    QMetaObject::invokeMethod(
        clock_check_notice(),
        [] {
          // Under the lock: a waiter that saw a check pending is connected already.
          std::lock_guard<std::mutex> g(check_lock);
          if (checks_pending == 0) Q_EMIT clock_check_notice()->ended();
        },
        Qt::QueuedConnection);
  });
}

}  // namespace

void schedule_clock_check(QObject* owner, std::chrono::milliseconds delay, std::function<void()> job) {
  if (!job) job = sync_network_time;
  clock_check_notice();  // made here, on the scheduling thread, not first by a waiter's
  // A timer of the owner's own: it goes with the owner, and the ticket with it.
  auto* timer = new QTimer(owner);
  timer->setSingleShot(true);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, ticket = clock_check_ticket(), job = std::move(job)]() mutable {
    QThreadPool::globalInstance()->start([ticket = std::move(ticket), job = std::move(job)] { job(); });
    timer->deleteLater();
  });
  timer->start(delay);
}

bool clock_check_pending() {
  std::lock_guard<std::mutex> g(check_lock);
  return checks_pending > 0;
}

bool defer_until_clock_checked(QObject* context, std::function<void()> fn) {
  std::lock_guard<std::mutex> g(check_lock);
  if (checks_pending == 0) return false;
  QObject::connect(clock_check_notice(), &ClockCheckNotice::ended, context, std::move(fn),
                   Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
  return true;
}

void _set_beijing_time_for_tests(const QDateTime& beijing_now) {
  const QDateTime site_utc = QDateTime(beijing_now.date(), beijing_now.time(), Qt::UTC).addSecs(-BEIJING_UTC_OFFSET_S);
  offset_from_utc_us.store(QDateTime::currentDateTimeUtc().msecsTo(site_utc) * 1000LL, std::memory_order_relaxed);
  measured.store(true, std::memory_order_release);
}

void _reset_time_offset() {
  measured.store(false);
  offset_from_utc_us.store(0);
}

}  // namespace vm

#include "clock.moc"
