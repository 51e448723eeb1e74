/*
 * Works on a segment by cutting it into pieces that keep their terminators, keeping, changing or
 * dropping each piece and joining the rest. `_selfcheck_apply_rewrite` drives a repair:
 * `_rewrite_segment` chooses its steps from keywords found in the problem texts, then phone and
 * WeChat bodies go through `_clean_voice_body`. The first line of a segment counts as its heading
 * and stays out of the body steps. Empty text is the sign of failure between the two, and the
 * caller then gets the old segment back.
 */
#include "chat/segment_rewrite.h"

#include <QRegularExpression>
#include <algorithm>
#include <exception>
#include <vector>

#include "chat/gestalt_ratio.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "transcript/chat_normalize.h"

namespace vm {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

// The text cut after every character of `ends`; each piece keeps its terminator and the
// pieces joined give the text back.
QStringList split_after(const QString& text, const QString& ends) {
  QStringList out;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (ends.contains(text.at(i))) {
      out.append(text.mid(start, i + 1 - start));
      start = i + 1;
    }
  }
  if (start < text.size()) out.append(text.mid(start));
  return out;
}

bool contains_any(const QString& text, const QStringList& words) {
  for (const QString& w : words)
    if (text.contains(w)) return true;
  return false;
}

const QStringList& deadline_words() {
  static const QStringList w = {u("开幕"), u("开展"), u("闭展"), u("截单"), u("截止"),
                                u("签证"), u("特装"), u("审批"), u("报名"), u("死线")};
  return w;
}

// A day word directly followed by its time: a part of the day, an hour, or both. 下 alone
// (下午, 看下, 一下) is no day word; 下周三 is one.
const QRegularExpression& time_point_re() {
  // At least a part of the day or an hour must follow the day word: 明天 alone does not match,
  // 明天上午十点半 matches as a whole.
  static const QRegularExpression re = uregex(
      u("(今天|明天|后天|下周[一二三四五六日]|周[一二三四五六日]|下[一二三四五六日])"
        "(?:\\s*(?:上午|下午|晚上)(?:\\s*(?:\\d{1,2}|[一二三四五六七八九十]{1,2})\\s*点(?:半|\\s*(?:\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*分)?)?"
        "|\\s*(?:\\d{1,2}|[一二三四五六七八九十]{1,2})\\s*点(?:半|\\s*(?:\\d{1,2}|[一二三四五六七八九十]{1,3})\\s*分)?)"));
  return re;
}

// The invented visit of the drop. Its day words include 这两天, the softening's own word,
// so a visit stays recognisable after its time point was softened.
const QRegularExpression& travel_re() {
  // The first shape is day, then 在, 到 or 去, then a place; the second is day, then a visiting verb.
  // The gaps exclude 。, ； and LF, so day and visit must share a sentence. Bare 下 is admitted, so
  // 下周, left by softening, still counts as a day.
  static const QRegularExpression re =
      uregex(u("(今天|明天|后天|这两天|周[一二三四五六日]|下[一二三四五六日]?)[^。；\\n]{0,12}(在|到|去)[^。；\\n]{0,10}"
               "(附近|楼下|旁边|园区|厂房)|(今天|明天|后天|这两天|周[一二三四五六日]|下[一二三四五六日]?)[^。；\\n]{0,8}"
               "(登门|上门|过来|见面|详谈|碰|拜访)"));
  return re;
}

const QRegularExpression& white_run_re() {
  static const QRegularExpression re = uregex(QStringLiteral("\\s+"));
  return re;
}

const QStringList& script_labels() {
  static const QStringList l = {u("电话实战脚本"), u("电话脚本"), u("微信推送文案"), u("微信文案")};
  return l;
}

const QStringList& evidence_words() {
  static const QStringList w = {u("有据"), u("推演"), u("未获取")};
  return w;
}

// Keeps only what follows the last occurrence of each script label (in order); a label
// at the very start stays.
QString cut_after_labels(QString body) {
  static const QString lead = u("：: \n");
  for (const QString& label : script_labels()) {
    // Position 0 and not found (-1) both leave the body alone. For 说明, LF, 微信文案：您好 the label
    // starts at 3, the colon at 7 is skipped and 您好 remains.
    const qsizetype pos = body.lastIndexOf(label);
    if (pos > 0) {
      qsizetype k = pos + label.size();
      while (k < body.size() && lead.contains(body.at(k))) ++k;
      body = body.mid(k);
    }
  }
  return body;
}

QString drop_annotation_lines(const QString& body) {
  QStringList kept;
  for (const QString& line : chat_split_lines(body))
    if (!py_strip(line).startsWith(QChar(u'※'))) kept << line;
  return kept.join(QLatin1Char('\n'));
}

}  // namespace

QString _dedupe_sentences(const QString& text) {
  QString out;
  std::vector<GestaltSecond> seen;
  for (const QString& piece : split_after(text, u("。！？!?；;\n"))) {
    QString key = piece;
    key.remove(white_run_re());
    const std::vector<char32_t> cps = code_points(key);
    // The terminator counts towards the 8, and a short piece is not remembered either, so a
    // repeated 好的！ stays each time.
    if (cps.size() < 8) {
      out += piece;
      continue;
    }
    std::vector<char32_t> sorted = cps;
    std::sort(sorted.begin(), sorted.end());
    bool dup = false;
    for (const GestaltSecond& s : seen) {
      // The shared characters bound the ratio from above: most pairs end there.
      if (s.quick_ratio(sorted) > 0.85 && s.ratio(cps) > 0.85) {
        dup = true;
        break;
      }
    }
    if (dup) continue;
    out += piece;
    // Only kept sentences are remembered, so a later one is measured against text still in the
    // output.
    seen.emplace_back(key);
  }
  return out;
}

