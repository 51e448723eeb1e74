/*
 * Files a recognised card or chat screenshot as a customer. The pipeline cleans the fields, then
 * either appends to a person already known or secures a full name and saves a new customer; a card
 * whose name stays open is held for the user instead. A separate check decides what happens when
 * the pictures do not fit the customer now open. The methods share the worker: they read its typed
 * text and stop flag, write back its hints and ids, and report through its signals. An empty
 * optional tells the caller to end the run.
 */
#include "cards/card_archive.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <memory>
#include <stdexcept>

#include "cards/agent_search.h"
#include "cards/card_echo.h"
#include "cards/chat_append.h"
#include "cards/new_card_profile.h"
#include "cards/pipeline_worker.h"
#include "cards/radar_claim.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/classification.h"
#include "records/chat_history_dedupe.h"
#include "records/company_names.h"
#include "records/customer_events.h"
#include "records/customer_record.h"
#include "records/customer_rules.h"
#include "records/facts_ledger.h"
#include "records/profile_infer.h"
#include "records/resume_marks.h"
#include "records/upsert_customer.h"
#include "transcript/chat_clean.h"
#include "transcript/chat_digest.h"
#include "transcript/chat_normalize.h"
#include "transcript/chat_sides.h"

namespace vm {

namespace {

QString S(const char* utf8) { return QString::fromUtf8(utf8); }
// Endings that a newly read full name must have before _update_full_name lets it replace the
// stored one.
const QStringList CONFLICT_ENDINGS = {S("有限公司"), S("股份"), S("厂"),   S("店"),  S("中心"),
                                      S("部"),       S("集团"), S("合作社"), S("合伙")};
// A new customer's main transcript that contains this phrase is not written as an event.
const QString FRIEND_PHRASE = S("我通过了你的朋友验证请求");
const QString TRANSCRIPT_EVENT = S("对话原文");
const QString STORE_FAILED = S("建档写库失败，请重试");

// A record that is no object and a missing key both give an empty text, so callers need only one
// test.
QString rec_text(const ojson& rec, const char* key) {
  if (!rec.is_object()) return {};
  auto it = rec.find(key);
  return it == rec.end() ? QString() : py_strip(card_value_text(*it));
}

// The result refers into the given list, or to a static empty object. The list must therefore
// outlive the reference.
const ojson& first_record(const Recognized& recognized) {
  static const ojson empty = ojson::object();
  if (recognized.empty() || !recognized.front().second.is_object()) return empty;
  return recognized.front().second;
}

QString quoted(const QString& s) {
  QString q = s;
  // Backslashes are doubled first; the other way round, the backslash put before a quote would be
  // doubled as well. a'b becomes 'a\'b'.
  q.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('\''), QStringLiteral("\\'"));
  return QLatin1Char('\'') + q + QLatin1Char('\'');
}

}  // namespace

// Derives a repeatable id from the card, so the same picture, company and name give the same id
// again. It is below zero in every case, which keeps it apart from 0, the id used in signals when
// there is no customer yet.
int pending_build_id_for(const QString& img_path, const QString& company, const QString& name) {
  const QByteArray digest =
      QCryptographicHash::hash((img_path + company + name).toUtf8(), QCryptographicHash::Sha256);
  quint32 v = 0;
  for (int i = 0; i < 4; ++i) v = (v << 8) | quint8(digest[i]);
  // Clearing the top bit keeps the value within int, so the negation cannot overflow. First bytes
  // 80 00 00 05 give 5 and the id -5; 80 00 00 00 give 0, which is turned into -1.
  const int magnitude = int(v & 0x7fffffffu);
  return -(magnitude == 0 ? 1 : magnitude);
}

