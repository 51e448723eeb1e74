/*
 * Turns the user's answer on a confirmation card into stored rows and a running research worker.
 * Ids below zero stand for held drafts, ids from zero up for stored customers, and
 * _on_confirm_choice branches on that sign. A draft is taken from the map or found on its worker,
 * stored by a pool job, and the result is queued back to _on_created, which updates the window and
 * starts the search. A refused or failed store puts the draft and its card back under the same id,
 * so the user can answer again. The pool jobs started here work on captured copies.
 */
#include "chat/confirm_card.h"

#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>

#include "cards/card_archive.h"
#include "cards/chat_append.h"
#include "cards/new_card_profile.h"
#include "cards/manual_search_worker.h"
#include "cards/pipeline_worker.h"
#include "cards/radar_claim.h"
#include "chat/handoff_controller.h"
#include "chat/page_drafts.h"
#include "chat/reply_controller.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/chat_history_dedupe.h"
#include "records/company_names.h"
#include "records/current_customer.h"
#include "records/customer_events.h"
#include "records/customer_record.h"
#include "records/page_draft_store.h"
#include "records/upload_uses.h"
#include "records/upsert_customer.h"

namespace vm {

namespace {

// A missing key and a JSON null both read as empty. A value that is no string comes back as its
// JSON text, so the number 12 gives "12".
QString field(const ojson& draft, const char* key) {
  const auto it = draft.find(key);
  if (it == draft.end() || it->is_null()) return {};
  return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

bool usable(const std::optional<ojson>& d) { return d && d->is_object() && !d->empty(); }

// The texts of a list entry of the draft; none when it is missing or no list.
QStringList texts(const ojson& draft, const char* key) {
  QStringList out;
  const auto it = draft.find(key);
  if (it == draft.end() || !it->is_array()) return out;
  for (const ojson& v : *it)
    if (v.is_string()) out << QString::fromStdString(v.get<std::string>());
  return out;
}

// What the held run read, as the draft keeps it: (image path, record) pairs.
Recognized recognized_of(const ojson& draft) {
  Recognized out;
  const auto it = draft.find("recognized");
  if (it == draft.end() || !it->is_array()) return out;
  // An entry that is not a two-element array starting with a string is skipped, so one malformed
  // pair does not lose the others.
  for (const ojson& pair : *it)
    if (pair.is_array() && pair.size() == 2 && pair[0].is_string())
      out.emplace_back(QString::fromStdString(pair[0].get<std::string>()), pair[1]);
  return out;
}

// A whole decimal id, nothing else ("42abc" is none).
std::optional<qint64> strict_id(const QString& text) {
  bool ok = false;
  // toLongLong also fails on empty or overflowing text. A minus sign is accepted, which the ids of
  // held cards need: "-3" gives -3.
  const qint64 id = text.trimmed().toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

}  // namespace

QString held_card_header(const ojson& draft) {
  return customer_header_text(field(draft, "name"), field(draft, "company"));
}

// Runs inside a pool job, so it works from its arguments and the database and shows nothing to the
// user; the job turns an exception into the text that _on_created reports.
DraftCreation create_customer_from_draft(const ojson& draft, const QString& full_name, const QString& now) {
  // The customer as the card run files one: every field the card read.
  const Recognized recognized = recognized_of(draft);
  NewCardInput in;
  in.name = strip_leading_date(field(draft, "name"));
  in.company = field(draft, "company");
  in.full_name = full_name;
  in.img_path = field(draft, "img_path");
  in.chat = field(draft, "chat");
  // Only the first picture's record goes in here. No pictures, or a first record that is no
  // object, gives an empty object, so the profile is not built from a null or a list.
  in.first_record = recognized.empty() || !recognized.front().second.is_object() ? ojson::object()
                                                                                 : recognized.front().second;
  in.current_ex = field(draft, "current_ex");
  in.industry = field(draft, "current_ind");
  // Matches a customer line that opens with a voice, picture or video marker, bracketed or not:
  // "【客户】 [语音" and "【客户】图片" match, "【客户】你好" does not.
  static const QRegularExpression voice = uregex(QStringLiteral("【客户】\\s*\\[?(语音|图片|视频)"));
  in.voice_signal = voice.match(in.chat).hasMatch();
  NewCardProfile profile = new_card_profile(in);
  // The upload as a new card's other roads store it: every picture the run read, then the
  // line typed with them. A draft without a picture still names its empty one.
  QStringList shots = upload_image_paths(recognized, in.img_path);
  if (shots.isEmpty()) shots << in.img_path;
  const QString upload = upload_message_content(shots, field(draft, "text"));
  DraftCreation made;
  {
    // This scope ends the transaction before record_new_card_facts and log_customer_event run, as
    // neither is handed this connection. An exception before commit() leaves none of the rows
    // behind.
    WriteTransaction tx;
    const PooledConnectionPtr& conn = tx.connection();
    const UpsertResult r = upsert_customer(profile.payload, &conn->raw(), QStringLiteral("截图"));
    // The throw comes before any message is inserted, so no message can be filed under customer 0.
    if (r.id == 0) throw std::runtime_error("upsert_customer 未返回客户 id");
    auto c = conn->cursor();
    // The upsert may land on a customer who is already stored. The profile is written only for a
    // created one, so an existing customer's profile is not replaced by it here.
    if (r.action == QStringLiteral("created")) store_new_card_profile(c, r.id, profile, in.chat);
    c.execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'user', ?, ?)"),
              {r.id, upload, now});
    // Read before the next INSERT: lastrowid tells of the latest row, and the assistant message
    // below would take its place.
    const qint64 upload_id = c.lastrowid();
    const QString& chat = in.chat;
    if (!chat.isEmpty()) {
      const QString fresh = deduplicate_chat(r.id, chat);
      // Nothing is inserted when deduplication leaves no text. A text containing the
      // friend-request acceptance line is left out whole, not just that line.
      if (!fresh.isEmpty() && !fresh.contains(QStringLiteral("我通过了你的朋友验证请求")))
        c.execute(
            QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'assistant', ?, ?)"),
            {r.id, fresh, now});
    }
    c.close();
    tx.commit();
    // Filled only after the commit, so a non-zero id tells _on_created that the rows are stored.
    made = {r.id, r.action, upload_id};
  }
  if (made.action == QStringLiteral("created")) {
    record_new_card_facts(made.id, profile);
    // The customer is committed by now, so a failed event entry is swallowed. Let out, it would
    // make the caller report the whole build as failed and put the draft back to be filed again.
    try {
      log_customer_event(made.id, QStringLiteral("建档"), QStringLiteral("截图：人工确认建档"));
    } catch (...) {
    }
  }
  return made;
}

