#pragma once
// What the page's buttons lead to, by the window's method names: the handlers the action
// map reaches (those of other areas do nothing until their areas plug them in) and what
// the message handlers ask of the window besides ChatWindowOps (the dialogs they run, the
// script of an answer, the customer tree and its filter tab). Every default but the
// script extraction does nothing.
#include <QString>
#include <QStringList>
#include <optional>

#include "chat/script_extract.h"

class QTreeWidget;

namespace vm {

class ChatActionOps {
 public:
  virtual ~ChatActionOps() = default;

  // ---- handlers of the action map ----
  // Role play.
  virtual void _start_roleplay_match(const QString& /*mode*/) {}
  virtual void _show_replay_history_dialog() {}
  // The new-customer page's pills.
  virtual void _handle_pill_long_image() {}
  virtual void _handle_pill_excel() {}
  // Intel mode.
  virtual void _handle_chip_search(const QString& /*payload*/) {}
  virtual void _handle_ignore_or_pending(const QString& /*action*/, const QString& /*intel_id*/) {}
  virtual void _handle_gen_intel() {}
  virtual void _complete_tactical_intel(qint64 /*intel_id*/) {}
  virtual void _action_save_intel(const QString& /*payload*/) {}
  // Copying a script and the send question.
  virtual void _action_copy(const QString& /*payload*/) {}
  virtual void _action_copy_module(const QString& /*payload*/) {}
  // The company confirmation card and the evidence bar.
  virtual void _on_confirm_choice(qint64 /*cid*/, const QString& /*full_name*/) {}
  virtual void _on_confirm_manual(qint64 /*cid*/, const QString& /*initial*/ = {}) {}
  virtual void _on_confirm_skip(qint64 /*cid*/) {}
  virtual void _respecify_customer(qint64 /*cid*/) {}
  virtual void _action_deepdig(const QString& /*payload*/) {}
  virtual void _action_respecify_name(const QString& /*payload*/) {}
  // The message actions.
  virtual void _handle_todo_click(const QString& /*payload*/) {}
  virtual void _action_view_image(const QString& /*payload*/) {}
  virtual void _action_view_image_index(const QString& /*payload*/) {}
  virtual void _regenerate_from(qint64 /*msg_id*/) {}
  virtual void _action_translate(const QString& /*payload*/) {}
  virtual void _on_edit_user_message(qint64 /*msg_id*/) {}
  virtual void _on_delete_user_message(qint64 /*msg_id*/) {}

  // ---- what the message handlers ask of the window ----
  // The customer-ready script of a stored answer ("" for an empty one).
  virtual QString _extract_saying(const QString& content) { return vm::_extract_saying(content); }
  // The edit dialog of a sent message (not as a note): its stripped text once accepted.
  virtual std::optional<QString> edit_message_text(const QString& /*initial*/) { return std::nullopt; }
  // The choice dialog: the chosen entry once accepted.
  virtual std::optional<QString> choose_entry(const QString& /*title*/, const QString& /*label*/,
                                              const QStringList& /*options*/, const QString& /*current*/) {
    return std::nullopt;
  }
  // The image preview, modal.
  virtual void preview_image(const QString& /*path*/) {}
  // The customer list's filter tab ("all", "pin", "todo", "coop") and the tree.
  virtual QString current_filter_tab() const { return QStringLiteral("all"); }
  virtual void set_current_filter_tab(const QString& /*tab*/) {}
  virtual QTreeWidget* customer_tree_widget() const { return nullptr; }
};

}  // namespace vm
