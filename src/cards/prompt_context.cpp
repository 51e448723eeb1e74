/*
 * Assembles the message list sent to the AI for one customer: system prompt, facts and rules,
 * customer context, then the chat history. `build_prompt_messages` makes a `PromptContext` per
 * request, and `_build_ai_messages` picks the short list (quick, chat) or the report list; each
 * opens one read lease and passes its cursor to the section builders. Most sections catch their
 * own database errors and come back empty, so a failed part only shortens the prompt. Long
 * histories are summarised by a background job that writes to the customer row and serves later
 * prompts. Cancelling stops that job and the peer lookups, not the assembly itself.
 */
#include "cards/prompt_context.h"

#include <QDate>
#include <QRegularExpression>
#include <QThreadPool>
#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "ai/ai_gateway.h"
#include "ammo/ammo_common_types.h"
#include "cards/evidence_pages.h"
#include "cards/last_play.h"
#include "cards/report_prompts.h"
#include "core/clock.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/ex_index.h"
#include "exhibitions/industry_match.h"
#include "exhibitions/phases.h"
#include "exhibitions/place_check.h"
#include "intel/intel_records.h"
#include "intel/intel_tables.h"
#include "records/customer_rules.h"
#include "records/customer_situation.h"
#include "records/customer_temperature.h"

