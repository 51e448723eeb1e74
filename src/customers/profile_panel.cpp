/*
 * Turns one stored customer row into the texts and styles of a card's labels, and opens the
 * reasoning popup and the timeline. _update_profile_panel_ui takes the row by position and passes
 * it to the basic fields, then to the extra fields, and writes the timing row itself. The basic
 * step must come first: it sets the customer id shared with the window, which the product line,
 * the exhibitor check and both windows then read. The reasoning text is kept from the last fill
 * for the popup, while the timeline reads its data again on opening.
 */
#include "customers/profile_panel.h"

#include <QLabel>
#include <stdexcept>

#include "core/config_store.h"
#include "core/text.h"
#include "core/themes.h"
#include "core/working_context.h"
#include "customers/time_logic_dialog.h"
#include "customers/timeline.h"
#include "customers/timeline_dialog.h"
#include "exhibitions/dictionaries.h"
#include "records/customer_temperature.h"
#include "records/facts_ledger.h"
#include "records/product_families.h"
#include "widgets/auto_fit_label.h"
#include "widgets/msg_box.h"

namespace vm {

namespace {
// Serves as the written placeholder and as the mark by which a label or a stored product text is
// recognised as having no value.
const QString kDash = QStringLiteral("—");
// NULL and empty text come out the same, so the tests below need only isEmpty().
QString text_of(const QVariant& v) { return v.isNull() ? QString() : v.toString(); }
}  // namespace

// The id and the label map are held by reference, so a change made by the window is seen at the
// next call. The widgets go into QPointers, which turn null when the widget is destroyed; that is
// why they are tested before use.
ProfilePanel::ProfilePanel(QWidget* window, CustomerId& current_customer_id, QHash<QString, AutoFitLabel*>& profile_labels,
                           QLabel* top_customer_label, QLabel* time_logic_card)
    : QObject(window),
      window_(window),
      current_customer_id_(current_customer_id),
      profile_labels_(profile_labels),
      top_customer_label_(top_customer_label),
      time_logic_card_(time_logic_card) {}

AutoFitLabel* ProfilePanel::label(const QString& key) const { return profile_labels_.value(key, nullptr); }

// Used for name, full_name, status and product_line. The other rows are looked up with label() and
// skipped when absent. A throw here leaves the rows written before it as they are.
AutoFitLabel* ProfilePanel::required(const QString& key) const {
  AutoFitLabel* l = label(key);
  if (!l) throw std::runtime_error("profile row missing: " + key.toStdString());
  return l;
}

// `connect` is this class's data member, the source of connections. It hides QObject::connect
// inside the class, so wiring a signal here needs the qualified name.
std::optional<QVariantList> ProfilePanel::_fetch_customer(qint64 customer_id) const { return fetch_profile_row(customer_id, connect); }

void ProfilePanel::_update_profile_panel_ui(const QVariantList& row) {
  // Must precede the indexing below, which reaches up to row[20].
  if (row.size() != kProfileRowSize)
    throw std::invalid_argument("profile row of " + std::to_string(row.size()) + " values, expected 21");
  // The positions follow the column order of kProfileRowSql: 6 is status, 7 last_interaction, 9
  // created_at, 10 phone, 15 temperature, 18 customer_grade. A column inserted in the query shifts
  // these numbers.
  _update_profile_basic_fields(row[0], row[1], row[2], row[3], row[6], row[7], row[9], row[10], row[15], row[18]);
  _update_profile_extra_fields(row[5], row[13], row[12], row[14], row[11]);
  const QString time_window = text_of(row[19]);
  if (AutoFitLabel* l = label(QStringLiteral("time_window"))) {
    const RowLook look = timing_look(time_window);
    l->setText(look.text);
    l->setCursor(Qt::PointingHandCursor);
    l->setStyleSheet(look.style);
  }
  // Reasoning counts only together with a timing. A row with time_logic but an empty time_window
  // clears the cache, so the popup reports that there is none, and nothing of the previous
  // customer remains.
  _cache_time_logic = time_window.isEmpty() ? QString() : text_of(row[20]);
  if (time_logic_card_) time_logic_card_->hide();
  if (hooks._render_profile_exhibition) hooks._render_profile_exhibition(row[0]);
}

void ProfilePanel::_update_profile_basic_fields(const QVariant& cid, const QVariant& name_v, const QVariant& company_v,
                                                const QVariant& full_name_v, const QVariant& status_v, const QVariant& last_int_v,
                                                const QVariant& created_at_v, const QVariant& phone_v,
                                                const QVariant& temperature_v, const QVariant& customer_grade) {
  set_customer(current_customer_id_, cid);
  const QString name = text_of(name_v), company = text_of(company_v), full_name = text_of(full_name_v);
  // The full name wins over the short one, in the header as well as in the full_name row; the
  // short one serves when the full name is empty.
  const QString shown_company = !full_name.isEmpty() ? full_name : company;
  if (top_customer_label_) top_customer_label_->setText(customer_header_text(name, shown_company));

  // Days are counted from the later of the last interaction and the creation, so a customer
  // without an interaction is measured from its creation.
  const int silent = calc_silent_days(silence_anchor(text_of(last_int_v), text_of(created_at_v)));

  // An empty value keeps a name already shown; only an empty row gets the dash.
  auto write_or_keep = [](AutoFitLabel* l, const QString& value) {
    if (!value.isEmpty()) {
      l->setText(value);
    } else if (l->text().isEmpty() || l->text() == kDash) {
      l->setText(kDash);
    }
  };
  write_or_keep(required(QStringLiteral("name")), name);
  write_or_keep(required(QStringLiteral("full_name")), shown_company);

  if (AutoFitLabel* l = label(QStringLiteral("phone"))) {
    const RowLook look = phone_look(text_of(phone_v));
    l->setText(look.text);
    l->setStyleSheet(look.style);
  }
  // An empty status with 3 silent days reads "待破冰 · 静默 3 天".
  QString status = text_of(status_v);
  if (status.isEmpty()) status = QStringLiteral("待破冰");
  required(QStringLiteral("status"))->setText(status + QStringLiteral(" · 静默 ") + QString::number(silent) + QStringLiteral(" 天"));
  if (AutoFitLabel* l = label(QStringLiteral("temperature"))) {
    const QString temp = text_of(temperature_v);
    l->setText(temp.isEmpty() ? QStringLiteral("冰") : temp);
  }
  if (AutoFitLabel* l = label(QStringLiteral("grade"))) {
    const RowLook look = grade_look(customer_grade);
    l->setText(look.text);
    l->setStyleSheet(look.style);
  }
}

QString ProfilePanel::_parse_product_line(const QString& product_subline) const {
  // The ledger is asked first, and only for a customer with a non-zero id. Entries "A" and "B"
  // give "A、B"; an empty ledger or a standard exception leads on to the stored text.
  if (current_customer_id_ && *current_customer_id_ != 0) {
    try {
      const QStringList ledger = customer_products(ojson(*current_customer_id_), 2);
      if (!ledger.isEmpty()) return ledger.join(QStringLiteral("、"));
    } catch (const std::exception&) {
      // The stored text serves instead.
    }
  }
  // Tested both raw and stripped, so blank text or a dash with spaces around it also ends as the
  // dash and never reaches the merge.
  if (product_subline.isEmpty() || product_subline == kDash || py_strip(product_subline).isEmpty() ||
      py_strip(product_subline) == kDash)
    return kDash;
  // The families come from the current industry, so the same stored text can merge differently
  // after the industry changes.
  const QStringList merged =
      merge_product_items(product_subline, 2, load_product_families(current_industry()));
  return merged.isEmpty() ? kDash : merged.join(QStringLiteral("、"));
}

void ProfilePanel::_update_profile_extra_fields(const QVariant& product_subline, const QVariant& registration,
                                                const QVariant& focus, const QVariant& note, const QVariant& role) {
  auto or_dash = [](const QVariant& v) {
    const QString s = text_of(v);
    return s.isEmpty() ? kDash : s;
  };
  if (AutoFitLabel* l = label(QStringLiteral("role"))) l->setText(or_dash(role));
  const QString main_product = _parse_product_line(text_of(product_subline));
  // Relies on the id set by _update_profile_basic_fields; called before it, this would check the
  // previous customer.
  const bool is_exhibitor = _check_exhibitor_status(current_customer_id_, connect);
  const Theme& t = T();
  AutoFitLabel* product = required(QStringLiteral("product_line"));
  if (is_exhibitor) {
    product->setText(main_product + QStringLiteral("   🏷️已参展"));
    product->setStyleSheet(QStringLiteral("color:") + t["warn_border"] + QStringLiteral("; font-size:12px; font-weight:bold;"));
  } else {
    product->setText(main_product);
    // The label is reused from customer to customer, so the plain style must be set again, or the
    // bold colour of an exhibitor shown earlier would stay.
    product->setStyleSheet(QStringLiteral("color:") + t["text_main"] + QStringLiteral("; font-size:12px;"));
  }
  // The cleaning already returns the dash for empty input, so this value skips or_dash.
  const QString clean_reg = _clean_registration_address(registration);
  if (AutoFitLabel* l = label(QStringLiteral("focus"))) l->setText(or_dash(focus));
  if (AutoFitLabel* l = label(QStringLiteral("registration"))) l->setText(clean_reg);
  if (AutoFitLabel* l = label(QStringLiteral("note"))) l->setText(or_dash(note));
}

void ProfilePanel::_show_time_logic_popup() {
  const QString logic = _cache_time_logic;
  if (logic.isEmpty()) {
    MsgBox::info(window_, QStringLiteral("提示"), QStringLiteral("该客户暂无详细的推演逻辑。"));
    return;
  }
  TimeLogicDialog dlg(window_, time_logic_page_html(logic, read_time_logic_extras(current_customer_id_, connect)));
  // exec() runs a nested event loop until the dialog closes. The user's choice is read afterwards,
  // and the hook runs once the dialog is closed.
  dlg.exec();
  if (dlg.write_now() && hooks._on_next_go) hooks._on_next_go();
}

void ProfilePanel::_show_customer_timeline() {
  // A copy, so that the whole path below works on one customer even if the window changes the
  // shared id meanwhile.
  const CustomerId cid = current_customer_id_;
  if (!cid || *cid == 0) return;
  // One read feeds both the event list and the situation inputs, so the two views describe the
  // same data.
  const TimelineData d = _fetch_timeline_data(cid, connect);
  const std::vector<TimelineEvent> events =
      _process_timeline_events(d.msgs, d.intels, d.history_summary, d.created_at, d.ammos, d.evs);
  const SituationInputs extra = build_situation_inputs(d, current_show());
  _build_timeline_ui(window_, cid, events, d.c_status, d.c_last_int, d.created_at, extra);
}

}  // namespace vm
