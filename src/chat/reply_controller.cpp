/*
 * Turns worker progress, timer ticks and streamed text into small scripts that a PageSink runs in
 * the chat page, and builds the matching HTML for a full redraw from ChatLiveState and the
 * database. Worker progress enters at _on_worker_progress, which shows the line if its owner is on
 * screen and keeps it for later redraws. Status lines set before the skeleton is ready wait in a
 * buffer that _show_live_skeleton empties. The element ids tie the two sides together: the scripts
 * find their places by id or class and do nothing where these are absent.
 */
#include "chat/reply_controller.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <cmath>

#include "chat/event_writer.h"
#include "chat/page_script.h"
#include "chat/page_sink.h"
#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_events.h"

namespace vm {
namespace {

// These three texts go into the skeleton without escaping, so they must stay free of characters
// that HTML treats as markup.
const QString kSearchSummary = QStringLiteral("搜索与网页抓取记录（进行中…）");
const QString kThinkBody = QStringLiteral("等待模型响应…");
const QString kFooter = QStringLiteral("正在准备…");

// The bubble of the skeleton; `inserted` is the form a script puts into the live page.
QString skeleton_bubble(const QString& lines_html, const QString& summary, bool inserted) {
  // `lines_html` goes in as markup, so the caller escapes each line first; `summary` is escaped
  // here. The ids must stay the same as those the fill, tick and think-block scripts look up. The
  // caller supplies the surrounding row with the id vm-live-msg.
  return QStringLiteral("<div class=\"bubble ai\" style=\"min-width:420px;\">"
                        "<details class=\"search\" id=\"vm-live-search\" open><summary>") +
         kSearchSummary +
         QStringLiteral("</summary><div class=\"details-body\" id=\"vm-live-search-body\" "
                        "style=\"max-height:180px; overflow:auto;\">") +
         lines_html +
         QStringLiteral("</div></details><details class=\"think\" id=\"vm-live-think\" open>"
                        "<summary id=\"vm-live-think-sum\">") +
         escape_plain(summary) + QStringLiteral("</summary><div class=\"details-body\" id=\"vm-live-think-body\"") +
         (inserted ? QStringLiteral(" style=\"color:inherit;\"") : QString()) + QLatin1Char('>') + kThinkBody +
         QStringLiteral("</div></details><div id=\"vm-live-body\" style=\"margin-top:6px; color:#94A3B8; "
                        "font-size:13px;\">") +
         kFooter + QStringLiteral("</div></div>");
}

// The result is spliced into a script as a JavaScript literal, not as a quoted string.
QString bool_js(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }

// Calling an empty std::function throws, so a reader that was not set is turned into an empty list
// here.
QList<QPointer<QThread>> threads_of(const WorkerThreads& list) { return list ? list() : QList<QPointer<QThread>>(); }

}  // namespace

// `state` and `page` are kept by reference, so both must outlive the controller.
ReplyController::ReplyController(ChatLiveState& state, PageSink& page, QObject* parent, Clock clock)
    : QObject(parent), s_(state), page_(page), now_(std::move(clock)) {
  // The fallback clock gives seconds with a fraction. It is wall-clock time and can be set back,
  // so the elapsed times below are clamped at 0.
  if (!now_) now_ = [] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
  // Made after the fallback is in place, so the writer gets a callable clock and not an empty one.
  events_ = std::make_unique<EventWriter>(now_);
}

// Defined in this file because the header only forward-declares EventWriter, and the unique_ptr
// needs the complete type to delete it.
ReplyController::~ReplyController() = default;

// ---- pieces of a full redraw ----

QString ReplyController::_render_confirm_card(qint64 cid) const {
  const auto it = s_._confirm_states.find(cid);
  if (it == s_._confirm_states.end()) return {};
  const ConfirmState& state = it->second;
  // An entry with all four fields empty counts as no pending confirmation. Passed on, it would
  // draw the card that says nothing was found.
  if (state.status.isEmpty() && state.full_name.isEmpty() && state.candidates.isEmpty() && state.search_log.isEmpty())
    return {};
  // The hints are optional: when the query fails or finds no row they stay empty, and the card is
  // drawn all the same.
  QString name_hint, company_hint;
  try {
    ReadLease lease;
    DbCursor cur = lease.cursor();
    cur.execute(QStringLiteral("SELECT name, company FROM customers WHERE id = ?"), {cid});
    if (auto row = cur.fetchone()) {
      name_hint = (*row)[0].toString();
      company_hint = (*row)[1].toString();
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[确认卡片查库失败] ") + error_text(e));
  }
  return confirm_card_html(cid, state, name_hint, company_hint);
}

QString ReplyController::_render_evidence_bar(qint64 cid) const {
  QString full_name, confidence;
  bool found = false;
  try {
    ReadLease lease;
    DbCursor cur = lease.cursor();
    cur.execute(QStringLiteral("SELECT full_name, search_confidence, name FROM customers WHERE id = ?"), {cid});
    if (auto row = cur.fetchone()) {
      found = true;
      full_name = (*row)[0].toString();
      confidence = (*row)[1].toString();
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[凭据条查库失败] ") + error_text(e));
    // The flag may be up already when reading a column throws. Taking it back leaves the bar out
    // instead of drawing it from half-read values.
    found = false;
  }
  if (!found) return {};
  return evidence_bar_html(cid, full_name, confidence);
}

QString ReplyController::_streaming_html(qint64 cid) const {
  const auto it = s_._streaming.find(cid);
  return it == s_._streaming.end() ? QString() : streaming_html(cid, it->second);
}

// ---- the live skeleton ----

QThread* ReplyController::first_running_pipeline_worker() const {
  // A QPointer becomes null when its thread object is destroyed, so null is tested before
  // isRunning. The first running thread in list order is the one returned.
  const auto workers = threads_of(s_.pipeline_threads);
  for (const QPointer<QThread>& w : workers)
    if (w && w->isRunning()) return w;
  return nullptr;
}

// `except` is only compared by address, so a thread that is still winding down can be left out.
// With one writer running and that writer passed in, the answer is false.
bool ReplyController::any_worker_running(const QObject* except) const {
  for (const WorkerThreads* list : {&s_.pipeline_threads, &s_.ai_threads}) {
    const auto copy = threads_of(*list);
    for (const QPointer<QThread>& w : copy)
      if (w && w.data() != except && w->isRunning()) return true;
  }
  return false;
}

// Work without a usable key is taken to belong to the page on screen: an invalid, null, empty or
// non-numeric owner gives true. Only a numeric key is checked against the window's state.
bool ReplyController::owner_on_screen(const QVariant& owner) const {
  if (!owner.isValid() || owner.isNull() || owner.toString().isEmpty()) return true;
  bool ok = false;
  const qint64 key = owner.toLongLong(&ok);
  if (!ok) return true;
  return on_screen(s_, WindowPage::of_key(key));
}

// A positive id is its own owner. For other ids the owner is the "tmp_key" of the first running
// pipeline thread, and with no such thread the progress counts as belonging to the view.
bool ReplyController::_progress_belongs_to_view(qint64 cid) const {
  if (cid > 0) return owner_on_screen(cid);
  QThread* w = first_running_pipeline_worker();
  if (!w) return true;
  return owner_on_screen(w->property("tmp_key"));
}

// Without `cid` no ownership test is made, so the caller must know that the page fits. An id of 0
// stands for a card that has no customer row yet. A second call adds nothing, since the script
// returns when the row exists.
void ReplyController::_show_live_skeleton(std::optional<qint64> cid) {
  try {
    // Work for a customer who is not on screen draws nothing here: the skeleton comes
    // back from stored state when the salesperson opens that customer.
    if (cid && !(*cid == 0 ? _progress_belongs_to_view(0) : owner_on_screen(*cid))) return;
    const QString inner = skeleton_bubble(QString(), QStringLiteral("已思考（0 秒）"), true);
    page_.run_js(QStringLiteral(
                     "(function(){if(document.getElementById('vm-live-msg'))return;"
                     "var c=document.querySelector('.container');if(!c)return;"
                     "document.querySelectorAll('.placeholder').forEach(function(e){e.remove();});"
                     "var r=document.createElement('div');r.id='vm-live-msg';r.className='row ai';r.innerHTML=") +
                 js_string(inner) +
                 QStringLiteral(";c.appendChild(r);window.scrollTo(0,document.body.scrollHeight);})();"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[骨架插入失败] ") + error_text(e));
    // On this path the ready flag is not raised and the buffered lines stay for a later attempt.
    return;
  }
  // From here on _set_live_status writes to the page instead of the buffer. The replay follows the
  // insert script because a line that finds no box on the page is dropped.
  _live_skeleton_ready = true;
  const QStringList buffered = _live_status_buffer;
  for (const QString& t : buffered) _fill_live_progress(t);
  _live_status_buffer = QStringList();
}

// The redraw form of the skeleton: up to six earlier lines, then the current progress text as the
// last one. On failure it returns an empty string, so the redraw goes on without a skeleton.
QString ReplyController::_live_skeleton_html(std::optional<qint64> cid) const {
  try {
    QString current;
    if (cid) {
      const auto it = s_._progress_map.find(*cid);
      if (it != s_._progress_map.end()) current = it->second;
    }
    QStringList history;
    try {
      QStringList payloads;
      // Only positive ids have stored events to load. When none of them has a payload, the short
      // in-memory pipeline log stands in.
      if (cid && *cid > 0)
        for (const MessageEvent& ev : load_message_events(*cid, 16))
          if (!ev.second.isEmpty()) payloads << ev.second;
      if (!payloads.isEmpty()) {
        // The current text is taken out wherever it occurs and added once at the end. Payloads a,
        // b, c, b with current b become a, c and then b.
        payloads.removeAll(current);
        // Keeps the last six: nine payloads start at index 3, while four would give -2, which max
        // raises to 0.
        history = payloads.mid(std::max<qsizetype>(0, payloads.size() - 6));
      } else {
        const QStringList& log = s_._pipeline_log;
        for (const QString& e : log.mid(std::max<qsizetype>(0, log.size() - 6)))
          if (!e.isEmpty() && e != current) history << e;
      }
    } catch (const std::exception&) {
      // A failed load costs only the earlier lines; the current text is still shown.
      history.clear();
    }
    if (!current.isEmpty()) history << current;
    QString lines;
    for (const QString& line : history)
      lines += QStringLiteral("<div style=\"font-size:12px; color:") + T()[QStringLiteral("text_gray")] +
               QStringLiteral("; margin:2px 0;\">") + escape_plain(line) + QStringLiteral("</div>");
    // With no count running there is no start to measure from, so the summary says only that work
    // is in progress.
    QString summary = QStringLiteral("已思考（进行中…）");
    if (_live_think_start > 0) {
      // Whole seconds, cut and not rounded: 12.9 shows as 12, the same as in _tick_think_elapsed,
      // so a redraw does not make the count jump.
      const double elapsed = std::trunc(now_() - _live_think_start);
      summary = QStringLiteral("已思考（") + QString::number(static_cast<qint64>(std::max(0.0, elapsed))) +
                QStringLiteral(" 秒）");
    }
    // The single quotes around the id matter: set_skeleton_ready_from_body searches the page body
    // for exactly this spelling.
    return QStringLiteral("<div class='row ai' id='vm-live-msg'>") + skeleton_bubble(lines, summary, false) +
           QStringLiteral("</div>");
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[骨架HTML失败] ") + error_text(e));
    return {};
  }
}

bool ReplyController::_live_running(std::optional<qint64> cid) const {
  // Without an argument the question is about the customer on screen. With no customer at all,
  // only a card being created counts as live.
  const std::optional<qint64> who = cid ? cid : s_.current_customer_id;
  if (!who) return s_.is_creating_new_customer;
  // The thread test below covers workers of all customers, so the progress entry is what ties the
  // answer to this one.
  if (!s_._progress_map.count(*who)) return false;
  return any_worker_running();
}

// The skeleton is asked for without an id, so no ownership test follows. _on_worker_progress calls
// this only after checking that the customer is on screen.
void ReplyController::_rerender_with_progress(const QObject* ended) {
  if (any_worker_running(ended) || s_.is_creating_new_customer) _show_live_skeleton();
}

void ReplyController::set_skeleton_ready_from_body(const QString& body) {
  // The search is for the quoted form that _live_skeleton_html writes. Without this update, status
  // lines after a redraw would go to the wrong place, the buffer or a box that is gone.
  _live_skeleton_ready = body.contains(QStringLiteral("id='vm-live-msg'"));
}

// A line is compared only with the one before it: A, A shows once, while A, B, A shows three
// lines. The script sets textContent, so markup in a message is shown as text.
void ReplyController::_fill_live_progress(const QString& msg, bool only_before_think) {
  if (msg.isEmpty()) return;
  // A status line shows until the report starts to stream into the page.
  page_.run_js(QStringLiteral("(function(){var t=") + js_string(msg) + QStringLiteral(";if(") +
               bool_js(only_before_think) +
               QStringLiteral("&&(document.querySelector('[id^=\"streaming-bubble-\"]')||"
                              "document.getElementById('live-thinking-box')))return;"
                              "var b=document.getElementById('vm-live-search-body');if(!b)return;"
                              "var l=b.lastElementChild;if(l&&l.textContent===t)return;"
                              "var d=document.createElement('div');"
                              "d.setAttribute('style','font-size:12px; color:#94A3B8; margin:2px 0;');"
                              "d.textContent=t;b.appendChild(d);b.scrollTop=b.scrollHeight;})();"));
}

// Flag, buffer and timer are reset whether or not the page holds a skeleton, so the next task
// starts from a clean state.
void ReplyController::_clear_live_skeleton() {
  _live_skeleton_ready = false;
  _live_status_buffer = QStringList();
  _stop_think_timer();
  page_.run_js(QStringLiteral("var s=document.getElementById('vm-live-msg'); if(s) s.remove();"));
}

void ReplyController::_show_live_failure(qint64 cid, const QString& text, const QObject* ended) {
  // Once nothing else runs, a skeleton on the page, whoever's page it is, is stale.
  if (!any_worker_running(ended) && !s_.is_creating_new_customer) _clear_live_skeleton();
  // Only the message depends on the owner being on screen; the stale skeleton above has been dealt
  // with by now.
  if (!owner_on_screen(cid)) return;
  try {
    // A progress row: the end of the customer's next answer clears it with the others.
    const QString row = QStringLiteral("<div class=\"bubble ai\" style=\"background:") + T()[QStringLiteral("warn_bg")] +
                        QStringLiteral("; border-left:3px solid ") + T()[QStringLiteral("warn_border")] +
                        QStringLiteral("; border-radius:8px; padding:10px 14px; font-size:13px;\">") +
                        escape_plain(text) + QStringLiteral("</div>");
    // An earlier failure row is removed first, so at most one stands on the page, at its end.
    page_.run_js(QStringLiteral("(function(){var c=document.querySelector('.container');if(!c)return;"
                                "var o=document.getElementById('vm-live-failure');if(o)o.remove();"
                                "var r=document.createElement('div');r.id='vm-live-failure';r.className='row ai progress';"
                                "r.innerHTML=") +
                 js_string(row) + QStringLiteral(";c.appendChild(r);window.scrollTo(0,document.body.scrollHeight);})();"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[失败提示插入失败] ") + error_text(e));
  }
}

// ---- thinking timer and live status ----

void ReplyController::_start_think_block() {
  try {
    // Set before the first tick, because _tick_think_elapsed returns at once while the start is 0.
    _live_think_start = now_();
    _think_generating = false;
    if (!_live_skeleton_ready) _show_live_skeleton();
    page_.run_js(QStringLiteral("var e=document.getElementById('vm-live-think'); if(e) e.setAttribute('open','');"));
    // A second start replaces the old timer; otherwise both would go on ticking.
    if (_think_timer) {
      _think_timer->stop();
      _think_timer->deleteLater();
    }
    _think_timer = new QTimer(this);
    _think_timer->setInterval(1000);
    connect(_think_timer, &QTimer::timeout, this, &ReplyController::_tick_think_elapsed);
    _think_timer->start();
    // The first tick is made by hand, or the summary would keep its old text for a second.
    _tick_think_elapsed();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[思考块开启失败] ") + error_text(e));
  }
}

// Writes the summary in one of two wordings, depending on whether the thinking is over and the
// answer is being written. At 12.7 seconds the count reads 12.
void ReplyController::_tick_think_elapsed() {
  if (_live_think_start <= 0) return;
  const qint64 secs = static_cast<qint64>(std::max(0.0, std::trunc(now_() - _live_think_start)));
  const QString text = _think_generating
                           ? QStringLiteral("已思考 ") + QString::number(secs) + QStringLiteral(" 秒，正在生成…")
                           : QStringLiteral("已思考（") + QString::number(secs) + QStringLiteral(" 秒）");
  page_.run_js(QStringLiteral("var e=document.getElementById('vm-live-think-sum'); if(e) e.textContent=") +
               js_string(text) + QStringLiteral(";"));
}

void ReplyController::_stop_think_timer() {
  if (_think_timer) {
    _think_timer->stop();
    // deleteLater leaves the object alive until control is back in the event loop, so the pointer
    // is cleared by hand to show that no timer is held.
    _think_timer->deleteLater();
    _think_timer = nullptr;
  }
  // The count is over: a skeleton rebuilt for a later task does not count from this start.
  _live_think_start = 0.0;
}

// The text is remembered even when it can't be shown yet. An empty text only clears the remembered
// one and leaves the lines on the page alone.
void ReplyController::_set_live_status(const QString& text) {
  _live_status_text = text;
  if (_live_status_text.isEmpty()) return;
  if (!_live_skeleton_ready) {
    // The buffer takes each text once wherever it stands, which is stricter than the page, where
    // only the last line is compared.
    if (!_live_status_buffer.contains(text)) _live_status_buffer << text;
    return;
  }
  _fill_live_progress(text, true);
}

void ReplyController::_clear_live_status() { _live_status_text.clear(); }

// ---- streaming bubble and clean-up ----

void ReplyController::_append_stream_to_dom(qint64 cid, const QString& full_content) {
  // The placeholder goes even when the checks below find nothing to draw.
  page_.run_js(QStringLiteral("var p = document.getElementById('ai-placeholder'); if(p) p.remove();"));
  const auto it = s_._streaming.find(cid);
  if (it == s_._streaming.end()) return;
  const qsizetype len = cp_len(full_content);
  // Lengths are counted by cp_len, and only a text longer than the one last drawn is sent.
  // Repeated or shorter content is skipped.
  if (len <= it->second.rendered_len) return;
  it->second.rendered_len = len;
  const QString id = QString::number(cid);
  // The script replaces the whole content of the bubble, so each call must carry the full text so
  // far. The page scrolls along only if its end is within 300 pixels once the text is in, so a
  // reader who has scrolled up is left in place.
  page_.run_js(QStringLiteral("(function(){var bid=") + js_string(QStringLiteral("streaming-bubble-") + id) +
               QStringLiteral(",rid=") + js_string(QStringLiteral("streaming-row-") + id) + QStringLiteral(",h=") +
               js_string(stream_bubble_html(full_content)) +
               QStringLiteral(";var b=document.getElementById(bid);if(b){b.innerHTML=h;}else{"
                              "var c=document.querySelector('.container');if(c){var r=document.createElement('div');"
                              "r.className='row ai';r.id=rid;var d=document.createElement('div');d.className='bubble ai';"
                              "d.id=bid;d.innerHTML=h;r.appendChild(d);c.appendChild(r);}}"
                              "var isAtBottom=(window.innerHeight+window.scrollY)>=(document.body.offsetHeight-300);"
                              "if(isAtBottom)window.scrollTo(0,document.body.scrollHeight);})();"));
}

// Removes all that stood in for the finished answer: streaming row, progress rows and skeleton. Of
// several rows with the same message id only the last stays; with three, the first two go.
void ReplyController::_cleanup_chat_after_finish(qint64 cid, std::optional<qint64> msg_id) {
  _stop_think_timer();
  try {
    const qint64 mid = msg_id.value_or(0);
    const QString id = QString::number(cid);
    // Attribute selectors are used because getElementById would find only the first of several
    // elements that share an id.
    page_.run_js(QStringLiteral("(function(){document.querySelectorAll('[id=\"streaming-row-") + id +
                 QStringLiteral("\"],[id=\"streaming-bubble-") + id +
                 QStringLiteral("\"]').forEach(function(e){e.remove();});"
                                "document.querySelectorAll('.progress').forEach(function(e){e.remove();});"
                                "var s=document.getElementById('vm-live-msg');if(s)s.remove();"
                                "var m=document.querySelectorAll('[id=\"msg-") +
                 QString::number(mid) + QStringLiteral("\"]');for(var i=0;i<m.length-1;i++)m[i].remove();})();"));
    log_line(QStringLiteral("[渲染] 成稿收尾清理已执行（cid=") + id + QStringLiteral(" msg=") + QString::number(mid) +
             QStringLiteral("）"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[收尾清理失败] ") + error_text(e));
  }
  try {
    // Runs last, so the saved page is the one after the clean-up. A failed dump must not disturb
    // the answer.
    _dump_chat_html();
  } catch (...) {
  }
}

void ReplyController::_dump_chat_html() {
  // The dump is off unless the environment variable, stripped of blanks, is exactly 1.
  if (py_strip(qEnvironmentVariable("VM_DUMP_HTML")) != QLatin1String("1")) return;
  QString path;
  try {
    // The page holds customer data: the folder and the file are the user's alone.
    const auto make = [](const QString& dir) {
      // mkpath also succeeds for a folder that exists, so the permissions are set on each dump and
      // not only on creation.
      if (!QDir().mkpath(dir)) return false;
      return QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    };
    QString dir = QDir::current().absoluteFilePath(QStringLiteral("data/debug"));
    if (!make(dir)) {
      dir = QDir(QDir::tempPath()).absoluteFilePath(QStringLiteral("vm_debug"));
      if (!make(dir)) throw std::runtime_error(("cannot make " + dir).toStdString());
    }
    path = QDir(dir).absoluteFilePath(QStringLiteral("last_chat.html"));
    // The page text arrives in a callback that may run after this function has returned, so the
    // path is captured by value.
    page_.to_html([path](const QString& html) {
      // QSaveFile replaces the target only on commit, so a failed write leaves the previous dump
      // whole. The permissions are set before any content is written.
      QSaveFile f(path);
      const QByteArray bytes = html.toUtf8();
      if (!f.open(QIODevice::WriteOnly) || !f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
          f.write(bytes) != bytes.size() || !f.commit()) {
        log_line(QStringLiteral("[诊断] 存盘失败 ") + f.errorString());
        return;
      }
      log_line(QStringLiteral("[诊断] 聊天页已存盘 ") + path + QStringLiteral("｜页面 ") +
               QString::number(html.size()) + QStringLiteral(" 字符"));
    });
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[诊断] toHtml 失败 ") + error_text(e));
  }
}

// ---- worker progress and events ----

void ReplyController::_on_worker_progress(qint64 cid, const QString& msg) {
  // Marked first and for all progress, on screen or not, so that work for another customer counts
  // as activity too.
  if (mark_activity_) mark_activity_(QStringLiteral("进度:") + cp_left(msg, 24));
  if (cid > 0) _ev(cid, QStringLiteral("progress"), msg);
  try {
    // The id -1 is kept out because its text belongs in the thinking box. This step has its own
    // try, so a page error does not stop the text from being stored below.
    if (cid >= 0 && _progress_belongs_to_view(cid)) _fill_live_progress(msg);
  } catch (const std::exception&) {
  }
  try {
    // For -1 each message replaces the whole text of the live thinking box, and nothing is stored.
    if (cid == -1) {
      page_.run_js(QStringLiteral("(function(){var e=document.getElementById('live-thinking-body');if(!e)return;"
                                  "e.textContent=") +
                   js_string(msg) +
                   QStringLiteral(";var d=e.closest('.details-body');if(d)d.scrollTop=d.scrollHeight;})();"));
      return;
    }
    if (cid == 0) {
      // The log keeps the last three texts: after a, b, c, d it holds b, c, d.
      s_._pipeline_log << msg;
      while (s_._pipeline_log.size() > 3) s_._pipeline_log.removeFirst();
      // The text is also filed under the running card's temporary key, so its page can show it
      // after a redraw. Without a numeric key only the log keeps it.
      if (QThread* w = first_running_pipeline_worker()) {
        const QVariant key = w->property("tmp_key");
        bool ok = false;
        const qint64 k = key.toLongLong(&ok);
        if (key.isValid() && ok) s_._progress_map[k] = msg;
      }
      return;
    }
    // Stored before the redraw check and for customers off screen too, since _live_skeleton_html
    // and _live_running read this map later.
    s_._progress_map[cid] = msg;
    if (s_.current_customer_id && *s_.current_customer_id == cid) _rerender_with_progress();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[进度路由失败] ") + error_text(e));
  }
}

void ReplyController::_ev(qint64 cid, const QString& kind, const QString& payload, qint64 msg_id) {
  // Events are rows of a customer, so the special ids 0 and -1 are dropped here.
  if (cid <= 0) return;
  try {
    // Posting and logging may fail without a word: a lost event must not stop the answer it
    // belongs to.
    events_->post(cid, kind, payload, msg_id);
    log_line(QStringLiteral("[事件] cid=") + QString::number(cid) + QStringLiteral(" kind=") + kind +
             QStringLiteral(" payload=") + cp_left(payload, 40));
  } catch (...) {
  }
}

bool ReplyController::wait_for_events(int wait_ms) { return events_->wait(wait_ms); }

// ---- key-signals card ----

void ReplyController::_show_early_facts(const QString& search_text) {
  try {
    const QStringList points = early_fact_points(search_text);
    // With no points an earlier card stays as it is.
    if (points.isEmpty()) return;
    // The old card is removed first, so a second search replaces it instead of adding another.
    page_.run_js(QStringLiteral("(function(){var c=document.querySelector('.container');if(!c)return;"
                                "var o=document.getElementById('vm-early-facts');if(o)o.remove();"
                                "var d=document.createElement('div');d.id='vm-early-facts';d.className='row ai';"
                                "d.innerHTML=") +
                 js_string(early_facts_card_html(points)) +
                 QStringLiteral(";c.appendChild(d);window.scrollTo(0,document.body.scrollHeight);})();"));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[要点卡失败] ") + error_text(e));
  }
}

void ReplyController::_clear_early_facts() {
  try {
    page_.run_js(QStringLiteral("var el=document.getElementById('vm-early-facts'); if(el) el.remove();"));
  } catch (...) {
  }
}

}  // namespace vm
