/*
 * Runs one streamed chat request on a thread of its own and reports it through signals. The
 * transfer hands body pieces to a parser, which joins them into lines, reads each as a JSON event
 * and passes new thinking and answer text to a sink that emits it. Two timers wait for the first
 * answer text: one sends a notice, the other cuts the transfer. Atomic flags and a mutex over the
 * text carry state between the worker, the timers and the caller of a stop. Afterwards an empty
 * answer is retried once without thinking, an unfinished one is marked, and the closing signal
 * goes out when the timers are gone.
 */
#include "ai/ai_worker.h"

#include <QDateTime>
#include <QStringList>
#include <cmath>
#include <optional>
#include <exception>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "ai/ai_http.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"

namespace vm {
namespace {

const QString TEXT_HARD_KILL = QStringLiteral("出稿超时：模型 120 秒没有出字，已强制中断，请重试");
const QString TEXT_NETWORK = QStringLiteral("网络连接超时或中断，请检查网络！");
const QString TEXT_SAFETY = QStringLiteral("DeepSeek 触发安全风控，未搜到有效信息，请稍后重试。");
const QString TEXT_NO_ANSWER = QStringLiteral("模型两次都没写出正文，请稍后重试或把黑窗日志发我。");
const QString TEXT_RETRY_NOTICE = QStringLiteral("模型只思考没出正文，已关思考自动重试…");

// Seconds since the epoch, in millisecond steps. A real time is never 0.0, which leaves that value
// free to mean that no answer text has come yet.
double now_s() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// The vendor's own message in an error body, on one line and cut short; empty when the
// body carries none (not JSON, or no message).
QString vendor_message(const std::string& body) {
  // With exceptions switched off a bad body parses to a discarded value, which is not an object
  // and so ends in the empty result.
  const ojson data = ojson::parse(body, nullptr, false);
  if (!data.is_object()) return {};
  const ojson* said = nullptr;
  // Three shapes are read: `{"error":"x"}`, `{"error":{"message":"x"}}` and `{"message":"x"}`.
  // When `error` is present the outer `message` is not looked at.
  if (auto e = data.find("error"); e != data.end()) {
    if (e->is_string()) said = &*e;
    else if (e->is_object() && e->contains("message")) said = &(*e)["message"];
  } else if (auto m = data.find("message"); m != data.end()) {
    said = &*m;
  }
  if (!said || !said->is_string()) return {};
  return scrub_secrets(cp_left(QString::fromStdString(said->get<std::string>()).simplified(), 200));
}

// A missing or falsy member reads as an empty object; any other value that is not an object
// throws. The reference points into `parent` or to the shared empty object, so `parent` must
// outlive it.
const ojson& object_or_empty(const ojson& parent, const char* key) {
  static const ojson empty = ojson::object();
  auto it = parent.find(key);
  if (it == parent.end() || !json_truthy(*it)) return empty;
  if (!it->is_object()) throw std::runtime_error(std::string(key) + " is not an object");
  return *it;
}

}  // namespace

QString answer_cut_mark(const QString& finish_reason) {
  return QStringLiteral("（") + early_end_reason(finish_reason) + QStringLiteral("，没写完，请点「重新生成」）");
}

QString answer_end_mark(const QString& answer) {
  // A mark whose text is not in this list is not recognised and its answer counts as whole. A new
  // wording from answer_cut_mark therefore needs an entry here.
  static const QStringList cut_marks = {ANSWER_CUT_MARK, answer_cut_mark(QStringLiteral("length")),
                                        answer_cut_mark(QStringLiteral("content_filter")),
                                        answer_cut_mark(QStringLiteral("insufficient_system_resource")),
                                        answer_cut_mark(QString())};
  const QString text = py_rstrip(answer);
  if (text.endsWith(ANSWER_STOPPED_MARK)) return ANSWER_STOPPED_MARK;
  for (const QString& mark : cut_marks)
    if (text.endsWith(mark)) return mark;
  return QString();
}

AnswerEnd answer_end(const QString& answer) {
  const QString mark = answer_end_mark(answer);
  if (mark.isEmpty()) return AnswerEnd::Whole;
  return mark == ANSWER_STOPPED_MARK ? AnswerEnd::Stopped : AnswerEnd::Cut;
}

QString answer_before_end_mark(const QString& answer) {
  const QString mark = answer_end_mark(answer);
  if (mark.isEmpty()) return answer;
  // The mark was found on the right-stripped text, so the same strip has to come before the chop.
  // The outer strip takes away the blank line in between: `abc`, two line feeds and a mark give
  // back `abc`. An answer without a mark is returned with its trailing white space.
  return py_rstrip(py_rstrip(answer).chopped(mark.size()));
}

// Copies well-formed sequences to `out` and drops the rest without a replacement character. For
// the bytes 41 e4 bd 42 the lead e4 wants three bytes but finds one continuation, so two bytes are
// dropped and the result is `AB`.
QString utf8_dropping_invalid(const char* data, std::size_t len) {
  std::string out;
  out.reserve(len);
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = 0;
  while (i < len) {
    const unsigned char c = s[i];
    std::size_t n = 0;
    uint32_t cp = 0;
    if (c < 0x80) {
      out.push_back(char(c));
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      n = 2;
      cp = c & 0x1f;
    } else if ((c & 0xf0) == 0xe0) {
      n = 3;
      cp = c & 0x0f;
    } else if ((c & 0xf8) == 0xf0) {
      n = 4;
      cp = c & 0x07;
    } else {
      ++i;  // a stray continuation byte or an invalid lead byte
      continue;
    }
    std::size_t k = 1;
    // Stops at the first byte that is no continuation; that byte is not consumed and is read next
    // as the start of a character.
    for (; k < n && i + k < len && (s[i + k] & 0xc0) == 0x80; ++k) cp = (cp << 6) | (s[i + k] & 0x3f);
    if (k < n) {  // cut short: drop the lead and the continuation bytes seen
      i += k;
      continue;
    }
    // A sequence longer than its value needs is invalid: c0 80 decodes to 0, which is below 0x80,
    // so both bytes are dropped. Surrogates and values past 10ffff go the same way.
    const bool overlong = (n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000);
    if (!overlong && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff))
      out.append(reinterpret_cast<const char*>(s + i), n);
    i += n;
  }
  return from_utf8(out.data(), qsizetype(out.size()));
}

