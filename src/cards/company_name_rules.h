#pragma once
// The rules that get from a short company name and a page of search text to a registered
// full name without guessing: the core word of the short name, the registered names that
// begin with it, and the score of a name by what stands near it. Pure functions.
#include <QString>
#include <QStringList>

namespace vm {

// The short name without one leading city ("深圳市") and one trailing legal or trade form
// ("科技有限公司"), trimmed.
QString _core_name(const QString& s);
// Every registered name in `combined` that is the core, at most 12 characters of
// ideographs, ASCII letters and digits or brackets, then "股份有限公司" or "有限公司";
// the shortest such name at each occurrence, once each, in order of first appearance.
QStringList _confirm_find_cands(const QString& core, const QString& combined);
// 3 when `name` stands within 200 characters around the candidate's first occurrence,
// plus 1 when the candidate's own part (without the core and the legal endings) does.
int _confirm_anchor_score(const QString& cand, const QString& core, const QString& combined, const QString& name);

}  // namespace vm