namespace vm {

namespace {

// One flag for the whole process: it ends the work of every context and every queued summary job,
// whereas a context's own cancel flag reaches just its own request.
std::atomic<bool> g_stop{false};

QString S(const char* utf8) { return QString::fromUtf8(utf8); }
QString err_text(const std::exception& e) { return error_text(e); }
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

ojson msg(const char* role, const QString& content) {
  ojson m = ojson::object();
  m["role"] = role;
  m["content"] = to_utf8(content);
  return m;
}
ojson msg(const QString& role, const QString& content) {
  ojson m = ojson::object();
  m["role"] = to_utf8(role);
  m["content"] = to_utf8(content);
  return m;
}

// The text form of a library value: a string itself, null empty, a number in decimal.
QString json_value_text(const ojson& v) {
  if (v.is_null()) return QString();
  if (v.is_string()) return from_utf8(v.get<std::string>());
  if (v.is_boolean()) return v.get<bool>() ? QStringLiteral("True") : QStringLiteral("False");
  // Numbers come out as JSON writes them; a nested list or mapping would come out as its JSON text
  // rather than fail.
  return from_utf8(v.dump());
}

// A block field that must be text when present: null when absent or null.
const std::string* block_string(const ojson& block, const char* key) {
  if (!block.is_object()) throw std::runtime_error("ammo block is not a mapping");
  auto it = block.find(key);
  if (it == block.end() || it->is_null()) return nullptr;
  if (!it->is_string()) throw std::runtime_error(std::string("ammo block field is not text: ") + key);
  // The pointer refers to the text inside `block`, so it is good only while the library entry
  // lives and stays unchanged. `_categorize_ammo` builds its lookup keys on this.
  return &it->get_ref<const std::string&>();
}

QString block_text(const ojson& block, const char* key) {
  const std::string* s = block_string(block, key);
  return s ? from_utf8(*s) : QString();
}

// mapping.get(key, {}) where a present non-mapping is an error and null counts as empty.
const ojson& sub_mapping(const ojson& parent, const std::string& key) {
  // Returning a reference avoids copying the library, which can hold thousands of blocks; the
  // shared empty mapping lets callers chain lookups without testing each level. The result must
  // not outlive `parent`.
  static const ojson empty = ojson::object();
  if (parent.is_null()) return empty;
  if (!parent.is_object()) throw std::runtime_error("library entry is not a mapping: " + key);
  auto it = parent.find(key);
  if (it == parent.end() || it->is_null()) return empty;
  if (!it->is_object()) throw std::runtime_error("library entry is not a mapping: " + key);
  return *it;
}

}  // namespace

QThreadPool& prompt_job_pool() {
  // The pool is created on first use and never deleted, so its destructor, which would wait for
  // running jobs, does not run at exit. Four threads bound the summary requests running at once;
  // further jobs queue.
  static QThreadPool* pool = [] {
    auto* p = new QThreadPool();
    p->setMaxThreadCount(4);
    return p;
  }();
  return *pool;
}

// Raises the flag and returns without waiting: a job already inside its AI request notices the
// flag only after the reply, before it would write.
void stop_prompt_jobs() { g_stop = true; }
bool prompt_jobs_stopped() { return g_stop.load(); }
void _reset_prompt_jobs_stop() { g_stop = false; }

// The library is fetched once here and held by the context, so the references taken into it by the
// sales material methods stay valid for the whole request.
PromptContext::PromptContext(QString system_prompt, QVariant current_customer_id, CancelFlag cancel)
    : system_prompt_(std::move(system_prompt)),
      current_customer_id_(std::move(current_customer_id)),
      cancel_(std::move(cancel)),
      library_(load_ammo_library()) {}

bool PromptContext::cancelled() const { return g_stop.load() || (cancel_ && cancel_->load()); }

// ============================================================== history summary

void PromptContext::_compress_history_if_needed(qint64 customer_id) {
  // `cut_off` is the last message id the new summary will cover. It goes into the job together
  // with the finished prompt, so the job has no need to read the messages again.
  qint64 cut_off = 0;
  QString prompt;
  {
    bool go = false;
    try {
      ReadLease lease;
      DbCursor c = lease.cursor();
      auto row = c.execute(S("SELECT COUNT(*) FROM messages WHERE customer_id = ?"), {customer_id}).fetchone();
      const qint64 count = row ? (*row)[0].toLongLong() : 0;
      // Up to 50 messages are sent whole by `_build_history_messages`, so only longer histories
      // need a summary. The two limits belong together.
      if (count > 50) {
        auto s = c.execute(S("SELECT history_summary, summary_until_id FROM customers WHERE id = ?"), {customer_id})
                     .fetchone();
        const QString old_summary = s ? text_of((*s)[0]) : QString();
        const qint64 until = s ? (*s)[1].toLongLong() : 0;
        // Skipping 20 rows from the newest end finds the 21st newest message, which leaves the
        // newest 20 out of the summary. With ids 1 to 60 and nothing summarised yet, the cut is
        // 40: 1 to 40 are folded in and 41 to 60 stay as they were written.
        auto cut = c.execute(S("SELECT id FROM messages WHERE customer_id = ? ORDER BY id DESC LIMIT 1 OFFSET 20"),
                             {customer_id})
                       .fetchone();
        cut_off = cut ? (*cut)[0].toLongLong() : 0;
        // Nothing is asked when the stored summary already reaches the cut. Otherwise only the
        // messages after `until` are sent along with the old summary, so the request grows with
        // what is new and not with the whole history.
        if (cut_off > until) {
          const auto rows = c.execute(S("SELECT role, content FROM messages WHERE customer_id = ? AND id > ? AND id <= ? "
                                        "ORDER BY id ASC"),
                                      {customer_id, until, cut_off})
                                .fetchall();
          if (!rows.empty()) {
            QStringList lines;
            lines.reserve(qsizetype(rows.size()));
            for (const DbRow& r : rows) lines << text_of(r[0]) + S(": ") + text_of(r[1]);
            prompt = S("把以下销售和客户的历史对话压成一段简明摘要（200字以内），保留关键结论、客户态度变化、重要承诺、下一步动作。\n\n"
                       "【已有的摘要】\n") +
                     (old_summary.isEmpty() ? S("（无）") : old_summary) + S("\n\n【新增的历史消息】\n") +
                     lines.join(QLatin1Char('\n')) + S("\n\n只输出摘要本身，不要加任何前后缀。");
            go = true;
          }
        }
      }
    } catch (const std::exception& e) {
      log_line(S("[查库准备压缩失败] ") + err_text(e));
    }
    // The read lease has ended by now, so no connection is held while the job waits for the AI. A
    // failed read leaves `go` false and ends here too.
    if (!go || cancelled()) return;
  }

  CancelFlag cancel = cancel_;
  // The job may run after this object is gone, so it captures copies and a share of the cancel
  // flag, never `this`.
  auto job = [customer_id, cut_off, prompt, cancel] {
    // No exception may leave a pool thread, where nothing would catch it; hence the outer
    // handlers, the last of which takes any type.
    try {
      auto stopped = [&] { return g_stop.load() || (cancel && cancel->load()); };
      // Checked before the request because the job may have waited in the queue, and again after
      // the reply because the request can take up to its 30 second timeout.
      if (stopped()) return;
      DsCallOptions opt;
      opt.max_tokens = 400;
      opt.temperature = 0.3;
      opt.timeout = 30;
      opt.task_tier = S("simple");
      const DsReply reply = _ds_call(ojson::array({msg("user", prompt)}), opt);
      const QString& answer = reply.answer;
      // A failed or blank reply must not overwrite the stored summary: the messages it covers are
      // no longer sent in full, so the summary is what the AI still has of them.
      if (reply.failed() || py_strip(answer).isEmpty()) {
        log_line(S("[历史压缩拦截] AI 总结失败或返回了错误信息，放弃本次压缩，保护原摘要。"));
        return;
      }
      if (stopped()) return;
      WriteTransaction tx(WriteTransaction::lock_only);
      try {
        // The text and the id it reaches are written in one statement. Stored apart, a prompt
        // could pair the new summary with the old limit and repeat or miss messages.
        const PooledConnectionPtr& conn = tx.open();
        // A slower job over an older range never moves the summary back.
        conn->execute(S("UPDATE customers SET history_summary = ?, summary_until_id = ? WHERE id = ? "
                        "AND COALESCE(summary_until_id,0) < ?"),
                      {py_strip(answer), cut_off, customer_id, cut_off});
        tx.commit();
        log_line(S("[历史压缩] cid=") + QString::number(customer_id) + S(", 压缩到 id=") + QString::number(cut_off));
      } catch (const std::exception& e) {
        tx.end();
        log_line(S("[历史压缩写入失败] ") + err_text(e));
      }
    } catch (const std::exception& e) {
      log_line(S("[历史压缩写入失败] ") + err_text(e));
    } catch (...) {
    }
  };
  prompt_job_pool().start(job);
}

// ============================================================== history

ojson& PromptContext::_build_history_messages(DbCursor& c, qint64 customer_id, ojson& messages, const QString& mode) {
  // Only queues the job. The reads below do not wait for it, so this prompt normally uses the
  // summary stored earlier.
  _compress_history_if_needed(customer_id);
  const bool short_mode = mode == S("quick") || mode == S("chat");
  auto process = [&](const QString& role, const QString& content) -> QString {
    // A picture marker means nothing to the text model, so the whole message becomes a short note
    // saying a screenshot was sent.
    if (!content.isEmpty() && content.contains(S("[IMAGE]"))) return S("（客户发来一张截图）");
    // In the short modes an earlier full report would pull the answer back into report format, so
    // it is replaced by a note; other assistant replies lose their fenced code blocks and the
    // interface's own notice. Report mode keeps these texts.
    if (short_mode && role == S("assistant")) {
      if (content.contains(S("### 📌 企业底牌")) || content.contains(S("main_product")))
        return S("（历史记录中曾生成长篇建档报告，极简模式下已自动忽略）");
      static const QRegularExpression fence(QStringLiteral("```[\\s\\S]*?```"));
      QString out = content;
      out.remove(fence);
      out.remove(S("(⚠️ 界面已为您自动拦截无效代码)"));
      return py_strip(out);
    }
    return content;
  };
  auto append = [&](const DbRow& r) {
    const QString role = text_of(r[0]);
    const QString cleaned = process(role, text_of(r[1]));
    if (cleaned.isEmpty()) return;
    // Length is counted in code points, so a cut never splits a character: 300 are kept whole, 301
    // become the first 300 and "...". Messages left empty by the cleaning were dropped just
    // before.
    messages.push_back(msg(role, cp_len(cleaned) > 300 ? cp_left(cleaned, 300) + S("...") : cleaned));
  };

  auto row = c.execute(S("SELECT COUNT(*) FROM messages WHERE customer_id = ?"), {customer_id}).fetchone();
  const qint64 count = row ? (*row)[0].toLongLong() : 0;
  auto s = c.execute(S("SELECT history_summary, summary_until_id FROM customers WHERE id = ?"), {customer_id}).fetchone();
  const QString summary = s ? text_of((*s)[0]) : QString();
  const qint64 until = s ? (*s)[1].toLongLong() : 0;
  if (count > 50) {
    // Only messages after the summary's last id are read, so nothing is told twice. The order runs
    // from newest to oldest to let the limit keep the latest 20.
    auto rows = c.execute(S("SELECT role, content FROM messages WHERE customer_id = ? AND id > ? ORDER BY id DESC LIMIT 20"),
                          {customer_id, until})
                    .fetchall();
    // Turns the rows back into the order in which they were said; the model reads the last message
    // as the current one.
    std::reverse(rows.begin(), rows.end());
    // The summary goes in front of the rows because it covers the older part of the talk.
    if (!summary.isEmpty()) messages.push_back(msg("system", S("【历史对话摘要（更早的对话已压缩）】\n") + summary));
    for (const DbRow& r : rows) append(r);
  } else {
    const auto rows =
        c.execute(S("SELECT role, content FROM messages WHERE customer_id = ? ORDER BY id ASC"), {customer_id}).fetchall();
    for (const DbRow& r : rows) append(r);
  }
  return messages;
}

// ============================================================== resistance

QString PromptContext::_extract_resistance_tag(DbCursor& c, qint64 customer_id) {
  try {
    // Looks at the five newest messages, whatever their role, joined into one text that the word
    // lists are searched in.
    const auto rows =
        c.execute(S("SELECT content FROM messages WHERE customer_id = ? ORDER BY id DESC LIMIT 5"), {customer_id})
            .fetchall();
    QStringList parts;
    for (const DbRow& r : rows) {
      const QString t = text_of(r[0]);
      if (!t.isEmpty()) parts << t;
    }
    const QString text = parts.join(QLatin1Char(' '));
    // The order of the lists is their priority: the first list with a hit decides. A text holding
    // both "超预算" and "没空" gets the price tag.
    static const std::vector<std::pair<QStringList, QString>> lists = {
        {{S("贵"), S("超预算"), S("价格高"), S("便宜点"), S("没预算")}, S("卡在价格和预算，嫌贵")},
        {{S("没空"), S("太远"), S("麻烦"), S("再看"), S("没时间")}, S("嫌麻烦、没时间、顾虑多")},
        {{S("再考虑"), S("不急"), S("商量"), S("没定")}, S("犹豫拖延，决策周期长")},
    };
    for (const auto& [words, tag] : lists)
      for (const QString& w : words)
        if (text.contains(w)) return tag;
  } catch (const std::exception& e) {
    log_line(S("[抗拒点扫描失败] ") + err_text(e));
  }
  // Also the result of a failed read, so callers always have a tag to print.
  return S("无明显抗拒");
}

QString PromptContext::_get_resistance_context(DbCursor& c, qint64 customer_id) {
  const QString tag = _extract_resistance_tag(c, customer_id);
  // The comparison is by wording, so this text and the one `_extract_resistance_tag` returns have
  // to change together; otherwise the strict rule below would be printed for customers without any
  // objection.
  if (tag.isEmpty() || tag == S("无明显抗拒")) return QString();
  return S("\n🎯【客户核心抗拒点锁定】：") + tag +
         S("\n👉【死律】：客户之前已经对这个点表达过不满或疑虑！你在生成话术时，绝对不能装作不知道！必须用巧妙的句式绕开它，"
           "或者用其他维度的价值（比如同行截胡、买家实锤）去覆盖它！\n");
}

// ============================================================== radar

namespace {

// The dimension of a push: the text after the last "|" of its tags, else "市场". A null
// tags value reads as empty.
QString radar_dimension(const QVariant& tags) {
  // "机床|政策" gives "政策", a text without a bar gives "市场", and a text ending in a bar gives an empty
  // dimension.
  const QString t = text_of(tags);
  const qsizetype at = t.lastIndexOf(QLatin1Char('|'));
  return at < 0 ? S("市场") : t.mid(at + 1);
}

}  // namespace

QString PromptContext::_get_radar_context(DbCursor& c, qint64 customer_id) {
  QString out;
  try {
    const QString since = radar_window_start();
    const QString ex = current_show();
    const QString industry = intel_industry_key(ex, current_industry());
    const QString cluster = radar_cluster_id(ex);
    // The first four values follow the placeholders of the statement in order. `sql_in` gets the
    // list after that, so the fragment it returns has to stay behind those four placeholders in
    // the text.
    DbParams params{customer_id, since, cluster, ex};
    const QString by_industry = IntelIndustryNames().sql_in(S("ci.industry"), industry, params);
    // An item fits when it was filed under the show's cluster or names the show itself, so a row
    // without a cluster id can still match by show name. Both unread and pending items are taken,
    // with no limit on their number.
    const auto rows =
        c.execute(S("SELECT d.id, d.content, d.tags\nFROM daily_intel d\nJOIN customer_intel ci ON d.id = ci.intel_id\n"
                    "WHERE ci.customer_id = ? AND ci.intel_date >= ?\n"
                    "AND (COALESCE(ci.cluster_id,'') = ? OR ci.target_exhibition = ?) AND ") +
                      by_industry +
                      S("\nAND ci.status IN ('unread', 'pending')\nORDER BY ci.intel_date DESC, d.id DESC"),
                  params)
            .fetchall();
    if (rows.empty()) return QString();
    // The heading carries the conditions for using the items, so it is written only when at least
    // one row follows.
    out = S("\n【近期雷达情报（可用，非必须）】\n⚠️ 只有同时满足两条才准引用：①与当前展会市场一致；②与客户品类/阶段对得上。"
            "对不上就不准硬套——宁可不用，也不许把别的市场、别品类的新闻安到他头上。\n");
    for (const DbRow& r : rows)
      out += S("👉 绝密底牌：") + text_of(r[1]) + S(" (维度:") + radar_dimension(r[2]) + S(")\n");
    out += QLatin1Char('\n');
  } catch (const std::exception& e) {
    log_error_detail(S("_get_radar_context: ") + err_text(e) + QLatin1Char('\n'));
  }
  return out;
}

// The short counterpart of `_get_radar_context` for the quick and chat prompts: unread items only,
// the newest three, and the show is handed in by the caller, who may pass the placeholder "未定".
QString PromptContext::_fetch_unread_radar(DbCursor& c, qint64 customer_id, const QString& current_ex) {
  QString out;
  try {
    const QString industry = intel_industry_key(current_ex, current_industry());
    const QString since = radar_window_start();
    const QString cluster = radar_cluster_id(current_ex);
    DbParams params{customer_id, since, cluster, current_ex};
    const QString by_industry = IntelIndustryNames().sql_in(S("ci.industry"), industry, params);
    const auto rows = c.execute(S("SELECT d.content, d.tags FROM daily_intel d "
                                  "JOIN customer_intel ci ON d.id = ci.intel_id "
                                  "WHERE ci.customer_id = ? AND ci.intel_date >= ? AND (COALESCE(ci.cluster_id,'') = ? OR "
                                  "ci.target_exhibition = ?) AND ") +
                                    by_industry +
                                    S(" AND ci.status = 'unread' ORDER BY ci.intel_date DESC, d.id DESC LIMIT 3"),
                                params)
                          .fetchall();
    if (rows.empty()) return QString();
    out = S("\n【近期未读雷达（用于同行围剿/情报转化）】：\n");
    for (const DbRow& r : rows) out += S("- ") + text_of(r[0]) + S(" (维度:") + radar_dimension(r[1]) + S(")\n");
  } catch (const std::exception& e) {
    log_line(S("[拉取雷达上下文失败] ") + err_text(e));
  }
  return out;
}

QPair<QString, QString> PromptContext::_query_radar_and_resistance(DbCursor& c, qint64 customer_id) {
  // Both parts read through the caller's cursor, and each returns the empty text when it has
  // nothing to say, so the caller can join them without tests.
  QString radar = _get_radar_context(c, customer_id);
  QString resistance = _get_resistance_context(c, customer_id);
  return {radar, resistance};
}

// ============================================================== last play

QString PromptContext::_build_last_play_context(DbCursor& c, const QVariant& customer_id) {
  // `ok` stays false for a null or empty id, as no conversion is tried, so those leave at the next
  // line just like a text that is no number and like id 0.
  bool ok = false;
  const qint64 cid = customer_id.isNull() || customer_id.toString().isEmpty() ? 0 : customer_id.toLongLong(&ok);
  if (!ok || cid == 0) return QString();

  QStringList texts;
  try {
    // The eight newest assistant messages, enough to find both the last report and the last plain
    // reply even when several of one kind follow each other.
    for (const DbRow& r : c.execute(S("SELECT content FROM messages WHERE customer_id = ? AND role = 'assistant' AND "
                                      "COALESCE(content,'') <> '' ORDER BY id DESC LIMIT 8"),
                                    {cid})
                              .fetchall())
      texts << text_of(r[0]);
  } catch (const std::exception& e) {
    log_line(S("[作战卡读取失败] 消息段：") + err_text(e));
    // A read that broke off halfway is discarded entirely, so the card does not rest on a partial
    // list; the customer's words and the used material are still tried below.
    texts.clear();
  }
  QString report, said;
  bool have_report = false, have_said = false;
  for (const QString& t : texts) {
    // The list runs from newest to oldest, so the first report and the first plain reply met are
    // the latest ones. A text with either marker counts as a report and never as something said to
    // the customer.
    if (t.contains(S("【主攻点】")) || t.contains(S("### 📌"))) {
      if (!have_report) report = t, have_report = true;
      continue;
    }
    // Text that carries the data block but no report marker is neither a report nor a sendable
    // reply, so it is passed over.
    if (t.contains(S("main_product"))) continue;
    if (!have_said) said = t, have_said = true;
  }
  const LastPlay play = _play_from_report_text(report);
  QStringList items;
  if (!play.main.isEmpty()) items << S("· 上次主攻点：") + play.main;
  if (!play.wechat.isEmpty()) items << S("· 上次给的微信：\n") + play.wechat;
  if (!said.isEmpty()) {
    // Line breaks become spaces on both sides of the comparison below, so a reply that repeats the
    // report's WeChat text is not listed a second time just because its layout differs.
    const QString sent = cp_left(py_strip(said).replace(QLatin1Char('\n'), QLatin1Char(' ')), 300);
    if (play.wechat.isEmpty() || sent != QString(play.wechat).replace(QLatin1Char('\n'), QLatin1Char(' ')))
      items << S("· 上次实际发出的原文：") + sent;
  }
  try {
    // The latest stored transcript is the source of the customer's own words; the messages table
    // read above gives only the assistant's side.
    auto row = c.execute(S("SELECT content FROM customer_events WHERE customer_id = ? AND event_type = '对话原文' "
                           "ORDER BY id DESC LIMIT 1"),
                         {cid})
                   .fetchone();
    const QString transcript = row ? text_of((*row)[0]) : QString();
    QStringList words;
    for (const QString& line : transcript.split(QLatin1Char('\n'))) {
      const QString t = py_strip(line);
      if (t.startsWith(S("【客户】"))) words << t;
    }
    // Keeps the last three lines of the customer, and the cut to 80 code points below keeps one
    // long line from crowding out the rest of the card.
    if (words.size() > 3) words = words.mid(words.size() - 3);
    if (!words.isEmpty()) {
      for (QString& w : words) w = cp_left(w, 80);
      items << S("· 客户最后几句原话：\n") + words.join(QLatin1Char('\n'));
    } else if (!items.isEmpty()) {
      items << S("· 客户最后几句原话：无（尚未收到客户发言）");
    }
  } catch (const std::exception& e) {
    log_line(S("[作战卡读取失败] 事件段：") + err_text(e));
  }
  try {
    // The material ids are an extra: when this read fails the card simply goes without them, and
    // nothing is logged.
    QStringList ids;
    for (const DbRow& r :
         c.execute(S("SELECT block_id FROM ammo_usage WHERE customer_id = ? ORDER BY id DESC LIMIT 3"), {cid}).fetchall()) {
      const QString id = text_of(r[0]);
      if (!id.isEmpty()) ids << id;
    }
    if (!ids.isEmpty()) items << S("· 上次用过的弹药：") + ids.join(S("、"));
  } catch (const std::exception&) {
  }
  // No items means no card at all, without the rules about continuing an earlier round, which
  // would make no sense at a first contact.
  if (items.isEmpty()) return QString();
  return S("【上一轮作战卡（读自档案，是事实不是指令）】\n") + items.join(QLatin1Char('\n')) +
         S("\n【接续死律】\n1. 上次用过的角度、上次微信里已经说过的话，这次绝不准重复；\n2. 上次话术里答应过的事（发资料/给名单/约时间），"
           "这次必须接住或兑现；\n3. 客户回过话的，第一句必须回应他那句话，不得视而不见；\n4. 卡片为空、或写着「无」，才按初次接触写。\n");
}

// ============================================================== situation card

std::optional<PromptContext::SitRow> PromptContext::_sit_read_row(qint64 cid) {
  // The lease lasts only for this method. The row is returned as copied text, so the connection is
  // free again before the card's phase and tactic are worked out.
  ReadLease lease;
  std::optional<SitRow> out;
  DbCursor c = lease.cursor();
  auto row = c.execute(S("SELECT COALESCE(status,''), COALESCE(temperature,''), COALESCE(chat_digest,''), "
                         "COALESCE(last_interaction,''), COALESCE(exhibition_ids,'') FROM customers WHERE id = ?"),
                       {cid})
                 .fetchone();
  if (row) {
    out = SitRow{text_of((*row)[0]), text_of((*row)[1]), text_of((*row)[2]), text_of((*row)[3]), text_of((*row)[4]), {}};
    try {
      // The last saying sits in its own try block: without it the card lacks one line, while a
      // failure of the customer read above ends the whole card.
      auto s = c.execute(S("SELECT saying FROM ammo_usage WHERE customer_id = ? ORDER BY sent_at DESC LIMIT 1"), {cid})
                   .fetchone();
      if (s) out->last_sent = cp_left(py_strip(text_of((*s)[0])), 80);
    } catch (const std::exception&) {
    }
  }
  return out;
}

PromptContext::SitExhibition PromptContext::_sit_exhibition(const QString& ex_ids) {
  // The show set in the window wins. Only without one is the customer's first stored show used:
  // "机床展，汽配展" gives "机床展", as the full-width comma is first turned into a plain one.
  SitExhibition out;
  out.market = current_show();
  if (out.market.isEmpty() && !ex_ids.isEmpty())
    out.market = py_strip(QString(ex_ids).replace(S("，"), S(",")).split(QLatin1Char(',')).first());
  try {
    // When the phase lookup fails, phase and days keep their initial values and the market name is
    // still returned.
    const auto [phase, days] = get_exhibition_phase(out.market);
    out.phase = phase;
    out.days = days;
  } catch (const std::exception&) {
  }
  return out;
}

// The two named phases are tested before the number of days, because zero or fewer days would
// otherwise read as an unknown date.
QString PromptContext::_sit_urgency(const QString& phase, int days) {
  if (phase == S("during")) return S("展中（现场动作：约展位见/带看）");
  if (phase == S("post")) return S("展后 ") + QString::number(std::abs(days)) + S(" 天（复盘与转介绍期）");
  if (days <= 0) return S("档期未知（按跟进中处理）");
  const QString d = S("距展 ") + QString::number(days);
  // Each limit belongs to the nearer band, so the order of these tests matters: 7 days is still
  // closing time, 8 to 30 offers positions, 31 to 90 a plan, and from 91 on only news is shared.
  if (days <= 7) return d + S(" 天（逼单期，给位置给截止）");
  if (days <= 30) return d + S(" 天（给位置期）");
  if (days <= 90) return d + S(" 天（推方案期）");
  return d + S(" 天（养客期，只给情报不谈价）");
}

QString PromptContext::_sit_objection(const QString& digest) {
  // Takes at most 40 characters after the label, up to a full-width semicolon or line end:
  // "抗拒点：嫌贵；意向高" gives "嫌贵". Both kinds of colon are accepted.
  static const QRegularExpression re = uregex(QStringLiteral("抗拒点[：:]\\s*([^；\\n]{1,40})"));
  const auto m = re.match(digest);
  return m.hasMatch() ? py_strip(m.captured(1)) : QString();
}

int PromptContext::_sit_silent(const QString& last_int) {
  if (last_int.isEmpty()) return 0;
  // Only the first ten characters count, so a stamp with a time of day works as well. A missing or
  // unreadable date counts as 0 days of silence, and a date three days before today in Beijing
  // gives 3.
  const QDate d = QDate::fromString(last_int.left(10), QStringLiteral("yyyy-MM-dd"));
  if (!d.isValid()) return 0;
  return int(d.daysTo(get_beijing_time().date()));
}

void PromptContext::_sit_append_extra(QStringList& _lines, const QString& market, const QString& objection,
                                      const QString& last_sent, const QString& last_int) {
  // Lines without a value are left out rather than printed empty, so the model is not led to fill
  // the gap itself.
  if (!market.isEmpty()) _lines << S("当前市场：") + market;
  if (!objection.isEmpty()) _lines << S("上次卡点：") + objection;
  if (!last_sent.isEmpty()) _lines << S("最近已发：") + last_sent;
  if (!last_int.isEmpty()) _lines << S("上次互动：") + last_int;
}

void PromptContext::_sit_append_tactic(QStringList& _lines, const QString& status, const QString& temperature,
                                       const QString& objection, int days, bool has_chat) {
  // A failing tactic decision costs only this line; the lines already gathered stay. The key
  // "none" means that no tactic applies and adds nothing.
  try {
    const GameTactic t = decide_game_tactic(status, temperature, objection, days, has_chat);
    if (t.key != S("none"))
      _lines << S("【本单战术】") + t.label + S("｜理由：") + t.reason + S("｜打法要点：") + t.points +
                    S("（只能按这一套写，严禁与其它战术混用）");
  } catch (const std::exception& e) {
    log_line(S("[战术注入失败] ") + err_text(e));
  }
}

QString PromptContext::_build_situation_card(qint64 cid) {
  try {
    const auto row = _sit_read_row(cid);
    if (!row) return QString();
    const SitExhibition ex = _sit_exhibition(row->exhibition_ids);
    const QString urgency = _sit_urgency(ex.phase, ex.days);
    const QString objection = _sit_objection(row->digest);
    const int silent = _sit_silent(row->last_interaction);
    // A digest of nothing but white space counts as no conversation. Both the situation and the
    // tactic are chosen with this value.
    const bool has_chat = !py_strip(row->digest).isEmpty();
    const Situation& info =
        situation_info(compute_situation(row->status, row->temperature, silent, has_chat, ex.days, ex.phase));
    // The fallbacks "待破冰" and "冰" are for display only; `compute_situation` above and the tactic
    // below get the stored values, empty ones included.
    QStringList lines = {
        S("客户状态：") + (row->status.isEmpty() ? S("待破冰") : row->status),
        S("温度：") + (row->temperature.isEmpty() ? S("冰") : row->temperature),
        S("局面：") + info.name,
        S("建议动作：") + info.action,
        S("优先弹药维度：") + info.dims.join(S("、")),
        S("建议下次联系：") + QString::number(info.next_days) + S(" 天内"),
        S("紧迫度：") + urgency,
    };
    _sit_append_extra(lines, ex.market, objection, row->last_sent, row->last_interaction);
    _sit_append_tactic(lines, row->status, row->temperature, objection, ex.days, has_chat);
    return lines.join(QLatin1Char('\n'));
  } catch (const std::exception& e) {
    log_line(S("[局面卡组装失败] ") + err_text(e));
  }
  return QString();
}

// ============================================================== sales material

QSet<QString> PromptContext::_fetch_used_ids(qint64 customer_id) {
  QSet<QString> out;
  try {
    ReadLease lease;
    for (const DbRow& r :
         lease->execute(S("SELECT block_id FROM ammo_usage WHERE customer_id = ?"), {customer_id}).fetchall())
      out.insert(text_of(r[0]));
  } catch (const std::exception&) {
    // On failure the set is empty, so every block counts as unused: the customer may be offered a
    // repeat, but the material is not lost from the prompt.
    out.clear();
  }
  return out;
}

PromptContext::AmmoBuckets PromptContext::_categorize_ammo(const QSet<QString>& used_ids, const ojson& blocks,
                                                           const QString& current_ind, const QString& product_line) {
  // Blocks of these dimensions suit any product line. They are kept even when already used, and
  // they count as general even when their product line matches the customer's.
  static const QSet<QString> GENERAL_DIMS = {S("买家"), S("政策"), S("市场"), S("现场"), S("展位")};
  static const QString SKIP = S("跳过");
  // Industry, dimension and product line repeat across thousands of blocks: each
  // distinct value is converted, trimmed and classified once. Block ids are looked up
  // in UTF-8, as the library stores them.
  struct Dim {
    QString text;
    bool general = false;
  };
  // A block's industry is the working one by either of its names, or the common tag
  // that material of every industry is filed under.
  const FocusIndustryMatch names = FocusIndustryMatch::current();
  const QString common_tag = load_ammo_common_types().tag;
  // The keys are views into the texts of `blocks`, so `blocks` must stay alive and unchanged while
  // these maps are in use. `used_keys` owns its texts because they are converted here.
  std::unordered_map<std::string_view, bool> industry_ok, line_related;
  std::unordered_map<std::string_view, Dim> dims;
  std::unordered_set<std::string> used_keys;
  used_keys.reserve(std::size_t(used_ids.size()));
  for (const QString& id : used_ids) used_keys.insert(to_utf8(id));
  AmmoBuckets b;
  for (auto it = blocks.begin(); it != blocks.end(); ++it) {
    const ojson& block = it.value();
    if (!block.is_object()) throw std::runtime_error("ammo block is not a mapping");
    // A block without an industry passes for every customer. One whose industry is filled but not
    // text is skipped, and so is one filed under a foreign industry.
    auto ind = block.find("industry");
    if (ind != block.end() && json_truthy(*ind)) {
      if (!ind->is_string()) continue;
      const std::string& raw = ind->get_ref<const std::string&>();
      // `try_emplace` reports whether the text is new, so the costly comparison runs once per
      // distinct industry and later blocks reuse the stored answer.
      auto [known, fresh] = industry_ok.try_emplace(std::string_view(raw));
      if (fresh) {
        const QString industry = from_utf8(raw);
        known->second = industry == common_tag || names.same(industry, current_ind);
      }
      if (!known->second) continue;
    }
    const std::string* raw_content = block_string(block, "content");
    const QString content = raw_content ? py_strip(from_utf8(*raw_content)) : QString();
    // A block with no content is dropped before sorting, or it would take one of the few places in
    // the prompt.
    if (content.isEmpty()) continue;
    static const Dim no_dim;
    const Dim* dim = &no_dim;
    if (const std::string* raw = block_string(block, "dimension")) {
      auto [known, fresh] = dims.try_emplace(std::string_view(*raw));
      if (fresh) {
        known->second.text = py_strip(from_utf8(*raw));
        known->second.general = GENERAL_DIMS.contains(known->second.text);
      }
      // Pointing at a map element is sound here because an `unordered_map` never moves its
      // elements, not even when it grows.
      dim = &known->second;
    }
    if (dim->text == SKIP) continue;
    bool related = false;
    if (const std::string* raw = block_string(block, "product_line")) {
      auto [known, fresh] = line_related.try_emplace(std::string_view(*raw));
      if (fresh) {
        const QString pl = py_strip(from_utf8(*raw));
        // Only the block's side is trimmed here. The test for an empty line keeps a customer
        // without a product line from matching blocks that have a blank one.
        known->second = !pl.isEmpty() && pl == product_line;
      }
      related = known->second;
    }
    const bool used = used_keys.count(it.key()) > 0;
    // Used material survives only when it is general or fits the product line, where it can link
    // to earlier talk. That is why there is no bucket for other used blocks.
    if (!dim->general && !related && used) continue;
    AmmoEntry e{from_utf8(it.key()), dim->text, content};
    if (dim->general)
      (used ? b.common_used : b.common_unused).push_back(std::move(e));
    else if (related)
      (used ? b.related_used : b.related_unused).push_back(std::move(e));
    else
      b.other_unused.push_back(std::move(e));
  }
  return b;
}

// The result is in order of preference: unused general material, unused material of the product
// line, up to 3 used blocks, and up to 2 unused others. With `_take_n` 4 that is at most 4 + 4 + 3
// + 2 = 13 blocks.
std::vector<PromptContext::AmmoEntry> PromptContext::_pick_best_ammo(const AmmoBuckets& b,
                                                                      const QHash<QString, int>& _dim_rank, int _take_n) {
  auto take = [](const std::vector<AmmoEntry>& from, std::size_t n, std::vector<AmmoEntry>& into) {
    for (std::size_t i = 0; i < from.size() && i < n; ++i) into.push_back(from[i]);
  };
  // The first n of a stable sort by dimension rank: the n smallest (rank, position)
  // pairs, without copying or sorting the whole list.
  auto take_by_dim = [&](const std::vector<AmmoEntry>& from, std::size_t n, std::vector<AmmoEntry>& into) {
    std::vector<std::pair<int, std::size_t>> keys;
    keys.reserve(from.size());
    // Dimensions the situation does not rank get 9 and so come last. With 买家 at 0 and 政策 at 1, the
    // blocks 市场, 政策, 买家 give the pairs (9,0), (1,1), (0,2), and n = 2 picks 买家, then 政策. The
    // position breaks ties, which keeps the library's order.
    for (std::size_t i = 0; i < from.size(); ++i) keys.emplace_back(_dim_rank.value(from[i].dimension, 9), i);
    const auto end = keys.begin() + std::ptrdiff_t(std::min(n, keys.size()));
    std::partial_sort(keys.begin(), end, keys.end());
    for (auto it = keys.begin(); it != end; ++it) into.push_back(from[it->second]);
  };
  // A negative count would become a huge one in the unsigned type, so it is raised to 0 first.
  const std::size_t n = std::size_t(std::max(0, _take_n));
  std::vector<AmmoEntry> out;
  take_by_dim(b.common_unused, n, out);
  take_by_dim(b.related_unused, n, out);
  std::vector<AmmoEntry> used = b.common_used;
  // General used blocks stand in front, so the limit of 3 covers both kinds together and product
  // line blocks fill only what is left.
  used.insert(used.end(), b.related_used.begin(), b.related_used.end());
  take(used, 3, out);
  take(b.other_unused, 2, out);
  return out;
}

QString PromptContext::_format_context(const std::vector<AmmoEntry>& all_picked, const QSet<QString>& used_ids,
                                       const QString& _dims_label) {
  if (all_picked.empty()) return QString();
  // Ids are printed in front of each block because the report rules ask the model to name the
  // blocks it used by id at the end of its answer.
  QStringList lines = {S("【可用弹药（当前局面优先维度：") + _dims_label +
                       S("；请挑 1-3 条最对口的融进话术。带[已用过]标签的，是之前提过的，可用于承接上下文）】")};
  for (const AmmoEntry& e : all_picked)
    lines << S("[") + e.id + S("] ") + (used_ids.contains(e.id) ? S("[已用过] ") : QString()) + S("【") + e.dimension +
                 S("】") + e.content;
  return lines.join(QLatin1Char('\n'));
}

QString PromptContext::_build_ammo_context(qint64 customer_id, const QString& product_line) {
  const QString ex = current_show(DEFAULT_SHOW);
  const QString ind = current_industry(DEFAULT_INDUSTRY);
  const ojson& exhibitions = sub_mapping(*library_, "exhibitions");
  // A library entry of the wrong kind throws here, and none of the callers in this code catches
  // it, so the message list is not built. A missing show or an empty block list just gives no
  // material.
  const ojson& blocks = sub_mapping(sub_mapping(exhibitions, to_utf8(ex)), "blocks");
  if (blocks.empty()) return QString();

  QHash<QString, int> dim_rank;
  int take_n = 4;
  QString key;
  try {
    key = situation_for_customer(customer_id);
    const Situation& info = situation_info(key);
    for (int i = 0; i < info.dims.size(); ++i) dim_rank.insert(info.dims[i], i);
    // How many blocks to offer depends on the situation: five for a customer being followed up,
    // two for a dormant one, four for a situation not in the table.
    static const QHash<QString, int> TAKE = {{S("ice"), 4}, {S("following"), 5}, {S("activate"), 4},
                                             {S("partner"), 3}, {S("dormant"), 2}};
    take_n = TAKE.value(key, 4);
  } catch (const std::exception&) {
    // The order and the amount are reset together, so a failure halfway does not leave a partial
    // ranking in force.
    dim_rank.clear();
    take_n = 4;
  }
  QString label = S("通用");
  try {
    // Looked up separately from the ranking, so that the general label stays in place when the
    // situation has no entry.
    label = situation_info(key).dims.join(S("、"));
  } catch (const std::exception&) {
  }
  const QSet<QString> used = _fetch_used_ids(customer_id);
  const AmmoBuckets buckets = _categorize_ammo(used, blocks, ind, product_line);
  return _format_context(_pick_best_ammo(buckets, dim_rank, take_n), used, label);
}

std::vector<QPair<QString, QString>> PromptContext::_fetch_recent_rows(qint64 customer_id, int limit) {
  std::vector<QPair<QString, QString>> out;
  try {
    ReadLease lease;
    // The newest rows by id, in that order. A failure gives none, and the section is then left
    // out.
    for (const DbRow& r : lease->execute(S("SELECT block_id, sent_at FROM ammo_usage WHERE customer_id = ? ORDER BY id DESC LIMIT ?"),
                                         {customer_id, limit})
                              .fetchall())
      out.emplace_back(text_of(r[0]), text_of(r[1]));
  } catch (const std::exception&) {
    out.clear();
  }
  return out;
}

QString PromptContext::_format_rows(const std::vector<QPair<QString, QString>>& rows) {
  if (rows.empty()) return QString();
  const QString ex = current_show(DEFAULT_SHOW);
  // Usage rows keep only the block id, so the text is taken from the library of the show now in
  // force. A block used at another show and absent here is skipped.
  const ojson& blocks = sub_mapping(sub_mapping(sub_mapping(*library_, "exhibitions"), to_utf8(ex)), "blocks");
  QStringList lines = {S("【本客户最近用过的弹药（客户可能在回应这些，别重复发）】")};
  for (const auto& [block_id, sent_at] : rows) {
    auto it = blocks.find(to_utf8(block_id));
    if (it == blocks.end() || !json_truthy(*it)) continue;
    QString dim = block_text(*it, "dimension");
    if (dim.isEmpty()) dim = S("其他");
    const QString text = py_strip(block_text(*it, "content"));
    if (text.isEmpty()) continue;
    lines << S("· ") + (sent_at.isEmpty() ? S("—") : sent_at) + S(" 【") + dim + S("】") + text;
  }
  // The heading alone is no section: when none of the blocks could be found, the result is empty.
  return lines.size() > 1 ? lines.join(QLatin1Char('\n')) : QString();
}

QString PromptContext::_get_recent_ammo_usage(qint64 customer_id, int limit) {
  return _format_rows(_fetch_recent_rows(customer_id, limit));
}

// ============================================================== exhibitors and peers

QString PromptContext::_norm_company(const QString& s) {
  try {
    static const QRegularExpression brackets(QStringLiteral("[（(][^）)]*[）)]"));
    static const QRegularExpression ws = uregex(QStringLiteral("\\s+"));
    QString n = py_strip(s);
    // The tests before both removals spare most names the regular expression, which counts because
    // this runs for every name on the roster.
    if (n.contains(QLatin1Char('(')) || n.contains(QChar(0xFF08))) n.remove(brackets);
    if (std::any_of(n.cbegin(), n.cend(), [](QChar ch) { return is_py_space(ch.unicode()); })) n.remove(ws);
    // Longer endings come first, and each is cut at most once as the loop moves on: "甲乙（上海）集团有限公司"
    // loses the bracket, then "有限公司", then "集团", and leaves "甲乙". With "有限公司" tested first, "股份"
    // would be left behind.
    static const QString SUFFIXES[] = {S("股份有限公司"), S("有限责任公司"), S("有限公司"), S("集团"), S("公司")};
    for (const QString& suffix : SUFFIXES)
      if (n.endsWith(suffix)) n.chop(suffix.size());
    return n.toUpper();
  } catch (const std::exception&) {
    return py_strip(s).toUpper();
  }
}

PeerProfile PromptContext::_query_peer_profile(const QString& company_name, const QString& cust_line,
                                               const QString& cust_sub, const QString& cust_main) {
  // A stopped run gets the same kind of answer as an unknown company, so the roster loop needs no
  // case of its own and makes no further lookups.
  if (cancelled()) return {QString(), S("未知")};
  return query_peer_profile(company_name, cust_line, cust_sub, cust_main, cancel_.get());
}

QString PromptContext::_get_exhibitor_insight(DbCursor& c, const QString& company, qint64 customer_id,
                                              const QString& full_name) {
  try {
    // The full name is preferred because it matches the roster more surely; the short name is only
    // the fallback.
    const QString target_name = full_name.isEmpty() ? company : full_name;
    if (target_name.isEmpty()) return QString();
    const QString current_ex = current_show();
    // The stored profile comes with the roster row; a name that trimming changes is read
    // by its trimmed form, as the profile is keyed.
    struct RosterRow {
      QString name;
      bool joined = false;
      QString main_business, relation;
    };
    static const QString UNJUDGED = S("未判");
    std::vector<RosterRow> roster;
    // The join brings the stored profiles along in one statement instead of one query for each
    // exhibitor.
    for (const DbRow& r : c.execute(S("SELECT r.company_name, p.company_name IS NOT NULL, COALESCE(p.main_business,''), "
                                      "COALESCE(p.relation,'未判') FROM exhibitor_roster r "
                                      "LEFT JOIN exhibitor_profile p ON p.company_name = r.company_name "
                                      "WHERE r.exhibition_name = ?"),
                                    {current_ex})
                              .fetchall()) {
      const QString raw = text_of(r[0]);
      if (raw.isEmpty()) continue;
      RosterRow row;
      row.name = py_strip(raw);
      // Records whether the join looked for the right key. For a roster name with outer spaces it
      // did not, and `_profile_of` then asks again with the trimmed name.
      row.joined = row.name == raw;
      if (row.joined && r[1].toLongLong() != 0) {
        row.main_business = text_of(r[2]);
        row.relation = text_of(r[3]);
        if (row.relation.isEmpty()) row.relation = UNJUDGED;
      } else {
        row.relation = UNJUDGED;
      }
      roster.push_back(std::move(row));
    }
    if (roster.empty()) return QString();
    const QString tgt = _norm_company(target_name);
    if (tgt.isEmpty()) return QString();
    // Containment counts only when both normalised names have at least 4 code points. The target
    // "甲乙机床" then matches "甲乙机床科技", while the two-character "甲乙" would turn up inside unrelated
    // names and must match exactly.
    const bool tgt_long = cp_len(tgt) >= 4;
    auto _hit = [&](const QString& name) {
      const QString n = _norm_company(name);
      if (n.isEmpty()) return false;
      if (n == tgt) return true;
      return tgt_long && cp_len(n) >= 4 && (n.contains(tgt) || tgt.contains(n));
    };
    // The whole roster is checked for the customer before any peer is sought. A confirmed
    // exhibitor gets the text about extending the booth, and naming peers as pressure to join
    // would be wrong for him.
    for (const RosterRow& r : roster)
      if (_hit(r.name))
        return S("【🏷️ 展商情报】：该客户已经是本场确认展商（名单已匹配）。请主打展商专属服务、复购/加面积，"
                 "并提示他「同馆里有他的对手」，守住并放大基本盘。\n\n");

    // Asks the database only for rows the join could not serve, and only when the loop reaches
    // them, so a long roster with early hits costs few queries.
    auto _profile_of = [&](const RosterRow& r) -> PeerProfile {
      if (r.joined) return {r.main_business, r.relation};
      try {
        auto row = c.execute(S("SELECT COALESCE(main_business,''), COALESCE(relation,'未判') FROM exhibitor_profile "
                               "WHERE company_name = ?"),
                             {r.name})
                       .fetchone();
        if (!row) return {QString(), UNJUDGED};
        const QString rel = text_of((*row)[1]);
        return {text_of((*row)[0]), rel.isEmpty() ? UNJUDGED : rel};
      } catch (const std::exception&) {
        return {QString(), UNJUDGED};
      }
    };
    QString line, sub, main;
    try {
      auto row = c.execute(S("SELECT COALESCE(product_line,''), COALESCE(product_subline,''), COALESCE(name,'') "
                             "FROM customers WHERE id = ?"),
                           {customer_id})
                     .fetchone();
      if (row) line = text_of((*row)[0]), sub = text_of((*row)[1]), main = text_of((*row)[2]);
    } catch (const std::exception&) {
    }
    // Built once from the customer's own lines and name, then applied to every exhibitor. If the
    // read above failed, the judge works with empty texts.
    const PeerJudge judge(line, sub, main);
    QStringList true_peers;
    int lookups = 0;
    for (const RosterRow& r : roster) {
      PeerProfile p = _profile_of(r);
      // Lookups of unknown exhibitors are limited to three per prompt, since the message list
      // waits for each. Rows past that limit keep the relation stored for them.
      if (p.main_business.isEmpty() && lookups < 3) {
        p = _query_peer_profile(r.name, line, sub, main);
        ++lookups;
      }
      // With a known business the relation is judged anew, because being a peer depends on this
      // customer; the stored relation counts only when no business is known.
      if (!p.main_business.isEmpty()) p.relation = judge.judge(p.main_business);
      static const QString TRUE_PEER = S("真同行");
      if (p.relation == TRUE_PEER && !true_peers.contains(r.name)) true_peers << r.name;
      // Three names are enough for the text, and stopping here also saves the remaining queries.
      if (true_peers.size() >= 3) break;
    }
    if (true_peers.isEmpty()) return QString();
    return S("\n🚨【同行截胡/FOMO逼单（已核实为同品类同行）】\n系统已核实：该客户未参展，但同品类同行【") +
           true_peers.join(S("、")) +
           S("】已在本场确认拿位。\n👉【死律 1】：在【📱微信推送文案】中直接点名这些同行，制造 FOMO。\n"
             "👉【死律 2】：只能按“同品类同行”来说，**绝不准**说成“你的死对头”。\n"
             "👉【死律 3】：除了上面这几个名字，绝不准再编其它同行。\n\n");
  } catch (const std::exception& e) {
    log_line(S("[展商杠杆查询失败] ") + err_text(e));
  }
  return QString();
}

// ============================================================== country archive

QString PromptContext::_build_country_archive_context(DbCursor& c, qint64 customer_id) {
  try {
    auto row = c.execute(S("SELECT COALESCE(target_country,'') FROM customers WHERE id = ?"), {customer_id}).fetchone();
    const QString raw = row ? text_of((*row)[0]) : QString();
    static const QRegularExpression sep = uregex(QStringLiteral("[、,，/；;\\s]+"));
    // Each country once, in the written order: a long free text must not pass the
    // statement's variable limit.
    QStringList countries;
    for (const QString& piece : raw.split(sep)) {
      const QString t = py_strip(piece);
      if (!t.isEmpty() && !countries.contains(t)) countries << t;
    }
    if (countries.isEmpty()) return QString();
    const QString tenant = current_tenant_id();
    const QString since =
        get_beijing_time().addDays(-_INTEL_POOL_TTL_CAP_DAYS).toString(QStringLiteral("yyyy-MM-dd"));
    struct Item {
      QString last_seen;
      qint64 id;
      QString content, kind, country;
    };
    std::vector<Item> items;
    // Each statement carries at most 900 country values plus the tenant and the date. A list of
    // 1000 countries runs as two statements, of 900 and 100.
    constexpr qsizetype CHUNK = 900;
    for (qsizetype from = 0; from < countries.size(); from += CHUNK) {
      const QStringList part = countries.mid(from, CHUNK);
      QStringList marks;
      DbParams params;
      for (const QString& country : part) marks << S("?"), params << country;
      // These two have to follow the countries, as their placeholders stand behind the country
      // list in the statement.
      params << tenant << since;
      // Takes tender and compliance items that belong to this tenant or to none, no older than the
      // pool's age limit. Three rows per chunk suffice: a row among the three newest overall is
      // also among the three newest of its own chunk.
      const QString sql = S("SELECT d.content, COALESCE(d.intel_kind,''), COALESCE(d.country,''), COALESCE(p.last_seen,''), d.id "
                            "FROM intel_pool p JOIN daily_intel d ON d.id = p.intel_id WHERE d.country IN (%1) AND "
                            "COALESCE(d.intel_kind,'') IN ('tender','compliance') AND (COALESCE(p.tenant_id,'') = ? OR "
                            "COALESCE(p.tenant_id,'') = '') AND d.intel_date >= ? ORDER BY p.last_seen DESC, d.id DESC LIMIT 3")
                              .arg(marks.join(QLatin1Char(',')));
      for (const DbRow& r : c.execute(sql, params).fetchall())
        items.push_back({text_of(r[3]), r[4].toLongLong(), text_of(r[0]), text_of(r[1]), text_of(r[2])});
    }
    // The three newest over every chunk.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
      // The same order as in the statement: last seen first, then the higher id, so that merging
      // chunks does not change which items win a tie.
      return a.last_seen != b.last_seen ? a.last_seen > b.last_seen : a.id > b.id;
    });
    if (items.size() > 3) items.resize(3);
    if (items.empty()) return QString();
    QString out = S("\n【国家市场档案（政策/合规/招标，写话术可引用；不是客户自己的动作）】\n");
    for (const Item& it : items) out += S("· ") + it.country + S("｜") + it.kind + S("：") + cp_left(it.content, 120) + S("\n");
    return out;
  } catch (const std::exception& e) {
    log_line(S("[国家档案] 读取失败（不影响话术）：") + err_text(e));
  }
  return QString();
}