// --- stream parser ----------------------------------------------------------------

StreamParser::StreamParser(Sink sink) : sink_(std::move(sink)) {}

// Pieces may break a line, or a character in it, at any byte; the unfinished rest waits in
// `pending_`. False means that the stream is over, and later calls return it without reading. Size
// errors and malformed events are thrown.
bool StreamParser::feed(const char* data, std::size_t len) {
  if (ended) return false;
  fed_ += len;
  if (fed_ > MAX_STREAM_BYTES) throw StreamTooLarge("answer stream too large");
  for (std::size_t i = 0; i < len; ++i) {
    const char c = data[i];
    // The flag is a member, so the pair is also recognised when the CR ends one piece and the LF
    // begins the next.
    if (c == '\n' && after_cr_) {  // the LF of a CR LF pair
      after_cr_ = false;
      continue;
    }
    after_cr_ = false;
    if (c == '\n' || c == '\r') {
      after_cr_ = c == '\r';
      std::string l;
      // Emptied before the line is handled, so a throw from there leaves no old text in front of
      // the next line.
      l.swap(pending_);
      if (!line(l)) {
        ended = true;
        return false;
      }
      continue;
    }
    pending_.push_back(c);
    // Bounds the memory held for a stream that sends no line break.
    if (pending_.size() > MAX_LINE_BYTES) throw StreamTooLarge("answer stream line too long");
  }
  return true;
}

