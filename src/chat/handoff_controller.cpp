#include "chat/handoff_controller.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QThread>

#include "ai/ai_worker.h"
#include "cards/pipeline_worker.h"
#include "cards/prompt_context.h"
#include "chat/answer_stream.h"
#include "chat/page_drafts.h"
#include "chat/page_sink.h"
#include "chat/pipeline_slots.h"
#include "chat/reply_controller.h"
#include "chat/report_request.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_events.h"
#include "records/upload_uses.h"

namespace vm {

namespace {

double now_seconds() { return QDateTime::currentMSecsSinceEpoch() / 1000.0; }

// A run's own number, given at its first failure: a run made where a freed one was is
// another run. GUI thread.
quint64 run_number(QObject* run) {
  static const char* const NUMBER = "vm_failed_run";
  static quint64 last = 0;
  if (!run) return 0;
  bool known = false;
  const quint64 n = run->property(NUMBER).toULongLong(&known);
  if (known) return n;
  run->setProperty(NUMBER, ++last);
  return last;
}

// A stop, or screenshots of somebody else that the salesperson chose not to file, end a
// run without a failure to tell.
bool ended_without_failure(const QString& error_msg) {
  return error_msg.contains(QStringLiteral("已停止")) || error_msg == QStringLiteral("已取消") || error_msg.isEmpty();
}

// Why a research, handed over now, is no longer its customer's: the upload of the card it
// researches for is gone (the user deleted it: nothing to tell), or the 公司全称 it researched
// (`name`, empty: none to compare) is not the stored one any more (what to tell). None
// while it still is; a customer deleted meanwhile is the report's store to find.
std::optional<QString> overtaken(qint64 cid, qint64 upload, const QString& name) {
  if (cid <= 0 || (upload <= 0 && name.isEmpty())) return std::nullopt;
  try {
    ReadLease lease;
    DbCursor c = lease.cursor();
    c.execute(QStringLiteral("SELECT COALESCE(full_name,''), EXISTS(SELECT 1 FROM messages WHERE id = ? AND "
                             "customer_id = ?) FROM customers WHERE id = ?"),
              {upload, cid, cid});
    const auto row = c.fetchone();
    if (!row) return std::nullopt;
    if (upload > 0 && !(*row)[1].toBool()) {
      log_line(QStringLiteral("[建档交接] 客户 id=%1 这次上传的消息已删除，检索结果不再写报告").arg(cid));
      return QString();
    }
    if (!name.isEmpty() && (*row)[0].toString() != name) {
      log_line(QStringLiteral("[建档交接] 客户 id=%1 的公司全称已被手动修改，「%2」的检索结果不入档").arg(cid).arg(name));
      return QStringLiteral("公司全称已修改，按原全称「%1」的检索结果未写入档案").arg(name);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[建档交接] 读取客户现状失败：") + error_text(e));
  }
  return std::nullopt;
}

// Whether the page on screen is the failed run's own: the page a card run was sent from
// or the customer it filed to, else the page of the run's customer.
bool failed_run_on_screen(const ChatLiveState& s, qint64 cid, const QObject* run) {
  return on_screen(s, page_of_work(run, cid), cid);
}

}  // namespace

QString PipelineRoute::prompt_mode() const {
  if (!_explicit_mode.isEmpty()) return _explicit_mode;
  if (is_tungee) return QStringLiteral("tungee");
  if (is_screenshot) return QStringLiteral("screenshot");
  return QStringLiteral("default");
}

PipelineRoute route_of(const QObject* sender) {
  PipelineRoute r;
  if (!sender) return r;
  r.is_tungee = sender->property("is_from_tungee").toBool();
  r.is_screenshot = !r.is_tungee && qobject_cast<const PipelineWorker*>(sender) != nullptr;
  r._explicit_mode = sender->property("prompt_mode").toString();
  r._is_deep_dig = sender->property("is_deep_dig").toBool();
  return r;
}

HandoffController::HandoffController(ChatLiveState& state, AnswerState& answers, PageSink& page,
                                     ReplyController& reply, AnswerStream& stream, ChatWindowOps& ops,
                                     QObject* parent)
    : QObject(parent), s_(state), a_(answers), page_(page), reply_(reply), stream_(stream), ops_(ops) {
  jobs_.setMaxThreadCount(2);
  jobs_.setExpiryTimeout(-1);  // keeps its threads' database connections
  // A card's report is announced once it is stored whole, not when its writer starts; a
  // report that did not finish says so on its own page row.
  connect(&stream_, &AnswerStream::completion_done, this, [this](qint64 cid, qint64 new_msg_id, bool whole) {
    if (card_reports_.erase(cid) == 0 || new_msg_id == 0 || !whole) return;
    try {
      ops_.show_toast(QStringLiteral("✅ 建档完成，报告已生成"));
    } catch (...) {
    }
  });
}

HandoffController::~HandoffController() { jobs_.waitForDone(); }

void HandoffController::_on_pipeline_done(qint64 customer_id, const QString& search_text,
                                          const QString& search_source, const QString& full_name) {
  QObject* from = sender();
  PipelineRoute route;
  try {
    route = route_of(from);
  } catch (...) {
    route._explicit_mode.clear();
    route._is_deep_dig = false;
  }
  try {
    hand_off(customer_id, search_text, search_source, full_name, route, from);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[建档交接失败] ") + error_text(e));
  }
}

void HandoffController::hand_off(qint64 customer_id, const QString& search_text, const QString& search_source,
                                 const QString& full_name, const PipelineRoute& route, QObject* sender) {
  // The report answers the upload of the card researched for and the company researched. A
  // card run read the customer's name when its research started; a dig wrote its own onto
  // the customer before its research and compared it after.
  ReportBasis basis{0, full_name};
  QString compared;
  if (const auto* run = qobject_cast<const PipelineWorker*>(sender)) {
    basis = ReportBasis{run->_upload_msg_id, run->_research_full_name.value_or(QString())};
    compared = basis.full_name;
  } else if (sender) {
    basis.follows = sender->property(UPLOAD_MSG_ID).toLongLong();
  }
  // Findings the user overtook during the research are filed nowhere: the run ends as a
  // failed one, telling only a changed name.
  if (const std::optional<QString> why = overtaken(customer_id, basis.follows, compared)) {
    pipeline_failed(customer_id, *why, sender, now_seconds());
    return;
  }
  _pipeline_log_and_cache(customer_id, search_text, search_source, full_name);
  // The card run's own screenshot and task belong to the customer it built.
  if (route.is_screenshot && customer_id > 0 && (!a_.draft_img_path.isEmpty() || !a_._current_task_key.isEmpty())) {
    a_.draft_bindings[customer_id] = DraftBinding{a_.draft_img_path, a_._current_task_key};
    a_.draft_img_path.clear();
    a_._current_task_key.clear();
  }
  _pipeline_cleanup(customer_id, sender);
  _pipeline_announce(customer_id, search_source, full_name);
  const auto [evidence, abort] = _pipeline_guard_empty_search(customer_id, search_text, sender);
  if (abort) return;
  s_._progress_map.erase(customer_id);
  const QString mode = route.prompt_mode();
  const bool use_thinking = route.is_tungee || ops_.think_checked() || cp_len(evidence) > 1500;

  // Steps 8 to 12 run as a pooled job; the record makes the window busy meanwhile, and
  // a stop (which empties the records) cancels the start.
  const quint64 job = ++next_job_;
  StreamRecord rec;
  rec.start_ts = now_seconds();
  rec.start_job = job;
  s_._streaming[customer_id] = rec;
  ops_._refresh_busy_state();

  ReportRequestInput in;
  in.prompt.customer_id = customer_id;
  in.prompt.search_text = evidence;
  in.prompt.prompt_mode = mode;
  in.prompt.system_prompt = ops_.default_system_prompt();
  // The report is its customer's, whichever page is on screen now.
  if (customer_id > 0)
    in.prompt.current_customer_id = customer_id;
  else if (s_.current_customer_id)
    in.prompt.current_customer_id = *s_.current_customer_id;
  in.is_deep_dig = route._is_deep_dig;
  in.organizer_name = ops_.organizer_name();
  jobs_.start([this, in, job, customer_id, use_thinking, evidence, source = search_source, basis] {
    ojson list;
    QString error;
    try {
      list = build_report_request(in);
    } catch (const std::exception& e) {
      error = error_text(e);
      if (error.isEmpty()) error = QStringLiteral("unknown error");
    }
    // The controller waits for this pool before it goes; a call still queued then is
    // dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this, customer_id, job, list, error, use_thinking, evidence, source, basis] {
          _on_request_ready(customer_id, job, list, error, use_thinking, evidence, source, basis);
        },
        Qt::QueuedConnection);
  });
}

