#pragma once
// Helpers of the benchmark programs: the summary figures and a loopback fake.
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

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
