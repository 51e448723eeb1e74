/*
 * Cuts a finished answer at its module headings, checks each segment and puts the pieces back
 * together. The basic pass hands its corrected text and body to the phone pass, and the problems
 * of both are joined. A segment with problems then goes to the rewrite step, until two rewrites
 * have been applied. The problems go to the log, while the returned text carries the corrections.
 * On a standard exception the original answer is returned whole, not a half-checked one.
 */
#include "chat/report_self_check.h"

#include <QRegularExpression>
#include <exception>

#include "chat/gestalt_ratio.h"
#include "chat/segment_rewrite.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/dictionaries.h"
#include "records/product_families.h"

namespace vm {
namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

bool contains_any(const QString& text, const QStringList& words) {
  for (const QString& w : words)
    if (text.contains(w)) return true;
  return false;
}

// The sentence is 26 code points long and itself holds action phrases such as 发您 and 确认, so a
// script closed with it passes _phone_has_action.
const QString& closing_sentence() {
  static const QString s = u("资料我先发您，您看完回我一句；时间我确认后再跟您定。");
  return s;
}

// The segment text without its first line, stripped (a text without a line break keeps it).
QString segment_body(const QString& seg) {
  const qsizetype nl = seg.indexOf(QLatin1Char('\n'));
  return py_strip(nl < 0 ? seg : seg.mid(nl + 1));
}

// The body replaced where it stands: below the heading line, never inside it. A body the
// earlier fixes changed is not found, and the segment stays as it is.
QString replace_body(const QString& seg, const QString& old_body, const QString& new_body) {
  if (old_body.isEmpty()) return seg;
  const qsizetype nl = seg.indexOf(QLatin1Char('\n'));
  const qsizetype from = nl < 0 ? 0 : nl + 1;
  const qsizetype at = seg.indexOf(old_body, from);
  if (at < 0) return seg;
  return seg.left(at) + new_body + seg.mid(at + old_body.size());
}

// A fixed segment that lost the line end of the one it replaces (a rewrite ends at its
// last sentence) gets it back, so the next heading still starts a line; one that kept its
// own line breaks (a removed clause leaves its blank line) stays as it is.
QString keep_line_end(const QString& original, const QString& now) {
  // The tail is the whitespace that ends the original. If X。 with two line ends is replaced by Y。,
  // the result is Y。 with two line ends. A last segment without trailing whitespace has an empty
  // tail and needs nothing added.
  const QString tail = original.mid(py_rstrip(original).size());
  if (now.endsWith(tail)) return now;
  return py_rstrip(now) + tail;
}

// Serves the log line only: ### 📞 电话 is listed as 📞 电话.
QString issue_title(const QString& title) {
  qsizetype k = 0;
  while (k < title.size() && (title.at(k) == QLatin1Char('#') || title.at(k) == QLatin1Char(' '))) ++k;
  return py_strip(title.mid(k));
}

}  // namespace

std::optional<SelfCheckSplit> _selfcheck_split_segments(const QString& answer) {
  // The JSON object is split off first, so the checks and rewrites cannot touch it. It has to
  // reach the end of the answer; an object with prose behind it stays in the body.
  static const QRegularExpression tail_re = uregex(QStringLiteral("\\{\\s*\"main_product\"[\\s\\S]*\\}\\s*\\z"));
  // A heading line starts with one of these marks, with or without ### before it, so a mark in the
  // middle of a sentence does not open a segment.
  static const QRegularExpression heading_re = uregex(
      u("(?m)^(?:###\\s*)?(📌|👤|📊|\\x{1F6E1}\\x{FE0F}|📱|📞|⚓|📸|澜帆|🎯|💬)[^\\n]*$"));
  SelfCheckSplit out;
  QString body = answer;
  const QRegularExpressionMatch tail = tail_re.match(answer);
  if (tail.hasMatch()) {
    body = answer.left(tail.capturedStart());
    out.json_tail = answer.mid(tail.capturedStart());
  }
  std::vector<std::pair<qsizetype, QString>> heads;
  auto it = heading_re.globalMatch(body);
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    heads.emplace_back(m.capturedStart(), py_strip(m.captured(0)));
  }
  if (heads.size() < 3) return std::nullopt;
  // Headings at 10, 50 and 90 in a body of 120 give the head 0 to 9 and the segments 10 to 49, 50
  // to 89 and 90 to 119, so no character falls between two pieces.
  out.head = body.left(heads.front().first);
  for (std::size_t k = 0; k < heads.size(); ++k) {
    const qsizetype end = k + 1 < heads.size() ? heads[k + 1].first : body.size();
    out.segments.push_back({heads[k].second, body.mid(heads[k].first, end - heads[k].first)});
  }
  return out;
}

QString _selfcheck_wechat_text(const std::vector<ReportSegment>& segments) {
  QString text;
  for (const ReportSegment& s : segments)
    if (s.title.contains(u("微信"))) text = segment_body(s.text);
  return text;
}