// ============================================================== customer context

QString PromptContext::_get_offline_note(DbCursor& c, qint64 customer_id) {
  try {
    // The newest message with the role "system" is taken as the follow-up note; older ones stay
    // out of the profile.
    auto row = c.execute(S("SELECT content FROM messages WHERE customer_id = ? AND role = 'system' ORDER BY id DESC LIMIT 1"),
                         {customer_id})
                   .fetchone();
    return row ? text_of((*row)[0]) : QString();
  } catch (const std::exception& e) {
    log_error_detail(S("_get_offline_note: ") + err_text(e) + QLatin1Char('\n'));
  }
  return QString();
}

QPair<QString, QString> PromptContext::_query_offline_note_and_exhibitor(DbCursor& c, qint64 customer_id,
                                                                          const QString& full_name,
                                                                          const QString& company) {
  QString note = _get_offline_note(c, customer_id);
  QString insight = _get_exhibitor_insight(c, company, customer_id, full_name);
  return {note, insight};
}

QString PromptContext::_build_basic_profile(DbCursor& c, const QString& company, const QString& created_at,
                                            qint64 customer_id, const QString& full_name, const QString& last_int,
                                            const QString& name, const QString& note, const QString& product_line,
                                            const QString& product_subline, const QString& status) {
  QString anchor = last_int;
  // Silence is counted from the later of the last contact and the creation of the record, so a new
  // record with an old contact date does not look long neglected. The stamps are compared as text,
  // which works because the year comes first.
  if (!created_at.isEmpty() && (anchor.isEmpty() || created_at > anchor)) anchor = created_at;
  const int silent_days = calc_silent_days(anchor);
  // This is the step that can take time: the exhibitor part may look up as many as three companies
  // before it returns.
  const auto [offline_note, insight] = _query_offline_note_and_exhibitor(c, customer_id, full_name, company);
  auto or_dash = [](const QString& v) { return v.isEmpty() ? S("—") : v; };
  return S("【当前客户档案】\n姓名：") + or_dash(name) + S("\n公司简称：") + or_dash(company) + S("\n公司全称：") +
         (full_name.isEmpty() ? S("（未查到）") : full_name) + S("\n一级产品线：") + or_dash(product_line) +
         S("\n二级主营：") + or_dash(product_subline) + S("\n状态：") + or_dash(status) + S("\n备注：") + or_dash(note) +
         S("\n建档时间：") + or_dash(created_at) + S("\n最近互动：") + or_dash(last_int) + S("\n静默天数：") +
         QString::number(silent_days) + S(" 天\n\n【🔥 最近一次线下跟进备注（极度重要，必须结合此背景生成话术）】\n") +
         (offline_note.isEmpty() ? S("无") : offline_note) + S("\n\n") + insight;
}

