/*
 * Fills fixed HTML templates with theme colours and escaped texts and returns them as strings;
 * nothing here touches the page itself. Each template passes its values in a single arg() call,
 * which replaces the placeholders in one pass, so a %1 typed by a user is shown and not filled in.
 * Fragments built by one function and put into another, such as the speaker tag, are finished
 * markup and are not escaped a second time. The lobby's clicks leave the page as console messages
 * that begin with __VM__.
 */
#include "features/roleplay_html.h"

#include "core/html_escape.h"
#include "core/themes.h"
#include "features/roleplay_rules.h"

#include <vector>

namespace vm {

namespace {

// The name is escaped here, so callers insert the result as it is; escaping it again would show
// the tags as text.
QString speaker_tag(const QString& speaker) {
  return QStringLiteral("<div style=\"font-size:11px; color:%1; margin-bottom:2px;\">👤 %2</div>")
      .arg(T()["text_light"], escape_plain(speaker));
}

}  // namespace

QString rp_title_bubble(const QString& title) {
  const Theme& t = T();
  // The percent signs in "width: 100%;" survive because arg() replaces only those followed by a
  // placeholder number.
  return QStringLiteral(
             "\n        <div class=\"row ai\">\n            <div class=\"bubble ai\" style=\"background: %1; "
             "border-left: 4px solid %2; border-radius: 8px; padding: 12px 16px; color: %3; font-size: 13px; "
             "font-weight: 600; width: 100%; max-width: 100%; box-sizing: border-box;\">当前战局：%4</div>\n        </div>\n        ")
      .arg(t["bg_left"], t["primary"], t["text_main"], escape_plain(title));
}

QString rp_brief_bubble(const QString& role_desc, const QString& title, const QString& industry) {
  const Theme& t = T();
  // The <br> tags belong to the template; the role, title and industry are escaped one by one, so
  // markup in them cannot alter the box. An empty industry shows as 未设置.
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
  // The text colour is a fixed white, so the theme's primary colour has to be dark enough to read
  // it on.
  return QStringLiteral(
             "\n        <div class=\"row user\">\n            <div class=\"bubble user\" style=\"background: %1; "
             "color: white; padding: 12px 16px; border-radius: 8px;\">%2</div>\n        </div>\n        ")
      .arg(T()["primary"], escape_plain(text));
}

QString rp_opening_bubble(const QString& speaker, const QString& line) {
  const Theme& t = T();
  // Differs from a reply in its left edge: the opening takes the warning border colour, a reply
  // the danger one.
  return QStringLiteral(
             "\n        <div class=\"row ai\">\n            <div class=\"bubble ai\" style=\"background: %1; "
             "border-left: 4px solid %2; border-radius: 8px; padding: 12px 16px; color: %3; font-style: normal; "
             "line-height: 1.6;\">%4%5</div>\n        </div>\n        ")
      .arg(t["bg_left"], t["warn_border"], t["text_main"], speaker_tag(speaker), escape_plain(line));
}

QString rp_reply_bubble(const QString& speaker, const QString& answer, const QString& coach) {
  const Theme& t = T();
  // Without a verdict this stays an empty string, so %6 below adds no empty box. Inside, %2 is
  // used twice, for the text and for the dashed border.
  const QString coach_line =
      coach.isEmpty()
          ? QString()
          : QStringLiteral("<div style=\"background: %1; color: %2; border: 1px dashed %2; border-radius: 6px; "
                           "padding: 8px 12px; font-size: 12px; margin-top: 4px;\">⚖️ 教练：%3</div>")
                .arg(t["warn_bg"], t["warn_border"], escape_plain(coach));
  // The coach line follows the bubble's closing div but stays inside the row, so it stands apart
  // from the customer's words.
  return QStringLiteral(
             "\n        <div class=\"row ai\">\n            <div class=\"bubble ai\" style=\"background: %1; "
             "border-left: 4px solid %2; color: %3; border-radius: 8px; padding: 12px 16px; line-height: 1.6;\">"
             "%4%5</div>%6\n        </div>\n        ")
      .arg(t["bg_left"], t["danger_border"], t["text_main"], speaker_tag(speaker), escape_plain(answer), coach_line);
}



QString rp_tactic_waiting_sheet() {
  // This is a Qt style sheet for a QPushButton, not HTML; one colour serves both the text and the
  // dashed border.
  return QStringLiteral(
             "QPushButton { background: transparent; color: %1; border: 1px dashed %1; border-radius: 14px; "
             "font-size: 12px; padding: 0px 12px; }")
      .arg(T()["text_light"]);
}

// A null `copy` selects the stock texts throughout, and the two tag arguments are then ignored.
// With a `copy` they are used as given, so an empty one leaves an empty pill on its card.
QString rp_lobby_html(const RoleplayCopy* copy, const QString& pro_tag, const QString& price_tag) {
  const Theme& t = T();
  struct Card {
    // The identifier that the click message carries, so it has to match what the receiver of the
    // message expects; the other members are display text.
    const char* mode;
    QString heading, sub, tag;
  };
  const std::vector<Card> cards = {
      {"cold", QStringLiteral("【冷启动破冰】"), copy ? copy->c1_sub : QStringLiteral("高冷拒绝型老板"),
       copy ? copy->tag : QStringLiteral("专治“不需要、别发了”")},
      {"pro", QStringLiteral("【专业信任构建】"), copy ? copy->c2_sub : QStringLiteral("精通清关的老油条"),
       copy ? pro_tag : QStringLiteral("专治“认证、关税拷问”")},
      {"price", QStringLiteral("【极限ROI逼单】"), copy ? copy->c3_sub : QStringLiteral("只认钱的砍价狂魔"),
       copy ? price_tag : QStringLiteral("专治“太贵了、再考虑”")},
  };
  QString row;
  // A click on the first card logs __VM__pick_opponent__cold. The mode and heading go in unescaped
  // because they are literals from the table above; `sub` and `tag` can come from `copy` and are
  // escaped.
  for (const Card& c : cards)
    row += QStringLiteral(
               "<div onclick=\"console.log('__VM__pick_opponent__%1')\" style=\"cursor: pointer; width: 220px; "
               "padding: 24px 20px; background: %2; border: 1px solid %3; border-radius: 12px; text-align: center; "
               "display: flex; flex-direction: column; align-items: center;\"><div class=\"card-title\" "
               "style=\"font-size: 18px; font-weight: bold; color: %4; margin-bottom: 8px;\">%5</div>"
               "<div style=\"font-size: 13px; color: %6; margin-bottom: 16px;\">%7</div><div style=\"font-size: 12px; "
               "color: %6; background: rgba(0,0,0,0.04); padding: 6px 12px; border-radius: 14px;\">%8</div></div>")
               .arg(QLatin1String(c.mode), t["bg_left"], t["border"], t["text_main"], c.heading, t["text_gray"],
                    escape_plain(c.sub), escape_plain(c.tag));
  const QString title = copy ? copy->title : QStringLiteral("系统已根据你的雷达数据，生成了最刁钻的行业客户");
  // `row` is the finished markup of the three cards and goes in as it is, while the title is
  // escaped. The pill beside the title logs __VM__show_replay__, which carries no argument.
  return QStringLiteral(
             "<div class=\"placeholder\" style=\"margin-top: 80px; display: flex; flex-direction: column; "
             "align-items: center;\"><div style=\"display: flex; align-items: center; justify-content: center; gap: 16px; "
             "margin-bottom: 48px;\"><h2 style=\"font-size: 20px; font-weight: 600; color: %1; letter-spacing: 1px; "
             "margin: 0;\">%2</h2><span onclick=\"console.log('__VM__show_replay__')\" style=\"cursor: pointer; "
             "padding: 4px 12px; border-radius: 14px; border: 1px solid %3; color: %4; font-size: 12px;\">历史复盘</span>"
             "</div><div style=\"display: flex; gap: 24px; justify-content: center; width: 100%;\">%5</div></div>")
      .arg(t["text_main"], escape_plain(title), t["border"], t["text_gray"], row);
}

}  // namespace vm
