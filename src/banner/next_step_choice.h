#pragma once
// What the follow-up banner above a customer's chat proposes: the customer's best unread
// linked intel item of the visible window, else a pool item that fits the customer well
// enough (shown without writing a link), else a nudge drawn from the customer's silence.
// Headless: reads on the caller's cursor, never writes, takes "now" from the caller.
#include <QDateTime>
#include <QSet>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

#include "ammo/ammo_snapshot.h"
#include "db/db.h"
#include "intel/intel_fit.h"

namespace vm {

// The item the intel banner shows. A pool opportunity's reason begins with "池机会｜".
struct BannerIntel {
  qint64 intel_id = 0;
  QVariant content;  // the item's text; null for an item stored without one
  QVariant tags;     // as stored, may be null
  QString reason;    // the fit reason, "" when none
  int score = 0;     // the fit score, 0 when none
};

// The customer columns the banner reads, each as stored (null when unset).
struct BannerCustomer {
  QVariant created_at;
  QVariant last_interaction;
  QVariant product_line;
  QVariant status;
  QVariant temperature;
};

// The prefix of a pool opportunity's reason.
inline const QString POOL_REASON_PREFIX = QStringLiteral("池机会｜");
// Pool items older than this are never proposed.
inline constexpr int POOL_PROPOSAL_MAX_DAYS = 365;
// Pool rows read (most recently seen first) per choice.
inline constexpr int POOL_PROPOSAL_ROWS = 12;

// The first day of the visible window ending on `now`'s date, "YYYY-MM-DD".
QString banner_window_start(const QDateTime& now);

// None when the customer has no row. Database failures reach the caller.
std::optional<BannerCustomer> read_banner_customer(DbCursor& c, qint64 cid);

// The customer's best "unread" link dated from `window_start` on: highest fit first
// (null as 0), then the later link date, then the higher intel id. Failures reach the caller.
std::optional<BannerIntel> best_linked_intel(DbCursor& c, qint64 cid, const QString& window_start);

// The pool item that fits the customer best (at least the push threshold), of the most
// recently seen pool rows of this tenant; none when nothing qualifies. Items in `muted`
// and items with "sent", "done" or "ignored" feedback of this customer are skipped; the
// working context decides the country and industry skips. Never raises: a failure is
// logged and proposes nothing.
struct PoolContext {
  QString current_exhibition;
  QString current_industry;  // the intel industry key of the working context
  QString tenant_id;
  // The fit of one candidate (empty: the rule score, with the exhibition's country).
  std::function<IntelFit(const FitCustomerView&, const FitIntelView&, const QDate& today, const QString& ex_country)>
      score;
};
std::optional<BannerIntel> _best_pool_intel_for_customer(DbCursor& c, qint64 cid, const QSet<qint64>& muted,
                                                         const PoolContext& ctx, const QDateTime& now);

// The four looks of the silence banner ("due" has two texts).
enum class SilenceState { NewCustomer, Yellow, Urgent, Reminder, Calm };

struct SilenceNudge {
  SilenceState state = SilenceState::NewCustomer;
  int silent_days = 0;
  QString next_dimension;  // the first dimension not yet sent, "" when all were
  QString title;
  QString hint;
  QString key() const;  // "due", "yellow", "urgent" or "calm"
};

// Works out whose turn it is (the newest turn of the conversation, however many drafts
// and reports follow it), how long the customer has been silent and how long a follow-up
// may wait, and which material dimension to try next (material of `current_exhibition`
// sent to the customer). Failures reach the caller.
SilenceNudge silence_nudge(DbCursor& c, qint64 cid, const BannerCustomer& customer, const AmmoLibrary& library,
                           const QString& current_exhibition, const QDateTime& now);

}  // namespace vm
