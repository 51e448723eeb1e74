#pragma once
// The streaming writer: one long AI answer per worker thread, reasoning and answer pieces
// handed out as they arrive, guarded by a slow notice and a hard kill, stoppable at any
// moment from any thread.
#include <QString>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/config_store.h"

namespace vm {

// The failure of a writer whose key the service refused; callers tell it as a key problem.
inline const QString KEY_REFUSED_401 =
    QStringLiteral("DeepSeek API Key 被拒绝（401），请在「设置」中检查 deepseek_api_key 是否正确、未过期");

// The marks a writer puts after an answer that did not reach its end: a stop (the user's,
// the close's or a safety tag's), a stream that broke off before it said it was done, and
// an answer the vendor ended before it was finished, which names why. What is stored of
// such an answer ends with its mark, so its page row, the banner and the completion tell
// it from a whole answer.
inline const QString ANSWER_STOPPED_MARK = QStringLiteral("（已停止）");
inline const QString ANSWER_CUT_MARK = QStringLiteral("（连接中断，回答没写完，请点「重新生成」）");
// The mark of an answer whose vendor ended it with this finish reason instead of "stop"
// (its token cap, its content filter, its lack of capacity, or no reason).
QString answer_cut_mark(const QString& finish_reason);
enum class AnswerEnd { Whole, Stopped, Cut };
// How an answer, as written or as stored, ended.
AnswerEnd answer_end(const QString& answer);
// The end mark an answer carries; empty for a whole answer.
QString answer_end_mark(const QString& answer);
// The answer without its end mark and the blanks before it; a whole answer unchanged.
QString answer_before_end_mark(const QString& answer);

// Drops invalid byte sequences of a UTF-8 text.
QString utf8_dropping_invalid(const char* data, std::size_t len);

// Reads a server-sent event stream of chat-completion deltas. Lines end at LF, CR or
// CR LF, wherever the chunks of the transfer happen to be cut. A stream past its caps
// (a line that never ends, an answer past the size of any real one) throws
// StreamTooLarge.
struct StreamTooLarge : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class StreamParser {
 public:
  static constexpr std::size_t MAX_LINE_BYTES = 1u << 20;
  static constexpr std::size_t MAX_STREAM_BYTES = 16u << 20;

  struct Sink {
    std::function<void(const QString&)> thinking;  // one reasoning piece
    std::function<void(const QString&)> content;   // one answer piece
    std::function<bool()> stop_requested;          // tested before every line
    std::function<double()> now;                   // seconds since the epoch
  };
  explicit StreamParser(Sink sink);

  // Feeds received bytes; false once reading must end ([DONE], a stop, a safety tag).
  // Throws on an event whose fields have the wrong types.
  bool feed(const char* data, std::size_t len);
  // The body has ended: the last line without a line end is read too.
  void finish();

  QString content;
  QString reasoning;
  QString finish_reason;
  long long reasoning_tokens = 0;  // kept across requests by the owner
  double first_body_ts = 0.0;
  bool was_stopped = false;
  bool ended = false;
  bool done = false;  // the end marker was read

  // How the stream ended, read once the transfer is over: the vendor finished its answer
  // (finish reason "stop"), ended it early (any other reason, or its end marker without
  // one), or said neither before the connection closed.
  enum class End { Finished, EndedEarly, BrokenOff };
  End end() const;

 private:
  bool line(const std::string& raw);
  bool event(const ojson& ev);

  Sink sink_;
  std::string pending_;
  std::size_t fed_ = 0;
  bool after_cr_ = false;
};

// A one-shot timer whose callback runs on a thread of its own; cancellable until it fires.
class OneShotTimer {
 public:
  OneShotTimer(std::chrono::milliseconds delay, std::function<void()> fn);
  ~OneShotTimer();  // cancels and joins
  void cancel();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool cancelled_ = false;
  std::thread thread_;
};

class AIWorker : public QThread {
  Q_OBJECT

 public:
  AIWorker(int customer_id, ojson messages, bool use_thinking, QString search_text = {}, QString source = {});
  ~AIWorker() override;

  // Callable from any thread; returns at once. The run ends at the next piece of the
  // stream, or at once while it waits for the service.
  void stop();

  int customer_id;
  ojson messages;
  bool use_thinking;
  QString search_text;
  QString source;

  // The user or a guard asked this writer to stop (pieces still queued are then dropped).
  bool stop_requested() const { return _stop_flag.load(); }

  // State of the run, readable once it has ended.
  bool was_stopped() const { return _was_stopped.load(); }
  bool hard_killed() const { return _hard_killed.load(); }
  bool retried() const { return _retried.load(); }
  bool slow_sent() const { return _slow_sent.load(); }
  QString finish_reason() const;
  long long reasoning_tokens() const { return _reasoning_tokens.load(); }

 Q_SIGNALS:
  // Replaces the thread's own end notice under the same name.
  void finished(int customer_id, const QString& answer, const QString& reasoning, const QString& search_text,
                const QString& search_source, double duration);
  void failed(int customer_id, const QString& error_msg);
  void chunk_received(int cid, const QString& chunk_type, const QString& text);
  void slow_notice(int cid, const QString& msg);
  void jump_to_customer(int cid);  // declared for the window's connections; never emitted

 protected:
  void run() override;

 private:
  ojson _make_data(bool use_think) const;
  // Empty text when the stream was read (or abandoned); else the user's message.
  // Throws on a transport error.
  QString _request_once(bool use_think);
  // The steps of one run; returns the emission of its closing signal.
  std::function<void()> _run_steps();
  void _emit_slow();
  void _hard_kill();

  std::atomic<bool> _stop_flag{false};
  std::atomic<bool> _cancel_transfer{false};
  std::atomic<bool> _was_stopped{false};
  std::atomic<bool> _cut_short{false};    // the last request's stream broke off before its end
  std::atomic<bool> _ended_early{false};  // the vendor ended the last request's answer unfinished
  std::atomic<bool> _slow_sent{false};
  std::atomic<bool> _retried{false};
  std::atomic<bool> _hard_killed{false};
  std::atomic<double> _start_ts{0.0};
  std::atomic<double> _first_body_ts{0.0};
  std::atomic<long long> _reasoning_tokens{0};
  mutable std::mutex text_mutex_;
  QString _content_buffer;
  QString _reasoning_buffer;
  QString _finish_reason;
  QString url_;
  QString key_;
};

}  // namespace vm