void HandoffController::_on_request_ready(qint64 cid, quint64 job, const ojson& list, const QString& error,
                                          bool use_thinking, const QString& evidence, const QString& source,
                                          const ReportBasis& basis) {
  const auto it = s_._streaming.find(cid);
  if (it == s_._streaming.end() || it->second.start_job != job || it->second.writer) return;  // stopped or replaced
  if (!error.isEmpty()) {
    stream_.fail_current(cid, QStringLiteral("报告请求组装失败：") + error);
    return;
  }
  try {
    _pipeline_start_ai_worker(cid, list, use_thinking, evidence, source, basis);
  } catch (const std::exception& e) {
    stream_.fail_current(cid, QStringLiteral("报告请求组装失败：") + error_text(e));
  }
}

void HandoffController::_pipeline_log_and_cache(qint64 customer_id, const QString& search_text,
                                                const QString& search_source, const QString& full_name) {
  log_line(QStringLiteral("[进度] 检索完成 证据长度=") + QString::number(cp_len(search_text)) + QStringLiteral(" 来源=") +
           (search_source.isEmpty() ? QStringLiteral("空") : search_source) + QStringLiteral(" 全称=") +
           (full_name.isEmpty() ? QStringLiteral("空") : full_name));
  reply_._ev(customer_id, QStringLiteral("phase"), QStringLiteral("搜索完成，进入思考"));
  a_._last_search_evidence = search_text;
  a_._last_search_source = search_source;
}