// To be called when the transfer ended by itself: a last line without a line break is still
// waiting and may hold the finish reason.
void StreamParser::finish() {
  if (ended) return;
  if (!pending_.empty()) {
    std::string l;
    l.swap(pending_);
    line(l);
  }
  ended = true;
}

// `stop` makes the answer whole even without `[DONE]`. Another reason such as `length`, or
// `[DONE]` with no reason, is an early end; neither of them means that the connection broke off.
StreamParser::End StreamParser::end() const {
  if (finish_reason == QLatin1String("stop")) return End::Finished;
  return done || !finish_reason.isEmpty() ? End::EndedEarly : End::BrokenOff;
}

bool StreamParser::line(const std::string& raw) {
  // Stands before the test for an empty line, so blank lines are also a chance to notice a stop.
  if (sink_.stop_requested && sink_.stop_requested()) {
    was_stopped = true;
    return false;
  }
  if (raw.empty()) return true;
  QString text = py_strip(utf8_dropping_invalid(raw.data(), raw.size()));
  if (text.isEmpty()) return true;
  // The prefix is optional. Other lines, such as a comment beginning with a colon, fail to parse
  // as JSON below and are logged and skipped.
  if (text.startsWith(QLatin1String("data:"))) text = py_lstrip(text.mid(5));
  if (text == QLatin1String("[DONE]")) {
    done = true;
    return false;
  }
  ojson ev;
  try {
    ev = ojson::parse(text.toStdString());
  } catch (const std::exception& e) {
    log_error_detail(QStringLiteral("stream line skipped: ") + error_text(e));
    return true;
  }
  // Outside the `try` on purpose of order: text that is not JSON is skipped, but JSON of an
  // unexpected shape throws out of feed().
  return event(ev);
}

bool StreamParser::event(const ojson& ev) {
  if (!ev.is_object()) throw std::runtime_error("stream event is not an object");
  auto ch = ev.find("choices");
  // The truth test has to turn away an empty list, since `[0]` on a constant value is not
  // bounds-checked.
  if (ch == ev.end() || !json_truthy(*ch)) return true;
  if (!ch->is_array()) throw std::runtime_error("choices is not a list");
  const ojson& first = (*ch)[0];
  if (!first.is_object()) throw std::runtime_error("choice is not an object");
  // The last reason given wins; events without one leave the earlier value in place.
  if (auto fr = first.find("finish_reason"); fr != first.end() && json_truthy(*fr)) finish_reason = json_text(*fr);
  const ojson& usage = object_or_empty(ev, "usage");
  if (!usage.empty()) {
    const ojson& details = object_or_empty(usage, "completion_tokens_details");
    if (auto rt = details.find("reasoning_tokens"); rt != details.end() && rt->is_number() && json_truthy(*rt))
      reasoning_tokens = rt->get<long long>();
  }
  const ojson& delta = object_or_empty(first, "delta");
  const QString piece_r = json_text(delta.value("reasoning_content", ojson()));
  const QString piece_c = json_text(delta.value("content", ojson()));
  if (!piece_r.isEmpty()) {
    reasoning += piece_r;
    if (sink_.thinking) sink_.thinking(piece_r);
  }
  if (!piece_c.isEmpty()) {
    // Set at the first non-empty answer piece. The worker's clock callback also records the time
    // in the worker, where the timers look for it.
    if (first_body_ts == 0.0) first_body_ts = sink_.now ? sink_.now() : now_s();
    // Only the new piece and the few characters before it can complete a tag: the text
    // before them has been searched already.
    const qsizetype from = std::max<qsizetype>(0, content.size() - 10);
    content += piece_c;
    // The longer marker has eleven characters, so ten old ones suffice. With 100 characters held
    // that end in `<ds_saf`, the search starts at 90 and finds the tag at 93 once `ety>` is added.
    // The completing piece stays in `content` but is not passed to the sink.
    if (content.indexOf(QLatin1String("<ds_safety>"), from) >= 0 || content.indexOf(QStringLiteral("用户未成年"), from) >= 0) {
      log_line(QStringLiteral("[流式拦截] 发现 AI 安全系统标签，立刻终止输出！"));
      was_stopped = true;
      return false;
    }
    if (sink_.content) sink_.content(piece_c);
  }
  return true;
}

