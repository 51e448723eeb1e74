/*
 * Turns a clicked card's payload into an opened customer: the id is read, the list put on its
 * to-do tab, the customer selected through the window, and then the matching tree row made
 * current. Standard exceptions end in the log and don't reach the caller.
 */
#include "chat/todo_click.h"

#include <QTreeWidget>
#include <stdexcept>

#include "chat/action_dispatcher.h"
#include "chat/action_ops.h"
#include "chat/answer_ops.h"
#include "core/error_text.h"
#include "core/log.h"

namespace vm {

bool select_tree_row(QTreeWidget* tree, qint64 cid) {
  if (!tree) return false;
  for (int i = 0; i < tree->topLevelItemCount(); ++i) {
    QTreeWidgetItem* group = tree->topLevelItem(i);
    for (int j = 0; j < group->childCount(); ++j) {
      QTreeWidgetItem* child = group->child(j);
      const QVariant data = child->data(0, Qt::UserRole);
      bool ok = false;
      // Data that is no number also reads as 0, so `ok` decides; without it such a row would match
      // a `cid` of 0.
      const qint64 id = data.toLongLong(&ok);
      if (!ok || id != cid) continue;
      tree->setCurrentItem(child, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      group->setExpanded(true);
      return true;
    }
  }
  return false;
}

void _handle_todo_click(const QString& payload, ChatWindowOps& ops, ChatActionOps& actions) {
  try {
    const auto cid = read_int_payload(payload);
    // Thrown only to reach the handler below, which logs the bad payload.
    if (!cid) throw std::invalid_argument("invalid literal for int() with base 10: '" + payload.toStdString() + "'");
    // The dashboard's placeholder lead cards carry 0, which no customer has.
    if (*cid == 0) {
      ops.show_toast(QStringLiteral("请点击左侧 '+新建客户' 粘贴该线索进行建档"));
      return;
    }
    if (actions.current_filter_tab() != QLatin1String("todo")) actions.set_current_filter_tab(QStringLiteral("todo"));
    ops.select_customer_by_id(*cid);
    select_tree_row(actions.customer_tree_widget(), *cid);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[晨报点击异常] ") + error_text(e));
  }
}

}  // namespace vm
