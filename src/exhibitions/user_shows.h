#pragma once
// Which of the salesperson's shows a name stands for: the one answer every door that looks a
// show up by a name asks (a material's show and its candidates, ＋ 新建展会, ✏️ 修改名称, the
// mode switch's reclassification, the radar's targets). Every name the user has for a show
// counts, whether or not a start has run since it was given: the lists (`exhibitions`,
// `my_markets`, the shows registered from material), the current show, a show removed from
// the lists whose dates or details the settings keep, the old name of a saved rename, a
// rename noted in memory, and the new name of a rename asked and not yet ended. Reads the
// settings; any thread.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vm {

// How a door compares a name with the names of the shows.
enum class ShowNameMatch {
  Clean,  // as the lists hold it (a typed name, the organizer's): equal text
  Key,    // by the comparison key `_norm_ex_name` (a name a material gives)
};

// A rename asked from the selector and not yet ended, in the order asked.
struct AskedRename {
  QString old_name, new_name;
  bool operator==(const AskedRename&) const = default;
};

// The shows of the lists, each once under the name it has now: `exhibitions`, then
// `my_markets`, then the shows registered from material. What material may be filed under.
QStringList listed_shows();

// The show `name` (cleaned as the lists clean a name) stands for, under the name it has now;
// none when no show of the user's bears it. A rename asked and not yet ended gives its new
// name to the show it renames (under the name that show has until then); a show of its own
// bears its name before any rename's old name does; a saved rename's old name is the renamed
// show (the first renamed, where more than one show was that name). With `Key`, a name
// equal to one of them by the comparison key stands for it too (equal text first), and a
// name whose key is empty stands for none.
std::optional<QString> show_named(const QString& name, ShowNameMatch how, const QList<AskedRename>& asked = {});

// The names the organizer may list `show` under: the old names of the saved renames that
// gave it its name, in the order they were saved, then `show` itself.
QStringList names_of_show(const QString& show);

}  // namespace vm
