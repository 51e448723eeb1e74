/*
 * Fills the ammo list widget and its heading from the library: refresh_ammo_list builds the pool,
 * has it ordered into tactics, and hands it to _render_ammo_ui, which adds one item per block.
 */
#include "chat/ammo_list_view.h"

#include <QColor>
#include <QLabel>
#include <QListWidget>

#include "ammo/ammo_snapshot.h"
#include "core/themes.h"

namespace vm {

// The caller owns the item until a list takes it. Its colour is fixed here, so a later theme
// change needs a new item.
QListWidgetItem* _render_single_ammo_item(const AmmoItem& item) {
  auto* li = new QListWidgetItem(ammo_item_text(item));
  li->setData(Qt::UserRole, item.id);
  li->setForeground(QColor(T()[ammo_item_color_key(item)]));
  return li;
}

void _render_ammo_ui(QListWidget* list, QLabel* heading, const AmmoTactics& tactics) {
  for (const AmmoBucket* part : {&tactics.primary_list, &tactics.rest_pool})
    for (const AmmoItem& item : *part) list->addItem(_render_single_ammo_item(item));
  heading->setText(ammo_heading(int(tactics.primary_list.size() + tactics.rest_pool.size())));
}

void refresh_ammo_list(QListWidget* list, QLabel* heading, const QString& product_line,
                       std::optional<qint64> customer_id, const std::optional<QString>& pain_point) {
  list->clear();
  // The same snapshot serves the pool and the count of facts elsewhere, so the empty line agrees
  // with the list.
  const AmmoLibrary library = load_ammo_library();
  const AmmoContext ctx = current_ammo_context();
  AmmoPool pool = _get_classified_ammo_pool(*library, product_line, customer_id, ctx);
  if (pool.empty()) {
    auto* li = new QListWidgetItem(ammo_empty_text(ammo_facts_elsewhere(*library, ctx.current_exhibition)));
    li->setForeground(QColor(T()[QStringLiteral("text_light")]));
    list->addItem(li);
    heading->setText(AMMO_HEADING);
    return;
  }
  _render_ammo_ui(list, heading, _calculate_ammo_tactics(std::move(pool), pain_point));
}

}  // namespace vm
