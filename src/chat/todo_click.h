#pragma once
// A to-do card of the morning report clicked: its customer opened and selected in the
// customer tree; a radar pool lead (id 0) only tells how to file it. GUI thread.
#include <QString>

class QTreeWidget;

namespace vm {

class ChatActionOps;
class ChatWindowOps;

void _handle_todo_click(const QString& payload, ChatWindowOps& ops, ChatActionOps& actions);

// Makes the first customer row of the id (children of the top-level items only) the
// tree's current item and expands its group; true when one was found.
bool select_tree_row(QTreeWidget* tree, qint64 cid);

}  // namespace vm
