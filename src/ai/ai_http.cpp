/*
 * Performs one blocking HTTP request with curl, and separately tests whether a TCP port accepts a
 * connection. A request is vetted first (cancel flags, address, headers), its host name is
 * resolved on a helper thread, and curl then receives the addresses found instead of the bare
 * name. Curl runs on the caller's thread in a polling loop, and its callbacks share a Transfer on
 * that thread's stack, where they note why they stopped. After the loop these notes, the loop's
 * own time-outs and curl's result code are folded into one error kind. Concurrent requests have
 * their own curl handles and share the resolver, the loopback switch and curl's one-time setup.
 */
#include "ai/ai_http.h"

#include <curl/curl.h>

#include <QUrl>
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace vm {
namespace {

using Clock = std::chrono::steady_clock;

// Read at each address check, on whichever thread runs the request, hence atomic. It matters to
// requests that refuse private peers; the others connect to loopback regardless.
std::atomic<bool> g_loopback_downloads{false};

// Must run before the first curl handle is made. Threads arriving together wait in call_once until
// the one initialisation has finished.
void ensure_curl_global() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// What our own callbacks decided, so the curl error can be read in its light.
enum class Stop { None, Cancelled, TooLarge };

// The request's own cancel flag, the calling thread's and the request's own question.
struct Cancels {
  const CancelToken* own = nullptr;
  const CancelToken* thread = nullptr;
  const std::function<bool()>* keep_going = nullptr;
  // True as soon as one of the three sources asks to stop; null pointers and an empty function
  // count as no objection. It is asked on the requesting thread about every 20 ms and for each
  // body piece, so keep_going has to answer quickly.
  bool operator()() const {
    return is_cancelled(own) || is_cancelled(thread) || (keep_going && *keep_going && !(*keep_going)());
  }
};

// Set by CancelScope, so code deep in a call can be cancelled without passing a token down. A
// thread started inside the scope does not inherit it.
thread_local const CancelToken* t_thread_cancel = nullptr;

// Handed to curl as the callbacks' user data. It borrows the request and the response, so all
// three must outlive the easy handle.
struct Transfer {
  CURL* easy = nullptr;
  const HttpRequest* req = nullptr;
  Cancels cancelled;
  HttpResponse* resp = nullptr;
  Stop stop = Stop::None;
  int refused_peers = 0;  // candidate addresses the private-peer rule skipped
  // Tells a connection that broke before any answer from one that broke in the middle of it.
  bool got_header_bytes = false;
  // Time of the latest header, body piece or upload progress; the read time-out counts from here.
  Clock::time_point last_data;
};

bool is_private_v4(uint32_t a) {  // a in host order
  const uint8_t b0 = a >> 24, b1 = (a >> 16) & 0xff, b2 = (a >> 8) & 0xff;
  // The masks select ranges: second octets 16 to 31 give 16 under 0xf0 while 32 gives 32; 64 to
  // 127 give 64 under 0xc0; 18 and 19 give 18 under 0xfe. First octets from 224 up cover
  // multicast, reserved and broadcast. Loopback counts as private here, so callers that may allow
  // it must test for it first.
  return b0 == 10 || b0 == 127 || b0 == 0 || (b0 == 172 && (b1 & 0xf0) == 16) || (b0 == 192 && b1 == 168) ||
         (b0 == 169 && b1 == 254) || (b0 == 100 && (b1 & 0xc0) == 64) || b0 >= 224 ||
         (b0 == 192 && b1 == 0 && b2 == 0) ||  // IETF protocol assignments
         (b0 == 198 && (b1 & 0xfe) == 18);     // benchmarking
}

// Each byte is widened before the shift, since a byte of 128 or more shifted by 24 would not fit a
// signed int. Bytes 10, 0, 0, 1 give 0x0a000001, the host order is_private_v4 expects.
uint32_t v4_at(const uint8_t* b) { return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3]; }

bool is_loopback_v4(uint32_t a) { return (a >> 24) == 127; }

// Decides whether a resolved peer may be connected to by a download.
bool peer_allowed(const struct sockaddr* sa, bool allow_loop) {
  if (sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    const uint32_t a = ntohl(in->sin_addr.s_addr);
    // Has to come before the private test, which would refuse loopback whatever allow_loop says.
    if (is_loopback_v4(a)) return allow_loop;
    return !is_private_v4(a);
  }
  if (sa->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
    const uint8_t* b = in6->sin6_addr.s6_addr;
    if (IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr)) return allow_loop;
    // A mapped address leads to an IPv4 host, so its last four bytes are judged by the IPv4 rules.
    // Without this step a private IPv4 address in mapped form would reach the final return true.
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      const uint32_t a = v4_at(b + 12);
      if (is_loopback_v4(a)) return allow_loop;
      return !is_private_v4(a);
    }
    static const uint8_t nat64[12] = {0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0};
    // A NAT64 address also carries its IPv4 target in the last four bytes. Loopback in this form
    // is refused even with allow_loop, because is_private_v4 counts it as private.
    if (std::memcmp(b, nat64, sizeof nat64) == 0) return !is_private_v4(v4_at(b + 12));  // 64:ff9b::/96
    if (IN6_IS_ADDR_UNSPECIFIED(&in6->sin6_addr)) return false;
    // The mask drops the lowest bit, so first bytes 0xfc and 0xfd both match.
    if ((b[0] & 0xfe) == 0xfc) return false;                 // unique local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return false;  // link local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return false;  // site local (fec0::/10)
    if (b[0] == 0xff) return false;                           // multicast
    return true;
  }
  return false;
}

