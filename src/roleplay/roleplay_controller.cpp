/*
 * Drives a practice sales match on the widgets and hooks it is given, from choosing an opponent to
 * the written review. Model and database work runs as jobs on thread pools, and their results
 * return through the event loop to the apply methods. Each opening, turn and card search carries
 * the match number it started under, and its result is dropped once that number has moved on. A
 * match lives in parallel lists: messages for the model, a transcript by speaker, and HTML bubbles
 * for the page. Reviews have their own pool and cancel token, so ending a match does not stop its
 * review.
 */
#include "roleplay/roleplay_controller.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <exception>

#include "chat/chat_document.h"
#include "chat/chat_view.h"
#include "core/clock.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "exhibitions/ex_index.h"
#include "roleplay/roleplay_html.h"
#include "roleplay/roleplay_persona.h"
#include "roleplay/roleplay_rules.h"
#include "widgets/multi_line_input.h"

namespace vm {

namespace {

const QString INTEL_PLACEHOLDER = QStringLiteral("请输入您想查询的情报或市场问题（支持多语言检索）...");
const QString TURN_PLACEHOLDER = QStringLiteral("请出招，用你的专业和战术说服他...");
// Also serves as a marker: _on_replay_ready compares the composer's current placeholder with this
// text to tell whether the composer still shows the wait or another page has since set its own.
const QString REVIEW_WAIT_PLACEHOLDER = QStringLiteral("📝 正在生成本局战报，马上就好...");

}  // namespace

RoleplayController::RoleplayController(RoleplayWidgets widgets, bool& is_roleplay_mode, QObject* parent)
    : QObject(parent), w_(widgets), is_roleplay_mode_(is_roleplay_mode) {
  // Openings, turns and card searches share three threads, so a later line can be in flight before
  // an earlier reply lands. That is why turns carry a number besides the match number. Reviews run
  // one at a time on their own thread and do not queue behind turns.
  pool_.setMaxThreadCount(3);
  review_pool_.setMaxThreadCount(1);
}

RoleplayController::~RoleplayController() { shut_down(30000); }

// Both cancel tokens are raised before the waiting starts, so running jobs can see the request.
// `wait_ms` covers both pools together: with 30000 given and 12000 spent on turns, reviews get the
// remaining 18000, and never less than 0. True only when both pools have run dry in time.
bool RoleplayController::shut_down(int wait_ms) {
  if (cancel_) *cancel_ = true;
  *review_cancel_ = true;
  ++match_;
  QElapsedTimer t;
  t.start();
  const bool turns = pool_.waitForDone(wait_ms);
  return review_pool_.waitForDone(int(std::max<qint64>(0, wait_ms - t.elapsed()))) && turns;
}

// The hook, when set, replaces the Beijing clock. The text goes down to the minute only.
QString RoleplayController::now_text() const {
  const QDateTime t = hooks.now ? hooks.now() : get_beijing_time();
  return t.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// Cuts off everything in flight for the current match. Running jobs keep the old token through
// their shared pointer and see it raised; the new token lets the next jobs start uncancelled. The
// raised match number then discards results that were already finished or queued when the token
// changed.
void RoleplayController::retire_match() {
  if (cancel_) *cancel_ = true;
  cancel_ = std::make_shared<CancelToken>(false);
  ++match_;
}

// Empties the match's own data but does not cancel jobs, so callers run retire_match first. The
// speaker, the patience list and the broken-off flag stay as they are until
// _generate_roleplay_opening sets them anew. The target customer is not touched either.
void RoleplayController::clear_match() {
  _current_roleplay_mode.reset();
  _current_session_id.reset();
  _roleplay_messages.clear();
  _roleplay_html_history.clear();
  _rp_transcript.clear();
  _rp_sys_base.clear();
  _current_roleplay_pain.clear();
  _current_roleplay_tactic_content.clear();
}

void RoleplayController::set_placeholder(const QString& text) {
  if (w_.input_area) w_.input_area->setPlaceholderText(text);
}

template <class Job, class Run, class Apply>
void RoleplayController::start_job(Job job, Run run, Apply apply) {
  // `run` works on a pool thread with the job it was handed, so a job must carry copies of all it
  // needs and not read the controller. `apply` runs later on the controller's own thread, where
  // match state may be changed without locks. The guarded pointer is tested again there because
  // the controller may have gone while the call was queued.
  QPointer<RoleplayController> self = this;
  pool_.start([self, job = std::move(job), run, apply] {
    auto result = run(job);
    _db_pool_close_thread();
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, result, apply] {
          if (!self) return;
          // An exception must not travel out of a queued call into Qt's event loop, so a result
          // that cannot be applied ends as a log line.
          try {
            apply(*self, result);
          } catch (const std::exception& e) {
            log_line(QStringLiteral("[模拟对抗] 结果落地失败：") + error_text(e));
          }
        },
        Qt::QueuedConnection);
  });
}