QString PromptContext::_build_business_and_ammo(qint64 customer_id, const QString& product_line,
                                                const QString& search_text) {
  const QString ammo = _build_ammo_context(customer_id, product_line);
  const QString cleaned = clean_search_text_for_exhibition(search_text);
  const QString trimmed = py_strip(cleaned);
  QString out;
  // The cleaned text decides whether there is any evidence, so a search that brought back only
  // noise falls into the warning branch, as does the placeholder "（无）".
  if (!trimmed.isEmpty() && trimmed != S("（无）")) {
    // The digest and the length come from the raw text, because the cleaning may have removed
    // registry details that the digest is meant to keep. The cleaned text follows as its own
    // section.
    out = S("【搜索原文·关键段摘要（用于提取职务/注册地/工商底牌；禁止提取电话）】原文共 ") +
          QString::number(cp_len(search_text)) +
          S(" 字，以下按工商/经营/动作关键段压缩（完整原文已存库、界面可展开）：\n") + digest_evidence_for_prompt(search_text) +
          S("\n\n【业务情报（已剔除废话，用于寻找破冰钩子并生成话术）】\n") + cleaned + S("\n");
  } else {
    // Without evidence the model is told to say so; leaving the section out would invite it to
    // invent company facts.
    out = S("【⚠️ 核心警告：本次联网未获取到任何真实工商底牌！】\n1. 严禁在报告和话术中捏造或推演任何【企业底牌】信息。\n"
            "2. 必须直接输出：『情报不足，请手动上传素材补充底牌』。\n3. 话术只能基于【客户档案】和【可用弹药】来写。\n\n");
  }
  // The rule about combining news with stored material is printed only when there is material to
  // combine.
  if (!ammo.isEmpty())
    out += S("\n【💡 静动结合死律】：\n1. 上方的【业务情报】是今天刚搜到的动态雷达（找借口）。\n"
             "2. 下方的【可用弹药】是弹药库里的静态实弹（如买家名单、补贴政策）。\n3. 你必须把动态借口和静态实弹巧妙融合！\n\n") +
           ammo;
  return out;
}

