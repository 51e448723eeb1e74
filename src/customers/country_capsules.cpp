/*
 * Fills a layout with a heading and a row of country buttons for each batch that has entries
 * matching the customer's industry, and handles the clicks. A click makes the button's show
 * current, requests a settings save and toggles the show in the customer's binding. If the toggle
 * is refused, a message ends the click; otherwise the whole window is refreshed and the radar is
 * started for the new context. The buttons keep the customer id and show name they were drawn
 * with, so a click looks the name up among the renames first.
 */
#include "customers/country_capsules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <stdexcept>

#include "core/config_store.h"
#include "core/error_text.h"
#include "core/log.h"
#include "core/show_renames.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "customers/bound_lists.h"
#include "customers/industry_tabs.h"
#include "db/write_transaction.h"
#include "exhibitions/dictionaries.h"
#include "exhibitions/industry_match.h"
#include "exhibitions/org_schedules.h"
#include "records/customer_events.h"
#include "records/customer_record.h"
#include "widgets/msg_box.h"

namespace vm {

namespace {

QString err(const std::exception& e) { return error_text(e); }

// Returns its own argument, so the result is valid as long as the JSON value passed in. The
// exception is not caught while drawing: one malformed entry ends _render_matrix_countries and
// reaches its caller.
const ojson& require_object(const ojson& v, const char* what) {
  if (!v.is_object()) throw std::runtime_error(std::string(what) + " is not a record");
  return v;
}

QString capsule_sheet(bool highlighted) {
  const Theme& t = T();
  if (highlighted)
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %2; border-radius: 10px; "
               "padding: 2px 8px; font-size: 12px; font-weight: bold; }")
        .arg(t["primary_light"], t["primary"]);
  return QStringLiteral(
             "QPushButton { background: white; color: %1; border: 1px solid %2; border-radius: 10px; "
             "padding: 2px 8px; font-size: 12px; font-weight: normal; }"
             "QPushButton:hover { border-color: %3; color: %3; }")
      .arg(t["text_gray"], t["border"], t["primary"]);
}

}  // namespace

CountryCapsules::CountryCapsules(QWidget* window, QVBoxLayout* layout, QObject* parent)
    : QObject(parent), window_(window), layout_(layout) {}

// Falls back to the window's industry when the customer is missing or has a null or empty
// industry. Database errors reach the caller.
QString CountryCapsules::customer_industry(qint64 cid) {
  // Obtained before the try block, so the handler has a connection to close; it is closed on the
  // failing path as well as the normal one.
  PooledConnectionPtr conn = connect();
  std::optional<DbRow> row;
  try {
    row = conn->execute(QStringLiteral("SELECT industry FROM customers WHERE id = ?"), {cid}).fetchone();
  } catch (...) {
    conn->close();
    throw;
  }
  conn->close();
  const QString own = row ? (*row)[0].toString() : QString();
  return own.isEmpty() ? current_industry() : own;
}

