/*
 * Takes the comma-joined show names apart, joins them again and toggles one show in a list. Both
 * readers share `split_trimmed` and differ only in how they treat the full-width comma.
 */
#include "customers/bound_lists.h"

#include "core/text.h"

namespace vm {

namespace {

QStringList split_trimmed(const QString& stored) {
  QStringList out;
  for (const QString& piece : stored.split(QLatin1Char(','))) {
    const QString t = py_strip(piece);
    // Tested after trimming, so "A, ,B" gives just A and B.
    if (!t.isEmpty()) out << t;
  }
  return out;
}

}  // namespace

QStringList split_bound_lenient(const QString& stored) {
  QString s = stored;
  s.replace(QStringLiteral("，"), QStringLiteral(","));
  return split_trimmed(s);
}

// "A，B" stays one piece here, where the lenient reading gives two.
QStringList split_bound_plain(const QString& stored) { return split_trimmed(stored); }

QString join_bound_list(const QStringList& ex_list) {
  QStringList kept;
  for (const QString& ex : ex_list)
    if (!ex.isEmpty()) kept << ex;
  return kept.join(QLatin1Char(','));
}

// Works on a copy: from [A], toggling B gives [A, B], while toggling A is refused.
BoundToggle toggle_bound_show(const QStringList& current, const QString& exhibition_name) {
  BoundToggle t{current, false};
  if (!t.list.contains(exhibition_name)) {
    t.list << exhibition_name;
  } else if (t.list.size() > 1) {
    t.list.removeOne(exhibition_name);
  } else {
    t.refused = true;
  }
  return t;
}

}  // namespace vm
