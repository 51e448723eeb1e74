/*
 * Takes a finished AI answer, cleans its text and stores it as an assistant message, updating the
 * customer's row from the same answer. One call does the whole job under the write lock: it first
 * checks that the answer still has a place to go, then splits on whether the answer carries an end
 * mark. A marked answer is only cleaned and saved. An unmarked report passes through the profile
 * intake and the cleaning before the save, and its facts are recorded last. The save is one
 * transaction, so the message and the customer changes made in it stand or fall together.
 */
#include "chat/answer_store.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "ai/ai_worker.h"
#include "cards/copy_clean.h"
#include "chat/profile_intake.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "records/customer_record.h"
#include "records/facts_ledger.h"
#include "records/profile_answer.h"
#include "records/profile_infer.h"

namespace vm {

namespace {

// The quotes belong to the search: the bare word in running text is not taken for a JSON key.
const QString MAIN_PRODUCT = QStringLiteral("\"main_product\"");

// Trims "{", "}", blanks, line ends and backticks at both ends.
QString trim_braces(const QString& s) {
  static const QString set = QStringLiteral("{} \n\r`");
  // The two ends meet when the text holds nothing but these characters, and the result is then
  // empty.
  qsizetype a = 0, b = s.size();
  while (a < b && set.contains(s[a])) ++a;
  while (b > a && set.contains(s[b - 1])) --b;
  return s.mid(a, b - a);
}

}  // namespace

// Walks back from the key and skips objects already closed on the way. In
// {"a":{"b":1},"main_product":"x"} the key is at 13: the brace at 11 raises the depth to 1, the
// one at 5 lowers it to 0, and the one at 0 is returned. Gives -1 when no brace encloses the key.
qsizetype json_object_start(const QString& text, qsizetype key_pos) {
  int depth = 0;
  for (qsizetype i = key_pos - 1; i >= 0; --i) {
    const QChar ch = text[i];
    if (ch == QLatin1Char('}')) {
      ++depth;
    } else if (ch == QLatin1Char('{')) {
      if (depth == 0) return i;
      --depth;
    }
  }
  return -1;
}

// Removes the innermost object around each key and keeps the text on both sides. Each pass either
// shortens the text or moves the search forward, so the loop ends.
QString remove_profile_objects(const QString& text) {
  QString s = text;
  qsizetype from = 0;
  for (;;) {
    const qsizetype key = s.indexOf(MAIN_PRODUCT, from);
    if (key < 0) return s;
    const qsizetype open = json_object_start(s, key);
    if (open < 0) {
      // A key with no opening brace before it stays in the text; searching on behind it keeps the
      // loop from finding it again.
      from = key + MAIN_PRODUCT.size();
      continue;
    }
    // The matching "}" of the object; an object cut short runs to the end.
    qsizetype end = s.size();
    int depth = 0;
    for (qsizetype i = open; i < s.size(); ++i) {
      if (s[i] == QLatin1Char('{')) {
        // The scan starts on the opening brace itself, so the depth is 1 before any closing brace
        // is met and returns to 0 only at its partner.
        ++depth;
      } else if (s[i] == QLatin1Char('}') && --depth == 0) {
        end = i + 1;
        break;
      }
    }
    s.remove(open, end - open);
    // The text behind the object has moved up to this position, so the search goes on exactly
    // there.
    from = open;
  }
}

QString _clean_quick_mode_output(const QString& answer) {
  // Captures what stands below the script's label line, up to the next known section or the end of
  // the text. From "微信话术：\n您好\n\n📞 电话" it takes "您好".
  static const QRegularExpression script = uregex(
      QStringLiteral("(?:###\\s*)?(?:📱\\s*)?(?:微信推送文案|微信话术|发这句).*?\\n+(.*?)(?=\\n+(?:###|📞|📸|⚓|电话实战脚本|"
                     "电话脚本|老舵手密令|预判剧本|视觉战术|\\*\\*老舵手|（老舵手)|\\s*$)"),
      QRegularExpression::DotMatchesEverythingOption);
  // Needs a line break before the heading: "您好\n### 分析" gives "您好" as its first piece, while a
  // heading on the very first line does not split.
  static const QRegularExpression heading_split = uregex(QStringLiteral("\\n#+"));
  static const QRegularExpression fence = uregex(QStringLiteral("```(?:json)?[\\s\\S]*?```"));
  QString text = answer;
  if (answer.contains(QStringLiteral("###")) || answer.contains(QStringLiteral("微信推送文案"))) {
    log_line(QStringLiteral("[极简拦截] 大模型违规输出长文，已强制抢救话术！"));
    const auto m = script.match(answer);
    if (m.hasMatch())
      text = py_strip(m.captured(1));
    else
      text = py_strip(answer.split(heading_split).value(0));
  }
  text.remove(fence);
  // Runs after the fences are gone, so it deals with profile JSON written without a fence, or in a
  // fence that was never closed.
  text = remove_profile_objects(text);
  text = py_strip(py_strip(trim_braces(py_strip(text))));
  // The limit and the cut differ: 300 characters pass untouched, 301 are cut to the first 200 plus
  // the notice.
  if (cp_len(text) > 300) {
    log_line(QStringLiteral("[极简熔断] 清理后依然超长，强制截断！"));
    text = cp_left(text, 200) + QStringLiteral("\n\n(⚠️ 大模型输出过长，已强制截断)");
  }
  return text;
}

QString _finish_report_text(const QString& incoming) {
  static const QRegularExpression fence = uregex(QStringLiteral("```(?:json)?[\\s\\S]*?```"));
  const QString json_fence = QStringLiteral("```json");
  QString text = incoming;
  if (text.contains(QStringLiteral("main_product")) || text.contains(json_fence)) {
    log_line(QStringLiteral("[终极拦截] 发现未清理干净的裸 JSON 或代码块，已静默截断。"));
    // Everything from the first JSON fence on is dropped, including prose after it. The key search
    // below therefore sees only the part before the fence.
    if (const qsizetype f = text.indexOf(json_fence); f >= 0) text.truncate(f);
    // Cut at the object that holds the profile, not at an earlier brace of the report.
    if (const qsizetype key = text.indexOf(MAIN_PRODUCT); key >= 0) {
      const qsizetype open = json_object_start(text, key);
      text.truncate(open >= 0 ? open : key);
    }
    text = py_strip(text);
    // Text that was nothing but code stays empty and gets no notice, so the caller can still tell
    // that nothing is left.
    if (!text.isEmpty()) text += QStringLiteral("\n\n(⚠️ 界面已为您自动拦截无效代码)");
  }
  text.remove(fence);
  text = remove_profile_objects(text);
  // Only the marks go; the words of the heading or the bold passage stay.
  text.remove(QStringLiteral("###"));
  text.remove(QStringLiteral("**"));
  text = py_strip(text);
  return strip_source_in_copy(strip_meta_directives(text));
}

// Looks at the first label only: if its value is rejected, later labels are not tried and the
// result is empty.
QString contact_name_from_answer(const QString& answer) {
  // The value ends at a blank, a comma, a full stop or an opening bracket, so "对接人：王总（采购）" gives
  // "王总".
  static const QRegularExpression label = uregex(QStringLiteral("(?:核心人物|姓名|对接人)[：:]\\s*([^\\s，,。（(]+)"));
  static const QStringList placeholders = {
      QStringLiteral("未知"), QStringLiteral("待确认"), QStringLiteral("待补全"), QStringLiteral("待核实"),
      QStringLiteral("不详"), QStringLiteral("暂无"),   QStringLiteral("无"),     QStringLiteral("未提及"),
      QStringLiteral("搜索结果未提及"), QStringLiteral("【未获取】"), QStringLiteral("—")};
  const auto m = label.match(answer);
  if (!m.hasMatch()) return {};
  QString name = py_strip(m.captured(1));
  // Bold or code marks around a value are caught with it; they must go before the length and
  // placeholder tests, or "**未知**" would pass as a name.
  name.remove(QLatin1Char('*')).remove(QLatin1Char('#')).remove(QLatin1Char('`'));
  name = py_strip(name);
  if (name.isEmpty() || cp_len(name) > 10 || placeholders.contains(name)) return {};
  // Letters outside the basic plane are two UTF-16 units: test code points.
  const QList<uint> cps = name.toUcs4();
  // Turns away values made only of digits or signs, such as a phone number or "--"; Chinese
  // characters count as letters.
  const bool has_letter = std::any_of(cps.begin(), cps.end(), [](uint c) { return QChar::isLetter(char32_t(c)); });
  return has_letter ? name : QString();
}

// The message gets the cleaned text passed in, while the profile steps read the raw answer.
// Success shows in new_msg_id, not in final_pl, which may already be filled when the commit fails.
AnswerStoreResult _save_ai_finished_to_db(const AnswerStoreInput& in, const QString& msg_to_save) {
  AnswerStoreResult r;
  r.msg_to_save = msg_to_save;
  r.final_pl = QString();
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    // Opened inside the try, so a failure to open is reported in store_error like any failed
    // statement.
    DbCursor c = tx.open()->cursor();
    const double thinking_time = in.duration.value_or(0.0);
    c.execute(QStringLiteral("INSERT INTO messages (customer_id, role, content, thinking, search_text, search_source, "
                             "created_at, thinking_time) VALUES (?, 'assistant', ?, ?, ?, ?, ?, ?)"),
              {in.customer_id, msg_to_save, in.reasoning, in.search_text, in.search_source, in.now, thinking_time});
    // Read before the statements below, which use the same cursor.
    const qint64 msg_id = c.lastrowid();
    // Quick replies and answers that did not end whole add their message but leave the product
    // line, profile fields and name alone.
    if (!in.is_quick_mode && answer_end(in.answer) == AnswerEnd::Whole) {
      _auto_correct_product_line(c, in.customer_id, in.answer);
      const QString profile = report_without_scripts(in.answer);
      _fill_profile_fields_from_answer(c, in.customer_id, profile);
      if (const QString name = contact_name_from_answer(profile); !name.isEmpty())
        c.execute(QStringLiteral("UPDATE customers SET name=? WHERE id=?"), {name, in.customer_id});
    }
    if (!in.draft_img_path.isEmpty()) {
      QString path = in.draft_img_path;
      path.replace(QLatin1Char('\\'), QLatin1Char('/'));
      // Relative to the working folder, as the message markers name it, so the card
      // follows the folder when it moves; a file elsewhere keeps its absolute path.
      const QDir work = QDir::current();
      path = QDir::cleanPath(work.absoluteFilePath(path));
      // With /app as the working folder, /app/up/a.png becomes up/a.png; /tmp/a.png would become
      // ../tmp/a.png and so stays absolute.
      const QString rel = work.relativeFilePath(path);
      if (rel != QLatin1String("..") && !rel.startsWith(QLatin1String("../"))) path = rel;
      c.execute(QStringLiteral("UPDATE customers SET image_path=? WHERE id=?"), {path, in.customer_id});
    }
    // Read back inside the transaction, after any correction above, so the caller gets the product
    // line as it now stands.
    c.execute(QStringLiteral("SELECT product_line FROM customers WHERE id=?"), {in.customer_id});
    if (auto row = c.fetchone()) r.final_pl = (*row)[0];
    c.close();
    tx.commit();
    // Set only once the commit has succeeded, so an id never names a message that was rolled back.
    r.new_msg_id = msg_id;
  } catch (const std::exception& e) {
    tx.end();
    log_line(QStringLiteral("[AI生成落库失败] ") + error_text(e));
    r.new_msg_id.reset();
    r.store_error = user_failure_text(e);
  }
  return r;
}

