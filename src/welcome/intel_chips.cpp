/*
 * Turns stored intel rows into a line of clickable HTML chips. Each row builder takes a read
 * lease, works out the exhibition, cluster and industry to filter by, runs its query and hands the
 * rows to the shared chip drawing, which picks label, colour and shortened text. The greeting row
 * also lets pick_welcome_chips drop repeats, and reads older rows only when today's leave places
 * free. The SQL uses positional placeholders, so bound values must follow the order of the
 * conditions.
 */
#include "welcome/intel_chips.h"

#include <QRegularExpression>
#include <QStringList>
#include <exception>

#include "core/clock.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/cluster_id.h"
#include "exhibitions/ex_index.h"
#include "welcome/welcome_chips.h"

namespace vm {

namespace {

const QString kChipRowOpen = QStringLiteral(
    "<div style=\"display:flex; gap:14px; justify-content:center; flex-wrap:nowrap; margin-top:36px;\">");

// %1: the industry condition.
const QString kWelcomeSelect = QStringLiteral(
    "SELECT intel_date, content, source_url, tags, id FROM daily_intel "
    "WHERE (COALESCE(cluster_id,'') = ? OR target_exhibition = ?) AND %1 "
    "AND (COALESCE(tenant_id,'') = ? OR COALESCE(tenant_id,'') = '') AND intel_date ");
// A row with several tags takes the first branch that fits: tags holding both 政策 and 买家 rank 1.
// Null tags match no LIKE and fall to 5.
const QString kWelcomeRank = QStringLiteral(
    "CASE WHEN tags LIKE '%买家%' THEN 1 WHEN tags LIKE '%政策%' THEN 2 WHEN tags LIKE '%同行%' THEN 3 "
    "WHEN tags LIKE '%市场%' THEN 4 ELSE 5 END");
// Joined when the program loads, so it must stay below kWelcomeRank, which has to be built first.
// Within a rank the higher id comes first.
const QString kWelcomeOrder = QStringLiteral("ORDER BY ") + kWelcomeRank + QStringLiteral(" ASC, id DESC");


// %1: the industry condition.
const QString kHintSql = QStringLiteral(
    "SELECT content, tags, id FROM daily_intel "
    "WHERE intel_date >= ? AND (COALESCE(cluster_id,'') = ? OR target_exhibition = ?) "
    "AND %1 "
    "AND (COALESCE(tenant_id,'') = ? OR COALESCE(tenant_id,'') = '') "
    "ORDER BY "
    "CASE "
    "WHEN tags LIKE '%买家%' THEN 1 "
    "WHEN tags LIKE '%政策%' THEN 2 "
    "WHEN tags LIKE '%市场%' THEN 3 "
    "ELSE 4 "
    "END ASC, "
    "intel_date DESC "
    "LIMIT 3");

QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }

QString row_of(const QStringList& chips) {
  return chips.isEmpty() ? QString() : kChipRowOpen + chips.join(QString()) + QStringLiteral("</div>");
}

// Working context of the rows: the exhibition, its cluster key, and the industry key with
// the condition on it (every name it is stored under) and that condition's values.
struct ChipContext {
  QString ex;
  QString cluster;
  QString industry_sql;
  // Bind these exactly where %1 stood in the statement.
  QVariantList industry_params;
};
ChipContext chip_context() {
  ChipContext ctx;
  ctx.ex = current_show();
  ctx.cluster = radar_cluster_id(ctx.ex);
  const QString industry = intel_industry_key(ctx.ex, current_industry());
  ctx.industry_sql = IntelIndustryNames().sql_in(QStringLiteral("industry"), industry, ctx.industry_params);
  return ctx;
}

QList<WelcomeChipRow> welcome_rows(PooledConnection& conn, const QString& sql, const QVariantList& params) {
  QList<WelcomeChipRow> out;
  DbCursor cur = conn.cursor();
  cur.execute(sql, params);
  // Columns are read by position, so this order must match the SELECT list of kWelcomeSelect.
  for (const DbRow& r : cur.fetchall())
    out << WelcomeChipRow{text_of(r[0]), text_of(r[1]), text_of(r[2]), text_of(r[3]), r[4].toLongLong()};
  return out;
}

}  // namespace

ChipLabel _chip_label(const QString& content, const QString& tags) {
  static const QList<std::pair<QString, QString>> rules = {{QStringLiteral("买家"), QStringLiteral("success_border")},
                                                           {QStringLiteral("同行"), QStringLiteral("danger_border")},
                                                           {QStringLiteral("政策"), QStringLiteral("warn_border")},
                                                           {QStringLiteral("现场"), QStringLiteral("primary")}};
  // Rule order decides, and both checks run for one rule before the next is tried: content with
  // 【政策】 and tags with 买家 give 买家.
  for (const auto& [word, colour] : rules) {
    if (content.contains(QStringLiteral("【") + word + QStringLiteral("】")) || tags.contains(word))
      return {word, colour};
  }
  return {QStringLiteral("市场"), QStringLiteral("text_gray")};
}

QString _chip_text(const QString& content) {
  static const QRegularExpression lead_tag = uregex(QStringLiteral("^【.*?】"));
  QString s = content;
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  s.remove(lead_tag);
  s = py_strip(s);
  // Measured after the tag and the outer blanks are gone. Exactly 15 characters stay whole; 16
  // become the first 15 and three dots.
  if (cp_len(s) > 15) s = cp_left(s, 15) + QStringLiteral("...");
  return s;
}

