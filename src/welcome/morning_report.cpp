/*
 * Draws the morning report as one HTML string. _build_customer_cards chooses which customer list
 * to show and sets the headline and sub-line to suit; morning_report_body then puts the header
 * above those cards and adds _weekly_line to the sub-line. Customer texts are escaped while a card
 * is drawn, header texts while the header is drawn, so cards_html must arrive as finished HTML but
 * title_text and desc_text as plain text.
 */
#include "welcome/morning_report.h"

#include <QRegularExpression>
#include <cstdio>

#include "core/html_escape.h"
#include "core/text.h"
#include "core/themes.h"

namespace vm {

namespace {

QString esc(const QString& s) { return escape_html_no_br(s); }

// The radar text of a to-do entry: the sentence after "[摘要]", else its first 40 characters.
QString radar_text(const QString& content) {
  // The blanks skipped after the tag may include a line break, so a summary on the next line is
  // found too. A tag with nothing after it does not match and leads to the 40-character cut.
  static const QRegularExpression summary = uregex(QStringLiteral("\\[摘要\\]\\s*([^\\n]+)"));
  const QRegularExpressionMatch m = summary.match(content);
  if (m.hasMatch()) return py_strip(m.captured(1));
  return cp_left(content, 40);
}

QString card_html(const DashboardRow& row) {
  const Theme& t = T();
  const QString grade = row.grade.isEmpty() ? QStringLiteral("B") : row.grade;
  // Only A gets the danger colours. An empty grade is shown as B; a C keeps its letter but takes
  // the warning colours.
  const bool a = grade == QLatin1String("A");
  const QString left = a ? t["danger_border"] : t["warn_border"];
  const QString tag_bg = a ? t["danger_bg"] : t["warn_bg"];
  const QString tag_fg = a ? t["danger_border"] : t["warn_border"];
  const QString name = row.name.isEmpty() ? row.company : row.name;
  const QString last = row.last_interaction.isEmpty() ? QStringLiteral("无") : row.last_interaction;
  QString reason;
  // Decided by the row's own content, not by the list it came from.
  if (row.content && !row.content->isEmpty()) {
    // Cut first and escaped after, so the cut cannot split an HTML entity.
    reason = QStringLiteral("<div style=\"font-size:13px; color:%1; margin-top:4px;\">雷达触发：%2...</div>")
                 .arg(t["danger_border"], esc(radar_text(*row.content)));
  } else {
    reason = QStringLiteral("<div style=\"font-size:13px; color:%1; margin-top:4px;\">💤 静默较久，建议主动跟进</div>")
                 .arg(t["text_light"]);
  }
  // One arg call fills all nine values, so a %1 in a name is not filled again; the call takes no
  // more than nine, so later values need pieces of their own. The column opened here is closed
  // just before the button, and the status and reason must stay between.
  return QStringLiteral(
             "<div class=\"morning-card\" onclick=\"console.log('__VM__todo_click__%1')\" style=\"cursor:pointer; "
             "background:%2; border-radius:12px; padding:20px 24px; display:flex; justify-content:space-between; "
             "align-items:center; box-shadow:0 2px 8px rgba(0,0,0,0.03); border:1px solid %3; border-left:4px solid "
             "%4; margin-bottom:16px; transition:all 0.2s;\">"
             "<div style=\"display:flex; flex-direction:column; gap:6px; width: 70%;\">"
             "<div style=\"font-size:16px; font-weight:bold; color:%5; display:flex; align-items:center; gap:8px;\">"
             "<span style=\"font-size:12px; padding:2px 6px; border-radius:4px; background:%6; color:%7;\">%8类</span>"
             "%9</div>")
             .arg(QString::number(row.customer_id), t["bg_main"], t["border"], left, t["text_main"], tag_bg, tag_fg,
                  esc(grade), esc(name)) +
         QStringLiteral("<div style=\"font-size:13px; color:%1;\">状态：%2 · 最近互动：%3</div>")
             .arg(t["text_gray"], esc(row.status), esc(last)) +
         reason +
         QStringLiteral(
             "</div><button style=\"background:%1; color:%2; border:none; padding:8px 16px; border-radius:6px; "
             "font-size:14px; font-weight:bold; cursor:pointer; white-space:nowrap;\">🚀 立即启动战术</button></div>")
             .arg(t["primary_light"], t["primary_dark"]);
}

// A figure of the weekly dictionary as a number; false when it is there but no number.
bool number_of(const ojson& d, const char* key, double& out) {
  // A missing or null figure counts as 0 and succeeds. A string such as "12" or a boolean fails
  // and leaves out untouched.
  const auto it = d.find(key);
  if (it == d.end() || it->is_null()) {
    out = 0;
    return true;
  }
  if (!it->is_number()) return false;
  out = it->get<double>();
  return true;
}

}  // namespace

CustomerCards _build_customer_cards(const QList<DashboardRow>& radar_rows, const QList<DashboardRow>& silent_rows) {
  CustomerCards out;
  const QList<DashboardRow>* shown = nullptr;
  // To-do rows win outright: with 2 of them and 5 silent ones, the sub-line says 2 and the 5 are
  // not drawn.
  if (!radar_rows.isEmpty()) {
    shown = &radar_rows;
    out.title_text = QStringLiteral("老舵手 AI 总监已就位");
    out.desc_text = QStringLiteral("近 7 天为您锁定了 %1 个高优雷达目标").arg(radar_rows.size());
  } else if (!silent_rows.isEmpty()) {
    shown = &silent_rows;
    out.title_text = QStringLiteral("高优雷达已清零");
    out.desc_text = QStringLiteral("以下 %1 位客户静默较久，建议主动破冰").arg(silent_rows.size());
  } else {
    out.title_text = QStringLiteral("今日核心任务已清零");
    out.desc_text = QStringLiteral("暂无高优先客户需跟进，建议立即利用以下行业雷达开发新客户。");
    // Returning here keeps the loop below from reading a null list; cards_html stays empty.
    return out;
  }
  for (const DashboardRow& row : *shown) out.cards_html += card_html(row);
  return out;
}

QString _weekly_line(const ojson& dashboard) {
  // The object check comes first because value() throws on other JSON types.
  if (!dashboard.is_object() || !json_truthy(dashboard.value("active", ojson()))) return {};
  double covered = 0, active = 0, action = 0, ad = 0, cost = 0;
  if (!number_of(dashboard, "covered", covered) || !number_of(dashboard, "active", active) ||
      !number_of(dashboard, "action_rate", action) || !number_of(dashboard, "ad_rate", ad) ||
      !number_of(dashboard, "cost_per_intel", cost))
    return {};
  char buf[256];
  // Rates arrive as fractions: covered 12, active 30, action_rate 0.256, ad_rate 0.1 and cost 1.5
  // give 12/30, 26%, 10% and ¥1.50. The casts drop any decimals of the two counts.
  std::snprintf(buf, sizeof buf, "｜本周覆盖 %lld/%lld · 动作率 %.0f%% · 广告率 %.0f%% · 单条成本 ¥%.2f",
                static_cast<long long>(covered), static_cast<long long>(active), action * 100, ad * 100, cost);
  return QString::fromUtf8(buf);
}

QString morning_report_body(const QString& logo_b64, const CustomerCards& cards, const ojson& dashboard) {
  const Theme& t = T();
  const QString logo =
      logo_b64.isEmpty()
          ? QStringLiteral("<div style=\"width:40px; height:40px; background:%1; color:white; border-radius:50%; "
                           "display:flex; align-items:center; justify-content:center; font-weight:bold; "
                           "font-size:20px; margin-right:16px;\">帆</div>")
                .arg(t["primary"])
          : QStringLiteral("<img class=\"welcome-logo\" src=\"data:image/png;base64,%1\" style=\"width:40px; "
                           "height:40px; margin:0; margin-right:16px;\">")
                .arg(escape_attr(logo_b64));
  // The weekly line carries percent signs, so it is passed below as a value and never used as a
  // template.
  const QString desc = cards.desc_text + _weekly_line(dashboard);
  return QStringLiteral(
             "<div style=\"max-width:820px; margin: 0 auto; padding-top: 60px; height: 100%; max-height: calc(100vh - "
             "200px); overflow-y: auto; padding-right: 10px;\">"
             "<div style=\"display:flex; align-items:center; margin-bottom:30px; padding-bottom:20px; "
             "border-bottom:1px dashed %1;\">") .arg(t["border"]) +
         logo +
         QStringLiteral("<div style=\"display: flex; align-items: center; flex-wrap: wrap; gap: 12px;\">"
                        "<div style=\"font-size:22px; font-weight:bold; color:%1;\">%2</div>"
                        "<div style=\"font-size:14px; color:%3;\">| %4</div></div></div>")
             .arg(t["text_main"], esc(cards.title_text), t["text_gray"], esc(desc)) +
         cards.cards_html + QStringLiteral("</div>");
}

}  // namespace vm
