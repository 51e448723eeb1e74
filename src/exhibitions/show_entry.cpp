/*
 * Finds the schedule entry whose name scores best against a given name, trying a show's old names
 * and then its own until one scores. The country lookup reads the names' words first and the
 * schedule last, while the dictionary lookup asks the schedule first and falls back to the words.
 * Both catch the schedule's exceptions; the two entry functions let them through.
 */
#include "exhibitions/show_entry.h"

#include <exception>

#include "core/text.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/ex_name_match.h"
#include "exhibitions/market_names.h"
#include "exhibitions/user_shows.h"

namespace vm {

std::optional<ExIndexEntry> organizer_entry_named(const QString& name) {
  // Holding the shared pointer keeps the entries alive while `best` points into them; the result
  // is a copy and outlives the index.
  const std::shared_ptr<const ExIndex> index = project_ex_index();
  const QString norm = _norm_ex_name(name);
  const ExGrams grams = _ex_grams(norm);
  const ExIndexEntry* best = nullptr;
  int best_score = -1;
  for (const ExIndexEntry& e : *index) {
    const int score = _ex_name_score_pre(norm, grams, e.norm, e.grams);
    // The strict > keeps the earlier entry on a tie: with scores 70, 85, 85 the second entry wins.
    if (score >= EX_NAME_MATCH_SCORE && score > best_score) {
      best = &e;
      best_score = score;
    }
  }
  if (best) return *best;
  return std::nullopt;
}

namespace {

// The entry of the first of a show's names that scores one.
std::optional<ExIndexEntry> entry_of_names(const QStringList& names) {
  for (const QString& name : names)
    if (std::optional<ExIndexEntry> entry = organizer_entry_named(name)) return entry;
  return std::nullopt;
}

}  // namespace

std::optional<ExIndexEntry> organizer_entry_of(const QString& show) { return entry_of_names(names_of_show(show)); }

QString country_of_show(const QString& show) {
  const QString own = country_of_exhibition(show);
  if (!own.isEmpty() || py_strip(show).isEmpty()) return own;
  const QStringList names = names_of_show(show);
  for (const QString& name : names) {
    const QString country = country_of_exhibition(name);
    if (!country.isEmpty()) return country;
  }
  // Outside the project mode the schedule is never asked, so the names alone decide.
  if (_intel_view_mode() != QLatin1String("project")) return {};
  try {
    if (const std::optional<ExIndexEntry> entry = entry_of_names(names)) return country_of_exhibition(entry->name);
  } catch (const std::exception&) {
    // An unreadable schedule tells no country.
  }
  return {};
}

QString ShowCountries::of(const QString& show) {
  const auto it = seen_.constFind(show);
  if (it != seen_.cend()) return *it;
  const QString country = country_of_show(show);
  // An empty country is stored too, so a show without one is also searched just once.
  seen_.insert(show, country);
  return country;
}

ojson show_industry_dict(const QString& show) {
  try {
    if (const std::optional<ExIndexEntry> entry = organizer_entry_of(py_strip(show)))
      return load_industry_dict(entry->industry);
  } catch (const std::exception&) {
    // An unreadable schedule: the name's words decide, as for a show no entry knows.
  }
  return load_industry_dict(show);
}

}  // namespace vm
