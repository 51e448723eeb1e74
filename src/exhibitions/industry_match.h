#pragma once
// How the industry edition's names meet: the matrix dictionary's key that belongs to a
// focus industry, the focus industry whose root a customer's stored industry files it
// under, and the dictionary entry that serves an industry. Every comparison of two
// industry values of this edition and every look-up of an entry by one goes through here;
// build one match per read or job, never per row. Headless.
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

// The dictionary key whose entry serves an industry, as stored or worked on: the value
// itself when it is a key, else the key it matches by a shared text or keyword (never the
// first key a match only falls back to); none otherwise. So "工业机械" finds the entry of
// "工业机械 (IME)", and a name the dictionary does not know finds none.
std::optional<QString> matrix_entry_key(const QString& industry, const ojson& industries_dict);
// That entry; null when there is none.
const ojson* matrix_entry(const QString& industry, const ojson& industries_dict);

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

  // Whether two values name one industry: they are equal, or file under the same focus
  // industry.
  bool same(const QString& a, const QString& b) const;
  // Every stored value that names the industry `industry` names: those of the focus
  // industry it files under, the focus name first; a value that files under none only
  // itself.
  QStringList same_as(const QString& industry) const;
  // The name a value is written as: the focus industry it files under, else the value.
  QString focus_name(const QString& industry) const;

 private:
  QStringList focus_;
  QStringList values_;
  QHash<QString, int> owner_;
};

}  // namespace vm
