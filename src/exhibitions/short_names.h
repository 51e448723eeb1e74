#pragma once
// Short display names of shows ("上海机床展"). The settings and the database always keep
// the full name; only the interface shows these.
#include <QHash>
#include <QString>
#include <QStringList>

#include "core/config_store.h"

namespace vm {

// The short name of a show: place word + category word, else the name without brand
// prefix and notes, else the full name; "" for an empty name. `city` (the schedule's
// city) wins over a place word guessed from the name.
QString short_exhibition_name(const QString& full, const QString& city = QString());
QString _exh_cat_word(const QString& name);
QString _exh_strip_brand(const QString& name);
// Full name -> display name for a list of shows; names whose short forms collide stay full.
QHash<QString, QString> exhibition_display_map(const QStringList& names, const ojson& meta = ojson());
// "2026年11月" from the show's schedule text, else from its name; "" when neither has one.
QString _ex_year_month(const QString& ex);

}  // namespace vm
