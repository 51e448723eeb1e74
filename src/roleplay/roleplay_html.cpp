/*
 * Builds the practice page's HTML fragments and the capsule button's two style sheets as plain
 * strings, keeping no state. Each function reads its colours from the theme when it is called, so
 * a string built earlier keeps its old colours after a theme change. Text from callers passes
 * through `escape_plain` before it enters a template, while markup built here, the speaker tag and
 * the coach box, goes in as it is.
 */
#include "roleplay/roleplay_html.h"

#include "core/html_escape.h"
#include "core/text.h"
#include "core/themes.h"
#include "roleplay/roleplay_rules.h"

#include <vector>

namespace vm {

namespace {

// Returns finished markup with the name already escaped; escaping the result again in a bubble
// would show its tags as text.
QString speaker_tag(const QString& speaker) {
  return QStringLiteral("<div style=\"font-size:11px; color:%1; margin-bottom:2px;\">👤 %2</div>")
      .arg(T()["text_light"], escape_plain(speaker));
}

}  // namespace

QString rp_title_bubble(const QString& title) {
  const Theme& t = T();
  // One `arg` call with all values fills the placeholders in a single pass, so a title holding
  // "%1" stays as typed; with chained calls a later one would replace it. The "100%;" in the style
  // survives because no digit follows the percent sign.
  return QStringLiteral(
             "\n        <div class=\"row ai\">\n            <div class=\"bubble ai\" style=\"background: %1; "
             "border-left: 4px solid %2; border-radius: 8px; padding: 12px 16px; color: %3; font-size: 13px; "
             "font-weight: 600; width: 100%; max-width: 100%; box-sizing: border-box;\">当前战局：%4</div>\n        </div>\n        ")
      .arg(t["bg_left"], t["primary"], t["text_main"], escape_plain(title));
}

// An empty industry is shown as 未设置, while an empty role or title leaves its line blank. The last
// line names two inputs the user can type, so its wording has to stay in step with the code that
// recognises them.
QString rp_brief_bubble(const QString& role_desc, const QString& title, const QString& industry) {
  const Theme& t = T();
  return QStringLiteral(
             "\n        <div class=\"row ai\" style=\"margin-top: 8px;\">\n            <div style=\"background: %1; "
             "border: 1px dashed %2; color: %3; font-size: 12px; padding: 12px 16px; border-radius: 8px; width: 100%; "
             "max-width: 100%; line-height: 1.6; box-sizing: border-box;\">【系统简报】<br>- 对手角色：%4<br>- 战局类型：%5<br>"
             "- 通关目标：用你的专业和战术说服对方<br>- 行业来源：%6（不满意可输入「换一个」或「主营：xxx」）</div>\n"
             "        </div>\n        ")
      .arg(t["bg_main"], t["border"], t["text_gray"], escape_plain(role_desc), escape_plain(title),
           escape_plain(industry.isEmpty() ? QStringLiteral("未设置") : industry));
}

QString rp_user_bubble(const QString& text) {
  return QStringLiteral(
             "\n        <div class=\"row user\">\n            <div class=\"bubble user\" style=\"background: %1; "
             "color: white; padding: 12px 16px; border-radius: 8px;\">%2</div>\n        </div>\n        ")
      .arg(T()["primary"], escape_plain(text));
}

QString rp_opening_bubble(const QString& speaker, const QString& line) {
  const Theme& t = T();
  return QStringLiteral(
             "\n        <div class=\"row ai\">\n            <div class=\"bubble ai\" style=\"background: %1; "
             "border-left: 4px solid %2; border-radius: 8px; padding: 12px 16px; color: %3; font-style: normal; "
             "line-height: 1.6;\">%4%5</div>\n        </div>\n        ")
      .arg(t["bg_left"], t["warn_border"], t["text_main"], speaker_tag(speaker), escape_plain(line));
}

// The coach box sits after the bubble's closing div but inside the same row, so the verdict does
// not read as the customer's words.
QString rp_reply_bubble(const QString& speaker, const QString& answer, const QString& coach) {
  const Theme& t = T();
  // This inner template has its own %1 to %3 and is filled before it becomes %6 of the outer one.
  // With no verdict %6 is replaced by an empty string and the row closes right after the bubble.
  const QString coach_line =
      coach.isEmpty()
          ? QString()
          : QStringLiteral("<div style=\"background: %1; color: %2; border: 1px dashed %2; border-radius: 6px; "
                           "padding: 8px 12px; font-size: 12px; margin-top: 4px;\">⚖️ 教练：%3</div>")
                .arg(t["warn_bg"], t["warn_border"], escape_plain(coach));
  return QStringLiteral(
             "\n        <div class=\"row ai\">\n            <div class=\"bubble ai\" style=\"background: %1; "
             "border-left: 4px solid %2; color: %3; border-radius: 8px; padding: 12px 16px; line-height: 1.6;\">"
             "%4%5</div>%6\n        </div>\n        ")
      .arg(t["bg_left"], t["danger_border"], t["text_main"], speaker_tag(speaker), escape_plain(answer), coach_line);
}

// Carries no speaker tag, so the notice is not taken for a cast member's line; %2 colours both the
// border and the text.
QString rp_failure_bubble(const QString& text) {
  const Theme& t = T();
  return QStringLiteral(
             "\n        <div class=\"row ai\">\n            <div class=\"rp-failure\" style=\"background: %1; "
             "border: 1px dashed %2; color: %2; font-size: 13px; padding: 10px 14px; border-radius: 8px; "
             "line-height: 1.6;\">%3</div>\n        </div>\n        ")
      .arg(t["danger_bg"], t["danger_border"], escape_plain(text));
}

QString rp_tactic_waiting_sheet() {
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: 1px dashed %1; border-radius: 14px; "
             "font-size: 12px; padding: 0px 12px; }")
      .arg(T()["text_light"]);
}

// Under the mouse the colours swap: the primary colour moves from text to fill and the text turns
// white. The waiting sheet has no hover rule.
QString rp_tactic_lit_sheet() {
  const Theme& t = T();
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %2; border-radius: 14px; font-size: 12px; "
             "font-weight: bold; padding: 0px 12px; }\nQPushButton:hover { background: %2; color: white; }")
      .arg(t["primary_light"], t["primary"]);
}

QString rp_card_bubble(const QString& content) {
  const Theme& t = T();
  // The content is cut before it is escaped, so the 150 counts characters of the original and the
  // cut cannot split an entity such as "&amp;".
  return QStringLiteral(
             "\n        <div class=\"row user\">\n            <div class=\"bubble user\" style=\"background: %1; color: %2;\">"
             "<div style=\"background: %3; border: 1px solid %4; border-radius: 8px; padding: 10px; margin-top: 4px;\">"
             "<div style=\"color: %4; font-weight: bold; font-size: 13px; margin-bottom: 4px;\">📄 销售发送了一份绝密底牌：</div>"
             "<div style=\"color: %2; font-size: 12px; line-height: 1.4;\">%5...</div></div></div>\n        </div>\n        ")
      .arg(t["primary_light"], t["text_main"], t["bg_main"], t["primary"], escape_plain(cp_left(content, 150)));
}

}  // namespace vm
