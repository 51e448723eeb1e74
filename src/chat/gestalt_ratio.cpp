/*
 * Scores how alike two texts are by summing matching blocks found recursively. The constructor
 * indexes the second text by character, and ratio() then repeatedly asks longest() for the best
 * block in a range and queues what lies on either side of it. quick_ratio() needs only the sorted
 * characters and skips the block search. The row buffers are members reused between searches, so
 * longest() must leave them zeroed.
 */
#include "chat/gestalt_ratio.h"

#include <algorithm>
#include <utility>

namespace vm {

std::vector<char32_t> code_points(const QString& s) {
  std::vector<char32_t> out;
  out.reserve(std::size_t(s.size()));
  const qsizetype n = s.size();
  for (qsizetype k = 0; k < n; ++k) {
    const QChar c = s.at(k);
    if (c.isHighSurrogate() && k + 1 < n && s.at(k + 1).isLowSurrogate()) {
      out.push_back(QChar::surrogateToUcs4(c, s.at(k + 1)));
      // Skips the low half just consumed; an unpaired surrogate falls to the other branch and is
      // kept as its own value.
      ++k;
    } else {
      out.push_back(c.unicode());
    }
  }
  return out;
}

GestaltSecond::GestaltSecond(const QString& b) : b_(code_points(b)) {
  const int n = int(b_.size());
  std::vector<std::pair<char32_t, int>> all;
  all.reserve(b_.size());
  for (int j = 0; j < n; ++j) all.emplace_back(b_[j], j);
  // Pairs order by character, then position, so each character's positions land in pos_ ascending.
  std::sort(all.begin(), all.end());
  sorted_b_.reserve(all.size());
  for (const auto& [c, j] : all) sorted_b_.push_back(c);
  const std::size_t ntest = std::size_t(n / 100 + 1);
  for (std::size_t k = 0; k < all.size();) {
    std::size_t e = k;
    while (e < all.size() && all[e].first == all[k].first) ++e;
    // With n = 200, ntest is 3, so a character occurring 4 times is left out; with n = 199 nothing
    // is.
    if (n < 200 || e - k <= ntest) {
      chars_.push_back(all[k].first);
      offsets_.push_back(int(pos_.size()));
      for (std::size_t t = k; t < e; ++t) pos_.push_back(all[t].second);
    }
    k = e;
  }
  // The closing offset lets positions() read offsets_[k + 1] for the last character too.
  offsets_.push_back(int(pos_.size()));
  j2len_.assign(std::size_t(n) + 1, 0);
  newj2len_.assign(std::size_t(n) + 1, 0);
}

const int* GestaltSecond::positions(char32_t c, int* count) const {
  const auto it = std::lower_bound(chars_.begin(), chars_.end(), c);
  if (it == chars_.end() || *it != c) {
    *count = 0;
    return nullptr;
  }
  const std::size_t k = std::size_t(it - chars_.begin());
  *count = offsets_[k + 1] - offsets_[k];
  return pos_.data() + offsets_[k];
}

GestaltSecond::Block GestaltSecond::longest(const std::vector<char32_t>& a, int alo, int ahi, int blo,
                                            int bhi) const {
  int besti = alo, bestj = blo, bestsize = 0;
  // j2len_[j + 1]: length of the block of the previous row of a that ends at b[j].
  for (int i = alo; i < ahi; ++i) {
    newtouched_.clear();
    int count = 0;
    const int* js = positions(a[i], &count);
    for (int t = 0; t < count; ++t) {
      const int j = js[t];
      if (j < blo) continue;
      // Relies on ascending positions: no later one can be inside the range.
      if (j >= bhi) break;
      const int k = j2len_[j] + 1;
      newj2len_[j + 1] = k;
      newtouched_.push_back(j + 1);
      // Strictly greater, so the earliest block wins a tie.
      if (k > bestsize) {
        besti = i - k + 1;
        bestj = j - k + 1;
        bestsize = k;
      }
    }
    // The old row is cleared before the new one is copied in, as both may use the same slots.
    // Visiting only touched slots avoids a sweep over all of b per character of a.
    for (int t : touched_) j2len_[t] = 0;
    for (int t : newtouched_) {
      j2len_[t] = newj2len_[t];
      newj2len_[t] = 0;
    }
    std::swap(touched_, newtouched_);
  }
  for (int t : touched_) j2len_[t] = 0;
  touched_.clear();
  // Grow over equal characters, popular ones included: left first, then right.
  while (besti > alo && bestj > blo && a[besti - 1] == b_[bestj - 1]) {
    --besti;
    --bestj;
    ++bestsize;
  }
  while (besti + bestsize < ahi && bestj + bestsize < bhi && a[besti + bestsize] == b_[bestj + bestsize])
    ++bestsize;
  return {besti, bestj, bestsize};
}

double GestaltSecond::ratio(const std::vector<char32_t>& a) const {
  const std::size_t total = a.size() + b_.size();
  if (total == 0) return 1.0;
  struct Range {
    int alo, ahi, blo, bhi;
  };
  long matched = 0;
  std::vector<Range> queue{{0, int(a.size()), 0, int(b_.size())}};
  while (!queue.empty()) {
    const Range r = queue.back();
    queue.pop_back();
    const Block m = longest(a, r.alo, r.ahi, r.blo, r.bhi);
    if (m.size == 0) continue;
    matched += m.size;
    // A side is queued only if both texts have characters left there.
    if (r.alo < m.i && r.blo < m.j) queue.push_back({r.alo, m.i, r.blo, m.j});
    if (m.i + m.size < r.ahi && m.j + m.size < r.bhi) queue.push_back({m.i + m.size, r.ahi, m.j + m.size, r.bhi});
  }
  // "abcd" against "bcde" matches "bcd": 2 * 3 / 8 = 0.75.
  return 2.0 * double(matched) / double(total);
}

double GestaltSecond::quick_ratio(const std::vector<char32_t>& sorted_a) const {
  const std::size_t total = sorted_a.size() + sorted_b_.size();
  if (total == 0) return 1.0;
  std::size_t common = 0;
  // Merges the two sorted lists, pairing each character at most once. "ab" and "ba" give 1.0 here,
  // but ratio() gives 0.5.
  for (std::size_t x = 0, y = 0; x < sorted_a.size() && y < sorted_b_.size();) {
    if (sorted_a[x] < sorted_b_[y]) {
      ++x;
    } else if (sorted_b_[y] < sorted_a[x]) {
      ++y;
    } else {
      ++common;
      ++x;
      ++y;
    }
  }
  return 2.0 * double(common) / double(total);
}

double GestaltSecond::ratio(const QString& a) const { return ratio(code_points(a)); }

double gestalt_ratio(const QString& a, const QString& b) { return GestaltSecond(b).ratio(a); }

}  // namespace vm
