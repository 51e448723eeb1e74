#pragma once
// Whether two exhibition names denote the same show. A caller normalises each name once
// (`_norm_ex_name`), builds its character set once (`_ex_grams`) and then scores pairs
// with `_ex_name_score_pre`; 60 or more counts as the same show everywhere.
// Pure functions of their arguments and a fixed table: any thread, at the same time.
#include <QString>
#include <vector>

#include "exhibitions/market_names.h"

namespace vm {

// A score of at least this much means the same show.
inline constexpr int EX_NAME_MATCH_SCORE = 60;

// The distinct characters of a normalised name, sorted, with the place word of that name
// noted beside them (an index into _EX_PLACES(), -1 for none), so that scoring a pair
// looks up no place word.
struct ExGrams {
  std::vector<char32_t> chars;
  int place = -1;
  bool empty() const { return chars.empty(); }
  std::size_t size() const { return chars.size(); }
  bool operator==(const ExGrams&) const = default;
};

// The character set of the normalised name `s`.
ExGrams _ex_grams(const QString& s);
// The first word of _EX_PLACES(), in table order, that occurs in `s`; "" when none does.
QString _ex_place_of(const QString& s);
// The 0-100 similarity of two normalised names; `ga` and `gb` are `_ex_grams` of `na` and
// `nb`. Symmetric. Different place words give 0; one name inside the other gives 100;
// otherwise the shared characters over the smaller set, times 100, cut to a whole number.
int _ex_name_score_pre(const QString& na, const ExGrams& ga, const QString& nb, const ExGrams& gb);

}  // namespace vm
