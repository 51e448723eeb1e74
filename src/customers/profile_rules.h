#pragma once
// The profile panel's rules that need no window: the silence anchor, the grade and
// timing looks, the registration cleaning, the exhibitor check, the customer's profile
// row and the follow-up reasoning page.
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <optional>

#include "db/write_transaction.h"
#include "records/current_customer.h"

namespace vm {

// The 21 columns of the profile row, in the order the panel takes them.
inline constexpr int kProfileRowSize = 21;
inline const QString kProfileRowSql = QStringLiteral(
    "SELECT id, name, company, full_name, product_line, product_subline, status, last_interaction, "
    "image_path, created_at, phone, role, focus, registration, note, temperature, industry, exhibition_ids, "
    "customer_grade, time_window, time_logic FROM customers WHERE id = ?");

// The customer's profile row, none when there is no such customer. Query errors reach
// the caller; the connection is closed whatever happens.
std::optional<QVariantList> fetch_profile_row(qint64 customer_id, const ConnectionSource& connect = get_connection);

// The one text column that `select_sql` (one "?" for the id) reads of the customer's row;
// empty text for no row, NULL or any failure. The connection is closed whatever happens.
QString read_customer_text(qint64 customer_id, const QString& select_sql, const ConnectionSource& connect = get_connection);

// The later of the last interaction and the creation time (text comparison); an empty
// one is ignored.
QString silence_anchor(const QString& last_int, const QString& created_at);

// A text and the style sheet that goes with it.
struct RowLook {
  QString text;
  QString style;
  bool operator==(const RowLook&) const = default;
};

// "A", "B" or "C": the stored grade trimmed and upper-cased, anything else "B".
QString grade_value(const QVariant& customer_grade);
RowLook grade_look(const QVariant& customer_grade);
RowLook phone_look(const QString& phone);
// The follow-up timing row: urgent words in the danger colour, "待推演" when empty.
RowLook timing_look(const QString& time_window);

// Source notes in either bracket removed, all white space removed, 40 code points; "—"
// when nothing is left.
QString _clean_registration_address(const QVariant& reg_str);

// Whether the customer's company or full name stands in the roster of one of the shows
// bound to it (exact equality, shows split at the ASCII comma). False without a customer
// and on any error, which is logged with "[展商匹配异常] ".
bool _check_exhibitor_status(const CustomerId& cid, const ConnectionSource& connect = get_connection);

// The follow-up reasoning's time and basis of a customer; both empty on any failure.
struct TimeLogicExtras {
  QString logic_at;
  QString basis;
};
TimeLogicExtras read_time_logic_extras(const CustomerId& cid, const ConnectionSource& connect = get_connection);

// The basis items: split at runs of ";", "；" and line breaks, trimmed, empty ones dropped.
QStringList time_basis_items(const QString& basis);
// The rich text of the reasoning popup. Reasoning, basis items and time are escaped.
QString time_logic_page_html(const QString& logic, const TimeLogicExtras& extras);

}  // namespace vm
