#include "ammo/source_merge.h"

#include <QHash>
#include <QTreeWidget>

#include "ammo/ammo_window.h"
#include "ammo/source_removal.h"
#include "ammo/source_tree.h"
#include "ammo/upload_plan.h"

namespace vm {

QList<int> merge_source_paths(AmmoWindow& win, const QStringList& paths) {
  // Each entry remembers where it came from: an old index, or the path that made it.
  struct Slot {
    int old = -1;
    int made = -1;
    SourceEntry entry;
  };
  QList<Slot> slots;
  slots.reserve(win._src_paths.size() + paths.size());
  for (int i = 0; i < win._src_paths.size(); ++i) slots.push_back({i, -1, win._src_paths[i]});
  // The stored materials each new entry takes out of the list are the ones its result
  // takes the place of: the listed ones the preview counted, none of another edition,
  // and all an upload of the title it takes out (waiting, being cut or failed) was to
  // replace. The jobs of the rows it takes out end there.
  QHash<int, QList<StoredCut>> replaces;  // path index -> cuts
  for (int k = 0; k < paths.size(); ++k) {
    const QString title = upload_base_name(paths[k]);
    QList<StoredCut>& cuts = replaces[k];
    const auto name = [&cuts](const QList<StoredCut>& named) {
      for (const StoredCut& cut : named)
        if (!cuts.contains(cut)) cuts << cut;
    };
    QList<int> taken_out;  // old indices
    slots.removeIf([&](const Slot& s) {
      if (s.entry.title.isEmpty() || s.entry.title != title) return false;
      if (!s.entry.id.isEmpty()) name({StoredCut{s.entry.id, entry_exhibition(s.entry)}});
      if (s.made >= 0) name(replaces.value(s.made));  // an earlier file of this upload's name
      if (s.old >= 0) taken_out << s.old;
      return true;
    });
    name(win.take_back_jobs(taken_out));
    slots.push_back({-1, k, SourceEntry{{}, title, paths[k], {}, {}}});
  }

  QList<int> new_indices;
  QHash<int, int> moved;  // old index -> new index
  win._src_paths.clear();
  for (int i = 0; i < slots.size(); ++i) {
    win._src_paths.push_back(slots[i].entry);
    if (slots[i].old >= 0) moved.insert(slots[i].old, i);
    if (slots[i].made >= 0) {
      new_indices << i;
      win._upload_replaces.insert(slots[i].entry.path, replaces.value(slots[i].made));
    }
  }

  for (QTreeWidgetItem* it : iter_rows(win.list_src)) {
    const std::optional<int> idx = row_index(_get(it, Qt::UserRole));
    if (!idx) continue;
    const auto to = moved.constFind(*idx);
    if (to == moved.constEnd())
      delete it;  // leaves its parent or the top level
    else
      _set(it, Qt::UserRole, *to);
  }
  for (SourceStatusMap* map : {&win._src_status, &win._src_fail_reason}) {
    SourceStatusMap renumbered;
    for (auto it = map->constBegin(); it != map->constEnd(); ++it) {
      const auto to = moved.constFind(it.key());
      if (to != moved.constEnd()) renumbered.insert(*to, it.value());
    }
    *map = std::move(renumbered);
  }

  QTreeWidgetItem* node = nullptr;
  for (int i = 0; i < win.list_src->topLevelItemCount() && !node; ++i) {
    QTreeWidgetItem* top = win.list_src->topLevelItem(i);
    if (_get(top, _KEY_ROLE).toString() == QLatin1String("inflight")) node = top;
  }
  if (!node) {
    node = _mknode(INFLIGHT, QStringLiteral("inflight"));
    win.list_src->insertTopLevelItem(0, node);
    node->setExpanded(true);
  }
  for (const int idx : std::as_const(new_indices)) {
    QTreeWidgetItem* row = make_source_row(idx, win._src_paths[idx].title);
    row->setText(0, win._src_paths[idx].title);
    node->addChild(row);
  }
  node->setText(0, INFLIGHT + QStringLiteral("（") + QString::number(node->childCount()) + QStringLiteral("）"));
  return new_indices;
}

}  // namespace vm