ConfirmCardController::ConfirmCardController(ChatLiveState& state, AnswerState& answers, ReplyController& reply,
                                             HandoffController& handoff, ChatWindowOps& ops, QObject* parent)
    : QObject(parent), s_(state), a_(answers), reply_(reply), handoff_(handoff), ops_(ops) {
  // With one thread the jobs run one after another in the order they were started, so two stores
  // from this controller never overlap.
  jobs_.setMaxThreadCount(1);
}

// The store job captures this, so the pool must be empty before the members go. A result still
// queued at that point is discarded by Qt with the object.
ConfirmCardController::~ConfirmCardController() { jobs_.waitForDone(); }

// Looks in the map first, then on the workers. A map entry is removed as it is taken, so a caller
// that gives up has to put it back; a worker's draft is only copied and stays on the worker.
// from_worker is written only in the second case, which is how the caller tells them apart.
std::optional<ojson> ConfirmCardController::take_draft(qint64 cid, QObject** from_worker) {
  std::optional<ojson> draft;
  if (auto it = _draft_build_data.find(cid); it != _draft_build_data.end()) {
    draft = it->second;
    _draft_build_data.erase(it);
  }
  if (!usable(draft)) {
    for (const QPointer<QThread>& t : s_.answer_pipeline_workers) {
      auto* w = qobject_cast<PipelineWorker*>(t.data());
      // The list also holds other kinds of worker, such as the ManualSearchWorker added by
      // _start_search_worker, and pointers that have gone null. The cast gives null for both.
      if (!w) continue;
      const QVariant pending = w->property("pending_build_id");
      // An unset property is an invalid QVariant, which toLongLong would read as 0, so validity is
      // tested before the id.
      if (!pending.isValid() || pending.toLongLong() != cid) continue;
      draft = w->window_draft_data;
      *from_worker = w;
      break;
    }
  }
  return usable(draft) ? draft : std::nullopt;
}