// ---------------------------------------------------------------- mode switch

void RoleplayController::_toggle_roleplay_mode() {
  // The button's checked state decides the direction, so whoever calls this from code must set the
  // button first. Without a button the mode counts as off.
  is_roleplay_mode_ = w_.btn_roleplay && w_.btn_roleplay->isChecked();
  if (is_roleplay_mode_) {
    // The lobby: no match runs until an opponent is picked (a match the new-customer
    // command left behind still waits for its review when practice mode is left).
    _current_roleplay_mode.reset();
    // _start_customer_roleplay sets the flag just before it switches the mode on. It is used up
    // here, so the chosen customer survives this one entry into the lobby and a later plain entry
    // starts without a target.
    if (_roleplay_keep_target) {
      _roleplay_keep_target = false;
    } else {
      _roleplay_target_cid.reset();
      _roleplay_target_name.reset();
    }
    if (hooks.hide_panels) hooks.hide_panels();
    if (w_.btn_mode_intel) w_.btn_mode_intel->setChecked(true);
    if (hooks._on_mode_changed) hooks._on_mode_changed(1);
    set_placeholder(QStringLiteral("请出招，尝试回复这位刁钻的客户..."));
    if (hooks.set_ghost_style) hooks.set_ghost_style(w_.btn_roleplay, true);
    w_.btn_roleplay->setText(QStringLiteral("✖ 取消对抗"));
    if (QPushButton* cap = w_.btn_roleplay_tactic) {
      cap->show();
      cap->setText(QStringLiteral("🎒 等待时机..."));
      cap->setEnabled(false);
      cap->setStyleSheet(rp_tactic_waiting_sheet());
    }
    if (hooks._show_welcome) hooks._show_welcome();
    return;
  }
  // Copied because clear_match resets the member before the function is done with it.
  const std::optional<qint64> session = _current_session_id;
  const bool played = session && _roleplay_messages.size() > 1;
  // The match's page stays on screen while its review is written.
  if (played) review_asked_on_ = page_on_screen();
  // Whatever the match still has in flight belongs to no match any more.
  retire_match();
  // Must come before clear_match in spirit and in order: the request belongs to the match just
  // ended, while retire_match has left the review's token alone.
  if (played) _generate_final_replay(*session, true);
  clear_match();
  _roleplay_target_cid.reset();
  _roleplay_target_name.reset();
  if (hooks.show_panels) hooks.show_panels();
  set_placeholder(INTEL_PLACEHOLDER);
  if (hooks.set_ghost_style) hooks.set_ghost_style(w_.btn_roleplay, false);
  if (w_.btn_roleplay) w_.btn_roleplay->setText(QStringLiteral("🎭 模拟对抗"));
  if (w_.btn_roleplay_tactic) w_.btn_roleplay_tactic->hide();
  // Runs after the general reset above, so the waiting text replaces the normal placeholder. The
  // send button stays off until _on_replay_ready, which each way out of _generate_final_replay's
  // own code queues when the UI is to be notified.
  if (played) {
    set_placeholder(REVIEW_WAIT_PLACEHOLDER);
    if (w_.btn_send) w_.btn_send->setEnabled(false);
    log_line(QStringLiteral("[模拟对抗] 已结束，等待战报生成..."));
  } else if (hooks._show_welcome) {
    hooks._show_welcome();
  }
}

