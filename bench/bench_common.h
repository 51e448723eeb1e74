#pragma once
// Helpers of the benchmark programs: the summary figures and a loopback fake.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/config_store.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vm::bench {

// A benchmark that sets no service address of its own reaches no real host: port 9 on
// loopback refuses at once.
inline const bool services_closed = [] {
  _send_unset_service_addresses_to(QStringLiteral("http://127.0.0.1:9"));
  return true;
}();

// Prints "FIGURE name: value unit" and appends "name: value unit" to the run's summary.
inline void figure(const char* name, double value, const char* unit) {
  std::printf("FIGURE %s: %.3f %s\n", name, value, unit);
  if (const char* path = std::getenv("VM_BENCH_SUMMARY")) {
    std::ofstream out(path, std::ios::app);
    char line[256];
    std::snprintf(line, sizeof line, "%s: %.3f %s\n", name, value, unit);
    out << line;
  }
}

// The median wall time of `runs` calls of `f`, in milliseconds.
template <typename F>
double median_ms(F f, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    f();
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The calling thread's processor time in milliseconds: for work that runs on the calling
// thread alone, steadier than wall time on a shared machine.
inline double thread_ms() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The calling thread's processor time that one call of `f` takes, in milliseconds.
template <typename F>
double thread_ms_of(F f) {
  const double start = thread_ms();
  f();
  return thread_ms() - start;
}

// A value of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), -1 when missing.
inline long status_kib(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::strlen(key)));
  return -1;
}

// The peak resident memory that `f` adds, in bytes, measured in a child process so that
// nothing the benchmark did before is counted or reused.
template <typename F>
double child_peak_rss_bytes(F f) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    malloc_trim(0);
    const long before = status_kib("VmRSS:");
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    f();
    const double peak = double(status_kib("VmHWM:") - before) * 1024.0;
    (void)!write(fds[1], &peak, sizeof peak);
    _exit(0);
  }
  double peak = -1;
  (void)!read(fds[0], &peak, sizeof peak);
  waitpid(pid, nullptr, 0);
  close(fds[0]);
  close(fds[1]);
  return peak;
}

// A figure beside its floor, in turns, so a change of the machine's load touches both
// alike: `rounds` rounds of one call of each, the order swapped every other round; the
// medians of each side in milliseconds and the median of the rounds' ratios. `reset`
// runs untimed after each call (a clean-up both sides need).
struct Paired {
  double figure_ms = 0, floor_ms = 0, ratio = 0;
};
template <typename F, typename G, typename R = void (*)()>
Paired paired_ms(F&& figure, G&& floor, int rounds, R reset = [] {}) {
  std::vector<double> a, b, r;
  auto time = [&reset](auto& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    reset();
    return ms;
  };
  for (int i = 0; i < rounds; ++i) {
    double x, y;
    if (i % 2 == 0) {
      x = time(figure);
      y = time(floor);
    } else {
      y = time(floor);
      x = time(figure);
    }
    a.push_back(x);
    b.push_back(y);
    r.push_back(y > 0 ? x / y : 0.0);
  }
  auto median = [](std::vector<double>& v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  return {median(a), median(b), median(r)};
}

// Keeps each benchmark's real time per iteration (in its own unit) for the summary.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Iteration) times[r.benchmark_name()] = r.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

struct LoopbackFake {
  httplib::Server server;
  std::thread thread;
  int port = 0;
  void start() {
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    port = server.bind_to_any_port("127.0.0.1");
    thread = std::thread([this] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~LoopbackFake() {
    server.stop();
    if (thread.joinable()) thread.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

}  // namespace vm::bench
