/*
 * Turns a customer's database rows into a timeline and a situation card. _fetch_timeline_data
 * reads everything into one TimelineData; _process_timeline_events cleans the texts and merges the
 * sources into one list, newest first. day_groups and the building row depend on that order,
 * because they look at neighbours and at the last element. The card takes a second path from the
 * same data, through build_situation_inputs to _card_lines. Database text stays plain on both
 * paths until the HTML builders escape it, so a new builder has to escape what it inserts.
 */
#include "customers/timeline.h"

#include <algorithm>
#include <cstdlib>
#include <exception>

#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "exhibitions/phases.h"
#include "records/customer_rules.h"
#include "records/customer_temperature.h"

namespace vm {

namespace {

const QString kIdeoSpace = QStringLiteral("\u3000");

// An SQL NULL becomes a null QString, for which isEmpty() is true as well, so later code needs a
// single check for both.
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// The code-point position of a UTF-16 index.
qsizetype cp_pos(const QString& s, qsizetype utf16_index) { return cp_len(s.left(utf16_index)); }

// Removes every `open` ... `close` span, left to right, without overlap.
void remove_spans(QString& s, const QString& open, const QString& close) {
  // `copied` marks the end of the last span removed. With "```" as both marks, "a```b```c" has its
  // opening at 1 and its end at 5; copying resumes at 8 and "ac" is left.
  QString out;
  qsizetype copied = 0;
  qsizetype from = 0;
  while (true) {
    const qsizetype i = s.indexOf(open, from);
    if (i < 0) break;
    // The search starts behind the opening mark, otherwise a mark that serves as both opening and
    // end would match itself.
    const qsizetype j = s.indexOf(close, i + open.size());
    if (j < 0) break;  // no later opening can find an end either
    out += QStringView(s).mid(copied, i - copied);
    copied = from = j + close.size();
  }
  // Nothing was removed, so `s` stays as it is. Text after an unclosed opening is kept too.
  if (copied == 0) return;
  out += QStringView(s).mid(copied);
  s = out;
}

// Removes each data object that holds the key "main_product": from the "{" that opens
// the object around the key through the next "}" after it. A brace earlier in the text
// that does not enclose the key stays, with the text after it.
void remove_profile_objects(QString& s) {
  static const QString key = QStringLiteral("\"main_product\"");
  QString out;
  qsizetype copied = 0, from = 0, floor = 0;
  while (true) {
    const qsizetype k = s.indexOf(key, from);
    if (k < 0) break;
    qsizetype open = -1;
    int depth = 0;
    // Walks back from the key and skips objects already closed before it. In
    // {"a":{},"main_product":1} the inner "}" raises the depth to 1 and its "{" lowers it to 0, so
    // the outer "{" is the one taken. `floor` keeps the walk out of text already removed or
    // searched, so no character is walked over twice.
    for (qsizetype i = k - 1; i >= floor; --i) {
      const QChar c = s[i];
      if (c == QLatin1Char('}')) {
        ++depth;
      } else if (c == QLatin1Char('{')) {
        if (depth == 0) {
          open = i;
          break;
        }
        --depth;
      }
    }
    from = k + key.size();
    if (open < 0) {
      // A later key's object cannot open before this key either.
      floor = k;
      continue;
    }
    const qsizetype close = s.indexOf(QLatin1Char('}'), from);
    // With no "}" behind this key there is none behind a later key either, so the search can end
    // here.
    if (close < 0) break;
    out += QStringView(s).mid(copied, open - copied);
    copied = from = floor = close + 1;
  }
  if (copied == 0) return;
  out += QStringView(s).mid(copied);
  s = out;
}

// The number of evidence marks "【…有据…】".
int count_evidence_marks(const QString& s) {
  static const QString mark = QStringLiteral("有据");
  int n = 0;
  qsizetype from = 0;
  while (true) {
    const qsizetype i = s.indexOf(QStringLiteral("【"), from);
    if (i < 0) break;
    const qsizetype j = s.indexOf(QStringLiteral("】"), i + 1);
    if (j < 0) break;
    // Every opening before j shares this end; only the first can match.
    if (QStringView(s).mid(i + 1, j - i - 1).contains(mark)) ++n;
    // Going on behind the closing bracket counts a pair once, however often the mark stands in it.
    from = j + 1;
  }
  return n;
}

}  // namespace

TimelineData _fetch_timeline_data(const CustomerId& cid, const ConnectionSource& connect) {
  // Declared outside the try block so that the connection is also closed after a failed query. It
  // stays null when connect() itself throws, hence the check before close().
  PooledConnectionPtr conn;
  TimelineData d;
  try {
    conn = connect();
    // Without an id a NULL is bound. In SQL a comparison with NULL is not true for any row, so the
    // queries then find nothing and the result is empty rather than an error.
    const QVariant id = cid ? QVariant(*cid) : QVariant();
    DbCursor cur = conn->cursor();
    cur.execute(QStringLiteral("SELECT created_at, history_summary, status, last_interaction, COALESCE(temperature,''), "
                               "COALESCE(chat_digest,''), COALESCE(exhibition_ids,'') FROM customers WHERE id = ?"),
                {id});
    if (const std::optional<DbRow> row = cur.fetchone()) {
      d.created_at = text_of((*row)[0]);
      d.history_summary = text_of((*row)[1]);
      d.c_status = text_of((*row)[2]);
      d.c_last_int = text_of((*row)[3]);
      d.c_temp = text_of((*row)[4]);
      d.c_digest = text_of((*row)[5]);
      d.c_exids = text_of((*row)[6]);
    } else {
      d.created_at = d.history_summary = d.c_status = d.c_last_int = d.c_temp = d.c_digest = d.c_exids = QStringLiteral("");
    }
    // Descending ids make the limit pick the latest 15 messages; the reversal puts these back into
    // ascending order. That order survives among messages with equal times, because the later sort
    // is stable.
    cur.execute(QStringLiteral("SELECT role, content, created_at FROM messages WHERE customer_id = ? ORDER BY id DESC LIMIT 15"), {id});
    for (const DbRow& r : cur.fetchall()) d.msgs.push_back({text_of(r[0]), text_of(r[1]), text_of(r[2])});
    std::reverse(d.msgs.begin(), d.msgs.end());
    cur.execute(QStringLiteral("SELECT ci.intel_date, di.content, di.tags FROM customer_intel ci JOIN daily_intel di ON ci.intel_id = di.id "
                               "WHERE ci.customer_id = ? ORDER BY ci.id DESC LIMIT 20"),
                {id});
    for (const DbRow& r : cur.fetchall()) d.intels.push_back({text_of(r[0]), text_of(r[1]), text_of(r[2])});
    // This list stays newest first: build_situation_inputs takes its front as the last saying
    // sent.
    cur.execute(QStringLiteral("SELECT sent_at, saying FROM ammo_usage WHERE customer_id = ? ORDER BY sent_at DESC LIMIT 10"), {id});
    for (const DbRow& r : cur.fetchall()) d.ammos.push_back({text_of(r[0]), text_of(r[1])});
    cur.execute(QStringLiteral("SELECT event_type, content, created_at FROM customer_events WHERE customer_id = ? ORDER BY id DESC LIMIT 30"), {id});
    for (const DbRow& r : cur.fetchall()) d.evs.push_back({text_of(r[0]), text_of(r[1]), text_of(r[2])});
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[时间轴查库异常] ") + error_text(e));
    // Drops whatever was read before the error, so that half a timeline is not taken for a whole
    // one. The caller gets no exception, just empty data with a default status.
    d = TimelineData{};
    d.c_status = QStringLiteral("待破冰");
  }
  if (conn) conn->close();
  return d;
}

// Closed code fences go first, together with any profile object inside them, which leaves the
// brace search the objects standing in plain text. The result can be empty or blank;
// _process_timeline_events then drops the message.
QString clean_timeline_message(const QString& content) {
  QString s = content;
  s.remove(QStringLiteral("(⚠️ 界面已为您自动拦截无效代码)"));
  remove_spans(s, QStringLiteral("```"), QStringLiteral("```"));
  remove_profile_objects(s);
  remove_spans(s, QStringLiteral("<details"), QStringLiteral("</details>"));
  return s;
}

// Returns the text under the push heading: "📱 微信推送\n\nHi\n### x" gives "Hi". No value means that
// no heading or no end was found, and the caller falls back to the start of the message; an empty
// string means that the heading was found with nothing under it.
std::optional<QString> extract_push_text(const QString& s) {
  static const QString phone = QStringLiteral("📱");
  static const QString push = QStringLiteral("微信推送");
  const qsizetype n = s.size();
  const QStringView v(s);
  auto run_end = [&](qsizetype p) {
    while (p < n && s[p] == QLatin1Char('\n')) ++p;
    return p;
  };
  // After a run of line breaks: the end, the next heading, a phone script or a remark.
  auto ends_push = [&](qsizetype q) {
    // The end of the text counts as an end only behind a line break, since this test runs on
    // positions that follow a run of breaks.
    if (q >= n) return true;
    const QStringView rest = v.mid(q);
    return rest.startsWith(u"###") || rest.startsWith(u"📞") || rest.startsWith(u"电话实战脚本") || rest.startsWith(u"**老舵手");
  };
  qsizetype from = 0;
  while (true) {
    const qsizetype m = s.indexOf(phone, from);
    if (m < 0) return std::nullopt;
    // The size is added rather than 1, because the phone sign lies outside the BMP and takes two
    // UTF-16 units.
    qsizetype h = m + phone.size();
    while (h < n && is_py_space(s[h].unicode())) ++h;
    if (!v.mid(h).startsWith(push)) {
      from = m + phone.size();
      continue;
    }
    h += push.size();
    // The heading line ends at the first line break; the push text starts after its run.
    const qsizetype e = s.indexOf(QLatin1Char('\n'), h);
    if (e < 0) return std::nullopt;
    const qsizetype q = run_end(e);
    // Goes from one run of line breaks to the next and tests what follows the run. A blank line
    // inside the script therefore does not end it, and the result stops before the first break of
    // the closing run.
    for (qsizetype p = s.indexOf(QLatin1Char('\n'), q); p >= 0; p = s.indexOf(QLatin1Char('\n'), run_end(p))) {
      if (ends_push(run_end(p))) return s.mid(q, p - q);
    }
    // The text may also end inside the heading's own run of line breaks.
    if (q - e >= 2 && ends_push(q)) return QStringLiteral("");
    // A later heading lies after this one's search and finds no end either.
    return std::nullopt;
  }
}

// Shortens to `n` code points, preferably at a separator in the second half of the cut. With n =
// 20, a last "、" at position 12 passes (12 >= 10) and 12 characters plus "…" are returned; at
// position 5 it would lose too much, and the next separator is tried. The order of the list
// decides, not which separator lies furthest right. The ellipsis comes on top of `n`.
QString _clip_sum(const QString& s, int n) {
  const QString t = py_strip(s);
  if (cp_len(t) <= n) return t;
  const QString cut = cp_left(t, n);
  static const QStringList separators = {QStringLiteral("、"), QStringLiteral("，"), QStringLiteral("（"),
                                         QStringLiteral("("), QStringLiteral("；"), QStringLiteral("·")};
  for (const QString& sep : separators) {
    const qsizetype at = cut.lastIndexOf(sep);
    // lastIndexOf gives a UTF-16 index while `n` counts code points, so the index is converted for
    // the comparison but used unconverted for the cut.
    if (at >= 0 && cp_pos(cut, at) >= n / 2) return cut.left(at) + QStringLiteral("…");
  }
  return cut + QStringLiteral("…");
}

// Condenses a report into one line and leaves out each part not found: "全称：甲公司\n产品线：灯具" gives
// "已生成建档报告｜主体：甲公司｜主营：灯具". Since \s* also crosses line breaks, a value standing on the line below
// its label is found too.
QString report_summary(const QString& text) {
  static const QRegularExpression full_name = uregex(QStringLiteral("全称[：:]\\s*([^\\n]+)"));
  static const QRegularExpression product_line = uregex(QStringLiteral("产品线[：:]\\s*([^\\n]+)"));
  static const QRegularExpression attack = uregex(QStringLiteral("【主攻点】\\s*([^\\n]+)"));
  QString out = QStringLiteral("已生成建档报告");
  const QRegularExpressionMatch a = attack.match(text);
  const QRegularExpressionMatch f = full_name.match(text);
  const QRegularExpressionMatch p = product_line.match(text);
  if (a.hasMatch()) out += QStringLiteral("｜主攻点：") + _clip_sum(a.captured(1), 20);
  if (f.hasMatch()) out += QStringLiteral("｜主体：") + _clip_sum(f.captured(1), 30);
  if (p.hasMatch()) out += QStringLiteral("｜主营：") + _clip_sum(p.captured(1), 26);
  const int marks = count_evidence_marks(text);
  if (marks > 0) out += QStringLiteral("｜有据证据 ") + QString::number(marks) + QStringLiteral(" 处");
  return out;
}

// The sort key is compared as a string, which for times written year first is also their order in
// time. Undated events such as "近期" get the lowest key and land at the end of the list. A bare
// date sorts below the same date with a time, so it follows the timed events of its day.
QString _tkey(const TimelineEvent& ev) {
  static const QRegularExpression dated = uregex(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"));
  return dated.match(ev.time).hasMatch() ? ev.time : QStringLiteral("0000-00-00");
}

// Collects the events source by source, then sorts them. The order of collection matters, because
// it decides between events with equal keys.
std::vector<TimelineEvent> _process_timeline_events(const std::vector<TimelineMessage>& msgs,
                                                    const std::vector<TimelineIntel>& intels,
                                                    const QString& history_summary, const QString& created_at,
                                                    const std::vector<TimelineAmmo>& ammos,
                                                    const std::vector<TimelineCustomerEvent>& evs) {
  std::vector<TimelineEvent> out;
  // The 2 stands for the creation event and the summary, the two that do not come from a list.
  out.reserve(2 + msgs.size() + ammos.size() + intels.size() + evs.size());
  if (!created_at.isEmpty()) out.push_back({created_at, QStringLiteral("建档"), QStringLiteral("客户首次建档")});
  if (!history_summary.isEmpty())
    out.push_back({QStringLiteral("近期"), QStringLiteral("系统"), QStringLiteral("【AI战局总结】") + history_summary});
  for (const TimelineMessage& m : msgs) {
    if (m.content.isEmpty()) continue;
    // Checked on the raw content, before any cleaning: one image mark replaces the whole message,
    // with any text around it, by a fixed sentence.
    if (m.content.contains(QStringLiteral("[IMAGE]"))) {
      out.push_back({m.created_at, QStringLiteral("截图导入"), QStringLiteral("导入了客户截图（资料卡或聊天记录）")});
      continue;
    }
    QString text = clean_timeline_message(m.content);
    if (text.contains(QStringLiteral("### 📱 微信推送文案")) || text.contains(QStringLiteral("📱 微信推送（首触文案）"))) {
      const std::optional<QString> pushed = extract_push_text(text);
      text = pushed ? QStringLiteral("[微信话术] ") + py_strip(*pushed) : cp_left(text, 150) + QStringLiteral("...");
    }
    text = py_strip(text);
    if (text.isEmpty()) continue;
    QString label = m.role == QLatin1String("user") ? QStringLiteral("销售") : QStringLiteral("AI助理");
    // Looks at the text as the push extraction left it, so the report words count if they are
    // still in it. A salesperson's message with the same words keeps its label and its full text.
    if (label == QStringLiteral("AI助理") && (text.contains(QStringLiteral("企业底牌")) || text.contains(QStringLiteral("决策人画像")))) {
      label = QStringLiteral("AI建档报告");
      text = report_summary(text);
    }
    out.push_back({m.created_at, label, text});
  }
  for (const TimelineAmmo& a : ammos) {
    const QString saying = py_strip(a.saying);
    if (!saying.isEmpty()) out.push_back({a.sent_at, QStringLiteral("话术发送"), QStringLiteral("[已发送话术] ") + cp_left(saying, 120)});
  }
  for (const TimelineIntel& i : intels)
    out.push_back({i.intel_date, QStringLiteral("雷达"), QStringLiteral("【") + i.tags + QStringLiteral("】") + i.content});
  for (const TimelineCustomerEvent& e : evs)
    out.push_back({e.created_at, e.event_type.isEmpty() ? QStringLiteral("事件") : e.event_type,
                   e.content.isEmpty() ? QStringLiteral("") : e.content});
  // The keys are computed once per event instead of in every comparison, and indices are sorted in
  // place of the events. Each index occurs once, so moving the events out afterwards is sound.
  std::vector<QString> keys;
  std::vector<size_t> order(out.size());
  keys.reserve(out.size());
  for (size_t i = 0; i < out.size(); ++i) {
    keys.push_back(_tkey(out[i]));
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] > keys[b]; });
  std::vector<TimelineEvent> sorted;
  sorted.reserve(out.size());
  for (size_t i : order) sorted.push_back(std::move(out[i]));
  return sorted;
}

