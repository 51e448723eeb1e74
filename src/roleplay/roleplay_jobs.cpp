/*
 * Runs the model calls of a practice match and stores its lines, working only from the job passed
 * in and answering with a result object. An opening is one call and one stored row. A turn goes
 * step by step, because each step needs the one before: optional web search, the customer's reply,
 * a possible interjection by another cast member, a possible verdict, then storage. Both runs
 * catch standard exceptions and turn them into flags on the result, while the two insert functions
 * let theirs through to the caller.
 */
#include "roleplay/roleplay_jobs.h"

#include <algorithm>
#include <exception>

#include "ai/ai_gateway.h"
#include "ai/web_search.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "roleplay/roleplay_rules.h"

namespace vm {

namespace {

// The member who cuts in: the most impatient one present other than the speaker, when
// at 1 or below; ties go to the first in cast order.
QString impatient_member(const TurnJob& job) {
  // Example: with A speaking at 0, B at 1 and C at 1, all present, B and C are candidates and B is
  // returned. With B and C both at 2 the result is an empty string and nobody cuts in.
  std::vector<std::pair<QString, int>> candidates;
  for (const auto& [name, patience] : job.patience)
    if (name != job.speaker && job.cast_on.contains(name)) candidates.emplace_back(name, patience);
  // The sort has to be stable: it keeps the cast order among equal patience values.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  if (candidates.empty() || candidates.front().second > 1) return {};
  return candidates.front().first;
}

}  // namespace

// The token is borrowed as a raw pointer, so the caller must keep it alive until the call returns;
// the jobs do so through their own shared pointer.
DsCallOptions rp_call_options(int max_tokens, double temperature, double timeout, const QString& tier,
                              const CancelToken* cancel) {
  DsCallOptions o;
  o.max_tokens = max_tokens;
  o.temperature = temperature;
  o.timeout = timeout;
  o.task_tier = tier;
  o.cancel = cancel;
  return o;
}

qint64 insert_roleplay_session(std::optional<qint64> customer_id, const QString& mode, const QString& now) {
  WriteTransaction tx;
  // A missing customer becomes an invalid QVariant, which is stored as NULL. The new row's id is
  // read before the commit.
  const qint64 id = tx->execute(QStringLiteral("INSERT INTO roleplay_sessions (customer_id, mode, created_at) VALUES (?, ?, ?)"),
                                {customer_id ? QVariant(*customer_id) : QVariant(), mode, now})
                        .lastrowid();
  tx.commit();
  return id;
}

// Each message is its own transaction, so a turn's two rows succeed or fail separately.
void insert_roleplay_message(qint64 session_id, const QString& role, const QString& content, const QString& now) {
  WriteTransaction tx;
  const PooledConnectionPtr& conn = tx.connection();
  conn->execute(QStringLiteral("INSERT INTO roleplay_messages (session_id, role, content, created_at) VALUES (?, ?, ?, ?)"),
                {session_id, role, content, now});
  tx.commit();
}

OpeningResult run_roleplay_opening(const OpeningJob& job) {
  OpeningResult out;
  out.match = job.match;
  try {
    const CancelToken* cancel = job.cancel.get();
    const DsReply said = _ds_call(rp_opening_messages(job.sys_base, job.speaker),
                                  rp_call_options(150, 0.8, 20, QStringLiteral("simple"), cancel));
    // Checked before `failed()`, so a call ended by cancelling is not told to the user as a
    // failure.
    if (is_cancelled(cancel)) return out;
    if (said.failed()) {  // nobody's line: told as a failure, nothing stored
      log_line(QStringLiteral("[模拟对抗开局失败] ") + said.answer);
      out.failure = said.answer;
      return out;
    }
    // An empty answer that did not fail still opens the match: the placeholder is shown and stored
    // as the customer's line.
    out.line = said.answer.isEmpty() ? QStringLiteral("（客户沉默中...）") : said.answer;
    if (job.session_id) {
      // A storage error is only logged; the opening stays valid and `ok` is still set below.
      try {
        insert_roleplay_message(*job.session_id, QStringLiteral("assistant"), out.line, job.now);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[开场白落库失败] ") + error_text(e));
      }
    }
    out.ok = true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[模拟对抗开局失败] ") + error_text(e));
    out.ok = false;
  }
  return out;
}

TurnResult run_roleplay_turn(const TurnJob& job) {
  TurnResult out;
  out.match = job.match;
  out.turn = job.turn;
  out.speaker = job.speaker;
  const CancelToken* cancel = job.cancel.get();
  try {
    QString search_context;
    if (job.need_web_search) {
      log_line(QStringLiteral("[动态路由] 触发联网查证：") + cp_left(job.text, 15) + QStringLiteral("..."));
      // The salesperson's text is the single query. Hits without text are skipped, so a fruitless
      // search leaves the context empty and the turn goes on without it.
      for (const auto& [query, hit] : search_web_parallel({job.text}, 3, 10.0, cancel))
        if (!hit.text.isEmpty())
          search_context += QStringLiteral("\n【真实网搜情报】：") + cp_left(hit.text, 1000) + QStringLiteral("\n");
    }
    // A working copy, since the job is read-only here. The customer's prompt gets the record
    // before the reply is added, the interjection's prompt the record with it.
    std::vector<RpLine> transcript = job.transcript;
    CustomerPromptInput in;
    in.sys_base = job.sys_base;
    in.speaker = job.speaker;
    in.cast_on = job.cast_on.isEmpty() ? QStringList{job.speaker} : job.cast_on;
    in.switched = job.switched;
    in.search_context = search_context;
    in.record = rp_meeting_record(transcript);
    in.tactic_cue = job.tactic_cue;
    log_line(QStringLiteral("[物理隔离] AI扮演客户 - 算力：") + job.target_tier + QStringLiteral("，联网：") +
             (job.need_web_search ? QStringLiteral("True") : QStringLiteral("False")) + QStringLiteral("，说话人：") +
             job.speaker);
    const DsReply said = _ds_call(rp_customer_messages(in), rp_call_options(150, 0.8, 30, job.target_tier, cancel));
    if (is_cancelled(cancel)) return out;
    if (said.failed()) {  // no reply came: nothing of the turn is stored, scored or cut into
      log_line(QStringLiteral("[模拟对抗接招失败] AI 客户没接上：") + said.answer);
      out.failure = said.answer;
      return out;
    }
    out.reply = said.answer.isEmpty() ? RP_EMPTY_REPLY : said.answer;
    transcript.push_back({job.speaker, out.reply});
    out.has_reply = true;

    // An inner try, so an error while cutting in costs only the interjection; the reply already
    // received goes on to the verdict and storage.
    try {
      // A customer who broke the talk off has left the table: nobody cuts in after that.
      const QString member = roleplay_breaks_off(out.reply) ? QString() : impatient_member(job);
      if (!member.isEmpty()) {
        const DsReply said = _ds_call(rp_interjection_messages(job.sys_base, member, job.speaker, out.reply,
                                                               rp_meeting_record(transcript)),
                                      rp_call_options(80, 0.8, 25, QStringLiteral("simple"), cancel));
        // Stripped first, so an answer of blanks counts as empty and the bracket test sees the
        // first real character.
        const QString line = py_strip(said.answer);
        // A line opening with a bracketed tag echoes the prompt's tags; it is no speech.
        if (!said.failed() && !line.isEmpty() && !line.startsWith(QStringLiteral("【"))) {
          // The interjection travels only in the result: it is neither added to the local
          // transcript, shown to the judge nor stored below.
          out.inter_member = member;
          out.inter_text = line;
          log_line(QStringLiteral("[抢话] ") + member + QStringLiteral("：") + cp_left(line, 30));
        }
      }
    } catch (const std::exception& e) {
      log_line(QStringLiteral("[抢话失败] ") + error_text(e));
    }

    if (roleplay_needs_judge(job.text)) {
      log_line(QStringLiteral("[物理隔离] AI扮演裁判 - 极速通道（按需触发）"));
      // The verdict runs at temperature 0.2 against 0.8 for the speaking roles, which makes it
      // vary less. A failed or empty verdict is logged and the turn continues without one.
      const DsReply verdict =
          _ds_call(rp_judge_messages(job.text, out.reply), rp_call_options(120, 0.2, 20, QStringLiteral("simple"), cancel));
      if (verdict.failed())
        log_line(QStringLiteral("[裁判失败] 主备线路异常：") + cp_left(verdict.answer, 40));
      else if (verdict.answer.isEmpty())
        log_line(QStringLiteral("[裁判失败] 模型返回空（末条role=user，共2条）"));
      else
        out.judge = verdict.answer;
    }
    // The last look at the token, placed before the first write so that a turn cancelled by now
    // stores nothing. `has_reply` was set earlier and must be taken back.
    if (is_cancelled(cancel)) {
      out.has_reply = false;
      return out;
    }
    if (job.session_id) {
      // The salesperson's line is stored with its reply, so a line that got none is not.
      try {
        insert_roleplay_message(*job.session_id, QStringLiteral("user"), job.text, job.now);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[销售话术落库失败] ") + error_text(e));
      }
      // Reply and verdict share one row: reply "A" with verdict "B" is stored as "A", a line
      // break, "B". Unlike the insert above, an error here reaches the outer catch and turns
      // `render` off.
      insert_roleplay_message(*job.session_id, QStringLiteral("assistant"), out.reply + QStringLiteral("\n") + out.judge,
                              job.now);
    }
    // Also reached without a session: the turn is then shown but not stored.
    out.render = true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[模拟对抗接招失败] ") + error_text(e));
    out.render = false;
  }
  return out;
}

}  // namespace vm
