#include "transcript/phrase_set.h"

#include <utility>

namespace vm {

PhraseSet::PhraseSet(QStringList phrases) : phrases_(std::move(phrases)), opens_(0x10000, false) {
  for (const QString& p : phrases_)
    if (!p.isEmpty()) opens_[p.at(0).unicode()] = true;
}

bool PhraseSet::found_in(const QString& text) const {
  const QStringView view(text);
  for (qsizetype i = 0; i < view.size(); ++i) {
    if (!opens_[view.at(i).unicode()]) continue;
    const QStringView rest = view.mid(i);
    for (const QString& p : phrases_)
      if (!p.isEmpty() && rest.startsWith(p)) return true;
  }
  return false;
}

}  // namespace vm