// Starts the lobby with a stored customer as the opponent. The display name falls back from name
// to company to 该客户: a row with an empty name and company 甲公司 is shown as 甲公司, and a missing row
// as 该客户. A failed read is logged and the mode is not switched.
void RoleplayController::_start_customer_roleplay(qint64 cid) {
  _roleplay_target_cid = cid;
  _roleplay_keep_target = true;
  QString name = QStringLiteral("该客户");
  try {
    PooledConnectionPtr conn = get_connection();
    DbCursor cur = conn->execute(QStringLiteral("SELECT name, company FROM customers WHERE id = ?"), {cid});
    if (const std::optional<DbRow> row = cur.fetchone()) {
      const QString n = (*row)[0].toString(), c = (*row)[1].toString();
      name = !n.isEmpty() ? n : !c.isEmpty() ? c : name;
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[模拟该客户演练] 读取客户失败：") + error_text(e));
    return;
  }
  _roleplay_target_name = name;
  if (w_.btn_mode_intel) w_.btn_mode_intel->setChecked(true);
  if (hooks._on_mode_changed) hooks._on_mode_changed(1);
  // The button is checked before the call because _toggle_roleplay_mode reads it to learn whether
  // the mode goes on or off.
  if (w_.btn_roleplay) w_.btn_roleplay->setChecked(true);
  _toggle_roleplay_mode();
}

// Restarts in the running mode, or as "cold" when no mode is set. The target customer has to be
// cleared, since _start_roleplay_match prefers it over a forced description. An empty line also
// clears the forced description, which leaves the random pick.
void RoleplayController::_reroll_roleplay_target(const QString& explicit_line) {
  const QString mode = _current_roleplay_mode.value_or(QString()).isEmpty() ? QStringLiteral("cold") : *_current_roleplay_mode;
  _roleplay_forced_desc = explicit_line.isEmpty() ? QString() : forced_role_desc(explicit_line);
  _roleplay_target_cid.reset();
  _roleplay_target_name.reset();
  if (hooks.show_toast)
    hooks.show_toast(QStringLiteral("🎲 换人：") + (explicit_line.isEmpty() ? QStringLiteral("重新抽一个") : explicit_line));
  log_line(QStringLiteral("[换人] 重开本局，角色=") + (explicit_line.isEmpty() ? QStringLiteral("随机") : explicit_line));
  _start_roleplay_match(mode);
}

void RoleplayController::_refresh_roleplay_ui() {
  // The page is rebuilt from the whole bubble list each time, so callers change the list first and
  // then refresh. The view is written directly only when no page hook is set.
  const QString body = _roleplay_html_history.join(QString());
  if (hooks.show_page)
    hooks.show_page(body);
  else if (w_.chat_area)
    w_.chat_area->set_html(build_chat_html(body));
}

// ---------------------------------------------------------------- match start and opening

void RoleplayController::_start_roleplay_match(const QString& mode) {
  if (w_.btn_roleplay) w_.btn_roleplay->setText(QStringLiteral("🛑 结束对抗"));
  // Undoes the lock that a break-off puts on the composer and the send button, so a new match can
  // be played after it.
  if (w_.input_area) {
    w_.input_area->setEnabled(true);
    w_.input_area->clear();
  }
  if (w_.btn_send) w_.btn_send->setEnabled(true);
  const QString title = roleplay_match_title(mode);
  // The opponent is chosen in a fixed order: the target customer, then the description forced by a
  // swap request, then a random one for the current industry. With both a target and a forced
  // description set, the target wins.
  if (_roleplay_target_cid)
    _roleplay_role_desc = _roleplay_target_name.value_or(QStringLiteral("真实客户"));
  else if (!_roleplay_forced_desc.isEmpty())
    _roleplay_role_desc = _roleplay_forced_desc;
  else
    _roleplay_role_desc = pick_random_role_desc(current_industry(QStringLiteral("工业")));
  _roleplay_html_history = {rp_title_bubble(title),
                            rp_brief_bubble(_roleplay_role_desc, title, current_industry())};
  _refresh_roleplay_ui();
  _current_roleplay_mode = mode;
  set_placeholder(QStringLiteral("用你的专业说服该客户！"));
  if (w_.input_area) w_.input_area->setFocus();
  _generate_roleplay_opening(mode);
}

// Retiring comes first, so that no late result of the previous match can write into the lists
// emptied below and the jobs started here get a fresh token and match number.
void RoleplayController::_generate_roleplay_opening(const QString& mode) {
  retire_match();
  _rp_broken_off = false;
  _roleplay_messages.clear();
  _current_roleplay_mode = mode;
  _current_session_id.reset();
  _current_roleplay_pain.clear();
  // A card found against another opponent is not this match's card.
  _current_roleplay_tactic_content.clear();
  _rp_lead = rp_mode_lead(mode);
  _rp_speaker = _rp_lead;
  _rp_cast_on = rp_cast_roles();
  _rp_patience.clear();
  // Each role starts at 3, on a scale that the turns keep between 0 and 5.
  for (const QString& role : std::as_const(_rp_cast_on)) _rp_patience.emplace_back(role, 3);
  _rp_away_turns = 0;
  _rp_transcript.clear();

  // Read once, so that the persona's date and the session's time stamp agree even around midnight.
  const QDateTime now_time = hooks.now ? hooks.now() : get_beijing_time();
  PersonaInput in;
  in.mode = mode;
  in.role_desc = _roleplay_role_desc;
  in.target_cid = _roleplay_target_cid;
  in.today = now_time.date();
  in.current_exhibition = current_show();
  const QString persona = build_roleplay_persona(in);

  const QString now = now_time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  // The session is filed under the target customer, else under the customer open in the window,
  // else under none; the intel page's id is not taken for a customer. If the insert fails the
  // match is still played, but without a session id it gets no review at its end.
  try {
    std::optional<qint64> customer = _roleplay_target_cid;
    if (!customer) {
      const CustomerId current = hooks.current_customer ? hooks.current_customer() : NO_CUSTOMER;
      if (current && *current != INTEL_MODE_CID) customer = *current;
    }
    _current_session_id = insert_roleplay_session(customer, mode, now);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[战局落库失败] ") + error_text(e));
    _current_session_id.reset();
  }
  _roleplay_messages.push_back({QStringLiteral("system"), persona});
  _rp_sys_base = persona;
  // In this mode the salesperson speaks first, so no opening job is started and the message list
  // holds just the persona until the first line.
  if (mode == QLatin1String("cold")) {
    log_line(QStringLiteral("[模拟对抗] 冷启动破冰局已就绪，高冷人设已挂载，等待销售主动破冰..."));
    return;
  }
  // Gives the model a user message to answer. It is not added to the transcript or the page,
  // because the salesperson did not type it.
  _roleplay_messages.push_back({QStringLiteral("user"), QStringLiteral("（销售向你发起了初次沟通）")});
  OpeningJob job;
  job.match = match_;
  job.sys_base = _rp_sys_base;
  job.speaker = speaker();
  job.session_id = _current_session_id;
  job.now = now;
  job.cancel = cancel_;
  start_job(std::move(job), &run_roleplay_opening,
            [](RoleplayController& c, const OpeningResult& r) { c.apply_opening(r); });
}

void RoleplayController::apply_opening(const OpeningResult& r) {
  // The result belongs to a match that has been restarted, left or broken off meanwhile. Applying
  // it would put an old opponent's line into the new one.
  if (r.match != match_) return;
  if (!r.failure.isEmpty()) {
    // No opening line: the salesperson may speak first, or ask for another opponent.
    _roleplay_html_history << rp_failure_bubble(QStringLiteral("⚠️ 客户的开场白没发出来：") + r.failure +
                                                QStringLiteral("\n可以直接开口，或发「换一个」重开一局。"));
    _refresh_roleplay_ui();
    set_placeholder(TURN_PLACEHOLDER);
    return;
  }
  if (!r.ok) return;
  // The opening line is recorded three times: as the assistant's message, in the transcript under
  // its speaker, and as a bubble by the call below.
  _roleplay_messages.push_back({QStringLiteral("assistant"), r.line});
  _rp_transcript.push_back({speaker(), r.line});
  _update_roleplay_opening_ui(r.line);
}

void RoleplayController::_update_roleplay_opening_ui(const QString& res) {
  _roleplay_html_history << rp_opening_bubble(speaker(), res);
  _refresh_roleplay_ui();
  set_placeholder(TURN_PLACEHOLDER);
}

// ---------------------------------------------------------------- turns

void RoleplayController::_handle_roleplay_chat(const QString& text, bool is_tactic, const QString& tactic_name) {
  // Swap requests are looked for only in typed lines; a card's text goes straight on as a turn.
  // The check comes before the mode check, so asking for another opponent also works in the lobby.
  if (!is_tactic) {
    const RerollAsk ask = roleplay_reroll_ask(py_strip(text));
    if (ask.reroll) {
      _reroll_roleplay_target(ask.main_product);
      return;
    }
  }
  if (!_current_roleplay_mode) {
    // The line stays in the composer for the match the user picks.
    if (hooks.show_toast) hooks.show_toast(QStringLiteral("🎭 请先在上方选择一位对手，再开始对抗"));
    return;
  }
  // What the turn changes before its reply comes, taken back should none come.
  TurnStart start{++turn_, size_t(_roleplay_html_history.size()), _roleplay_messages.size(), _rp_transcript.size(),
                  _rp_speaker, _rp_away_turns, _rp_cast_on, _rp_patience, _rp_switched, text, is_tactic, tactic_name};
  // Cleared only after the snapshot above has kept the text, which _on_turn_failed can put back.
  if (w_.input_area) w_.input_area->clear();
  if (!is_tactic) {
    _roleplay_html_history << rp_user_bubble(text);
    _refresh_roleplay_ui();
  }
  // The cue steers the reply to a played card and comes from the card's name and the last pain
  // found, with a general hint as fallback. It goes into the message list and the job; the
  // transcript keeps the card's text without it.
  QString cue;
  if (is_tactic) {
    cue = roleplay_tactic_hint(tactic_name, _current_roleplay_pain).value_or(RP_FALLBACK_HINT);
    _roleplay_messages.push_back({QStringLiteral("user"), text + QStringLiteral("\n") + cue});
  } else {
    _roleplay_messages.push_back({QStringLiteral("user"), text});
  }

  // Counts how long someone other than the lead has been speaking. With lead A, the speakers B, B,
  // C, A give 1, 2, 1, 0: staying with the same person adds one, a change to another non-lead
  // starts at 1, and the lead resets it. A failed choice leaves the current speaker in place and
  // the turn goes on.
  try {
    const QString lead = _rp_lead;
    const QString cur = _rp_speaker.value_or(lead);
    const QString next = pick_roleplay_speaker(text, cur, lead, _rp_away_turns);
    _rp_speaker = next;
    _rp_away_turns = next == lead ? 0 : next == cur ? _rp_away_turns + 1 : 1;
    if (_rp_cast_on.isEmpty()) _rp_cast_on << lead;
    if (!_rp_cast_on.contains(next)) _rp_cast_on << next;
    if (next != cur)
      log_line(QStringLiteral("[换人] ") + cur + QStringLiteral(" -> ") + next + QStringLiteral("（销售这句话：") +
               cp_left(text, 20) + QStringLiteral("）"));
    _rp_switched = next != cur;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[排人失败，降级为单人] ") + error_text(e));
  }
  // Whoever is addressed gains one point up to 5 and the others lose one down to 0. Two roles at 3
  // and 3 stand at 4 and 2 after one line to the first, and at 5 and 1 after the second.
  for (auto& [role, patience] : _rp_patience)
    patience = role == speaker() ? std::min(5, patience + 1) : std::max(0, patience - 1);
  _rp_transcript.push_back({QStringLiteral("销售"), text});

  // The line is stored by the turn, with its reply.
  const QString now = now_text();
  // Holds just the newest turn's snapshot. An older turn that fails finds another turn number here
  // and rolls nothing back.
  turn_start_ = std::move(start);
  const TurnRoute route = roleplay_turn_route(text, w_.btn_think && w_.btn_think->isChecked(),
                                              w_.btn_search && w_.btn_search->isChecked());
  if (!cancel_) cancel_ = std::make_shared<CancelToken>(false);
  TurnJob job;
  job.match = match_;
  job.turn = turn_;
  job.text = text;
  job.now = now;
  job.target_tier = route.target_tier;
  job.need_web_search = route.need_web_search;
  job.sys_base = _rp_sys_base;
  job.speaker = speaker();
  job.cast_on = _rp_cast_on;
  job.patience = _rp_patience;
  job.switched = _rp_switched;
  // The job gets at most the last 20 transcript entries, including the line just added. With 25
  // entries, `from` is 5 and entries 5 to 24 are copied.
  const size_t from = _rp_transcript.size() > 20 ? _rp_transcript.size() - 20 : 0;
  job.transcript.assign(_rp_transcript.begin() + std::ptrdiff_t(from), _rp_transcript.end());
  job.session_id = _current_session_id;
  job.tactic_cue = cue;
  job.cancel = cancel_;
  start_job(std::move(job), &run_roleplay_turn, [](RoleplayController& c, const TurnResult& r) { c.apply_turn(r); });
}

void RoleplayController::apply_turn(const TurnResult& r) {
  // A reply of a retired match changes nothing, neither the lists nor the page.
  if (r.match != match_) return;
  if (!r.failure.isEmpty()) return _on_turn_failed(r);
  if (!r.has_reply) return;
  // Keeps the model's context bounded without losing the persona, which is the first message. With
  // 16 messages, the first and the last 12 remain, and the reply added below makes 14.
  if (_roleplay_messages.size() > 13) {
    std::vector<RoleplayMessage> kept{_roleplay_messages.front()};
    kept.insert(kept.end(), _roleplay_messages.end() - 12, _roleplay_messages.end());
    _roleplay_messages = std::move(kept);
  }
  _rp_transcript.push_back({r.speaker, r.reply});
  // Having spoken up, the interrupting member goes back to the starting patience of 3. The
  // interjection enters the transcript but not the message list, which takes the main reply alone.
  if (!r.inter_text.isEmpty()) {
    for (auto& [role, patience] : _rp_patience)
      if (role == r.inter_member) patience = 3;
    _rp_transcript.push_back({r.inter_member, r.inter_text});
  }
  _roleplay_messages.push_back({QStringLiteral("assistant"), r.reply});
  // Without rendering, the reply is part of the match's lists, but no bubble appears and no card
  // is sought.
  if (!r.render) return;
  // A bubble that breaks the match off ends the turn: no interjection after it, no card
  // sought for the capsule.
  _update_roleplay_chat_ui(r.reply, r.judge, QString());
  if (_rp_broken_off) return;
  if (!r.inter_text.isEmpty()) _update_roleplay_chat_ui(r.inter_text, QString(), r.inter_member + QStringLiteral(" ⚡抢话"));
  if (_rp_broken_off) return;
  PainJob pain;
  pain.match = match_;
  pain.reply = r.reply;
  pain.customer = _roleplay_target_cid;
  if (!pain.customer && hooks.current_customer) pain.customer = hooks.current_customer();
  pain.exhibition = current_show();
  pain.industry = intel_industry_key(pain.exhibition, current_industry());
  pain.cancel = cancel_;
  // Until the search returns, a card played has no pain to go by, so the previous reply's pain
  // cannot colour the next cue. The card content found earlier stays usable.
  _current_roleplay_pain.clear();
  start_job(std::move(pain), &run_pain_detection, [](RoleplayController& c, const PainResult& p) { c.apply_pain(p); });
}

void RoleplayController::_on_turn_failed(const TurnResult& r) {
  // The failure is no reply. When no later line was sent and the composer is free, the
  // match stands as it was before the line, which goes back to the composer (a card: to
  // the capsule), so sending it again is one turn.
  QString again = QStringLiteral("\n这句不算数。");
  const bool composer_free = !w_.input_area || w_.input_area->toPlainText().isEmpty();
  // The rollback needs the failed turn to be the newest one, since cutting the lists back would
  // otherwise remove a later line too. A typed line also needs an empty composer, so that text the
  // user has begun meanwhile is not overwritten; a card goes back to the capsule and does not need
  // that.
  if (turn_start_ && turn_start_->turn == r.turn && (turn_start_->is_tactic || composer_free)) {
    // Taking the snapshot out means it can be used for one rollback only.
    const TurnStart t = *std::exchange(turn_start_, std::nullopt);
    _roleplay_html_history = _roleplay_html_history.mid(0, qsizetype(t.history));
    _roleplay_messages.erase(_roleplay_messages.begin() + std::ptrdiff_t(t.messages), _roleplay_messages.end());
    _rp_transcript.erase(_rp_transcript.begin() + std::ptrdiff_t(t.transcript), _rp_transcript.end());
    _rp_speaker = t.speaker;
    _rp_away_turns = t.away_turns;
    _rp_cast_on = t.cast_on;
    _rp_patience = t.patience;
    _rp_switched = t.switched;
    if (t.is_tactic) {
      _activate_roleplay_tactic(t.tactic_name);
      again = QStringLiteral("\n这次不算数，底牌可以再甩一次。");
    } else if (w_.input_area) {
      w_.input_area->setPlainText(t.text);
      again = QStringLiteral("\n这句不算数，刚才那句已放回输入框，可以再发一次。");
    }
  }
  // Added after the rollback, so the failure bubble itself remains on the page. It is not put into
  // the message list or the transcript, and the model does not see it as a reply.
  _roleplay_html_history << rp_failure_bubble(QStringLiteral("⚠️ 对方没接上话：") + r.failure + again);
  _refresh_roleplay_ui();
  set_placeholder(TURN_PLACEHOLDER);
}

void RoleplayController::_update_roleplay_chat_ui(const QString& ai_text_in, const QString& judge_text, const QString& tag) {
  // An empty reply is replaced before the bubble is drawn and before the break-off test, so both
  // work on the same text.
  const QString ai_text = ai_text_in.isEmpty() ? RP_EMPTY_REPLY : ai_text_in;
  _roleplay_html_history << rp_reply_bubble(tag.isEmpty() ? speaker() : tag, ai_text, roleplay_coach_text(judge_text));
  _refresh_roleplay_ui();
  if (!roleplay_breaks_off(ai_text)) {
    set_placeholder(TURN_PLACEHOLDER);
    return;
  }
  // apply_turn reads this flag right after the call to stop before the interjection and the card
  // search, and the capsule's click handler refuses cards while it is set.
  _rp_broken_off = true;
  // Whatever the match still has in flight (a card sought, a turn) belongs to no match.
  retire_match();
  set_placeholder(QStringLiteral("❌ 客户已拉黑你，战局结束。请点击上方重新复盘！"));
  if (w_.input_area) w_.input_area->setEnabled(false);
  if (w_.btn_send) w_.btn_send->setEnabled(false);
  if (QPushButton* cap = w_.btn_roleplay_tactic) {
    cap->setText(QStringLiteral("🎒 等待时机..."));
    cap->setEnabled(false);
    cap->setStyleSheet(rp_tactic_waiting_sheet());
  }
  if (hooks.show_toast) hooks.show_toast(QStringLiteral("💥 沟通彻底破裂，客户已消失！请点击重开练习。"));
  // The review is made without notifying the UI: no wait begins, and its end shows as a toast.
  // Resetting the id afterwards keeps _toggle_roleplay_mode from asking for the same review again.
  if (_current_session_id) {
    _generate_final_replay(*_current_session_id, false);
    _current_session_id.reset();
  }
}

// ---------------------------------------------------------------- review

void RoleplayController::_generate_final_replay(qint64 session_id, bool notify_ui) {
  // A set hook takes over the whole request, including handing the review back.
  if (hooks._generate_final_replay) return hooks._generate_final_replay(session_id, notify_ui);
  // Every end of a request that waits for its review hands it back, so the wait ends.
  const auto hand_back = [this, session_id, notify_ui](bool show_review = true) {
    // Queued on purpose: _toggle_roleplay_mode disables the send button after this request
    // returns. A direct call would enable the button first, and the wait would then never end for
    // a request that stops early.
    if (notify_ui)
      QMetaObject::invokeMethod(
          this, [this, session_id, show_review] { _on_replay_ready(session_id, show_review); }, Qt::QueuedConnection);
  };
  if (_is_generating_replay) {
    log_line(QStringLiteral("[终局复盘] 已有战报在生成中，跳过本次"));
    return hand_back();
  }
  // Set before the session is read and cleared on both early exits below; otherwise apply_review
  // clears it. A path that left it set would make later requests skip their review.
  _is_generating_replay = true;
  std::vector<std::pair<QString, QString>> turns;
  try {
    turns = read_roleplay_turns(session_id);
  } catch (const std::exception& e) {
    _is_generating_replay = false;
    log_line(QStringLiteral("[终局复盘] 读对话失败：") + error_text(e));
    // No review was made: the failure is told, and no empty review opens.
    if (hooks.show_toast)
      hooks.show_toast(QStringLiteral("❌ 本局战报生成失败：读取本局对话失败（") + error_text(e) + QStringLiteral("）。"));
    return hand_back(false);
  }
  if (turns.empty()) {
    _is_generating_replay = false;
    log_line(QStringLiteral("[终局复盘] 本局没有对话记录（session=") + QString::number(session_id) + QStringLiteral("），跳过"));
    return hand_back();
  }
  ReviewJob job;
  job.session_id = session_id;
  job.chat_text = rp_review_transcript(turns);
  job.now = now_text();
  // Raised only by shut_down in this code, so a review goes on when its match is retired or a new
  // one starts.
  job.cancel = review_cancel_;
  QPointer<RoleplayController> self = this;
  review_pool_.start([self, job, notify_ui] {
    const ReviewOutcome outcome = run_roleplay_review(job);
    _db_pool_close_thread();
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(),
        [self, id = job.session_id, notify_ui, outcome] {
          if (self) self->apply_review(id, notify_ui, outcome);
        },
        Qt::QueuedConnection);
  });
}

