#pragma once
// Constant word tables of the show rules: places, countries, radar lead times and the
// downstream chain maps of both editions. Built once, never changed.
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

namespace vm {

// Place words of show names (cities and countries); the order decides.
const QStringList& _EXH_PLACE_WORDS();
// A foreign city standing for its country; other place words are their own place.
const QMap<QString, QString>& _EXH_PLACE_ALIAS();
// Words that mark a chat line as speaking of a show.
const QStringList& _EXH_CONTEXT_WORDS();
// Country words of show names; 迪拜 stands for 阿联酋.
const QStringList& _COUNTRY_WORDS();
// Place words of the short show names.
const QStringList& _EXH_CITY_WORDS();
// Countries the sales-material labels know.
const QStringList& _AMMO_COUNTRIES();

// Intel lifetime in days by exhibition phase; a phase missing here lives 7 days.
int P3_PHASE_TTL_DAYS(const QString& phase);

// Radar tables: places of show names, days ahead of a show the radar opens, the
// industry words of heavy goods, a country's other names, and going-abroad words.
const QStringList& _EX_PLACES();
inline constexpr int _RADAR_LEAD_DAYS_DOMESTIC = 90;
inline constexpr int _RADAR_LEAD_DAYS_OVERSEAS_HEAVY = 120;
inline constexpr int _RADAR_LEAD_DAYS_LIGHT = 60;
const QStringList& _RADAR_HEAVY_INDUSTRY_KEYS();
const QList<QPair<QString, QStringList>>& _RADAR_COUNTRY_ALIAS();
const QStringList& _RADAR_OVERSEAS_HINTS();

// Downstream chain map: product-line tag -> (boom scenario -> exhibit categories), in order.
using ChainScenarios = QList<QPair<QString, QStringList>>;
using ChainMap = QList<QPair<QString, ChainScenarios>>;
const ChainMap& QINGKE_CHAIN_MAP();
// Keys are the industry organizer's industry names as its schedule spells them.
const ChainMap& LANTOUR_CHAIN_MAP();

// Product line -> keywords: nothing fills it.
const QMap<QString, QStringList>& PRODUCT_LINE_KEYWORDS();

}  // namespace vm