// --- one-shot timer ------------------------------------------------------------------

OneShotTimer::OneShotTimer(std::chrono::milliseconds delay, std::function<void()> fn) {
  thread_ = std::thread([this, delay, fn = std::move(fn)] {
    std::unique_lock<std::mutex> lk(mutex_);
    // True means cancelled, also when that happened before the wait began; false means that the
    // delay ran out and the callback is due.
    if (cv_.wait_for(lk, delay, [this] { return cancelled_; })) return;
    // Released first, so that cancel() does not block while the callback runs.
    lk.unlock();
    try {
      fn();
    } catch (...) {  // a timer callback never fails
    }
  });
}

// Waits for a callback that is already running, so nothing it uses is touched after this returns.
// The callback must not destroy its own timer, because a thread cannot join itself.
OneShotTimer::~OneShotTimer() {
  cancel();
  if (thread_.joinable()) thread_.join();
}

void OneShotTimer::cancel() {
  {
    // Changed under the mutex so that the notification cannot fall between the waiter's test and
    // its sleep.
    std::lock_guard<std::mutex> g(mutex_);
    cancelled_ = true;
  }
  cv_.notify_all();
}

// --- the worker ----------------------------------------------------------------------

AIWorker::AIWorker(int customer_id_, ojson messages_, bool use_thinking_, QString search_text_, QString source_)
    : QThread(nullptr),
      customer_id(customer_id_),
      messages(std::move(messages_)),
      use_thinking(use_thinking_),
      search_text(std::move(search_text_)),
      source(std::move(source_)) {}

// The thread has to end while the members it uses still exist, so the stop comes first and the
// wait has no limit.
AIWorker::~AIWorker() {
  stop();
  wait();
}

QString AIWorker::finish_reason() const {
  std::lock_guard<std::mutex> g(text_mutex_);
  return _finish_reason;
}

void AIWorker::stop() {
  // Set before the transfer is cancelled: once http_send returns, the worker reads this flag to
  // tell a stop from other failures.
  _stop_flag = true;
  _cancel_transfer = true;  // the transfer loop notices it within a few milliseconds
  requestInterruption();
}

ojson AIWorker::_make_data(bool use_think) const {
  ojson body = ojson::object();
  body["model"] = "deepseek-reasoner";
  body["messages"] = messages;
  body["stream"] = true;
  body["max_tokens"] = 8000;
  body["thinking"] = ojson{{"type", use_think ? "enabled" : "disabled"}};
  return body;
}

