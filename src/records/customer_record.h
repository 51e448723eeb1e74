#pragma once
// The customer record: one row of `customers`. The column table below is the one place
// that names the columns; reads fill a typed Customer by column name (a database that
// lacks a column still reads, the field keeps its null reading), and writes go column by
// column through `update_customer`, never as a whole struct.
#include <QString>
#include <QVariant>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vm {

class DbCursor;
class DbRow;

struct Customer {
  qint64 id = 0;
  QString name, company, product_line, status, note, created_at, last_interaction, image_path;
  QString full_name, search_confidence, anchor_name, search_evidence, history_summary;
  qint64 summary_until_id = 0;
  QString phone, role, focus, registration, temperature;
  qint64 is_pinned = 0;
  QString exhibition_ids, role_type, exhibition_profiles, product_subline;
  qint64 ignored_count = 0;
  QString industry;
  qint64 private_radar_done = 0;
  QString customer_grade = QStringLiteral("B");
  QString time_window, time_logic, customer_type, target_country, overseas_gaps, booth_need, budget;
  QString import_batch_id;
  qint64 is_activated = 0;
  QString time_logic_at, time_basis, chat_digest;
  qint64 temperature_locked = 0, grade_locked = 0, organizer_id = 0;
  QString downstream, segment_key, tenant_id;
};

enum class ColumnType { Integer, Text };

struct CustomerColumn {
  const char* name;
  ColumnType type;
  const char* sql_default;  // SQL text of the column default, nullptr for none
  const char* null_reads;   // what a NULL reads as ("" or "0" or "B")
  bool updatable;           // may `update_customer` write it
  QString Customer::*text = nullptr;
  qint64 Customer::*integer = nullptr;
};

// Every column of `customers`, in the order a new database has them.
std::span<const CustomerColumn> customer_columns();
const CustomerColumn* find_customer_column(const QString& name);

// The columns `update_customer` may write.
const std::set<QString>& _CUSTOMER_UPDATABLE_COLS();

// The text value of one field of a Customer by column name (integers as decimal text);
// nullopt for an unknown name.
std::optional<QVariant> customer_field(const Customer& c, const QString& column);

// A Customer from a result row, by column name; columns the row lacks keep their null
// reading.
Customer customer_from_row(const DbRow& row);
// The stored customer with that id; nullopt when there is none. Database failures reach
// the caller.
std::optional<Customer> read_customer(DbCursor& cursor, qint64 cid);

// Whether the customer's row is there. A writer that comes late (a report, a fact, an
// event of a run that started before the customer was deleted) asks under the write
// lock and stores nothing for a customer that is gone. Database failures reach the caller.
bool customer_row_exists(DbCursor& cursor, qint64 cid);

using CustomerFields = std::vector<std::pair<QString, QVariant>>;

// Writes whitelisted columns of one customer in one statement, in the caller's order.
// Returns the number of customer rows matched (1, or 0 for an unknown id or no fields).
// Throws std::invalid_argument, before any statement, for a column outside the
// whitelist or a value the column cannot hold. Database failures reach the caller.
// When `exhibition_ids` is among the fields the customer's show links follow.
// Runs on the caller's cursor: opens nothing, commits nothing.
int update_customer(DbCursor& cursor, qint64 cid, const CustomerFields& fields);

}  // namespace vm