void RoleplayController::apply_review(qint64 session_id, bool notify_ui, const ReviewOutcome& outcome) {
  _is_generating_replay = false;
  // An outcome that was not stored, has no failure text and whose session still exists ends
  // without a toast.
  if (hooks.show_toast) {
    if (outcome.stored)
      hooks.show_toast(QStringLiteral("✅ 本局战报已生成，可在历史复盘中查看！"));
    else if (outcome.session_gone)
      hooks.show_toast(QStringLiteral("本局记录已被删除，战报未保存。"));
    else if (!outcome.failure.isEmpty())
      hooks.show_toast(QStringLiteral("❌ 本局战报生成失败：") + outcome.failure +
                       QStringLiteral("本局对话已保留，未记入客户档案。"));
  }
  // A review that was not stored has nothing to open.
  if (notify_ui) _on_replay_ready(session_id, outcome.stored);
}

WindowPage RoleplayController::page_on_screen() const {
  if (hooks.page_on_screen) return hooks.page_on_screen();
  const CustomerId cid = current_customer();
  return cid == INTEL_MODE_CID ? WindowPage::intel() : WindowPage::of_customer(cid.value_or(0));
}

// Decides whether the finished review may take over the page. The lobby alone does not rule it
// out; a picked opponent does, whatever page is open.
bool RoleplayController::review_page_on_screen() const {
  if (is_roleplay_mode_ && _current_roleplay_mode) return false;  // a new match is drawn over it
  // The practice's own page, or nothing open: the welcome page it gives way to.
  const WindowPage now = page_on_screen();
  return now == review_asked_on_ || now == WindowPage::welcome();
}