// Curl calls this for each address it is about to try, including those of a redirect's new host,
// which http_send has not looked up or filtered. It judges the very address the socket would
// connect to.
curl_socket_t open_socket(void* clientp, curlsocktype, struct curl_sockaddr* addr) {
  auto* t = static_cast<Transfer*>(clientp);
  // A refused candidate is skipped; the next one may still connect.
  if (t->req->refuse_private_peers && !peer_allowed(&addr->addr, g_loopback_downloads.load())) {
    ++t->refused_peers;
    return CURL_SOCKET_BAD;
  }
  return ::socket(addr->family, addr->socktype, addr->protocol);
}

// Returning anything but n makes curl abort with a general write error, so the reason is put in
// stop first and http_send reads it from there.
size_t on_body(char* ptr, size_t size, size_t nmemb, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  const size_t n = size * nmemb;
  t->last_data = Clock::now();
  if (t->cancelled()) {
    t->stop = Stop::Cancelled;
    return CURL_WRITEFUNC_ERROR;
  }
  // With a data callback the body goes straight to the caller: resp->body stays empty and
  // max_body_bytes does not apply. The status comes with every piece, so the receiver can tell an
  // error body from an answer. A false return is reported as a cancellation.
  if (t->req->on_data) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    if (!t->req->on_data(int(status), ptr, n)) {
      t->stop = Stop::Cancelled;
      return CURL_WRITEFUNC_ERROR;
    }
    return n;
  }
  // Checked before appending, so the kept body never exceeds the limit. With a limit of 100 and 90
  // bytes held, a piece of 10 is taken and one of 11 ends the transfer with 90 kept. Zero means no
  // limit.
  if (t->req->max_body_bytes && t->resp->body.size() + n > t->req->max_body_bytes) {
    t->stop = Stop::TooLarge;
    return CURL_WRITEFUNC_ERROR;
  }
  t->resp->body.append(ptr, n);
  return n;
}

// The header text is not kept; its arrival alone proves that an answer has begun and restarts the
// read time-out.
size_t on_header(char*, size_t size, size_t nmemb, void* userdata) {
  auto* t = static_cast<Transfer*>(userdata);
  t->got_header_bytes = true;
  t->last_data = Clock::now();
  return size * nmemb;
}

// Result codes reported as a connection error. TLS and certificate failures belong here, as does a
// server that closed without sending anything.
bool is_connect_failure(CURLcode rc) {
  switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_GOT_NOTHING:
      return true;
    default:
      return false;
  }
}

