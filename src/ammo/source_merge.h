#pragma once
// Chosen files joining the material window's list and tree: each replaces every material
// of its title (its entry, its rows wherever they stand, its status and reason), the
// survivors are renumbered in the list, the rows and both maps at once, and the new rows
// go under the in-flight node. GUI thread.
#include <QList>
#include <QStringList>

namespace vm {

class AmmoWindow;

// The indices the new entries hold once the whole call is done, in the order of `paths`.
// Of two paths with one file name the later wins; the earlier has no entry and no index.
// `win._upload_replaces` then holds, by each new entry's path, the stored materials of the
// list it took out and all that the uploads it took out were to replace: what its result
// is to take the place of. The jobs of the rows taken out are taken back.
QList<int> merge_source_paths(AmmoWindow& win, const QStringList& paths);

}  // namespace vm