void RoleplayController::_on_replay_ready(qint64 session_id, bool show_review) {
  // The wait ends wherever the user is: the send button is no longer the review's.
  if (w_.btn_send) w_.btn_send->setEnabled(true);
  // The placeholder is changed only if it is still the waiting text; one set by another page is
  // kept.
  if (!review_page_on_screen()) {
    // The user has opened another page meanwhile (a customer, the new-card page, a new
    // match): it stays as it is, and so does its composer. The review's toast has said
    // where to read it.
    if (w_.input_area && w_.input_area->placeholderText() == REVIEW_WAIT_PLACEHOLDER)
      set_placeholder(is_roleplay_mode_ ? TURN_PLACEHOLDER : INTEL_PLACEHOLDER);
    log_line(QStringLiteral("[模拟对抗] 战报已就绪，当前页面不变（可在历史复盘中查看）"));
    return;
  }
  // A failure to show the review is logged and the steps below still run, so the composer does not
  // stay on the waiting text.
  try {
    if (show_review) _show_replay_detail(session_id);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[战报展示失败] ") + error_text(e));
  }
  // The wait's placeholder goes with the wait.
  if (!is_roleplay_mode_) set_placeholder(INTEL_PLACEHOLDER);
  // The detail dialog ran its own event loop: the user may have left the page meanwhile.
  if (!review_page_on_screen()) return;
  if (hooks._show_welcome) hooks._show_welcome();
  log_line(QStringLiteral("[模拟对抗] 战报已展示，回到主界面"));
}

