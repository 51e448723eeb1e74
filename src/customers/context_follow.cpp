/*
 * Moves the stored industry and show to fit the customer being opened. _follow_customer_context
 * reads the customer's row, resolves its focus industry and notes the customer under that
 * industry; if this differs from the current one, it switches, may pick another show, tells the
 * user and queues a refresh. The delayed refresh compares the context it was queued for with the
 * one in force before it acts. _sync_context_and_ui is the smaller path: it works from values the
 * caller hands in and starts no refresh, toast or save.
 */
#include "customers/context_follow.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QTimer>
#include <exception>
#include <stdexcept>

#include "core/config_store.h"
#include "core/edition.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "core/working_context.h"
#include "customers/bound_lists.h"
#include "customers/industry_tabs.h"
#include "exhibitions/industry_names.h"

namespace vm {

namespace {

QString err(const std::exception& e) { return error_text(e); }

// The id as a whole number; none when it is not set. Text that is no number throws.
std::optional<qint64> id_of(const QVariant& cid) {
  if (!cid.isValid() || cid.isNull()) return std::nullopt;
  if (cid.typeId() == QMetaType::QString) {
    const QString s = cid.toString();
    // Exactly empty text counts as unset, but text that py_strip reduces to nothing fails the
    // conversion below and throws.
    if (s.isEmpty()) return std::nullopt;
    bool ok = false;
    const qint64 v = py_strip(s).toLongLong(&ok);
    if (!ok) throw std::invalid_argument("invalid literal for int(): '" + s.toStdString() + "'");
    return v;
  }
  bool ok = false;
  const qint64 v = cid.toLongLong(&ok);
  if (!ok) throw std::invalid_argument("customer id is not a number");
  return v;
}

}  // namespace

ContextFollow::ContextFollow(QHash<QString, qint64>& last_cid_by_industry, QObject* parent)
    : QObject(parent), last_cid_by_industry_(last_cid_by_industry) {}

QString ContextFollow::_follow_customer_context(const QVariant& cid) {
  try {
    if (view_mode() != QLatin1String("industry")) return {};
    const std::optional<qint64> id = id_of(cid);
    if (!id || *id <= 0) return {};

    std::optional<DbRow> row;
    {
      // The connection is closed on both paths before any setting or hook is touched, so the
      // repaint does not hold it. conn is still null in the handler when connect() itself threw.
      PooledConnectionPtr conn;
      try {
        conn = connect();
        row = conn->execute(QStringLiteral("SELECT COALESCE(industry,''), COALESCE(exhibition_ids,'') "
                                           "FROM customers WHERE id = ?"),
                            {*id})
                  .fetchone();
      } catch (...) {
        if (conn) conn->close();
        throw;
      }
      conn->close();
    }
    if (!row) return {};
    const QString resolved = IndustryTabs::_resolve_focus_industry((*row)[0].toString());
    if (resolved.isEmpty()) return {};
    // Has to be read before set_current_industry: afterwards it would equal the new industry, and
    // the switch test, the toast and the log line would lose the old name.
    const QString prev = current_industry();
    // Noted even when the industry stays the same, so that the entry follows the latest customer
    // opened there.
    _remember_industry_customer(resolved, QVariant(*id));
    if (resolved == prev) return {};

    set_current_industry(resolved);
    if (hooks._paint_industry_tab) hooks._paint_industry_tab(resolved);

    const QStringList bound = split_bound_plain((*row)[1].toString());
    // A current show that the customer is bound to stays. Otherwise the first bound show that is
    // also configured wins: bound A, B with configured B, C gives B. If none is configured, the
    // show stays as it is although the industry has moved.
    if (!bound.isEmpty() && !bound.contains(current_show())) {
      const QStringList configured = settings_text_list("exhibitions");
      for (const QString& ex : bound) {
        if (!configured.contains(ex)) continue;
        set_current_show(ex);
        log_line(QStringLiteral("[客户上下文跟随] 展会跟着切：") + ex);
        break;
      }
    }
    // Caught on its own, because the outer handler would skip the refresh and the save and return
    // empty text for an industry that has already been switched.
    try {
      if (hooks.show_toast)
        hooks.show_toast(QStringLiteral("已切到 ") + _short_industry(resolved) + QStringLiteral("（原 ") +
                         _short_industry(prev) + QStringLiteral("）"));
    } catch (const std::exception&) {
    }
    log_line(QStringLiteral("[客户上下文跟随] 客户 ") + QString::number(*id) + QStringLiteral("：") +
             (prev.isEmpty() ? QStringLiteral("(空)") : prev) + QStringLiteral(" → ") + resolved);
    _schedule_ctx_refresh();
    try {
      if (hooks._debounce_save_config) hooks._debounce_save_config();
    } catch (const std::exception&) {
    }
    return resolved;
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户上下文跟随] 跳过（不影响客户加载）：") + err(e));
    return {};
  }
}

