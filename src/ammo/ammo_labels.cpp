/*
 * Composes a material's label from its title, industry, exhibition and text blob. Year-month and
 * country are each sought in the title first, then in the blob, then in the exhibition, and a
 * later place is tried only when the earlier ones gave nothing. The keyword and pattern tables are
 * scanned front to back, so their order is part of the result.
 */
#include "ammo/ammo_labels.h"

#include <QStringList>

#include "core/text.h"
#include "exhibitions/exh_tables.h"
#include "exhibitions/industry_names.h"
#include "exhibitions/short_names.h"
#include "records/customer_tables.h"

namespace vm {

namespace {

QString year_month(int y, int m) { return QStringLiteral("%1年%2月").arg(y).arg(m); }

}  // namespace

// A title with both 报价 and 名单 gives 价格表, because 报价 stands earlier.
const std::vector<std::pair<QString, QString>>& _AMMO_TYPES() {
  static const std::vector<std::pair<QString, QString>> t = {
      {"招展函", "招展函"}, {"招商折页", "招商折页"}, {"折页", "招商折页"}, {"定价", "价格表"}, {"价格", "价格表"},
      {"报价", "价格表"},   {"会刊", "会刊"},         {"名录", "展商名录"}, {"名单", "名单"},   {"展后报告", "展后报告"},
      {"买家", "买家资料"}, {"展位图", "展位图"},     {"地图", "展位图"},   {"政策", "政策"},
  };
  return t;
}

const std::vector<QRegularExpression>& _AMMO_YM_PATTERNS() {
  static const std::vector<QRegularExpression> t = {
      uregex(QStringLiteral("(20\\d{2})\\s*年\\s*(\\d{1,2})\\s*月")),
      uregex(QStringLiteral("(20\\d{2})\\s*[\\.\\-/]\\s*(\\d{1,2})(?!\\d)")),
      uregex(QStringLiteral("(20\\d{2})\\s*[^\\d\\s]{0,2}\\s*(\\d{1,2})\\s*月")),
  };
  return t;
}

const QRegularExpression& _AMMO_MD_PAT() {
  static const QRegularExpression re = uregex(QStringLiteral("(\\d{1,2})\\s*月\\s*(\\d{1,2})\\s*[日号]"));
  return re;
}

QString _material_type(const QString& title) {
  for (const auto& [keyword, type] : _AMMO_TYPES())
    if (title.contains(keyword)) return type;
  return QStringLiteral("素材");
}

QString _pick_country(const QString& text) {
  for (const QString& c : _AMMO_COUNTRIES())
    if (text.contains(c)) return c;
  return {};
}

// A month outside 1 to 12 is skipped and the search goes on: "2026-13 2026-04" gives 2026年4月. An
// earlier pattern wins over the whole text, even when a later one would match nearer the start.
QString _pick_ym(const QString& text) {
  if (text.isEmpty()) return {};
  for (const QRegularExpression& re : _AMMO_YM_PATTERNS()) {
    for (auto it = re.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      const int y = decimal_number(m.capturedView(1)), mo = decimal_number(m.capturedView(2));
      if (y < 0 || mo < 0) continue;
      if (mo >= 1 && mo <= 12) return year_month(y, mo);
    }
  }
  static const QRegularExpression year = uregex(QStringLiteral("(20\\d{2})"));
  const auto y = year.match(text);
  const auto md = _AMMO_MD_PAT().match(text);
  // Last resort for a year and a date standing apart: "2026越南机械展11月18日" gives 2026年11月.
  if (y.hasMatch() && md.hasMatch()) {
    const int mo = decimal_number(md.capturedView(1));
    if (mo >= 1 && mo <= 12) return year_month(decimal_number(y.capturedView(1)), mo);
  }
  return {};
}

QString _ammo_label(const QString& industry, const QString& title, const QString& exhibition, const QString& blob) {
  const QString tag = _short_industry(industry);
  const QString ex = py_strip(exhibition);
  QString ym = _pick_ym(title);
  if (ym.isEmpty()) ym = _pick_ym(blob);
  if (ym.isEmpty()) ym = _ex_year_month(ex);
  QString country = _pick_country(title);
  if (country.isEmpty() && !blob.isEmpty()) {
    QStringList found;
    for (const QString& c : _AMMO_COUNTRIES())
      if (blob.contains(c)) found << c;
    // A blob naming several countries doesn't tell which one is meant, so it decides nothing and
    // the exhibition is asked.
    if (found.size() == 1) country = found.first();
  }
  if (country.isEmpty() && !ex.isEmpty() && ex != UNASSIGNED_EX) country = _pick_country(ex);
  QStringList parts;
  // `_material_type` falls back to 素材, so at least one part follows the tag.
  for (const QString& p : {ym, country, _material_type(title)})
    if (!p.isEmpty()) parts << p;
  return QStringLiteral("【") + tag + QStringLiteral("】") + parts.join(QLatin1Char(' '));
}

// Title and industry have the same type, so the compiler won't notice if a caller mixes up the two
// argument orders.
QString _ammo_item_label(const QString& title, const QString& industry, const QString& exhibition, const QString& blob) {
  return _ammo_label(industry, title, exhibition, blob);
}

}  // namespace vm