// Blocks for as long as the system resolver takes, which is why look_up runs it on its own thread.
// An empty address list comes with an error text.
NameLookup system_lookup(const std::string& host) {
  NameLookup out;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &res);
  if (rc != 0) {
    out.error = ::gai_strerror(rc);
    return out;
  }
  for (addrinfo* ai = res; ai; ai = ai->ai_next) {
    char buf[INET6_ADDRSTRLEN] = {};
    // The pointer is formed before the family is checked; the test below keeps inet_ntop from
    // reading an address of any other family.
    const void* src = ai->ai_family == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr)
                                               : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(ai->ai_addr)->sin6_addr);
    if ((ai->ai_family == AF_INET || ai->ai_family == AF_INET6) && ::inet_ntop(ai->ai_family, src, buf, sizeof buf)) {
      const std::string a(buf);
      // Duplicates are dropped at their later places, so the resolver's order of preference is
      // kept.
      if (std::find(out.addresses.begin(), out.addresses.end(), a) == out.addresses.end()) out.addresses.push_back(a);
    }
  }
  ::freeaddrinfo(res);
  if (out.addresses.empty()) out.error = "no address";
  return out;
}

std::mutex g_resolver_mutex;
NameResolver g_resolver;  // guarded by g_resolver_mutex; empty: the system's

// Returns a copy, so the lock is not held during a lookup and replacing the resolver does not
// disturb lookups already started.
NameResolver current_resolver() {
  std::lock_guard<std::mutex> g(g_resolver_mutex);
  return g_resolver ? g_resolver : NameResolver(system_lookup);
}

// The lookup runs on a detached thread; the caller waits only until `deadline` or its
// cancel flag. A lookup still hanging then finishes on its own and is thrown away.
// It is not registered with the close's stoppable work: it cannot be interrupted, so a
// stop would not shorten it; it touches only its own copy of the resolver and the shared
// result, never the database, the settings or a file, so nothing is lost when the program
// ends while it still waits on the system's resolver. Waiting for it would only spend the
// close's bound on a hung name server.
struct LookupWait {
  // Done means the resolver returned, even without an address; the caller must check the list.
  // NoThread means the helper thread could not be started.
  enum class End { Done, TimedOut, Cancelled, NoThread };
  End end = End::Done;
  NameLookup result;
};

LookupWait look_up(const std::string& host, Clock::time_point deadline, const Cancels& cancelled) {
  // Owned jointly by the waiting caller and the lookup thread, and freed by whichever finishes
  // last. On the caller's stack it would be gone when a late lookup writes its result.
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    NameLookup result;
  };
  auto shared = std::make_shared<Shared>();
  LookupWait out;
  try {
    std::thread([shared, host, resolver = current_resolver()] {
      NameLookup r;
      // An exception leaving a detached thread would end the program; here it becomes a result
      // without addresses.
      try {
        r = resolver(host);
      } catch (...) {
        r.error = "lookup failed";
      }
      std::lock_guard<std::mutex> g(shared->m);
      shared->result = std::move(r);
      shared->done = true;
      shared->cv.notify_all();
    }).detach();
  } catch (const std::exception&) {
    out.end = LookupWait::End::NoThread;
    return out;
  }
  std::unique_lock<std::mutex> lk(shared->m);
  // A finished result is noticed before the cancel flag and the deadline, so an answer that is
  // already there wins over a time-out.
  while (!shared->done) {
    if (cancelled()) {
      out.end = LookupWait::End::Cancelled;
      return out;
    }
    const auto now = Clock::now();
    if (now >= deadline) {
      out.end = LookupWait::End::TimedOut;
      return out;
    }
    // A cancel flag does not wake the condition variable, so the wait is cut into slices of 20 ms.
    // With 5 ms left before the deadline the slice is 5 ms.
    shared->cv.wait_until(lk, std::min(deadline, now + std::chrono::milliseconds(20)));
  }
  out.result = std::move(shared->result);
  return out;
}

// Text that is not a numeric address is refused. The family is filled in after parsing because
// peer_allowed chooses its rules by it.
bool address_allowed(const std::string& a, bool allow_loop) {
  sockaddr_storage ss{};
  if (::inet_pton(AF_INET, a.c_str(), &reinterpret_cast<sockaddr_in*>(&ss)->sin_addr) == 1) {
    ss.ss_family = AF_INET;
  } else if (::inet_pton(AF_INET6, a.c_str(), &reinterpret_cast<sockaddr_in6*>(&ss)->sin6_addr) == 1) {
    ss.ss_family = AF_INET6;
  } else {
    return false;
  }
  return peer_allowed(reinterpret_cast<const sockaddr*>(&ss), allow_loop);
}

