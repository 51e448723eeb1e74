#pragma once
// The HTTP layer of the AI gateway: one libcurl easy handle per request, driven by a
// multi handle of its own so that time-outs and cancellation are checked often.
// No proxy is ever used (environment and system proxies are ignored) and TLS peers are
// always verified. A request that carries an Authorization header goes out only over
// https or to a loopback host.
#include <QString>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vm {

// The cancel flag of one request: any thread sets it, every wait of the gateway that is
// handed it (name lookup, connection, answer, pauses between attempts) ends within a few
// tens of milliseconds once it is set. The caller keeps it alive for the call.
using CancelToken = std::atomic<bool>;
inline bool is_cancelled(const CancelToken* t) { return t && t->load(); }

// The cancel flag of the calling thread: while a scope lives, every request the thread
// sends, and every wait of the gateway on it, also ends once `token` is set, whatever
// flag the request carries itself. Scopes nest; a null token keeps the outer one. A
// thread that works for the scope's owner opens a scope of its own with the same token.
class CancelScope {
 public:
  explicit CancelScope(const CancelToken* token);
  ~CancelScope();
  CancelScope(const CancelScope&) = delete;
  CancelScope& operator=(const CancelScope&) = delete;

 private:
  const CancelToken* previous_;
};
// The calling thread's flag (the innermost scope's), or null.
const CancelToken* thread_cancel_token();
// The flag itself or the calling thread's is set.
inline bool is_cancelled_here(const CancelToken* t) { return is_cancelled(t) || is_cancelled(thread_cancel_token()); }

// Answers are cut off past this size unless a request says otherwise.
inline constexpr std::size_t HTTP_DEFAULT_MAX_BODY = 8u << 20;

struct HttpRequest {
  std::string method = "POST";  // "GET", "HEAD" or "POST"
  QString url;
  std::vector<std::pair<std::string, std::string>> headers;  // in sending order
  std::string body;
  // Bounds the opening of the connection and, separately, every wait for more data.
  std::chrono::milliseconds connect_timeout{45000};
  std::chrono::milliseconds read_timeout{45000};
  // Redirects are not followed unless a cap above zero is given.
  int max_redirects = 0;
  // The body is cut off (error TooLarge) past this many bytes; 0 means no cap.
  std::size_t max_body_bytes = HTTP_DEFAULT_MAX_BODY;
  // Downloads of outside addresses refuse private and loopback peers.
  bool refuse_private_peers = false;
  // When set, the body is handed over piece by piece (with the answer's status) instead
  // of being collected; returning false ends the transfer (error Cancelled).
  std::function<bool(int status, const char* data, std::size_t len)> on_data;
  // Polled while the transfer runs (the name lookup included); true ends it at once
  // (error Cancelled).
  const CancelToken* cancel = nullptr;
  // When set, asked on the calling thread as often as the cancel flag (at least every
  // 20 ms while the transfer runs); false ends it as the flag does. Must not throw.
  std::function<bool()> keep_going;
};

struct HttpResponse {
  enum class Error {
    None,
    Connect,    // no connection: refused, unresolvable, TLS failure, connect time-out,
                // or the connection dropped before any answer came
    Timeout,    // a wait for more data took longer than the read time-out
    Cancelled,  // the caller's cancel flag or data callback ended it
    TooLarge,   // the body passed its cap
    Refused,    // the request itself was not allowed (scheme, key over plain http, peer)
    Other,      // any other transport failure (a read failing mid-answer included)
  };
  int status = 0;  // 0 when no status line came
  std::string body;
  std::string content_type;
  Error error = Error::None;
  std::string error_text;  // never holds a header value

  bool ok() const { return error == Error::None; }
  // A short name of the failure's kind, for log lines.
  const char* error_kind_name() const {
    switch (error) {
      case Error::None: return "None";
      case Error::Connect: return "ConnectionError";
      case Error::Timeout: return "ReadTimeout";
      case Error::Cancelled: return "Cancelled";
      case Error::TooLarge: return "TooLarge";
      case Error::Refused: return "Refused";
      case Error::Other: break;
    }
    return "TransferError";
  }
};

HttpResponse http_send(const HttpRequest& req);

// A loopback host: "localhost", 127.0.0.0/8 or ::1.
bool is_loopback_host(const QString& host);

// Tests serve downloads from 127.0.0.1; the program never sets this.
void set_loopback_downloads_allowed(bool allowed);
bool loopback_downloads_allowed();

// Standard headers of the vendors' JSON requests; the key is trimmed of white space.
// A key with a control character inside still goes in: http_send refuses the request.
std::vector<std::pair<std::string, std::string>> bearer_json_headers(const QString& key);

// The name lookup of a request: the addresses of a host as numeric text, or an error.
// It runs on a thread of its own that the request never waits for past its connect
// time-out or its cancel flag, so a lookup that hangs cannot hold the caller.
struct NameLookup {
  std::vector<std::string> addresses;
  std::string error;  // set when there are no addresses
};
using NameResolver = std::function<NameLookup(const std::string& host)>;
// Tests: replaces the system's resolver; nullptr restores it.
void set_name_resolver(NameResolver resolver);

// Whether a TCP connection to `host` and `port` opens within `timeout`, the name lookup
// included (the lookup of a request, so a hung name server holds no one past it); the
// connection is closed at once and nothing is sent. Ends, false, once `cancel` or the
// calling thread's flag is set.
bool tcp_connects(const QString& host, int port, std::chrono::milliseconds timeout,
                  const CancelToken* cancel = nullptr);

// A private, loopback or otherwise non-public address, given as numeric text.
bool is_private_address(const std::string& address);

}  // namespace vm