// Takes the first mark in the digest and reads up to "；", a line break or 40 characters:
// "抗拒点：价格高；预算少" gives "价格高". A null string means that there is no mark.
QString last_objection(const QString& chat_digest) {
  static const QRegularExpression sticking = uregex(QStringLiteral("抗拒点[：:]\\s*([^；\\n]{1,40})"));
  const QRegularExpressionMatch m = sticking.match(chat_digest);
  return m.hasMatch() ? py_strip(m.captured(1)) : QString();
}

// Each part fails on its own: an unusable date counts as 0 silent days, an unusable exhibition as
// an unknown phase, and the card is still built. If computing the situation itself throws, empty
// inputs are returned.
SituationInputs build_situation_inputs(const TimelineData& d, const QString& current_exhibition) {
  int silent = 0;
  try {
    // A customer without any interaction is silent since the day of creation.
    silent = calc_silent_days(!d.c_last_int.isEmpty() ? d.c_last_int : d.created_at);
  } catch (const std::exception&) {
    silent = 0;
  }
  QString phase;
  int days = 0;
  try {
    QString ex = current_exhibition;
    // The current exhibition has precedence; without one, the first of the customer's own list is
    // used. Full-width commas are turned into plain ones before the split, so "A，B" gives "A".
    if (ex.isEmpty() && !d.c_exids.isEmpty())
      ex = py_strip(QString(d.c_exids).replace(QStringLiteral("，"), QStringLiteral(",")).split(QLatin1Char(',')).first());
    if (!ex.isEmpty()) {
      const QPair<QString, int> p = get_exhibition_phase(ex);
      phase = p.first;
      days = p.second;
    }
  } catch (const std::exception&) {
    phase.clear();
    days = 0;
  }
  const QString objection = last_objection(d.c_digest);
  const QString last_sent = d.ammos.empty() ? QString() : cp_left(py_strip(d.ammos.front().saying), 60);
  try {
    const bool has_chat = !py_strip(d.c_digest).isEmpty();
    SituationInputs in;
    in.situation = compute_situation(d.c_status, d.c_temp, silent, has_chat, days, phase);
    in.info = situation_info(in.situation);
    in.temperature = d.c_temp;
    in.silent = silent;
    in.days = days;
    in.phase = phase;
    in.objection = objection;
    in.last_sent = last_sent;
    return in;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[360战况卡组装失败] ") + error_text(e));
    return {};
  }
}

