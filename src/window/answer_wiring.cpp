/*
 * Gives the chat controllers their access to the main window. `WindowAnswerOps` turns their
 * requests into calls on the window, its widgets and its dialogs; it tolerates widgets that do not
 * exist and opens no question, warning or name dialog while the program is ending. `WindowAnswers`
 * owns the answer state, this adapter and the controllers, which are built in order because later
 * ones use earlier ones.
 */
#include "window/answer_wiring.h"

#include <QLabel>
#include <QPushButton>
#include <QThread>

#include "chat/page_drafts.h"
#include "chat/reply_controller.h"
#include "core/upload_files.h"
#include "customers/customer_tree_controller.h"
#include "records/current_customer.h"
#include "records/full_name_lookup.h"
#include "widgets/auto_fit_label.h"
#include "widgets/manual_full_name_dialog.h"
#include "widgets/msg_box.h"
#include "widgets/multi_line_input.h"
#include "window/main_window.h"
#include "window/window_exit.h"

namespace vm {

void WindowAnswerOps::_refresh_all_ui(qint64 cid, bool refresh_chat) {
  // A job's customer that is not the one on screen shows its change in the tree only:
  // the window stays on the user's page.
  if (cid > 0 && s_.current_customer_id != cid) {
    win_._refresh_tree_by_mode();
    return;
  }
  RefreshAllOptions o;
  o.refresh_chat = refresh_chat;
  // Two cases get this far: a `cid` of 0 or less, which is passed on as NO_CUSTOMER, and the
  // customer on screen. With customer 9 on screen, a call for 9 refreshes everything, while a call
  // for 7 has already returned after the tree.
  win_._refresh_all_ui(cid > 0 ? CustomerId(cid) : NO_CUSTOMER, o);
}

void WindowAnswerOps::_update_profile_panel_ui(const QVariantList& row) { win_._update_profile_panel_ui(row); }

void WindowAnswerOps::set_top_customer_label(const QString& text) {
  if (win_.top_row().top_customer_label) win_.top_row().top_customer_label->setText(text);
}

QString WindowAnswerOps::top_customer_label_text() const {
  // A missing label reads as an empty string, so a caller cannot tell it from a blank one.
  return win_.top_row().top_customer_label ? win_.top_row().top_customer_label->text() : QString();
}

QString WindowAnswerOps::composer_text() const {
  return win_.centre_column().input_area ? win_.centre_column().input_area->toPlainText() : QString();
}

void WindowAnswerOps::set_composer_text(const QString& text) {
  // Without an input area the text is dropped silently.
  if (!win_.centre_column().input_area) return;
  win_.centre_column().input_area->clear();
  if (!text.isEmpty()) win_.centre_column().input_area->setPlainText(text);
}

void WindowAnswerOps::set_customer(qint64 cid) {
  // The current customer is kept in two places, the window's state and the live chat state, and
  // both have to change together: `_refresh_all_ui` compares against the second. The `vm::` is
  // required, because inside this method the plain name finds the member and hides the free
  // function.
  vm::set_customer(win_.state, cid);
  vm::set_customer(s_, cid);
}

std::optional<QString> WindowAnswerOps::ask_full_name(const QString& initial) {
  if (program_ending()) return std::nullopt;  // as a cancel
  ManualFullNameDialog dlg(initial, &win_, stored_contact_for_full_name);
  // A cancel gives nullopt, the same answer as during the program's end, so callers need only one
  // path for both.
  if (dlg.exec() != QDialog::Accepted) return std::nullopt;
  return dlg.get_value();
}

bool WindowAnswerOps::question(const QString& title, const QString& text) {
  if (log_instead_of_box(title, text)) return false;  // during the end the answer is no
  // Only an explicit Yes counts; dismissing the box is a no.
  return MsgBox::question(&win_, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void WindowAnswerOps::_show_welcome() { win_._show_welcome(); }

void WindowAnswerOps::show_toast(const QString& text) { win_.show_toast(text); }

void WindowAnswerOps::warning(const QString& title, const QString& text) {
  // When `log_instead_of_box` returns true, the message has been dealt with there and no box
  // opens.
  if (!log_instead_of_box(title, text)) MsgBox::warning(&win_, title, text);
}

void WindowAnswerOps::set_profile_full_name_label(const QString& text) {
  // `value` gives a null pointer for a key that is not in the map, so a panel without this label
  // is left alone.
  if (AutoFitLabel* l = win_.right_column().profile_labels.value(QStringLiteral("full_name"))) l->setText(text);
}

void WindowAnswerOps::_refresh_busy_state() { win_._refresh_busy_state(); }
void WindowAnswerOps::_mark_activity(const QString& tag) { win_._mark_activity(tag); }
void WindowAnswerOps::_discard_files(const QStringList& paths) { vm::_discard_files(paths); }

// A button that does not exist counts as unchecked, here and in `think_checked`.
bool WindowAnswerOps::search_checked() const { return win_.centre_column().btn_search && win_.centre_column().btn_search->isChecked(); }
bool WindowAnswerOps::think_checked() const { return win_.centre_column().btn_think && win_.centre_column().btn_think->isChecked(); }
QString WindowAnswerOps::organizer_name() const { return win_._organizer_name; }
QString WindowAnswerOps::default_system_prompt() const { return win_.state.system_prompt; }
void WindowAnswerOps::_consume_regen_pending(qint64 cid, const QObject* writer) {
  win_._consume_regen_pending(cid, writer);
}
void WindowAnswerOps::_recalc_temperatures(qint64 cid) { win_._recalc_temperatures(cid); }
void WindowAnswerOps::_refresh_tree_by_mode() { win_._refresh_tree_by_mode(); }
std::optional<std::vector<std::pair<QString, QList<qint64>>>> WindowAnswerOps::_tree_groups_cache() const {
  // A missing tree and an empty cache both give nullopt, so a caller never receives an empty list
  // of groups.
  if (!win_.customer_tree || win_.customer_tree->_tree_groups_cache.isEmpty()) return std::nullopt;
  const GroupMap& groups = win_.customer_tree->_tree_groups_cache;
  std::vector<std::pair<QString, QList<qint64>>> out;
  // Reduces each group to its title and customer ids, in the order `titles()` gives; a vector of
  // pairs keeps that order, which a hash would lose. A group titled A with entries for customers 3
  // and 5 becomes the pair of A and [3, 5].
  for (const QString& title : groups.titles()) {
    QList<qint64> ids;
    for (const GroupEntry& e : groups.value(title)) ids << e.cid;
    out.emplace_back(title, ids);
  }
  return out;
}
void WindowAnswerOps::_refresh_ammo_list(const QString& product_line, qint64 cid) {
  win_._refresh_ammo_list(product_line, cid);
}
void WindowAnswerOps::_refresh_next_bar(qint64 cid) { win_._refresh_next_bar(cid); }
void WindowAnswerOps::_handle_ai_finished_for_intel(const QString& answer, const QString& reasoning,
                                                   const QString& search_text, const QObject* writer) {
  win_._handle_ai_finished_for_intel(answer, reasoning, search_text, writer);
}
qint64 WindowAnswerOps::_current_intel_id(qint64 cid) const { return win_._banner_intel_for(cid); }
void WindowAnswerOps::_enrich_mark(qint64 cid, bool ok, bool quality, const QString& reason, int score) {
  win_._enrich_mark(cid, ok, quality, reason, score);
}
int WindowAnswerOps::_enrich_quota() { return win_._enrich_quota(); }
void WindowAnswerOps::_update_enrich_pill() { win_._update_enrich_pill(); }

// The struct declares `answers` ahead of `ops`, so it is already built, though it is not listed
// here, when `stream` and the others receive it. The declaration order also puts `stream` before
// `handoff`, `handoff` before `confirm`, and both of those before `research`, as their arguments
// require. Moving a member in the struct would pass on an object that is not yet constructed.
WindowAnswers::WindowAnswers(MainWindow& win, ChatLiveState& state, PageSink& page, ReplyController& reply)
    : ops(win, state),
      stream(state, answers, page, reply, ops, &win),
      handoff(state, answers, page, reply, stream, ops, &win),
      confirm(state, answers, reply, handoff, ops, &win),
      research(state, reply, handoff, confirm, ops, &win) {}

bool WindowAnswers::shut_down(int wait_ms) {
  const bool jobs = handoff.shut_down(wait_ms) && confirm.shut_down(wait_ms) && research.shut_down(wait_ms);
  // The stream stands first in the `&&`, so it is shut down even when `jobs` is false.
  return stream.shut_down(wait_ms) && jobs;
}

}  // namespace vm
