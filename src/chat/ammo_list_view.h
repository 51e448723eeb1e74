#pragma once
// The ammo list in the right-hand column: one coloured line per block of material that
// fits the open customer, lead items first, under a heading with the count. Each item
// carries its block's id as user-role data; the line of an empty list carries none.
#include <QString>
#include <optional>

#include "chat/ammo_pool.h"

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace vm {

// A new item for one block, not yet in any list.
QListWidgetItem* _render_single_ammo_item(const AmmoItem& item);
// Adds the lead items and then the rest, and writes the heading.
void _render_ammo_ui(QListWidget* list, QLabel* heading, const AmmoTactics& tactics);

// The whole redraw: empties the list, reads the pool from the library snapshot in force
// and shows it ordered by `pain_point`, or the line of an empty list (which says when the
// library holds facts of other exhibitions or unfiled ones). A failure while
// the pool is read reaches the caller with the list empty and the heading unchanged.
void refresh_ammo_list(QListWidget* list, QLabel* heading, const QString& product_line,
                       std::optional<qint64> customer_id, const std::optional<QString>& pain_point);

}  // namespace vm