// Runs after the save, so an exception here is logged and swallowed rather than making a stored
// answer look failed. An id that is no number is logged; zero or below is passed over silently.
void _record_report_facts_safe(const QVariant& customer_id, const QString& answer) {
  try {
    if (!customer_id.isValid() || customer_id.isNull()) return;
    bool ok = false;
    const qint64 id = customer_id.toString().toLongLong(&ok);
    if (!ok) throw std::invalid_argument("invalid literal for int() with base 10: '" + to_utf8(customer_id.toString()) + "'");
    if (id > 0) record_report_facts(ojson(id), answer);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[报告事实入账跳过] ") + error_text(e));
  }
}

AnswerStoreResult store_answer(const AnswerStoreInput& in) {
  WriteGuard guard;  // once for the whole job; the steps below take it again at no cost
  // A customer deleted while its report or reply was coming gets nothing of it: no
  // message, no profile, no fact, no event. Deletions take the same lock, so none comes
  // between this look and the writes below.
  if (in.customer_id > 0) {
    bool gone = false, cut = false, renamed = false;
    try {
      PooledConnectionPtr conn = get_connection();
      DbCursor c = conn->cursor();
      gone = !customer_row_exists(c, in.customer_id);
      // The message it was asked after went with a deletion of the user's: it would stand
      // under no question, and later prompts would read it.
      if (!gone && in.follows > 0) {
        c.execute(QStringLiteral("SELECT 1 FROM messages WHERE id = ? AND customer_id = ?"), {in.follows, in.customer_id});
        cut = !c.fetchone();
      }
      // A report of the company the user has since corrected is no profile of this customer.
      if (!gone && !cut && in.full_name) {
        // A missing name is read as empty text, so it matches an expected name that is empty too.
        c.execute(QStringLiteral("SELECT COALESCE(full_name,'') FROM customers WHERE id = ?"), {in.customer_id});
        const auto row = c.fetchone();
        renamed = row && (*row)[0].toString() != *in.full_name;
      }
    } catch (const std::exception& e) {
      // When the checks cannot be read nothing is written, and the failure goes back to the caller
      // in store_error.
      log_line(QStringLiteral("[AI生成落库失败] ") + error_text(e));
      AnswerStoreResult r;
      r.msg_to_save = in.msg_to_save;
      r.store_error = user_failure_text(e);
      return r;
    }
    if (gone) {
      log_line(QStringLiteral("[AI生成落库跳过] 客户 id=%1 已删除，这次回答不再写入").arg(in.customer_id));
      AnswerStoreResult r;
      r.msg_to_save = in.msg_to_save;
      r.whole = answer_end_mark(in.answer).isEmpty();
      return r;
    }
    // Unlike the deleted customer above, this customer still exists, so the result says the answer
    // was dropped and, after a rename, which name it was written for.
    if (cut || renamed) {
      log_line(cut ? QStringLiteral("[AI生成落库跳过] 客户 id=%1 这次回答所答的消息已删除，不再写入").arg(in.customer_id)
                   : QStringLiteral("[AI生成落库跳过] 客户 id=%1 的公司全称已手动修改（原「%2」），这份报告不再写入")
                         .arg(in.customer_id)
                         .arg(*in.full_name));
      AnswerStoreResult r;
      r.msg_to_save = in.msg_to_save;
      r.whole = false;
      r.dropped = true;
      if (renamed) r.renamed_from = *in.full_name;
      return r;
    }
  }
  // A marked answer returns from this branch, so neither the profile intake nor the facts step
  // sees it.
  if (const QString mark = answer_end_mark(in.answer); !mark.isEmpty()) {
    // Cleaned without its mark (a cut may fall inside code the cleaning removes), then
    // marked again.
    const QString body = answer_before_end_mark(in.answer);
    const QString cleaned = in.is_quick_mode ? _clean_quick_mode_output(body) : _finish_report_text(body);
    // When the cleaning leaves nothing, the mark alone becomes the message, so the chat still
    // shows how the answer ended.
    AnswerStoreResult r = _save_ai_finished_to_db(in, cleaned.isEmpty() ? mark : cleaned + QStringLiteral("\n\n") + mark);
    r.whole = false;
    return r;
  }
  // A quick reply is stored just as the caller passed it; only a report has this text replaced
  // below.
  QString msg = in.msg_to_save;
  bool marked = false, report = false;
  if (!in.is_quick_mode) {
    // Has to come before the cleaning, which cuts out the profile JSON; what is cleaned is the
    // text the intake hands back.
    const ProfileIntakeResult intake = run_profile_intake(in.answer, in.customer_id, in.now, in.search_text);
    marked = intake.radar_marked;
    report = intake.report;
    msg = _finish_report_text(intake.text);
  }
  AnswerStoreResult r = _save_ai_finished_to_db(in, msg);
  r.intake_marked = marked;
  r.report = report;
  _record_report_facts_safe(in.customer_id, in.answer);
  return r;
}

qint64 newest_message_id(qint64 cid) {
  ReadLease lease;
  auto c = lease.cursor();
  // MAX over no rows still yields one row holding null, which becomes 0 for a customer without
  // messages.
  c.execute(QStringLiteral("SELECT MAX(id) FROM messages WHERE customer_id = ?"), {cid});
  const auto row = c.fetchone();
  return row && !(*row)[0].isNull() ? (*row)[0].toLongLong() : 0;
}

}  // namespace vm
