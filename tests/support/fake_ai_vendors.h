#pragma once
// Fake AI vendors on 127.0.0.1: every request is recorded, every answer comes from a
// script (status, body, delays, streamed pieces, a hang until released). Beside them, a
// closed port ("connection refused") and an acceptor that drops every connection before
// answering.
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/loopback_server.h"

namespace vm::test {

struct RecordedRequest {
  std::string method;
  std::string path;
  httplib::Headers headers;
  std::string body;
  std::chrono::steady_clock::time_point at;
  // From a JSON body: its `model` and the text of its messages (string contents and
  // text parts, joined by line breaks); empty for other bodies.
  std::string model;
  std::string prompt;
  std::string target;  // the request line's address as it was sent (not decoded)

  std::string header(const std::string& name) const;
};

struct ScriptedReply {
  int status = 200;
  std::string body;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers
  std::chrono::milliseconds delay{0};  // before the answer starts
  bool hang = false;                   // answer only after `release()` (or never, if stopped)
  // Streamed answer: each piece is written after its pause, as one chunk.
  std::vector<std::pair<std::chrono::milliseconds, std::string>> pieces;
  bool streamed = false;
  // The streamed answer breaks off after its pieces: the connection closes without the
  // stream's proper end.
  bool cut_after_pieces = false;
  // Built per request (takes precedence over `body`).
  std::function<std::string(const httplib::Request&)> body_fn;
};

// Shorthands for the common answers.
ScriptedReply chat_reply(const std::string& content, const std::string& reasoning = {}, int status = 200);
// A one-piece answer that the vendor ended with this finish reason; an empty one names none.
ScriptedReply ended_reply(const std::string& content, const std::string& finish_reason);
ScriptedReply json_reply(int status, const std::string& body);
// A streamed event list: each text is sent as "data: <text>\n\n".
ScriptedReply sse_reply(const std::vector<std::string>& events, std::chrono::milliseconds gap = {});
// The stream event that ends an answer with this finish reason, as a vendor sends it
// before its end marker.
std::string sse_finish(const std::string& reason = "stop");

class FakeVendor {
 public:
  FakeVendor();
  ~FakeVendor();

  void start();
  void stop();
  QString base_url() const { return server_.base_url(); }
  int port() const { return server_.port(); }

  // Answers are taken from the path's queue; an empty queue gives the path's default,
  // and a path without a default answers 404.
  void push(const std::string& path, ScriptedReply reply);
  void set_default(const std::string& path, ScriptedReply reply);

  // Answers by request body, tried before the path queues: the first rule whose model
  // equals the body's `model` (an empty model: any) and whose marker occurs in the text
  // of its messages answers from its own queue, then from its default.
  void push_for(const std::string& model, const std::string& marker, ScriptedReply reply);
  void set_default_for(const std::string& model, const std::string& marker, ScriptedReply reply);

  std::vector<RecordedRequest> requests(const std::string& path = {}) const;
  int count(const std::string& path = {}) const;
  // Requests with this model (empty: any) whose message text holds the marker.
  int count_for(const std::string& model, const std::string& marker) const;
  // Wakes every hanging answer; later ones answer at once, until `hold()`.
  void release();
  // Hanging answers wait again, for the next `release()`.
  void hold();

 private:
  void handle(const httplib::Request& req, httplib::Response& res);
  bool wait_released(std::chrono::milliseconds extra);

  LoopbackServer server_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool released_ = false;
  unsigned long releases_ = 0;
  std::atomic<bool> stopping_{false};
  std::map<std::string, std::deque<ScriptedReply>> queues_;
  std::map<std::string, ScriptedReply> defaults_;
  struct BodyRule {
    std::string model, marker;
    std::deque<ScriptedReply> queue;
    bool has_default = false;
    ScriptedReply fallback;
  };
  BodyRule& rule_for(const std::string& model, const std::string& marker);
  std::vector<BodyRule> rules_;
  std::vector<RecordedRequest> log_;
};

// A port on 127.0.0.1 that nothing listens on.
int closed_port();

// A listener on 127.0.0.1 whose accept queue is full: a connection to it never opens.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  int port() const { return port_; }
  QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// Accepts connections on 127.0.0.1 and closes each before any answer: at once, or after
// holding it silent for `hold` (a peer that never completes a handshake).
class DroppingAcceptor {
 public:
  explicit DroppingAcceptor(std::chrono::milliseconds hold = std::chrono::milliseconds(0));
  ~DroppingAcceptor();
  int port() const { return port_; }
  QString base_url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port_); }
  int accepted() const { return accepted_.load(); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;
};

}  // namespace vm::test