void ConfirmCardController::keep_unanswered_cards() {
  // The drafts are copied out first, so neither the map nor the worker list is being walked while
  // give_back_now runs.
  std::vector<ojson> waiting;
  for (const auto& [id, draft] : _draft_build_data)
    if (usable(draft)) waiting.push_back(draft);
  for (const QPointer<QThread>& t : s_.answer_pipeline_workers) {
    const auto* w = qobject_cast<const PipelineWorker*>(t.data());
    if (w && w->property("pending_build_id").isValid() && usable(w->window_draft_data))
      waiting.push_back(*w->window_draft_data);
  }
  for (const ojson& draft : waiting)
    give_back_now(s_, ops_, WindowPage::new_card(), field(draft, "text"), texts(draft, "pending_images"), 0, true);
}

void ConfirmCardController::put_draft_back(qint64 cid, const ojson& draft) { _draft_build_data[cid] = draft; }

// For a new card, true means only that the store was queued; whether it worked is known later, in
// _on_created.
bool ConfirmCardController::_on_confirm_choice(qint64 cid, const QString& full_name) {
  // A new card's card stays for another answer when this one is refused or its store fails.
  std::optional<ConfirmState> card;
  if (const auto it = s_._confirm_states.find(cid); it != s_._confirm_states.end()) card = it->second;
  s_._confirm_states.erase(cid);
  if (cid >= 0) {
    // The hints are the company and contact as they were before the update, so the search gets the
    // earlier company and not the one cut from the full name.
    const auto hints = _update_existing(cid, full_name);
    if (!hints) return false;
    _start_search_worker(cid, hints->first, hints->second, full_name, QStringLiteral("正在搜详情..."));
    if (s_.current_customer_id == cid) ops_.select_customer_by_id(cid);
    return true;
  }
  QObject* worker = nullptr;
  const std::optional<ojson> draft = take_draft(cid, &worker);
  if (!draft) {
    ops_.warning(QStringLiteral("异常"), QStringLiteral("未找到暂存的客户草稿，请重新传图。"));
    return false;
  }
  const QString company = field(*draft, "company");
  // An empty answer falls back on the company read from the card: with no full name and the
  // company "XX有限公司", that company is both tested and stored.
  const QString tested = !full_name.isEmpty() ? full_name : company;
  if (!is_complete_full_name(tested)) {
    // Refused: the draft and its card stay for a corrected answer.
    if (!worker) put_draft_back(cid, *draft);
    if (card) s_._confirm_states[cid] = *card;
    ops_.warning(QStringLiteral("不能入库"),
                 QStringLiteral("全称不完整：") + (tested.isEmpty() ? QStringLiteral("空") : tested) +
                     QStringLiteral("\n\n请补全工商全称（例如：XX有限公司）后再确认建档。"));
    return false;
  }
  // The name that passed is the one stored.
  const QString stored_name = tested;
  const QString now = get_beijing_time().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  // The build's worker stays on this thread; the job carries only the card's id.
  building_workers_[cid] = QPointer<QObject>(worker);
  // The job outlives this call, so it gets its own copy of the draft and of everything else it
  // needs.
  const ojson d = *draft;
  const WindowPage page = page_on_screen(s_);  // where the card was filed from
  jobs_.start([this, cid, d, stored_name, now, page, card] {
    DraftCreation made;
    QString error;
    try {
      made = create_customer_from_draft(d, stored_name, now);
    } catch (const std::exception& e) {
      error = error_text(e);
      // Empty text means success to the callback, so an exception without a message must be given
      // one.
      if (error.isEmpty()) error = QStringLiteral("unknown error");
    }
    // Queued to this object's thread, where the maps, the worker and the window may be touched.
    // With this as the context, the call is dropped if the object is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [this, cid, d, stored_name, made, error, page, card] {
          // Null when the draft came from the map or the worker has been deleted meanwhile; the
          // clean-up below is then skipped.
          const QPointer<QObject> from = building_workers_[cid];
          building_workers_.erase(cid);
          // The worker lets go of its draft only after a successful store, so after a failure the
          // draft can still be found.
          if (auto* w = qobject_cast<PipelineWorker*>(from.data()); w && error.isEmpty()) {
            w->setProperty("pending_build_id", QVariant());
            w->window_draft_data.reset();
          }
          _on_created(cid, d, stored_name, made, error, page, card);
        },
        Qt::QueuedConnection);
  });
  return true;
}