void ContextFollow::_remember_industry_customer(const QString& ind, const QVariant& cid) {
  try {
    if (ind.isEmpty()) return;
    const std::optional<qint64> id = id_of(cid);
    // An unset id or one of zero or below leaves the industry's earlier entry in place, as does
    // text that is no number.
    if (!id || *id <= 0) return;
    last_cid_by_industry_.insert(ind, *id);
  } catch (const std::exception&) {
  }
}

void ContextFollow::_schedule_ctx_refresh() {
  // Captured now, after the caller has settled both values, so that the delayed call can tell
  // whether the user has moved on since.
  const std::optional<QString> industry = stored_current_industry();
  const std::optional<QString> exhibition = stored_current_show();
  QTimer::singleShot(timings().ctx_refresh_delay, this,
                     [this, industry, exhibition] { run_ctx_refresh(industry, exhibition); });
}

void ContextFollow::run_ctx_refresh(const std::optional<QString>& industry, const std::optional<QString>& exhibition) {
  // The show is not compared yet: a change of show alone still lets the tree rebuild, and stops
  // just the radar request further down.
  if (stored_current_industry() != industry) return;
  try {
    if (hooks._refresh_matrix_tree) hooks._refresh_matrix_tree(QString());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户上下文跟随] 左树刷新失败：") + err(e));
  }
  // Compared again after the tree hook, so a change made during the rebuild also counts.
  if (stored_current_industry() != industry || stored_current_show() != exhibition) return;
  try {
    if (hooks.start_daily_intel) hooks.start_daily_intel(exhibition.value_or(QString()), industry.value_or(QString()));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户上下文跟随] 雷达重启失败：") + err(e));
  }
}

void ContextFollow::_sync_context_and_ui(const QString& c_ind, const QString& c_ex_ids) {
  const QString view_mode = view_mode_setting();
  const QStringList bound = split_bound_plain(c_ex_ids);
  // With no stored show this is false, whatever current_show() returns, so a bound show can still
  // be chosen below.
  const bool bound_current =
      stored_current_show() && bound.contains(current_show());
  if (view_mode == QLatin1String("industry")) {
    if (!c_ind.isEmpty()) {
      set_current_industry(c_ind);
      if (hooks._paint_industry_tab) hooks._paint_industry_tab(c_ind);
    }
    // Takes the first bound show without consulting the configured list, which the loop for the
    // other modes does consult.
    if (!bound.isEmpty() && !bound_current) set_current_show(bound.first());
    return;
  }
  if (bound.isEmpty() || bound_current) return;
  const QStringList configured = settings_text_list("exhibitions");
  for (const QString& ex : bound) {
    if (!configured.contains(ex)) continue;
    set_current_show(ex);
    if (!cmb_view_mode) return;
    // Keeps setCurrentIndex from emitting the selector's signals, so this move does not run the
    // slots that answer a user's choice.
    const QSignalBlocker block(cmb_view_mode.data());
    const int i = hooks._ex_combo_index ? hooks._ex_combo_index(ex) : cmb_view_mode->findData(ex);
    if (i >= 0) cmb_view_mode->setCurrentIndex(i);
    return;
  }
}

}  // namespace vm
