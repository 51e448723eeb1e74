/*
 * Builds the HTML shown for one material, along with the two placeholder pages. A material only
 * lists block ids, so these are looked up in its exhibition, grouped by dimension and written out
 * section by section. Every piece of markup goes through the same small wrapper, which does no
 * escaping; text from the records is therefore escaped before it is passed in.
 */
#include "ammo/source_page.h"

#include <QHash>

#include "ammo/ammo_dates.h"
#include "ammo/source_model.h"
#include "core/html_escape.h"
#include "core/text.h"
#include "core/themes.h"

namespace vm {

namespace {

// Style and body go in as they are, which lets calls nest. The style stands in single quotes and
// must not contain one.
QString div(const QString& style, const QString& body) {
  return QStringLiteral("<div style='") + style + QStringLiteral("'>") + body + QStringLiteral("</div>");
}

// Ends in a semicolon so that more declarations can follow; whatever is put before it needs its
// own.
QString color(const char* key) { return QStringLiteral("color:") + T()[QLatin1String(key)] + QLatin1Char(';'); }

}  // namespace

// source_page walks this list to write its sections, so the order here is the order on the page,
// and a dimension has to be in it to be drawn.
const QStringList& AMMO_DIMENSION_ORDER() {
  static const QStringList ORDER = {QStringLiteral("买家"), QStringLiteral("政策"), QStringLiteral("市场"),
                                    QStringLiteral("同行"), QStringLiteral("现场"), QStringLiteral("展位"),
                                    QStringLiteral("其他")};
  return ORDER;
}

SourcePage source_page(const ojson& source, const ojson& exhibition) {
  SourcePage page;
  const ojson& ids = lib_member(source, "blocks");
  const ojson& blocks = lib_member(exhibition, "blocks");
  // The groups hold pointers into `exhibition`, not copies, so they are good only while it is
  // unchanged, which the const reference covers for this call.
  QHash<QString, QList<const ojson*>> groups;
  if (ids.is_array()) {
    // Counts every id, also those skipped below: with 5 ids of which one has no block, the page
    // says 5 and draws 4.
    page.listed = qsizetype(ids.size());
    for (const ojson& id : ids) {
      if (!id.is_string() || !blocks.is_object()) continue;
      const auto it = blocks.find(id.get_ref<const std::string&>());
      if (it == blocks.end() || !it->is_object() || it->empty()) continue;
      // A block without a dimension goes to "其他", so it still gets a section.
      QString dim = ammo_text(lib_member(*it, "dimension"));
      if (dim.isEmpty()) dim = QStringLiteral("其他");
      groups[dim].push_back(&*it);
    }
  }
  // The title is a file name from outside: escaped like every other text of the material.
  QString html = div(color("text_gray") + QStringLiteral("font-size:12px;margin-bottom:2px;"),
                     QStringLiteral("📄 ") + escape_plain(ammo_text(lib_member(source, "title"))));
  html += div(color("text_light") + QStringLiteral("font-size:12px;margin-bottom:18px;"),
              QStringLiteral("拆出 ") + QString::number(page.listed) + QStringLiteral(" 条弹药"));
  for (const QString& dim : AMMO_DIMENSION_ORDER()) {
    const auto g = groups.constFind(dim);
    if (g == groups.constEnd()) continue;
    html += div(color("text_main") + QStringLiteral("font-size:14px;font-weight:600;margin-top:18px;margin-bottom:8px;"),
                QStringLiteral("【") + escape_plain(dim) + QStringLiteral("】"));
    for (const ojson* b : *g) {
      const bool check = json_truthy(lib_member(*b, "need_check"));
      html += div(color("text_main") + QStringLiteral("font-size:13px;line-height:1.9;margin-left:10px;"),
                  QStringLiteral("· ") + (check ? QStringLiteral("⚠ 口径待核 · ") : QString()) +
                      escape_plain(ammo_text(lib_member(*b, "content"))));
      // Trimmed before the test, so a quote of nothing but spaces draws no source line.
      const QString quote = py_strip(ammo_text(lib_member(*b, "quote")));
      if (!quote.isEmpty()) {
        html += div(color("text_light") + QStringLiteral("font-size:12px;line-height:1.6;margin-left:24px;margin-bottom:6px;"),
                    QStringLiteral("出处：") + escape_plain(quote));
      }
    }
  }
  page.html = html;
  return page;
}

QString empty_guide_html() {
  QString inner = div(QStringLiteral("font-size:56px;margin-bottom:24px;"), QStringLiteral("📦"));
  inner += div(QStringLiteral("font-size:18px;font-weight:600;") + color("text_main") + QStringLiteral("margin-bottom:12px;"),
               QStringLiteral("把招展函、价格表、买家名单扔进来"));
  inner += div(QStringLiteral("font-size:14px;margin-bottom:28px;"), QStringLiteral("点右上角「+ 上传」"));
  inner += div(QStringLiteral("font-size:13px;line-height:1.9;") + color("text_light"),
               QStringLiteral("· 支持 PDF / Excel / 图片<br>· 自动拆成客户能用的弹药"));
  // The outer colour is inherited by the inner parts that set none, such as the upload hint; the
  // title and the notes override it.
  return div(QStringLiteral("text-align:center;padding:80px 40px;") + color("text_gray"), inner);
}

// Has the same outer frame as the empty guide; a change to the padding or colour there has to be
// made here too if the two are to match.
QString waiting_page_html() {
  const QString inner = div(QStringLiteral("font-size:56px;margin-bottom:24px;"), QStringLiteral("⏳")) +
                        div(QStringLiteral("font-size:16px;") + color("text_main"), QStringLiteral("正在拆解，稍候查看"));
  return div(QStringLiteral("text-align:center;padding:80px 40px;") + color("text_gray"), inner);
}

}  // namespace vm
