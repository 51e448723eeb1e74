#include "enrichment/enrich_list_html.h"

#include <QStringList>

#include "core/html_escape.h"
#include "core/text.h"
#include "core/themes.h"

namespace vm {

namespace {

const QString kIdeoSpace = QStringLiteral("\u3000");

QString section_title(const QString& status) {
  if (status == QLatin1String("running")) return QStringLiteral("正在跑");
  if (status == QLatin1String("quality")) return QStringLiteral("参展优质（建议跟进）");
  if (status == QLatin1String("pending")) return QStringLiteral("自动队列（A/B 类）");
  if (status == QLatin1String("failed")) return QStringLiteral("失败");
  return status;
}

}  // namespace

QString _enrich_display_name(const QString& nm, const QString& fn, const QString& co, qint64 cid) {
  for (const QString* s : {&nm, &fn, &co})
    if (!s->isEmpty()) return *s;
  return QStringLiteral("客户 ") + QString::number(cid);
}

QString _enrich_row_html(const QString& st, int tries, qint64 cid, const QString& nm, const QString& co,
                         const QString& fn, const QString& gr, const QString& qreason, int qscore) {
  const Theme& t = T();
  const QString company = cp_left(!fn.isEmpty() ? fn : co, 24);
  const QString tries_text = st == QLatin1String("failed")
                                 ? kIdeoSpace + QStringLiteral("已失败 ") + QString::number(tries) + QStringLiteral(" 次")
                                 : QString();
  QString quality;
  if (st == QLatin1String("quality") && !qreason.isEmpty())
    quality = QStringLiteral("<div style='color:") + t["primary_dark"] + QStringLiteral("; font-size:11px; margin-left:22px;'>优质 ") +
              QString::number(qscore) + QStringLiteral(" 分：") + escape_plain(qreason) + QStringLiteral("</div>");
  const QString row = QStringLiteral("<div style='margin:4px 0; font-size:13px; color:") + t["text_main"] +
                      QStringLiteral(";'><span style='color:") + t["primary"] + QStringLiteral(";'>[") +
                      escape_plain(gr.isEmpty() ? QStringLiteral("B") : gr) + QStringLiteral("]</span> ") +
                      escape_plain(_enrich_display_name(nm, fn, co, cid)) + QStringLiteral("<span style='color:") +
                      t["text_light"] + QStringLiteral("; font-size:11px;'>") + kIdeoSpace + escape_plain(company) +
                      tries_text + QStringLiteral("</span></div>");
  return QStringLiteral("<a href='vm://c/") + QString::number(cid) +
         QStringLiteral("' style='text-decoration:none; color:inherit; cursor:pointer;'>") + row + quality +
         QStringLiteral("</a>");
}

QString _enrich_footer_html(int total) {
  if (total == 0) return {};
  return QStringLiteral("<div style='color:") + T()["text_light"] + QStringLiteral("; font-size:11px; margin-top:10px;'>共 ") +
         QString::number(total) + QStringLiteral(" 条") + kIdeoSpace + QStringLiteral("点击任意客户可直接跳转</div>");
}

QString _enrich_rows_html(const std::vector<EnrichQueueRow>& rows, int total) {
  QStringList parts;
  parts.reserve(static_cast<qsizetype>(rows.size()) * 2 + 2);
  const QString head = QStringLiteral("<div style='margin-top:10px; font-weight:bold; color:") + T()["primary_dark"] +
                       QStringLiteral(";'>");
  const QString* last = nullptr;
  for (const EnrichQueueRow& r : rows) {
    if (!last || *last != r.status) parts << head + escape_plain(section_title(r.status)) + QStringLiteral("</div>");
    last = &r.status;
    parts << _enrich_row_html(r.status, r.tries, r.cid, r.name, r.company, r.full_name, r.grade, r.quality_reason,
                              r.quality_score);
  }
  if (parts.isEmpty())
    parts << QStringLiteral("<div style='color:") + T()["text_gray"] +
                 QStringLiteral("; font-size:13px; margin-top:12px;'>暂无待补全客户。</div>");
  parts << _enrich_footer_html(total);
  return parts.join(QString());
}

std::optional<qint64> enrich_link_customer(const QString& link, const std::vector<EnrichQueueRow>& listed) {
  static const QString prefix = QStringLiteral("vm://c/");
  if (!link.startsWith(prefix)) return std::nullopt;
  const QString digits = link.mid(prefix.size());
  if (digits.isEmpty() || digits.size() > 18) return std::nullopt;
  for (const QChar ch : digits)
    if (ch < QLatin1Char('0') || ch > QLatin1Char('9')) return std::nullopt;
  const qint64 id = digits.toLongLong();
  for (const EnrichQueueRow& r : listed)
    if (r.cid == id) return id;
  return std::nullopt;
}

}  // namespace vm
