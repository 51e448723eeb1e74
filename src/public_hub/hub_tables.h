#pragma once
// The directory window's fixed tables: its colour defaults, the province and city lists of
// the filter panel, the industry families it always offers, and the empty-directory text.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace vm::hub {

// The 16 colour keys the window knows, with their defaults, in table order.
const QList<std::pair<QString, QString>>& DEFAULT_THEME();
// The 28 province-level names of the province row, the four municipalities first.
const QStringList& PROVINCES();
// Province to the short names of its cities (none for the municipalities).
const QHash<QString, QStringList>& CITY_MAP();
// City short name to the suffix its button shows ("州", "地区"); "市" for any other.
const QHash<QString, QString>& CITY_SUFFIX();
// The 13 industry families the industry row always offers.
const QStringList& IND_ENUM();
// The text of the empty-directory page.
extern const char* const EMPTY_TIP;

}  // namespace vm::hub