// Phase "post" with -3 days gives "展后 3 天", hence the abs(). In any other phase but "during", 0
// days reads as unknown, which is also what build_situation_inputs leaves after a failed lookup.
QString phase_text(const QString& phase, int days) {
  if (phase == QLatin1String("during")) return QStringLiteral("展中");
  if (phase == QLatin1String("post")) return QStringLiteral("展后 ") + QString::number(std::abs(days)) + QStringLiteral(" 天");
  if (days != 0) return QStringLiteral("距展 ") + QString::number(days) + QStringLiteral(" 天");
  return QStringLiteral("档期未知");
}

// Returns finished HTML, or an empty string without shows. Shows A and B with working exhibition C
// give "合作过：A、B｜本场（C）未合作"; with A, or with none, they give "合作场次：A、B".
QString cooperation_line(const QStringList& shows, const QString& working_exhibition) {
  if (shows.isEmpty()) return {};
  const Theme& t = T();
  const QString ex = py_strip(working_exhibition);
  QStringList escaped;
  for (const QString& s : shows) escaped << escape_html_no_br(s);
  const QString joined = escaped.join(QStringLiteral("、"));
  // Compares with the unescaped names; against the escaped ones, a name containing "&" would not
  // be found.
  if (!ex.isEmpty() && !shows.contains(ex))
    return QStringLiteral("<span style='color:") + t["success_border"] + QStringLiteral(";'>合作过：") + joined + QStringLiteral("｜本场（") +
           escape_html_no_br(ex) + QStringLiteral("）未合作</span>");
  return QStringLiteral("<span style='color:") + t["success_border"] + QStringLiteral(";'>合作场次：") + joined + QStringLiteral("</span>");
}

