#pragma once
// How the industry edition's names meet: the matrix dictionary's key that belongs to a
// focus industry, and the focus industry whose root a customer's stored industry files it
// under. Headless.
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/config_store.h"

namespace vm {

// The dictionary key that belongs to a focus industry: the first whose text, or a keyword
// of it, the name shares once Latin letters, blanks, ASCII brackets and slashes are cleaned
// away; the first key when none does; none for an empty dictionary.
std::optional<QString> _match_matrix_industry_key(const QString& focus_name, const ojson& industries_dict);

// A customer's industry files it under a focus industry when it is the focus name or the
// dictionary key that name matches (a key it only falls back to does not count, nor a
// match of nothing but cleaned-away characters). So both the names the start guide and
// the tabs store and the keys earlier re-filings stored are listed under the root. A value
// belongs to one focus industry at most: the one it names exactly, else the first whose
// key it is.
class FocusIndustryMatch {
 public:
  FocusIndustryMatch(QStringList focus, const ojson& industries_dict);
  // The tree's focus industries (`focus_industries`, else the dictionary's first two) and
  // MATRIX_DICT's industries.
  static FocusIndustryMatch current();

  const QStringList& focus() const { return focus_; }
  // The first position in `focus` of the industry a stored value files under; -1 for none.
  int focus_of(const QString& industry) const { return owner_.value(industry, -1); }
  // The stored values that file under `name`, the name first; a name that is no focus
  // industry only itself.
  QStringList stored_as(const QString& name) const;
  // Every stored value that files under some focus industry, each once.
  const QStringList& all() const { return values_; }

 private:
  QStringList focus_;
  QStringList values_;
  QHash<QString, int> owner_;
};

}  // namespace vm
