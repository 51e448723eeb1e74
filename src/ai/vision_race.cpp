#include "ai/vision_race.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "ai/ai_gateway.h"
#include "ai/ai_http.h"
#include "ai/json_body.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/stop_registry.h"
#include "core/text.h"
#include "core/timings.h"

namespace vm {
namespace {

// Shared by the calling thread and the engine threads; lives until the last of them ends.
struct RaceState {
  std::mutex lock;
  std::condition_variable changed;
  ojson res;  // the winning answer; null until there is one
  QString engine;
  int finished = 0;
  int launched = 1;
  // Set when the race is decided (or given up) and at exit: losers end at once.
  CancelToken cancel{false};
  std::atomic<int> rejected{0};  // engines whose key was refused (401)
  bool has_winner() const { return !res.is_null(); }
};

// A 401 answer is the key's fault, not the network's: told so in the log.
void note_key_refused(int status, const char* setting, std::atomic<int>& rejected) {
  if (status != 401) return;
  ++rejected;
  ai_log(QStringLiteral("[OCR] API Key 被拒绝（401），请在设置中检查 ") + QString::fromLatin1(setting));
}

ojson vision_body(const char* model, int max_tokens, const ojson& content_list) {
  ojson body = ojson::object();
  body["model"] = model;
  body["max_tokens"] = max_tokens;
  body["messages"] = ojson::array({ojson{{"role", "user"}, {"content", content_list}}});
  return body;
}

// The same body as text, the content list written straight into it: the list carries the
// whole image, and each copy of it costs.
std::string vision_body_text(const char* model, int max_tokens, const ojson& content_list) {
  const std::string head = vision_body(model, max_tokens, ojson::array()).dump();
  static const std::string kEmpty = "\"content\":[]";
  const size_t at = head.rfind(kEmpty);
  if (at == std::string::npos) throw std::logic_error("vision body without its content");
  std::string out(head, 0, at + kEmpty.size() - 2);
  append_json_body(out, content_list);
  out.append(head, at + kEmpty.size(), std::string::npos);
  return out;
}

QString first_chars(const std::string& body, int n) { return cp_left(from_utf8(body.data(), qsizetype(body.size())), n); }

// Why an answer is no whole one, for the log: the reason as the user reads it and the
// vendor's own word.
QString cut_note(const QString& finish) {
  return early_end_reason(finish) + QStringLiteral("（finish=") + (finish.isEmpty() ? QStringLiteral("None") : finish) +
         QStringLiteral("）");
}

std::optional<ojson> call_zhipu_vision(std::string body, const CancelToken* cancel, std::atomic<int>& rejected,
                                       std::function<bool()> still_wanted) {
  const QString key = CONFIG.get_string("zhipu_api_key");
  if (key.isEmpty()) return std::nullopt;
  try {
    HttpRequest req;
    req.url = zhipu_api_base() + QStringLiteral("/api/paas/v4/chat/completions");
    req.headers = bearer_json_headers(key);
    req.body = std::move(body);
    req.connect_timeout = req.read_timeout = timings().vision_zhipu_timeout;
    req.cancel = cancel;
    req.keep_going = std::move(still_wanted);
    const HttpResponse resp = http_send(req);
    if (!resp.ok()) throw std::runtime_error(resp.error_text);
    if (resp.status == 200) {
      ojson data = ojson::parse(resp.body);
      if (_resp_text(data).isEmpty()) {
        ai_log(QStringLiteral("[OCR] 智谱返回空内容，判定失败（继续等主引擎）"));
        return std::nullopt;
      }
      if (const auto cut = _resp_cut(data)) {
        ai_log(QStringLiteral("[OCR] 智谱回答没写完：") + cut_note(*cut) + QStringLiteral("，判定失败（继续等主引擎）"));
        return std::nullopt;
      }
      return data;
    }
    ai_log(QStringLiteral("[OCR兜底受阻] 智谱状态码 %1：").arg(resp.status) + scrub_secrets(first_chars(resp.body, 200)));
    note_key_refused(resp.status, "zhipu_api_key", rejected);
  } catch (const std::exception& e) {
    ai_log(QStringLiteral("[OCR兜底失败] 智谱也挂了: ") + error_text(e));
  }
  return std::nullopt;
}

std::optional<ojson> call_deepseek_ocr(const HttpRequest& req, const std::shared_ptr<RaceState>& state) {
  try {
    const HttpResponse resp = http_send(req);
    if (!resp.ok()) throw std::runtime_error(resp.error_kind_name() + std::string(": ") + resp.error_text);
    if (resp.status == 200) {
      ojson data = ojson::parse(resp.body);
      if (!_resp_text(data).isEmpty()) {
        const auto cut = _resp_cut(data);
        if (!cut) return data;
        ai_log(QStringLiteral("[OCR主引擎回答没写完] ") + cut_note(*cut) + QStringLiteral("，判定失败，继续等智谱"));
        return std::nullopt;
      }
      QString finish = QStringLiteral("None");
      long long reasoning = 0, completion = 0;
      if (data.is_object()) {
        if (auto ch = data.find("choices"); ch != data.end() && ch->is_array() && !ch->empty() && (*ch)[0].is_object()) {
          auto fr = (*ch)[0].find("finish_reason");
          if (fr != (*ch)[0].end() && !fr->is_null()) finish = json_text(*fr);
        }
        if (auto u = data.find("usage"); u != data.end() && u->is_object()) {
          if (auto ct = u->find("completion_tokens"); ct != u->end() && ct->is_number()) completion = ct->get<long long>();
          if (auto d = u->find("completion_tokens_details"); d != u->end() && d->is_object())
            if (auto rt = d->find("reasoning_tokens"); rt != d->end() && rt->is_number()) reasoning = rt->get<long long>();
        }
      }
      ai_log(QStringLiteral("[OCR主引擎空返回] finish=%1 思考tokens=%2 输出tokens=%3 判定失败，继续等智谱")
                 .arg(finish)
                 .arg(reasoning)
                 .arg(completion));
      return std::nullopt;
    }
    ai_log(QStringLiteral("[OCR主引擎受阻] 状态码: %1：").arg(resp.status) + scrub_secrets(first_chars(resp.body, 200)));
    note_key_refused(resp.status, "deepseek_api_key", state->rejected);
  } catch (const std::exception& e) {
    bool decided;
    {
      std::lock_guard<std::mutex> g(state->lock);
      decided = state->has_winner();
    }
    const QString what = error_text(e);
    if (decided)
      ai_log(QStringLiteral("[OCR] deepseek 未采用（落后退出，不影响结果）：") + what.section(QLatin1Char(':'), 0, 0));
    else
      ai_log(QStringLiteral("[OCR主引擎异常] ") + what);
  }
  return std::nullopt;
}

// The live engines and their races, process-wide. Kept in one object that is never
// destroyed, so an engine that ends during the program's exit still finds it.
struct LiveEngines {
  std::mutex m;
  std::condition_variable changed;
  int count = 0;
  bool exiting = false;
  std::vector<std::weak_ptr<RaceState>> races;
};
LiveEngines& live() {
  static auto* l = new LiveEngines;
  return *l;
}

// An engine counts as live from before its thread starts until its thread ends.
void engine_started(const std::shared_ptr<RaceState>& state) {
  LiveEngines& l = live();
  std::lock_guard<std::mutex> g(l.m);
  ++l.count;
  std::erase_if(l.races, [](const std::weak_ptr<RaceState>& w) { return w.expired(); });
  l.races.push_back(state);
  if (l.exiting) state->cancel = true;
}

void engine_ended(bool* ended = nullptr) {
  LiveEngines& l = live();
  std::lock_guard<std::mutex> g(l.m);
  --l.count;
  if (ended) *ended = true;
  l.changed.notify_all();  // under the lock: a waiter cannot see zero before the notify ran
}

// One engine on a thread of its own; false when the thread could not be made (the engine
// then counts as finished without an answer).
bool launch_engine(const std::shared_ptr<RaceState>& state, std::function<void()> body) {
  engine_started(state);
  // An engine writes nothing but log lines; it reads the settings, so the window's close
  // stops it and waits for it with the rest. `ended` is guarded by the live list's lock.
  auto ended = std::make_shared<bool>(false);
  std::weak_ptr<RaceState> weak = state;
  StoppableHold hold(
      QStringLiteral("VisionEngine"),
      [weak] {
        if (auto s = weak.lock()) s->cancel = true;
      },
      [ended](QDeadlineTimer deadline) {
        LiveEngines& l = live();
        std::unique_lock<std::mutex> lk(l.m);
        return wait_until_deadline(l.changed, lk, deadline, [&ended] { return *ended; });
      });
  try {
    std::thread([body = std::move(body), ended, hold = std::move(hold)] {
      body();
      engine_ended(ended.get());
    }).detach();
    return true;
  } catch (const std::exception& e) {
    engine_ended(ended.get());
    ai_log(QStringLiteral("[OCR主引擎异常] ") + error_text(e));
    return false;
  }
}

void race_worker(const std::shared_ptr<RaceState>& state, const std::function<std::optional<ojson>()>& engine,
                 const QString& name) {
  std::optional<ojson> got;
  try {
    got = engine();
  } catch (...) {  // an engine never fails outward
  }
  {
    std::lock_guard<std::mutex> g(state->lock);
    ++state->finished;
    if (!state->has_winner() && got) {
      state->res = std::move(*got);
      state->engine = name;
    }
  }
  state->changed.notify_all();
}

}  // namespace

bool wait_for_vision_engines(std::chrono::milliseconds bound) {
  LiveEngines& l = live();
  std::unique_lock<std::mutex> lk(l.m);
  // At exit every engine still running stops; new ones start stopped.
  l.exiting = true;
  for (const std::weak_ptr<RaceState>& w : l.races)
    if (auto s = w.lock()) s->cancel = true;
  return l.changed.wait_for(lk, bound, [&] { return l.count == 0; });
}

void _reset_vision_exit() {
  LiveEngines& l = live();
  std::lock_guard<std::mutex> g(l.m);
  l.exiting = false;
}

QString _resp_text(const ojson& answer) {
  try {
    if (!answer.is_object()) return QString();
    auto ch = answer.find("choices");
    if (ch == answer.end() || !ch->is_array() || ch->empty() || !(*ch)[0].is_object()) return QString();
    auto msg = (*ch)[0].find("message");
    if (msg == (*ch)[0].end() || !msg->is_object()) return QString();
    auto content = msg->find("content");
    if (content == msg->end() || !json_truthy(*content)) return QString();
    return py_strip(json_text(*content));
  } catch (const std::exception&) {
    return QString();
  }
}

std::optional<QString> _resp_cut(const ojson& answer) {
  QString finish;
  if (answer.is_object()) {
    if (auto ch = answer.find("choices"); ch != answer.end() && ch->is_array() && !ch->empty() && (*ch)[0].is_object())
      finish = json_text((*ch)[0].value("finish_reason", ojson()));
  }
  if (finish == QLatin1String("stop")) return std::nullopt;
  return finish;
}

namespace {

using Clock = std::chrono::steady_clock;

// Waits on the race until `done` holds, `until` has come or the calling thread's cancel
// flag is set (the engines are then stopped too); the lock is held on return.
template <class Pred>
void wait_race(std::unique_lock<std::mutex>& lk, RaceState& state, Clock::time_point until, Pred done) {
  const CancelToken* outer = thread_cancel_token();
  while (!done()) {
    if (is_cancelled(outer)) {
      state.cancel = true;
      return;
    }
    const auto now = Clock::now();
    if (now >= until) return;
    const auto step = outer ? std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)) : until - now;
    state.changed.wait_for(lk, step);
  }
}