// Gives two to five lines: the first and the next step are fixed, those between appear when they
// have content. `cooperation` goes in unescaped, so it must already be HTML as cooperation_line
// builds it. Without situation info the card shows that of "ice".
QStringList _card_lines(const SituationInputs& extra, const QString& cooperation) {
  const Theme& t = T();
  const Situation info = extra.info ? *extra.info : situation_info(QStringLiteral("ice"));
  const QString temp = extra.temperature.isEmpty() ? QStringLiteral("冰") : extra.temperature;
  QString first = QStringLiteral("<b style='font-size:15px;'>") + info.name + QStringLiteral("</b>") + kIdeoSpace +
                  QStringLiteral("<span style='color:") + t["text_gray"] + QStringLiteral(";'>温度 ") + escape_html_no_br(temp) +
                  QStringLiteral("｜") + phase_text(extra.phase, extra.days);
  if (extra.silent != 0) first += QStringLiteral("｜静默 ") + QString::number(extra.silent) + QStringLiteral(" 天");
  first += QStringLiteral("</span>");
  QStringList lines{first};
  if (!extra.objection.isEmpty())
    lines << QStringLiteral("<span style='color:") + t["text_main"] + QStringLiteral(";'>上次卡点：") + escape_html_no_br(extra.objection) +
                 QStringLiteral("</span>");
  if (!extra.last_sent.isEmpty())
    lines << QStringLiteral("<span style='color:") + t["text_main"] + QStringLiteral(";'>我方上一招：") + escape_html_no_br(extra.last_sent) +
                 QStringLiteral("</span>");
  if (!cooperation.isEmpty()) lines << cooperation;
  lines << QStringLiteral("<span style='color:") + t["primary_dark"] + QStringLiteral(";'>下一步：") + info.action + QStringLiteral("（") +
               QString::number(info.next_days) + QStringLiteral(" 天内）</span>");
  return lines;
}

