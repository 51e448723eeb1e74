/*
 * Turns a loosely typed value into the window's customer state and reads that state back. Both
 * set_customer and has_customer treat the intel marker apart from real row ids.
 */
#include "records/current_customer.h"

#include <QMetaType>
#include <limits>

namespace vm {

namespace {

// The id when the value is a whole number (booleans and fractions are not).
std::optional<qint64> whole_number(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
      return v.toLongLong();
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong: {
      const qulonglong u = v.toULongLong();
      // Without this check the cast would wrap: 18446744073709551615 would become -1 and pass for
      // intel mode.
      if (u > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return std::nullopt;
      return static_cast<qint64>(u);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

void set_customer(CustomerId& current_customer_id, const QVariant& cid) {
  const std::optional<qint64> n = whole_number(cid);
  // Every path assigns, so a rejected value closes the customer open before instead of leaving it
  // in place.
  if (n && *n > 0)
    current_customer_id = *n;
  else if (n && *n == INTEL_MODE_CID)
    current_customer_id = INTEL_MODE_CID;
  else
    current_customer_id = NO_CUSTOMER;
}

bool has_customer(const CustomerId& current_customer_id) {
  return current_customer_id.has_value() && *current_customer_id != INTEL_MODE_CID && *current_customer_id > 0;
}

QString customer_header_text(const QString& name, const QString& company) {
  // With one part empty the sum is just the other part, without a separator.
  if (name.isEmpty() || company.isEmpty()) return name + company;
  return name + QStringLiteral(" · ") + company;
}

}  // namespace vm
