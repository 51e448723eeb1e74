#pragma once
// The contact's role and the company's registered address taken from an AI
// research answer, written only where the customer record has nothing yet.
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace vm {

// Up to three role words joined with "、", or empty.
QString _extract_role_from_answer(const QString& answer);
// A registered address of at most 60 characters, or empty.
QString _extract_registration_from_answer(const QString& answer);

// The statements of the fill, run through the caller's open cursor inside the
// caller's write transaction (values bound to "?").
inline const QString FILL_SELECT_SQL = QStringLiteral("SELECT role, registration, name FROM customers WHERE id=?");
inline const QString FILL_UPDATE_ROLE_SQL = QStringLiteral("UPDATE customers SET role=? WHERE id=?");
inline const QString FILL_UPDATE_REGISTRATION_SQL = QStringLiteral("UPDATE customers SET registration=? WHERE id=?");

// What the fill needs of the caller's cursor. Either may throw; the fill reports
// the error and returns.
struct AnswerFillCursor {
  // Runs a query and gives its first row (nullopt when there is none).
  std::function<std::optional<QVariantList>(const QString& sql, const QVariantList& params)> query_one;
  // Runs one statement.
  std::function<void(const QString& sql, const QVariantList& params)> execute;
};

// Fills role (empty, or equal to the contact's name) and registration (empty) of
// one customer from the answer. No commit; never raises.
void _fill_profile_fields_from_answer(const AnswerFillCursor& c, qint64 customer_id, const QString& answer);

}  // namespace vm
