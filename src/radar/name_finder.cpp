/*
 * Reports which names of a fixed list occur in a text, in one pass over the text for all names of
 * two or more UTF-16 units. The index built by the constructor is only read afterwards.
 */
#include "radar/name_finder.h"

namespace vm {
namespace {

// Packs two UTF-16 units into one key: "ab" gives 0x00610062.
quint32 start_key(QChar a, QChar b) { return (quint32(a.unicode()) << 16) | b.unicode(); }

}  // namespace

NameFinder::NameFinder(QStringList names) : names_(std::move(names)) {
  for (int i = 0; i < names_.size(); ++i) {
    const QString& n = names_[i];
    // Names too short for a key are searched for one by one.
    if (n.size() < 2) short_.push_back(i);
    else by_start_[start_key(n[0], n[1])].push_back(i);
  }
}

std::vector<bool> NameFinder::occurring(const QString& text) const {
  std::vector<bool> found(names_.size(), false);
  for (const int i : short_) found[i] = text.contains(names_[i]);
  if (!by_start_.isEmpty()) {
    const QStringView view(text);
    for (qsizetype at = 0; at + 1 < view.size(); ++at) {
      const auto it = by_start_.constFind(start_key(view[at], view[at + 1]));
      if (it == by_start_.constEnd()) continue;
      for (const int i : *it) {
        // The key covers only two units, so the whole name is compared here.
        if (!found[i] && view.sliced(at).startsWith(names_[i])) found[i] = true;
      }
    }
  }
  return found;
}

QStringList NameFinder::found_in(const QString& text) const {
  const std::vector<bool> found = occurring(text);
  QStringList out;
  for (int i = 0; i < names_.size(); ++i) {
    if (found[i]) out << names_[i];
  }
  return out;
}

}  // namespace vm