// ---------------------------------------------------------------- tactic capsule

void RoleplayController::apply_pain(const PainResult& r) {
  if (r.match != match_ || !r.ok) return;
  // Stored before the capsule is lit, because the cue of a played card is built from it. Content
  // is replaced only by non-empty content, so a search that finds a pain but no card leaves the
  // earlier card in place.
  _current_roleplay_pain = r.pain;
  if (!r.content.isEmpty()) _current_roleplay_tactic_content = r.content;
  _activate_roleplay_tactic(r.card);
}

void RoleplayController::_activate_roleplay_tactic(const QString& tactic_name) {
  QPushButton* cap = w_.btn_roleplay_tactic;
  if (!is_roleplay_mode_ || !cap) return;
  // Content made up of whitespace counts as no card, and the capsule stays disabled.
  if (py_strip(_current_roleplay_tactic_content).isEmpty()) {
    cap->setText(QStringLiteral("🎒 暂无弹药"));
    cap->setEnabled(false);
    log_line(QStringLiteral("[对抗系统] 痛点=") + tactic_name + QStringLiteral("，但库里没有可用弹药，胶囊保持灰色"));
    return;
  }
  cap->setEnabled(true);
  cap->setText(QStringLiteral("🎒 甩出【") + tactic_name + QStringLiteral("】"));
  // The property carries the card's name to the click handler, which could not read it cleanly
  // from the decorated label.
  cap->setProperty("tactic_name", tactic_name);
  cap->setStyleSheet(rp_tactic_lit_sheet());
  log_line(QStringLiteral("[对抗系统] 痛点触发，点亮战术底牌：") + tactic_name);
}