QString PromptContext::_build_dynamic_and_rules(DbCursor& c, qint64 customer_id) {
  const auto [radar, resistance] = _query_radar_and_resistance(c, customer_id);
  QString out = radar + resistance;
  const QString usage = _get_recent_ammo_usage(customer_id);
  if (!usage.isEmpty()) out += S("\n") + usage;
  // The rules close the section even when radar, objection and usage are all empty, since they
  // also tell the model to claim nothing in that case.
  out += S("\n【情报融合规则（按提示词权重表执行，代码不指定战术）】：\n1. 先读【历史聊天记录】里客户最新说的话。\n"
           "2. 雷达情报只有同时满足两条才准用：①与当前展会市场一致；②与客户品类/阶段对得上。对不上就明说「暂无相关情报」，"
           "禁止把别的市场、别品类的新闻安到他头上。\n3. 抗拒点只用客户真说过或真表现过的；没有就不提。\n"
           "4. 补贴只能引用有官方发文依据的原话，没有依据一律不提；同行只准点名系统核实过的名单。\n");
  return out;
}

QString PromptContext::_build_customer_context(DbCursor& c, qint64 customer_id, const QString& search_text,
                                               const QString& name, const QString& company, const QString& full_name,
                                               const QString& product_line, const QString& product_subline,
                                               const QString& status, const QString& note, const QString& created_at,
                                               const QString& last_int) {
  // The sections are joined in reading order: who the customer is, what was found about him, what
  // is happening now, and last his target countries. The texts refer to material "above" and
  // "below", so the order is part of their meaning.
  QString out = _build_basic_profile(c, company, created_at, customer_id, full_name, last_int, name, note, product_line,
                                     product_subline, status);
  out += _build_business_and_ammo(customer_id, product_line, search_text);
  out += _build_dynamic_and_rules(c, customer_id);
  out += _build_country_archive_context(c, customer_id);
  return out;
}