void HandoffController::_pipeline_cleanup(qint64 customer_id, QObject* sender) {
  QList<QPointer<QThread>> kept;
  for (const QPointer<QThread>& w : s_.answer_pipeline_workers)
    if (w && (w->isRunning() || w.data() == sender)) kept << w;
  s_.answer_pipeline_workers = kept;
  s_.is_creating_new_customer = false;
  s_._progress_map.erase(customer_id);
  ops_._refresh_all_ui(customer_id, false);
  s_._streaming.erase(customer_id);
  if (reply_._progress_belongs_to_view(customer_id))
    page_.run_js(QStringLiteral("var p=document.getElementById('ai-placeholder');if(p)p.remove();"));
  ops_._refresh_busy_state();
}

void HandoffController::_pipeline_announce(qint64 customer_id, const QString& search_source,
                                           const QString& full_name) {
  // The page on screen shows the report's progress only when it is this customer's: a
  // run of another one streams into its own record.
  if (reply_._progress_belongs_to_view(customer_id)) reply_._start_think_block();
  if (customer_id != 0 && !full_name.isEmpty()) {
    try {
      log_customer_event(customer_id, QStringLiteral("全称锁定"),
                         full_name + QStringLiteral("（来源：") +
                             (search_source.isEmpty() ? QStringLiteral("识别核验") : search_source) +
                             QStringLiteral("）"));
    } catch (...) {
    }
  }
  if (customer_id != 0) {
    try {
      ops_._refresh_all_ui(customer_id, false);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[建档后刷新档案失败] ") + error_text(e));
    }
  }
}

