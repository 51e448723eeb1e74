#pragma once
// Re-filing customers when the edition mode changes, without widgets: the analysis that
// finds the customers outside the current mode's industries or product lines and proposes
// a filing for each, from the ledger first, else from the longest dictionary word found in
// the customer's own fields. It only reads. Any thread (its own pooled connection).
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "core/config_store.h"

namespace vm {

// One analysed customer. Without a proposal `ok` is false and the new fields are empty.
struct ReclassItem {
  qint64 id = 0;
  QString label;  // name, else company, else full name, else "#" + id
  QString old_ind, old_pl;
  QString old_shows;  // the bound shows as analysed (the apply replaces them)
  QString new_ind, new_pl;
  QString word;  // the matched word, or "台账还原" for a filing restored from the ledger
  bool ok = false;
};

// One searchable word of the dictionary in force.
struct ReclassTerm {
  QString term;  // lower-cased search form
  QString industry;
  QString category;
  QString word;  // display form
};

struct ReclassAnalysis {
  std::vector<ReclassItem> items;  // ascending customer id
  int total = 0;                   // rows analysed, equal to the items
};

// The text both sides of every comparison are folded by (full Unicode lower case).
QString reclass_fold(const QString& s);
// The current mode: `view_mode` trimmed and lower-cased, "project" when empty.
QString _reclass_current_mode();

// The word index of the industry edition from MATRIX_DICT's "industries", and of the other
// editions from INDUSTRY_DICT's "categories" with one target industry. A category adds
// its own name, then each sub-word of at least 2 characters once trimmed. Throws on a
// dictionary of the wrong shape.
std::vector<ReclassTerm> _reclass_index_industry(const ojson& industries);
std::vector<ReclassTerm> _reclass_index_project(const ojson& categories, const QString& target_industry);

// The ledger choices of a mode ("mode_class:<mode>" facts with a non-empty "pl"), by
// customer id. A failed read is logged and gives none; unusable rows are skipped.
QHash<qint64, ojson> _reclass_load_facts(const QString& mode);

// The whole analysis for the settings and dictionaries in force; the empty result when
// there is nothing to analyse or the customers cannot be read (logged). In the industry
// edition a customer is inside when the tree lists it under a focus industry's root
// (FocusIndustryMatch), and a proposal of a focus industry's key names the focus industry.
// A proposal that is the customer's present filing counts as none. A dictionary of the
// wrong shape throws, for the caller to show.
ReclassAnalysis _analyze_mode_reclass();

// Finds, in one pass over `text` (already folded), the best term: the longest, then one of
// the current industry (any of `current_names`, the stored names of the working industry),
// then the earliest in the index. Build once per analysis.
class ReclassMatcher {
 public:
  ReclassMatcher(const std::vector<ReclassTerm>& index, const QStringList& current_names);
  ReclassMatcher(const std::vector<ReclassTerm>& index, const QString& current_industry)
      : ReclassMatcher(index, QStringList{current_industry}) {}
  // The index position of the best term, -1 when none occurs.
  int best(const QString& text) const;

 private:
  bool better(int a, int b) const;  // term a beats term b (-1: none)
  // The edges (node, UTF-16 unit) -> child node, in one open-addressed table.
  struct Slot {
    quint32 node = 0;  // the parent node + 1; 0 marks a free slot
    char16_t unit = 0;
    int to = -1;
  };
  std::size_t slot(int node, char16_t c) const {
    return std::size_t((((quint64(node) << 16) | c) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  int child(int node, char16_t c) const {
    for (std::size_t i = slot(node, c);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (s.node == quint32(node) + 1 && s.unit == c) return s.to;
      if (s.node == 0) return -1;
    }
  }
  void add_edge(int node, char16_t c, int to);
  struct Node {
    int fail = 0;
    int best = -1;  // the best term ending here, its own or by the failure links
  };
  std::vector<Node> nodes_;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  int shift_ = 64;
  std::vector<quint64> present_;   // a bit for each UTF-16 unit that occurs in some term
  std::vector<qsizetype> length_;  // code points of each term
  std::vector<bool> current_;      // the term's industry is the current one
};

}  // namespace vm