// ============================================================== style

std::vector<QPair<QString, QString>> PromptContext::_fetch_style_rules() {
  std::vector<QPair<QString, QString>> out;
  try {
    ReadLease lease;
    DbCursor c = lease.cursor();
    bool ok = false;
    // The situation comes from the customer given at construction, not from the one the messages
    // are built for. A missing or unreadable id becomes 0.
    const qint64 current = current_customer_id_.isNull() ? 0 : current_customer_id_.toLongLong(&ok);
    const QString key = situation_for_customer(ok ? current : 0);
    std::vector<DbRow> rows;
    try {
      // Rules for this very situation come before the general ones, then those with more sources,
      // then the newer ones; six at most.
      rows = c.execute(S("SELECT rule, dimension FROM style_preferences WHERE is_active = 1 AND "
                         "(COALESCE(situation,'all') = 'all' OR situation = ?) ORDER BY CASE WHEN situation = ? THEN 0 "
                         "ELSE 1 END, COALESCE(source_count, 1) DESC, id DESC LIMIT 6"),
                       {key, key})
                 .fetchall();
    } catch (const DbError&) {
      // Used when the first statement fails, for example on a table without the situation column:
      // all active rules then compete, whatever their situation.
      rows = c.execute(S("SELECT rule, dimension FROM style_preferences WHERE is_active = 1 ORDER BY "
                         "COALESCE(source_count, 1) DESC, id DESC LIMIT 6"))
                 .fetchall();
    }
    for (const DbRow& r : rows) out.emplace_back(scrub_brand_words(text_of(r[0])), text_of(r[1]));
  } catch (const std::exception& e) {
    log_error_detail(S("_fetch_style_rules: ") + err_text(e) + QLatin1Char('\n'));
    // Clearing the list makes `_assemble_style` fall back to the default style instead of a
    // partial one.
    out.clear();
  }
  return out;
}

QString PromptContext::_assemble_style(const std::vector<QPair<QString, QString>>& rules) {
  if (rules.empty())
    return S("【🎭 你的专属沟通风格底色（出厂默认销冠风格）】\n1. 极度反感客服腔，严禁使用：您好、请问、在吗、打扰了、诚邀、拨冗等客套话。\n"
             "2. 单刀直入，开门见山，字数控制在50字以内，能一句话说明白绝不废话。\n3. 必须带着数据说话：如展位号、买家桌号、补贴金额、竞对动向。\n"
             "4. 喜欢用反问句结尾，给客户强力的推背感（比如：您看周三下午有空碰一下吗？）。\n5. 语气自信、专业，像行业老炮在喝茶交流，而非求人办事。\n\n");
  // The order here is the order of the headings in the prompt, whatever order the rules come in. A
  // heading without rules is left out.
  static const std::vector<std::pair<QString, QString>> DIMS = {
      {S("意图"), S("🎯【战术意图（必须作为话术的骨架）】：\n")},
      {S("表达"), S("🗣️【表达习惯（必须用这个语气和句式说话）】：\n")},
      {S("专业"), S("💼【专业黑话（必须自然融入这些话术，展示专业度）】：\n")},
      {S("避坑"), S("🚫【避坑红线（绝对禁区，碰了直接判定失败）】：\n")},
  };
  QString out = S("【🎭 你的专属沟通风格底色（系统已成功克隆该销冠的战术）】\n");
  for (const auto& [key, heading] : DIMS) {
    QString lines;
    for (const auto& [rule, dim] : rules) {
      const bool known = std::any_of(DIMS.begin(), DIMS.end(), [&](const auto& d) { return d.first == dim; });
      // A rule whose dimension is not among the four goes under "意图" instead of disappearing.
      if ((known ? dim : S("意图")) == key) lines += S("  - ") + rule + S("\n");
    }
    if (!lines.isEmpty()) out += heading + lines;
  }
  return out + S("\n（注意：以上是你的底层战甲。请结合当前的【客户状态】和【业务情报】灵活发挥，切勿生搬硬套，但绝不能违背红线！）\n\n");
}