void ConfirmCardController::_on_created(qint64 pending_id, const ojson& draft, const QString& full_name,
                                        const DraftCreation& made, const QString& error,
                                        const WindowPage& page, const std::optional<ConfirmState>& card) {
  if (!error.isEmpty() || made.id == 0) {
    log_line(QStringLiteral("[确认建档落库失败] ") + error);
    // Only what is absent is put back, so a draft or card set under this id while the job ran is
    // not overwritten.
    if (!_draft_build_data.count(pending_id)) put_draft_back(pending_id, draft);
    if (card && !s_._confirm_states.count(pending_id)) s_._confirm_states[pending_id] = *card;
    ops_.warning(QStringLiteral("建档失败"),
                 QStringLiteral("写入数据库时发生异常，未能生成客户ID，请检查磁盘空间或数据库权限。"));
    return;
  }
  discard_unfiled(draft);
  card_left_screen();
  const qint64 id = made.id;
  if (!on_screen(s_, page)) {
    // The user opened another page while the card was stored: that page stays.
    ops_._refresh_all_ui(id, false);
    ops_.show_toast(QStringLiteral("「") + held_card_header(draft) +
                    QStringLiteral("」已入库，正在后台继续处理"));
  } else {
    carry_new_card_text(s_, ops_, id);
    ops_.set_customer(id);
    ops_._refresh_all_ui(id, true);
    ops_.select_customer_by_id(id);
  }
  // The claim scores under the lock: off the GUI thread, with the build's show and industry.
  const QString ex = field(draft, "current_ex"), ind = field(draft, "current_ind");
  jobs_.start([id, ex, ind] {
    // A failed claim is only logged: the customer is already stored, and the search started below
    // does not wait for it.
    try {
      claim_existing_radar(id, ex, ind);
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[雷达认领失败] ") + error_text(e));
    }
  });
  _start_search_worker(id, field(draft, "company"), field(draft, "name"), full_name,
                       QStringLiteral("正在全网深度搜索企业画像..."), made.upload_id);
}

void ConfirmCardController::discard_unfiled(const ojson& draft) {
  // Every picture that was sent is offered, not just those left unread; the list that comes back
  // through the callback is what gets deleted.
  const QStringList sent = texts(draft, "pending_images");
  if (sent.isEmpty()) return;
  // After the card's rows are committed, off the GUI thread; the destructor waits for the pool.
  discard_unused_uploads_later(jobs_, this, sent, QStringLiteral("[确认建档清理图片出错] "),
                               [this](const QStringList& unused) { ops_._discard_files(unused); });
}

