#pragma once
// Queries that keep the customer's own words apart from the salesperson's.
#include <QString>
#include <utility>

namespace vm {

// The 【客户】 lines of a normalised chat, trimmed, joined with LF.
QString customer_lines_only(const QString& chat);

// The number of 【销售】 lines; an untagged text is normalised first.
int sales_lines_count(const QString& chat);

// The customer's words that the salesperson reports in typed text ("客户说：…").
QString extract_reported_customer_quote(const QString& text);

// (number, reason): the number is dropped with a reason when it stands in a
// sales bubble or a sales business/mini-program card; an empty reason means kept.
std::pair<QString, QString> sanitize_phone_by_owner(const QString& phone, const QString& chat);

}  // namespace vm
