/*
 * Builds the HTML bodies of the empty chat area as plain strings. For role play, opponent_texts
 * picks the wording of the three cards, from stock or from a customer's record, and opponent_body
 * then lays that wording out, so the database is read before any markup is made. Clicks leave the
 * page through console.log with a string that starts with "__VM__" followed by an action and, for
 * pills and cards, a payload. Colours are copied from the theme in force at the call, so a page
 * keeps them until it is built again.
 */
#include "welcome/welcome_pages.h"

#include <exception>

#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "roleplay/roleplay_rules.h"
#include "welcome/intel_chips.h"

namespace vm {

namespace {

QString esc(const QString& s) { return escape_html_no_br(s); }
// Null becomes an empty string, which the isEmpty tests further down take as "not filled in".
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

// One opponent card. The payload is what a click reports, as in "__VM__pick_opponent__cold";
// heading, accent and shadow stay fixed, while subtitle and tag are stock wording that a
// customer's record can replace.
struct OpponentCard {
  const char* payload;
  const char* heading;
  const char* accent;
  const char* shadow;
  const char* subtitle;
  const char* tag;
};
// The order matters: opponent_texts and opponent_body pair entry i with subtitle i and tag i. Each
// shadow is its accent at 15% opacity, for example #10B981 as rgba(16,185,129,0.15), so change the
// two together.
const OpponentCard kCards[3] = {
    {"cold", "【冷启动破冰】", "#00E5FF", "rgba(0,229,255,0.15)", "高冷拒绝型老板", "专治“不需要、别发了”"},
    {"pro", "【专业信任构建】", "#10B981", "rgba(16,185,129,0.15)", "精通清关的老油条", "专治“认证、关税拷问”"},
    {"price", "【极限ROI逼单】", "#F59E0B", "rgba(245,158,11,0.15)", "只认钱的砍价狂魔", "专治“太贵了、再考虑”"},
};

// Reads the five fields of one customer. A missing row and a failed read both give empty fields,
// so the caller still gets a page; only the failure is logged.
OpponentCopyDetail read_detail(qint64 cid) {
  OpponentCopyDetail d;
  try {
    ReadLease lease;
    std::optional<DbRow> row;
    // The columns are taken by position below, in the member order of OpponentCopyDetail, so the
    // select list and the struct must keep the same order.
    row = lease->execute(QStringLiteral("SELECT COALESCE(time_logic,''), COALESCE(customer_grade,''), "
                                        "COALESCE(product_line,''), COALESCE(customer_type,''), "
                                        "COALESCE(overseas_gaps,'') FROM customers WHERE id = ?"),
                         {cid})
              .fetchone();
    // The row has already been fetched into a variable declared outside the statement, so the
    // lease can end before the values are converted.
    lease.end();
    if (row) d = {text_of((*row)[0]), text_of((*row)[1]), text_of((*row)[2]), text_of((*row)[3]), text_of((*row)[4])};
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[专属卡] 读客户失败：") + error_text(e));
  }
  return d;
}

// The resting look of a pill. The mouse-out script in pill() puts back the same border, text and
// background, so a colour changed here has to change there too, or the pill would look different
// after the first hover.
QString pill_style(const Theme& t) {
  return QStringLiteral("cursor:pointer; padding:8px 24px; background:%1; border:1px solid %2; border-radius:20px; "
                        "font-size:14px; color:%3; font-weight:500; transition:all 0.2s; box-shadow:0 2px 6px "
                        "rgba(0,0,0,0.02);")
      .arg(t["bg_left"], t["border"], t["text_main"]);
}

// One import pill; a click logs "__VM__trigger_pill__" plus the payload, for example
// "__VM__trigger_pill__excel". The payload and the class go into the markup unescaped, so pass
// only literals without quotes.
QString pill(const Theme& t, const char* cls, const char* payload, const char* text) {
  return QStringLiteral("<div class=\"%1\" onclick=\"console.log('__VM__trigger_pill__%2')\" style=\"%3\" "
                        "onmouseover=\"this.style.borderColor='%4'; this.style.color='%4'; this.style.background='%5';\" "
                        "onmouseout=\"this.style.borderColor='%6'; this.style.color='%7'; this.style.background='%8';\">"
                        "%9</div>")
      .arg(QLatin1String(cls), QLatin1String(payload), pill_style(t), t["primary"], t["bg_main"], t["border"],
           t["text_main"], t["bg_left"], QString::fromUtf8(text));
}

}  // namespace

// Without a logo the mark is returned and img_style is ignored. Both values are escaped as
// attribute text, so a quote in them cannot end the attribute early.
QString welcome_logo_block(const QString& logo_b64, const QString& img_style) {
  if (logo_b64.isEmpty()) return QStringLiteral("<div class=\"welcome-mark\">⚓</div>");
  QString img = QStringLiteral("<img class=\"welcome-logo\" src=\"data:image/png;base64,") + escape_attr(logo_b64) +
                QLatin1Char('"');
  if (!img_style.isEmpty()) img += QStringLiteral(" style=\"") + escape_attr(img_style) + QLatin1Char('"');
  return img + QLatin1Char('>');
}

// Only the greeting is escaped here. chip_row goes in as it stands, so it must be finished markup,
// and an empty one just leaves the row out.
QString greeting_body(const QString& logo_b64, const QString& greeting, const QString& chip_row) {
  return QStringLiteral("<div class=\"placeholder\">") + welcome_logo_block(logo_b64) +
         QStringLiteral("<h2 class=\"welcome-title\">") + esc(greeting) + QStringLiteral("</h2>") + chip_row +
         QStringLiteral("</div>");
}

// Passes the fields on as UTF-8 JSON strings under the keys listed here. The result is ordered
// title, subtitles 1 to 3, tag of card 1, and opponent_texts unpacks it by index, so both ends
// must change together.
OpponentCopy customer_roleplay_copy(const QString& name, const OpponentCopyDetail& d) {
  const RoleplayCopy c = build_customer_roleplay_copy(
      name, ojson{{"time_logic", d.time_logic.toStdString()}, {"customer_grade", d.customer_grade.toStdString()},
                  {"product_line", d.product_line.toStdString()}, {"customer_type", d.customer_type.toStdString()},
                  {"overseas_gaps", d.overseas_gaps.toStdString()}});
  return {c.title, c.c1_sub, c.c2_sub, c.c3_sub, c.tag};
}

OpponentTexts opponent_texts(std::optional<qint64> target_cid, const QString& target_name,
                             const OpponentCopyBuilder& build_copy) {
  // Stock wording is filled in first, so whatever the steps below do not replace is still a
  // complete text.
  OpponentTexts out;
  out.title = QStringLiteral("系统已根据你的雷达数据，生成了最刁钻的行业客户");
  for (int i = 0; i < 3; ++i) {
    out.subtitles[i] = QString::fromUtf8(kCards[i].subtitle);
    out.tags[i] = QString::fromUtf8(kCards[i].tag);
  }
  if (!target_cid) return out;
  const OpponentCopyDetail d = read_detail(*target_cid);
  // The builder supplies the title, all three subtitles and the first tag. The other two tags come
  // straight from the record, with or without a builder.
  if (build_copy) {
    const OpponentCopy copy = build_copy(target_name, d);
    out.title = copy[0];
    out.subtitles = {copy[1], copy[2], copy[3]};
    out.tags[0] = copy[4];
  }
  // After a failed read the detail is empty, so cards 2 and 3 get these general phrases instead of
  // the product line and the grade.
  out.tags[1] = d.product_line.isEmpty() ? QStringLiteral("专治：清关认证、行业门槛") : d.product_line;
  // The grade is stripped before the test, so one made of spaces counts as missing, and " A " is
  // shown as "客户等级 A".
  const QString grade = py_strip(d.customer_grade);
  out.tags[2] = grade.isEmpty() ? QStringLiteral("专治：嫌贵拖延、疯狂比价") : QStringLiteral("客户等级 ") + grade;
  return out;
}

// Puts the header with the replay button above the three cards. The texts must arrive unescaped,
// because the title, subtitles and tags are escaped here and would otherwise be escaped twice.
QString opponent_body(const QString& logo_b64, const OpponentTexts& texts) {
  const Theme& t = T();
  QString cards;
  for (int i = 0; i < 3; ++i) {
    const OpponentCard& c = kCards[i];
    // The card's outer div opens in the first template and closes in the second, and each template
    // numbers its placeholders on its own. All values go into a single arg() call, which does not
    // scan inserted text again, so a customer text holding "%1" stays as written; chained calls
    // would replace it. The hover scripts find the heading by its card-title class.
    cards += QStringLiteral(
                 "<div onclick=\"console.log('__VM__pick_opponent__%1')\" style=\"cursor:pointer; width:220px; "
                 "padding:24px 20px; background:%2; border:1px solid %3; border-radius:12px; text-align:center; "
                 "transition:all 0.3s ease; display:flex; flex-direction:column; align-items:center;\" "
                 "onmouseover=\"this.style.borderColor='%4'; this.style.transform='translateY(-4px)'; "
                 "this.style.boxShadow='0 8px 24px %5'; this.querySelector('.card-title').style.color='%4';\" "
                 "onmouseout=\"this.style.borderColor='%3'; this.style.transform='none'; this.style.boxShadow='none'; "
                 "this.querySelector('.card-title').style.color='%6';\">"
                 "<div class=\"card-title\" style=\"font-size:18px; font-weight:bold; color:%6; margin-bottom:8px; "
                 "transition:color 0.3s;\">%7</div>")
                 .arg(QLatin1String(c.payload), t["bg_left"], t["border"], QLatin1String(c.accent),
                      QLatin1String(c.shadow), t["text_main"], QString::fromUtf8(c.heading)) +
             QStringLiteral("<div style=\"font-size:13px; color:%1; margin-bottom:16px;\">%2</div>"
                            "<div style=\"font-size:12px; color:%1; background:rgba(0,0,0,0.04); padding:6px 12px; "
                            "border-radius:14px;\">%3</div></div>")
                 .arg(t["text_gray"], esc(texts.subtitles[i]), esc(texts.tags[i]));
  }
  const QString header =
      QStringLiteral("<div style=\"display: flex; align-items: center; justify-content: center; gap: 16px; "
                     "margin-bottom: 48px;\">"
                     "<h2 style=\"font-size:20px; font-weight:600; color:%1; letter-spacing:1px; margin:0;\">%2</h2>"
                     "<div onclick=\"console.log('__VM__show_replay__')\" style=\"cursor:pointer; padding:4px 12px; "
                     "border-radius:14px; border:1px solid %3; color:%4; font-size:12px; transition:all 0.2s; "
                     "background:transparent;\" onmouseover=\"this.style.borderColor='%5'; this.style.color='%5'; "
                     "this.style.background='%6';\" onmouseout=\"this.style.borderColor='%3'; this.style.color='%4'; "
                     "this.style.background='transparent';\">历史复盘</div></div>")
          .arg(t["text_main"], esc(texts.title), t["border"], t["text_gray"], t["primary"], t["primary_light"]);
  // This div and the card row opened after it are closed together by the last literal, so an
  // element added in between must close itself.
  return QStringLiteral("<div class=\"placeholder\" style=\"margin-top: 80px; display: flex; flex-direction: column; "
                        "align-items: center;\">") +
         welcome_logo_block(logo_b64, QStringLiteral("width: 96px; opacity: 0.08; margin-bottom: 16px;")) + header +
         QStringLiteral("<div style=\"display: flex; gap: 24px; justify-content: center; width: 100%;\">") + cards +
         QStringLiteral("</div></div>");
}

// The pills come before the chips, and their payloads long_image and excel name the import a click
// asks for.
QString new_customer_hint_body(const QString& logo_b64) {
  const Theme& t = T();
  const QString chips = build_hint_chip_row();
  const QString pills =
      QStringLiteral("<div style=\"display:flex; gap:16px; justify-content:center; margin-top:16px; "
                     "margin-bottom:24px;\">") +
      pill(t, "vm-pill-long", "long_image", "📸 微信长图导入") + pill(t, "vm-pill-excel", "excel", "📊 Excel 批量导入") +
      QStringLiteral("</div>");
  return QStringLiteral("<div class=\"placeholder\">") + welcome_logo_block(logo_b64) + pills + chips +
         QStringLiteral("</div>");
}

}  // namespace vm