void ConfirmCardController::end_making(const QStringList& images) {
  // The card being made is this one while the draft's state still holds its pictures; a
  // card started since keeps its own.
  if (!s_.is_creating_new_customer || images != a_._draft_images) return;
  s_.is_creating_new_customer = false;
  a_.draft_img_path.clear();
  a_._draft_images.clear();
  a_._backup_draft_images.clear();
  a_._is_long_image_mode = false;
  // Cleared only while the label still begins with the recognising text, so a header set since
  // then stays.
  if (ops_.top_customer_label_text().startsWith(QStringLiteral("识别中"))) ops_.set_top_customer_label({});
  ops_._refresh_busy_state();
}

// The shared flag can be set by a card's run or by a card merely shown. card_holds_flag_ marks the
// second case, so that card_left_screen does not clear a flag it did not set. A second call
// changes nothing.
void ConfirmCardController::card_on_screen() {
  if (s_.is_creating_new_customer) return;  // a card's run is making it: its own flag
  s_.is_creating_new_customer = true;
  card_holds_flag_ = true;
}

void ConfirmCardController::card_left_screen() {
  if (!card_holds_flag_) return;
  card_holds_flag_ = false;
  // A new card sent since is being made: the flag is its.
  if (a_._draft_images.isEmpty() && a_.draft_img_path.isEmpty()) s_.is_creating_new_customer = false;
}

void ConfirmCardController::end_dropped_card(const ojson& draft) {
  // Both calls come before the flag is read below: the first releases a flag held by the shown
  // card, the second ends this card's own making. If the flag is still set after them, another
  // card is being made.
  card_left_screen();
  end_making(texts(draft, "pending_images"));
  const QString line = field(draft, "text");
  // Into the new-card page's draft, before what it holds; while another card is being made
  // there (whose customer's page would take the composer's text), kept for that page.
  const bool on_card_page = page_on_screen(s_) == WindowPage::new_card();
  const GivenBack back =
      give_back_now(s_, ops_, WindowPage::new_card(), line, {}, 0, s_.is_creating_new_customer);
  // draw_waiting_card draws as a side effect, so it is tested last: nothing is drawn while the
  // user is on another page or another card is being made. The welcome page comes only when no
  // waiting card was drawn.
  if (on_card_page && !s_.is_creating_new_customer && (!draw_waiting_card || !draw_waiting_card())) ops_._show_welcome();
  QString told = QStringLiteral("已放弃「") + held_card_header(draft) + QStringLiteral("」的建档，未入库的截图已删除");
  if (back == GivenBack::on_page)
    told += QStringLiteral("，随截图输入的文字已放回输入框");
  else if (back == GivenBack::kept || back == GivenBack::not_stored)
    told += QStringLiteral("｜") + kept_line_notice(kept_page_name(WindowPage::new_card()), line, false, back);
  ops_.show_toast(told);
}

std::optional<std::pair<QString, QString>> ConfirmCardController::_update_existing(qint64 cid,
                                                                                   const QString& full_name) {
  QString company, name;
  // The transaction is opened inside the try, so a failure to open it reaches the same handler as
  // a failed write.
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    auto c = tx.open()->cursor();
    c.execute(QStringLiteral("SELECT company, name FROM customers WHERE id=?"), {cid});
    if (auto row = c.fetchone()) {
      company = (*row)[0].toString();
      name = (*row)[1].toString();
    }
    // The company becomes the first 10 characters of the full name: "北京市朝阳区某某科技有限公司" gives
    // "北京市朝阳区某某科技". An empty full name keeps the stored company.
    const QString new_company = full_name.isEmpty() ? company : cp_left(full_name, 10);
    update_customer(c, cid,
                    {{QStringLiteral("full_name"), full_name},
                     {QStringLiteral("company"), new_company},
                     {QStringLiteral("search_confidence"), QStringLiteral("high")}});
    c.close();
    tx.commit();
    return std::make_pair(company, name);
  } catch (const std::exception& e) {
    // Ended before the warning, so the write lock is not held while the user reads it.
    tx.end();
    log_line(QStringLiteral("[补全老客户全称失败] ") + error_text(e));
    ops_.warning(QStringLiteral("更新失败"), QStringLiteral("数据库写入异常，未能更新全称。"));
    return std::nullopt;
  }
}

