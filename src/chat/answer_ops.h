#pragma once
// What the hand-off and the answer stream ask of the window, by the window's own method
// names, and the window state they share with it. The window implements the operations
// (later areas fill in theirs); every default does nothing, so tests record what they need.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QHash>
#include <map>
#include <optional>
#include <vector>

#include "core/text.h"

class QWidget;

namespace vm {

class ChatWindowOps {
 public:
  virtual ~ChatWindowOps() = default;

  // Tree, profile column and chat page.
  virtual void _refresh_all_ui(qint64 /*cid*/, bool /*refresh_chat*/) {}
  virtual void select_customer_by_id(qint64 /*cid*/) {}
  virtual void _update_profile_panel_ui(const QVariantList& /*row*/) {}
  virtual void set_top_customer_label(const QString& /*text*/) {}
  virtual QString top_customer_label_text() const { return {}; }
  virtual void _schedule_sync_local_json(qint64 /*cid*/) {}
  virtual void _show_welcome() {}
  // Makes the customer the one on screen (the window's only writer of it).
  virtual void set_customer(qint64 /*cid*/) {}
  // The manual full-name dialog: the accepted name, or none when it was cancelled.
  virtual std::optional<QString> ask_full_name(const QString& /*initial*/) { return std::nullopt; }

  // Notices.
  virtual void show_toast(const QString& /*text*/) {}
  virtual void warning(const QString& /*title*/, const QString& /*text*/) {}
  // The themed question box: true when the user answers Yes.
  virtual bool question(const QString& /*title*/, const QString& /*text*/) { return false; }
  // The full-name label of the profile column.
  virtual void set_profile_full_name_label(const QString& /*text*/) {}
  // A card run's own requests: the confirmation card and the typed full name.
  // `worker` is the asking run, which waits for the answer.
  virtual void _on_confirm_needed(qint64 /*cid*/, const QString& /*status*/, const QString& /*full_name*/,
                                  const QString& /*candidates_json*/, const QString& /*search_log*/,
                                  QObject* /*worker*/ = nullptr) {}
  virtual void _on_need_full_name(qint64 /*cid*/, const QString& /*hint*/, QObject* /*worker*/ = nullptr) {}

  // Composer and busy state.
  virtual void _refresh_busy_state() {}
  virtual void _mark_activity(const QString& /*tag*/) {}
  virtual bool search_checked() const { return false; }  // "🌐 联网搜索"
  virtual bool think_checked() const { return false; }   // "✦ 深度思考"
  virtual QString organizer_name() const { return {}; }
  virtual QString default_system_prompt() const { return {}; }
  // What the composer holds.
  virtual QString composer_text() const { return {}; }
  // The composer emptied, then given `text` when it is not empty. What a job gives back
  // reaches it through chat/page_drafts.h, never straight.
  virtual void set_composer_text(const QString& /*text*/) {}
  // Deletes the files that lie in the upload folder.
  virtual void _discard_files(const QStringList& /*paths*/) {}

  // Other areas' ends of an answer. `writer` is the worker whose answer was stored.
  virtual void _consume_regen_pending(qint64 /*cid*/, const QObject* /*writer*/) {}
  virtual void _handle_ai_finished_for_intel(const QString& /*answer*/, const QString& /*reasoning*/,
                                             const QString& /*search_text*/, const QObject* /*writer*/) {}
  virtual void _enrich_mark(qint64 /*cid*/, bool /*ok*/, bool /*quality*/ = false, const QString& /*reason*/ = {},
                            int /*score*/ = 0) {}
  virtual int _enrich_quota() { return 0; }
  virtual void _update_enrich_pill() {}
  virtual void _recalc_temperatures(qint64 /*cid*/) {}
  // The tree and the ammo list after an answer.
  virtual void _refresh_tree_by_mode() {}
  virtual void _refresh_ammo_list(const QString& /*product_line*/, qint64 /*cid*/) {}
  // Group name → customer ids drawn under it, in drawing order; none before a drawing.
  virtual std::optional<std::vector<std::pair<QString, QList<qint64>>>> _tree_groups_cache() const { return {}; }

  // ---- Card tasks sent from the composer and the answers to their runs.
  // The parent of the modal questions (the main window; none in tests).
  virtual QWidget* dialog_parent() const { return nullptr; }
  // The pending attachments: the paths in the order added, and the pasted ones still
  // being written (path → true while its saver runs).
  virtual QStringList pending_files() const { return {}; }
  virtual void set_pending_files(const QStringList& /*paths*/) {}
  virtual QHash<QString, bool> _pending_saving() const { return {}; }
  virtual void _refresh_pending_display() {}
  virtual void _append_draft_user_bubble(const QStringList& /*img_paths*/, const QString& /*text*/) {}
  virtual void _show_profile_skeleton() {}
  virtual void _clear_profile() {}
  virtual void _action_deepdig(const QString& /*payload*/) {}
  virtual void _render_customer_chat_area(qint64 /*cid*/, const QString& /*product_line*/) {}
  virtual void _highlight_current_customer_in_tree() {}
  virtual void _setup_matrix_mode_ui() {}
  // The profile column and the follow-up banner above the chat.
  virtual bool right_visible() const { return false; }
  virtual void toggle_right_panel() {}
  virtual void hide_next_bar() {}
  // After a send record: the follow-up banner worked out again, and the intel item it
  // shows for the customer (0: none, or the banner stands for another customer).
  virtual void _refresh_next_bar(qint64 /*cid*/) {}
  virtual qint64 _current_intel_id(qint64 /*cid*/) const { return 0; }
};

struct RegenPending {
  qint64 cid = 0;
  qint64 old_id = 0;
  // The regeneration's own writer once started (compared, never followed): only its
  // end consumes the record.
  const QObject* writer = nullptr;
};

// The card run's own screenshot and task, bound to the customer it built.
struct DraftBinding {
  QString img_path;
  QString task_key;
};

// The window state of the answers beside ChatLiveState (GUI thread only).
struct AnswerState {
  QString _last_search_evidence;
  QString _last_search_source;
  std::optional<RegenPending> _regen_pending;

  // Set by the new-card starter; bound to the built customer at its hand-off.
  QString draft_img_path;
  QString _current_task_key;
  std::map<qint64, DraftBinding> draft_bindings;

  // The rest of a new card's draft, written by the sending code.
  QStringList _draft_images;
  QStringList _backup_draft_images;
  QString _backup_draft_text;
  bool _is_long_image_mode = false;
  // The last failure notice shown: its run's own number (0: no run) and when.
  std::optional<std::pair<quint64, double>> _last_fail_popup;

  // Automatic enrichment, shared with the enrichment queue.
  bool _enrich_running = false;
  std::optional<qint64> _enrich_current_cid;
  int _enrich_consec_fail = 0;
  bool _enrich_paused = false;
  double _enrich_last_finish_ts = 0.0;

  bool _general_search_running = false;
};

}  // namespace vm