QString candidates_json(const QStringList& names) {
  QStringList items;
  // The JSON library quotes and escapes each name; only the brackets and separators are added by
  // hand. No names give "[]".
  for (const QString& n : names) items << QString::fromStdString(ojson(to_utf8(n)).dump());
  return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// Takes a date off the front of a contact name: "3月15日 Anna" and "3.15 Anna" both become "Anna". A
// name that is nothing but a date is returned unchanged rather than emptied.
QString strip_leading_date(const QString& name) {
  static const QRegularExpression re = uregex(S("^\\s*\\d{1,2}[月./]\\d{1,2}日?\\s*"));
  QString rest = name;
  rest = py_strip(rest.remove(re));
  return rest.isEmpty() ? name : rest;
}

// ---------------------------------------------------------------- the new card

std::optional<qint64> CardArchive::_handle_new_customer_pipeline(const Recognized& recognized) {
  log_line("=======> [4] 开始清洗提取字段...");
  QString failure;
  // When no fields come back, failure holds the text for the user; the signal carries id 0 because
  // no customer exists yet.
  const std::optional<CardFields> f = _extract_and_clean_fields(recognized, &failure);
  if (!f) {
    Q_EMIT w_.failed(0, failure);
    return std::nullopt;
  }
  QString full_name = f->full_name;
  std::optional<qint64> cid;
  // Looked up before the full name is secured, so a known person needs no web search.
  if (const auto same = find_same_person(f->name, f->company, full_name)) {
    cid = _handle_existing_person(*same, f->img_path, f->chat, recognized, f->name, f->company, full_name);
    if (!cid) return std::nullopt;
  } else {
    const std::optional<QString> ensured =
        _ensure_full_name(f->company, f->name, f->img_path, f->chat, recognized, full_name, w_.force_confirm);
    // Nothing is emitted here: _ensure_full_name has already reported a stop, or has held the card
    // for the user to confirm.
    if (!ensured || ensured->isEmpty()) return std::nullopt;
    full_name = *ensured;
    cid = _save_new_customer(f->name, f->company, full_name, f->img_path, f->chat, recognized, true);
    if (!cid) return std::nullopt;
  }
  log_line(S("=======> [9] 建档逻辑完成，customer_id=%1").arg(*cid));
  // Only fills gaps. Both branches above have set the hints, and a stored customer's values must
  // not be overwritten by what was read from the picture.
  if (w_.name_hint.isEmpty()) w_.name_hint = f->name;
  if (w_.company_hint.isEmpty()) w_.company_hint = f->company.isEmpty() ? full_name : f->company;
  if (w_.full_name_hint.isEmpty()) w_.full_name_hint = full_name;
  Q_EMIT w_.progress(*cid, S("建档完成，正在准备搜索..."));
  // The customer is already stored and stays so. The stop only prevents the search that would
  // follow, which is why the signal carries the real id.
  if (w_.stop_requested()) {
    Q_EMIT w_.failed(*cid, S("已停止"));
    return std::nullopt;
  }
  return cid;
}

// Checks the name, prepares the card, has it stored and then adds status and digest events. The id
// returned may belong to a customer who was stored before, when the card turned out to be theirs.
std::optional<qint64> CardArchive::_save_new_customer(const QString& name_in, const QString& company,
                                                      const QString& full_name, const QString& img_path,
                                                      const QString& chat_in, const Recognized& recognized,
                                                      bool include_extra_chats) {
  const QString name = strip_leading_date(name_in);
  // The full name is what gets checked; the company text stands in only when there is none.
  const QString gate_name = !full_name.isEmpty() ? full_name : company;
  if (!is_archivable_full_name(gate_name)) {
    log_line(S("[入库拦截] 全称不完整，拒绝建档：full_name=") + quoted(full_name) + S(" company=") + quoted(company));
    try {
      Q_EMIT w_.progress(0, S("⚠️ 全称不完整，已拦截入库，请补全工商全称后重试"));
    } catch (...) {
    }
    return std::nullopt;
  }
  // Last look at the stop flag before the card is written.
  if (w_.stop_requested()) {
    Q_EMIT w_.failed(0, S("已停止"));
    return std::nullopt;
  }
  NewCard card;
  card.name = name;
  card.company = company;
  card.full_name = full_name;
  card.img_path = img_path;
  card.recognized = recognized;
  card.include_extra_chats = include_extra_chats;
  card.now = archive_stamp();
  card.current_ex = current_show();
  // Falls back from the working exhibition to the first configured one, and then to a fixed text,
  // so the card has some exhibition in each case.
  if (card.current_ex.isEmpty()) {
    const ojson list = CONFIG.get("exhibitions", ojson::array());
    card.current_ex = list.is_array() && !list.empty() ? card_value_text(list.front()) : S("工业/机床展");
  }
  card.save_industry = w_.current_ind;
  QString chat = chat_in;
  // Must come before the customer's lines are extracted: invented dialogue would otherwise count
  // as the customer having spoken and change the initial status.
  if (_chat_looks_like_card(ojson(to_utf8(chat)), first_record(recognized))) {
    log_line("[建档] 判定为资料卡（无时间条、仅1-2行），已丢弃模型编造的对话");
    chat.clear();
  }
  card.chat = chat;
  const QString cust_speech = customer_lines_only(chat);
  // Matches a customer line that opens with a voice, picture or video mark, such as "【客户】 [语音]".
  // It counts as a sign of life even when the line holds no words.
  static const QRegularExpression voice = uregex(S("【客户】\\s*\\[?(语音|图片|视频)"));
  card.voice_signal = voice.match(chat).hasMatch();
  const bool has_chat = !py_strip(cust_speech).isEmpty() || card.voice_signal;
  const QString init_status = decide_customer_status(has_chat);

  const auto stored = _insert_to_db(card);
  // _insert_to_db has already emitted the failure.
  if (!stored) return std::nullopt;
  const qint64 cid = stored->first;

  // The customer is committed by now, so trouble with the task note must not turn the run into a
  // failure.
  try {
    build_task_set(w_.task_key, S("saved"), cid);
  } catch (...) {
  }
  // Events and digest come on top of the committed customer: an exception here is logged and the
  // id is still returned.
  try {
    // A card of a customer already stored adds only the lines not on record yet: no new
    // initial status, and a digest of those lines alone.
    const bool created = stored->second == CardStore::Created;
    if (created) {
      const QString suffix = has_chat ? S("（客户有发言）")
                             : !py_strip(chat).isEmpty() ? S("（只有我方发过，客户未回复）")
                                                         : S("（仅单方资料）");
      log_customer_event(cid, S("状态变更"), S("建档初始状态：") + init_status + suffix);
    }
    // merged_new_chat_ was filled by append_uploads_to_customer inside _insert_to_db, so this line
    // depends on that call having run first.
    const QString digest = card_digest(created ? chat : merged_new_chat_, company, false);
    if (!digest.isEmpty()) {
      // An already stored customer keeps its digest and gets this one appended, once: the
      // write path has done it when it filled the row in.
      if (stored->second != CardStore::Updated) {
        WriteTransaction tx;
        const PooledConnectionPtr& conn = tx.connection();
        DbCursor cur = conn->cursor();
        QString value = digest;
        if (stored->second == CardStore::AlreadyStored) {
          // The old digest is read in the same transaction that writes the new one.
          cur.execute(S("SELECT COALESCE(chat_digest,'') FROM customers WHERE id = ?"), {cid});
          QString old;
          if (auto row = cur.fetchone()) old = (*row)[0].toString();
          // Keeps the last 800 code points, so the oldest text goes first: 790 old, one separator
          // and 30 new make 821, and the first 21 are cut.
          value = cp_right(old.isEmpty() ? digest : old + S("；") + digest, 800);
        }
        update_customer(cur, cid, {{S("chat_digest"), value}});
        tx.commit();
      }
      // Logged in all three cases, including the one where the digest column was left alone above.
      log_customer_event(cid, S("对话摘要"), digest);
      log_line(S("[聊天摘要] ") + digest);
    }
  } catch (const std::exception& e) {
    log_line(S("[建档事件记录失败] ") + error_text(e));
  }
  const QString shown_company = company.isEmpty() ? full_name : company;
  // The hints now take the values as filed, with the date stripped from the name, and the later
  // stages work with those.
  w_.name_hint = name;
  w_.company_hint = shown_company;
  w_.full_name_hint = full_name;
  Q_EMIT w_.customer_created(cid, name, shown_company);
  Q_EMIT w_.progress(cid, S("建档完成"));
  claim_existing_radar(cid, w_.current_ex, w_.current_ind);
  return cid;
}

// Stores the card in one of three ways. The duplicate lookup finds an owner and nothing is
// inserted (AlreadyStored); upsert_customer itself meets an existing row and fills it in
// (Updated); or a new row is written with its message and transcripts (Created). In the first two,
// the pictures and new lines are appended after the transaction. On failure it emits the signal
// itself and returns nothing.
std::optional<std::pair<qint64, CardStore>> CardArchive::_insert_to_db(const NewCard& card) {
  const ojson& rec0 = first_record(card.recognized);
  const QString phone0 = rec_text(rec0, "phone");
  NewCardInput in;
  in.name = card.name;
  in.company = card.company;
  in.full_name = card.full_name;
  in.img_path = card.img_path;
  in.chat = card.chat;
  in.first_record = rec0;
  in.current_ex = card.current_ex;
  in.industry = card.save_industry;
  in.voice_signal = card.voice_signal;
  // The classification may ask the AI service: it runs before the lock is taken.
  NewCardProfile profile = new_card_profile(in);
  prepare_dedupe_memo();

  std::optional<std::pair<qint64, CardStore>> merged;  // the card belongs to a stored customer
  // Kept because the typed text is cleared before the commit, and a later error has to bring it
  // back.
  const QString typed_before = w_.text;
  qint64 cid = 0;
  {
    WriteTransaction tx(WriteTransaction::lock_only);
    // The connection is opened inside the try, so a failure to open ends in the same handler as a
    // failed write.
    try {
      const PooledConnectionPtr& conn = tx.open();
      DbCursor cur = conn->cursor();
      // The lookup runs under the same lock as the insert below, so no other writer holding that
      // lock can add the same customer in between.
      const DedupeHit hit = find_card_customer(conn->raw(), card.name, card.company, card.full_name, phone0);
      if (hit.id != 0) {
        log_line(S("[建档合并] 命中已有客户 id=%1（%2），跳过重复建档：%3")
                     .arg(hit.id)
                     .arg(hit.reason, card.full_name.isEmpty() ? card.company : card.full_name));
        w_.task_cid = hit.id;
        Q_EMIT w_.progress(hit.id, S("该客户已在库中（%1），已直接合并，未重复建档").arg(hit.reason));
        // Setting merged skips both blocks below. Nothing has been written, so there is nothing to
        // commit.
        merged.emplace(hit.id, CardStore::AlreadyStored);
      }
      if (!merged) {
        // Gets this transaction's connection, so the customer row and the rows below are committed
        // together. An id of 0 is turned into an exception to reach the rollback path.
        const UpsertResult up = upsert_customer(profile.payload, &conn->raw(), S("截图/长图"));
        if (up.id == 0) throw std::runtime_error("唯一写入口未返回客户 id");
        cid = up.id;
        w_.task_cid = cid;
        if (up.action == QLatin1String("updated")) {
          log_line(S("[建档合并] 该客户已存在（id=%1），已补空字段，不重复建档").arg(cid));
          Q_EMIT w_.progress(cid, S("该客户已在库中，已合并补全，未重复建档"));
          // The filled-in fields are committed here because the block that commits a new card is
          // skipped.
          tx.commit();
          merged.emplace(cid, CardStore::Updated);
        }
      }
      if (!merged) {
        store_new_card_profile(cur, cid, profile, card.chat);
        // The upload message.
        QString& typed = w_.text;
        const QString content = upload_message_content(upload_image_paths(card.recognized, card.img_path), typed);
        cur.execute(S("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'user', ?, ?)"),
                    {cid, content, card.now});
        // Read straight after the insert, since the event inserts below use the same cursor and
        // would change the value.
        const qint64 upload = cur.lastrowid();
        typed.clear();
        // The transcripts.
        bool card_like = false;
        try {
          // Contact details without a single line marked as customer or salesperson point to a
          // profile page; whatever chat text came with it is not stored.
          const bool has_contact = !rec_text(rec0, "wechat").isEmpty() || !rec_text(rec0, "tags").isEmpty();
          card_like = has_contact && !card.chat.contains(S("【客户】")) && !card.chat.contains(S("【销售】"));
        } catch (...) {
          card_like = false;
        }
        const QString to_store = card_like ? QString() : card.chat;
        if (card_like && !card.chat.isEmpty())
          log_line("[建档] 识别为资料卡（无任何对话行），已丢弃模型推断的对话内容");
        else if (card.chat.contains(S("【客户】")))
          log_line("[建档] 检测到客户发言，保留整段转写对话");
        else if (card.chat.contains(S("【销售】")))
          log_line("[建档] 单向聊天（只有我方发过），保留记录；客户未回复");
        auto insert_event = [&](const QString& text) {
          cur.execute(S("INSERT INTO customer_events (customer_id, event_type, content, created_at) VALUES (?, ?, ?, ?)"),
                      {cid, TRANSCRIPT_EVENT, text, card.now});
        };
        if (!to_store.isEmpty()) {
          const QString fresh = deduplicate_chat(cid, normalize_chat_roles(to_store));
          // An event is written only when something remains after the duplicates are removed and
          // the friend phrase is absent.
          if (!fresh.isEmpty() && !fresh.contains(FRIEND_PHRASE)) insert_event(fresh);
        }
        if (card.include_extra_chats) {
          // Starts at 1 because the first record's chat is the main transcript handled above. A
          // record that is not an object throws, and the whole card is then left unstored.
          for (size_t i = 1; i < card.recognized.size(); ++i) {
            const ojson& r = card.recognized[i].second;
            if (!r.is_object()) throw std::invalid_argument("recognised record is not an object");
            const QString extra = clean_chat_history(r.contains("chat") ? safe_text(r["chat"]) : QString());
            if (extra.isEmpty()) continue;
            const QString fresh = deduplicate_chat(cid, extra);
            if (!fresh.isEmpty()) insert_event(fresh);
          }
        }
        tx.commit();
        // Set after the commit, so the worker does not hold the id of a message that was rolled
        // back.
        w_._upload_msg_id = upload;
        // Facts and the cooperation event, each committed by its writer.
        record_new_card_facts(cid, profile);
      }
    } catch (const std::exception& e) {
      // The transaction is ended before the signal goes out, so no slot runs inside it.
      tx.end();
      w_.text = typed_before;  // nothing was stored: the typed text stays for another try
      log_line(S("[新建客户落库失败] ") + error_text(e));
      Q_EMIT w_.failed(0, STORE_FAILED);
      return std::nullopt;
    }
  }
  // Reached only after the block above has ended its transaction. The call also fills
  // merged_new_chat_, from which the caller builds the digest, and the worker's upload message id.
  if (merged) {
    // Nothing of the card may be lost: its screenshots and new lines join the stored customer.
    const auto [appended, has_cust] =
        append_uploads_to_customer(merged->first, card.recognized, card.img_path, card.chat, w_.text, &merged_new_chat_,
                                   0, &w_._upload_msg_id);
    (void)has_cust;
    if (!appended) {
      Q_EMIT w_.failed(merged->first, STORE_FAILED);
      return std::nullopt;
    }
    return merged;
  }
  return std::make_pair(cid, CardStore::Created);
}

// ---------------------------------------------------------------- the full name

std::optional<QString> CardArchive::_ensure_full_name(const QString& company, const QString& name,
                                                      const QString& img_path, const QString& chat,
                                                      const Recognized& recognized, const QString& full_name,
                                                      bool force_confirm) {
  // Returns a full name that can be filed, or nothing when the run was stopped or the card was
  // held. A complete name passes straight through unless force_confirm asks for a check.
  const QString tested = !full_name.isEmpty() ? full_name : company;
  const bool needs_full_name = !is_complete_full_name(tested) || force_confirm;
  if (!needs_full_name) {
    // A complete company text with no full name beside it is the full name.
    return !full_name.isEmpty() ? full_name : py_strip(company);
  }
  Q_EMIT w_.progress(0, S("正在全网碰撞匹配工商全称..."));
  AgentSearchOptions opts;
  opts.name_hint = name;
  // Left empty on purpose: confirm_company accepts a hint of 6 or more characters without
  // searching, which would skip the very check wanted here.
  opts.full_name_hint = QString();
  PipelineWorker* worker = &w_;
  // Captures the worker's pointer by value, because the worker shares ownership of the agent and a
  // reference to a local would not outlast this call.
  opts.progress_callback = [worker](const QString& msg) { Q_EMIT worker->progress(0, msg); };
  auto agent = std::make_shared<AgentSearch>(company, opts);
  // Handed over before the search starts, so the worker already has the agent while
  // confirm_company is busy on this thread.
  w_._attach_agent(agent);
  const ConfirmResult r = agent->confirm_company();
  // Tested before the status, since a stopped confirmation may return NOT_FOUND just like a
  // genuine miss.
  if (w_.stop_requested()) {
    Q_EMIT w_.failed(0, S("已停止"));
    return std::nullopt;
  }
  // With force_confirm even a clear match goes on to the user, who has the last word.
  if (r.status == CONF_MATCH && !r.full_name.isEmpty() && !force_confirm) {
    Q_EMIT w_.progress(0, S("✅ 成功锁定全称：") + r.full_name);
    return r.full_name;
  }
  QString typed;
  // An exception leaves typed empty, which then counts as no answer.
  try {
    typed = w_._wait_for_full_name(company);
  } catch (...) {
  }
  if (w_.stop_requested()) {  // a stop ends the wait for the user too: no card is held
    Q_EMIT w_.failed(0, S("已停止"));
    return std::nullopt;
  }
  // Only an archivable name ends the wait successfully; an empty or partial one leads to the card
  // being held.
  if (is_archivable_full_name(typed)) {
    log_line(S("[全称补全] 销售手动输入：") + typed);
    return typed;
  }
  _trigger_manual_confirm(company, name, img_path, chat, recognized, full_name, force_confirm, r.status,
                          r.full_name, r.candidates, agent->get_confirm_log());
  return std::nullopt;
}

// Parks the whole card under a negative id and asks the window for the name. Everything needed to
// file it later is copied into held, because the worker's run ends after this.
void CardArchive::_trigger_manual_confirm(const QString& company, const QString& name, const QString& img_path,
                                          const QString& chat, const Recognized& recognized,
                                          const QString& full_name, bool force_confirm, const QString& status,
                                          const QString& auto_full_name, const QStringList& candidates,
                                          const QString& confirm_log) {
  const int build_id = pending_build_id_for(img_path, company, name);
  w_.pending_build_id = build_id;
  // When a match was found but confirmation was forced, that one name is offered as the only
  // suggestion. Otherwise the judge's candidates are shown, and there may be none.
  const QStringList shown = (force_confirm && status == CONF_MATCH && !auto_full_name.isEmpty())
                                ? QStringList{auto_full_name}
                                : candidates;
  ojson held = ojson::object();
  held["name"] = to_utf8(name);
  held["company"] = to_utf8(company);
  held["full_name"] = to_utf8(full_name);
  held["img_path"] = to_utf8(img_path);
  held["chat"] = to_utf8(chat);
  ojson recs = ojson::array();
  for (const auto& [path, rec] : recognized) recs.push_back(ojson::array({to_utf8(path), rec}));
  held["recognized"] = recs;
  const std::optional<QString> ex = stored_current_show();
  // A null records that no exhibition was stored, which an empty text could not tell apart.
  held["current_ex"] = ex ? ojson(to_utf8(*ex)) : ojson();
  held["current_ind"] = to_utf8(w_.current_ind);
  // The card is filed later with the line typed with its pictures; the copies of those it
  // could not read go once it is filed or dropped.
  held["text"] = to_utf8(w_.text);
  ojson sent = ojson::array();
  for (const QString& p : w_.pending_images) sent.push_back(to_utf8(p));
  held["pending_images"] = sent;
  // Comes before confirm_needed, so the card is in place when the answer arrives.
  w_._hold_card(held);
  // The status sent depends only on whether there are names to show. An AMBIGUOUS without
  // candidates, as the evidence gate produces, therefore reaches the window as NOT_FOUND.
  Q_EMIT w_.confirm_needed(build_id, shown.isEmpty() ? CONF_NOT_FOUND : CONF_AMBIGUOUS, QString(),
                           candidates_json(shown), confirm_log);
  Q_EMIT w_.progress(0, S("⚠️ 全面分析完毕，请人工核对确认全称..."));
}

// ---------------------------------------------------------------- a known person

std::optional<qint64> CardArchive::_handle_existing_person(const SamePerson& same, const QString& img_path,
                                                           const QString& chat, const Recognized& recognized,
                                                           const QString& name, const QString& company,
                                                           const QString& full_name) {
  const qint64 cid = same.id;
  // Checked before the append, so a stopped run leaves the stored customer untouched.
  if (w_.stop_requested()) {
    Q_EMIT w_.failed(0, S("已停止"));
    return std::nullopt;
  }
  w_.task_cid = cid;
  const auto [stored, has_cust] =
      append_uploads_to_customer(cid, recognized, img_path, chat, w_.text, nullptr, 0, &w_._upload_msg_id);
  if (!stored) {
    // Nothing of this upload is on record: the run fails, the window keeps the draft.
    Q_EMIT w_.failed(cid, STORE_FAILED);
    return std::nullopt;
  }
  // Stored values win over those read from the picture; the company falls back to the recognised
  // company and then to the full name.
  w_.name_hint = !same.name.isEmpty() ? same.name : name;
  w_.company_hint = !same.company.isEmpty() ? same.company : (!company.isEmpty() ? company : full_name);
  w_.full_name_hint = !same.full_name.isEmpty() ? same.full_name : full_name;
  Q_EMIT w_.customer_created(cid, w_.name_hint, w_.company_hint);
  Q_EMIT w_.progress(cid, S("✅ 已有该联系人「") + w_.name_hint + S("」，本次对话已追加"));
  claim_existing_radar(cid, w_.current_ex, w_.current_ind);
  // Set only once the append has succeeded, together with whether the customer spoke in it.
  w_._append_cid = cid;
  w_._append_has_cust = has_cust;
  return cid;
}

// ---------------------------------------------------------------- the open customer

std::pair<std::optional<qint64>, bool> CardArchive::_check_image_customer_conflict(std::optional<qint64> customer_id,
                                                                                   const Recognized& recognized) {
  // The pair holds the customer to go on with and whether the run ends here. Without an open
  // customer or without records there is nothing to compare.
  if (!customer_id || recognized.empty()) return {customer_id, false};
  const ojson& rec = recognized.front().second;
  // A null record counts as one without fields; any other non-object is refused.
  if (!rec.is_object() && !rec.is_null()) throw std::invalid_argument("recognised record is not an object");
  auto field = [&rec](const char* key) {
    return rec.is_object() && rec.contains(key) ? safe_text(rec[key]) : QString();
  };
  const QString new_name = field("name"), new_company = field("company"), new_full = field("full_name");
  if (!_has_name_or_company_diff(new_name, new_company)) return {customer_id, false};
  // The pictures show somebody else. If that person is already stored, the run moves to their page
  // without asking.
  if (const auto same = find_same_person(new_name, new_company, new_full)) {
    _merge_existing_person_data(same->id, *same, new_full, rec, recognized);
    return {same->id, false};
  }
  // The worker's wait may also end through a stop, so the flag is tested before the answer is
  // read.
  const QString answer = _ask_user_for_conflict_choice(new_name, new_company.isEmpty() ? new_full : new_company);
  if (w_.stop_requested()) {
    Q_EMIT w_.failed(0, S("已停止"));
    return {customer_id, true};
  }
  if (answer == QLatin1String("reuse")) {
    // A new card of the person shown, built as if no customer were open.
    w_.task_cid = 0;
    w_.name_hint.clear();
    w_.company_hint.clear();
    w_.full_name_hint.clear();
    return {std::nullopt, false};
  }
  if (answer == QLatin1String("append")) return {customer_id, false};
  if (answer == QLatin1String("keep")) {
    // Nobody answered while the page was away: the window has put the line and the
    // pictures into that customer's draft and told it; nothing is stored.
    log_line(S("[同名冲突] 未等到确认，截图和文字已交还窗口，本次不建档"));
    w_._given_back = true;
    return {customer_id, true};
  }
  // Any other answer, an empty one included, counts as a cancellation.
  Q_EMIT w_.failed(0, S("已取消"));
  return {customer_id, true};
}

// One differing field is enough. Values differ only when both are known and neither contains the
// other: "ABC" against "ABC机械有限公司" is no conflict, and an empty value never is.
bool CardArchive::_has_name_or_company_diff(const QString& new_name, const QString& new_company) const {
  auto differs = [](const QString& fresh, const QString& hint) {
    return !fresh.isEmpty() && !hint.isEmpty() && !hint.contains(fresh) && !fresh.contains(hint);
  };
  return differs(new_name, w_.name_hint) || differs(new_company, w_.company_hint);
}

void CardArchive::_merge_existing_person_data(qint64 cid, const SamePerson& same, const QString& new_full_name,
                                              const ojson& info_0, const Recognized& recognized) {
  w_.task_cid = cid;
  // Noted before the signal goes out, so the worker already knows where the run has moved when the
  // window jumps.
  w_._jumped_cid = cid;
  Q_EMIT w_.jump_to_customer(cid);
  Q_EMIT w_.progress(cid, S("✅ 识别到已有客户 [") + same.name + S("]，已自动跳转"));
  w_.name_hint = same.name;
  w_.company_hint = same.company;
  const QString now = archive_stamp();
  // Also sets the full name hint, completing the three hints before customer_created is emitted.
  _update_full_name(cid, new_full_name, same);
  // The run goes on to append these lines to the person's page: its own events do not
  // make them duplicates there.
  w_._merged_events_from = merge_chats(cid, info_0, now, recognized);
  Q_EMIT w_.customer_created(cid, w_.name_hint, w_.company_hint);
}

// Decides which full name to go on with and stores it if it changed. The stored name stays unless
// the new one has at least four characters, a listed ending, the same company key and a greater
// length.
void CardArchive::_update_full_name(qint64 cid, const QString& new_full_name, const SamePerson& same) {
  const QString old = same.full_name;
  QString chosen = old;
  const bool qualifies = !new_full_name.isEmpty() && cp_len(new_full_name) >= 4 &&
                         std::any_of(CONFLICT_ENDINGS.begin(), CONFLICT_ENDINGS.end(),
                                     [&](const QString& e) { return new_full_name.endsWith(e); });
  // Another company's name never replaces the stored one; a fuller spelling of it does.
  const bool same_company = old.isEmpty() || company_dedupe_key(QString(), new_full_name) ==
                                                 company_dedupe_key(QString(), old);
  // With the same key, a stored name of 8 characters gives way to one of 12, but not to one of 8
  // or fewer. With no stored name, any qualifying one is taken.
  if (qualifies && same_company && (old.isEmpty() || cp_len(new_full_name) > cp_len(old))) chosen = new_full_name;
  // Set before the early return, because an unchanged name is needed as a hint too.
  w_.full_name_hint = chosen;
  if (chosen.isEmpty() || chosen == old) return;
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    const PooledConnectionPtr& conn = tx.open();
    DbCursor cur = conn->cursor();
    update_customer(cur, cid, {{S("full_name"), chosen}, {S("search_confidence"), S("high")}});
    tx.commit();
  } catch (const std::exception&) {
    // The new name is an extra: if it cannot be written, the row keeps its old one and the run
    // continues.
    tx.end();
  }
}

QString CardArchive::_ask_user_for_conflict_choice(const QString& new_name, const QString& company_full) {
  return w_._wait_for_conflict_choice(new_name, company_full);
}

}  // namespace vm