bool is_ip_literal(const std::string& host) {
  in6_addr a6{};
  in_addr a4{};
  return ::inet_pton(AF_INET, host.c_str(), &a4) == 1 || ::inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// A header value the request may carry: no control character (CR and LF would start
// headers of their own).
bool header_value_clean(const std::string& v) {
  return std::none_of(v.begin(), v.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    // The value is compared unsigned: where char is signed, a UTF-8 byte of 0x80 or more would be
    // negative and pass for a control character. Tab is allowed.
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

}  // namespace

// Takes effect for lookups started afterwards; an empty function brings back the system's
// resolver.
void set_name_resolver(NameResolver resolver) {
  std::lock_guard<std::mutex> g(g_resolver_mutex);
  g_resolver = std::move(resolver);
}

// Loopback counts as private here whatever the download switch says, and so does text that is no
// numeric address, such as a host name.
bool is_private_address(const std::string& address) { return !address_allowed(address, false); }

// Judges the text alone, without a lookup: a name that merely resolves to loopback gives false.
// Every IPv4 address with first octet 127 gives true.
bool is_loopback_host(const QString& host) {
  const QString h = host.toLower();
  if (h == QLatin1String("localhost") || h == QLatin1String("::1") || h == QLatin1String("[::1]")) return true;
  in_addr a{};
  if (inet_pton(AF_INET, h.toLatin1().constData(), &a) == 1) return is_loopback_v4(ntohl(a.s_addr));
  return false;
}

void set_loopback_downloads_allowed(bool allowed) { g_loopback_downloads = allowed; }
bool loopback_downloads_allowed() { return g_loopback_downloads.load(); }

std::vector<std::pair<std::string, std::string>> bearer_json_headers(const QString& key) {
  // Trimming matters because a line break left at the end of a key would make http_send refuse the
  // header.
  return {{"Authorization", "Bearer " + key.trimmed().toStdString()}, {"Content-Type", "application/json"}};
}

CancelScope::CancelScope(const CancelToken* token) : previous_(t_thread_cancel) {
  // A null token leaves the surrounding scope's token in force instead of clearing it.
  if (token) t_thread_cancel = token;
}

// Restores what the constructor found, so nested scopes have to end in reverse order on the thread
// that opened them. The token must outlive its scope.
CancelScope::~CancelScope() { t_thread_cancel = previous_; }

const CancelToken* thread_cancel_token() { return t_thread_cancel; }

// Blocks until the transfer ends, fails or is stopped, and reports these failures in resp.error.
// An HTTP status such as 404 is not an error here: the transfer succeeded and the caller has to
// look at resp.status.
HttpResponse http_send(const HttpRequest& req) {
  HttpResponse resp;
  const Cancels stop_asked{req.cancel, t_thread_cancel, &req.keep_going};
  if (stop_asked()) {
    resp.error = HttpResponse::Error::Cancelled;
    resp.error_text = "transfer cancelled";
    return resp;
  }
  const QUrl url(req.url);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
      url.host().isEmpty()) {
    resp.error = HttpResponse::Error::Refused;
    resp.error_text = "unsupported address";
    return resp;
  }
  // Header names are case-insensitive, so "authorization" is recognised too. Plain http with a key
  // is let through for loopback hosts only.
  const bool carries_key = std::any_of(req.headers.begin(), req.headers.end(), [](const auto& h) {
    return QString::fromStdString(h.first).compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0;
  });
  if (carries_key && scheme == QLatin1String("http") && !is_loopback_host(url.host())) {
    resp.error = HttpResponse::Error::Refused;
    resp.error_text = "refusing to send an API key over plain http";
    return resp;
  }
  for (const auto& [name, value] : req.headers) {
    if (!header_value_clean(name) || !header_value_clean(value)) {
      // The value is never repeated: it may be a key.
      resp.error = HttpResponse::Error::Refused;
      resp.error_text = "refusing a header with a control character (" + name + ")";
      return resp;
    }
  }
  const auto started = Clock::now();
  // One deadline covers the name lookup and the connection: with a time-out of 10 s, a lookup of 3
  // s leaves curl 7 s.
  const auto connect_deadline = started + req.connect_timeout;

  // The name lookup, bounded by the connect time-out and the cancel flag. curl is then
  // handed the addresses, so it never looks the name up itself.
  const std::string host = url.host(QUrl::FullyEncoded).toStdString();
  const int port = url.port(scheme == QLatin1String("https") ? 443 : 80);
  std::string resolve_entry;
  // A numeric host needs no lookup; for it the private-peer rule is applied in open_socket alone.
  if (!is_ip_literal(host)) {
    LookupWait lw = look_up(host, connect_deadline, stop_asked);
    using End = LookupWait::End;
    if (lw.end == End::Cancelled) {
      resp.error = HttpResponse::Error::Cancelled;
      resp.error_text = "transfer cancelled";
      return resp;
    }
    if (lw.end == End::TimedOut) {
      resp.error = HttpResponse::Error::Connect;
      resp.error_text = "Connection error: name lookup timed out";
      return resp;
    }
    if (lw.end == End::Done) {
      if (lw.result.addresses.empty()) {
        resp.error = HttpResponse::Error::Connect;
        resp.error_text = "Connection error: Couldn't resolve host name (" + lw.result.error + ")";
        return resp;
      }
      std::vector<std::string> usable;
      for (const std::string& a : lw.result.addresses)
        if (!req.refuse_private_peers || address_allowed(a, g_loopback_downloads.load())) usable.push_back(a);
      // A name with both private and public addresses goes on with the public ones; the request is
      // refused here when none is left.
      if (usable.empty()) {
        resp.error = HttpResponse::Error::Refused;
        resp.error_text = "refusing to connect to a private address";
        return resp;
      }
      // Curl's form is host:port:address,address, with IPv6 addresses in brackets because of their
      // colons. The entry holds for this host and port alone, so a redirect elsewhere makes curl
      // do its own lookup.
      resolve_entry = host + ":" + std::to_string(port) + ":";
      for (size_t i = 0; i < usable.size(); ++i) {
        if (i) resolve_entry += ",";
        resolve_entry += usable[i].find(':') != std::string::npos ? "[" + usable[i] + "]" : usable[i];
      }
    }
    // NoThread: curl looks the name up itself.
  }

  ensure_curl_global();
  CURL* e = curl_easy_init();
  CURLM* m = curl_multi_init();
  if (!e || !m) {
    if (e) curl_easy_cleanup(e);
    if (m) curl_multi_cleanup(m);
    resp.error = HttpResponse::Error::Other;
    resp.error_text = "cannot start a transfer";
    return resp;
  }

  Transfer t;
  t.easy = e;
  t.req = &req;
  t.cancelled = stop_asked;
  t.resp = &resp;
  // Gives the read time-out a starting point before any byte has arrived.
  t.last_data = Clock::now();

  // The encoded form: spaces and non-ASCII paths as %XX, the host in its ASCII form.
  const std::string url_text = url.toEncoded().toStdString();
  curl_easy_setopt(e, CURLOPT_URL, url_text.c_str());
  // Keeps curl from using signals for its time-outs, which would affect the whole process while
  // other threads are running.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
  // A name lookup of curl's own (after a redirect) is not waited for at the end.
  curl_easy_setopt(e, CURLOPT_QUICK_EXIT, 1L);
#endif
  // Curl keeps a pointer to this list, as it does to the header list, so both are freed after the
  // easy handle.
  curl_slist* resolve = nullptr;
  if (!resolve_entry.empty()) {
    resolve = curl_slist_append(resolve, resolve_entry.c_str());
    curl_easy_setopt(e, CURLOPT_RESOLVE, resolve);
  }
  // The empty string also switches off proxies named in the environment. Through a proxy,
  // open_socket would be judging the proxy's address instead of the target's.
  curl_easy_setopt(e, CURLOPT_PROXY, "");
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  const auto connect_left =
      std::chrono::duration_cast<std::chrono::milliseconds>(connect_deadline - Clock::now()).count();
  // At least 1 ms, because curl reads 0 as its default of 300 seconds, not as time used up.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, long(std::max<long long>(1, connect_left)));
  // With no redirects allowed, a 3xx answer is returned to the caller as it came.
  if (req.max_redirects > 0) {
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, long(req.max_redirects));
  }
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);

  if (req.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else if (req.method == "GET") {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // Curl does not copy the body, so req must stay unchanged until the transfer ends. The
    // explicit size lets a body with zero bytes go out whole.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req.body.size()));
  }
  curl_slist* hdrs = nullptr;
  for (const auto& [name, value] : req.headers) hdrs = curl_slist_append(hdrs, (name + ": " + value).c_str());
  // The empty value removes curl's own "Expect: 100-continue", with which a larger upload would
  // first wait for the server's consent.
  hdrs = curl_slist_append(hdrs, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, hdrs);

  curl_multi_add_handle(m, e);
  bool connected = false;
  Clock::time_point connected_at;
  bool idle_timeout = false;
  bool connect_timeout = false;
  bool cancelled = false;
  int running = 1;
  curl_off_t uploaded = 0;
  // Each pass lets curl work, then checks cancellation and both time-outs, then waits briefly.
  // Leaving through one of these checks yields no completion message, so finished stays false
  // below.
  while (true) {
    if (curl_multi_perform(m, &running) != CURLM_OK) break;
    if (!running) break;
    const auto now = Clock::now();
    // A request body still going out is progress, not a wait for the answer.
    curl_off_t up = 0;
    if (curl_easy_getinfo(e, CURLINFO_SIZE_UPLOAD_T, &up) == CURLE_OK && up > uploaded) {
      uploaded = up;
      t.last_data = now;
    }
    if (t.cancelled()) {
      cancelled = true;
      break;
    }
    if (!connected) {
      curl_off_t ct = 0;
      curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &ct);
      // Curl reports a connect time of 0 until the TCP connection stands. The TLS handshake comes
      // after it and therefore already counts towards the read time-out.
      if (ct > 0 || t.got_header_bytes) {
        connected = true;
        connected_at = now;
      }
    }
    // This bounds silence, not the total duration, so a long stream may run on. The later of the
    // two times is used because last_data is set before connecting: connected after 8 s with a
    // read time-out of 10 s, the limit falls at 18 s, not at 10.
    if (connected && now - std::max(connected_at, t.last_data) > req.read_timeout) {
      idle_timeout = true;
      break;
    }
    // curl bounds the connection itself; this holds whatever its own waits do.
    if (!connected && now > connect_deadline + std::chrono::milliseconds(50)) {
      connect_timeout = true;
      break;
    }
    // Returns early on socket activity; otherwise the 20 ms bound how late a cancel or a time-out
    // is noticed.
    curl_multi_poll(m, nullptr, 0, 20, nullptr);
  }

  CURLcode rc = CURLE_OK;
  bool finished = false;
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
      rc = msg->data.result;
      finished = true;
    }
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // Stays 0 when no answer came, and is filled in for failed transfers too.
  resp.status = int(status);
  char* ctype = nullptr;
  // The text belongs to the easy handle, so it is copied before the cleanup.
  if (curl_easy_getinfo(e, CURLINFO_CONTENT_TYPE, &ctype) == CURLE_OK && ctype) resp.content_type = ctype;

  using E = HttpResponse::Error;
  // The reasons found by the loop and the callbacks come before curl's code, because a transfer
  // stopped by a callback looks to curl like a mere write error. Cancellation outranks the
  // time-outs.
  if (cancelled || t.stop == Stop::Cancelled) {
    resp.error = E::Cancelled;
    resp.error_text = "transfer cancelled";
  } else if (idle_timeout) {
    resp.error = E::Timeout;
    resp.error_text = "Read timed out";
  } else if (connect_timeout) {
    resp.error = E::Connect;
    resp.error_text = "Connection timed out";
  } else if (t.stop == Stop::TooLarge) {
    resp.error = E::TooLarge;
    resp.error_text = "answer too large";
  } else if (finished && rc != CURLE_OK && t.refused_peers > 0 && !connected && is_connect_failure(rc)) {
    // Only when no allowed address connected is the download refused.
    resp.error = E::Refused;
    resp.error_text = "refusing to connect to a private address";
  } else if (!finished) {
    // Reached when curl's multi interface failed or gave no completion message although no
    // time-out, cancel or size limit ended the loop.
    resp.error = E::Other;
    resp.error_text = "transfer failed";
  } else if (rc != CURLE_OK) {
    resp.error_text = curl_easy_strerror(rc);
    if (is_connect_failure(rc)) {
      resp.error = E::Connect;
    } else if ((rc == CURLE_RECV_ERROR || rc == CURLE_SEND_ERROR) && !t.got_header_bytes) {
      // Sending or receiving broke before any header arrived, so this counts as a failure to reach
      // the server.
      resp.error = E::Connect;
    } else if (rc == CURLE_OPERATION_TIMEDOUT) {
      // Curl's time-out code covers both phases; whether a connection had been seen decides which
      // error it becomes.
      resp.error = connected ? E::Timeout : E::Connect;
    } else {
      resp.error = E::Other;
      // The answer had begun and the connection broke off (reset, cut short): callers
      // that tell network failures by their text see it as one.
      if (t.got_header_bytes) resp.error_text = "Connection broken: " + resp.error_text;
    }
  }
  if (resp.error == E::Connect) resp.error_text = "Connection error: " + resp.error_text;
  // The easy handle leaves the multi handle before either is destroyed, and the lists go last
  // because curl was still pointing at them.
  curl_multi_remove_handle(m, e);
  curl_easy_cleanup(e);
  curl_multi_cleanup(m);
  curl_slist_free_all(hdrs);
  curl_slist_free_all(resolve);
  return resp;
}


