/*
 * Reads the customer's pain point out of a reply and turns a finished match into a stored review,
 * each with one model call. Pain detection picks a card for the seller, preferring a matching
 * radar item of the customer over the general card. A review goes from the stored turns through a
 * transcript and a prompt to a title and body, which are written with the score, the customer's
 * history and the trimming of old sessions in one transaction. Failures and cancellation come back
 * in the result structs; exceptions are caught in the two run functions.
 */
#include "roleplay/roleplay_review.h"

#include <QRegularExpression>
#include <QStringList>
#include <exception>

#include "ai/ai_gateway.h"
#include "chat/review_summary_html.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "roleplay/roleplay_jobs.h"
#include "roleplay/roleplay_rules.h"
#include "intel/intel_records.h"
#include "records/customer_record.h"

namespace vm {

namespace {

ojson one_user_message(const QString& text) { return ojson::array({{{"role", "user"}, {"content", to_utf8(text)}}}); }

// The unstarred sessions past the 30 newest, read over the (is_starred, id) index: the
// cost stays with the unstarred few however many starred ones are kept.
const QString STALE_SESSIONS = QStringLiteral(
    "SELECT id FROM roleplay_sessions WHERE is_starred = 0 ORDER BY id DESC LIMIT -1 OFFSET 30");

}  // namespace

// ---------------------------------------------------------------- pain detection

QString rp_pain_prompt(const QString& reply) {
  return QStringList{
      QStringLiteral("客户刚才说了这句话：'") + reply + QStringLiteral("'。"),
      QStringLiteral("他真正卡住的是什么？只能从下面 5 个词里选一个，原样输出："),
      QStringLiteral("【价格/预算】【信任/效果】【同行/竞争】【拖延/犹豫】【专业度考验】"),
      QStringLiteral("判断依据：谈钱/嫌贵=价格；要证明/怕被骗=信任；提别家/比价=同行；说忙/再说/太远/拖延=拖延；"
                     "考参数/认证/工艺/关税这类细节=专业。"),
      QStringLiteral("只输出一个词，不要解释。"),
  }
      .join(QLatin1Char('\n'));
}

QString rp_radar_card(const QString& content) {
  QString bare = content;
  // The brackets go before the cut, so they don't use up any of the 12 characters:
  // "[A]【B】CDEFGHIJKLMNOP" becomes "雷达：ABCDEFGHIJKL...".
  for (const QString& mark : {QStringLiteral("["), QStringLiteral("]"), QStringLiteral("【"), QStringLiteral("】")})
    bare.remove(mark);
  return QStringLiteral("雷达：") + cp_left(bare, 12) + QStringLiteral("...");
}

QString rp_radar_tactic_content(qint64 customer_id, const QString& exhibition, const QString& industry) {
  PooledConnectionPtr conn = get_connection();
  // The order has to follow the placeholders of the query below. sql_in() also receives the list,
  // which is why its condition stands after the four fixed ones.
  DbParams params{customer_id, radar_window_start(), radar_cluster_id(exhibition), exhibition};
  const QString by_industry = IntelIndustryNames().sql_in(QStringLiteral("ci.industry"), industry, params);
  // An item counts if it belongs to the exhibition's cluster or names the exhibition itself. The
  // id breaks the tie between items of the same date.
  DbCursor cur = conn->execute(
      QStringLiteral("SELECT di.content FROM daily_intel di JOIN customer_intel ci ON di.id = ci.intel_id "
                     "WHERE ci.customer_id = ? AND ci.intel_date >= ? "
                     "AND (COALESCE(ci.cluster_id, '') = ? OR ci.target_exhibition = ?) AND ") +
          by_industry + QStringLiteral(" ORDER BY ci.intel_date DESC, di.id DESC LIMIT 1"),
      params);
  const std::optional<DbRow> row = cur.fetchone();
  return row ? (*row)[0].toString() : QString();
}

// `ok` is set only at the very end, so a cancelled or failed run returns a result the caller can
// tell apart by that flag, with the match number still filled in.
PainResult run_pain_detection(const PainJob& job) {
  PainResult out;
  out.match = job.match;
  try {
    // The answer is a single word from a fixed list, so a small token limit, a low temperature and
    // a short timeout are enough.
    const DsReply reply = _ds_call(one_user_message(rp_pain_prompt(job.reply)),
                                   rp_call_options(16, 0.1, 10, QStringLiteral("simple"), job.cancel.get()));
    // Checked after the call as well, since the match may have been left while the model was
    // answering.
    if (is_cancelled(job.cancel.get())) return out;
    const QString raw = py_strip(reply.answer);
    // A failed reply carries the failure's text in `answer`; parsing it could find a pain word in
    // an error message.
    if (!reply.failed()) out.pain = parse_roleplay_pain(raw);
    log_line(QStringLiteral("[痛点识别] 原始='") + raw + QStringLiteral("' -> ") +
             (out.pain.isEmpty() ? QStringLiteral("未识别") : out.pain));
    // The general card is set first; the radar item below replaces it only when one is found.
    out.card = rp_pain_blade(out.pain);
    if (job.customer && *job.customer != 0) {
      // Guarded separately, so that a failed lookup leaves the general card in place and the
      // result still counts as ok.
      try {
        const QString content = rp_radar_tactic_content(*job.customer, job.exhibition, job.industry);
        if (!content.isEmpty()) {
          out.card = rp_radar_card(content);
          out.content = content;
        }
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[对抗查雷达失败] ") + error_text(e));
      }
    }
    out.ok = true;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[千人千面提取失败，降级为不触发] ") + error_text(e));
  }
  return out;
}

// ---------------------------------------------------------------- review

QString rp_review_prompt(const QString& chat_text) {
  // The title on the first line and the body from the second on are what rp_split_review() relies
  // on. The transcript is limited to its first 8000 characters.
  return QStringList{
             QStringLiteral("你是一个顶级的销售总监。请根据以下销售与模拟客户的对抗记录，生成一份严厉且极具实战指导意义的复盘战报。"),
             QStringLiteral("【输出死律】：绝对不准使用任何 Emoji 符号！必须使用纯文字 Markdown 格式。"),
             QStringLiteral("【输出格式要求】："),
             QStringLiteral("第一行：输出一个不超过 12 个字的动态标题（如：印尼清关遭连环追问），直接输出标题，不要加任何前缀。"),
             QStringLiteral("第二行开始：输出战报正文，必须包含以下三部分："),
             QStringLiteral("### 总体评价"),
             QStringLiteral("（一两句话定性本局表现）"),
             QStringLiteral("### 致命失误"),
             QStringLiteral("（截取销售原话，每条单独一行，用 1. 2. 3. 开头，禁止写成一大段）"),
             QStringLiteral("### 改进建议"),
             QStringLiteral("（给出具体替换话术，每条单独一行，用 1. 2. 3. 开头，禁止写成一大段）"),
         }
             .join(QLatin1Char('\n')) +
         QStringLiteral("\n\n【对抗记录】\n") + cp_left(chat_text, 8000);
}

std::vector<std::pair<QString, QString>> read_roleplay_turns(qint64 session_id) {
  PooledConnectionPtr conn = get_connection();
  // Ordered by id, the order in which the turns were stored.
  DbCursor cur = conn->execute(
      QStringLiteral("SELECT role, content FROM roleplay_messages WHERE session_id = ? ORDER BY id ASC"), {session_id});
  std::vector<std::pair<QString, QString>> out;
  for (const DbRow& r : cur.fetchall()) out.emplace_back(r[0].toString(), r[1].toString());
  return out;
}

QString rp_review_transcript(const std::vector<std::pair<QString, QString>>& turns) {
  QStringList lines;
  // Every role except "user" shares one label. The coach's lines keep their text, which is where
  // rp_review_score() finds the marks.
  for (const auto& [role, content] : turns)
    lines << (role == QLatin1String("user") ? QStringLiteral("销售") : QStringLiteral("客户/裁判")) + QStringLiteral(": ") +
                 content;
  return lines.join(QLatin1Char('\n'));
}

// "# 报价过早" followed by "### 总体评价" and more gives the title 报价过早 and the rest as body. An answer of
// a single line serves as both title and body, so the body isn't left empty when there was any
// text.
ReviewSplit rp_split_review(const QString& answer) {
  const QString text = py_strip(answer);
  // Splitting always yields at least one element, so first() and removeFirst() hold even for an
  // empty answer.
  QStringList lines = text.split(QLatin1Char('\n'));
  ReviewSplit out;
  out.title = cp_left(py_strip(QString(lines.first()).remove(QLatin1Char('#'))), 24);
  if (out.title.isEmpty()) out.title = QStringLiteral("未命名复盘");
  lines.removeFirst();
  out.body = py_strip(lines.join(QLatin1Char('\n')));
  if (out.body.isEmpty()) out.body = text;
  return out;
}

// Takes the last mark in the transcript, not an average: "| 分:40]" and later "| 分:72]" give 72.
// The 打分 form is tried first and wins wherever it occurs; the bar form counts only if that yields
// no number. No mark at all gives nullopt, which is stored as NULL and not as 0.
std::optional<int> rp_review_score(const QString& transcript) {
  static const QRegularExpression scored = uregex(QStringLiteral("打分[：:]\\s*(\\d+)"));
  static const QRegularExpression marked = uregex(QStringLiteral("[|｜]\\s*分\\s*[:：]\\s*(\\d+)"));
  for (const QRegularExpression* re : {&scored, &marked}) {
    QString last;
    for (auto it = re->globalMatch(transcript); it.hasNext();) last = it.next().captured(1);
    if (!last.isEmpty()) {
      const int n = decimal_number(last);
      // A negative result means the digits gave no usable number, and the next pattern gets its
      // turn; 0 is a valid score.
      if (n >= 0) return n;
    }
  }
  return std::nullopt;
}

// The review, the post in the customer's chat, the lesson in his history and the trimming are
// committed together or not at all. Returns false when the session no longer exists, and throws on
// a database error.
bool store_roleplay_review(qint64 session_id, const ReviewSplit& review, std::optional<int> score, const QString& now) {
  WriteTransaction tx;
  const PooledConnectionPtr& conn = tx.connection();
  const DbCursor updated =
      conn->execute(QStringLiteral("UPDATE roleplay_sessions SET title = ?, summary = ?, score = ?, result = '已复盘' WHERE id = ?"),
                    {review.title, review.body, score ? QVariant(*score) : QVariant(), session_id});
  if (updated.rowcount() == 0) return false;  // rolled back with the transaction
  DbCursor cur = conn->execute(QStringLiteral("SELECT customer_id FROM roleplay_sessions WHERE id = ?"), {session_id});
  const std::optional<DbRow> row = cur.fetchone();
  // A match against a generic opponent has no customer; 0 then skips the chat post and the
  // history.
  const qint64 cid = row && !(*row)[0].isNull() ? (*row)[0].toLongLong() : 0;
  // The session may still name a customer whose row has been deleted, so the row is checked before
  // anything is written for him.
  if (cid > 0 && customer_row_exists(cur, cid)) {
    const QString score_text = score ? QString::number(*score) + QStringLiteral("分") : QStringLiteral("未评分");
    conn->execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, created_at) VALUES (?, 'system', ?, ?)"),
                  {cid,
                   RP_REVIEW_POST_HEAD + QStringLiteral("\n标题：") + review.title + QStringLiteral("\n得分：") + score_text +
                       QStringLiteral("\n\n") + review.body,
                   now});
    DbCursor hc = conn->execute(QStringLiteral("SELECT history_summary FROM customers WHERE id = ?"), {cid});
    const std::optional<DbRow> h = hc.fetchone();
    const QString old = h ? (*h)[0].toString() : QString();
    const QString lesson = QStringLiteral("[对抗复盘领悟]：") + review.title + QStringLiteral(" - ") + cp_left(review.body, 100) +
                           QStringLiteral("...");
    // The lesson is added on a line of its own after the existing summary, which is kept.
    // load_dossier() later reads this same column into the persona.
    conn->execute(QStringLiteral("UPDATE customers SET history_summary = ? WHERE id = ?"),
                  {old.isEmpty() ? lesson : old + QStringLiteral("\n") + lesson, cid});
  }
  // A trimmed session goes with its turns, each by its own index.
  std::vector<DbParams> stale;
  // LIMIT -1 means no limit in SQLite, where OFFSET needs a LIMIT before it. With 32 unstarred
  // sessions the two with the lowest ids are removed. The ids are fetched in full before the first
  // delete changes the table.
  for (const DbRow& r : conn->execute(STALE_SESSIONS).fetchall()) stale.push_back({r[0]});
  if (!stale.empty()) {
    conn->executemany(QStringLiteral("DELETE FROM roleplay_messages WHERE session_id = ?"), stale);
    conn->executemany(QStringLiteral("DELETE FROM roleplay_sessions WHERE id = ?"), stale);
  }
  tx.commit();
  return true;
}

