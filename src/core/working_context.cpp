/*
 * Ties each setting to one CONFIG key and converts its text to UTF-8 on writing. The plain getters
 * put a fallback in place of a missing value, while the `stored_` ones return nullopt, so a caller
 * can tell unset from blank. Of the getters only `current_show` follows renames; `names_a_show`
 * compares with the stored name.
 */
#include "core/working_context.h"

#include "core/config_store.h"
#include "core/show_renames.h"
#include "core/text.h"

namespace vm {
namespace {

constexpr const char* SHOW_KEY = "current_exhibition";
constexpr const char* INDUSTRY_KEY = "current_industry";
constexpr const char* MODE_KEY = "view_mode";
constexpr const char* THEME_KEY = "theme";

// The type is checked first because `get<std::string>` throws on a JSON value that is not a
// string.
std::optional<QString> stored_text(const char* key) {
  const ojson v = CONFIG.get(key);
  if (!v.is_string()) return std::nullopt;
  return from_utf8(v.get<std::string>());
}

}  // namespace

// The fallback passes through the renames too, not just a stored name.
QString current_show(const QString& fallback) { return show_after_renames(CONFIG.get_string(SHOW_KEY, fallback)); }
std::optional<QString> stored_current_show() { return stored_text(SHOW_KEY); }
void set_current_show(const QString& name) { CONFIG.set(SHOW_KEY, to_utf8(name)); }

// The match is exact, so case and blanks count; a value that is no array lists nothing.
bool show_listed(const char* key, const QString& name) {
  const ojson list = CONFIG.get(key);
  if (!list.is_array()) return false;
  const std::string n = to_utf8(name);
  for (const ojson& v : list)
    if (v.is_string() && v.get_ref<const std::string&>() == n) return true;
  return false;
}

// An unset current show matches no name, not even an empty one, since an empty optional never
// equals a value.
bool names_a_show(const QString& name) {
  return show_listed("exhibitions", name) || show_listed("my_markets", name) || stored_current_show() == name;
}

QString current_industry(const QString& fallback) { return CONFIG.get_string(INDUSTRY_KEY, fallback); }
std::optional<QString> stored_current_industry() { return stored_text(INDUSTRY_KEY); }
void set_current_industry(const QString& name) { CONFIG.set(INDUSTRY_KEY, to_utf8(name)); }

QString view_mode_setting(const QString& fallback) { return CONFIG.get_string(MODE_KEY, fallback); }
std::optional<QString> stored_view_mode() { return stored_text(MODE_KEY); }
void set_view_mode(const QString& mode) { CONFIG.set(MODE_KEY, to_utf8(mode)); }

QString theme_setting(const QString& fallback) { return CONFIG.get_string(THEME_KEY, fallback); }
void set_theme_setting(const QString& key) { CONFIG.set(THEME_KEY, to_utf8(key)); }

}  // namespace vm