void CountryCapsules::_render_matrix_countries(qint64 cid) {
  if (!layout_) return;
  while (QLayoutItem* item = layout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // takeAt hands over the layout item but not the widget, which needs its own deletion. It is
      // deferred because a redraw set off by a click on one of these buttons must not destroy the
      // button while its signal is still being delivered.
      w->deleteLater();
    } else if (QLayout* inner = item->layout()) {
      // Each row of buttons is a nested layout, and deleting a layout does not delete the widgets
      // it arranges, so the row is emptied first.
      while (QLayoutItem* sub = inner->takeAt(0)) {
        if (QWidget* w = sub->widget()) w->deleteLater();
        delete sub;
      }
    }
    // For a nested row the item is the layout itself, so this frees the row too; for a widget it
    // frees just the wrapper.
    delete item;
  }
  const DictSnapshot dict = MATRIX_DICT();
  if (!dict || !dict->is_object()) return;
  const auto batches = dict->find("exhibition_batches");
  // Without batches the area stays blank; the notice at the end is for batches that exist but do
  // not match.
  if (batches == dict->end() || !batches->is_array() || batches->empty()) return;
  const QString current = current_show();
  const QString c_ind = customer_industry(cid);
  // A show's industry names the customer's when both file under one focus industry, the
  // key the batches carry and the focus name a customer is stored with alike.
  const FocusIndustryMatch names = FocusIndustryMatch::current();

  const Theme& t = T();
  bool shown = false;
  for (const ojson& b : *batches) {
    const ojson& batch = require_object(b, "show batch");
    const auto countries = batch.find("countries");
    if (countries == batch.end() || !countries->is_array() || countries->empty()) continue;
    // Collected before anything is drawn, so a batch without a match leaves neither a heading nor
    // an empty row. The pointers refer into the dictionary and are used within this pass of the
    // loop.
    std::vector<const ojson*> passed;
    for (const ojson& e : *countries) {
      const ojson& entry = require_object(e, "country entry");
      const QString ind = json_text(entry, "industry");
      // An entry that names no industry is shown for every customer.
      if (ind.isEmpty() || names.same(ind, c_ind)) passed.push_back(&entry);
    }
    if (passed.empty()) continue;
    shown = true;
    auto* heading = new QLabel(json_text(batch, "batch_name"));
    heading->setTextFormat(Qt::PlainText);
    heading->setWordWrap(true);  // a batch named with its dates is wider than the column
    heading->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11px; font-weight: bold; margin-top: 4px;").arg(t["text_gray"]));
    layout_->addWidget(heading);
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    for (const ojson* entry : passed) {
      const QString ex = json_text(*entry, "exhibition_name");
      auto* capsule = new QPushButton(button_text(json_text(*entry, "country")));
      capsule->setCursor(Qt::PointingHandCursor);
      capsule->setStyleSheet(capsule_sheet(ex == current));
      // The lambda runs long after this loop, so it holds copies of the id and the name. It
      // catches because an exception must not leave a Qt slot.
      QObject::connect(capsule, &QPushButton::clicked, this, [this, cid, ex](bool) {
        try {
          _on_matrix_country_clicked(cid, ex);
        } catch (const std::exception& e) {
          log_line(QStringLiteral("[切换客户展会绑定失败] ") + err(e));
        }
      });
      row->addWidget(capsule);
    }
    row->addStretch(1);
    layout_->addLayout(row);
  }
  if (!shown) {
    auto* none = new QLabel(QStringLiteral("当前行业暂无匹配的展会波段"));
    none->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(t["text_light"]));
    layout_->addWidget(none);
  }
}

void CountryCapsules::_on_matrix_country_clicked(qint64 cid, const QString& exhibition_name) {
  // A capsule made before a rename stands for its show under the name it has now.
  set_current_show(show_after_renames(exhibition_name));
  // Comes before the binding is touched: the switch of the current show and its save stand even
  // when the toggle is refused.
  if (hooks._debounce_save_config) hooks._debounce_save_config();
  if (_update_customer_exhibitions(cid, exhibition_name)) {
    MsgBox::info(window_, QStringLiteral("提示"), QStringLiteral("该客户至少需要保留一个关联展会。"));
    return;
  }
  if (hooks._refresh_all_ui) hooks._refresh_all_ui(CustomerId(cid), RefreshAllOptions{});
  QString industry =
      read_customer_text(cid, QStringLiteral("SELECT COALESCE(industry,'') FROM customers WHERE id = ?"), connect);
  // The radar gets the customer's own industry where there is one, which need not be the one the
  // window is on.
  if (industry.isEmpty()) industry = current_industry();
  if (hooks.start_daily_intel) hooks.start_daily_intel(current_show(), industry);
}

// The result says whether the toggle was refused, not whether the write succeeded: an error before
// the toggle is logged and gives false.
bool CountryCapsules::_update_customer_exhibitions(qint64 cid, const QString& exhibition_name) {
  bool warn = false;
  // From the read to the commit: no other writer changes the list between.
  WriteTransaction tx(WriteTransaction::lock_only);
  try {
    const PooledConnectionPtr& conn = tx.open(connect);
    DbCursor cur = conn->cursor();
    cur.execute(QStringLiteral("SELECT exhibition_ids FROM customers WHERE id = ?"), {cid});
    const std::optional<DbRow> row = cur.fetchone();
    const QString stored = row ? (*row)[0].toString() : QString();
    // Asked under the lock, which a rename's end holds.
    const BoundToggle t = toggle_bound_show(split_bound_plain(stored), show_after_renames(exhibition_name));
    warn = t.refused;
    const QString value = t.list.join(QLatin1Char(','));
    // The history entry shares the transaction with the new list and is left out when no row was
    // updated.
    if (update_customer(cur, cid, {{QStringLiteral("exhibition_ids"), value}}) > 0)
      log_hand_edit(cur, cid, hand_edit_text(QStringLiteral("绑定展会"), value));
    tx.commit();
  } catch (const std::exception& e) {
    log_line(QStringLiteral("[切换客户展会绑定失败] ") + err(e));
  }
  return warn;
}

}  // namespace vm
