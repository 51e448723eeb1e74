/*
 * Draws the bar from one database read and turns its button clicks into link writes. A refresh
 * tries a linked item, then a pool item, then the silence nudge, and records which item it drew,
 * for which customer, and whether it came from the pool. The click handlers depend on that record:
 * they compare it with the open customer before they write, and mute a pool item before they
 * refresh, since a refresh chooses anew. The window's record of the item is held by reference, so
 * changes here are seen there at once.
 */
#include "banner/next_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "chat/action_dispatcher.h"
#include "core/clock.h"
#include "core/config_store.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/html_escape.h"
#include "core/log.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "db/db_pool.h"
#include "db/write_transaction.h"
#include "exhibitions/ex_index.h"
#include "intel/intel_tags.h"
#include "intel/intel_link_actions.h"
#include "widgets/plain_tooltip.h"

namespace vm {

namespace {

// Both parameters are keys of the theme table, not colours; the colours are looked up when the
// sheet is built.
QString small_button_style(const QString& hover_text_key, const QString& hover_border_key) {
  return QStringLiteral("QPushButton { background:transparent; color:") + T()[QStringLiteral("text_gray")] +
         QStringLiteral("; border:1px solid ") + T()[QStringLiteral("border")] +
         QStringLiteral("; border-radius:12px; font-size:12px; padding:0 6px; } QPushButton:hover { color:") +
         T()[hover_text_key] + QStringLiteral("; border-color:") + T()[hover_border_key] + QStringLiteral("; }");
}

QPushButton* small_button(const QString& text, int w, int h) {
  auto* b = new QPushButton(text);
  b->setFixedSize(w, h);
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

// The bar's background and its line below it, named so that they stay on the bar: a
// label is a frame too. The labels show the bar's background through them.
QString bar_sheet(const QString& background, const QString& line) {
  // The selector needs the object name set in the constructor; without that name the background
  // and the line would match no frame.
  return QStringLiteral("QFrame#next_bar { background-color:") + background + QStringLiteral("; border-bottom:") + line +
         QStringLiteral("; } QLabel { background: transparent; }");
}

struct DimColours {
  QString text, bg, border;
};

// Picks theme colours by the item's dimension, with one key serving both text and border. 政策 gets
// the warning colours; a dimension not listed here, an empty one included, gets the primary ones.
DimColours dimension_colours(const QString& dim) {
  const auto of = [](const char* t, const char* b, const char* r) {
    return DimColours{T()[QString::fromLatin1(t)], T()[QString::fromLatin1(b)], T()[QString::fromLatin1(r)]};
  };
  if (dim == QStringLiteral("买家")) return of("success_border", "success_bg", "success_border");
  if (dim == QStringLiteral("同行")) return of("danger_border", "danger_bg", "danger_border");
  if (dim == QStringLiteral("政策")) return of("warn_border", "warn_bg", "warn_border");
  return of("primary", "primary_light", "primary");
}

// The muting id: an integer, or text read as a whole number; anything else mutes nothing.
std::optional<qint64> mute_id(const QVariant& v) {
  if (v.isNull() || !v.isValid()) return std::nullopt;
  // Text goes through the reader that also serves the action payloads, so "42" from the page mutes
  // the same item that the action then changes.
  if (v.typeId() == QMetaType::QString) return read_int_payload(v.toString());
  bool ok = false;
  const qint64 id = v.toLongLong(&ok);
  return ok ? std::optional<qint64>(id) : std::nullopt;
}

}  // namespace

// `current_intel_id` is kept as a reference and must outlive the bar. The hooks are still empty
// here, so nothing in the constructor may rely on them; the bar starts hidden until a refresh has
// something to draw.
NextBar::NextBar(qint64& current_intel_id, QWidget* parent) : QFrame(parent), current_intel_id_(current_intel_id) {
  setObjectName(QStringLiteral("next_bar"));  // what its sheet names
  setFixedHeight(64);
  next_dot = new QLabel(QStringLiteral("●"));
  next_title = new QLabel();
  next_title->setTextFormat(Qt::RichText);  // our badge, with escaped values
  next_reason = new QLabel();
  next_reason->setTextFormat(Qt::PlainText);  // the judge's reason is outside text
  btn_ignore_intel = small_button(QStringLiteral("忽略"), 52, 24);
  btn_intel_read = small_button(QStringLiteral("已读"), 52, 24);
  btn_intel_done = small_button(QStringLiteral("完成"), 52, 24);
  btn_next_go = small_button(QStringLiteral("写话术"), 76, 26);
  const QString small = small_button_style(QStringLiteral("text_main"), QStringLiteral("text_gray"));
  btn_ignore_intel->setStyleSheet(small);
  btn_intel_read->setStyleSheet(small);
  btn_intel_done->setStyleSheet(small_button_style(QStringLiteral("success_border"), QStringLiteral("success_border")));
  btn_ignore_intel->hide();
  btn_intel_read->hide();
  btn_intel_done->hide();

  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(16, 10, 16, 10);
  box->setSpacing(4);
  auto* row = new QHBoxLayout();
  row->setSpacing(8);
  row->addWidget(next_dot);
  row->addWidget(next_title);
  row->addStretch();
  row->addWidget(btn_ignore_intel);
  row->addWidget(btn_intel_read);
  row->addWidget(btn_intel_done);
  row->addWidget(btn_next_go);
  box->addLayout(row);
  box->addWidget(next_reason);

  connect(btn_ignore_intel, &QPushButton::clicked, this, [this] { _on_ignore_intel_click(); });
  connect(btn_intel_read, &QPushButton::clicked, this, [this] { _on_intel_read_click(); });
  connect(btn_intel_done, &QPushButton::clicked, this, [this] { _on_complete_intel_click(); });
  hide();
}

QDateTime NextBar::now() const { return hooks.now ? hooks.now() : get_beijing_time(); }

// A missing hook counts as no open customer, which makes the handlers stop before they write
// anything.
std::optional<qint64> NextBar::open_customer() const {
  const CustomerId cid = hooks.current_customer ? hooks.current_customer() : NO_CUSTOMER;
  if (!has_customer(cid)) return std::nullopt;
  return cid;
}

// Guards against crediting one customer with another's item: if item 80 was drawn for customer 5,
// asking for 5 gives 80 and asking for 6 gives 0.
qint64 NextBar::intel_on_screen_for(qint64 cid) const {
  return intel_cid_ == cid ? current_intel_id_ : 0;
}

// ---------------------------------------------------------------- refresh

void NextBar::_refresh_next_bar(qint64 cid) {
  try {
    // The library before the read: its first load writes, and no write opens inside a
    // read snapshot.
    const AmmoLibrary library = load_ammo_library();
    // The lease is declared first so that it is destroyed last: the snapshot and the cursor work
    // on its connection and must end before it is given back.
    ReadLease lease;
    const ReadSnapshot one_view(lease->raw());  // the refresh reads one state
    DbCursor c = lease.cursor();
    const std::optional<BannerCustomer> customer = read_banner_customer(c, cid);
    if (!customer) {
      hide();
      drawn_for_.reset();
      return;
    }
    // One time serves both the linked and the pool choice, so the two windows cannot differ by a
    // tick of the clock.
    const QDateTime at = now();
    // Cleared before the choice, so that only a pool item drawn by this refresh can be muted; a
    // linked item or a nudge leaves it false.
    _current_next_from_pool = false;
    if (const auto linked = best_linked_intel(c, cid, banner_window_start(at))) {
      _render_intel_banner(*linked, cid);
    } else if (const auto pool = _best_pool_intel_for_customer(
                   c, cid, _pool_muted,
                   {current_show(), intel_industry_key(), current_tenant_id(),
                    hooks.pool_score},
                   at)) {
      _current_next_from_pool = true;
      _render_intel_banner(*pool, cid);
    } else {
      _render_silent_banner(cid, c, *customer, library);
    }
  } catch (const std::exception& e) {
    // The bar may be half drawn at this point. Hiding it and clearing `drawn_for_` keeps other
    // code from acting on a drawing that was never finished.
    log_line(QStringLiteral("[刷新雷达横幅失败] ") + error_text(e));
    hide();
    drawn_for_.reset();
  }
}

// Records the item together with its customer, then fills the bar. The two ids are set as a pair
// because `intel_on_screen_for` trusts the item only for that customer.
void NextBar::_render_intel_banner(const BannerIntel& row, qint64 cid) {
  _current_next_intel_id = row.intel_id;
  _current_next_has_intel = true;
  current_intel_id_ = row.intel_id;
  intel_cid_ = cid;
  // Thrown before any widget is changed; the refresh catches it, logs it and hides the bar.
  if (row.content.isNull()) throw std::runtime_error("intel text is null");
  const QString tags = row.tags.isNull() ? QString() : row.tags.toString();
  const QString dim = parse_intel_tags(tags).dimension;
  const DimColours col = dimension_colours(dim);
  const QString badge = QStringLiteral("<span style='color:") + col.text + QStringLiteral("; font-weight:bold; background:") +
                        col.bg +
                        QStringLiteral("; padding:2px 6px; border-radius:4px; font-size:12px; margin-right:6px;'>") +
                        escape_plain(dim) + QStringLiteral("</span>");
  // Cut the plain text, then escape, so the cut never falls inside an entity.
  const QString clean = row.content.toString().replace(QLatin1Char('\n'), QLatin1Char(' '));
  // Counted in code points: 26 are shown whole, while 27 become the first 26 and "...". Line
  // breaks were turned into spaces above, so the title stays on one line.
  const QString shown =
      cp_len(clean) <= 26 ? escape_plain(clean) : escape_plain(cp_left(clean, 26)) + QStringLiteral("...");

  setStyleSheet(bar_sheet(col.bg, QStringLiteral("2px solid ") + col.border));
  next_dot->setText(QStringLiteral("📡"));
  next_dot->setStyleSheet(QStringLiteral("font-size:14px; color:") + T()[QStringLiteral("warn_border")] +
                          QStringLiteral(";"));
  next_title->setStyleSheet(QStringLiteral("font-size:13px; font-weight:600; color:") + T()[QStringLiteral("text_main")] +
                            QStringLiteral(";"));
  next_title->setText(QStringLiteral("雷达捕获：") + badge + shown);
  next_reason->setStyleSheet(QStringLiteral("font-size:12px; color:") + T()[QStringLiteral("text_gray")] +
                             QStringLiteral(";"));
  if (!row.reason.isEmpty()) {
    // A reason of 46 code points stays whole; one of 47 is cut to 45 plus "…", which is 46 again.
    // The tooltip keeps the full text.
    const QString short_reason = cp_len(row.reason) <= 46 ? row.reason : cp_left(row.reason, 45) + QStringLiteral("…");
    QString text = QStringLiteral("为什么给他：") + short_reason;
    // A score of 0 is left out, so no "0分" appears beside the reason.
    if (row.score != 0) text += QStringLiteral("（") + QString::number(row.score) + QStringLiteral("分）");
    next_reason->setText(text);
    next_reason->setToolTip(plain_tooltip(row.reason));  // the judge's words, shown as written
  } else {
    // The label is reused between items, so the previous item's reason has to be taken off its
    // tooltip.
    next_reason->setToolTip(QString());
    next_reason->setText(QStringLiteral("为什么给他：情报类型与客户所在行业馆匹配，建议今日跟进。"));
  }
  btn_ignore_intel->show();
  btn_intel_read->show();
  btn_intel_done->show();
  btn_next_go->setText(QStringLiteral("写话术"));
  btn_next_go->setStyleSheet(QStringLiteral("QPushButton { background-color:") + T()[QStringLiteral("primary")] +
                             QStringLiteral("; color:white; border:none; border-radius:13px; font-size:12px; "
                                            "font-weight:bold; padding:0 10px; } QPushButton:hover { background-color:") +
                             T()[QStringLiteral("primary_dark")] + QStringLiteral("; }"));
  // Set only once the drawing is complete, as the sign that the bar now belongs to this customer.
  drawn_for_ = cid;
  show();
}

// Draws the nudge on the same widgets the intel banner uses, so whatever that banner changed must
// be set again here: button visibility, texts, colours and the tooltip. It reads through the
// caller's cursor and so stays inside the caller's snapshot.
void NextBar::_render_silent_banner(qint64 cid, DbCursor& c, const BannerCustomer& customer,
                                    const AmmoLibrary& library) {
  _current_next_has_intel = false;
  btn_ignore_intel->hide();
  btn_intel_read->hide();
  btn_intel_done->hide();
  next_dot->setText(QStringLiteral("●"));
  btn_next_go->setText(QStringLiteral("写一句"));

  // The nudge supplies the words and a state; the switch below turns only the state into colours.
  const SilenceNudge n = silence_nudge(c, cid, customer, library, current_show(DEFAULT_SHOW), now());
  QString dot, bg, title;
  switch (n.state) {
    case SilenceState::Yellow:
      dot = T()[QStringLiteral("warn_border")], bg = T()[QStringLiteral("warn_bg")], title = T()[QStringLiteral("text_main")];
      break;
    case SilenceState::Urgent:
      dot = T()[QStringLiteral("danger_border")], bg = T()[QStringLiteral("danger_bg")],
      title = T()[QStringLiteral("text_main")];
      break;
    case SilenceState::Calm:
      dot = T()[QStringLiteral("text_light")], bg = QStringLiteral("transparent"), title = T()[QStringLiteral("text_gray")];
      break;
    case SilenceState::NewCustomer:
    case SilenceState::Reminder:
      dot = T()[QStringLiteral("primary")], bg = T()[QStringLiteral("primary_light")],
      title = T()[QStringLiteral("primary_dark")];
      break;
  }
  setStyleSheet(bar_sheet(bg, QStringLiteral("1px solid ") + T()[QStringLiteral("border")]));
  next_dot->setStyleSheet(QStringLiteral("font-size:14px; color:") + dot + QStringLiteral(";"));
  next_title->setStyleSheet(QStringLiteral("font-size:13px; font-weight:600; color:") + title + QStringLiteral(";"));
  next_reason->setStyleSheet(QStringLiteral("font-size:12px; color:") + T()[QStringLiteral("text_gray")] +
                             QStringLiteral(";"));
  // The title label renders rich text, so the nudge's title is escaped; the hint goes to a
  // plain-text label and needs no escaping.
  next_title->setText(n.title.toHtmlEscaped());
  next_reason->setText(n.hint);
  next_reason->setToolTip(QString());
  btn_next_go->setEnabled(true);
  btn_next_go->setStyleSheet(QStringLiteral("QPushButton { background-color:") + T()[QStringLiteral("primary")] +
                             QStringLiteral("; color:white; border:none; border-radius:6px; font-size:12px; } "
                                            "QPushButton:hover { background-color:") +
                             T()[QStringLiteral("primary_dark")] + QStringLiteral("; }"));
  drawn_for_ = cid;
  show();
}

// Acts only while the flag says that a pool item is on the bar, and clears the flag once an id is
// muted, so a second call before the next refresh adds nothing. An id of 0 stands for no item and
// is not stored.
void NextBar::_mute_pool_intel_if_needed(const QVariant& intel_id) {
  try {
    if (!_current_next_from_pool) return;
    const std::optional<qint64> id = mute_id(intel_id);
    if (!id || *id == 0) return;
    _pool_muted.insert(*id);
    _current_next_from_pool = false;
  } catch (...) {
  }
}

// ---------------------------------------------------------------- buttons and page actions

void NextBar::refresh_after_action(qint64 cid, bool reopen) {
  // The lists are refreshed before the customer is selected again. Either hook may be empty, and
  // its step is then skipped.
  if (hooks._refresh_all_ui) hooks._refresh_all_ui(cid);
  if (reopen && hooks.select_customer_by_id) hooks.select_customer_by_id(cid);
}

void NextBar::_on_intel_read_click() {
  const auto cid = open_customer();
  // The open customer can differ from the one the bar was drawn for. Without the last test, the
  // item would be marked on the wrong customer's link.
  if (!cid || !_current_next_intel_id || intel_cid_ != *cid) return;
  mark_banner_intel_read(*cid, *_current_next_intel_id, intel_working_context());
  refresh_after_action(*cid, true);
  _refresh_next_bar(*cid);
}

void NextBar::_on_ignore_intel_click() {
  const auto cid = open_customer();
  if (!cid || !_current_next_intel_id || intel_cid_ != *cid) return;
  // Copied because the refreshes below can draw another item and overwrite the member.
  const qint64 intel_id = *_current_next_intel_id;
  // Must come before the refreshes: they reset the pool flag, and the next choice has to find this
  // item already muted.
  _mute_pool_intel_if_needed(intel_id);
  const IntelWorkingContext ctx = intel_working_context();
  qint64 count = 0;
  try {
    count = read_ignored_count(*cid);
  } catch (const std::exception&) {
    count = 0;
  }
  const qint64 new_count = count + 1;
  // Tested for equality, so the toast appears when the streak reaches the threshold and not again
  // at each higher count.
  if (new_count == IGNORE_STREAK_TOAST_AT && hooks.show_toast) hooks.show_toast(ignore_streak_toast(new_count));
  ignore_banner_intel(*cid, intel_id, new_count, ctx);
  refresh_after_action(*cid, true);
  _refresh_next_bar(*cid);
}

void NextBar::_on_complete_intel_click() {
  if (const auto cid = open_customer()) {
    // An id of 0 means that no item was drawn for this customer, and the completion is skipped.
    if (const qint64 intel_id = intel_on_screen_for(*cid)) {
      try {
        _complete_tactical_intel(intel_id);
      } catch (const std::exception& e) {
        log_line(QStringLiteral("[标记已完成失败] ") + error_text(e));
      }
    }
  }
  hide();
  // Written through the reference, so the window's own record is cleared too and no later send is
  // credited to this item.
  current_intel_id_ = 0;
}

// Takes the item from the caller and does not check it against the bar. Exceptions from the write
// pass through; the button's handler logs them.
void NextBar::_complete_tactical_intel(qint64 intel_id) {
  const auto cid = open_customer();
  if (!cid) return;
  _mute_pool_intel_if_needed(intel_id);
  complete_intel_link(*cid, intel_id, intel_working_context());
  refresh_after_action(*cid, true);
}

// Serves both page actions. They share the muting, the count and the redraw, and differ in the
// `ignore` flag, which also decides whether the streak toast may appear.
void NextBar::_handle_ignore_or_pending(const QString& action, const QString& payload) {
  const auto cid = open_customer();
  if (!cid) return;
  _mute_pool_intel_if_needed(payload);
  const bool ignore = action == QStringLiteral("ignore_intel");
  const IntelWorkingContext ctx = intel_working_context();
  qint64 count = 0;
  try {
    count = read_ignored_count(*cid);
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[查询忽略次数失败] ") + error_text(e));
    // Without a count no link is changed, since the write below needs the new count.
    return;
  }
  const qint64 new_count = count + 1;
  if (ignore && new_count == IGNORE_STREAK_TOAST_AT && hooks.show_toast) hooks.show_toast(ignore_streak_toast(new_count));
  // An empty payload means the item on screen; text that is no whole number means none.
  std::optional<qint64> target;
  // Three outcomes: an empty payload leaves `target` unset, "42" gives 42, and "abc" gives 0. The
  // unset case must stay distinct from 0, because only it stands for the item on screen.
  if (!payload.isEmpty()) target = read_int_payload(payload).value_or(0);
  ignore_or_pend_intel(*cid, ignore, target, intel_on_screen_for(*cid), new_count, ctx);
  // The customer is not selected again here, unlike after the bar's own buttons; only the lists
  // and the bar are redrawn.
  refresh_after_action(*cid, false);
  _refresh_next_bar(*cid);
}

}  // namespace vm
