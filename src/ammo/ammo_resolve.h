#pragma once
// Which configured exhibition a material belongs to, by fixed rules on its head (the
// proposed name, a line feed and the text, cut to 1,200 characters): an exact name, a
// unique contained name, a unique date, a unique year-month; country words only break a
// tie of dates. No AI call; a pure function of its arguments, safe from any thread.
#include <QString>
#include <QStringList>

#include "ammo/ammo_aliases.h"
#include "core/config_store.h"

namespace vm {

inline constexpr qsizetype RESOLVE_HEAD_CHARS = 1200;

struct Resolution {
  QString name;  // one of the candidates, or empty
  double confidence = 0.0;
  QString evidence;  // "name_exact", "date_hit+country", "no_date_in_text" …
  bool operator==(const Resolution&) const = default;
};

// `schedules`: exhibition name -> schedule text (anything but an object counts as none).
// `country_list` and `alias_index` may be null: no tie-breaking by country, no aliases.
Resolution resolve(const QString& text, const QString& title, const QStringList& cands, const ojson& schedules,
                   const QStringList* country_list = nullptr, const AliasIndex* alias_index = nullptr);

}  // namespace vm
