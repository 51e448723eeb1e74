#pragma once
// The short names of materials: "【机械设备】2026年3月 越南 展商名录", made of the industry,
// the year-month, the country and the material type, taken from the material itself
// before its exhibition. Pure functions; the tables and patterns are built once.
#include <QRegularExpression>
#include <QString>
#include <utility>
#include <vector>

namespace vm {

// (title keyword, material type), the first contained keyword decides.
const std::vector<std::pair<QString, QString>>& _AMMO_TYPES();
// Year-and-month patterns, tried in order; group 1 the year, group 2 the month.
const std::vector<QRegularExpression>& _AMMO_YM_PATTERNS();
// Month and day ("11月18日", "3月5号"); group 1 the month.
const QRegularExpression& _AMMO_MD_PAT();

// "【industry】year-month country type", the non-empty parts joined by one space.
QString _ammo_label(const QString& industry, const QString& title, const QString& exhibition = {},
                    const QString& blob = {});
// `_ammo_label` with the title first, as list rows pass it.
QString _ammo_item_label(const QString& title, const QString& industry, const QString& exhibition = {},
                         const QString& blob = {});
// The type of `_AMMO_TYPES` for a title, else "素材".
QString _material_type(const QString& title);
// The first name of `_AMMO_COUNTRIES` the text contains, else empty.
QString _pick_country(const QString& text);
// "2026年3月" for the year-month a text names, else empty. Never uses today's date.
QString _pick_ym(const QString& text);

}  // namespace vm
