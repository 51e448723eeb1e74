/*
 * Keeps one process-wide table from each old name to the present one, behind one mutex. A rename
 * enters through note_show_renamed, which also redirects earlier entries so that a lookup takes a
 * single step. settle_show_rename later flags the entry, and from then on a lookup lets a show
 * that bears the old name win over it.
 */
#include "core/show_renames.h"

#include <QHash>
#include <mutex>

#include "core/working_context.h"

namespace vm {
namespace {

struct Renamed {
  QString to;
  bool settled = false;
};

std::mutex& renames_mutex() {
  static std::mutex m;
  return m;
}

QHash<QString, Renamed>& renames() {
  static QHash<QString, Renamed> r;
  return r;
}

}  // namespace

void note_show_renamed(const QString& old_name, const QString& new_name) {
  std::lock_guard<std::mutex> g(renames_mutex());
  QHash<QString, Renamed>& r = renames();
  // The new name is a show's own again; names renamed to the old one follow it further.
  r.remove(new_name);
  // With a to b on file, renaming b to c makes that entry a to c, and b to c is added after the
  // loop.
  for (auto it = r.begin(); it != r.end();) {
    if (it->to == old_name) it->to = new_name;
    if (it->to == it.key()) {
      it = r.erase(it);
    } else {
      ++it;
    }
  }
  if (old_name != new_name) r.insert(old_name, Renamed{new_name, false});
}

void settle_show_rename(const QString& old_name) {
  std::lock_guard<std::mutex> g(renames_mutex());
  const auto it = renames().find(old_name);
  if (it != renames().end()) it->settled = true;
}

QString show_after_renames(const QString& name) {
  Renamed found;
  {
    std::lock_guard<std::mutex> g(renames_mutex());
    const auto it = renames().constFind(name);
    if (it == renames().constEnd()) return name;
    found = *it;
  }
  // Runs on a copy with the mutex released, so names_a_show is free to take locks of its own.
  if (found.settled && names_a_show(name)) return name;
  return found.to;
}

void _forget_show_renames() {
  std::lock_guard<std::mutex> g(renames_mutex());
  renames().clear();
}

}  // namespace vm
