/*
 * Turns answers, search records and confirmation states into HTML strings for the chat page;
 * nothing here touches the page itself or the database. The main path is _render_ai_msg: it cleans
 * the model's text, cuts the evidence tail and the modules out of it, styles the rest and joins
 * the pieces. Each cut shortens the text that the next step sees, so the order of steps decides
 * where a line ends up. Buttons report a click by logging a string that starts with __VM__ and
 * names the action and the id. The streaming functions use the same element ids as the
 * controller's scripts, so a redraw in the middle of an answer can go on being updated.
 */
#include "chat/reply_render.h"

#include <QRegularExpression>
#include <cmath>
#include <stdexcept>

#include "ai/ai_worker.h"
#include "cards/copy_clean.h"
#include "cards/evidence_pages.h"
#include "chat/page_script.h"
#include "chat/stream_page.h"
#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/markdown.h"
#include "core/text.h"
#include "core/themes.h"

namespace vm {
namespace {

using RE = QRegularExpression;
// Lets a dot match line ends too, which the module patterns need because a module runs over
// several lines.
constexpr auto DOTALL = RE::DotMatchesEverythingOption;
constexpr auto ICASE = RE::CaseInsensitiveOption;

// Reads the theme at the time of the call, so HTML built earlier keeps its old colours until it is
// built again.
QString c(const char* key) { return T()[QLatin1String(key)]; }

// The loose evidence tag: any full-width brackets around one of the three keywords.
const RE& loose_tag() {
  // Allows up to 80 other characters on either side of the keyword, so 【来源：官网，有据】 matches here but
  // not in strict_tag.
  static const RE re = uregex(QStringLiteral("【[^】]{0,80}?(?:有据|推演|未获取)[^】]{0,80}?】"));
  return re;
}
// The strict evidence tag.
const RE& strict_tag() {
  // Takes only the bare keyword or a keyword with a short addition after a plus sign, such as
  // 【有据＋官网】. The module and script cleaners use this one, so that other bracketed text in them
  // stays.
  static const RE re = uregex(QStringLiteral("【\\s*(?:有据|推演|未获取)(?:\\s*[＋+]\\s*[^】]{0,12})?\\s*】"));
  return re;
}
// Matches a tag with at most 21 characters after the bracket and slash, the first of them a
// letter, so "<5" in a sentence is not taken for one. A kept tag with a long style attribute does
// not match and stays.
const RE& short_tag() {
  static const RE re = uregex(QStringLiteral("</?[a-zA-Z][^>\\n]{0,20}>"));
  return re;
}
const RE& br_tag() {
  static const RE re = uregex(QStringLiteral("<br\\s*/?>"), ICASE);
  return re;
}
// A length note that the model adds to a text, such as （120字）, in full-width or plain brackets.
const RE& char_count() {
  static const RE re = uregex(QStringLiteral("[（(]\\s*\\d+\\s*字\\s*[）)]"));
  return re;
}

QString remove(QString s, const RE& re) { return s.remove(re); }

// Evidence tags taken out of shown text. A bare 【有据】 has its source written right
// after it ("主板【有据】华拓电子官网"): between two words it leaves a blank, so the fact
// and its source do not run together.
QString remove_tags(const QString& s, const RE& tag) {
  // Only the bare form calls for a blank; a tag such as 【推演】 goes without leaving one.
  static const RE bare_grounded = uregex(QStringLiteral("^【\\s*有据\\s*】$"));
  const auto word = [](QChar ch) { return ch.isLetterOrNumber(); };
  QString out;
  qsizetype last = 0;
  for (auto it = tag.globalMatch(s); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    out += s.mid(last, m.capturedStart() - last);
    last = m.capturedEnd();
    // The test looks at the text already written out and at the character after the tag. Two tags
    // in a row between two words therefore leave one blank, since the first is followed by a
    // bracket.
    if (bare_grounded.match(m.captured(0)).hasMatch() && !out.isEmpty() && word(out.back()) && last < s.size() &&
        word(s.at(last)))
      out += QLatin1Char(' ');
  }
  return out + s.mid(last);
}

// Every occurrence of `part` removed, then stripped.
QString cut_out(const QString& text, const QString& part) {
  QString s = text;
  // A piece that the answer repeats word for word goes in all its places, so no copy of it stays
  // in the body.
  if (!part.isEmpty()) s.replace(part, QString());
  return py_strip(s);
}

// The answer's tag filter: tags outside the list go; kept tags lose their handlers.
// Quoted attribute values are read whole, so a ">" inside one does not end the tag.
QString filter_tags(const QString& text) {
  // The groups are the slash, the name and the attributes. Only the tags themselves are dropped:
  // <script>x</script> becomes x.
  static const RE tag = uregex(QStringLiteral("<(/?)([a-zA-Z][^\\s/>\"']*)((?:[^>\"']|\"[^\"]*\"|'[^']*')*)>"));
  static const RE attr =
      uregex(QStringLiteral("([^\\s\"'=/>]+)(?:\\s*=\\s*(?:\"[^\"]*\"|'[^']*'|[^\\s>\"']+))?"));
  // Names are compared in lower case, but a kept tag is written back with the case it had.
  static const QStringList kept = {"br",    "div", "p",  "strong", "b",  "i",     "u",    "details",
                                   "summary", "span", "table", "tr", "td", "th", "thead", "tbody"};
  QString out;
  qsizetype pos = 0;
  auto it = tag.globalMatch(text);
  while (it.hasNext()) {
    const auto m = it.next();
    out += text.mid(pos, m.capturedStart() - pos);
    pos = m.capturedEnd();
    const bool closing = !m.captured(1).isEmpty();
    const QString name = m.captured(2).toLower();
    // Browsers read </br> as another line break, so that closing form is dropped although br is on
    // the list.
    if (!kept.contains(name) || (closing && name == QLatin1String("br"))) continue;
    QString rebuilt = QLatin1Char('<') + m.captured(1) + m.captured(2);
    if (!closing) {
      const QString attrs = m.captured(3);
      auto ai = attr.globalMatch(attrs);
      while (ai.hasNext()) {
        const auto a = ai.next();
        // Drops each attribute whose name begins with "on", in any case: <td onclick="a()"
        // class="k"> becomes <td class="k">.
        if (a.captured(1).startsWith(QLatin1String("on"), Qt::CaseInsensitive)) continue;
        rebuilt += QLatin1Char(' ') + a.captured(0);
      }
      // The attribute pattern does not take a slash into a name, so the one of <br/> is put back
      // here.
      if (py_rstrip(attrs).endsWith(QLatin1Char('/'))) rebuilt += QLatin1Char('/');
    }
    out += rebuilt + QLatin1Char('>');
  }
  out += text.mid(pos);
  return out;
}

// `action` and `label` go in as they are, so they must be fixed texts of the program. The click
// only writes a line such as __VM__copy__12 to the console.
QString btn(const QString& action, qint64 id, const QString& label, bool small) {
  return QStringLiteral("<button class=\"msg-action-btn\"%1 onclick=\"console.log('__VM__%2__%3')\">%4</button>")
      .arg(small ? QStringLiteral(" style=\"font-size:12px;\"") : QString(), action, QString::number(id), label);
}

// `text` is escaped here, while `buttons` must be finished markup. All places are filled by one
// arg call, so a "%1" inside the model's text is not taken for a placeholder.
QString script_box(const QString& outer_style, const QString& title, const QString& buttons, const QString& text) {
  return QStringLiteral("<div style=\"%1\"><div style=\"display:flex; align-items:center; gap:10px; "
                        "margin-bottom:6px;\"><span style=\"color:%2; font-weight:bold; font-size:15px;\">%3</span>"
                        "%4</div><div style=\"margin-top:2px;\">%5</div></div>")
      .arg(outer_style, c("primary_dark"), title, buttons, escape_plain(text));
}

// `a` colours the left border and the dashed line, `b` is the background. `html` goes in as it is,
// so it must be converted or escaped by the caller.
QString fold_box(const QString& a, const QString& b, const QString& title_color, const QString& title,
                 const QString& size, const QString& height, const QString& padding, const QString& html) {
  return QStringLiteral("<details class=\"think\" style=\"margin-top:16px; border-left:3px solid %1; "
                        "background:%2; border-radius:8px; overflow:hidden;\"><summary style=\"color:%3; "
                        "font-weight:bold; padding:10px 14px; cursor:pointer; outline:none; list-style:none;\">%4"
                        "</summary><div class=\"details-body\" style=\"color:%5; font-size:%6; line-height:%7; "
                        "padding:%8; border-top:1px dashed %1;\">%9</div></details>")
      .arg(a, b, title_color, title, c("text_main"), size, height, padding, html);
}

// Makes the plain text to be sent, one sentence block per line without blank lines:
// "第一句<br><br>第二句（120字）" becomes 第一句 and 第二句 on two lines.
QString clean_wechat(QString s) {
  static const RE multi = uregex(QStringLiteral("\\n{2,}"));
  static const RE breaks = uregex(QStringLiteral("\\s*\\n+\\s*"));
  s = py_strip(s.replace(multi, QStringLiteral("\n")));
  s = remove(s, char_count());
  s = remove_tags(s, strict_tag());
  s = py_strip(s.replace(multi, QStringLiteral("\n")));
  // Line break tags are turned into line ends before short tags go; the other way round they would
  // vanish and two lines would run together.
  s.replace(br_tag(), QStringLiteral("\n"));
  s = remove(s, short_tag());
  s.replace(breaks, QStringLiteral("\n"));
  return py_strip(s);
}

// Like clean_wechat, but the result is a single paragraph because the text is to be spoken: line
// ends and break tags become one blank, so "您好\n请问方便吗" gives "您好 请问方便吗".
QString clean_phone(QString s) {
  // A note such as （控制在100字以内） has words before the number, so char_count would not find it.
  static const RE length_note = uregex(QStringLiteral("[（(]\\s*控制在\\s*\\d+\\s*字(?:以内|内)?\\s*[）)]"));
  static const RE multi = uregex(QStringLiteral("\\n{2,}"));
  static const RE breaks = uregex(QStringLiteral("\\s*\\n+\\s*"));
  s = py_strip(remove(s, length_note));
  s = py_strip(s.replace(multi, QStringLiteral("\n")));
  s = remove(s, char_count());
  s = remove_tags(s, strict_tag());
  s.replace(br_tag(), QStringLiteral(" "));
  s = remove(s, short_tag());
  s.replace(breaks, QStringLiteral(" "));
  return py_strip(s);
}

// The Markdown conversion keeps a raw HTML block open to the next blank line: a plain
// line after a styled line gets a blank line before it, so it is converted on its own.
QString open_html_blocks(const QString& styled) {
  // Up to three leading blanks are allowed; with four, Markdown reads the line as code.
  static const RE block_start =
      uregex(QStringLiteral("^ {0,3}</?(?:div|details|summary|p|table|thead|tbody|tr|td|th)(?:[\\s/>]|$)"), ICASE);
  const QStringList lines = styled.split(QLatin1Char('\n'));
  QStringList out;
  bool in_html = false;
  for (const QString& line : lines) {
    const bool blank = py_strip(line).isEmpty();
    const bool html = !blank && block_start.match(line).hasMatch();
    // For the lines "<div>a</div>" and "b" an empty line goes in between. Two block lines in a
    // row, or a block followed by an empty line, are left as they are.
    if (in_html && !blank && !html) out << QString();
    out << line;
    // Only a line that itself begins with a block tag leaves the block open; an empty or plain
    // line closes it.
    in_html = html || (in_html && !blank);
    if (!html && !blank) in_html = false;
  }
  return out.join(QLatin1Char('\n'));
}

QString one_decimal(double v) { return QString::number(v, 'f', 1); }

// Gives minutes and seconds without the last unit, which the callers add: 125.4 becomes "2 分 5".
QString minutes_seconds(double secs) {
  const auto mins = static_cast<long long>(std::floor(secs / 60.0));
  const double rest = std::fmod(secs, 60.0);
  return QString::number(mins) + QStringLiteral(" 分 ") + QString::number(static_cast<long long>(std::nearbyint(rest)));
}

// Reads the value through its text, so a number and a numeric string both work. Invalid, null,
// non-numeric and infinite values become 0, which the callers treat as no time known.
double seconds_of(const QVariant& v) {
  if (!v.isValid() || v.isNull()) return 0.0;
  bool ok = false;
  const double d = py_strip(v.toString()).toDouble(&ok);
  return ok && std::isfinite(d) ? d : 0.0;
}

}  // namespace

QString _build_search_panel(const QString& search_text, const QString& search_source) {
  // Besides empty and blank text, the two notes saying that search was not used also give no
  // panel, as there is no record to open.
  if (search_text.isEmpty() || py_strip(search_text).isEmpty() || search_text == QStringLiteral("（本次未启用搜索）") ||
      search_text.contains(QStringLiteral("本次未启用联网搜索")))
    return {};
  // The source is a short text of ours, yet it is escaped like everything else in the page.
  const QString src_label =
      search_source.isEmpty() ? QString() : QStringLiteral("（来源：") + escape_plain(search_source) + QStringLiteral("）");
  // Lengths and cuts are counted by cp_len and cp_left, and the heading shows the full length even
  // where the text below it is cut.
  const QString& full = search_text;
  const qsizetype full_len = cp_len(full);
  const QString outline = search_evidence_outline(full);
  const QString preview = cp_left(full, 1200);
  // Limits what goes into the page. A record of 45000 characters shows its first 30000 and a note
  // that names the 45000; one of exactly 30000 has no note.
  const QString full_cap = cp_left(full, 30000);
  const QString cut_note = full_len > 30000 ? QStringLiteral("\n\n……（原文共 ") + QString::number(full_len) +
                                                  QStringLiteral(" 字，此处展示前 30000 字；全文已存库）")
                                            : QString();
  const QString n = QString::number(full_len);
  return QStringLiteral("<details class=\"search\"><summary>🔍 搜索与网页抓取记录") + src_label + QStringLiteral(" · ") +
         n + QStringLiteral(" 字</summary><div class=\"details-body\" style=\"max-height:none;\">"
                            "<div style=\"white-space:pre-wrap; font-size:12px; line-height:1.7; color:#6B7280;\">") +
         escape_plain(outline) + QStringLiteral("</div><div style=\"margin-top:10px; white-space:pre-wrap;\">") +
         escape_plain(QStringLiteral("预览（前 1200 字）：\n") + preview) +
         QStringLiteral("</div><details class=\"search-full\" style=\"margin-top:10px; padding-top:8px; "
                        "border-top:1px dashed #D1D5DB;\"><summary style=\"cursor:pointer; font-size:12.5px; "
                        "color:#374151;\">📄 展开完整原文（") +
         n + QStringLiteral(" 字）</summary><div style=\"max-height:420px; overflow:auto; white-space:pre-wrap; "
                            "font-size:12.5px; line-height:1.7;\">") +
         escape_plain(full_cap + cut_note) + QStringLiteral("</div></details></div></details>");
}

// Has three results: a folding panel when there is thinking text, a small line with the time when
// there is only a time, and an empty string when there is neither.
QString _build_thinking_panel(const QString& thinking, const QVariant& thinking_time) {
  const double secs = seconds_of(thinking_time);
  if (!thinking.isEmpty() && !py_strip(thinking).isEmpty()) {
    // Cut before the Markdown conversion, so the limit applies to the text and can't split a tag
    // the conversion makes.
    QString th = cp_left(thinking, 30000);
    if (cp_len(thinking) > 30000) th += QStringLiteral("\n\n……（思考过程过长，仅显示前 30000 字）");
    const QString think_html = md_to_html(th);
    QString label = QStringLiteral("已思考");
    // A time of 12.34 reads 12.3 seconds and 75 reads 1 minute 15. With a time of 0 the plain
    // label stays.
    if (secs > 0 && secs < 60) label = QStringLiteral("已思考（用时 ") + one_decimal(secs) + QStringLiteral(" 秒）");
    else if (secs >= 60) label = QStringLiteral("已思考（用时 ") + minutes_seconds(secs) + QStringLiteral(" 秒）");
    return QStringLiteral("<details class=\"think\"><summary>💭 ") + label +
           QStringLiteral("</summary><div class=\"details-body\">") + think_html + QStringLiteral("</div></details>");
  }
  if (secs > 0) {
    const QString label = secs < 60 ? QStringLiteral("⚡ 用时 ") + one_decimal(secs) + QStringLiteral(" 秒")
                                    : QStringLiteral("⚡ 用时 ") + minutes_seconds(secs) + QStringLiteral(" 秒");
    return QStringLiteral("<div style=\"color:") + c("text_light") +
           QStringLiteral("; font-size:11px; margin-bottom:6px;\">") + label + QStringLiteral("</div>");
  }
  return {};
}

// Styles an answer line by line and returns a mix of div lines and untouched Markdown. Nothing is
// escaped here, so the tags have to be filtered before, as _render_ai_msg does. The output still
// needs open_html_blocks and md_to_html.
QString _style_kv_lines(const QString& text) {
  // Takes one or two dashes of several kinds at a line start, so "——要点" becomes "- 要点". Only
  // blanks and tabs may surround them, which keeps the match from running over a line end.
  static const RE dash_bullet = uregex(QStringLiteral("(?m)^[ \\t]*[\\x{2010}-\\x{2015}\\x{2212}\\x{ff0d}\\-]{1,2}[ \\t]*"));
  static const RE bullet_after_tag = uregex(QStringLiteral("】\\s*[-*]\\s+"));
  // Only headings that begin with one of these signs get the coloured bar. A plain "## 标题" falls
  // through to the Markdown conversion.
  static const RE heading =
      uregex(QStringLiteral("^(?:#{1,6}\\s*)?(?:📌|👤|📊|🛡️|📱|📞|⚓|📸|🎯|💬|🧠|🏢|💰|📈|🧩|澜帆)"));
  static const RE badge_strip = uregex(QStringLiteral("[【】\\s]"));
  static const RE hashes = uregex(QStringLiteral("^#{1,6}\\s*"));
  static const RE action = uregex(QStringLiteral("^\\s*[→\\-]*\\s*动作[：:]\\s*(.+)$"));
  // A key has 2 to 10 characters without a colon or an asterisk, with or without a bullet and bold
  // marks: "- **主营**：主板" gives the key 主营 and the value 主板.
  static const RE kv = uregex(QStringLiteral("^\\s*(?:[-*+]\\s+)?\\**\\s*([^：:\\n*]{2,10}?)\\s*\\**\\s*[：:]\\s*(.+)$"));
  static const RE bullet = uregex(QStringLiteral("^\\s*[-*+]\\s+(.+)$"));

  QString s = text;
  // Done before the split, so that text after a break tag is matched as a line of its own, and
  // before short tags are removed, which would take the break with them.
  s.replace(br_tag(), QStringLiteral("\n"));
  s = remove(s, short_tag());
  s.replace(dash_bullet, QStringLiteral("- "));
  // A bullet written right after a tag is moved to a new line, because the patterns below look for
  // bullets only at the start of a line.
  s.replace(bullet_after_tag, QStringLiteral("】\n- "));

  // Declared outside the loop, so a heading without a tag of its own shows the badge of the last
  // heading that had one.
  QString badge;
  QStringList out;
  for (const QString& line : s.split(QLatin1Char('\n'))) {
    const QString stripped = py_strip(line);
    if (heading.match(stripped).hasMatch()) {
      if (const auto t = loose_tag().match(stripped); t.hasMatch()) {
        // The badge is the tag without brackets and blanks, up to the first bar and at most eight
        // characters: 【有据｜官网】 becomes 有据.
        QString b = t.captured(0).remove(badge_strip);
        if (const qsizetype i = b.indexOf(QStringLiteral("｜")); i >= 0) b = b.left(i);
        if (const qsizetype i = b.indexOf(QLatin1Char('|')); i >= 0) b = b.left(i);
        badge = cp_left(b, 8);
      }
      // The tag goes from the title because the badge shows it; the hashes go because the div does
      // the styling.
      QString title = py_rstrip(QString(stripped).remove(loose_tag()));
      title.remove(hashes);
      QString badge_html;
      if (!badge.isEmpty())
        badge_html = QStringLiteral("<span style=\"display:inline-block; margin-left:8px; background:%1; color:%2; "
                                    "border-radius:4px; padding:1px 7px; font-size:11px; font-weight:normal; "
                                    "vertical-align:middle;\">%3</span>")
                         .arg(c("bg_left"), c("text_gray"), badge);
      out << QStringLiteral("<div style=\"margin:28px 0 12px 0; padding:6px 0 6px 12px; border-left:4px solid %1; "
                            "color:%2; font-size:16px; font-weight:700; line-height:1.45;\">%3%4</div>")
                 .arg(c("primary"), c("primary_dark"), title, badge_html);
      continue;
    }
    const QString plain = remove_tags(line, loose_tag());
    // The order of the tests matters. An action line also fits the key pattern, and "- 主营：主板" fits
    // both the key and the bullet pattern, so the narrower form is tried first.
    if (const auto m = action.match(plain); m.hasMatch()) {
      out << QStringLiteral("<div style=\"margin:10px 0 2px 0; padding:7px 10px; border-left:3px solid %1; "
                            "background:%2; border-radius:4px; font-size:13px; line-height:1.7;\"><b>建议动作</b>"
                            "\u3000%3</div>")
                 .arg(c("success_border"), c("success_bg"), m.captured(1));
    } else if (const auto m = kv.match(plain); m.hasMatch()) {
      QString key = py_strip(m.captured(1));
      while (key.endsWith(QLatin1Char('*'))) key.chop(1);
      key = py_strip(key);
      out << QStringLiteral("<div style=\"margin:7px 0; line-height:1.75;\"><span style=\"display:inline-block; "
                            "background:%1; color:%2; border-radius:4px; padding:1px 7px; font-size:12px; "
                            "margin-right:8px;\">%3</span>%4</div>")
                 .arg(c("primary_light"), c("primary_dark"), key, py_strip(m.captured(2)));
    } else if (const auto m = bullet.match(plain); m.hasMatch()) {
      out << QStringLiteral("<div style=\"margin:5px 0; padding-left:2px;\">· ") + m.captured(1) +
                 QStringLiteral("</div>");
    } else {
      // Tables, plain paragraphs and other headings stay as Markdown for md_to_html, without their
      // evidence tags.
      out << plain;
    }
  }
  return out.join(QLatin1Char('\n'));
}

// Prepares the text of a module for a folding box of the program's own, so a box the model wrote
// around it must go first.
QString _clean_module_text(const QString& text) {
  static const RE open_details = uregex(QStringLiteral("<details[^>]*>"), ICASE);
  static const RE close_details = uregex(QStringLiteral("</details>"), ICASE);
  // A summary goes with its text, while of the details element only the tags go and the content
  // stays.
  static const RE summary = uregex(QStringLiteral("<summary[^>]*>.*?</summary>"), DOTALL | ICASE);
  static const RE persona = uregex(QStringLiteral("^[\\s（(]*(?:老舵手提醒|老舵手)\\s*[：:]\\s*"));
  static const RE closing = uregex(QStringLiteral("[）)]\\s*$"));
  QString s = text;
  s = remove(s, open_details);
  s = remove(s, close_details);
  s = remove(s, summary);
  // Takes the persona's name off the front together with its opening bracket: "（老舵手提醒：先稳住）"
  // becomes "先稳住）". One closing bracket is then left over, which the count below finds and
  // removes.
  s = remove(py_strip(s), persona);
  // A closing bracket at the end goes only when nothing opened it (the persona name's
  // bracket went above): a remark the module holds keeps both of its brackets.
  const auto count = [&s](QChar a, QChar b) { return s.count(a) + s.count(b); };
  if (count(QChar(0xFF08), QLatin1Char('(')) < count(QChar(0xFF09), QLatin1Char(')'))) s = remove(s, closing);
  s = remove_tags(s, strict_tag());
  return py_strip(s);
}

QString _render_ai_msg(const AiMessage& m) {
  static const RE ammo = uregex(QStringLiteral("<!--\\s*ammo:\\s*[^>]+?-->"));
  static const RE comment = uregex(QStringLiteral("<!--(?!\\s*ammo:).*?-->"));
  static const RE escaped_tag = uregex(QStringLiteral("&lt;[a-zA-Z/].*?&gt;"));
  // The evidence tail runs from a line that begins with 【依据 to the end of the text, whatever
  // stands in between.
  static const RE tail_re = uregex(QStringLiteral("(?:^|\\n)\\s*【依据[^\\n]*\\n?[\\s\\S]*$"));
  // A module also ends at a section heading of the answer's own ("## 五、发这句"): the line
  // to send now is no part of a folded box.
  static const RE visual_re = uregex(
      QStringLiteral("(?:###\\s*)?📸\\s*视觉战术(?:指令)?[：:]?(.*?)(?=(?:###\\s*)?(?:⚓|澜帆⛵|📱|📞|$)|\\n[ \\t]*##(?!#))"),
      DOTALL);
  // This module ends at another marker only where that begins a line, unlike the other four, which
  // end at a marker anywhere. A phone sign inside the message therefore does not cut the message
  // off.
  static const RE wechat_re = uregex(
      QStringLiteral("(?:###\\s*)?📱\\s*微信推送文案[：:]?(.*?)(?=\\n\\s*(?:#{1,6}\\s*)?(?:📞|📸|⚓|澜帆⛵|电话实战脚本|电话脚本|"
                     "老舵手密令|预判剧本|视觉战术|企业底牌|决策人画像|合规预警|全网异动雷达|探迹战术切入)|\\n[ \\t]*##(?!#)|\\s*$)"),
      DOTALL);
  static const RE phone_re = uregex(
      QStringLiteral("(?:###\\s*)?📞\\s*电话实战脚本[：:]?(.*?)(?=(?:###\\s*)?(?:📱|📸|⚓|澜帆⛵|$)|\\n[ \\t]*##(?!#))"), DOTALL);
  static const RE orders_re = uregex(
      QStringLiteral("(?:###\\s*)?⚓\\s*老舵手密令[：:]?(.*?)(?=(?:###\\s*)?(?:澜帆⛵|📱|📞|📸|$)|\\n[ \\t]*##(?!#))"), DOTALL);
  static const RE predict_re = uregex(
      QStringLiteral("(?:###\\s*)?澜帆⛵预判剧本[：:]?(.*?)(?=(?:###\\s*)?(?:⚓|📱|📞|📸|$)|\\n[ \\t]*##(?!#))"), DOTALL);
  // A remark in brackets that opens with the persona's name, up to the first closing bracket. Only
  // the part after the colon is captured.
  static const RE remark_re = uregex(QStringLiteral("[（(]老舵手[^）)]*?[：:](.*?)[）)]"), DOTALL);
  static const RE before_bracket = uregex(QStringLiteral("\\n(?=\\[)"));
  static const RE orders_trail = uregex(QStringLiteral("[，。；; ]+$"));

  // Used in the row's id, by which _cleanup_chat_after_finish finds double rows of one answer.
  const QString mid = QString::number(m.msg_id);

  // 1. panels
  QString panels = _build_search_panel(m.search_text, m.search_source);
  panels += _build_thinking_panel(m.thinking, m.thinking_time);

  // 2. clean; line ends are read as LF whatever the answer was written with. The end mark
  // of an answer that did not finish closes the bubble on its own line, outside every module.
  const AnswerEnd end = answer_end(m.content);
  // The end state and its mark are read from the stored content, because the cleaning below works
  // on the text without the mark.
  QString text = answer_before_end_mark(m.content);
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text = py_strip(remove(text, ammo));
  text = py_strip(remove(text, comment));
  text = py_strip(text.remove(QStringLiteral("(⚠️ 界面已为您自动拦截无效代码)")));
  // Done before the cuts, since the module patterns look for fixed header forms.
  text = normalize_module_headers(text);
  text = remove(text, escaped_tag);
  // Filtered before anything is cut out, so body, modules and tail all come from text that has
  // been through the tag filter.
  text = filter_tags(text);

  // 3. evidence tail
  QString tail;
  // The tail is cut first. A module pattern can run to the end of the text, so the last module
  // would otherwise take the tail into its box.
  if (const auto t = tail_re.match(text); t.hasMatch()) {
    tail = py_strip(t.captured(0));
    text = cut_out(text, t.captured(0));
  }

  // 4. modules
  auto cut_module = [&text](const RE& re) {
    // Each call works on the shared `text` and shortens it. Only the first match is used as the
    // module. An empty result means either no such module or a header with nothing under it, and
    // both draw no box.
    const auto mm = re.match(text);
    if (!mm.hasMatch()) return QString();
    const QString body = py_strip(mm.captured(1));
    text = cut_out(text, mm.captured(0));
    return body;
  };
  // From here on each pattern sees only what the cuts before it have left, so a new module has to
  // be placed with its neighbours' end markers in mind.
  const QString visual = cut_module(visual_re);
  const QString wechat = cut_module(wechat_re);
  const QString phone = cut_module(phone_re);
  const QString orders = cut_module(orders_re);
  const QString predict = cut_module(predict_re);

  // 5. body: remark boxes are set aside while the lines are styled
  QStringList boxes;
  // A finished box would not survive the line styling, which removes short tags such as </div>. So
  // the body carries a mark in its place and the box is put back afterwards.
  QString body;
  {
    qsizetype pos = 0;
    auto it = remark_re.globalMatch(text);
    while (it.hasNext()) {
      const auto r = it.next();
      body += text.mid(pos, r.capturedStart() - pos);
      pos = r.capturedEnd();
      // The remark goes into the box as it stands; its tags were filtered earlier.
      boxes << QStringLiteral("<details class=\"think\" style=\"margin-top:16px; border-left:3px solid %1; "
                              "background:%2; border-radius:8px;\"><summary style=\"color:%1; font-weight:bold; "
                              "padding:8px 12px; cursor:pointer; outline:none;\">🎯 老舵手战术（点击展开）</summary>"
                              "<div class=\"details-body\" style=\"color:%3; font-size:13px; line-height:1.6; "
                              "padding:12px;\">%4</div></details>")
                   .arg(c("warn_border"), c("warn_bg"), c("text_main"), r.captured(1));
      // The mark is the box's index between two private-use characters, so the first box leaves
      // U+E000, 0, U+E001. The closing character keeps box 1 from matching inside the mark of box
      // 10.
      body += QChar(0xE000) + QString::number(boxes.size() - 1) + QChar(0xE001);
    }
    body += text.mid(pos);
  }
  QString styled = _style_kv_lines(body);
  for (qsizetype i = boxes.size() - 1; i >= 0; --i)
    styled.replace(QChar(0xE000) + QString::number(i) + QChar(0xE001), boxes[i]);
  // The boxes are back by now, so open_html_blocks sees their opening tags and separates the plain
  // lines that follow from them.
  const QString body_html = md_to_html(open_html_blocks(styled));

  // 6. WeChat and phone
  QString wechat_box, phone_box;
  // Only a whole answer offers its script to copy or translate.
  const bool whole = end == AnswerEnd::Whole;
  // The buttons carry only the message id, not the text, so the receiver has to find the script by
  // that id.
  if (!wechat.isEmpty())
    wechat_box = script_box(QStringLiteral("margin-top:18px;"), QStringLiteral("📱 微信推送文案"),
                            whole ? btn(QStringLiteral("copy"), m.msg_id, QStringLiteral("📋 复制"), true) +
                                        btn(QStringLiteral("translate"), m.msg_id, QStringLiteral("🌐 翻译"), true)
                                  : QString(),
                            clean_wechat(wechat));
  if (!phone.isEmpty())
    phone_box = script_box(QStringLiteral("margin-top:16px;"), QStringLiteral("📞 电话实战脚本"), QString(),
                           clean_phone(phone));

  // 7, 8. folding module boxes
  QString orders_text = _clean_module_text(orders);
  // A long order is cut to 120 characters, loses the punctuation at the cut and gets an ellipsis:
  // a cut that ends in "先到场，" reads "先到场…".
  if (cp_len(orders_text) > 120)
    orders_text = remove(cp_left(orders_text, 120), orders_trail) + QStringLiteral("…");
  QString predict_text = _clean_module_text(predict);
  // A line that begins with a square bracket gets an empty line before it, so Markdown starts a
  // new paragraph there instead of joining it to the line above.
  predict_text = py_strip(predict_text.replace(before_bracket, QStringLiteral("\n\n")));
  const QString visual_text = _clean_module_text(visual);
  QString folds;
  // A module that is empty after cleaning gets no box, as a reader would open it for nothing. The
  // same holds for the two below.
  if (!orders_text.isEmpty())
    folds += fold_box(c("warn_border"), c("warn_bg"), c("warn_border"), QStringLiteral("⚓ 老舵手密令（点击展开）"),
                      QStringLiteral("13px"), QStringLiteral("1.6"), QStringLiteral("12px 16px"), md_to_html(orders_text));
  if (!predict_text.isEmpty())
    folds += fold_box(c("primary"), c("primary_light"), c("primary_dark"), QStringLiteral("澜帆⛵预判剧本（点击展开）"),
                      QStringLiteral("13.5px"), QStringLiteral("1.9"), QStringLiteral("14px 18px"),
                      md_to_html(predict_text));
  if (!visual_text.isEmpty())
    folds += fold_box(c("success_border"), c("success_bg"), c("success_border"),
                      QStringLiteral("📸 视觉战术指令（点击展开）"), QStringLiteral("13px"), QStringLiteral("1.6"),
                      QStringLiteral("12px 16px"), md_to_html(visual_text));

  // 9. evidence tail
  QString tail_html;
  if (!tail.isEmpty()) {
    try {
      // Blank lines are left out of the count, so a single source line with empty lines around it
      // still takes the short form.
      QStringList counted;
      for (const QString& line : tail.split(QLatin1Char('\n')))
        if (!py_strip(line).isEmpty()) counted << line;
      // One line is shown openly at the right edge. With more, the first becomes the title of a
      // folding box, and the box holds the whole tail including that line.
      if (counted.size() == 1) {
        tail_html = QStringLiteral("<div style=\"margin-top:10px; color:%1; font-size:11.5px; text-align:right;\">%2</div>")
                        .arg(c("text_light"), escape_html_no_br(counted.first()));
      } else if (counted.size() > 1) {
        tail_html = QStringLiteral("<details class=\"think\" style=\"margin-top:12px; border-left:3px solid %1; "
                                   "background:%2; border-radius:8px; overflow:hidden;\"><summary style=\"color:%3; "
                                   "font-size:12px; padding:8px 14px; cursor:pointer; outline:none; list-style:none;\">"
                                   "📎 %4（点击展开）</summary><div class=\"details-body\" style=\"color:%3; "
                                   "font-size:12px; line-height:1.7; padding:10px 16px; border-top:1px dashed %1;\">"
                                   "%5</div></details>")
                        .arg(c("border"), c("bg_left"), c("text_gray"),
                             cp_left(escape_html_no_br(counted.first()), 80), md_to_html(tail));
      }
    } catch (const std::exception& e) {
      // A failure here costs only the tail; the answer itself is still shown.
      log_line(QStringLiteral("[证据尾巴渲染失败] ") + error_text(e));
      tail_html.clear();
    }
  }

  // The end mark: a stop in grey, an answer cut short (and why) in the warning colour.
  QString end_html;
  // A whole answer has no end mark, so nothing is added for it.
  if (!whole)
    end_html = QStringLiteral("<div class=\"answer-end\" style=\"margin-top:12px; color:%1; font-size:13px;\">%2</div>")
                   .arg(end == AnswerEnd::Cut ? c("danger_border") : c("text_gray"),
                        escape_plain(answer_end_mark(m.content)));

  // 10, 11. quick bubble and action bar
  const bool quick = !m.content.contains(QStringLiteral("###")) && cp_len(styled) <= 900;
  QString actions = QStringLiteral("<div class=\"msg-actions\">");
  // The lower copy button is for whole answers without "###" whose styled text has at most 900
  // characters, tags included. Regenerating is offered for each answer, finished or not.
  if (quick && whole) actions += btn(QStringLiteral("copy"), m.msg_id, QStringLiteral("📋 复制"), false);
  actions += btn(QStringLiteral("regenerate"), m.msg_id, QStringLiteral("🔄 重新生成"), false) + QStringLiteral("</div>");

  // 12. the row
  return QStringLiteral("<div class='row ai' id='msg-") + mid + QStringLiteral("'>") + panels +
         QStringLiteral("<div class=\"bubble ai\">") + body_html + wechat_box + phone_box + folds + tail_html +
         end_html + QStringLiteral("</div>") + actions + QStringLiteral("<div class=\"meta\">") + escape_plain(m.created) +
         QStringLiteral(" · AI</div></div>");
}

// Draws one of two cards. The list of candidates needs both the status AMBIGUOUS and at least one
// candidate; every other state, an empty AMBIGUOUS one included, gets the card that says nothing
// was found.
QString confirm_card_html(qint64 cid, const ConfirmState& state, const QString& name_hint,
                          const QString& company_hint) {
  const QString id = QString::number(cid);
  const auto dash = [](const QString& s) { return s.isEmpty() ? QStringLiteral("—") : s; };
  // These two strings hold only fixed text and a number, so they can stand in an onclick attribute
  // without escaping. The candidate's string below can't.
  const QString manual_js = QStringLiteral("console.log('__VM__confirm_manual__") + id + QStringLiteral("')");
  const QString skip_js = QStringLiteral("console.log('__VM__confirm_skip__") + id + QStringLiteral("')");
  QString out = QStringLiteral("<div class=\"confirm-card\">");
  if (state.status == QLatin1String("AMBIGUOUS") && !state.candidates.isEmpty()) {
    out += QStringLiteral("<div class=\"title\">🔍 找到多个候选，请确认目标公司</div>");
    out += QStringLiteral("<div class=\"info\">联系人：<strong>") + escape_plain(dash(name_hint)) +
           QStringLiteral("</strong> · 简称：<strong>") + escape_plain(dash(company_hint)) +
           QStringLiteral("</strong></div>");
    // Only the first four characters of the short name are looked for, so a hint 华拓电子科技 still
    // matches a candidate that begins with 华拓电子.
    const QString company_key = cp_left(company_hint, 4);
    // At most three candidates are shown, in the order in which they were stored.
    for (qsizetype i = 0; i < state.candidates.size() && i < 3; ++i) {
      const QString& cand = state.candidates[i];
      // Every string contains the empty string, so without the first test an empty hint would mark
      // each candidate as a match.
      const bool matched_name = !name_hint.isEmpty() && cand.contains(name_hint);
      const bool matched_company = !company_hint.isEmpty() && cand.contains(company_key);
      const QString meta =
          (matched_name ? QStringLiteral("<span class=\"hit\">✓ 含\"") + escape_plain(name_hint) +
                              QStringLiteral("\"</span>")
                        : QStringLiteral("<span class=\"miss\">✗ 无联系人</span>")) +
          QStringLiteral(" · ") +
          (matched_company ? QStringLiteral("<span class=\"hit\">✓ 含简称</span>")
                           : QStringLiteral("<span class=\"miss\">✗ 无简称</span>"));
      // The name is quoted twice, in the reverse order of reading: js_string makes it a JavaScript
      // literal, then escape_attr makes the whole call fit the attribute. The browser undoes the
      // attribute first and then runs the script.
      const QString pick_js = QStringLiteral("console.log('__VM__confirm_pick__") + id + QStringLiteral("|' + ") +
                              js_string(cand) + QLatin1Char(')');
      out += QStringLiteral("<div class=\"") +
             (matched_name || matched_company ? QStringLiteral("candidate matched") : QStringLiteral("candidate")) +
             QStringLiteral("\"><div class=\"candidate-info\"><div class=\"candidate-name\">") + escape_plain(cand) +
             QStringLiteral("</div><div class=\"candidate-meta\">") + meta +
             QStringLiteral("</div></div><button class=\"cand-btn\" onclick=\"") + escape_attr(pick_js) +
             QStringLiteral("\">选这个</button></div>");
    }
    out += QStringLiteral("<div class=\"card-actions\"><button class=\"card-btn\" onclick=\"") + manual_js +
           QStringLiteral("\">都不是，我手输全称</button><button class=\"card-btn\" onclick=\"") + skip_js +
           QStringLiteral("\">跳过搜索，直接建档</button></div>");
  } else {
    out += QStringLiteral("<div class=\"title\">⚠️ 没搜到这个客户的工商信息</div>");
    out += QStringLiteral("<div class=\"info\">我搜的是：<strong>") + escape_plain(dash(company_hint)) +
           QStringLiteral("</strong>") +
           (name_hint.isEmpty() ? QString() : QStringLiteral(" · ") + escape_plain(name_hint)) +
           QStringLiteral("</div>");
    out += QStringLiteral("<div class=\"info\">可能原因：这是门店名/网店名，不是工商全称；或者网上信息太少。</div>");
    out += QStringLiteral("<div class=\"card-actions\"><button class=\"card-btn\" onclick=\"") + manual_js +
           QStringLiteral("\">我手输全称</button><button class=\"card-btn\" onclick=\"") + skip_js +
           QStringLiteral("\">跳过搜索，直接建档</button></div>");
  }
  out += QStringLiteral("</div>");
  return out;
}

QString evidence_bar_html(qint64 cid, const QString& full_name, const QString& confidence) {
  // The bar names the company an analysis rests on, so it is left out when either the name or the
  // confidence is missing.
  if (full_name.isEmpty() || confidence.isEmpty()) return {};
  QString label;
  // Three stored values have a label of their own, and any other value is shown as it is stored.
  if (confidence == QLatin1String("high")) label = QStringLiteral("✅ 高置信");
  else if (confidence == QLatin1String("ambiguous")) label = QStringLiteral("⚠️ 曾多候选");
  else if (confidence == QLatin1String("not_found")) label = QStringLiteral("❌ 未确认");
  else label = escape_plain(confidence);  // a stored value of another kind is outside text
  const QString id = QString::number(cid);
  return QStringLiteral("<div class=\"evidence-bar\"><div class=\"evidence-main\">📍 本次画像基于：<strong>") +
         escape_plain(full_name) + QStringLiteral("</strong>\u3000<span style=\"color:") + c("text_light") +
         QStringLiteral(";\">") + label +
         QStringLiteral("</span></div><button class=\"evidence-btn\" onclick=\"console.log('__VM__deepdig__") + id +
         QStringLiteral("')\">深挖</button><button class=\"evidence-btn\" onclick=\"console.log('__VM__respecify_name__") +
         id + QStringLiteral("')\">企业不对？重新指定</button></div>");
}

// Redraws an answer that is still running from its stored record. Thinking box and answer row are
// independent, so either can stand alone.
QString streaming_html(qint64 cid, const StreamRecord& rec) {
  static const RE from_comment = uregex(QStringLiteral("<!--.*$"), DOTALL);
  if (rec.thinking.isEmpty() && rec.content.isEmpty()) return {};
  QString out;
  if (!rec.thinking.isEmpty()) {
    // Once the thinking is done the box is drawn closed and with another title, so the growing
    // answer has the room.
    out += rec.thinking_done
               ? QStringLiteral("<details class='think lt-done' id='live-thinking-box'><summary>💭 已思考，正在生成…</summary>")
               : QStringLiteral("<details class='think' id='live-thinking-box' open><summary>⏳ 正在思考…</summary>");
    out += QStringLiteral("<div class='details-body' id='live-thinking-body'>") + escape_html_no_br(rec.thinking) +
           QStringLiteral("</div></details>");
  }
  if (!rec.content.isEmpty()) {
    // Everything from the first "<!--" on is dropped, because a comment that is still arriving may
    // have no end yet: "你好<!-- am" shows as "你好".
    const QString clean = QString(rec.content).remove(from_comment);
    const QString id = QString::number(cid);
    // The row and bubble ids match those in _append_stream_to_dom, which then updates this bubble
    // instead of adding a second one.
    out += QStringLiteral("<div class='row ai' id='streaming-row-") + id +
           QStringLiteral("'><div class='bubble ai' id='streaming-bubble-") + id +
           QStringLiteral("' style='white-space:pre-wrap; word-break:break-word;'>") +
           escape_html_no_br(stream_bubble_text(clean)) +
           QStringLiteral("<span class='streaming-cursor'></span></div></div>");
  }
  return out;
}

// Content for the inside of the bubble. The controller sets it as a whole on each update, so the
// cursor is part of it and stays at the end.
QString stream_bubble_html(const QString& full_content) {
  return QStringLiteral("<span style='white-space:pre-wrap; word-break:break-word;'>") +
         escape_plain(stream_bubble_text(full_content)) + QStringLiteral("</span><span class='streaming-cursor'></span>");
}

// Picks up to three short facts from raw search text while the full report is still being made.
// Registered capital and insured staff come first, then tender lines.
QStringList early_fact_points(const QString& search_text) {
  // Reads an amount that is followed by 万 and up to ten more characters: "注册资本：1,000万元人民币" gives
  // "注册资本 1,000万元人民币".
  static const RE capital = uregex(QStringLiteral("注册资本[：:\\s]*([0-9,\\.]+\\s*万[^\\n，。；]{0,10})"));
  // Needs 2 to 6 digits: "参保人数：86人" gives "参保 86 人", while a single digit is not picked up.
  static const RE staff = uregex(QStringLiteral("参保(?:人数)?[：:\\s]*([0-9]{2,6})\\s*人"));
  QStringList points;
  const QString& text = search_text;
  if (const auto m = capital.match(text); m.hasMatch()) points << QStringLiteral("注册资本 ") + py_strip(m.captured(1));
  if (const auto m = staff.match(text); m.hasMatch()) points << QStringLiteral("参保 ") + m.captured(1) + QStringLiteral(" 人");
  const QStringList lines = text.split(QLatin1Char('\n'));
  // At most two tender lines are taken, in text order, each cut to 60 characters.
  int tenders = 0;
  for (const QString& line : lines) {
    if (tenders == 2) break;
    if (line.contains(QStringLiteral("中标")) || line.contains(QStringLiteral("成交候选人"))) {
      points << cp_left(py_strip(line), 60);
      ++tenders;
    }
  }
  // Recruitment or on-site lines are a fallback, used only when nothing above was found, and only
  // the first of them is taken.
  if (points.isEmpty()) {
    for (const QString& line : lines)
      if (line.contains(QStringLiteral("招聘")) || line.contains(QStringLiteral("常驻"))) {
        points << cp_left(py_strip(line), 60);
        break;
      }
  }
  points.removeAll(QString());
  // Capital, staff and two tenders would make four, so in that case the second tender is the one
  // that falls away. With fewer than three points mid returns what there is.
  return points.mid(0, 3);
}

// The points come from search results, so each is escaped before it goes into its row. The caller
// adds the outer row with the id that _clear_early_facts looks for.
QString early_facts_card_html(const QStringList& points) {
  QString rows;
  for (const QString& p : points) rows += QStringLiteral("<div style=\"margin:4px 0;\">· ") + escape_plain(p) + QStringLiteral("</div>");
  return QStringLiteral("<div style=\"display:inline-block;background:rgba(140,110,80,0.08);border-radius:12px;"
                        "padding:12px 16px;margin:6px 0;color:#5C4632;font-size:14px;line-height:1.7;\">"
                        "<b>⚡ 已抓到的关键信号</b><div style=\"margin-top:6px;\">") +
         rows +
         QStringLiteral("</div><div style=\"margin-top:6px;color:#9A8A78;font-size:12px;\">完整建档报告生成中…</div></div>");
}

}  // namespace vm
