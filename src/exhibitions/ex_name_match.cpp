#include "exhibitions/ex_name_match.h"

#include <QStringView>
#include <algorithm>

#include "exhibitions/exh_tables.h"

namespace vm {

namespace {

int place_index(QStringView s) {
  const QStringList& places = _EX_PLACES();
  for (int i = 0; i < places.size(); ++i)
    if (s.contains(places[i])) return i;
  return -1;
}

// Characters common to two sorted sets.
std::size_t common_count(const std::vector<char32_t>& a, const std::vector<char32_t>& b) {
  std::size_t n = 0;
  auto i = a.begin(), j = b.begin();
  while (i != a.end() && j != b.end()) {
    if (*i < *j) ++i;
    else if (*j < *i) ++j;
    else { ++n; ++i; ++j; }
  }
  return n;
}

}  // namespace

ExGrams _ex_grams(const QString& s) {
  ExGrams g;
  const QList<uint> cps = s.toUcs4();
  g.chars.assign(cps.begin(), cps.end());
  std::sort(g.chars.begin(), g.chars.end());
  g.chars.erase(std::unique(g.chars.begin(), g.chars.end()), g.chars.end());
  // A place word can only occur when its first character is in the set.
  const QStringList& places = _EX_PLACES();
  for (int i = 0; i < places.size() && g.place < 0; ++i) {
    if (std::binary_search(g.chars.begin(), g.chars.end(), char32_t(places[i].front().unicode())) &&
        s.contains(places[i]))
      g.place = i;
  }
  return g;
}

QString _ex_place_of(const QString& s) {
  const int i = place_index(s);
  return i < 0 ? QString() : _EX_PLACES()[i];
}

int _ex_name_score_pre(const QString& na, const ExGrams& ga, const QString& nb, const ExGrams& gb) {
  if (na.isEmpty() || nb.isEmpty()) return 0;
  if (ga.place >= 0 && gb.place >= 0 && ga.place != gb.place) return 0;
  if (ga.empty() || gb.empty()) {
    // Only a name inside the other can still score.
    return nb.contains(na) || na.contains(nb) ? 100 : 0;
  }
  const std::size_t common = common_count(ga.chars, gb.chars);
  const std::size_t smaller = std::min(ga.size(), gb.size());
  // A name inside the other has all its characters in the other's set, so its score is
  // 100 by the overlap too: the substring test is only needed below 100 when the sets
  // and names disagree, which _ex_grams never makes.
  return static_cast<int>(common * 100 / smaller);
}

}  // namespace vm
