#pragma once
// The working context of the settings: the show and industry in focus, the edition
// (`view_mode`) and the colour theme. Every reader and writer of these keys goes
// through here. A getter gives the stored text, or its fallback when the key is
// missing or holds no text; a blank value stays blank.
#include <QString>
#include <optional>

namespace vm {

// The show and industry assumed where a reader needs one and the setting is missing
// altogether.
inline const QString DEFAULT_SHOW = QStringLiteral("工业/机床展");
inline const QString DEFAULT_INDUSTRY = QStringLiteral("工业/机床展");
inline const QString PROJECT_MODE = QStringLiteral("project");
inline const QString INDUSTRY_MODE = QStringLiteral("industry");
inline const QString DEFAULT_THEME = QStringLiteral("classic_blue");

// `current_exhibition`: the show the user works on, under the name it has now. A show
// renamed since the setting was written answers its new name from the moment the database
// holds it, before the settings follow (core/show_renames.h): every writer that files
// under the current show files under the name the database and the lists give it.
QString current_show(const QString& fallback = {});
// The stored text itself; none when the key is missing or holds no text.
std::optional<QString> stored_current_show();
void set_current_show(const QString& name);
// Whether the settings' list `key` ("exhibitions", "my_markets") holds `name`.
bool show_listed(const char* key, const QString& name);
// A show of the settings: listed in either list, or the current one as stored. A rename
// onto a name is refused on more than this: the new name of a rename asked, and a show
// removed from the lists whose rows keep its name; ＋ 新建展会 refuses only a show the
// selector lists and the name a rename gives (customers/exhibition_selector.h).
bool names_a_show(const QString& name);

// `current_industry`: the industry the user works in.
QString current_industry(const QString& fallback = {});
std::optional<QString> stored_current_industry();
void set_current_industry(const QString& name);

// `view_mode` as stored (neither trimmed nor lower-cased); view_mode() in
// core/edition.h gives the normalised form.
QString view_mode_setting(const QString& fallback = PROJECT_MODE);
std::optional<QString> stored_view_mode();
void set_view_mode(const QString& mode);

// `theme`: the key of the colour theme.
QString theme_setting(const QString& fallback = DEFAULT_THEME);
void set_theme_setting(const QString& key);

}  // namespace vm
