#include "exhibitions/user_shows.h"

#include "core/config_store.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/market_names.h"
#include "exhibitions/markets.h"

namespace vm {
namespace {

void add_texts(QStringList& out, const ojson& list) {
  if (!list.is_array()) return;
  for (const ojson& v : list) {
    if (!v.is_string()) continue;
    const QString s = from_utf8(v.get<std::string>());
    if (!s.isEmpty() && !out.contains(s)) out << s;
  }
}

void add_keys(QStringList& out, const ojson& map) {
  if (!map.is_object()) return;
  for (auto it = map.begin(); it != map.end(); ++it) {
    const QString s = from_utf8(it.key());
    if (!s.isEmpty() && !out.contains(s)) out << s;
  }
}

// Every name a show of the user's bears itself, the lists' order first: a show registered
// from material comes before the hand-picked and current ones, as the lists were searched
// before, and a show only the settings keep (removed from the lists) comes last.
QStringList own_names(const ojson& settings) {
  const auto at = [&settings](const char* key) {
    const auto it = settings.find(key);
    return it == settings.end() ? ojson() : *it;
  };
  QStringList out;
  add_texts(out, at("exhibitions"));
  add_texts(out, at("custom_exhibitions"));
  add_texts(out, at("my_markets"));
  if (const ojson cur = at("current_exhibition"); cur.is_string() && !cur.get<std::string>().empty()) {
    const QString s = from_utf8(cur.get<std::string>());
    if (!out.contains(s)) out << s;
  }
  add_keys(out, at("exhibition_schedules"));
  add_keys(out, at("exhibition_meta"));
  return out;
}

}  // namespace

QStringList listed_shows() {
  const ojson settings = CONFIG.snapshot();
  QStringList out;
  for (const char* key : {"exhibitions", "my_markets", "custom_exhibitions"}) {
    const auto it = settings.find(key);
    if (it == settings.end()) continue;
    QStringList names;
    add_texts(names, *it);
    for (const QString& n : names)
      if (const QString now = show_after_renames(n); !out.contains(now)) out << now;
  }
  return out;
}

std::optional<QString> show_named(const QString& name, ShowNameMatch how, const QList<AskedRename>& asked) {
  const QString n = normalize_market_name(name);
  if (n.isEmpty()) return std::nullopt;
  const bool by_key = how == ShowNameMatch::Key;
  const QString key = by_key ? _norm_ex_name(n) : n;
  if (key.isEmpty()) return std::nullopt;
  const auto same = [&](const QString& other) { return other == n || (by_key && _norm_ex_name(other) == key); };

  // A rename asked gives its name to the show it renames, newest first: one asked after
  // another of the same show renames what that one gives.
  std::optional<QString> renamed;
  for (qsizetype i = asked.size() - 1; i >= 0; --i)
    if (renamed ? asked[i].new_name == *renamed : same(asked[i].new_name)) renamed = asked[i].old_name;
  if (renamed) return show_after_renames(*renamed);

  const ojson settings = CONFIG.snapshot();
  const QStringList own = own_names(settings);
  const auto renames_it = settings.find("exhibition_renames");
  const QList<SavedRename> renames = renames_it != settings.end() ? saved_exhibition_renames(*renames_it) : QList<SavedRename>();

  // Equal text first, then equal keys; at each, a show of its own before an old name.
  for (const bool exact : {true, false}) {
    if (!exact && !by_key) break;
    const auto hit = [&](const QString& other) { return exact ? other == n : _norm_ex_name(other) == key; };
    for (const QString& s : own)
      if (hit(s)) return show_after_renames(s);
    for (const SavedRename& r : renames)
      if (hit(r.old_name)) return show_after_renames(r.new_name);
    // A rename the database has ended and the settings have not followed yet.
    if (exact) {
      if (const QString now = show_after_renames(n); now != n) return now;
    }
  }
  return std::nullopt;
}

QStringList names_of_show(const QString& show) {
  QStringList out;
  for (const SavedRename& r : saved_exhibition_renames())
    if (r.new_name == show && r.old_name != show && !out.contains(r.old_name)) out << r.old_name;
  out << show;
  return out;
}

}  // namespace vm