// Sends one request and leaves the text and its state in the members. An empty result means that
// the stream was read; a refusal by HTTP status comes back as the message to show. Transport
// failures and malformed events are thrown.
QString AIWorker::_request_once(bool use_think) {
  {
    std::lock_guard<std::mutex> g(text_mutex_);
    _content_buffer.clear();
    _reasoning_buffer.clear();
    _finish_reason.clear();
  }
  // Back to 0.0 so that the timers also wait for the first text of a retry. `_start_ts` is left
  // alone, so times count from the start of the run.
  _first_body_ts = 0.0;
  _cut_short = false;
  _ended_early = false;

  StreamParser::Sink sink;
  sink.thinking = [this](const QString& p) { Q_EMIT chunk_received(customer_id, QStringLiteral("thinking"), p); };
  sink.content = [this](const QString& p) { Q_EMIT chunk_received(customer_id, QStringLiteral("content"), p); };
  sink.stop_requested = [this] { return _stop_flag.load(); };
  sink.now = [this] {
    const double t = now_s();
    _first_body_ts = t;
    return t;
  };
  StreamParser parser(std::move(sink));
  // Carried over because keep_state writes the parser's number back: a retry that reports no
  // tokens keeps the count of the first request.
  parser.reasoning_tokens = _reasoning_tokens.load();

  std::string error_body;
  std::exception_ptr parse_error;
  bool parser_ended = false;
  HttpRequest req;
  req.url = url_;
  req.headers = bearer_json_headers(key_);
  req.body = _make_data(use_think).dump();
  req.connect_timeout = req.read_timeout = timings().stream_timeout;
  req.cancel = &_cancel_transfer;
  req.on_data = [&](int status, const char* data, std::size_t len) {
    // An error body is collected up to 4096 bytes: with 4000 held and 500 arriving, 96 are added.
    // True is returned even when nothing more fits, so the transfer ends normally and its status
    // decides the message.
    if (status != 200) {
      if (error_body.size() < 4096) error_body.append(data, std::min<std::size_t>(len, 4096 - error_body.size()));
      return true;
    }
    try {
      if (!parser.feed(data, len)) {
        // Returning false makes http_send report `Cancelled`; this flag later tells the parser's
        // own end from a cancel by stop() or the timer.
        parser_ended = true;
        return false;
      }
      return true;
    } catch (...) {
      // The callback is called from inside the transfer, so the exception is held here and
      // rethrown after http_send has returned.
      parse_error = std::current_exception();
      return false;
    }
  };
  const HttpResponse resp = http_send(req);

  // Publishes the parser's state under the lock. It also runs before the throws, so text that came
  // before a failure is kept. `_was_stopped` is only ever raised here.
  auto keep_state = [&] {
    std::lock_guard<std::mutex> g(text_mutex_);
    _content_buffer = parser.content;
    _reasoning_buffer = parser.reasoning;
    _finish_reason = parser.finish_reason;
    _reasoning_tokens = parser.reasoning_tokens;
    if (parser.was_stopped) _was_stopped = true;
  };
  if (parse_error) {
    keep_state();
    std::rethrow_exception(parse_error);
  }
  if (resp.status == 402) return QStringLiteral("DeepSeek 余额不足，请去官网充值！");
  if (resp.status == 401) return KEY_REFUSED_401;
  if (resp.status == 429 || (resp.status >= 500 && resp.status < 600)) {
    // Told in Chinese; the raw body goes to the log only.
    const QString body = utf8_dropping_invalid(error_body.data(), error_body.size());
    log_line(QStringLiteral("[出稿] cid=%1 HTTP %2：").arg(customer_id).arg(resp.status) +
             scrub_secrets(cp_left(body, 300)));
    QString msg = resp.status == 429 ? DS_TEXT_RATE_LIMITED : DS_TEXT_SERVER_ERROR;
    if (const QString said = vendor_message(error_body); !said.isEmpty())
      msg += QStringLiteral("\n服务商说明：") + said;
    return msg;
  }
  if (resp.status != 0 && resp.status != 200) {
    const QString body = utf8_dropping_invalid(error_body.data(), error_body.size());
    return QStringLiteral("HTTP %1: ").arg(resp.status) + scrub_secrets(cp_left(body, 300));
  }
  // The hard kill raises the stop flag too, so the branch below must also ask `_hard_killed`
  // before it takes the end for the user's stop.
  const bool stopped_here = resp.error == HttpResponse::Error::Cancelled && !parser_ended && _stop_flag.load();
  if (resp.ok()) {
    parser.finish();
  } else if (stopped_here && !_hard_killed.load()) {
    parser.was_stopped = true;  // the user's stop: what was written so far stands
  } else if (!(resp.error == HttpResponse::Error::Cancelled && parser_ended)) {
    // Reached by time-outs, dropped connections and the hard kill. A cancel caused by the parser's
    // own end is no failure and passes by this branch.
    keep_state();
    throw std::runtime_error(_hard_killed.load() ? "hard kill" : resp.error_text);
  }
  // Read to its end or to its end marker: only the vendor's "stop" makes the answer whole.
  if (!parser.was_stopped) {
    const StreamParser::End end = parser.end();
    _cut_short = end == StreamParser::End::BrokenOff;
    _ended_early = end == StreamParser::End::EndedEarly;
  }
  keep_state();
  return QString();
}