SegmentCheck _selfcheck_basic_problems(const QString& title, const QString& seg_in) {
  // Matches one clause around 清真 together with its closing mark: CE证书；需清真认证；RoHS。 becomes
  // CE证书；RoHS。
  static const QRegularExpression halal = uregex(u("[^。；\\n]*清真[^。；\\n]*[。；]?"));
  static const QStringList exempt = {u("密令"), u("剧本"), u("微信"), u("电话"), u("视觉")};
  static const QStringList tags = {u("有据"), u("推演"), u("未获取")};
  SegmentCheck r;
  r.seg = seg_in;
  // The dedupe comes first so that the body, and with it the length checks, is measured without
  // the repeats.
  if (title.contains(u("📱")) || title.contains(u("📞"))) {
    const QString deduped = _dedupe_sentences(r.seg);
    if (deduped != r.seg) {
      r.seg = deduped;
      r.problems << u("重复段落已去重");
    }
  }
  // The body is taken after the dedupe but before the product-line cap and the clause removal,
  // which change seg alone.
  r.body = segment_body(r.seg);
  if (r.seg.contains(u("产品线"))) {
    // The count is the number of items found, not kept, so seven items are noted as 7→5. A shorter
    // list whose names were merged changes without a note.
    const auto [capped, count] = _cap_product_line(r.seg, 5);
    r.seg = capped;
    if (count > 5) r.problems << u("产品线超过5个已截断（") + QString::number(count) + u("→5）");
  }
  if (title.contains(u("合规")) && (r.seg.contains(u("清真")) || r.seg.contains(u("食品认证")))) {
    r.seg.remove(halal);
    r.problems << u("合规含不相关项已剔除");
  }
  // Looks at the text as the fixes above left it. Modules whose title holds an exempt word need no
  // evidence tag.
  if (!contains_any(title, exempt) && !contains_any(r.seg, tags)) r.problems << u("缺少【有据/推演/未获取】标记");
  // Counts code points of the body without its heading; exactly 240 still passes.
  if (title.contains(u("📱")) && cp_len(r.body) > 240) r.problems << u("微信文案超过240字");
  return r;
}

SegmentCheck _selfcheck_phone_problems(const QString& title, const QString& seg, const QString& body,
                                       const QString& wechat) {
  // The first pattern wants a day word, then 在, 到 or 去, then a place close behind, as in 周三我在园区附近.
  // The second wants a day word and a meeting word, as in 明天上午见面.
  static const QRegularExpression travel1 = uregex(
      u("(周[一二三四五六日]|今天|明天|后天|下[一二三四五六日]?)[^\\n]{0,6}(在|到|去)[^\\n]{0,10}(附近|楼下|旁边|园区|厂房)"));
  static const QRegularExpression travel2 =
      uregex(u("(周[一二三四五六日]|下[一二三四五六日]?|今天|明天|后天)[^\\n]{0,6}(见面|详谈|碰|约|过来|上门|登门)"));
  SegmentCheck r{seg, {}, body};
  if (!title.contains(u("📞"))) return r;
  if (cp_len(r.body) > 140) r.problems << u("电话脚本超过140字");
  if (!wechat.isEmpty()) {
    // Likeness is one check among several, so a failure in it is dropped and the others still run.
    try {
      if (gestalt_ratio(wechat, r.body) > 0.72) r.problems << u("电话脚本与微信高度雷同");
    } catch (...) {
    }
  }
  // Tested before the softening below, which may change the time wording these patterns look for.
  // It notes the problem and leaves the text alone.
  if (travel1.match(r.body).hasMatch() || travel2.match(r.body).hasMatch())
    r.problems << u("虚构了销售本人行程或时间承诺");
  const QString soft = _soften_time_points(r.body);
  if (soft != r.body) {
    // Segment and body change together, because the closing step below searches the segment for
    // the current body.
    r.seg = replace_body(r.seg, r.body, soft);
    r.body = soft;
    r.problems << u("含具体时间点，已软化为模糊时间");
  }
  if (!py_strip(r.body).isEmpty() && !_phone_has_action(r.body)) {
    // The kept text is trimmed to 94 to leave room for the closing sentence: 94 + 26 = 120, within
    // the 140 checked above.
    const QString closed = _trim_to_limit(r.body, 94) + closing_sentence();
    r.seg = replace_body(r.seg, r.body, closed);
    r.body = closed;
    r.problems << u("电话缺明确动作，已补安全收尾");
  }
  return r;
}

bool _phone_has_action(const QString& body) {
  // These are matched as plain substrings, so a bare noun such as 资料 or 报价 anywhere in the script
  // counts as an action.
  static const QStringList actions = {
      u("发您"),   u("发一份"), u("发个"),   u("发资料"), u("发清单"), u("发报价"),   u("报价"),   u("资料"),
      u("清单"),   u("方案"),   u("加微信"), u("加个微信"), u("留个微信"), u("扫个码"), u("回我"),   u("回一句"),
      u("回个话"), u("给我回"), u("确认"),   u("定个时间"), u("定时间"), u("约个时间"), u("约一下"), u("约见"),
      u("见一面"), u("见个面"), u("碰一下"), u("聊十分钟"), u("我安排"), u("我发")};
  return contains_any(body, actions);
}

