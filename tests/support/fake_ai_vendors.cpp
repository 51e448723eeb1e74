#include "support/fake_ai_vendors.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

namespace vm::test {

std::string RecordedRequest::header(const std::string& name) const {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

namespace {

bool rule_matches(const std::string& model, const std::string& marker, const RecordedRequest& r) {
  return (model.empty() || model == r.model) && r.prompt.find(marker) != std::string::npos;
}

void read_body(RecordedRequest& r) {
  const auto body = nlohmann::json::parse(r.body, nullptr, false);
  if (!body.is_object()) return;
  if (auto m = body.find("model"); m != body.end() && m->is_string()) r.model = m->get<std::string>();
  auto msgs = body.find("messages");
  if (msgs == body.end() || !msgs->is_array()) return;
  for (const auto& msg : *msgs) {
    if (!msg.is_object()) continue;
    auto c = msg.find("content");
    if (c == msg.end()) continue;
    if (c->is_string()) {
      r.prompt += c->get<std::string>() + "\n";
    } else if (c->is_array()) {
      for (const auto& part : *c)
        if (part.is_object() && part.contains("text") && part["text"].is_string())
          r.prompt += part["text"].get<std::string>() + "\n";
    }
  }
}

}  // namespace

ScriptedReply chat_reply(const std::string& content, const std::string& reasoning, int status) {
  nlohmann::ordered_json msg = {{"role", "assistant"}, {"content", content}};
  if (!reasoning.empty()) msg["reasoning_content"] = reasoning;
  nlohmann::ordered_json body = {{"choices", nlohmann::ordered_json::array({{{"message", msg},
                                                                             {"finish_reason", "stop"}}})}};
  ScriptedReply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

ScriptedReply ended_reply(const std::string& content, const std::string& finish_reason) {
  nlohmann::ordered_json choice = {{"message", {{"role", "assistant"}, {"content", content}}}};
  if (!finish_reason.empty()) choice["finish_reason"] = finish_reason;
  ScriptedReply r;
  r.body = nlohmann::ordered_json{{"choices", nlohmann::ordered_json::array({choice})}}.dump();
  return r;
}

ScriptedReply json_reply(int status, const std::string& body) {
  ScriptedReply r;
  r.status = status;
  r.body = body;
  return r;
}

ScriptedReply sse_reply(const std::vector<std::string>& events, std::chrono::milliseconds gap) {
  ScriptedReply r;
  r.streamed = true;
  r.content_type = "text/event-stream";
  for (const auto& e : events) r.pieces.emplace_back(gap, "data: " + e + "\n\n");
  return r;
}

std::string sse_finish(const std::string& reason) {
  return nlohmann::ordered_json{{"choices", nlohmann::ordered_json::array(
                                                {{{"index", 0}, {"delta", nlohmann::ordered_json::object()},
                                                  {"finish_reason", reason}}})}}
      .dump();
}

FakeVendor::FakeVendor() {
  auto& http = server_.http();
  http.new_task_queue = [] { return new httplib::ThreadPool(40); };
  auto h = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
  http.Post(".*", h);
  http.Get(".*", h);
}

FakeVendor::~FakeVendor() { stop(); }

void FakeVendor::start() { server_.start(); }

void FakeVendor::stop() {
  stopping_ = true;
  release();
  server_.stop();
}

void FakeVendor::push(const std::string& path, ScriptedReply reply) {
  std::lock_guard<std::mutex> g(mutex_);
  queues_[path].push_back(std::move(reply));
}

void FakeVendor::set_default(const std::string& path, ScriptedReply reply) {
  std::lock_guard<std::mutex> g(mutex_);
  defaults_[path] = std::move(reply);
}

FakeVendor::BodyRule& FakeVendor::rule_for(const std::string& model, const std::string& marker) {
  for (auto& r : rules_)
    if (r.model == model && r.marker == marker) return r;
  rules_.push_back(BodyRule{model, marker, {}, false, {}});
  return rules_.back();
}

void FakeVendor::push_for(const std::string& model, const std::string& marker, ScriptedReply reply) {
  std::lock_guard<std::mutex> g(mutex_);
  rule_for(model, marker).queue.push_back(std::move(reply));
}

void FakeVendor::set_default_for(const std::string& model, const std::string& marker, ScriptedReply reply) {
  std::lock_guard<std::mutex> g(mutex_);
  BodyRule& r = rule_for(model, marker);
  r.has_default = true;
  r.fallback = std::move(reply);
}

int FakeVendor::count_for(const std::string& model, const std::string& marker) const {
  std::lock_guard<std::mutex> g(mutex_);
  int n = 0;
  for (const auto& r : log_) n += rule_matches(model, marker, r) ? 1 : 0;
  return n;
}

std::vector<RecordedRequest> FakeVendor::requests(const std::string& path) const {
  std::lock_guard<std::mutex> g(mutex_);
  if (path.empty()) return log_;
  std::vector<RecordedRequest> out;
  for (const auto& r : log_)
    if (r.path == path) out.push_back(r);
  return out;
}

int FakeVendor::count(const std::string& path) const { return int(requests(path).size()); }

void FakeVendor::release() {
  {
    std::lock_guard<std::mutex> g(mutex_);
    released_ = true;
    ++releases_;
  }
  cv_.notify_all();
}

void FakeVendor::hold() {
  std::lock_guard<std::mutex> g(mutex_);
  released_ = false;
}

bool FakeVendor::wait_released(std::chrono::milliseconds) {
  std::unique_lock<std::mutex> lk(mutex_);
  // A release wakes the answers hanging then, even when a hold comes before they wake.
  const unsigned long seen = releases_;
  cv_.wait(lk, [this, seen] { return released_ || releases_ != seen || stopping_.load(); });
  return !stopping_.load();
}

void FakeVendor::handle(const httplib::Request& req, httplib::Response& res) {
  ScriptedReply reply;
  bool found = false;
  {
    std::lock_guard<std::mutex> g(mutex_);
    RecordedRequest rec{req.method, req.path, req.headers, req.body, std::chrono::steady_clock::now(), {}, {}, req.target};
    read_body(rec);
    for (auto& rule : rules_) {
      if (!rule_matches(rule.model, rule.marker, rec)) continue;
      if (!rule.queue.empty()) {
        reply = rule.queue.front();
        rule.queue.pop_front();
        found = true;
      } else if (rule.has_default) {
        reply = rule.fallback;
        found = true;
      }
      if (found) break;
    }
    log_.push_back(std::move(rec));
    auto q = queues_.find(req.path);
    if (!found && q != queues_.end() && !q->second.empty()) {
      reply = q->second.front();
      q->second.pop_front();
      found = true;
    } else if (auto d = defaults_.find(req.path); !found && d != defaults_.end()) {
      reply = d->second;
      found = true;
    }
  }
  if (!found) {
    res.status = 404;
    res.set_content("{\"error\":\"no script\"}", "application/json");
    return;
  }
  if (reply.delay.count() > 0) std::this_thread::sleep_for(reply.delay);
  if (reply.hang && !wait_released(std::chrono::milliseconds(0))) {
    res.status = 500;
    return;
  }
  res.status = reply.status;
  for (const auto& [name, value] : reply.headers) res.set_header(name.c_str(), value);
  if (reply.streamed) {
    auto pieces = reply.pieces;
    const bool cut = reply.cut_after_pieces;
    res.set_chunked_content_provider(reply.content_type, [this, pieces, cut](size_t, httplib::DataSink& sink) {
      for (const auto& [pause, text] : pieces) {
        if (pause.count() > 0) {
          std::unique_lock<std::mutex> lk(mutex_);
          cv_.wait_for(lk, pause, [this] { return stopping_.load(); });
        }
        if (stopping_.load()) break;
        if (!sink.write(text.data(), text.size())) return false;
      }
      if (cut) return false;  // the server drops the connection mid-answer
      sink.done();
      return true;
    });
    return;
  }
  const std::string body = reply.body_fn ? reply.body_fn(req) : reply.body;
  res.set_content(body, reply.content_type);
}

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  const int port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

SilentListener::SilentListener() {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd_, 0);
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  for (int i = 0; i < 3; ++i) {  // fill the queue; later handshakes are dropped
    const int c = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ::connect(c, reinterpret_cast<sockaddr*>(&a), sizeof a);
    fillers_.push_back(c);
  }
}

SilentListener::~SilentListener() {
  for (int c : fillers_) ::close(c);
  ::close(fd_);
}

DroppingAcceptor::DroppingAcceptor(std::chrono::milliseconds hold) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd_, 16);
  socklen_t len = sizeof a;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this, hold] {
    while (!stop_.load()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      ++accepted_;
      char buf[4096];
      pollfd pc{c, POLLIN, 0};
      if (::poll(&pc, 1, 200) > 0) (void)!::read(c, buf, sizeof buf);  // take the request, answer nothing
      for (auto held = std::chrono::milliseconds(0); held < hold && !stop_.load(); held += std::chrono::milliseconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::close(c);
    }
  });
}

DroppingAcceptor::~DroppingAcceptor() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  ::close(fd_);
}

}  // namespace vm::test