// Runs on the timer's thread. The seconds are rounded down, so 45.9 is told as 45.
void AIWorker::_emit_slow() {
  if (_first_body_ts.load() != 0.0 || _stop_flag.load() || _slow_sent.load()) return;
  _slow_sent = true;
  const long long secs = (long long)std::floor(now_s() - _start_ts.load());
  const QString msg = QStringLiteral("模型已思考 %1 秒，还没开始写正文…").arg(secs);
  log_line(QStringLiteral("[出稿慢] cid=%1 ").arg(customer_id) + msg);
  Q_EMIT slow_notice(customer_id, msg);
}

void AIWorker::_hard_kill() {
  if (_first_body_ts.load() != 0.0 || _stop_flag.load()) return;
  // Raised before the two flags that wake the worker, which reads it to tell this kill from the
  // user's stop.
  _hard_killed = true;
  _stop_flag = true;
  log_line(QStringLiteral("[出稿超时] cid=%1 等首字超过 120 秒，强制掐断连接").arg(customer_id));
  _cancel_transfer = true;
}

void AIWorker::run() {
  _start_ts = now_s();
  // Address and key are read once per run, so a retry uses the same ones.
  url_ = deepseek_api_base() + QStringLiteral("/chat/completions");
  key_ = CONFIG.get_string("deepseek_api_key");
  std::function<void()> closing;
  {
    // Without threads for the watchdogs the writer runs on without them.
    std::optional<OneShotTimer> watch, hard_watch;
    // If only the second thread cannot be started, the first timer keeps working.
    try {
      watch.emplace(timings().stream_slow_notice, [this] { _emit_slow(); });
      hard_watch.emplace(timings().stream_hard_kill, [this] { _hard_kill(); });
    } catch (const std::exception& e) {
      log_error_detail(QStringLiteral("stream watchdogs not started: ") + error_text(e));
    }
    closing = _run_steps();
  }  // both timers cancelled and finished: no notice can follow the closing signal
  if (closing) closing();
}