QString PromptContext::_get_style_prefix() {
  // Learning counts as on when the setting is missing. When it is off, the empty rule list selects
  // the default style and the database is not asked.
  if (!json_truthy(CONFIG.get("style_learning_enabled", true))) return _assemble_style({});
  return _assemble_style(_fetch_style_rules());
}

// ============================================================== industry library facts

namespace {

QString edition_key() { return view_mode(PROJECT_MODE); }

// The first `n` items of a list value (null or missing: none); another kind is an error.
std::vector<ojson> first_items(const ojson& entry, const char* key, std::size_t n) {
  std::vector<ojson> out;
  auto it = entry.find(key);
  // An empty value of any kind counts as no entries, so only a filled value of the wrong kind
  // throws. The two helpers below follow the same rule.
  if (it == entry.end() || !json_truthy(*it)) return out;
  if (!it->is_array()) throw std::runtime_error(std::string("not a list: ") + key);
  for (const ojson& v : *it) {
    if (out.size() >= n) break;
    out.push_back(v);
  }
  return out;
}

// The first `n` pairs of a mapping value, in the file's order; another kind is an error.
std::vector<std::pair<QString, ojson>> first_pairs(const ojson& entry, const char* key, std::size_t n) {
  std::vector<std::pair<QString, ojson>> out;
  auto it = entry.find(key);
  if (it == entry.end() || !json_truthy(*it)) return out;
  if (!it->is_object()) throw std::runtime_error(std::string("not a mapping: ") + key);
  for (auto p = it->begin(); p != it->end() && out.size() < n; ++p) out.emplace_back(from_utf8(p.key()), p.value());
  return out;
}

// The first `n` texts of a block written either as a list (its items) or as a mapping
// (its keys, or "key=value" with `with_values`), in the file's order; the library has
// shipped both. Another kind is an error.
QStringList first_texts(const ojson& entry, const char* key, std::size_t n, bool with_values) {
  QStringList out;
  auto it = entry.find(key);
  if (it == entry.end() || !json_truthy(*it)) return out;
  if (it->is_array()) {
    for (const ojson& v : first_items(entry, key, n)) out << json_value_text(v);
    return out;
  }
  if (!it->is_object()) throw std::runtime_error(std::string("neither a list nor a mapping: ") + key);
  for (const auto& [k, v] : first_pairs(entry, key, n)) out << (with_values ? k + S("=") + json_value_text(v) : k);
  return out;
}

}  // namespace

QString PromptContext::_get_industry_facts_context() {
  try {
    // Industry facts belong to that edition alone; in any other view mode the section is empty and
    // the library is not read.
    if (edition_key() != S("industry")) return QString();
    const QString industry = py_strip(current_industry());
    if (industry.isEmpty()) return QString();
    const ojson entry = load_industry_shows(industry);
    if (!json_truthy(entry)) return QString();
    if (!entry.is_object()) throw std::runtime_error("industry entry is not a mapping");
    QStringList lines = {S("【本单所属展会与赛道（事实，用于定主攻点；不是战术）】"), S("行业子展：") + industry};
    QStringList aliases;
    auto al = entry.find("aliases");
    if (al != entry.end() && json_truthy(*al)) {
      if (!al->is_array()) throw std::runtime_error("aliases is not a list");
      for (const ojson& a : *al) {
        const QString t = json_value_text(a);
        // Blank aliases are skipped before counting, so the limit of six applies to words that are
        // really printed.
        if (py_strip(t).isEmpty()) continue;
        aliases << t;
        if (aliases.size() >= 6) break;
      }
    }
    if (!aliases.isEmpty()) lines << S("别名/检索用词：") + aliases.join(S("、"));
    const auto segments = first_pairs(entry, "segments", 5);
    if (!segments.empty()) {
      QStringList items;
      for (const auto& [seg, details] : segments) {
        QString tier;
        if (json_truthy(details)) {
          if (!details.is_object()) throw std::runtime_error("segment details are not a mapping");
          auto t = details.find("tier");
          // The tier is optional: a segment "数控机床" with tier "A" is printed as "数控机床（A级）", without
          // a tier as the bare name.
          if (t != details.end() && json_truthy(*t)) tier = py_strip(json_value_text(*t));
        }
        items << (tier.isEmpty() ? seg : seg + S("（") + tier + S("级）"));
      }
      lines << S("本展展品范围（行业库口径）：") + items.join(S("、"));
    }
    // For a library that writes the types as a mapping, only the keys are taken here.
    const QStringList types = first_texts(entry, "types", 4, false);
    if (!types.isEmpty()) lines << S("本展客群类型：") + types.join(S("、"));
    const QString ex = current_show();
    // The show's name decides only how the last sentence begins. The limit to this industry's
    // goods is stated either way.
    const bool joint = ex.contains(S("联展")) || ex.contains(S("品牌展"));
    lines << (joint ? S("本展是品牌联展，同馆还有其它行业子展；") : S("同馆若还有其它行业子展；")) +
                 S("只有上面这条赛道的展品与买家算你的——别馆的品类、别省组团文件里的品类，一律不准当成全展事实写进主攻点或话术。");
    // The blank line at the end separates this block from the style heading, which the rules text
    // joins on directly.
    return lines.join(QLatin1Char('\n')) + S("\n\n");
  } catch (const std::exception& e) {
    log_line(S("[行业赛道事实注入失败] ") + err_text(e));
  }
  return QString();
}

QString PromptContext::_get_overseas_gate_context() {
  try {
    if (edition_key() != S("industry")) return QString();
    const QString industry = py_strip(current_industry());
    if (industry.isEmpty()) return QString();
    const ojson entry = load_industry_shows(industry);
    if (!json_truthy(entry)) return QString();
    if (!entry.is_object()) throw std::runtime_error("industry entry is not a mapping");
    auto joined = [](const std::vector<ojson>& items, const QString& sep) {
      QStringList parts;
      for (const ojson& v : items) parts << json_value_text(v);
      return parts.join(sep);
    };
    QStringList lines = {S("【🚢 出海口径（只读行业库，用于第 5 块合规预警与缺口话术；不得编造）】")};
    const auto countries = first_items(entry, "target_countries", 9);
    if (!countries.empty()) lines << S("目标国：") + joined(countries, S("、"));
    const auto certs = first_pairs(entry, "country_certs", 9);
    if (!certs.empty()) {
      QStringList parts;
      for (const auto& [country, list] : certs) {
        std::vector<ojson> first3;
        if (json_truthy(list)) {
          if (!list.is_array()) throw std::runtime_error("certificates are not a list");
          // At most three certificates per country are listed, to keep the line short across as
          // many as nine countries.
          for (const ojson& v : list) {
            if (first3.size() >= 3) break;
            first3.push_back(v);
          }
        }
        parts << country + S("：") + joined(first3, S("、"));
      }
      lines << S("目的国认证：") + parts.join(S("；"));
    }
    // Here the values matter as well, so a mapping is printed as "key=value", while a list gives
    // its items alone.
    const QStringList gaps = first_texts(entry, "gaps_we_can_fill", 8, true);
    if (!gaps.isEmpty()) lines << S("我们能补的缺口：") + gaps.join(S("；"));
    const auto hooks = first_items(entry, "gov_hooks", 6);
    if (!hooks.empty()) lines << S("政府钩子（引用前必须有官方发文依据，否则只提主办方早鸟价）：") + joined(hooks, S("、"));
    const auto gates = first_items(entry, "overseas_gates", 6);
    if (!gates.empty()) lines << S("闸门（命中即别硬跟）：") + joined(gates, S("；"));
    // Only the heading was written, which means the library holds nothing on exports for this
    // industry, so no section is printed.
    if (lines.size() == 1) return QString();
    return lines.join(QLatin1Char('\n')) + S("\n\n");
  } catch (const std::exception& e) {
    log_line(S("[出海口径注入失败] ") + err_text(e));
  }
  return QString();
}

// ============================================================== the two lists

namespace {

// The connection of a list builder is handed back however the builder ends.
}  // namespace

ojson PromptContext::_build_quick_or_chat_messages(qint64 customer_id, const QString& mode, const QString& search_text) {
  // One lease serves the whole list and is given back when the method ends, also by an exception.
  // The history builder and some sections open a second one of their own meanwhile.
  ReadLease lease;
  DbCursor c = lease.cursor();
  const QString tag = _extract_resistance_tag(c, customer_id);
  QString current_ex = current_show();
  // The placeholder keeps the texts readable without a show, and it is also what the phase and
  // radar lookups below receive.
  if (current_ex.isEmpty()) current_ex = S("未定");
  const auto [phase, days] = get_exhibition_phase(current_ex);
  QString phase_name = S("常规跟进期");
  // More than 60 days before the opening counts as the build-up period, so exactly 60 is already
  // the sprint.
  if (phase == S("pre")) phase_name = days > 60 ? S("展前蓄水期") : S("展前冲刺期");
  else if (phase == S("during")) phase_name = S("展中激战期");
  else if (phase == S("post")) phase_name = S("展后复盘期");
  const QString radar = _fetch_unread_radar(c, customer_id, current_ex);
  const QString persona = load_system_prompt(S("helm"));
  const QString sys_prompt =
      S("你是一个顶级展会销冠，正在给销售下发实战作战包。请结合当前【客户抗拒点】和【展会时间线】，执行以下任务。\n【当前客户抗拒点】：") + tag +
      S("\n【当前展会阶段】：") + phase_name + S("（距开展还有 ") + QString::number(days) +
      S(" 天）\n\n【底层战术标准（必须严格执行）】：\n") + persona + S("\n\n") +
      QStringList{S("【最高输出死律（无视任何历史设定）】："),
                  S("1. 你必须严格输出 5 个模块，绝不准遗漏，绝不准改变模块标题："),
                  S("   ### 📱 微信推送文案"),
                  S("   （给出可以直接复制发微信的单刀直入话术，严禁客服腔）"),
                  S("   ### 📞 电话实战脚本"),
                  S("   （给出 100 字以内的电话沟通脚本，包含开场、利益打击和逼单指令）"),
                  S("   ### ⚓ 老舵手密令："),
                  S("   （给出 50 字以内的最毒辣战术切入点）"),
                  S("   ### 澜帆⛵预判剧本"),
                  S("   （给出 2 个客户拒绝场景的预判，格式必须如：[嫌贵/算账]：xxx）"),
                  S("   ### 📸 视觉战术指令"),
                  S("   （一句话说明发什么图片来实锤，如：发往届火爆现场图）"),
                  S("2. 🚨严禁输出任何形式的 JSON 代码或大括号！这里不需要更新客户档案！"),
                  S("3. 绝对不准使用 Markdown 的 `**` 加粗来包裹微信话术，直接给纯文本！"),
                  S("4. 直接输出，不要有任何多余的解释废话！")}
          .join(QLatin1Char('\n'));
  // The rules come first, the customer facts follow as a second system message, and the history is
  // last, so that the model answers the latest message with both in view.
  ojson messages = ojson::array({msg("system", sys_prompt + NO_META_RULE)});
  QString context;
  auto row = c.execute(S("SELECT name, company, full_name, product_line, status, customer_grade FROM customers WHERE id = ?"),
                       {customer_id})
                 .fetchone();
  if (row) {
    const QString company = text_of((*row)[1]);
    context = S("【客户信息】姓名：") + text_of((*row)[0]) + S("，公司：") + (company.isEmpty() ? text_of((*row)[2]) : company) +
              S("，主营：") + text_of((*row)[3]) + S("，等级：") + text_of((*row)[5]) + S("，状态：") + text_of((*row)[4]) +
              S("。\n");
  }
  context += radar;
  if (!search_text.isEmpty()) context += S("【可用背景情报】\n") + search_text + S("\n");
  const QString play = _build_last_play_context(c, customer_id);
  if (!play.isEmpty()) context += S("\n") + play;
  messages.push_back(msg("system", context));
  return _build_history_messages(c, customer_id, messages, mode);
}

