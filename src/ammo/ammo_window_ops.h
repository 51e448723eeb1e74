#pragma once
// What the material windows use of the main window: its notices, its refreshes, the open
// customer, its logo and a place among the threads its close waits for. The main window
// fills it in when it builds a window; an empty member does nothing (or answers "none").
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>
#include <functional>
#include <optional>

#include "exhibitions/user_shows.h"

namespace vm {

// The line to send that a rewrite's answer gives, and the alternatives it offers beside it.
struct SayingLine {
  QString line;
  QStringList alternatives;
};

struct AmmoWindowOps {
  // A transient notice over the main window.
  std::function<void(const QString& text)> show_toast;
  // The main window's ammo list for a product line (no id: its current customer).
  std::function<void(const QString& product_line, std::optional<qint64> customer_id)> _refresh_ammo_list;
  // The follow-up banner above a customer's chat.
  std::function<void(qint64 cid)> _refresh_next_bar;
  // The main window's common refresh for a customer (no id: no customer).
  std::function<void(std::optional<qint64> cid)> _refresh_all_ui;
  // The open customer: none, -1 in intel mode, else the row id.
  std::function<std::optional<qint64>()> current_customer_id;
  // The exhibition selector read again, `select_name` made current when not empty.
  std::function<void(const QString& select_name)> _reload_exhibitions;
  // The renames asked from the selector and not yet ended, in the order asked.
  std::function<QList<AskedRename>()> renames_asked;
  // The main window's logo for the current theme; empty: no icon.
  QString _logo_file;
  // A thread the main window's close asks to stop (`stop`) and then waits for.
  std::function<void(QPointer<QThread> thread, std::function<void()> stop)> wait_at_close;
  // Pooled jobs the main window's close waits for: `wait(ms)` is false while one still
  // runs, and `name` then keeps the database open.
  std::function<void(const QString& name, std::function<bool(int ms)> wait)> wait_jobs_at_close;

  // The block dialog's services.
  // The learned style rules as a block for a prompt, and the general system prompt.
  std::function<QString()> _get_style_prefix;
  std::function<QString()> load_system_prompt;
  // The main sales line of an answer in the full answer format, with its alternatives.
  std::function<SayingLine(const QString& answer)> _extract_saying;
  // Records a sent script: customer, message (none), block, text sent, "sent" or "edited",
  // the line as the AI proposed it.
  std::function<void(qint64 cid, std::optional<qint64> msg_id, const std::optional<QString>& bid,
                     const QString& final_text, const QString& action_type, const QString& original_text)>
      _execute_send_action;
  // The text of the profile card's product-line field ("—" when it has none).
  std::function<QString()> product_line_label;
  // Reloads the material window's tab when that window exists.
  std::function<void()> _load_ammo_tab_data;
};

}  // namespace vm
