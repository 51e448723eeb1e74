#pragma once
// The organizer exhibition index (one matchable entry per scheduled show) and the intel
// industry key: the industry value under which the intel rows of a show are stored.
// Both run in their caller's thread.
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>
#include <optional>
#include <vector>

#include "core/config_store.h"
#include "exhibitions/ex_name_match.h"
#include "exhibitions/industry_match.h"

namespace vm {

// One scheduled show, in schedule order: industry key, official name and date text
// (both trimmed), the normalised name and its character set.
struct ExIndexEntry {
  QString industry;
  QString name;
  QString date;
  QString norm;
  ExGrams grams;
};
using ExIndex = std::vector<ExIndexEntry>;

// Every event of an organizer schedule (industry key -> {"events": [{name, date}, ...]})
// with a name and a date. No value or an empty map gives an empty index. Throws
// std::runtime_error for a node or event that is not a map, "events" that is not a list,
// or a name or date that is neither text nor empty.
ExIndex _radar_ex_index(const ojson& org);
// The index of the project edition's schedule in force, built once and kept while the
// schedule stays the one in force. Throws when the schedule is malformed.
std::shared_ptr<const ExIndex> project_ex_index();

// The edition mode as the intel readers compare it: the setting `view_mode` trimmed and
// lower-cased; a missing setting is the project edition, an empty one no edition. The
// intel industry key and the push gate both read it, so they never disagree.
QString _intel_view_mode();

// The industry key of a show's intel rows. Only the project edition looks the show up in
// its organizer's schedule, as the show's organizer entry (exhibitions/show_entry.h: a
// renamed show by its old names first); otherwise, and whenever no entry matches or the
// lookup fails, the trimmed working industry. No value means the setting
// (`current_exhibition`, `current_industry`); an argument given as "" stays empty. Never
// throws.
QString intel_industry_key(const std::optional<QString>& ex_name = std::nullopt,
                           const std::optional<QString>& industry = std::nullopt);

// Which customers of a show take part in the intel filed under `key`: those whose own
// industry is the key itself, or maps to it as the working context's industry does (the
// intel industry key of the show and that industry). So the project edition's customers,
// who carry the working industry's words, meet the rows filed under the schedule's key;
// in the industry edition a customer whose industry names the key's industry (its focus
// name or its dictionary key, FocusIndustryMatch) meets them, and in every other edition
// the industry has to equal the key. Decides once per distinct industry text; one object
// serves one read of customers on one thread.
class IntelIndustryMatch {
 public:
  IntelIndustryMatch(QString ex_name, QString key);
  bool accepts(const QString& customer_industry);

 private:
  QString ex_;
  QString key_;
  std::optional<FocusIndustryMatch> names_;  // the industry edition's, read once
  QHash<QString, bool> decided_;
};

// The industry values under which the intel rows and pushes of one industry are stored,
// as a read compares a stored row's industry with the working one: in the industry
// edition every name of the industry (its focus name and its dictionary key,
// FocusIndustryMatch::same_as, the name first), in every other edition the value alone.
// Build one per read or job.
class IntelIndustryNames {
 public:
  IntelIndustryNames();  // the edition and focus industries in force
  // The values stored for `industry`; never empty.
  QStringList of(const QString& industry) const;
  // Whether a stored row's industry is the working industry's.
  bool same(const QString& stored, const QString& working) const;
  // "<column> IN (?, …)" over of(industry), whose values go to the end of `params`.
  QString sql_in(const QString& column, const QString& industry, QVariantList& params) const;

 private:
  std::optional<FocusIndustryMatch> names_;  // the industry edition's, read once
};

}  // namespace vm