// Undated times get an empty key, which day_label shows as "更早".
QString _day_key(const QString& t) {
  static const QRegularExpression dated = uregex(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}"));
  return dated.match(t).hasMatch() ? cp_left(t, 10) : QString();
}

// Joins neighbours only, so the events must come sorted: a day interrupted by another would appear
// as two groups. The undated ones stand together at the end and form one group.
std::vector<DayGroup> day_groups(const std::vector<TimelineEvent>& events) {
  std::vector<DayGroup> groups;
  for (const TimelineEvent& ev : events) {
    const QString key = _day_key(ev.time);
    if (groups.empty() || groups.back().key != key) groups.push_back({key, {}});
    groups.back().events.push_back(ev);
  }
  return groups;
}

// Drops the year: "2024-05-01" becomes "05-01". `today` must have the same form as the key, or the
// mark for today is not added.
QString day_label(const QString& key, const QString& today) {
  QString label = cp_len(key) >= 10 ? cp_mid(key, 5) : (key.isEmpty() ? QStringLiteral("更早") : key);
  if (key == today) label += kIdeoSpace + QStringLiteral("今天");
  return label;
}

// The second test catches events of other types, such as a status change, whose content records
// the initial status.
bool is_building_event(const TimelineEvent& ev) {
  static const QStringList build_types = {QStringLiteral("建档"), QStringLiteral("截图导入"), QStringLiteral("全称锁定"),
                                          QStringLiteral("AI建档报告")};
  return build_types.contains(ev.type) || ev.content.contains(QStringLiteral("建档初始状态"));
}