std::pair<QString, int> _cap_product_line(const QString& seg, int keep, const std::optional<ojson>& families) {
  try {
    static const QRegularExpression label_re = uregex(u("(产品线\\s*\\**\\s*[：:]?\\s*)([^\\n]+)"));
    static const QRegularExpression tag_re = uregex(u("【[^】\\n]{0,80}(?:有据|推演|未获取)[^】\\n]{0,80}】"));
    static const QRegularExpression sep_re(u("[、，,]"));
    // Loading happens inside the try, so a table that cannot be loaded also leaves the segment
    // unchanged with a count of 0.
    const ojson table = families ? *families : load_product_families(current_industry());
    const QRegularExpressionMatch m = label_re.match(seg);
    if (!m.hasMatch()) return {seg, 0};
    // An evidence tag on the line is no item: it keeps its place before or after the list.
    QString items = m.captured(2), prefix, suffix;
    const QRegularExpressionMatch tag = tag_re.match(items);
    if (tag.hasMatch()) {
      const QString before = items.left(tag.capturedStart());
      // A tag in front, as in 【有据】：A、B, becomes the prefix together with the colon and spaces
      // behind it, and A、B remain as the items.
      if (py_strip(before).isEmpty()) {
        qsizetype k = tag.capturedEnd();
        while (k < items.size() && (QStringLiteral("：: \t").contains(items.at(k)) || items.at(k) == QChar(0x3000))) ++k;
        prefix = items.left(k);
        items = items.mid(k);
      } else {
        const QString kept = py_rstrip(before);
        // In A、B【有据】、C the rest starts with a separator, which gives the items A、B、C and the
        // suffix 【有据】. In A、B【有据】 the items are A、B, and the suffix is everything from the tag on.
        const QString after = items.mid(tag.capturedEnd());
        static const QRegularExpression more_items = uregex(u("^\\s*[、，,]"));
        if (more_items.match(after).hasMatch()) {
          // Items go on after the tag: they count, and the tag stands after the list.
          suffix = tag.captured(0);
          items = kept + after;
        } else {
          suffix = items.mid(kept.size());
          items = kept;
        }
      }
    }
    QStringList raw;
    for (const QString& part : items.split(sep_re)) {
      const QString p = py_strip(part);
      if (!p.isEmpty()) raw << p;
    }
    const QStringList merged = merge_product_items(items, keep, table);
    if (merged.isEmpty()) return {seg, 0};
    // A list that merging did not change and that is within the limit keeps its own separators;
    // otherwise the names are joined again with 、.
    if (merged == raw && raw.size() <= keep) return {seg, 0};
    QString out = seg;
    // The replacement applies to every place in the segment where exactly this matched text
    // stands.
    out.replace(m.captured(0), m.captured(1) + prefix + merged.join(u("、")) + suffix);
    return {out, int(raw.size())};
  } catch (...) {
    return {seg, 0};
  }
}

QString _self_check_report(const QString& answer) { return _self_check_report_with(answer, SelfCheckSteps{}); }

QString _self_check_report_with(const QString& answer, const SelfCheckSteps& steps) {
  if (answer.isEmpty()) return answer;
  try {
    const std::optional<SelfCheckSplit> split = _selfcheck_split_segments(answer);
    if (!split) return answer;
    // Read before the loop from the segments as they were cut, so the phone check has it wherever
    // the WeChat segment stands.
    const QString wechat = _selfcheck_wechat_text(split->segments);
    QStringList issues;
    int rewrote = 0;
    QString out = split->head;
    for (const ReportSegment& s : split->segments) {
      const SegmentCheck basic = steps.basic(s.title, s.text);
      const SegmentCheck phone = steps.phone(s.title, basic.seg, basic.body, wechat);
      QString text = phone.seg;
      QStringList problems = basic.problems + phone.problems;
      if (!problems.isEmpty()) {
        // Only applied rewrites count towards the two. A faulty segment after that keeps the
        // corrections of the two passes and is still listed in the log.
        if (rewrote < 2) {
          const auto [fixed, applied] = _selfcheck_apply_rewrite(s.title, text, problems);
          text = fixed;
          if (applied) {
            ++rewrote;
            problems << u("已本地修正");
          }
        }
        issues << issue_title(s.title) + u("：") + problems.join(u("；"));
      }
      out += keep_line_end(s.text, text);
    }
    if (!issues.isEmpty())
      log_line(u("[出稿自检] 本地修正 ") + QString::number(rewrote) + u(" 段；问题：") + issues.join(u(" ｜ ")));
    return out + split->json_tail;
  } catch (const std::exception& e) {
    log_line(u("[出稿自检异常] ") + error_text(e));
    return answer;
  }
}

}  // namespace vm