namespace {

// `payload` is already safe inside a single-quoted script string and an attribute.
QString chip_html(const QString& payload, const QString& content, const QString& tags) {
  const Theme& t = T();
  const ChipLabel label = _chip_label(content, tags);
  // All nine values go in with one arg call, so a %2 inside the payload is not taken for a
  // placeholder; the visible text is appended afterwards and never scanned. The mouseout colours
  // must repeat the resting %4, %2 and %3, or a chip would not return to its first look.
  return QStringLiteral(
             "<div onclick=\"console.log('__VM__chip_search__%1')\" style=\"cursor:pointer; color:%2; padding:10px "
             "18px; font-size:13px; letter-spacing:0.2px; transition:all 0.2s; border-radius:20px; background:%3; "
             "border:1px solid %4; display:flex; align-items:center; gap:10px; min-width:0; box-shadow:0 2px 6px "
             "rgba(0,0,0,0.02);\" onmouseover=\"this.style.borderColor='%5'; this.style.color='%5'; "
             "this.style.background='%6';\" onmouseout=\"this.style.borderColor='%4'; this.style.color='%2'; "
             "this.style.background='%3';\">"
             "<span style=\"font-weight:bold; color:%7; white-space:nowrap; flex-shrink:0;\">%8</span>"
             "<span style=\"color:%9; font-size:13px; letter-spacing:0.3px; overflow:hidden; text-overflow:ellipsis; "
             "white-space:nowrap; min-width:0;\">")
             .arg(payload, t["text_main"], t["bg_main"], t["border"], t["primary"], t["bg_left"], t[label.colour_key],
                  label.label, t["text_gray"]) +
         escape_html_no_br(_chip_text(content)) + QStringLiteral("</span></div>");
}

}  // namespace

QString intel_chip_html(const QString& content, const QString& tags, qint64 id) {
  // "intel_" and digits: nothing in it needs escaping for the script.
  return chip_html(QStringLiteral("intel_") + QString::number(id), content, tags);
}

QString radar_intel_card_html(const QString& content, const QString& tags, const QString& source_url) {
  QString payload = content + QStringLiteral("|||") + source_url;
  // Backslashes go first, or those added for the quotes below would be doubled: it's has to end as
  // it\'s. The attribute escaping comes last because the browser decodes the attribute before it
  // runs the script.
  payload.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
  for (const QChar c : {QChar('\n'), QChar('\r'), QChar(0x2028), QChar(0x2029)}) payload.replace(c, QLatin1Char(' '));
  payload.replace(QLatin1Char('\''), QStringLiteral("\\'"));
  payload.replace(QLatin1Char('"'), QStringLiteral("\\\""));
  return chip_html(escape_attr(payload), content, tags);
}

QString build_welcome_chip_row() {
  QStringList chips;
  try {
    ReadLease lease;
    const ChipContext ctx = chip_context();
    const QString today = get_beijing_time().date().toString(QStringLiteral("yyyy-MM-dd"));
    // One list serves both queries. The date is last because the select text ends at intel_date,
    // and each query adds its own comparison with one placeholder there.
    const QVariantList params = QVariantList{ctx.cluster, ctx.ex} + ctx.industry_params +
                                QVariantList{current_tenant_id(), today};
    const QString select = kWelcomeSelect.arg(ctx.industry_sql);
    const QList<WelcomeChipRow> today_rows =
        welcome_rows(lease.conn(), select + QStringLiteral("= ? ") + kWelcomeOrder, params);
    // Older rows only fill the places today leaves, in their order: read the first ones,
    // and more only while repeats keep the row short.
    QList<WelcomeChipRow> picked = pick_welcome_chips(today_rows, {});
    // The limits run 8, 32, 128 and so on, each query starting again from the top. Three picks
    // from today skip the loop; fewer rows than the limit mean there are no more to read.
    for (int limit = 8; picked.size() < 3; limit *= 4) {
      const QList<WelcomeChipRow> older_rows = welcome_rows(
          lease.conn(), select + QStringLiteral("< ? ") + kWelcomeOrder + QStringLiteral(" LIMIT ") +
                            QString::number(limit), params);
      picked = pick_welcome_chips(today_rows, older_rows);
      if (older_rows.size() < limit) break;
    }
    // Drawn only after the reads, so a failed query gives an empty row.
    for (const WelcomeChipRow& r : picked) chips << intel_chip_html(r.content, r.tags, r.id);
  } catch (const std::exception& e) {
    // The controller's pool job calls this without a handler of its own, so the error has to end
    // here.
    log_line(QStringLiteral("[胶囊渲染异常] ") + error_text(e));
  }
  return row_of(chips);
}

QString build_hint_chip_row() {
  QStringList chips;
  try {
    ReadLease lease;
    // The yyyy-MM-dd form sorts in date order even as text. On the 10th the start is the 3rd,
    // itself included.
    const QString start = get_beijing_time().date().addDays(-7).toString(QStringLiteral("yyyy-MM-dd"));
    const ChipContext ctx = chip_context();
    DbCursor cur = lease.cursor();
    // Here the date condition stands first in the statement, so start leads the values.
    cur.execute(kHintSql.arg(ctx.industry_sql),
                QVariantList{start, ctx.cluster, ctx.ex} + ctx.industry_params + QVariantList{current_tenant_id()});
    for (const DbRow& r : cur.fetchall()) chips << intel_chip_html(text_of(r[0]), text_of(r[1]), r[2].toLongLong());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[欢迎页情报加载失败] ") + error_text(e));
  }
  return row_of(chips);
}

}  // namespace vm
