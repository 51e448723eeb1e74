#pragma once
// The main window's current customer id: no customer, intel mode, or the row id
// of the open customer. Written only through set_customer.
#include <QString>
#include <QVariant>
#include <optional>

namespace vm {

using CustomerId = std::optional<qint64>;

// No customer is open.
inline const CustomerId NO_CUSTOMER = std::nullopt;
// The window shows intel instead of a customer.
inline constexpr qint64 INTEL_MODE_CID = -1;

// A whole number above 0 is stored, -1 as intel mode, anything else (0, other
// negatives, text even of digits, fractions, no value) as no customer.
void set_customer(CustomerId& current_customer_id, const QVariant& cid);
// True only when a real customer is open.
bool has_customer(const CustomerId& current_customer_id);

// The top bar's line of the open customer: the contact and the company joined by " · ",
// either left out when it is empty.
QString customer_header_text(const QString& name, const QString& company);

// For a window (or any holder) with a field current_customer_id.
template <typename Window>
void set_customer(Window& win, const QVariant& cid) {
  set_customer(win.current_customer_id, cid);
}
template <typename Window>
bool has_customer(const Window& win) {
  return has_customer(win.current_customer_id);
}

}  // namespace vm
