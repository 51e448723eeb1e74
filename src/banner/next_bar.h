#pragma once
// The 64 px follow-up banner above a customer's chat. Each refresh proposes one next
// step for the customer on screen: the best unread radar item linked to the customer,
// else a pool item that fits (nothing is written for it), else a nudge drawn from the
// customer's silence. Its small buttons mark the item read, ignored or done; the write
// button belongs to NextBarWriter. GUI thread only; every write is one short transaction.
#include <QDateTime>
#include <QFrame>
#include <QSet>
#include <functional>
#include <optional>

#include "banner/next_step_choice.h"
#include "records/current_customer.h"

class QLabel;
class QPushButton;

namespace vm {

// What the banner asks of the window.
struct NextBarHooks {
  std::function<CustomerId()> current_customer;
  std::function<void(qint64 cid)> _refresh_all_ui;
  std::function<void(qint64 cid)> select_customer_by_id;
  std::function<void(const QString& text)> show_toast;
  std::function<QDateTime()> now;  // Beijing time; empty: the program's clock
  decltype(PoolContext::score) pool_score;  // empty: the rule score
};

class NextBar : public QFrame {
  Q_OBJECT
 public:
  // `current_intel_id` is the window's record of the item on screen, which the send
  // paths credit; the banner writes it.
  explicit NextBar(qint64& current_intel_id, QWidget* parent = nullptr);

  NextBarHooks hooks;

  // ---- refresh and looks ----
  // Shows the banner for the customer or hides it; never raises (logs and hides).
  void _refresh_next_bar(qint64 cid);
  // Throws for an item without text; the refresh catches it.
  void _render_intel_banner(const BannerIntel& row, qint64 cid);
  // `library` is taken before the caller's read began.
  void _render_silent_banner(qint64 cid, DbCursor& c, const BannerCustomer& customer, const AmmoLibrary& library);
  // While a pool item is on the banner, mutes `intel_id` (an integer, or its text) for
  // the program's run. Never raises.
  void _mute_pool_intel_if_needed(const QVariant& intel_id);

  // ---- the buttons and the page actions on intel links ----
  void _on_intel_read_click();
  void _on_ignore_intel_click();
  void _on_complete_intel_click();
  void _complete_tactical_intel(qint64 intel_id);
  // "ignore_intel" ignores, any other action sets the link aside; `payload` as received.
  void _handle_ignore_or_pending(const QString& action, const QString& payload = {});

  // ---- what the write action and the send paths may act on ----
  // The customer the last drawing was made for; none after a hiding refresh.
  std::optional<qint64> drawn_for() const { return drawn_for_; }
  // The item on screen when it was drawn for `cid`, else 0.
  qint64 intel_on_screen_for(qint64 cid) const;

  // The next-step state.
  bool _current_next_from_pool = false;
  std::optional<qint64> _current_next_intel_id;
  bool _current_next_has_intel = false;
  QSet<qint64> _pool_muted;

  QLabel* next_dot = nullptr;
  QLabel* next_title = nullptr;
  QPushButton* btn_ignore_intel = nullptr;
  QPushButton* btn_intel_read = nullptr;
  QPushButton* btn_intel_done = nullptr;
  QPushButton* btn_next_go = nullptr;
  QLabel* next_reason = nullptr;

 private:
  QDateTime now() const;
  std::optional<qint64> open_customer() const;
  void refresh_after_action(qint64 cid, bool reopen);

  qint64& current_intel_id_;
  std::optional<qint64> drawn_for_;
  std::optional<qint64> intel_cid_;  // the customer the item ids were drawn for
};

}  // namespace vm
