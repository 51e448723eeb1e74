/*
 * Groups the phrases by their first UTF-16 unit once, at construction; a search then checks a flag
 * for the unit at a position before it compares any phrase there.
 */
#include "transcript/phrase_set.h"

namespace vm {

PhraseSet::PhraseSet(const QStringList& phrases) : opens_(0x10000, false) {
  for (const QString& p : phrases) {
    // An empty phrase has no first unit to read, so it is dropped and never matches.
    if (p.isEmpty()) continue;
    const char16_t first = p.at(0).unicode();
    // Tested before the flag is set, so each opening unit gets one bucket.
    if (!opens_[first]) buckets_.push_back({first, {}});
    opens_[first] = true;
    for (Bucket& b : buckets_)
      if (b.first == first) b.phrases.push_back(p);
  }
}

const PhraseSet::Bucket& PhraseSet::bucket_of(char16_t first) const {
  for (const Bucket& b : buckets_)
    if (b.first == first) return b;
  return buckets_.front();  // not reached: only called for an opening unit
}

bool PhraseSet::found_in(const QString& text) const {
  const QStringView view(text);
  for (qsizetype i = 0; i < view.size(); ++i) {
    const char16_t c = view.at(i).unicode();
    if (!opens_[c]) continue;
    const QStringView rest = view.mid(i);
    for (const QString& p : bucket_of(c).phrases)
      if (rest.startsWith(p)) return true;
  }
  return false;
}

}  // namespace vm
