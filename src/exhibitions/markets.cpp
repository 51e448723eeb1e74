#include "exhibitions/markets.h"

#include <algorithm>
#include <stdexcept>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/working_context.h"
#include "exhibitions/market_names.h"
#include "exhibitions/show_entry.h"

namespace vm {
namespace {

QStringList non_empty_texts(const ojson& v) {
  QStringList out;
  if (!v.is_array()) return out;
  for (const ojson& x : v)
    if (x.is_string() && !x.get<std::string>().empty()) out << from_utf8(x.get<std::string>());
  return out;
}

QString text_form(const ojson& v) {
  if (v.is_string()) return from_utf8(v.get<std::string>());
  if (v.is_null()) return {};
  return from_utf8(v.dump());
}

ojson to_json(const QStringList& l) {
  ojson a = ojson::array();
  for (const QString& s : l) a.push_back(s.toStdString());
  return a;
}

// Cleans one stored list; raises `flag` when an item was not already clean.
QStringList clean_list(const ojson& lst, bool& flag) {
  QStringList kept;
  if (lst.is_null()) return kept;
  if (!lst.is_array()) throw std::runtime_error("market list is not a list");
  for (const ojson& item : lst) {
    const QString raw = text_form(item);
    const QString cleaned = normalize_market_name(raw);
    if (!item.is_string() || cleaned != raw) flag = true;
    if (!cleaned.isEmpty() && !kept.contains(cleaned)) kept << cleaned;
  }
  return kept;
}

// The map's key `from` becomes `to` in its place, its entry with it: what stands under `to`
// already (an empty entry a material's upload made for the name, say) gives way to the
// renamed show's own dates and facts.
bool rename_key(ojson& map, const std::string& from, const std::string& to) {
  if (!map.is_object() || !map.contains(from)) return false;
  ojson out = ojson::object();
  for (auto it = map.begin(); it != map.end(); ++it) {
    if (it.key() == from) {
      out[to] = it.value();
    } else if (it.key() != to) {
      out[it.key()] = it.value();
    }
  }
  map = std::move(out);
  return true;
}

// Every entry `from` of the list becomes `to`, which the list then holds once.
bool rename_entry(ojson& list, const std::string& from, const std::string& to) {
  if (!list.is_array() || std::find(list.begin(), list.end(), ojson(from)) == list.end()) return false;
  ojson out = ojson::array();
  for (const ojson& v : list) {
    const ojson& item = v == ojson(from) ? ojson(to) : v;
    if (item != ojson(to) || std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
  }
  list = std::move(out);
  return true;
}

template <typename Rename>
void rename_in_setting(const char* key, const std::string& from, const std::string& to, Rename rename) {
  ojson v = CONFIG.get(key);
  if (rename(v, from, to)) CONFIG.set(key, std::move(v));
}

}  // namespace

QStringList get_my_markets() {
  const QStringList mine = non_empty_texts(CONFIG.get("my_markets"));
  if (!mine.isEmpty()) return mine;
  return non_empty_texts(CONFIG.get("exhibitions"));
}

void migrate_market_names() {
  bool flag = false;
  bool changed = false;
  try {
    for (const char* key : {"my_markets", "exhibitions"}) {
      const ojson stored = CONFIG.get(key);
      const ojson cleaned = to_json(clean_list(stored, flag));
      if (cleaned != (stored.is_null() ? ojson::array() : stored)) {
        CONFIG.set(key, cleaned);
        changed = true;
      }
    }
    const std::optional<QString> cur_stored = stored_current_show();
    const QString cur = normalize_market_name(cur_stored.value_or(QString()));
    if (cur_stored && cur != *cur_stored) {
      set_current_show(cur);
      changed = true;
    }
    const ojson trials = CONFIG.get("temp_markets");
    if (trials.is_object() && !trials.empty()) {
      ojson fresh = ojson::object();
      for (auto it = trials.begin(); it != trials.end(); ++it) {
        const QString k = normalize_market_name(from_utf8(it.key()));
        if (!k.isEmpty()) fresh[k.toStdString()] = it.value();
      }
      if (fresh != trials) {
        CONFIG.set("temp_markets", fresh);
        changed = true;
      }
    }
    if (changed || flag) {
      save_config(CONFIG);
      log_line(QStringLiteral("[市场名迁移] 已把带日期的旧市场名清洗为干净名字"));
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[市场名迁移失败] ") + error_text(e));
  }
}

void _merge_custom_exhibitions() {
  try {
    const QStringList custom = non_empty_texts(CONFIG.get("custom_exhibitions"));
    if (custom.isEmpty()) return;
    ojson shows = CONFIG.get("exhibitions");
    if (!shows.is_array()) shows = ojson::array();
    // A stored value of another kind is an error that leaves every key as it was.
    auto stored_map = [](const char* key) {
      ojson m = CONFIG.get(key);
      if (!json_truthy(m)) return ojson(ojson::object());
      if (!m.is_object()) throw std::runtime_error(std::string(key) + " is not a map");
      return m;
    };
    ojson dates = stored_map("exhibition_schedules");
    ojson facts = stored_map("exhibition_meta");
    bool changed = false;
    for (const QString& c : custom) {
      const std::string k = c.toStdString();
      if (std::find(shows.begin(), shows.end(), ojson(k)) == shows.end()) {
        shows.push_back(k);
        changed = true;
      }
      if (!dates.contains(k)) {
        dates[k] = "";
        changed = true;
      }
      if (!facts.contains(k)) {
        facts[k] = ojson::object();
        changed = true;
      }
    }
    if (changed) {
      CONFIG.set("exhibitions", shows);
      CONFIG.set("exhibition_schedules", dates);
      CONFIG.set("exhibition_meta", facts);
    }
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[自定义展会合并失败] ") + error_text(e));
  }
}

QList<SavedRename> saved_exhibition_renames(const ojson& renames) {
  QList<SavedRename> out;
  if (!renames.is_object()) return out;
  for (auto it = renames.begin(); it != renames.end(); ++it) {
    const QString old_name = from_utf8(it.key());
    const auto add = [&](const ojson& v) {
      if (v.is_string() && !v.get<std::string>().empty()) out.append({old_name, from_utf8(v.get<std::string>())});
    };
    if (it->is_array()) {
      for (const ojson& v : *it) add(v);
    } else {
      add(*it);
    }
  }
  return out;
}

QList<SavedRename> saved_exhibition_renames() { return saved_exhibition_renames(CONFIG.get("exhibition_renames")); }

namespace {

// The saved renames grouped by old name, in the order saved.
using RenameGroups = std::vector<std::pair<QString, QStringList>>;

RenameGroups grouped_renames() {
  RenameGroups out;
  for (const SavedRename& r : saved_exhibition_renames()) {
    auto it = std::find_if(out.begin(), out.end(), [&r](const auto& g) { return g.first == r.old_name; });
    if (it == out.end()) it = out.insert(out.end(), {r.old_name, {}});
    if (!it->second.contains(r.new_name)) it->second << r.new_name;
  }
  return out;
}

// One name is kept as text, as the settings have always held it; more as a list.
void store_renames(const RenameGroups& groups) {
  ojson out = ojson::object();
  for (const auto& [old_name, names] : groups) {
    QStringList kept = names;
    kept.removeAll(old_name);
    if (kept.isEmpty()) continue;
    out[to_utf8(old_name)] = kept.size() == 1 ? ojson(to_utf8(kept.first())) : to_json(kept);
  }
  CONFIG.set("exhibition_renames", std::move(out));
}

// Whether one of `names` is the name of an organizer's show.
bool names_an_organizer_show(const QStringList& names) {
  try {
    for (const QString& n : names)
      if (organizer_entry_named(n)) return true;
  } catch (const std::exception&) {
    // An unreadable schedule knows no show.
  }
  return false;
}

// Lists `to` right after `from` in the lists and gives it a copy of what `from` has, unless
// it has its own already.
void list_beside(const std::string& from, const std::string& to) {
  rename_in_setting("exhibitions", from, to, [](ojson& list, const std::string& from, const std::string& to) {
    if (!list.is_array()) return false;
    const auto at = std::find(list.begin(), list.end(), ojson(from));
    if (at == list.end() || std::find(list.begin(), list.end(), ojson(to)) != list.end()) return false;
    list.insert(at + 1, ojson(to));
    return true;
  });
  for (const char* key : {"exhibition_schedules", "exhibition_meta"})
    rename_in_setting(key, from, to, [](ojson& map, const std::string& from, const std::string& to) {
      if (!map.is_object() || !map.contains(from) || map.contains(to)) return false;
      map[to] = map[from];
      return true;
    });
}

}  // namespace

void remember_exhibition_rename(const QString& old_name, const QString& new_name) {
  const std::string from = to_utf8(old_name), to = to_utf8(new_name);
  RenameGroups groups = grouped_renames();
  // The show takes its own old names with it.
  QStringList older;
  for (auto& [name, names] : groups) {
    const qsizetype at = names.indexOf(old_name);
    if (at < 0) continue;
    names[at] = new_name;
    names.removeDuplicates();
    older << name;
  }
  const auto same = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == old_name; });
  if (same == groups.end()) {
    groups.push_back({old_name, {new_name}});
  } else if (!names_an_organizer_show(older) && !same->second.contains(new_name)) {
    // Another show was this name before (the organizer's show renamed, this one added again
    // under its old name): both keep what the name told.
    same->second << new_name;
  }
  store_renames(groups);
  for (const char* key : {"exhibition_schedules", "exhibition_meta", "temp_markets"})
    rename_in_setting(key, from, to, rename_key);
  for (const char* key : {"exhibition_pending", "custom_exhibitions"}) rename_in_setting(key, from, to, rename_entry);
}

QStringList renamed_exhibitions(const QString& name) {
  for (const auto& [old_name, names] : grouped_renames())
    if (old_name == name) return names;
  return {name};
}

void _apply_exhibition_renames() {
  for (const auto& [old_name, names] : grouped_renames()) {
    const std::string from = to_utf8(old_name);
    if (show_listed("my_markets", old_name)) {
      // The old name was added again as a show of its own: it keeps the organizer's entry,
      // and each renamed show is listed beside it with a copy of its date and facts.
      std::string after = from;
      for (const QString& n : names) {
        list_beside(after, to_utf8(n));
        after = to_utf8(n);
      }
      continue;
    }
    const std::string first = to_utf8(names.first());
    rename_in_setting("exhibitions", from, first, rename_entry);
    for (const char* key : {"exhibition_schedules", "exhibition_meta"}) rename_in_setting(key, from, first, rename_key);
    std::string after = first;
    for (qsizetype i = 1; i < names.size(); ++i) {
      list_beside(after, to_utf8(names[i]));
      after = to_utf8(names[i]);
    }
  }
}

}  // namespace vm
