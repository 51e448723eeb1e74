#pragma once
// A small HTTP server on 127.0.0.1 for tests; fake outside services build on it.
#include <httplib.h>

#include <QString>
#include <memory>
#include <thread>

namespace vm::test {

class LoopbackServer {
 public:
  LoopbackServer();
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Register handlers before `start`.
  httplib::Server& http() { return server_; }
  // Binds a free port on 127.0.0.1 and serves in a thread of its own.
  void start();
  void stop();
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  QString base_url() const;

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
};

}  // namespace vm::test