std::pair<QString, bool> HandoffController::_pipeline_guard_empty_search(qint64 customer_id,
                                                                         const QString& search_text,
                                                                         const QObject* sender) {
  if (!py_strip(search_text).isEmpty()) return {search_text, false};
  if (!ops_.search_checked())
    return {QStringLiteral("（本次未启用联网搜索，请完全基于历史聊天记录、客户档案和弹药库来回答）"), false};
  // Nothing runs for it any more: told on its page and in a toast, never left in the
  // progress map, which a later redraw would show as a search still running.
  const QString failed = QStringLiteral("⚠️ 网络搜索超时或未返回结果，请重试或手动补充档案。");
  reply_._show_live_failure(customer_id, failed, sender);
  ops_.show_toast(failed);
  ops_._refresh_busy_state();
  return {search_text, true};
}

void HandoffController::_pipeline_start_ai_worker(qint64 customer_id, const ojson& ai_messages, bool use_thinking,
                                                  const QString& search_text, const QString& search_source,
                                                  const ReportBasis& basis) {
  StreamRecord rec;
  rec.start_ts = now_seconds();
  s_._streaming[customer_id] = rec;
  if (reply_._progress_belongs_to_view(customer_id)) {
    _pipeline_insert_placeholder_bubble();
    reply_._set_live_status(QStringLiteral("✍️ 正在撰写建档报告（约 30-60 秒）…"));
    reply_._show_early_facts(search_text);
  }
  WriterStart how;
  how.slow_notice = how.draft_guard = true;
  how.follows = basis.follows;
  how.full_name = basis.full_name;
  if (customer_id != 0) {
    how.before_run = [this, customer_id](AIWorker& worker) {
      card_reports_.insert(customer_id);
      // A report that fails shows its failure alone.
      connect(&worker, &AIWorker::failed, this, [this, customer_id] { card_reports_.erase(customer_id); });
    };
  }
  AIWorker* worker = stream_.start_writer(customer_id, ai_messages, use_thinking, search_text, search_source, how);
  ops_._refresh_busy_state();
  Q_EMIT writer_started(customer_id, worker);
}

void HandoffController::_pipeline_insert_placeholder_bubble() {
  page_.run_js(QStringLiteral(
      "(function(){if(document.getElementById('vm-live-msg'))return;"
      "var p=document.getElementById('ai-placeholder');if(p)p.remove();"
      "var c=document.querySelector('.container');if(!c)return;"
      "var r=document.createElement('div');r.className='row ai';r.id='ai-placeholder';"
      "var b=document.createElement('div');b.className='bubble ai';"
      "b.setAttribute('style','color:#9CA3AF; font-size:14px; font-style:italic;');"
      "b.appendChild(document.createTextNode(") +
               QStringLiteral("\"\\ud83d\\udcad \\u6b63\\u5728\\u6df1\\u5ea6\\u63a8\\u6f14\\u5e95\\u724c\\u4e0e\\u7834\\u51b0\\u8bdd\\u672f...\"") +
               QStringLiteral("));var k=document.createElement('span');k.className='streaming-cursor';b.appendChild(k);"
                              "r.appendChild(b);c.appendChild(r);window.scrollTo(0,document.body.scrollHeight);})();"));
}

bool HandoffController::shut_down(int wait_ms) {
  stop_prompt_jobs();
  return jobs_.waitForDone(wait_ms);
}

}  // namespace vm

