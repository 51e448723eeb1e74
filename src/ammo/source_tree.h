#pragma once
// The material window's tree: item data by role, the walk over every item, the title of
// a row, the statuses by title, and the redraw of the my-material tree from the library.
#include <QList>
#include <QString>
#include <QVariant>

#include "ammo/source_model.h"
#include "ammo/source_tree_plan.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace vm {

class AmmoWindow;

QVariant _get(const QTreeWidgetItem* it, int role);
void _set(QTreeWidgetItem* it, int role, const QVariant& val);
// Every item, nodes included, depth first, each before its children; complete before the
// caller uses it, so items may be hidden, changed or removed meanwhile.
QList<QTreeWidgetItem*> iter_rows(const QTreeWidget* tree);

// The title of the material a row shows; "" for nodes, intel rows, no item, stale indices.
QString row_source_title(const AmmoWindow& win, const QTreeWidgetItem* item);
StatusByTitle source_status_by_title(const AmmoWindow& win);

// A material's row (not placed in a tree) holding index `idx` under UserRole, and the
// material's file name as its tool tip while no other tip is set. Both are kept in the
// item itself rather than in Qt's list of roles, so rows are cheap to make, read and free;
// any other data, and a UserRole that is no number, are stored as usual.
QTreeWidgetItem* make_source_row(int idx, const QString& file = {});
// The tip of a failed row: its file name and "失败：" with the reason, shown as written.
QString failed_row_tip(const QString& file, const QString& reason);
// A node (not placed in a tree) with its text, key and colour (text_gray when `gray`).
QTreeWidgetItem* _mknode(const QString& text, const QString& key, bool gray = false);
// Appends `entry` as the next index with its status and a row "mark + label" under `parent`.
QTreeWidgetItem* _add_row(AmmoWindow& win, QTreeWidgetItem* parent, const SourceEntry& entry,
                          const SourceStatus& status, const QString& label);

// Redraws `list_src` from the library; the open material, the selected ones and every
// status are carried by title, the fold state by node key. `select_title` not empty: the
// material to open afterwards. Reads the library and today's date once.
void restore_sources_from_lib(AmmoWindow& win, const QString& select_title = {});

}  // namespace vm
