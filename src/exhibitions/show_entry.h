#pragma once
// What a show's name told about it, read in one place for every reader: the organizer's
// entry the show stands for (its industry, its official name and dates), its country and
// its product dictionary. A show the user renamed is still the entry it was renamed from:
// its saved-rename old names are read first, in the order saved, its own name last, so
// neither a new name unlike the official one nor one that resembles another entry cuts it
// off. Reads the settings and the schedule in force; any thread.
#include <QHash>
#include <QString>
#include <optional>

#include "core/config_store.h"
#include "exhibitions/ex_index.h"

namespace vm {

// The entry of the project edition's schedule in force that `show` stands for: the best
// entry (score of 60 or more, the first on equal scores) of the first of its names
// (names_of_show) that scores one. Throws when the schedule is malformed.
std::optional<ExIndexEntry> organizer_entry_of(const QString& show);
// The entry that the one name `name` scores, old names aside. Throws as above.
std::optional<ExIndexEntry> organizer_entry_named(const QString& name);

// The country of a show: the country word of its own name; without one, that of its old
// names and then that of its organizer entry (the project edition); "" when none holds one.
// A show in a Chinese city has none.
QString country_of_show(const QString& show);

// country_of_show once per distinct name, for a job that reads it row by row. One object
// per job and thread.
class ShowCountries {
 public:
  QString of(const QString& show);

 private:
  QHash<QString, QString> seen_;
};

// The project edition's product dictionary of a show: that of its organizer entry's
// industry, as the start loads the working industry's; a show no entry knows by the words
// of its name. Sets PRODUCT_LINES as load_industry_dict does.
ojson show_industry_dict(const QString& show);

}  // namespace vm
