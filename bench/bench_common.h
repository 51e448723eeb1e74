#pragma once
// Helpers of the benchmark programs: the summary figures and a loopback fake.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace vm::bench {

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