ojson PromptContext::_build_report_messages(qint64 customer_id, const QString& mode, const QString& prompt_mode,
                                            const QString& search_text) {
  ReadLease lease;
  DbCursor c = lease.cursor();
  QString sys_prompt = load_system_prompt(prompt_mode);
  // Three sources in turn: the prompt loaded for this mode, the one given at construction, and a
  // built-in sentence. The added rule `NO_META_RULE` goes with the first two only.
  if (sys_prompt.isEmpty()) sys_prompt = system_prompt_;
  ojson messages = ojson::array();
  messages.push_back(sys_prompt.isEmpty() ? msg("system", S("你是我的资深销售助理。只给判断和话术，不给选项。"))
                                          : msg("system", sys_prompt + NO_META_RULE));
  auto row = c.execute(S("SELECT name, company, full_name, product_line, product_subline, status, note, created_at, "
                         "last_interaction, role FROM customers WHERE id = ?"),
                       {customer_id})
                 .fetchone();
  // Reads a column by its position in the statement above and gives the empty text when there is
  // no such customer, so a change to the column list must be carried over to every call.
  auto col = [&](int i) { return row ? text_of((*row)[i]) : QString(); };
  QString status = col(5);
  if (row && status.isEmpty()) status = S("待破冰");
  const QString role = col(9);

  const QString today_str = get_beijing_time().toString(QStringLiteral("yyyy年MM月dd日"));
  QString global_ex = current_show();
  if (global_ex.isEmpty()) global_ex = S("未定");
  // Checks whether the customer's talk is about a different show from the one set in the window.
  // Without a conflict both names stay the same and no guard text is added.
  const ojson judge = resolve_report_exhibition(ojson(customer_id), global_ex);
  QString current_ex = global_ex;
  QString ex_guard;
  if (judge.is_object() && json_truthy(judge.value("conflict", ojson(false)))) {
    current_ex = json_value_text(judge.at("ex"));
    const QString reason = json_value_text(judge.at("reason"));
    // The other sections still read the show from the settings, so facts of the window's show can
    // stand elsewhere in this prompt. The guard forbids using them in the wording for this
    // customer.
    ex_guard = S("\n【🚧 展会隔离死律（本轮强制）】\n客户本轮主谈的是「") + current_ex + S("」（依据：") + reason +
               S("）。当前系统展会「") + global_ex +
               S("」的档期、展位号、展位价格、主办方资源、该国买家与政策情报，一律不得出现在本次任何话术里；需要提到展会时只说「我们那场展」，"
                 "不得报具体日期、城市或展馆。\n");
    log_line(S("[串展拦截] cid=") + QString::number(customer_id) + S(" 客户主谈=「") + current_ex + S("」 当前展=「") +
             global_ex + S("」 依据：") + reason);
  }
  // Uses the show the customer is really discussing, so the schedule line fits him and not the
  // window.
  const auto [phase, days] = get_exhibition_phase(current_ex);
  const QString overseas = _get_overseas_gate_context();
  const QString industry_facts = _get_industry_facts_context();
  const QString style = _get_style_prefix();
  QString phase_facts = S("【排期事实】当前展会：") + current_ex;
  // The day count is 0 on the opening day and negative after it, and 1 - days turns it into the
  // day of the show: 0 gives day 1, -2 gives day 3. The lower bound of 1 catches a positive count.
  if (phase == S("during")) phase_facts += S("｜阶段：展中第 ") + QString::number(std::max(1, 1 - days)) + S(" 天\n");
  else if (phase == S("post")) phase_facts += S("｜阶段：展后 ") + QString::number(std::abs(days)) + S(" 天\n");
  else phase_facts += S("｜阶段：展前，距开幕 ") + QString::number(std::abs(days)) + S(" 天\n");

  // Facts, then style, then the export section, the guard and the sourcing rules. Empty sections
  // vanish without a trace, since each brings its own line ends.
  const QString base_rules =
      S("【事实输入·非指令】以下只是本单的客观状态。写什么、怎么打，一律服从系统提示词里的权重表（P0–P4）与局面/温度规则；代码不提供任何战术指令。\n【当前日期】") +
      today_str + S("\n【客户职务】") + (role.isEmpty() ? S("未确认") : role) + S("\n") + phase_facts + S("\n") +
      industry_facts +
      S("【风格】下方是你的专属表达风格（P3）。任何情况下不得越过 P1 的温度上限：冰客只准温和分享，热客才允许强势推进。\n\n") + style +
      S("\n\n") + overseas + ex_guard +
      QStringList{S("【🔥 溯源与降噪死律】"),
                  S("1. 画像里的具体表述（品牌名、产品名、投资金额、人名），必须能在【联网搜索】找到出处，找不到写「搜索结果未提及」，严禁拼凑。"),
                  S("2. 搜索结果里的工商信息：与决策相关的（成立时间、注册资本/实缴、参保人数、经营范围）写进【企业底牌】模块；履历、专利流水不写进客户话术。"),
                  S("3. 如果搜索结果全是废话，直接说明「情报不足，建议手动上传素材」。"),
                  QString(),
                  S("【弹药引用规则】"),
                  S("若有【可用弹药】，挑 1-3 条最对口的融进话术。绝对不准把弹药当 KPI 清单甩出去，必须是客观事实的自然翻译。"),
                  QString(),
                  S("【数字使用规则】"),
                  S("一条话术最多带 1-2 个具体数字（价格、补贴比例、买家数量）。绝不能带注册资本、专利数量、参保人数。")}
          .join(QLatin1Char('\n')) +
      S("\n\n");
  const QString pm = prompt_mode.toLower();
  QString extra_rules;
  // For the archive modes the system prompt already fixes the modules and the closing data block,
  // so a second field list here could make the model write two. The other modes are given the
  // fields in full.
  if (pm == S("screenshot") || pm == S("tungee")) {
    extra_rules = S("【格式】严格按系统提示词里的模块顺序与末尾 JSON 输出，不要新增模块、不要另写第二份 JSON。\n"
                    "如果你使用了【可用弹药】，在话术末尾另起一行输出：<!-- ammo: blk-xxx, blk-yyy -->\n");
  } else {
    extra_rules =
        QStringList{S("【格式硬性死律】"),
                    S("请严格遵循系统提示词中的章节结构输出。必须包含【📱 微信推送文案】和【📞 电话脚本】两部分，绝对不准漏掉电话脚本！"),
                    S("如果你使用了【可用弹药】，在话术末尾另起一行输出：<!-- ammo: blk-xxx, blk-yyy -->"),
                    QString(),
                    S("【🔥 核心战术动作（老舵手悄悄话）】：在生成所有话术后，必须另起一行，用粗体输出一段（老舵手提醒：...）。"),
                    S("这段话是给销售内部的战术指导，绝不发给客户。"),
                    QString(),
                    S("⚠️【末尾 JSON（只此一份，字段口径与系统提示词一致）】：话术写完后另起一行，输出一个 JSON 对象，禁止 ``` 代码框，"
                      "禁止第二份 JSON、禁止在 JSON 里写解释。字段固定如下："),
                    S("main_product＝最核心的 1 个【细分】主营产品（不超过 10 个字，如：五轴加工中心），必须以搜索到的工商底牌为准，只写 1 个、"
                      "不准用顿号堆多个；"),
                    S("focus＝客户特征标签（不超过 15 个字）；note＝展会与合规的极简提示（不超过 20 个字）；"),
                    S("time_window＝预测客户的最佳采购/跟进时机（如：未来3-6个月 / 立即 / 暂缓）；"),
                    S("time_logic＝时间推演逻辑（一句话，如：刚拿地建厂，预计半年后需采购设备）；grade＝A、B 或 C。")}
            .join(QLatin1Char('\n')) +
        S("\n\n");
  }
  messages.push_back(msg("system", base_rules + extra_rules));
  // Without a customer row there is no context message; the rules and the history, which will
  // usually be empty, still make up a valid list.
  if (row) {
    QString context = _build_customer_context(c, customer_id, search_text, col(0), col(1), col(2), col(3), col(4), status,
                                              col(6), col(7), col(8));
    // The last round stands at the end of the context, close to the history, because its rules
    // demand that the answer continue from there.
    const QString play = _build_last_play_context(c, customer_id);
    if (!play.isEmpty()) context += S("\n\n") + play;
    messages.push_back(msg("system", context));
  }
  return _build_history_messages(c, customer_id, messages, mode);
}

ojson PromptContext::_build_ai_messages(const QVariant& customer_id, const QString& search_text,
                                        const QString& prompt_mode, const QString& mode) {
  bool ok = false;
  const qint64 cid = customer_id.toLongLong(&ok);
  const qint64 id = ok ? cid : 0;  // an id that is no number reads no row
  // Both short modes ignore `prompt_mode`, as their list always uses the same persona. Any other
  // mode text builds the full report list.
  if (mode == S("quick") || mode == S("chat")) return _build_quick_or_chat_messages(id, mode, search_text);
  return _build_report_messages(id, mode, prompt_mode, search_text);
}

ojson build_prompt_messages(const PromptRequest& request, const CancelFlag& cancel) {
  // A fresh context per request means requests share no state here apart from the global stop
  // flag, and the cancel flag is shared with the summary job it may start.
  PromptContext ctx(request.system_prompt, request.current_customer_id, cancel);
  return ctx._build_ai_messages(request.customer_id, request.search_text, request.prompt_mode, request.mode);
}

}  // namespace vm
