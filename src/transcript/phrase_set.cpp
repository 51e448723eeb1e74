#include "transcript/phrase_set.h"

#include <utility>

namespace vm {

PhraseSet::PhraseSet(QStringList phrases, Qt::CaseSensitivity cs)
    : phrases_(std::move(phrases)), cs_(cs), opens_(0x10000, false) {
  for (const QString& p : phrases_) {
    if (p.isEmpty()) continue;
    const QChar c = p.at(0);
    opens_[c.unicode()] = true;
    if (cs_ == Qt::CaseInsensitive) {
      opens_[c.toLower().unicode()] = true;
      opens_[c.toUpper().unicode()] = true;
    }
  }
}

bool PhraseSet::found_in(const QString& text) const {
  const QStringView view(text);
  for (qsizetype i = 0; i < view.size(); ++i) {
    if (!opens_[view.at(i).unicode()]) continue;
    const QStringView rest = view.mid(i);
    for (const QString& p : phrases_)
      if (!p.isEmpty() && rest.startsWith(p, cs_)) return true;
  }
  return false;
}

}  // namespace vm
