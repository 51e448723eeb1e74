#include "customers/context_follow.h"

#include <QComboBox>
#include <QSignalBlocker>
#include <QTimer>
#include <exception>
#include <stdexcept>

#include "core/config_store.h"
#include "core/log.h"
#include "core/text.h"
#include "core/timings.h"
#include "customers/bound_lists.h"
#include "customers/industry_tabs.h"
#include "exhibitions/industry_names.h"

namespace vm {

namespace {

QString err(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The id as a whole number; none when it is not set. Text that is no number throws.
std::optional<qint64> id_of(const QVariant& cid) {
  if (!cid.isValid() || cid.isNull()) return std::nullopt;
  if (cid.typeId() == QMetaType::QString) {
    const QString s = cid.toString();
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
    if (py_strip(CONFIG.get_string("view_mode")).toLower() != QLatin1String("industry")) return {};
    const std::optional<qint64> id = id_of(cid);
    if (!id || *id <= 0) return {};

    std::optional<DbRow> row;
    {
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
    const QString prev = CONFIG.get_string("current_industry");
    _remember_industry_customer(resolved, QVariant(*id));
    if (resolved == prev) return {};

    CONFIG.set("current_industry", to_utf8(resolved));
    if (hooks._paint_industry_tab) hooks._paint_industry_tab(resolved);

    const QStringList bound = split_bound_plain((*row)[1].toString());
    if (!bound.isEmpty() && !bound.contains(CONFIG.get_string("current_exhibition"))) {
      const QStringList configured = settings_text_list("exhibitions");
      for (const QString& ex : bound) {
        if (!configured.contains(ex)) continue;
        CONFIG.set("current_exhibition", to_utf8(ex));
        log_line(QStringLiteral("[客户上下文跟随] 展会跟着切：") + ex);
        break;
      }
    }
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
    if (!id || *id <= 0) return;
    last_cid_by_industry_.insert(ind, *id);
  } catch (const std::exception&) {
  }
}

void ContextFollow::_schedule_ctx_refresh() {
  const ojson industry = CONFIG.get("current_industry");
  const ojson exhibition = CONFIG.get("current_exhibition");
  QTimer::singleShot(timings().ctx_refresh_delay, this,
                     [this, industry, exhibition] { run_ctx_refresh(industry, exhibition); });
}

void ContextFollow::run_ctx_refresh(const ojson& industry, const ojson& exhibition) {
  if (CONFIG.get("current_industry") != industry) return;
  try {
    if (hooks._refresh_matrix_tree) hooks._refresh_matrix_tree(QString());
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户上下文跟随] 左树刷新失败：") + err(e));
  }
  if (CONFIG.get("current_industry") != industry || CONFIG.get("current_exhibition") != exhibition) return;
  try {
    const auto text = [](const ojson& v) { return v.is_string() ? from_utf8(v.get<std::string>()) : QString(); };
    if (hooks.start_daily_intel) hooks.start_daily_intel(text(exhibition), text(industry));
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[客户上下文跟随] 雷达重启失败：") + err(e));
  }
}

void ContextFollow::_sync_context_and_ui(const QString& c_ind, const QString& c_ex_ids) {
  const QString view_mode = CONFIG.get_string("view_mode", QStringLiteral("project"));
  const QStringList bound = split_bound_plain(c_ex_ids);
  const bool bound_current =
      CONFIG.contains("current_exhibition") && bound.contains(CONFIG.get_string("current_exhibition"));
  if (view_mode == QLatin1String("industry")) {
    if (!c_ind.isEmpty()) {
      CONFIG.set("current_industry", to_utf8(c_ind));
      if (hooks._paint_industry_tab) hooks._paint_industry_tab(c_ind);
    }
    if (!bound.isEmpty() && !bound_current) CONFIG.set("current_exhibition", to_utf8(bound.first()));
    return;
  }
  if (bound.isEmpty() || bound_current) return;
  const QStringList configured = settings_text_list("exhibitions");
  for (const QString& ex : bound) {
    if (!configured.contains(ex)) continue;
    CONFIG.set("current_exhibition", to_utf8(ex));
    if (!cmb_view_mode) return;
    const QSignalBlocker block(cmb_view_mode.data());
    const int i = hooks._ex_combo_index ? hooks._ex_combo_index(ex) : cmb_view_mode->findData(ex);
    if (i >= 0) cmb_view_mode->setCurrentIndex(i);
    return;
  }
}

}  // namespace vm