void RoleplayController::_on_roleplay_tactic_clicked() {
  if (_rp_broken_off) return;  // the customer has gone: no card reaches them
  QPushButton* cap = w_.btn_roleplay_tactic;
  QString tactic_name = cap ? cap->property("tactic_name").toString() : QString();
  if (tactic_name.isEmpty()) tactic_name = QStringLiteral("专属底牌");
  const QString content = _current_roleplay_tactic_content;
  // Disabled before the turn is sent, so a second click cannot play the same card again. The
  // capsule lights up when a card search succeeds or when the failed turn is rolled back.
  if (cap) {
    cap->setEnabled(false);
    cap->setText(QStringLiteral("🎒 战术冷却中..."));
    cap->setStyleSheet(rp_tactic_waiting_sheet());
  }
  if (content.isEmpty()) {
    if (hooks.show_toast) hooks.show_toast(QStringLiteral("🎒 当前没有可用的底牌情报，请继续用话术交锋！"));
    return;
  }
  if (hooks.show_toast) hooks.show_toast(QStringLiteral("🎒 已向客户甩出底牌：") + tactic_name);
  // The card's bubble is drawn here because _handle_roleplay_chat draws a user bubble for typed
  // lines only.
  _roleplay_html_history << rp_card_bubble(content);
  _refresh_roleplay_ui();
  _handle_roleplay_chat(QStringLiteral("（销售甩出实锤底牌）：\n") + content, true, tactic_name);
}

}  // namespace vm