// Ends in one of four ways: stored, failed with a text to show, session gone, or the default
// outcome after a cancellation, which stores nothing.
ReviewOutcome run_roleplay_review(const ReviewJob& job) {
  try {
    const DsReply reply = _ds_call(one_user_message(rp_review_prompt(job.chat_text)),
                                   rp_call_options(1000, 0.3, 60, QStringLiteral("deep"), job.cancel.get()));
    if (is_cancelled(job.cancel.get())) return {};
    // No review came back (a failure, a cut answer, nothing): nothing is stored as one, so
    // neither the customer's history nor the next practice learns from it.
    if (reply.failed() || py_strip(reply.answer).isEmpty()) {
      log_line(QStringLiteral("[终局复盘] 模型未返回有效战报：") + cp_left(reply.answer, 60));
      // For a failed call, `answer` is the failure's own text and is passed on; an empty answer
      // needs a text of its own.
      return {false, reply.failed() ? reply.answer : QStringLiteral("模型未返回有效内容。")};
    }
    const ReviewSplit review = rp_split_review(reply.answer);
    // The score comes from the coach's marks in the transcript; the text of the review isn't
    // searched for one.
    if (!store_roleplay_review(job.session_id, review, rp_review_score(job.chat_text), job.now)) {
      log_line(QStringLiteral("[终局复盘] 本局记录已被删除（客户已删除或已从历史中移除），战报未入库：") + review.title);
      // The third field marks a deleted session, so the caller can tell it from a failure; the
      // message stays empty.
      return {false, {}, true};
    }
    log_line(QStringLiteral("[终局复盘] 战报已生成并入库：") + review.title);
    return {true, {}};
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[终局复盘] 战报入库失败，已回滚：") + error_text(e));
    return {false, QStringLiteral("战报入库失败：") + error_text(e)};
  }
}

}  // namespace vm