// "2024-05-01 09:30:00" gives "09:30", characters 11 to 15. A time with fewer than 16 characters
// has no complete clock part and gives an empty string.
QString event_row_time(const TimelineEvent& ev) { return cp_len(ev.time) >= 16 ? cp_mid(ev.time, 11, 5) : QString(); }

// Puts the type in front unless the content already names it within its first six characters: type
// "报价" with "已报价三万" stays as it is, with "客户同意" it becomes "报价｜客户同意". Line breaks become spaces to
// keep the row on one line.
QString event_row_line(const TimelineEvent& ev) {
  const QString content = py_strip(ev.content).replace(QLatin1Char('\n'), QLatin1Char(' '));
  const QString& type = ev.type;
  const QString line = (type == QStringLiteral("状态变更") || type.isEmpty() || cp_left(content, 6).contains(type))
                           ? content
                           : type + QStringLiteral("｜") + content;
  return cp_len(line) > 90 ? cp_left(line, 90) + QStringLiteral("…") : line;
}

QString building_row_time(const std::vector<TimelineEvent>& building) {
  // In a list sorted newest first the back is the earliest event, so the row carries the time at
  // which building began.
  return building.empty() ? QString() : cp_mid(building.back().time, 11, 5);
}

// Folds the building events into one line, for example "建档｜截图导入 2 次 · 全称锁定"; with nothing to count
// it is just "建档".
QString building_row_line(const std::vector<TimelineEvent>& building) {
  static const QRegularExpression initial = uregex(QStringLiteral("建档初始状态[：:]\\s*([^（(]+)"));
  int shots = 0, reports = 0;
  bool locked = false;
  for (const TimelineEvent& ev : building) {
    if (ev.type == QStringLiteral("截图导入")) ++shots;
    if (ev.type == QStringLiteral("AI建档报告")) ++reports;
    if (ev.type == QStringLiteral("全称锁定")) locked = true;
  }
  QString first_status;
  // Takes the first event that matches. The pattern stops before a bracket, so "建档初始状态：待破冰（自动）"
  // gives "待破冰".
  for (const TimelineEvent& ev : building) {
    const QRegularExpressionMatch m = initial.match(ev.content);
    if (m.hasMatch()) {
      first_status = py_strip(m.captured(1));
      break;
    }
  }
  QStringList parts;
  if (shots) parts << QStringLiteral("截图导入 ") + QString::number(shots) + QStringLiteral(" 次");
  if (locked) parts << QStringLiteral("全称锁定");
  if (reports) parts << QStringLiteral("报告 ") + QString::number(reports) + QStringLiteral(" 次");
  if (!first_status.isEmpty()) parts << QStringLiteral("初始 ") + first_status;
  return parts.isEmpty() ? QStringLiteral("建档") : QStringLiteral("建档｜") + parts.join(QStringLiteral(" · "));
}

