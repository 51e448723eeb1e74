/*
 * Runs an HTTP server on a free loopback port in its own thread; start returns once it is running,
 * and stop joins the thread.
 */
#include "support/loopback_server.h"

#include <chrono>

namespace vm::test {

LoopbackServer::LoopbackServer() = default;

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::start() {
  port_ = server_.bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void LoopbackServer::stop() {
  // Not joinable before start or after a stop, so the destructor may stop again.
  if (thread_.joinable()) {
    server_.stop();
    thread_.join();
  }
}

QString LoopbackServer::base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

}  // namespace vm::test
