#pragma once
// The customer's bound shows (`customers.exhibition_ids`, full names joined by ","), as
// each of its writers and readers takes them apart and puts them together. Headless.
#include <QString>
#include <QStringList>

namespace vm {

// The profile capsule's reading: "，" counts as ",", pieces trimmed, empty ones dropped.
QStringList split_bound_lenient(const QString& stored);
// The plain reading (context follow, country options, capsules, picker): split at ","
// only, pieces trimmed, empty ones dropped, order and repeats kept.
QStringList split_bound_plain(const QString& stored);
// The picker's write: empty entries left out, nothing trimmed or de-duplicated.
QString join_bound_list(const QStringList& ex_list);

// A country capsule's toggle of one show: removed when bound, else appended.
struct BoundToggle {
  QStringList list;
  bool refused = false;  // removing the only bound show is refused; `list` unchanged
};
BoundToggle toggle_bound_show(const QStringList& current, const QString& exhibition_name);

}  // namespace vm