namespace {

// One connection attempt to a numeric address, polled until `deadline` or a stop.
bool connects_to(const std::string& address, int port, Clock::time_point deadline, const Cancels& stop_asked) {
  addrinfo hints{};
  // Numeric only, so this call cannot start a name lookup that neither the deadline nor the cancel
  // flag would bound.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (::getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &res) != 0 || !res) return false;
  bool ok = false;
  const int fd = ::socket(res->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd >= 0) {
    // A non-blocking connect may succeed at once; otherwise EINPROGRESS means the outcome has to
    // be polled for.
    if (::connect(fd, res->ai_addr, res->ai_addrlen) == 0) {
      ok = true;
    } else if (errno == EINPROGRESS) {
      for (;;) {
        if (stop_asked()) break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        const int n = ::poll(&p, 1, int(std::min<long long>(left, 20)));
        if (n < 0 && errno != EINTR) break;
        // Nothing yet, or interrupted by a signal: go round again so that the stop and the
        // deadline are checked.
        if (n <= 0) continue;
        int err = 0;
        socklen_t len = sizeof err;
        // A socket becomes writable after a failed connect too, so SO_ERROR has to tell success
        // from failure.
        ok = ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        break;
      }
    }
    ::close(fd);
  }
  ::freeaddrinfo(res);
  return ok;
}

}  // namespace

// Tries the addresses in turn under one deadline that includes the lookup, so each gets the time
// the earlier ones left. No data is sent, and private addresses are not filtered out.
bool tcp_connects(const QString& host, int port, std::chrono::milliseconds timeout, const CancelToken* cancel) {
  const auto deadline = Clock::now() + timeout;
  const Cancels stop_asked{cancel, t_thread_cancel, nullptr};
  const std::string literal = host.toStdString();
  // International names are turned into their ASCII form; a host that cannot be converted comes
  // back empty and gives false.
  const std::string name = is_ip_literal(literal) ? literal : QUrl::toAce(host).toStdString();
  if (name.empty() || stop_asked()) return false;
  std::vector<std::string> addresses{name};
  if (!is_ip_literal(name)) {
    LookupWait lw = look_up(name, deadline, stop_asked);
    // Here a helper thread that could not start also counts as no connection, whereas http_send
    // then lets curl do the lookup.
    if (lw.end != LookupWait::End::Done) return false;
    addresses = std::move(lw.result.addresses);
  }
  for (const std::string& a : addresses)
    if (connects_to(a, port, deadline, stop_asked)) return true;
  return false;
}

}  // namespace vm