namespace {
// Escapes time and line here, so callers must pass plain text; escaping earlier would show the
// entities themselves. `colour_key` is a key into the theme, not a colour value.
QString row_html(const QString& time, const QString& line, const QString& colour_key) {
  const Theme& t = T();
  return QStringLiteral("<span style='color:") + t["text_light"] + QStringLiteral("; font-size:11px;'>") + escape_html_no_br(time) +
         QStringLiteral("</span>") + kIdeoSpace + QStringLiteral("<span style='color:") + t[colour_key] +
         QStringLiteral("; font-size:13px;'>") + escape_html_no_br(line) + QStringLiteral("</span>");
}
}  // namespace

QString event_row_html(const TimelineEvent& ev) { return row_html(event_row_time(ev), event_row_line(ev), QStringLiteral("text_main")); }

QString building_row_html(const std::vector<TimelineEvent>& building) {
  return row_html(building_row_time(building), building_row_line(building), QStringLiteral("text_gray"));
}

QString day_header_html(const QString& key, const QString& today) {
  return QStringLiteral("<span style='color:") + T()["text_light"] + QStringLiteral("; font-size:11px; font-weight:bold;'>") +
         escape_html_no_br(day_label(key, today)) + QStringLiteral("</span>");
}

// The total covers the whole list, including the creation event and the summary, so it can exceed
// the rows stored as events. Counts of zero are left out, and a missing creation date shows as a
// dash.
QString trace_html(const std::vector<TimelineEvent>& events, const QString& created_at) {
  int reports = 0, intel = 0;
  for (const TimelineEvent& ev : events) {
    if (ev.type == QStringLiteral("AI建档报告")) ++reports;
    if (ev.type == QStringLiteral("雷达")) ++intel;
  }
  QStringList parts{QStringLiteral("建档 ") + (created_at.isEmpty() ? QStringLiteral("—") : escape_html_no_br(created_at)),
                    QStringLiteral("事件 ") + QString::number(events.size()) + QStringLiteral(" 条")};
  if (reports) parts << QStringLiteral("报告 ") + QString::number(reports) + QStringLiteral(" 次");
  if (intel) parts << QStringLiteral("情报 ") + QString::number(intel) + QStringLiteral(" 条");
  return QStringLiteral("<span style='color:") + T()["text_light"] + QStringLiteral("; font-size:11px;'>") + parts.join(QStringLiteral("｜")) +
         QStringLiteral("</span>");
}

}  // namespace vm
