#pragma once
// The gestalt similarity of two texts (Ratcliff/Obershelp pattern matching with the
// popular-character rule), measured over code points. Pure, any thread.
#include <QString>
#include <vector>

namespace vm {

// 2·M / (len(a) + len(b)), M the characters of the matching blocks: the longest common
// block first (smallest i, then smallest j), then the same left and right of it. When b
// has 200 characters or more, a character occurring in b more than len(b)/100 + 1 times
// is popular: it cannot seed a block, though a block grows over it. Two empty texts give
// 1.0. The order of the arguments matters.
double gestalt_ratio(const QString& a, const QString& b);

// The second text prepared once, for comparing many first texts with it.
class GestaltSecond {
 public:
  explicit GestaltSecond(const QString& b);
  double ratio(const QString& a) const;
  double ratio(const std::vector<char32_t>& a) const;
  int size() const { return int(b_.size()); }
  // An upper bound of ratio(a) from the characters the two share, in any order; `sorted_a`
  // holds the code points of a, sorted.
  double quick_ratio(const std::vector<char32_t>& sorted_a) const;

 private:
  struct Block {
    int i, j, size;
  };
  Block longest(const std::vector<char32_t>& a, int alo, int ahi, int blo, int bhi) const;
  // Positions in b of a character that may seed a block, ascending; empty when none.
  const int* positions(char32_t c, int* count) const;

  std::vector<char32_t> b_;
  std::vector<char32_t> sorted_b_;
  std::vector<char32_t> chars_;     // distinct seeding characters, sorted
  std::vector<int> offsets_;        // chars_[k] owns pos_[offsets_[k] .. offsets_[k + 1])
  std::vector<int> pos_;
  mutable std::vector<int> j2len_, newj2len_, touched_, newtouched_;
};

std::vector<char32_t> code_points(const QString& s);

}  // namespace vm