QString _soften_time_points(const QString& text) {
  QString out;
  for (const QString& piece : split_after(text, u("。；\n"))) {
    if (contains_any(piece, deadline_words()) || !time_point_re().match(piece).hasMatch()) {
      out += piece;
      continue;
    }
    QString soft;
    qsizetype last = 0;
    auto it = time_point_re().globalMatch(piece);
    while (it.hasNext()) {
      const QRegularExpressionMatch m = it.next();
      const QString day = m.captured(1);
      soft += piece.mid(last, m.capturedStart() - last);
      // 下周三下午 and 周三下午 both become 下周, 今天下午3点 becomes 今天, 明天上午十点 becomes 这两天. The 周 test comes
      // first because 下周三 would otherwise fall through to 这两天.
      soft += day.contains(QChar(u'周')) ? u("下周") : day.startsWith(u("今天")) ? u("今天") : u("这两天");
      last = m.capturedEnd();
    }
    soft += piece.mid(last);
    out += soft;
  }
  return out;
}

QString _soften_and_drop_travel(const QString& text) {
  QString kept;
  // LF ends no piece here, so lines without 。 or ； between them are judged, and dropped, together.
  // Deadline words do not protect a visit; they matter only in the softening that follows.
  for (const QString& piece : split_after(text, u("。；"))) {
    if (py_strip(piece).isEmpty() || travel_re().match(piece).hasMatch()) continue;
    kept += piece;
  }
  return _soften_time_points(kept);
}

QString _trim_to_limit(const QString& body, int limit) {
  if (cp_len(body) <= limit) return body;
  QString acc;
  qsizetype acc_len = 0;
  for (const QString& piece : split_after(body, u("。！？!?；\n"))) {
    const qsizetype n = cp_len(piece);
    // Stops at the first piece that does not fit and never picks a shorter later one: with limit
    // 120, pieces of 70, 40 and 30 give 110 characters.
    if (acc_len + n > limit) break;
    acc += piece;
    acc_len += n;
  }
  const QString stripped = py_strip(acc);
  // Nothing fitted, or only white space did: the first `limit` characters are taken instead,
  // wherever that cut falls.
  return stripped.isEmpty() ? cp_left(body, limit) : stripped;
}

QString _clean_voice_body(const QString& body) {
  if (py_strip(body).isEmpty()) return body;
  try {
    static const QRegularExpression emoji =
        uregex(QStringLiteral("[\\x{1F300}-\\x{1FAFF}\\x{2600}-\\x{27BF}\\x{FE0F}]"));
    static const QRegularExpression blank_runs(QStringLiteral("\\n{3,}"));
    QString t = drop_annotation_lines(cut_after_labels(body));
    // Emoji go before the blank runs are squeezed, because a line holding only an emoji turns into
    // an empty one.
    t.remove(emoji);
    t.remove(QStringLiteral("**"));
    t.replace(blank_runs, QStringLiteral("\n\n"));
    return py_strip(t);
  } catch (const std::exception& e) {
    log_line(u("[话术清洗失败] ") + error_text(e));
    return body;
  }
}

QString _rewrite_segment(const QString& title, const QString& seg, const QStringList& problems) {
  try {
    const QStringList lines = chat_split_lines(seg);
    const QString head = lines.isEmpty() ? QString() : lines.first();
    QString body = lines.size() < 2 ? QString() : lines.mid(1).join(QLatin1Char('\n'));
    const QString line = problems.join(QLatin1Char(' '));
    if (line.contains(u("时间")) || line.contains(u("行程"))) {
      // If every sentence was a visit, the candidate is empty and the body stays as it was, so
      // this step alone cannot wipe a segment.
      const QString candidate = py_strip(_soften_and_drop_travel(body));
      if (!candidate.isEmpty()) body = candidate;
    }
    // Annotations go first here, so a script label inside a ※ line cannot decide where the cut
    // falls.
    body = cut_after_labels(drop_annotation_lines(body));
    // The limit depends on the title, not on the number named in the problem: 240 with 📱, else
    // 120.
    if (line.contains(u("字数")) || line.contains(QStringLiteral("140")) || line.contains(QStringLiteral("240")))
      body = _trim_to_limit(body, title.contains(u("📱")) ? 240 : 120);
    if (line.contains(u("标记")) && !contains_any(body, evidence_words())) body = u("【推演】") + py_lstrip(body);
    body = py_strip(body);
    if (body.isEmpty()) return {};
    return head.isEmpty() ? body : py_strip(head + QLatin1Char('\n') + body);
  } catch (const std::exception& e) {
    log_line(u("[自检本地修正失败] ") + error_text(e));
    return {};
  }
}

std::pair<QString, bool> _selfcheck_apply_rewrite(const QString& title, const QString& seg,
                                                  const QStringList& problems) {
  QString fixed = _rewrite_segment(title, seg, problems);
  if (fixed.isEmpty()) return {seg, false};
  try {
    // The rewrite is split again so that the heading keeps its emoji and asterisks while the body
    // below is cleaned.
    const QStringList lines = chat_split_lines(fixed);
    const QString head = lines.isEmpty() ? QString() : lines.first();
    QString body = lines.mid(1).join(QLatin1Char('\n'));
    if (title.contains(u("📱")) || title.contains(u("📞"))) body = _clean_voice_body(body);
    fixed = head.isEmpty() ? py_strip(body) : py_strip(head + QLatin1Char('\n') + body);
  } catch (const std::exception& e) {
    log_line(u("[重写清洗跳过] ") + error_text(e));
  }
  if (fixed.isEmpty()) return {seg, false};
  return {fixed, true};
}

}  // namespace vm