namespace vm {

void HandoffController::_on_pipeline_failed(qint64 cid, const QString& error_msg) {
  pipeline_failed(cid, error_msg, sender(), now_seconds());
}

void HandoffController::pipeline_failed(qint64 cid, const QString& error_msg, QObject* sender, double now) {
  // The page on screen loses its progress only when it is the run's own: another page
  // shows the progress of its own work.
  const bool on_screen = failed_run_on_screen(s_, cid, sender);
  if (on_screen) reply_._stop_think_timer();
  QList<QPointer<QThread>> kept;
  for (const QPointer<QThread>& w : s_.answer_pipeline_workers)
    if (w && (w->isRunning() || w.data() == sender)) kept << w;
  s_.answer_pipeline_workers = kept;
  try {
    if (on_screen && ops_.top_customer_label_text().startsWith(QStringLiteral("识别中")))
      ops_.set_top_customer_label({});
  } catch (...) {
  }
  s_._progress_map.erase(cid);
  // A run that ends before it names its customer keeps its line under the key it started
  // with (its page's customer): it goes too, or his page would draw a run in progress.
  if (sender) {
    bool keyed = false;
    const qint64 key = sender->property("tmp_key").toLongLong(&keyed);
    if (keyed && key > 0) s_._progress_map.erase(key);
  }
  for (auto it = s_._progress_map.begin(); it != s_._progress_map.end();)
    it = it->first < 0 ? s_._progress_map.erase(it) : std::next(it);
  s_._streaming.erase(cid);
  if (on_screen)
    page_.run_js(QStringLiteral(
        "(function(){var p=document.getElementById('ai-placeholder');if(p)p.remove();"
        "var s=document.getElementById('vm-live-msg');if(s)s.remove();"
        "document.querySelectorAll('.streaming-cursor').forEach(function(e){e.remove();});})();"));
  ops_._refresh_busy_state();
  // The draft belongs to the card being built: only the failure of that card's own run
  // (a card worker started without a customer's page, whatever customer it stored, opened
  // or merged into by then) ends it; a page's run that ends while a new card waits behind
  // it does not.
  const auto* card_run = qobject_cast<const PipelineWorker*>(sender);
  const bool own_card_run = card_run && !card_run->current_customer_id;
  // The research of a card filed from its confirmation card is the last run of its making.
  if (!card_run && sender && sender->property(UPLOAD_MSG_ID).isValid()) s_.is_creating_new_customer = false;
  // What the failed run still holds of what it was sent with goes back by the one way:
  // onto its page while that is on screen, else kept for it. A stopped card's own run has
  // given its draft back through the stop.
  struct KeptFor {
    WindowPage page;
    qint64 filed_to;
    GivenBack how;
  };
  std::optional<KeptFor> kept_for;
  const auto held = [](GivenBack how) { return how == GivenBack::kept || how == GivenBack::not_stored; };
  if (own_card_run) {
    const qint64 filed_to = cid > 0 ? cid : card_run->task_cid.load();
    if (const GivenBack how = _restore_draft_on_failure(*card_run, filed_to); held(how))
      kept_for = KeptFor{WindowPage::new_card(), filed_to, how};
  } else if (card_run && card_run->current_customer_id.value_or(0) > 0) {
    if (const GivenBack how = give_back(s_, ops_, page_of_run(*card_run), card_run->text, card_run->pending_images,
                                        jobs_, this, card_run->task_cid.load());
        held(how))
      kept_for = KeptFor{page_of_run(*card_run), 0, how};
  }
  if (cid == -1) a_._general_search_running = false;
  if (s_.current_customer_id == cid) reply_._rerender_with_progress();
  if (own_card_run) a_.draft_img_path.clear();
  // An automatic run whose research failed never reaches a report of its own.
  end_enrich_run_failed(a_, ops_, cid);
  if (kept_for) {
    const QString name = kept_page_name(kept_for->page, kept_for->filed_to);
    if (!name.isEmpty()) {
      // Away from its page the failure is told with what was kept, also the run's silent
      // ends (取消, a stop): nothing the user sent goes without a word.
      _show_kept_message(cid, error_msg, name, *card_run, kept_for->how);
      return;
    }
  }
  _show_error_message(cid, error_msg, sender, now);
}

GivenBack HandoffController::_restore_draft_on_failure(const PipelineWorker& run, qint64 filed_to) {
  if (!s_.is_creating_new_customer) return GivenBack::nothing;
  s_.is_creating_new_customer = false;
  QStringList paths = a_._draft_images;
  if (!a_.draft_img_path.isEmpty() && !paths.contains(a_.draft_img_path)) paths << a_.draft_img_path;
  a_.draft_img_path.clear();
  a_._draft_images.clear();
  a_._backup_draft_images.clear();
  a_._is_long_image_mode = false;
  // The line it still holds (one stored with the card is not) and the pictures no stored
  // row names go back to the new-card page, or to the card's customer once it filed to one.
  return give_back(s_, ops_, WindowPage::new_card(), run.text, paths, jobs_, this, filed_to);
}

void HandoffController::_show_kept_message(qint64 cid, const QString& error_msg, const QString& name,
                                           const PipelineWorker& run, GivenBack how) {
  log_line(QStringLiteral("[任务失败·已留草稿] cid=") + QString::number(cid) + QLatin1Char(' ') + error_msg);
  const bool silent = ended_without_failure(error_msg);
  // One line the user can read whole: the failure's gist, where the line is, the line.
  ops_.show_toast((silent ? QStringLiteral("截图任务已结束")
                          : QStringLiteral("任务失败（") + failure_gist(error_msg) + QStringLiteral("）")) +
                  QStringLiteral("｜") + kept_line_notice(name, run.text, !run.pending_images.isEmpty(), how));
}

void HandoffController::discard_left_out_images(const PipelineWorker& run) {
  QStringList paths = run.pending_images;
  for (const auto& [cid, binding] : a_.draft_bindings) paths.removeAll(binding.img_path);
  discard_unstored(paths);
}

void HandoffController::discard_unstored(const QStringList& paths) {
  // Off the GUI thread: telling which files a stored row names reads every message. The
  // destructor waits for this pool.
  discard_unused_uploads_later(jobs_, this, paths, QStringLiteral("[失败清理图片出错] "),
                               [this](const QStringList& unused) { ops_._discard_files(unused); });
}

void HandoffController::_show_error_message(qint64 cid, const QString& error_msg, QObject* sender, double now) {
  if (ended_without_failure(error_msg)) return;
  // Only the same run's second word folds.
  const quint64 who = run_number(sender);
  if (a_._last_fail_popup && a_._last_fail_popup->first == who && now - a_._last_fail_popup->second < 2.0) {
    log_line(QStringLiteral("[任务失败·重复已折叠] cid=") + QString::number(cid) + QLatin1Char(' ') + error_msg);
    return;
  }
  a_._last_fail_popup = std::make_pair(who, now);
  log_line(QStringLiteral("[任务失败] cid=") + QString::number(cid) + QLatin1Char(' ') + error_msg);
  if (cid != 0) {
    ops_.show_toast(QStringLiteral("任务失败：") + error_msg);
    return;
  }
  // A new card the user left for another page: no box over that page, and its line,
  // which is not given back there, is told.
  if (!failed_run_on_screen(s_, cid, sender)) {
    const auto* run = qobject_cast<const PipelineWorker*>(sender);
    const QString line = run && !run->current_customer_id ? py_strip(run->text) : QString();
    ops_.show_toast(QStringLiteral("建档失败：") + error_msg +
                    (line.isEmpty() ? QString() : QStringLiteral("｜随截图输入的文字：") + line));
    return;
  }
  const auto cur = s_.current_customer_id;
  if (!cur || *cur == 0 || *cur == -1) ops_._show_welcome();
  ops_.set_top_customer_label({});
  ops_.warning(QStringLiteral("建档失败"), QStringLiteral("系统在识别或建档时中断：\n") + error_msg +
                                               QStringLiteral("\n\n常见原因：截图里没有可用的公司名/对话，或 OCR 额度受限。\n"
                                                              "换一张能看清公司名的图重试，或稍后再试。"));
}

}  // namespace vm