std::optional<ojson> run_race(const ojson& content_list, const QString& mode, bool* key_refused) {
  // The first vendor's key and address are read when the race starts; its body (the
  // whole image again) is written only if that engine is started. An engine without its
  // key is never started.
  const QString ds_key = CONFIG.get_string("deepseek_api_key");
  const bool has_zhipu = !CONFIG.get_string("zhipu_api_key").isEmpty();
  const bool transcribe = mode == QLatin1String("transcribe");
  HttpRequest ds_req;
  ds_req.url = deepseek_api_base() + QStringLiteral("/chat/completions");
  ds_req.headers = bearer_json_headers(ds_key);
  ds_req.connect_timeout = ds_req.read_timeout = timings().vision_ds_timeout;

  auto state = std::make_shared<RaceState>();
  ds_req.cancel = &state->cancel;
  // Whatever the outcome, the engines still running have lost.
  struct Decide {
    RaceState& s;
    ~Decide() { s.cancel = true; }
  } decide{*state};

  int asked = 0;  // engines that were sent the image
  bool ds_tried = false;
  Clock::time_point ds_until;  // the end of the wait for the first vendor
  // The first vendor's engine on a thread of its own, beside the second vendor's.
  const auto start_deepseek = [&]() noexcept {
    ds_tried = true;
    ds_until = Clock::now() + timings().vision_race_wait;
    bool started = false;
    try {
      {
        std::lock_guard<std::mutex> g(state->lock);
        state->launched = 2;
      }
      ds_req.body = vision_body_text("deepseek-flash", 8000, content_list);
      started = launch_engine(state, [state, req = std::move(ds_req)] {
        race_worker(state, [&] { return call_deepseek_ocr(req, state); }, QStringLiteral("deepseek"));
      });
    } catch (const std::exception& e) {
      ai_log(QStringLiteral("[OCR主引擎异常] ") + error_text(e));
    }
    if (started) {
      ++asked;
    } else {
      std::lock_guard<std::mutex> g(state->lock);
      ++state->finished;
    }
  };

  const auto started_at = Clock::now();
  if (has_zhipu) {
    // The second vendor's engine runs on the calling thread: the image goes out at once,
    // with no thread to start first. Its transfer asks, again and again, whether the race
    // still wants it: the head start passing brings the first vendor in beside it, and
    // the race's end or the first vendor's win stops it.
    const auto head_until = started_at + timings().vision_head_start;
    const auto transcribe_until = started_at + timings().vision_transcribe_wait;
    const auto still_wanted = [&]() noexcept {
      const auto now = Clock::now();
      if (transcribe) return now < transcribe_until;
      if (!ds_tried) {
        if (now < head_until) return true;
        if (ds_key.isEmpty()) return false;  // nobody else is asked: the race ends here
        start_deepseek();
        return true;
      }
      std::lock_guard<std::mutex> g(state->lock);
      return !state->has_winner() && now < ds_until;
    };
    std::string body = vision_body_text("glm-4v-flash", 1024, content_list);
    ++asked;
    engine_started(state);
    race_worker(
        state, [&] { return call_zhipu_vision(std::move(body), &state->cancel, state->rejected, still_wanted); },
        QStringLiteral("zhipu"));
    engine_ended();
  } else {
    std::lock_guard<std::mutex> g(state->lock);
    ++state->finished;
  }

  std::unique_lock<std::mutex> lk(state->lock);
  // The second vendor gave up within its head start (or was never asked): the first
  // joins now.
  if (!transcribe && !ds_tried && !state->has_winner() && !state->cancel && !is_cancelled(thread_cancel_token()) &&
      !ds_key.isEmpty()) {
    lk.unlock();
    start_deepseek();
    lk.lock();
  }
  // Ends early once every engine started has given up: nothing is left to win.
  if (ds_tried) wait_race(lk, *state, ds_until, [&] { return state->has_winner() || state->finished >= state->launched; });
  if (state->has_winner()) {
    ojson res = state->res;
    const QString engine = state->engine;
    lk.unlock();
    log_line(QStringLiteral("[OCR竞速] ") + engine + QStringLiteral(" 先返回，采用结果"));  // fixed words only
    return res;
  }
  const bool refused = asked > 0 && state->finished >= state->launched && state->rejected.load() == asked;
  lk.unlock();
  if (key_refused) *key_refused = refused;
  ai_log(QStringLiteral("[OCR全线崩溃] 双引擎均失败"));
  return std::nullopt;
}

}  // namespace

std::optional<ojson> _ocr_engines(const ojson& content_list, const QString& mode, bool* key_refused) {
  if (key_refused) *key_refused = false;
  try {
    return run_race(content_list, mode, key_refused);
  } catch (const std::exception& e) {
    // An answer body that cannot be written (invalid text in the content list) and the like.
    ai_log(QStringLiteral("[OCR主引擎异常] ") + error_text(e));
    ai_log(QStringLiteral("[OCR全线崩溃] 双引擎均失败"));
    return std::nullopt;
  }
}

}  // namespace vm