void ConfirmCardController::_start_search_worker(qint64 target_cid, const QString& company, const QString& name,
                                                 const QString& full_name, const QString& progress_text,
                                                 qint64 upload_id) {
  auto* w = new ManualSearchWorker(static_cast<int>(target_cid), company, name, full_name);
  if (upload_id > 0) w->setProperty(UPLOAD_MSG_ID, upload_id);
  // Each connection names its receiver, so the slot runs on that object's thread and the
  // connection goes when the receiver does.
  connect(w, &ManualSearchWorker::progress, &reply_, [this](int c, const QString& m) { reply_._on_worker_progress(c, m); });
  connect(w, &ManualSearchWorker::full_name_found, this, [this](int c, const QString&) { ops_._refresh_all_ui(c, false); });
  connect(w, &ManualSearchWorker::finished_all, &handoff_, &HandoffController::_on_pipeline_done);
  connect(w, &ManualSearchWorker::failed, &handoff_, &HandoffController::_on_pipeline_failed);
  // The progress text and the worker are registered before the busy state is refreshed and the
  // thread started, so the refresh and the first report find both in place.
  s_._progress_map[target_cid] = progress_text;
  s_.answer_pipeline_workers << QPointer<QThread>(w);
  ops_._refresh_busy_state();
  w->start();
  Q_EMIT search_started(target_cid, w);
}

bool ConfirmCardController::_on_confirm_manual(qint64 cid, const QString& initial) {
  const std::optional<QString> name = ops_.ask_full_name(initial);
  if (!name) {
    s_._confirm_states.erase(cid);
    if (const auto it = _draft_build_data.find(cid); it != _draft_build_data.end()) {
      // Copied before the erase, which destroys the entry that the iterator points to.
      const ojson dropped = it->second;
      _draft_build_data.erase(it);
      discard_unfiled(dropped);
      if (cid < 0) end_dropped_card(dropped);
    }
    if (s_.current_customer_id == cid) {
      ops_._refresh_all_ui(cid, true);
      ops_.select_customer_by_id(cid);
    }
    return false;
  }
  const QString value = py_strip(*name);
  // A blank entry is not a cancel: it returns false and leaves the draft and its card waiting.
  return !value.isEmpty() && _on_confirm_choice(cid, value);
}

// Splits at the first bar, so later bars stay in the name: "-3|XX有限公司" gives id -3 and that name.
// "-3|" gives an empty name, for which the draft's company is used; "-3" alone is refused.
void ConfirmCardController::_action_confirm_pick(const QString& payload) {
  const qsizetype bar = payload.indexOf(QLatin1Char('|'));
  const auto id = strict_id(bar < 0 ? payload : payload.left(bar));
  if (!id || bar < 0) {
    log_line(QStringLiteral("[确认卡片] 无效的选择：") + payload.left(40));
    return;
  }
  _on_confirm_choice(*id, payload.mid(bar + 1));
}

void ConfirmCardController::_action_confirm_manual(const QString& payload) {
  if (const auto id = strict_id(payload)) _on_confirm_manual(*id);
}

// Opens the same full-name dialog as the manual button; the card is dropped only when that dialog
// is cancelled.
void ConfirmCardController::_action_confirm_skip(const QString& payload) {
  if (const auto id = strict_id(payload)) _on_confirm_skip(*id);
}

}  // namespace vm