// Returns the closing signal as a function instead of emitting it, because the timers are still
// alive here and could send a notice after it.
std::function<void()> AIWorker::_run_steps() {
  auto fail = [this](const QString& msg) { return std::function<void()>([this, msg] { Q_EMIT failed(customer_id, msg); }); };
  try {
    QString err = _request_once(use_thinking);
    // Measured now, since a retry empties the buffer.
    const qsizetype first_reasoning_len = cp_len(_reasoning_buffer);
    // Asked first: the kill also raises the stop flag, so the request may have come back looking
    // like a stop by the user.
    if (_hard_killed.load()) {
      return fail(TEXT_HARD_KILL);
    }
    // A retry is for a stream that ended without answer text. A stop or a broken connection gets
    // none, but an early end does, for instance `length` after thinking used up the tokens.
    if (err.isEmpty() && py_strip(_content_buffer).isEmpty() && !_was_stopped.load() && !_stop_flag.load() &&
        !_cut_short.load()) {
      log_line(QStringLiteral("[出稿重试] 思考 %1 字但正文为空 → 关思考重试一次").arg(first_reasoning_len));
      Q_EMIT slow_notice(customer_id, TEXT_RETRY_NOTICE);
      _retried = true;
      err = _request_once(false);
    }
    if (!err.isEmpty()) {
      return fail(err);
    }
    const double duration = now_s() - _start_ts.load();
    QString answer, reasoning;
    {
      std::lock_guard<std::mutex> g(text_mutex_);
      answer = _content_buffer;
      reasoning = _reasoning_buffer;
    }
    // The parser leaves the tag in the text and reports a stop, so this comes before the stop mark
    // would turn the answer into a finished one.
    if (answer.contains(QLatin1String("<ds_safety>"))) {
      return fail(TEXT_SAFETY);
    }
    // With nothing written the mark stands alone, without the blank line in front.
    const auto marked = [&answer](const QString& mark) {
      return py_strip(answer).isEmpty() ? mark : py_rstrip(answer) + QStringLiteral("\n\n") + mark;
    };
    // A stop before any text still closes with `finished`, the answer being just the mark.
    if (_was_stopped.load()) {
      answer = marked(ANSWER_STOPPED_MARK);
    } else if (_cut_short.load() || _ended_early.load()) {
      // The connection closed before the vendor said the answer was complete, or the vendor
      // ended it unfinished: what came is kept, marked with why; with nothing written the
      // run has failed.
      const bool broken = _cut_short.load();
      if (broken)
        log_line(QStringLiteral("[出稿中断] cid=%1 流在结束标记前断开，已收正文 %2 字").arg(customer_id).arg(cp_len(answer)));
      else
        log_line(QStringLiteral("[出稿中断] cid=%1 服务商以 finish=%2 结束，回答没写完，已收正文 %3 字")
                     .arg(customer_id)
                     .arg(finish_reason().isEmpty() ? QStringLiteral("-") : finish_reason())
                     .arg(cp_len(answer)));
      if (py_strip(answer).isEmpty()) return fail(broken ? TEXT_NETWORK : TEXT_NO_ANSWER);
      answer = marked(broken ? ANSWER_CUT_MARK : answer_cut_mark(finish_reason()));
    }
    const double first_body = _first_body_ts.load();
    // The time to the first text counts from the start of the run: 100.0 and 112.5 give 12.5. It
    // is -1.0 when no text came.
    log_line(QStringLiteral("[出稿] cid=%1 finish=%2 首轮思考=%3字 最终思考=%4字/%5t 首正文=%6s 总计=%7s 正文=%8字 重试=%9")
                 .arg(customer_id)
                 .arg(finish_reason().isEmpty() ? QStringLiteral("-") : finish_reason())
                 .arg(first_reasoning_len)
                 .arg(cp_len(reasoning))
                 .arg(_reasoning_tokens.load())
                 .arg(first_body != 0.0 ? first_body - _start_ts.load() : -1.0, 0, 'f', 1)
                 .arg(duration, 0, 'f', 1)
                 .arg(cp_len(answer))
                 .arg(_retried.load() ? QStringLiteral("True") : QStringLiteral("False")));
    // Unfinished answers have failed or carry a mark by now, so this catches a stream that ended
    // as whole but stayed empty.
    if (py_strip(answer).isEmpty() && !_was_stopped.load()) {
      return fail(TEXT_NO_ANSWER);
    }
    // The texts are captured by value because the locals are gone when run() calls this.
    return [this, answer, reasoning, duration] {
      Q_EMIT finished(customer_id, answer, reasoning, search_text, source, duration);
    };
  } catch (const std::exception& e) {
    const QString text = error_text(e);
    QString msg = text;
    // The order matters: a hard kill surfaces as a transfer error of some kind, and its own
    // message must win over the network one.
    if (_hard_killed.load())
      msg = TEXT_HARD_KILL;
    else if (dynamic_cast<const StreamTooLarge*>(&e))
      msg = TEXT_NETWORK;  // no real answer is that large: the transfer went wrong
    else if (text.contains(QLatin1String("Connection")) || text.contains(QLatin1String("Timeout")) ||
             text.contains(QLatin1String("Read timed out")))
      msg = TEXT_NETWORK;
    return fail(scrub_secrets(msg));
  }
}

}  // namespace vm
